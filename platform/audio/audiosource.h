#pragma once

#include "platform/audio/audioengine.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/types.h>

// Audio sources of the engine's buffers: files read on demand (never whole into memory), temporary
// recordings and silence. A source is not thread-safe: every read holds its ReadLock (CEditList::Read takes
// it), so the playback reader and the user-interface thread can share a source without the engine's lock.

struct sf_private_tag;
class QFile;
class QIODevice;
class CPeakSummary;
struct mpg123_handle_struct;

class CAudioSource
{
public:
    virtual ~CAudioSource() = default;
    virtual int64_t Frames() const = 0;
    virtual int Channels() const = 0;
    virtual int SampleRate() const = 0;
    // Reads up to count frames from start (interleaved float); returns the frames read.
    virtual int64_t Read(int64_t start, float* out, int64_t count) = 0;
    virtual QString Path() const { return QString(); }
    virtual bool IsCompressed() const { return false; }
    // Bits per sample of the stored data (16 for compressed sources).
    virtual int Bits() const { return 16; }
    // A second reader of the same audio with a decoder of its own, for a reader that must not disturb this
    // one (the background waveform summary); null when reads of this source cost nothing to reposition.
    virtual std::unique_ptr<CAudioSource> OpenReader() const { return nullptr; }
    // Held across every use of the source's file handle. Innermost lock: nothing is locked while it is held.
    std::mutex& ReadLock() const { return m_readLock; }
    // Where the source's waveform summary is kept (built by CPeakSummary in steps, in the background or on
    // first use, whichever comes first).
    struct SSummarySlot
    {
        std::mutex mutex;
        std::shared_ptr<const CPeakSummary> pSummary; // complete
        std::shared_ptr<CPeakSummary> pPartial;       // the frames summed so far, while not complete
        std::unique_ptr<CAudioSource> pReader;        // the summary's own reader while it is built
        bool bReaderOpened = false;
    };
    SSummarySlot& SummarySlot() const { return m_summary; }

private:
    mutable std::mutex m_readLock;
    mutable SSummarySlot m_summary;
};

// A PCM file through libsndfile (WAV and the other formats it reads, except MPEG).
class CWavSource : public CAudioSource
{
public:
    // Opens a file; kAudioOk, or the failure (not found, not a PCM file).
    static AudioResult Open(const QString& path, std::shared_ptr<CWavSource>& source);
    ~CWavSource() override;

    int64_t Frames() const override { return m_frames; }
    int Channels() const override { return m_channels; }
    int SampleRate() const override { return m_rate; }
    int Bits() const override { return m_bits; }
    int64_t Read(int64_t start, float* out, int64_t count) override;
    QString Path() const override { return m_path; }
    // The open file, for the readers of extra chunks (marks).
    sf_private_tag* Handle() const { return m_pFile; }
    // Deletes the file when the last user lets go of the source (temporary recordings).
    void SetDeleteOnClose(bool on) { m_bDeleteOnClose = on; }

private:
    CWavSource() = default;
    sf_private_tag* m_pFile = nullptr;
    QString m_path;
    int64_t m_frames = 0;
    int64_t m_pos = -1; // unknown until the first read seeks
    int m_channels = 1;
    int m_rate = 44100;
    int m_bits = 16;
    bool m_bDeleteOnClose = false;
};

// An MP3 file through libmpg123, with its exact length and the byte offset of every frame, both from a scan
// of the frame headers as it opens. Every read gives the samples of a straight decode from the start of the
// file, also after a seek: the decoder starts afresh a few frames before the target, at a frame from which
// its state (bit reservoir, overlap, synthesis filter and its phase) is that of a straight decode.
class CMp3Source : public CAudioSource
{
public:
    static AudioResult Open(const QString& path, std::shared_ptr<CMp3Source>& source);
    ~CMp3Source() override;

    int64_t Frames() const override;
    int Channels() const override;
    int SampleRate() const override;
    int64_t Read(int64_t start, float* out, int64_t count) override;
    QString Path() const override;
    bool IsCompressed() const override { return true; }
    std::unique_ptr<CAudioSource> OpenReader() const override;
    // Byte offset in the file of the MPEG frame that holds a sample frame.
    int64_t ByteOffset(int64_t frame);
    int BitRate() const;
    // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono.
    int Mode() const;

