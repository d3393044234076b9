#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

class CMp3File;

// One MP3 file made by appending stretches of other MP3 files to it, frames copied without decoding as
// CMp3File::Append copies them, but with the destination kept open and the sources' frame scans kept: a
// book's clips, many to a file, then cost one scan per file and one copy of their bytes instead of a scan
// of their file and a rewrite of the whole destination each. Short stretches (a book's phrases) gather in
// memory and reach the file a megabyte at a time; long ones are copied by the kernel from file to file. It
// also knows where each frame of the last stretch landed in the destination.
class CMp3Appender
{
public:
    // Nothing is opened yet; the first append creates the destination or appends to what it holds.
    explicit CMp3Appender(const QString& strDestination);
    ~CMp3Appender();
    CMp3Appender(const CMp3Appender&) = delete;
    CMp3Appender& operator=(const CMp3Appender&) = delete;

    // Appends [begin, end) ms of the source (the first frame at most one frame before the begin, the frame
    // the end falls in included). The first stretch fixes the stream (rate, channels, layer) unless the
    // destination held audio already; a source of another stream is refused. False, with the destination
    // as it was and the reason in pError, when nothing was appended; an empty stretch appends nothing and
    // answers true. Should writing what was gathered fail, every later call and Close() answer false with
    // the reason: stretches appended before may then be missing from the file.
    bool Append(const QString& strSource, int64_t nBeginMs, int64_t nEndMs, QString* pError = nullptr);
    // Appends every frame of the source.
    bool AppendAll(const QString& strSource, QString* pError = nullptr);
    // Bytes in the destination, those still gathered in memory too.
    int64_t Length() const { return m_nLength; }
    // The destination offset of the frame of the last stretch that holds a time of the stretch's source
    // (ms from the start of that file): the stretch's first frame for a time before it, the end of the
    // stretch for a time after it; -1 when nothing was appended yet.
    int64_t OffsetAtMs(int64_t nMs) const;
    // Writes what is buffered and closes the destination; false when that failed. A later append opens it
    // again.
    bool Close(QString* pError = nullptr);
    // The frame scan of an MP3 file, made once while the file stays as it was (same size and time) and kept
    // for later appends; null, with the reason in pError, when the file is no readable MP3. The scan stays
    // valid until the appender goes or scans that file again.
    const CMp3File* Scan(const QString& strSource, QString* pError = nullptr);

    // Frames of all the scans kept together (8 bytes each; about 140,000 an hour at 22.05 kHz): past this
    // the oldest scans are dropped, and are made again should their files come back.
    static constexpr int64_t kKeptFrames = 4000000;

private:
    struct SFileState;
    struct SSource;
    struct SStretch
    {
        std::shared_ptr<const SSource> pSource;
        int64_t nFirst = 0;
        int64_t nLast = 0;
        int64_t nOutStart = -1;
        int64_t nFirstLength = 0;
    };

    bool OpenDestination(QString* pError);
    // Writes the bytes gathered; false (the appender failed, with the reason kept) when they could not be.
    bool WritePending(QString* pError);
    // Makes the source the one open for reading; false when it cannot be read.
    bool OpenSource(const QString& strSource);
    // Reads bytes of the open source about a stretch's first frame, from the window (one read for the few
    // frames the rewrite of a first frame looks at).
    bool ReadAround(int64_t nOffset, int nLength, QByteArray& bytes);
    // Takes the stream of the first stretch, and where the last one landed.
    void NoteAppended(const std::shared_ptr<const SSource>& source, int64_t nFirst, int64_t nLast,
                      int64_t nOutStart, int64_t nFirstLength);
    // The source's scan, from the kept ones when its file is unchanged.
    std::shared_ptr<SSource> SourceOf(const QString& strSource, QString* pError);

    QString m_strDestination;
    QFile m_out;
    int64_t m_nLength = 0;
    // Bytes of short stretches not written yet, which go at the end of what the file holds (m_nLength less
    // their size); the reason of a write that failed, after which nothing more is appended.
    QByteArray m_pending;
    QString m_strWriteFailed;
    // The stream of the destination, fixed by its first audio: 0 rate while none.
    int m_nRate = 0;
    int m_nChannels = 0;
    int m_nLayer = 0;
    // The scans kept, oldest first, and their frames together.
    std::deque<std::shared_ptr<SSource>> m_sources;
    int64_t m_nKeptFrames = 0;
    // The source open for reading, and its path.
    QFile m_in;
    QString m_strInPath;
    // The stretch of the source read last about a first frame, and where it begins.
    QByteArray m_window;
    int64_t m_nWindowStart = 0;
    SStretch m_last;
};
