#pragma once

#include "platform/audio/audioengine.h"

#include <QString>
#include <QByteArray>
#include <QStringList>

#include <ostream>

#include <vector>

// Small Z39.86 books for the portable-player tests: a package "book.opf", an NCX "book.ncx" with headings
// and pages, SMIL files of pars with one clip each, and audio made here (tones, silences, MP3 or WAV).

struct SPxPar
{
    QString id;
    QString audio; // file name in the book folder
    int nBeginMs = 0;
    int nEndMs = 0;
    QString cls = QString(); // "pagenum" for the par where a page begins
};

struct SPxSmil
{
    QString name; // "a.smil"
    std::vector<SPxPar> pars;
};

struct SPxHeading
{
    QString id;
    int nLevel = 1; // nested below the last heading of a lower level
    QString label;
    QString ref; // "a.smil#p1"
    // The page the heading begins on, as the program's own NCX files name it ("pageRef"); empty: none.
    QString pageRef = QString();
};

struct SPxPage
{
    QString id;
    QString label;
    int nValue = 0;
    QString ref;
};

struct SPxBook
{
    QString title = QStringLiteral("Parlox Book");
    QString uid = QStringLiteral("PX-0001");
    QString multimediaType = QStringLiteral("audioNCX");
    // The NCX's title clip: file name and times; none when the file is empty.
    QString titleAudio;
    int nTitleBeginMs = 0;
    int nTitleEndMs = 0;
    std::vector<SPxSmil> smils;
    std::vector<SPxHeading> headings;
    std::vector<SPxPage> pages;
};

// Writes the book's package, NCX and SMIL files into the folder (ending in '/'); the package's path, empty
// when a file could not be written.
QString WritePxBook(const QString& folder, const SPxBook& book);

// Audio written into a folder through the program's audio control (an engine must be attached): a WAV of
// stretches of tone (440 Hz, the ms given as positive) and silence (the ms given as negative), and the
// same encoded as MP3 with a rate, a bit rate and mono. The path, empty on failure.
QString WritePxWav(const QString& path, const std::vector<int>& stretches, int rate = 22050);
QString WritePxMp3(const QString& path, const std::vector<int>& stretches, int rate = 22050, int kbps = 32);

// Test failures print bytes as C text, with escapes.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"';
    for (char c : bytes)
    {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            *os << "\\r";
        else if (c == '\n')
            *os << "\\n";
        else if (u < 0x20 || u >= 0x7f)
        {
            static const char digits[] = "0123456789abcdef";
            *os << "\\x" << digits[u >> 4] << digits[u & 15];
        }
        else
            *os << c;
    }
    *os << '"';
}

// The 8-byte records of an index file: flag word and offset.
struct SPxRecord
{
    quint32 nFlags;
    quint32 nOffset;
    bool operator==(const SPxRecord&) const = default;
};
std::vector<SPxRecord> ReadPxIndex(const QString& path);
// The byte offsets of the MP3 frames of a file (scanned without decoding).
std::vector<qint64> Mp3FrameOffsets(const QString& path);
// The decoded length of an MP3 file in ms (0 when it does not decode).
qint64 Mp3DurationMs(const QString& path);
