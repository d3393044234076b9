/*
 * Turns a dtbook text into the 8-bit plain text of the portable player. ExportTextToParlox loads
 * the source, finds its "book" element and hands each child to WriteNodeText, which recurses
 * through the tree and writes straight to the output device. MarkOf supplies the control bytes
 * before an element and PlainText cleans each text node, so the two together decide what the
 * player sees. The device's position is the only running state: it serves as the byte count for
 * the limit.
 */
#include "production/parlox/parloxtext.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/text/booktext.h"
#include "platform/file/safefilewriter.h"

#include <QFile>
#include <QIODevice>

namespace
{
constexpr int kPlayerCodePage = 1252;

// The mark written before an element's content; empty for an element without one.
QByteArray MarkOf(const QString& name, const SPlayerTextMarks& marks)
{
    // The lookup gives a 1-based place, 0 for none, so "h2" yields level 2 and the byte 0x02 after
    // the three 0x7F. Headings are tested first: a name in both lists gets the heading mark.
    if (const int level = FindInStringArray(marks.headings, name))
    {
        QByteArray mark("\r\n\r\n\x7f\x7f\x7f");
        mark.append(static_cast<char>(level));
        return mark;
    }
    if (name.compare(QLatin1String("pagenum"), Qt::CaseInsensitive) == 0)
        return QByteArrayLiteral("\f");
    if (FindInStringArray(marks.blocks, name) || name.compare(QLatin1String("br"), Qt::CaseInsensitive) == 0)
        return QByteArrayLiteral("\r\n\r\n");
    if (name.compare(QLatin1String("th"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("td"), Qt::CaseInsensitive) == 0)
        return QByteArrayLiteral("\t");
    return QByteArray();
}

QByteArray PlainText(QString text)
{
    // Carriage returns and form feeds go because MarkOf uses them as marks; one left in the text
    // would read as a break or a page.
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\f'));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Tested after the line feeds became blanks: "one\r\ntwo\n" ends as "one two " without a
    // second blank, and words of neighbouring nodes stay apart.
    if (!text.endsWith(QLatin1Char(' ')))
        text.append(QLatin1Char(' '));
    return PlayerText(text);
}
} // namespace

QByteArray PlayerText(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        {
            // Skipping the low half as well keeps one "?" per character; a lone surrogate goes
            // through the code page conversion below.
            bytes.append('?');
            ++i;
            continue;
        }
        bytes.append(CharToCodePageByte(ch, kPlayerCodePage));
    }
    return bytes;
}

void WriteNodeText(const CXmlDomDoc& text, const CXmlNode& node, QIODevice& file, qint64 limit,
                   const SPlayerTextMarks& marks)
{
    if (limit > 0 && file.pos() >= limit)
        return;
    for (CXmlNode child = text.GetFirstChild(node); child; child = text.GetNextSibling(child))
    {
        switch (text.GetNodeType(child))
        {
        case EXmlNodeType::Text:
        case EXmlNodeType::CData:
            file.write(PlainText(text.GetNodeValue(child)));
            break;
        case EXmlNodeType::Element:
            file.write(MarkOf(text.GetLocalName(child), marks));
            WriteNodeText(text, child, file, limit, marks);
            break;
        default:
            break;
        }
    }
}

bool ExportTextToParlox(const QString& textPath, const QString& outTxtPath, qint64 limit,
                        const SPlayerTextMarks& marks)
{
    if (g_bTrace)
        theLog << "Extracting text for export to Parlox\nSource=" << textPath
               << "\nDestination=" << outTxtPath << ".\n";
    // The text goes to a file beside its name, put in place only when it is whole: a text that cannot be
    // read or written leaves the file of an earlier run as it was.
    CBookText text;
    if (!text.Open(textPath))
    {
        if (g_bTrace)
            ThePrompt().Ask(QStringLiteral("Error, failed to load textual content file."), EPromptButtons::Ok,
                            EPromptIcon::Error);
        return false;
    }
    CXmlNode book;
    if (!text.HasDocument() || !text.SelectSingleNode(QStringLiteral("//book"), book))
        return false;
    CSafeFileWriter file(outTxtPath);
    if (!file.Open())
        return false;
    // The children of "book" get no mark themselves, since WriteNodeText marks only what lies
    // below its node.
    for (CXmlNode child = text.GetFirstChild(book); child; child = text.GetNextSibling(child))
        WriteNodeText(text, child, *file.Device(), limit, marks);
    return file.Commit();
}
