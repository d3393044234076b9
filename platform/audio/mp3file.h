#pragma once

#include "platform/audio/mp3settings.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// What an MP3 file holds, from a scan of every frame header (no decoding).
struct SMp3FileInfo
{
    int nRate = 0;
    int nChannels = 0;
    int nBitRate = 0; // kbit/s; for a VBR file the average over the audio frames
    int nMode = SMp3Settings::kMono;
    int nVersion = 1; // 1, 2, or 25 for MPEG 2.5
    int nLayer = 3;
    bool bVbr = false;
    bool bFreeFormat = false; // no bit rate index in the headers: frames are not rewritten
    int nSamplesPerFrame = 0;
    int64_t nSamples = 0;    // decoded length, encoder delay and padding removed
    int nDelay = 0;          // samples decoders drop before the first one they give back
    int64_t nDurationMs = 0; // nSamples in milliseconds
    // Byte offset of every audio frame (ID3 tags and the Xing/Info frame are not audio frames), and the end
    // of the last one.
    std::vector<int64_t> frameOffsets;
    int64_t nDataEnd = 0;
};

// MP3 files: information, the byte offset of a time, and appending whole frames of one file to another.
class CMp3File
{
public:
    bool Open(const QString& strPath, QString* pError = nullptr);
    const SMp3FileInfo& Info() const { return m_info; }
    // Writes rate, bit rate, mode, version, layer and VBR into the record; the header word and the encoder's
    // own values (maximum rate, qualities) are left as they are.
    void FillSettings(SMp3Settings& settings) const;
    // The frame holding the time, clamped to the frames of the file.
    int64_t FrameAtMs(int64_t nMs) const;
    // The byte offset of the frame holding the time; the end of the audio when past it.
    int64_t ByteOffsetAtMs(int64_t nMs) const;

    // Appends the frames of [begin, end) ms of the source to the end of the destination (created when
    // missing), copying frames without decoding: the appended audio starts at most one frame before the
    // begin, and its first frame carries the bits it borrowed from earlier frames so that it decodes. A
    // source whose rate, channels or layer differ from the destination's, or either of free format, is
    // refused. The destination is
    // replaced whole or left as it was. Answers the destination's length in bytes in pDestLength and the
    // appended duration in ms in pAppendedMs.
    static bool Append(const QString& strSource, int64_t nBeginMs, int64_t nEndMs,
                       const QString& strDestination, int64_t* pDestLength, int64_t* pAppendedMs = nullptr,
                       QString* pError = nullptr);

    // Why audio of the source's stream cannot go after audio of another (rate, channels) in a destination.
    static QString OtherStreamText(const QString& strSource, const SMp3FileInfo& source,
                                   const QString& strDestination, int nRate, int nChannels);
    // The frames [first, last) a copy of [begin, end) ms takes: the frame holding the begin, up to and with
    // the frame the end falls in; first == last for an empty stretch.
    void StretchAtMs(int64_t nBeginMs, int64_t nEndMs, int64_t& nFirst, int64_t& nLast) const;
    // Reads the bytes of the file at an offset (as many as there are, up to the length); false when it
    // cannot.
    using FrameReader = std::function<bool(int64_t nOffset, int nLength, QByteArray& bytes)>;
    // The frame rewritten to stand alone as the first of a stretch (see Append), its bytes and those of the
    // frames about it read through the reader; empty when they cannot be read.
    QByteArray StandaloneFrame(const FrameReader& read, int64_t nFrame) const;

private:
    QString m_strPath;
    SMp3FileInfo m_info;
};
