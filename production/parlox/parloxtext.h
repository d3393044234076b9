#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CXmlDomDoc;
class CXmlNode;
class QIODevice;

// The portable player reads 8-bit text in Windows-1252: the text in that code page, "?" for each character
// (a surrogate pair counts as one) the code page cannot hold.
QByteArray PlayerText(const QString& text);

// The element names that get a mark in the player's plain text: the application's heading list ("h1" to
// "h6", the level being the 1-based place in the list) and its block list. Names compare ignoring case.
struct SPlayerTextMarks
{
    QStringList headings;
    QStringList blocks;
};

// Writes the text below one node of a dtbook document to an open file, in document order: before each
// element its mark ("\r\n\r\n", three U+007F and the level's character for a heading; "\f" for a pagenum;
// "\r\n\r\n" for a block or a br; "\t" for a th or td), then what is below it; each text node with "\r" and
// "\f" removed, "\n" made a blank and one blank at its end. Before each element is entered the file's size
// is checked against the limit in bytes (0 or less: none): at or above it nothing more is written, so the
// file may end beyond the limit by the text of the last element entered.
void WriteNodeText(const CXmlDomDoc& text, const CXmlNode& node, QIODevice& file, qint64 limit,
                   const SPlayerTextMarks& marks);

// Writes the plain text of a dtbook file (an ".html" or ".htm" file is imported first) to outTxtPath: the
// text below each child of the "book" element, with the byte limit of WriteNodeText. False, with no file
// written, when the text does not load, has no "book" element or the file cannot be created.
bool ExportTextToParlox(const QString& textPath, const QString& outTxtPath, qint64 limit,
                        const SPlayerTextMarks& marks);