    // What the readers of one file share: the open file and its frame table. Immutable once open.
    struct SStream;

private:
    explicit CMp3Source(std::shared_ptr<const SStream> pStream);
    // Makes m_decoded hold MPEG frame nFrame (silence when it does not decode); false when no decoder runs.
    bool Decode(int64_t nFrame);
    // Starts the decoder afresh so that the frames from nFrame on decode as in a straight decode.
    bool Restart(int64_t nFrame);
    // The next frame from the decoder into the current position; false at the end or on failure.
    bool DecodeOne(bool bKeep);
    // libmpg123's reader: the audio frames from the restart frame on, back to back.
    static long ReadFrames(void* self, void* buffer, size_t count);
    static off_t SeekFrames(void* self, off_t offset, int whence);
    long FeedBytes(unsigned char* buffer, size_t count);

    std::shared_ptr<const SStream> m_pStream;
    mpg123_handle_struct* m_pHandle = nullptr;
    std::vector<unsigned char> m_prefix; // the lead frames fed before the first frame of the file
    size_t m_nPrefixFed = 0;
    int64_t m_nFirstFed = 0;  // the frame the decoder started on (lead frames count before it)
    int64_t m_nFeedFrame = 0; // where the reader goes on: frame and byte in it
    int64_t m_nFeedByte = 0;
    int64_t m_nHandleFrame = -1;  // the last frame the decoder gave, -1 before the first after a restart
    bool m_bRunning = false;      // the decoder is open on the stream
    int64_t m_nDecodedFrame = -1; // the frame m_decoded holds
    std::vector<float> m_decoded; // its samples (interleaved), one whole MPEG frame
    // A window of the file's bytes that the reader serves from.
    std::vector<unsigned char> m_window;
    int64_t m_nWindowBase = 0;
};

// Silence of a given length.
class CSilenceSource : public CAudioSource
{
public:
    CSilenceSource(int64_t frames, int channels, int rate)
        : m_frames(frames), m_channels(channels), m_rate(rate)
    {
    }
    int64_t Frames() const override { return m_frames; }
    int Channels() const override { return m_channels; }
    int SampleRate() const override { return m_rate; }
    int64_t Read(int64_t start, float* out, int64_t count) override;

private:
    int64_t m_frames;
    int m_channels;
    int m_rate;
};

// One stretch of a source.
struct SSegment
{
    std::shared_ptr<CAudioSource> source;
    int64_t nStart = 0;
    int64_t nCount = 0;
};

// A buffer's audio: stretches of sources in order. Edits cut and join segments; samples stay in their files.
class CEditList
{
public:
    int64_t Frames() const { return m_frames; }
    bool IsEmpty() const { return m_frames == 0; }
    const std::vector<SSegment>& Segments() const { return m_segments; }

    void Clear();
    void Append(const SSegment& segment);
    void Append(const CEditList& other);
    // Inserts other before frame pos (clamped to the length).
    void Insert(int64_t pos, const CEditList& other);
    // Removes count frames from pos.
    void Erase(int64_t pos, int64_t count);
    // A copy of count frames from pos.
    CEditList Slice(int64_t pos, int64_t count) const;
    // Reads frames from pos into out with `channels` interleaved channels (sources of other channel counts
    // are mixed down or spread); returns the frames read.
    int64_t Read(int64_t pos, float* out, int64_t count, int channels) const;

private:
    void Recount();
    std::vector<SSegment> m_segments;
    int64_t m_frames = 0;
};

// A WAV file written while recording.
class CWavWriter
{
public:
    ~CWavWriter();
    // bits 8, 16, 24 or 32 (PCM).
    AudioResult Create(const QString& path, const SAudioFormat& format);
    // Writes into a device that reads, writes and seeks (a safe file writer's temporary file), which must
    // stay open until Close().
    AudioResult Create(QIODevice* device, const SAudioFormat& format);
    AudioResult Write(const float* data, int64_t frames);
    AudioResult Close();
    sf_private_tag* Handle() const { return m_pFile; }
    int64_t Frames() const { return m_frames; }

private:
    AudioResult Opened(sf_private_tag* file);
    sf_private_tag* m_pFile = nullptr;
    int64_t m_frames = 0;
    bool m_bFailed = false;
};
