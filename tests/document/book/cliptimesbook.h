#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class CLektoDoc;

// Small books for the clip-time tests: one SMIL file "a.smil" over "a.wav" (and "b.wav") at 8 kHz, whose
// marks the engine wrote, with a package, an NCX and a dtbook text.
constexpr int kClipTimesRate = 8000;

// A stretch of the test audio: a tone (hz 0: silence) of a length in ms.
struct SClipTone
{
    int ms;
    double hz;
};
// A mark of the test audio: its type and frame.
struct SClipMark
{
    quint32 type;
    int64_t sample;
};

// A WAV of the stretches at 8 kHz with the marks, written by the engine of the program's audio control;
// false when it could not be.
bool WriteClipTimesWav(const QString& path, const std::vector<SClipTone>& tones,
                       const std::vector<SClipMark>& marks);
// The files' texts: the package (its total time), the SMIL file around a body, the NCX with a title audio and
// nav points, the dtbook around the body of its level1, and one nav point of class "h1".
QString ClipTimesPackage(int totalMs);
QString ClipTimesSmil(const QString& body);
QString ClipTimesNcx(const QString& titleAudio, const QString& points);
QString ClipTimesText(const QString& body);
QString ClipTimesNavPoint(const QString& id, const QString& par, const QString& label = QString());
// "book.opf", "book.ncx", "a.smil" and "book.xml" in the folder (ending in '/'); false when not written.
bool WriteClipTimesBook(const QString& folder, const QString& smilBody, const QString& ncxPoints,
                        const QString& textBody, const QString& titleAudio = QString(), int totalMs = 6000);
// Every par of the document's SMIL file in document order: the class of its nav point (its id for a par the
// book came with, "p" and a number), then its clips "begin-end" of a.wav, "b:begin-end" of b.wav.
QString ParsSummary(const CLektoDoc& doc);
