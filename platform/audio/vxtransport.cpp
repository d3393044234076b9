// Playback and recording of the engine: the device client, positions, speed and volume.
#include "platform/audio/vxaudioengine.h"

#include "platform/audio/audiolibraries.h"
#include "platform/audio/framering.h"
#include "platform/audio/waveformpeaks.h"

#include <QFile>
#include <QMetaObject>

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace
{
constexpr int64_t kFeedFrames = 2048;
// How far the playback reader decodes ahead of the device, and how much captured audio waits for the writer.
constexpr int kPlayAheadMs = 400;
constexpr int kCaptureRingMs = 1000;
// The reader and the writer look at their rings this often (they are never woken by the device thread).
constexpr auto kRingPoll = std::chrono::milliseconds(5);
// A device without a real-time clock waits at most this long for a block.
constexpr auto kAwaitLimit = std::chrono::seconds(10);
// The end of a take waits for the input in flight as long as its own length and this much more (ms), and
// never longer than kEndTakeLimitMs: a device that has stopped giving input must not hold the stop.
constexpr int64_t kEndTakeGraceMs = 1000;
constexpr int64_t kEndTakeLimitMs = 5000;

double TempoOf(int speed)
{
    return 1.0 + static_cast<double>(speed) / 1000.0;
}

float GainOf(int hundredthsDb)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(hundredthsDb) / 2000.0));
}

int64_t RingFrames(int rate, int ms)
{
    return std::max<int64_t>(kFeedFrames, static_cast<int64_t>(rate) * ms / 1000);
}

// The engine's notification sounds: short sweeps, computed as they are played, so the device thread needs
// no buffer for them. Indexed by CVxAudioEngine::ESound.
struct STone
{
    double fFromHz;
    double fToHz;
    int nMs;
};
constexpr STone kTones[] = {
    {0.0, 0.0, 0},       // none
    {330.0, 330.0, 60},  // Edge: a short low blip
    {660.0, 440.0, 150}, // PlayEnd: falling
    {880.0, 330.0, 200}, // RecordEnd: falling further
};
constexpr float kToneLevel = 0.25f; // -12 dB of full scale
constexpr int kToneFadeMs = 5;      // fade in and out, so the tone starts and ends without a click

int64_t ToneFrames(uint32_t sound, int rate)
{
    return static_cast<int64_t>(kTones[sound].nMs) * rate / 1000;
}
} // namespace

// Sample-rate conversion for a device that cannot run at the buffer's rate.
class CResampler
{
public:
    CResampler(int from, int to, int channels) : m_channels(channels)
    {
        m_ratio = static_cast<double>(to) / from;
        if (!m_pApi)
            return;
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = m_pApi->soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = m_pApi->soxr_quality_spec(SOXR_HQ, 0);
        m_pSoxr = m_pApi->soxr_create(from, to, static_cast<unsigned>(channels), &err, &io, &q, nullptr);
    }
    ~CResampler()
    {
        if (m_pSoxr)
            m_pApi->soxr_delete(m_pSoxr);
    }
    bool IsValid() const { return m_pSoxr != nullptr; }
    // Converts frames and appends the result to out. No frames is no call: soxr takes an empty input as
    // the end of the stream.
    void Process(const float* in, size_t frames, std::vector<float>& out)
    {
        if (frames == 0 || !in)
            return;
        Run(in, frames, out);
    }
    // The end of the input: appends everything the filter still holds.
    void Drain(std::vector<float>& out)
    {
        while (Run(nullptr, 0, out) > 0)
        {
        }
    }

private:
    size_t Run(const float* in, size_t frames, std::vector<float>& out)
    {
        if (!m_pSoxr)
            return 0;
        const size_t room = static_cast<size_t>(static_cast<double>(frames) * m_ratio) + 1024;
        const size_t old = out.size();
        out.resize(old + room * m_channels);
        size_t done = 0;
        size_t made = 0;
        m_pApi->soxr_process(m_pSoxr, in, frames, &done, out.data() + old, room, &made);
        out.resize(old + made * m_channels);
        return made;
    }

    const SSoxr* m_pApi = Soxr();
    soxr_t m_pSoxr = nullptr;
    int m_channels;
    double m_ratio = 1.0;
};

// Playback of one stretch of a buffer: a reader thread decodes, stretches and resamples ahead into a ring
// that the device callback only copies from. The callback never locks, allocates or reads a file.
class CPlaybackFeed
{
public:
    CPlaybackFeed(CEditList audio, int sourceRate, int deviceRate, int deviceChannels, int64_t end)
        : m_audio(std::move(audio)), m_nSourceRate(sourceRate), m_nDeviceRate(deviceRate),
          m_nChannels(deviceChannels), m_nEnd(end)
    {
        m_ring.Reset(RingFrames(deviceRate, kPlayAheadMs), deviceChannels);
    }
    ~CPlaybackFeed() { StopReader(); }

    // Any thread but the device's. Restarts at a source frame: what the ring holds is dropped.
    void Seek(int64_t frame, double tempo)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nEndAt.store(-1);
            m_nReadPos = std::clamp<int64_t>(frame, 0, m_nEnd);
            m_fTempo = tempo;
            m_pending.clear();
            m_nPendingPos = 0;
            m_bSourceDone = false;
            if (tempo != 1.0)
            {
                if (!m_pTempo)
                {
                    m_pTempo = std::make_unique<soundtouch::SoundTouch>();
                    m_pTempo->setSampleRate(static_cast<unsigned>(m_nSourceRate));
                    m_pTempo->setChannels(static_cast<unsigned>(m_nChannels));
                }
                m_pTempo->clear();
                m_pTempo->setTempo(tempo);
            }
            else
            {
                m_pTempo.reset();
            }
            m_pResampler.reset();
            if (m_nSourceRate != m_nDeviceRate)
                m_pResampler = std::make_unique<CResampler>(m_nSourceRate, m_nDeviceRate, m_nChannels);
            m_nAnchorRing = m_ring.Discard();
            m_nAnchorSource = m_nReadPos;
        }
        m_wake.notify_one();
    }

    // Fills the ring on the calling thread (before the device starts), then keeps it filled on the reader.
    void StartReader()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ProduceLocked();
        }
        m_thread = std::thread([this] { Run(); });
    }

    void StopReader()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    // ---- Device thread ----
    // Copies up to frames from the ring; renderedBefore is the stream's frame count before this block.
    int64_t Take(float* out, int frames, int64_t renderedBefore)
    {
        const int64_t got = m_ring.Read(out, frames);
        const int64_t endAt = m_nEndAt.load();
        if (got < frames && endAt >= 0 && m_ring.Consumed() >= endAt && m_nEndClockFor.load() != endAt)
        {
            m_nEndClock.store(renderedBefore + got);
            m_nEndClockFor.store(endAt);
        }
        return got;
    }
    // True when the ring ran dry before the end of the stretch.
    bool Starved() const
    {
        const int64_t endAt = m_nEndAt.load();
        return endAt < 0 || m_ring.Consumed() < endAt;
    }
    // For a device without a real-time clock, on its thread: waits until a block is ready or the stretch
    // has all been decoded.
    void AwaitFrames(int frames)
    {
        m_ring.SkipDiscarded();
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ring.Available() >= frames || m_nEndAt.load() >= 0)
            return;
        m_wake.notify_one();
        m_filled.wait_for(lock, kAwaitLimit,
                          [&] { return m_bStop || m_ring.Available() >= frames || m_nEndAt.load() >= 0; });
    }

    // ---- Queries, any thread but the device's ----
    // The source frame being heard, by the device's clock: the device may hold a second and more that it
    // was given (a sound server does). rendered counts the stream frames the callbacks have filled.
    int64_t Position(const CAudioDevice& device, const std::atomic<int64_t>& rendered) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // In this order, the frames the device holds are never too few: the ring's count first, the
        // stream's after it, the clock last.
        const int64_t consumed = m_ring.Consumed();
        const int64_t filled = rendered.load();
        const int64_t clock = device.ClockFrames();
        const int64_t endAt = m_nEndAt.load();
        int64_t heard = consumed - std::max<int64_t>(0, filled - clock);
        // Past the end of the stretch the stream holds silence: the end is heard at the frame it ran dry.
        if (endAt >= 0 && consumed >= endAt && m_nEndClockFor.load() == endAt)
            heard = endAt - std::max<int64_t>(0, m_nEndClock.load() - clock);
        return SourceAt(std::min(heard, consumed));
    }
    // The source frame the device has been given up to: the stretch goes on from there without a gap.
    int64_t GivenPosition() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return SourceAt(m_ring.Consumed());
    }
    // The whole stretch has been handed to the device, and (when clock is given) heard by that clock.
    bool Ended(int64_t clock) const
    {
        const int64_t endAt = m_nEndAt.load();
        if (endAt < 0 || m_ring.Consumed() < endAt)
            return false;
        return m_nEndClockFor.load() == endAt && clock >= m_nEndClock.load();
    }

private:
    // The source frame of a ring count. With m_mutex held.
    int64_t SourceAt(int64_t ring) const
    {
        const double sourcePerDevice = m_fTempo * m_nSourceRate / std::max(1, m_nDeviceRate);
        const int64_t heard = std::max<int64_t>(0, ring - m_nAnchorRing);
        return std::min<int64_t>(m_nEnd, m_nAnchorSource +
                                             std::llround(static_cast<double>(heard) * sourcePerDevice));
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_bStop)
        {
            ProduceLocked();
            m_filled.notify_all();
            m_wake.wait_for(lock, kRingPoll);
        }
        m_filled.notify_all();
    }

    // Decodes until the ring is full or the stretch is done. With m_mutex held.
    void ProduceLocked()
    {
        const int ch = m_nChannels;
        for (;;)
        {
            if (m_nPendingPos < m_pending.size())
            {
                const int64_t frames = static_cast<int64_t>(m_pending.size() - m_nPendingPos) / ch;
                const int64_t written = m_ring.Write(m_pending.data() + m_nPendingPos, frames);
                m_nPendingPos += static_cast<size_t>(written) * ch;
                if (written < frames)
                    return;
                continue;
            }
            m_pending.clear();
            m_nPendingPos = 0;
            if (m_bSourceDone)
            {
                if (m_nEndAt.load() < 0)
                    m_nEndAt.store(m_ring.Written());
                return;
            }
            if (m_ring.Space() < kFeedFrames / 2)
                return;
            const int64_t n = std::min(kFeedFrames, m_nEnd - m_nReadPos);
            if (n <= 0)
            {
                Finish();
                continue;
            }
            m_scratch.resize(static_cast<size_t>(n) * ch);
            const int64_t got = m_audio.Read(m_nReadPos, m_scratch.data(), n, ch);
            std::fill(m_scratch.begin() + static_cast<ptrdiff_t>(std::max<int64_t>(0, got)) * ch,
                      m_scratch.end(), 0.0f);
            m_nReadPos += n;
            const std::vector<float>* stage = &m_scratch;
            if (m_pTempo)
            {
                m_pTempo->putSamples(m_scratch.data(), static_cast<unsigned>(n));
                ReceiveStretched(m_stretched);
                stage = &m_stretched;
            }
            if (m_pResampler)
                m_pResampler->Process(stage->data(), stage->size() / ch, m_pending);
            else
                m_pending.assign(stage->begin(), stage->end());
        }
    }

    // Everything SoundTouch has ready, replacing out.
    void ReceiveStretched(std::vector<float>& out)
    {
        out.resize(static_cast<size_t>(m_pTempo->numSamples()) * m_nChannels);
        const unsigned took = m_pTempo->receiveSamples(out.data(), m_pTempo->numSamples());
        out.resize(static_cast<size_t>(took) * m_nChannels);
    }

    // The real end of the stretch: the stretcher and the resampler give up what they still hold.
    void Finish()
    {
        m_bSourceDone = true;
        if (m_pTempo)
        {
            m_pTempo->flush();
            std::vector<float> rest;
            while (m_pTempo->numSamples() > 0)
            {
                ReceiveStretched(m_stretched);
                rest.insert(rest.end(), m_stretched.begin(), m_stretched.end());
            }
            if (m_pResampler)
                m_pResampler->Process(rest.data(), rest.size() / m_nChannels, m_pending);
            else
                m_pending = std::move(rest);
        }
        if (m_pResampler)
            m_pResampler->Drain(m_pending);
    }

    const CEditList m_audio;
    const int m_nSourceRate;
    const int m_nDeviceRate;
    const int m_nChannels;
    const int64_t m_nEnd;
    CFrameRing m_ring;

    mutable std::mutex m_mutex; // the reader's state below; never taken by the device thread
    std::condition_variable m_wake;
    std::condition_variable m_filled;
    std::thread m_thread;
    bool m_bStop = false;
    int64_t m_nReadPos = 0;
    double m_fTempo = 1.0;
    bool m_bSourceDone = false;
    std::unique_ptr<soundtouch::SoundTouch> m_pTempo;
    std::unique_ptr<CResampler> m_pResampler;
    std::vector<float> m_pending;
    size_t m_nPendingPos = 0;
    std::vector<float> m_scratch;
    std::vector<float> m_stretched;
    // The ring count at which the audio from m_nAnchorSource begins.
    int64_t m_nAnchorRing = 0;
    int64_t m_nAnchorSource = 0;

    // Written count at which the stretch ends (-1 while decoding), and the stream frame it ends at.
    std::atomic<int64_t> m_nEndAt{-1};
    std::atomic<int64_t> m_nEndClock{0};
    std::atomic<int64_t> m_nEndClockFor{-1};
};

// Writes captured audio to a temporary WAV file on its own thread. The device callback only copies into a
// ring; the writer empties it.
class CRecordingSession
{
public:
    ~CRecordingSession() { Finish(); }

    AudioResult Start(const QString& path, const SAudioFormat& format)
    {
        m_strPath = path;
        m_nChannels = format.nChannels;
        m_ring.Reset(RingFrames(format.nSampleRate, kCaptureRingMs), format.nChannels);
        m_block.resize(static_cast<size_t>(kFeedFrames) * m_nChannels);
        const AudioResult r = m_writer.Create(path, format);
        if (!AudioSucceeded(r))
            return r;
        m_thread = std::thread([this] { Run(); });
        return kAudioOk;
    }

    // Device thread. Frames that find the ring full are lost: they are counted, and the writer puts as much
    // silence in their place, so that the take stays as long as the time it ran.
    void Push(const float* in, int frames)
    {
        const int64_t written = m_ring.Write(in, frames);
        if (written < frames)
            NoteLoss(m_ring.Written(), frames - written);
    }

    // For a device without a real-time clock, on its thread: waits until the ring has room for a block.
    void AwaitRoom(int frames)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ring.Space() >= frames)
            return;
        m_wake.notify_one();
        m_drained.wait_for(lock, kAwaitLimit, [&] { return m_bStop || m_ring.Space() >= frames; });
    }

    // After the device has stopped: writes what is left, then that many frames of silence, and closes the
    // file.
    AudioResult Finish(int64_t silence = 0)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        // The device has stopped: a loss at the very end is taken too.
        DrainTo(true);
        WriteSilence(silence);
        const AudioResult closed = m_writer.Close();
        return AudioSucceeded(m_result) ? closed : m_result;
    }

    const QString& Path() const { return m_strPath; }
    int64_t Lost() const { return m_nLost.load(); }
    // Frames of the take before the first one lost; -1 when none was lost.
    int64_t FirstLostAt() const { return m_nFirstLostAt.load(); }

private:
    // A stretch of lost input: nFrames lost after the first nAt frames that reached the ring. Filled by the
    // device thread; the writer takes it once the ring has passed nAt (the device adds to it no more) or the
    // device has stopped.
    struct SLoss
    {
        std::atomic<int64_t> nAt{0};
        std::atomic<int64_t> nFrames{0};
    };
    // While the ring is full every block is lost at the same place, so one stretch covers a whole stall;
    // a new one begins only after the writer has read again, and the writer takes them as it reads.
    static constexpr int64_t kLossSlots = 64;

    // Device thread.
    void NoteLoss(int64_t at, int64_t frames)
    {
        int64_t none = -1;
        m_nFirstLostAt.compare_exchange_strong(none, at);
        m_nLost.fetch_add(frames);
        const int64_t noted = m_nLossesNoted.load(std::memory_order_relaxed);
        if (noted > 0)
        {
            // Not taken yet: the writer takes a stretch only once the ring has passed its place.
            SLoss& last = m_losses[(noted - 1) % kLossSlots];
            if (last.nAt.load(std::memory_order_relaxed) == at)
            {
                last.nFrames.fetch_add(frames, std::memory_order_relaxed);
                return;
            }
        }
        if (noted - m_nLossesTaken.load(std::memory_order_acquire) >= kLossSlots)
        {
            // More stretches than the writer has taken in: the silence goes where the writer has come to.
            m_nLossUnplaced.fetch_add(frames);
            return;
        }
        SLoss& next = m_losses[noted % kLossSlots];
        next.nAt.store(at, std::memory_order_relaxed);
        next.nFrames.store(frames, std::memory_order_relaxed);
        m_nLossesNoted.store(noted + 1, std::memory_order_release);
    }

    // Writer thread (or after it ended): frames of silence.
    void WriteSilence(int64_t frames)
    {
        std::fill(m_block.begin(), m_block.end(), 0.0f);
        while (frames > 0 && AudioSucceeded(m_result))
        {
            const int64_t n = std::min(frames, kFeedFrames);
            m_result = m_writer.Write(m_block.data(), n);
            frames -= n;
        }
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            const bool stop = m_bStop;
            lock.unlock();
            DrainTo(false);
            lock.lock();
            m_drained.notify_all();
            if (stop)
                return;
            m_wake.wait_for(lock, kRingPoll);
        }
    }

    // Writes what the ring holds, with the silence of each lost stretch where it was lost. A stretch at
    // the place the ring has come to may still grow until the ring moves on or the device has stopped.
    void DrainTo(bool bDeviceStopped)
    {
        for (;;)
        {
            if (const int64_t unplaced = m_nLossUnplaced.exchange(0); unplaced > 0)
                WriteSilence(unplaced);
            const int64_t taken = m_nLossesTaken.load(std::memory_order_relaxed);
            const bool bLoss = taken < m_nLossesNoted.load(std::memory_order_acquire);
            const int64_t read = m_ring.Consumed();
            int64_t limit = kFeedFrames;
            if (bLoss)
            {
                const SLoss& loss = m_losses[taken % kLossSlots];
                const int64_t at = loss.nAt.load(std::memory_order_relaxed);
                if (read >= at)
                {
                    if (!bDeviceStopped && m_ring.Written() <= at)
                        return;
                    WriteSilence(loss.nFrames.load(std::memory_order_relaxed));
                    m_nLossesTaken.store(taken + 1, std::memory_order_release);
                    continue;
                }
                limit = std::min(limit, at - read);
            }
            const int64_t got = m_ring.Read(m_block.data(), limit);
            if (got <= 0)
                return;
            const AudioResult r = m_writer.Write(m_block.data(), got);
            if (!AudioSucceeded(r))
                m_result = r;
        }
    }

    QString m_strPath;
    int m_nChannels = 1;
    CWavWriter m_writer;
    CFrameRing m_ring;
    std::vector<float> m_block;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    bool m_bStop = false;
    AudioResult m_result = kAudioOk;
    std::atomic<int64_t> m_nLost{0};
    std::atomic<int64_t> m_nFirstLostAt{-1};
    SLoss m_losses[kLossSlots];
    std::atomic<int64_t> m_nLossesNoted{0}; // stretches the device has begun
    std::atomic<int64_t> m_nLossesTaken{0}; // stretches the writer has put in
    std::atomic<int64_t> m_nLossUnplaced{0};
};

struct CVxAudioEngine::STransport
{
    int nBuffer = kNoBuffer;
    SEngineBuffer* pBuffer = nullptr; // the transport is stopped before its buffer goes
    bool bRecording = false;
    bool bInsert = false;

    // Playback, in source frames of the buffer (for a recording: its pre-roll).
    int64_t nBegin = 0;
    int64_t nEnd = 0;
    int64_t nStopAt = -1;
    int nDeviceRate = 44100;
    int nDeviceChannels = 2;
    std::unique_ptr<CPlaybackFeed> pFeed;
    std::atomic<int64_t> nRendered{0}; // stream frames rendered (device thread)
    bool bWholeBuffer = false;         // a Play that runs to the end of the buffer

    // Recording.
    std::unique_ptr<CRecordingSession> pRecording;
    int64_t nRecordStart = 0;
    int64_t nPreRollFrames = 0;        // captured frames before the cursor is reached, not recorded
    std::atomic<int64_t> nCaptured{0}; // frames captured, pre-roll included (device thread)
    std::atomic<int64_t> nRecorded{0};
    // Set as the take ends: the captured frames (pre-roll included) it keeps; -1 while it runs.
    std::atomic<int64_t> nCaptureEnd{-1};
    // The longest the take has been told to be (its position and length while it runs): it never shrinks,
    // so that a mark never lies before the one made ahead of it.
    mutable std::atomic<int64_t> nTakeTold{0};
};

CVxAudioEngine::CVxAudioEngine(std::unique_ptr<CAudioDevice> device)
    : m_pDevice(std::move(device)), m_pPeakBuilder(std::make_unique<CPeakSummaryBuilder>())
{
    m_pollTimer.setInterval(10);
    connect(&m_pollTimer, &QTimer::timeout, this, &CVxAudioEngine::Poll);
}

CVxAudioEngine::~CVxAudioEngine()
{
    // Encodings still running write files of their own: they end before the engine does.
    if (m_pEncoders)
        m_pEncoders->waitForDone();
    m_pPeakBuilder.reset();
    m_pollTimer.stop();
    m_pDevice->Abort();
    m_pLive.store(nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pTransport.reset();
    m_buffers.clear();
}

bool CVxAudioEngine::IsTransportOn(int id) const
{
    return m_pTransport && (id == kNoBuffer || m_pTransport->nBuffer == id);
}

int CVxAudioEngine::TransportStateLocked() const
{
    if (!m_pTransport)
        return 0;
    if (m_pTransport->bRecording)
        return kTransportRecording;
    if (m_pTransport->pFeed->Ended(m_pDevice->ClockFrames()))
        return 0;
    return kTransportPlaying;
}

int64_t CVxAudioEngine::TakeFrames(const STransport& t) const
{
    // The take is as long as the input the device has taken in: what Capture has received and what is
    // still on its way, which the end of the take waits for. A mark splits the take where its key was
    // pressed, not where the capture has come to.
    const int64_t end = t.nCaptureEnd.load();
    const int64_t taken = end >= 0 ? end : t.nCaptured.load() + m_pDevice->InputFramesInFlight();
    const int64_t frames = std::max({t.nRecorded.load(), taken - t.nPreRollFrames, t.nTakeTold.load()});
    t.nTakeTold.store(frames);
    return frames;
}

int64_t CVxAudioEngine::TransportPosition() const
{
    const STransport& t = *m_pTransport;
    if (t.bRecording)
        return t.nRecordStart + TakeFrames(t);
    return std::clamp(t.pFeed->Position(*m_pDevice, t.nRendered), t.nBegin, t.nEnd);
}

int64_t CVxAudioEngine::TransportLength(int64_t frames) const
{
    // A take being recorded counts: inserted, it adds to the audio; recorded over, it may run past the end.
    const STransport& t = *m_pTransport;
    if (t.bRecording && t.bInsert)
        return frames + TakeFrames(t);
    return std::max(frames, TransportPosition());
}

void CVxAudioEngine::Reposition(STransport& t, int64_t frame)
{
    t.pFeed->Seek(std::clamp(frame, t.nBegin, t.nEnd), TempoOf(m_nSpeed));
}

int64_t CVxAudioEngine::Underruns() const
{
    return m_nUnderruns.load();
}

void CVxAudioEngine::Render(float* out, int frames)
{
    STransport* t = m_pLive.load(std::memory_order_acquire);
    const int ch = t ? t->nDeviceChannels : 2;
    const size_t total = static_cast<size_t>(frames) * ch;
    if (!t || !t->pFeed)
    {
        std::fill(out, out + total, 0.0f);
        const int mixed = MixSound(out, frames, ch,
                                   t ? t->nDeviceRate : m_nSoundStreamRate.load(std::memory_order_relaxed));
        const int64_t before = m_nSoundStreamFrames.load(std::memory_order_relaxed);
        if (!t && mixed > 0)
            m_nSoundHeardAt.store(before + mixed, std::memory_order_relaxed);
        m_nSoundStreamFrames.store(before + frames, std::memory_order_relaxed);
        return;
    }
    const int64_t before = t->nRendered.load(std::memory_order_relaxed);
    const int64_t got = t->pFeed->Take(out, frames, before);
    std::fill(out + static_cast<size_t>(got) * ch, out + total, 0.0f);
    if (got < frames && t->pFeed->Starved())
        m_nUnderruns.fetch_add(1);
    const float left = m_fGainLeft.load(std::memory_order_relaxed);
    const float right = m_fGainRight.load(std::memory_order_relaxed);
    for (int64_t f = 0; f < got; ++f)
    {
        for (int c = 0; c < ch; ++c)
        {
            float& s = out[static_cast<size_t>(f) * ch + c];
            s = std::clamp(s * (c == 1 ? right : left), -1.0f, 1.0f);
        }
    }
    if (!t->bRecording)
        m_meter.Feed(out, got, ch);
    // After the meter: it shows the level of the audio, not of the engine's own sounds.
    MixSound(out, frames, ch, t->nDeviceRate);
    t->nRendered.store(before + frames, std::memory_order_relaxed);
}

int CVxAudioEngine::MixSound(float* out, int frames, int channels, int rate)
{
    const uint32_t request = m_nSoundRequest.load(std::memory_order_acquire);
    if (request == 0 || request == m_nSoundDone.load(std::memory_order_relaxed))
        return 0;
    if (request != m_nSoundServed)
    {
        m_nSoundServed = request;
        m_nSoundAt = 0;
    }
    const STone& tone = kTones[request & 0xF];
    const int64_t length = ToneFrames(request & 0xF, rate);
    const double fade = std::max(1, rate * kToneFadeMs / 1000);
    const double seconds = static_cast<double>(length) / rate;
    const int n = static_cast<int>(std::clamp<int64_t>(length - m_nSoundAt, 0, frames));
    const float left = m_fGainLeft.load(std::memory_order_relaxed);
    const float right = m_fGainRight.load(std::memory_order_relaxed);
    for (int f = 0; f < n; ++f)
    {
        const int64_t i = m_nSoundAt + f;
        const double t = static_cast<double>(i) / rate;
        // A linear sweep: the phase is the integral of the frequency.
        const double phase =
            2.0 * M_PI * (tone.fFromHz * t + (tone.fToHz - tone.fFromHz) * t * t / (2.0 * seconds));
        const double envelope =
            std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(length - i) / fade});
        const float v = static_cast<float>(kToneLevel * envelope * std::sin(phase));
        for (int c = 0; c < channels; ++c)
        {
            float& s = out[static_cast<size_t>(f) * channels + c];
            s = std::clamp(s + v * (c == 1 ? right : left), -1.0f, 1.0f);
        }
    }
    m_nSoundAt += n;
    m_nSoundFrames.fetch_add(n, std::memory_order_relaxed);
    if (m_nSoundAt >= length)
        m_nSoundDone.store(request, std::memory_order_release);
    return n;
}

int64_t CVxAudioEngine::SoundFramesPlayed() const
{
    return m_nSoundFrames.load();
}

bool CVxAudioEngine::SoundPending() const
{
    const uint32_t request = m_nSoundRequest.load(std::memory_order_acquire);
    return request != 0 && request != m_nSoundDone.load(std::memory_order_acquire);
}

void CVxAudioEngine::PlaySound(ESound sound)
{
    if (!m_bSounds)
        return;
    m_nSoundSerial = (m_nSoundSerial + 1) & 0x0FFFFFFF;
    m_nSoundRequest.store((std::max<uint32_t>(1, m_nSoundSerial) << 4) | static_cast<uint32_t>(sound),
                          std::memory_order_release);
    bool transportOn = false;
    bool output = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        transportOn = m_pTransport != nullptr;
        output = transportOn && m_pTransport->pFeed != nullptr;
    }
    if (transportOn)
    {
        // The running stream carries it; a stream that only records cannot.
        if (!output)
            m_nSoundRequest.store(0);
        return;
    }
    if (!m_bSoundStream)
        StartSoundStream();
}

void CVxAudioEngine::StartSoundStream()
{
    m_pLive.store(nullptr);
    m_nSoundStreamFrames.store(0);
    m_nSoundHeardAt.store(0);
    for (const int rate : {48000, 44100})
    {
        m_nSoundStreamRate.store(rate);
        if (m_pDevice->Start(SDeviceStream{rate, 2, true, false}, this))
        {
            m_bSoundStream = true;
            m_pollTimer.start();
            return;
        }
    }
    // Without a device that plays, the sound is dropped.
    m_nSoundRequest.store(0);
}

bool CVxAudioEngine::SoundHeard() const
{
    return !SoundPending() && m_pDevice->ClockFrames() >= m_nSoundHeardAt.load();
}

void CVxAudioEngine::StopSoundStream()
{
    if (!m_bSoundStream)
        return;
    // A sound heard to its end by the device's clock plays out the little the device may still hold; a
    // stream stopped before (for a transport, which carries the rest of the sound) is cut at once.
    if (SoundHeard())
        m_pDevice->Stop();
    else
        m_pDevice->Abort();
    m_bSoundStream = false;
}

void CVxAudioEngine::Capture(const float* in, int frames)
{
    STransport* t = m_pLive.load(std::memory_order_acquire);
    if (!t || !t->pRecording)
        return;
    // Input heard while the pre-roll plays is not recorded: the take begins as the pre-roll reaches the
    // cursor.
    const int64_t captured = t->nCaptured.load(std::memory_order_relaxed);
    // An ending take keeps the input up to the moment it was stopped.
    const int64_t end = t->nCaptureEnd.load(std::memory_order_relaxed);
    if (end >= 0)
        frames = static_cast<int>(std::clamp<int64_t>(end - captured, 0, frames));
    if (frames == 0)
        return;
    const int skip = static_cast<int>(std::clamp<int64_t>(t->nPreRollFrames - captured, 0, frames));
    t->nCaptured.store(captured + frames, std::memory_order_relaxed);
    if (skip == frames)
        return;
    const int ch = t->pBuffer->format.nChannels;
    t->pRecording->Push(in + static_cast<size_t>(skip) * ch, frames - skip);
    t->nRecorded.fetch_add(frames - skip);
    m_meter.Feed(in + static_cast<size_t>(skip) * ch, frames - skip, ch);
}

void CVxAudioEngine::AwaitBlock(int frames)
{
    STransport* t = m_pLive.load(std::memory_order_acquire);
    if (!t)
        return;
    if (t->pFeed)
        t->pFeed->AwaitFrames(frames);
    if (t->pRecording)
        t->pRecording->AwaitRoom(frames);
}

void CVxAudioEngine::PostReleased(int id, int reason)
{
    QMetaObject::invokeMethod(
        this, [this, id, reason] { emit BufferReleased(id, reason, 0); }, Qt::QueuedConnection);
}

void CVxAudioEngine::PostInputLost(const CRecordingSession& recording, int rate)
{
    // Input the writer could not take in time is silence in the take: the user is told after the take,
    // where the loss began and how much was lost.
    const int64_t lost = recording.Lost();
    if (lost <= 0 || rate <= 0)
        return;
    const auto seconds = [rate](int64_t frames)
    { return QString::number(static_cast<double>(frames) / rate, 'f', 1); };
    const QString text =
        QStringLiteral("Part of the input was lost while recording: %1 s from %2 s into the take "
                       "is silence, as the computer did not keep up. Listen to the take "
                       "and record again what is missing.")
            .arg(seconds(lost), seconds(std::max<int64_t>(0, recording.FirstLostAt())));
    QMetaObject::invokeMethod(
        this, [this, text] { emit ErrorReported(kAudioErrInputLost, text); }, Qt::QueuedConnection);
}

void CVxAudioEngine::PostNotify()
{
    int state = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        state = TransportStateLocked();
    }
    QMetaObject::invokeMethod(
        this, [this, state] { emit Notified(state); }, Qt::QueuedConnection);
}

void CVxAudioEngine::Poll()
{
    bool finished = false;
    bool wholeBuffer = false;
    bool transportOn = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        transportOn = m_pTransport != nullptr;
        finished = transportOn && !m_pTransport->bRecording && TransportStateLocked() == 0;
        wholeBuffer = finished && m_pTransport->bWholeBuffer;
    }
    if (m_bSoundStream && SoundHeard())
    {
        StopSoundStream();
        if (!transportOn)
            m_pollTimer.stop();
    }
    if (finished)
    {
        FinishTransport(kReleasePlay);
        if (wholeBuffer)
            PlaySound(ESound::PlayEnd);
    }
}

void CVxAudioEngine::StopTransport(int id)
{
    int reason = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!IsTransportOn(id))
            return;
        reason = m_pTransport->bRecording ? kReleaseRecord : kReleasePlay;
    }
    FinishTransport(reason);
}

void CVxAudioEngine::StopTransportByUser(int id)
{
    bool recording = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        recording = IsTransportOn(id) && m_pTransport->bRecording;
    }
    StopTransport(id);
    if (recording)
        PlaySound(ESound::RecordEnd);
}

void CVxAudioEngine::FinishTransport(int reason)
{
    int64_t position = 0;
    bool recording = false;
    bool playOut = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pTransport)
            return;
        position = TransportPosition();
        recording = m_pTransport->bRecording;
        if (!recording && m_pTransport->pFeed->Ended(m_pDevice->ClockFrames()))
            position = m_pTransport->nEnd;
        // A stretch heard to its end by the device's clock plays out the little the device still holds of
        // it: the clock may run a little ahead of the sound. A stop before the end cuts the sound at once,
        // where it was heard, without waiting for what the device holds (a sound server holds a second and
        // more). A take keeps what the input took in up to the stop, and the pre-roll is not kept.
        playOut = !recording && position >= m_pTransport->nEnd;
    }
    if (recording)
        AwaitInputInFlight(*m_pTransport);
    if (playOut)
        m_pDevice->Stop();
    else
        m_pDevice->Abort();
    m_pLive.store(nullptr);
    m_pollTimer.stop();
    std::unique_ptr<STransport> t;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        t = std::move(m_pTransport);
    }
    if (t->pFeed)
        t->pFeed->StopReader();
    SEngineBuffer* b = t->pBuffer;
    if (!t->bRecording)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        b->nPosition = t->nStopAt >= 0 ? t->nStopAt : position;
        b->nCursor = b->nPosition;
    }
    else
    {
        // What the input had taken in by the stop and never handed on (a device that stopped giving input)
        // is silence: the take still ends where it was stopped, after every mark made in it.
        const int64_t end = t->nCaptureEnd.load();
        const int64_t missing =
            end >= 0 ? std::max<int64_t>(0, end - std::max(t->nCaptured.load(), t->nPreRollFrames)) : 0;
        const AudioResult written = t->pRecording->Finish(missing);
        std::shared_ptr<CWavSource> take;
        const QString path = t->pRecording->Path();
        if (AudioSucceeded(written) && AudioSucceeded(CWavSource::Open(path, take)))
        {
            take->SetDeleteOnClose(true);
            m_pPeakBuilder->Add(take);
            CEditList recorded;
            recorded.Append(SSegment{take, 0, take->Frames()});
            std::lock_guard<std::mutex> lock(m_mutex);
            const int64_t at = std::min(t->nRecordStart, b->audio.Frames());
            if (!t->bInsert)
            {
                const int64_t over = std::min(take->Frames(), b->audio.Frames() - at);
                b->audio.Erase(at, over);
                FramesErased(*b, at, over);
            }
            b->audio.Insert(at, recorded);
            FramesInserted(*b, at, take->Frames());
            b->nPosition = b->nCursor = at + take->Frames();
            b->bModified = b->bModified || take->Frames() > 0;
        }
        else
        {
            QFile::remove(path);
        }
    }
    PostReleased(t->nBuffer, reason);
    if (t->bRecording)
        PostInputLost(*t->pRecording, t->pBuffer->format.nSampleRate);
    PostNotify();
    // A sound that was mixed into the transport's output plays on to its end.
    if (SoundPending())
        StartSoundStream();
}

void CVxAudioEngine::AwaitInputInFlight(STransport& t)
{
    // A stopped stream drops what it has not handed on: the input runs on until the frames it had taken in
    // by now have come, and what comes after them is left out. The take is never shorter than it was told
    // to be.
    const int64_t captured = t.nCaptured.load();
    const int64_t inFlight = m_pDevice->InputFramesInFlight();
    const int64_t told = t.nTakeTold.load();
    const int64_t end = std::max(captured + inFlight, told > 0 ? told + t.nPreRollFrames : 0);
    if (end <= captured)
        return;
    t.nCaptureEnd.store(end);
    // Only what the device still counts in flight can come; what it dropped is left to the silence.
    const int64_t coming = captured + inFlight;
    const int64_t waitMs = std::min(inFlight * 1000 / t.nDeviceRate + kEndTakeGraceMs, kEndTakeLimitMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (inFlight > 0 && t.nCaptured.load() < coming && std::chrono::steady_clock::now() < deadline)
        m_pDevice->AwaitInput(kSilentBlockMs);
}

bool CVxAudioEngine::StartStream(const SDeviceStream& stream)
{
    // A sound still playing goes on in the new stream's output; one that cannot be heard there is dropped.
    StopSoundStream();
    if (!stream.bOutput)
        m_nSoundRequest.store(0);
    m_pLive.store(m_pTransport.get(), std::memory_order_release);
    if (m_pDevice->Start(stream, this))
        return true;
    m_pLive.store(nullptr);
    return false;
}

AudioResult CVxAudioEngine::StartPlayback(int id, int64_t begin, int64_t end, int64_t stopAt,
                                          bool wholeBuffer)
{
    StopTransport(kNoBuffer);
    CEditList audio;
    int bufferRate = 0;
    int channels = 2;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return kAudioErrInvalidBuffer;
        const int64_t length = b->audio.Frames();
        auto t = std::make_unique<STransport>();
        t->nBuffer = id;
        t->pBuffer = b;
        t->nBegin = std::clamp<int64_t>(begin, 0, length);
        t->nEnd = std::clamp<int64_t>(end, t->nBegin, length);
        t->nStopAt = stopAt < 0 ? -1 : std::min(stopAt, length);
        t->bWholeBuffer = wholeBuffer && t->nEnd == length;
        t->nDeviceChannels = b->format.nChannels <= 2 ? 2 : b->format.nChannels;
        audio = b->audio;
        bufferRate = b->format.nSampleRate;
        channels = t->nDeviceChannels;
        m_pTransport = std::move(t);
    }
    // The buffer's own rate first; a device that refuses it runs at a common rate through the resampler.
    // The transport is not yet visible to the device, so it is set up without the lock.
    bool started = false;
    QString resamplerMissing;
    for (int rate : {bufferRate, 48000, 44100})
    {
        // Another rate needs the resampler's library.
        if (rate != bufferRate && !Soxr(&resamplerMissing))
            continue;
        STransport& t = *m_pTransport;
        t.nDeviceRate = rate;
        t.pFeed = std::make_unique<CPlaybackFeed>(audio, bufferRate, rate, channels, t.nEnd);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            Reposition(t, t.nBegin);
        }
        t.pFeed->StartReader();
        if (StartStream(SDeviceStream{rate, channels, true, false}))
        {
            started = true;
            break;
        }
        t.pFeed->StopReader();
    }
    if (!started)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pTransport.reset();
        }
        if (!resamplerMissing.isEmpty())
            return Failure(
                kAudioErrDevice,
                QStringLiteral("The device does not play %1 Hz, and the audio cannot be converted: %2")
                    .arg(bufferRate)
                    .arg(resamplerMissing));
        return kAudioErrDevice;
    }
    m_pollTimer.start();
    PostNotify();
    return kAudioOk;
}

AudioResult CVxAudioEngine::StartRecording(int id, bool insert)
{
    StopTransport(kNoBuffer);
    SAudioFormat format;
    CEditList preRoll;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return kAudioErrInvalidBuffer;
        if (b->nKind != kBufferPcm)
            return kAudioErrCompressed;
        format = b->format;
        auto t = std::make_unique<STransport>();
        t->nBuffer = id;
        t->pBuffer = b;
        t->bRecording = true;
        t->bInsert = insert;
        t->nRecordStart = std::min(b->nPosition, b->audio.Frames());
        // The pre-roll plays the audio before the cursor, so the reader comes in on time.
        t->nEnd = t->nRecordStart;
        t->nBegin = std::max<int64_t>(0, t->nRecordStart - MsToFrames(*b, m_nPreRollMs));
        if (t->nBegin < t->nEnd)
            preRoll = b->audio;
        t->nDeviceRate = format.nSampleRate;
        t->nDeviceChannels = format.nChannels;
        t->pRecording = std::make_unique<CRecordingSession>();
        const AudioResult r = t->pRecording->Start(TempFilePath(QStringLiteral("recording")), format);
        if (!AudioSucceeded(r))
            return r;
        m_pTransport = std::move(t);
    }
    bool started = false;
    if (m_pDevice->HasInput())
    {
        STransport& t = *m_pTransport;
        if (!preRoll.IsEmpty() && m_pDevice->HasOutput())
        {
            t.pFeed = std::make_unique<CPlaybackFeed>(preRoll, format.nSampleRate, format.nSampleRate,
                                                      format.nChannels, t.nEnd);
            t.pFeed->Seek(t.nBegin, 1.0);
            t.pFeed->StartReader();
            t.nPreRollFrames = t.nEnd - t.nBegin;
            started = StartStream(SDeviceStream{format.nSampleRate, format.nChannels, true, true});
            if (!started)
            {
                // A device that cannot play and record at once records at the cursor without the pre-roll.
                t.pFeed.reset();
                t.nPreRollFrames = 0;
            }
        }
        if (!started)
            started = StartStream(SDeviceStream{format.nSampleRate, format.nChannels, false, true});
    }
    if (!started)
    {
        std::unique_ptr<STransport> t;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            t = std::move(m_pTransport);
        }
        t->pRecording->Finish();
        QFile::remove(t->pRecording->Path());
        return kAudioErrDevice;
    }
    m_pollTimer.start();
    PostNotify();
    return kAudioOk;
}

// ---- Transport operations ----

AudioResult CVxAudioEngine::Play(int id)
{
    int64_t from = 0;
    int64_t to = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return kAudioErrInvalidBuffer;
        from = IsTransportOn(id) ? TransportPosition() : b->nPosition;
        to = b->audio.Frames();
    }
    return StartPlayback(id, from, to, -1, true);
}

AudioResult CVxAudioEngine::SetPlayRange(int id, int beginMs, int endMs, int stopAtMs, int)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A refused range leaves none to start, so a later start cannot play a stale one.
    m_nRangeBuffer = kNoBuffer;
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    const int64_t length = b->audio.Frames();
    const int64_t begin = MsToFrames(*b, std::max(0, beginMs));
    const int64_t end = endMs < 0 ? length : std::min(MsToFrames(*b, endMs), length);
    if (begin > length || end < begin)
        return kAudioErrInvalidArgument;
    m_nRangeBuffer = id;
    m_nRangeBegin = begin;
    m_nRangeEnd = end;
    // The selection played for review runs on by the post-roll, so the cut can be heard in its context.
    if (b->bHasSelection && m_nPostRollMs > 0 && FramesToMs(*b, b->nSelBegin) == std::max(0, beginMs) &&
        FramesToMs(*b, b->nSelEnd) == endMs)
        m_nRangeEnd = std::min(length, end + MsToFrames(*b, m_nPostRollMs));
    m_nRangeStopAt = stopAtMs < 0 ? -1 : MsToFrames(*b, stopAtMs);
    return kAudioOk;
}

AudioResult CVxAudioEngine::StartPlayRange()
{
    int id = kNoBuffer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_nRangeBuffer;
        if (id == kNoBuffer || !FindBuffer(id))
            return kAudioErrInvalidArgument;
    }
    return StartPlayback(id, m_nRangeBegin, m_nRangeEnd, m_nRangeStopAt);
}

AudioResult CVxAudioEngine::StopBuffer(int id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!FindBuffer(id))
            return kAudioErrInvalidBuffer;
    }
    StopTransportByUser(id);
    return kAudioOk;
}

AudioResult CVxAudioEngine::StopAll()
{
    StopTransportByUser(kNoBuffer);
    return kAudioOk;
}

AudioResult CVxAudioEngine::IsPlaying(int id)
{
    Poll();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!FindBuffer(id))
        return kAudioErrInvalidBuffer;
    return IsTransportOn(id) && TransportStateLocked() == kTransportPlaying ? kAudioOk : kAudioFalse;
}

AudioResult CVxAudioEngine::IsRecording(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!FindBuffer(id))
        return kAudioErrInvalidBuffer;
    return IsTransportOn(id) && m_pTransport->bRecording ? kAudioOk : kAudioFalse;
}

AudioResult CVxAudioEngine::GetTransportState(int& state)
{
    Poll();
    std::lock_guard<std::mutex> lock(m_mutex);
    state = TransportStateLocked();
    return kAudioOk;
}

AudioResult CVxAudioEngine::RecordOver(int id, int)
{
    return StartRecording(id, false);
}

AudioResult CVxAudioEngine::RecordInsert(int id, int)
{
    return StartRecording(id, true);
}

AudioResult CVxAudioEngine::GetPosition(int id, int& ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    const int64_t frames = IsTransportOn(id) ? TransportPosition() : b->nPosition;
    ms = static_cast<int>(std::min<int64_t>(FramesToMs(*b, frames), INT32_MAX));
    return kAudioOk;
}

AudioResult CVxAudioEngine::SetPosition(int id, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    const int64_t frames = std::clamp<int64_t>(MsToFrames(*b, std::max(0, ms)), 0, b->audio.Frames());
    if (IsTransportOn(id))
    {
        if (m_pTransport->bRecording)
            return kAudioErrBufferBusy;
        Reposition(*m_pTransport, frames);
        return kAudioOk;
    }
    b->nPosition = frames;
    b->nCursor = frames;
    return kAudioOk;
}

AudioResult CVxAudioEngine::JumpBack(int id, int ms)
{
    int now = 0;
    AudioResult r = GetPosition(id, now);
    if (!AudioSucceeded(r))
        return r;
    r = SetPosition(id, std::max(0, now - std::abs(ms)));
    if (AudioSucceeded(r) && ms != 0 && now <= std::abs(ms))
        PlaySound(ESound::Edge);
    return r;
}

AudioResult CVxAudioEngine::JumpForward(int id, int ms)
{
    int now = 0;
    int length = 0;
    AudioResult r = GetPosition(id, now);
    if (!AudioSucceeded(r) || !AudioSucceeded(r = GetLength(id, length)))
        return r;
    r = SetPosition(id, now + std::abs(ms));
    if (AudioSucceeded(r) && ms != 0 && static_cast<int64_t>(now) + std::abs(ms) >= length)
        PlaySound(ESound::Edge);
    return r;
}

AudioResult CVxAudioEngine::Scrub(int id, int skipMs, int playMs, int direction, int, int)
{
    int64_t from = 0;
    int64_t to = 0;
    int64_t stopAt = -1;
    bool edge = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return kAudioErrInvalidBuffer;
        if (IsTransportOn(id) && m_pTransport->bRecording)
            return kAudioErrBufferBusy;
        const int64_t now = IsTransportOn(id) ? TransportPosition() : b->nPosition;
        const int64_t skip = MsToFrames(*b, std::abs(skipMs));
        const int64_t aim = direction == kScrubBack ? now - skip : now + skip;
        from = std::clamp<int64_t>(aim, 0, b->audio.Frames());
        edge = skip > 0 && (aim <= 0 || aim >= b->audio.Frames());
        to = std::min(from + MsToFrames(*b, std::max(0, playMs)), b->audio.Frames());
        // Backward steps come back to where they jumped to, so repeated steps move back.
        if (direction == kScrubBack)
            stopAt = from;
    }
    const AudioResult r = StartPlayback(id, from, to, stopAt);
    if (AudioSucceeded(r) && edge)
        PlaySound(ESound::Edge);
    return r;
}

AudioResult CVxAudioEngine::SetSpeed(int value)
{
    const int speed = std::clamp((value + 50) / 100 * 100, kSpeedMin, kSpeedMax);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (speed == m_nSpeed)
        return kAudioOk;
    int64_t at = 0;
    const bool playing = m_pTransport && !m_pTransport->bRecording;
    // The new speed goes on from what the device was given, so that nothing it holds is heard twice.
    if (playing)
        at = std::clamp(m_pTransport->pFeed->GivenPosition(), m_pTransport->nBegin, m_pTransport->nEnd);
    m_nSpeed = speed;
    if (playing)
        Reposition(*m_pTransport, at);
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetSpeed(int& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    value = m_nSpeed;
    return kAudioOk;
}

AudioResult CVxAudioEngine::SpeedPreset(int value)
{
    return SetSpeed(value);
}

AudioResult CVxAudioEngine::SetVolume(int left, int right)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nVolumeLeft = std::clamp(left, kVolumeMin, kVolumeMax);
    m_nVolumeRight = std::clamp(right, kVolumeMin, kVolumeMax);
    m_fGainLeft.store(GainOf(m_nVolumeLeft));
    m_fGainRight.store(GainOf(m_nVolumeRight));
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetVolume(int& left, int& right)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    left = m_nVolumeLeft;
    right = m_nVolumeRight;
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetByteOffset(int id, int64_t& offset)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    const int64_t frames = IsTransportOn(id) ? TransportPosition() : b->nPosition;
    offset = 0;
    if (b->nKind == kBufferCompressed && b->pMp3)
    {
        std::lock_guard<std::mutex> sourceLock(b->pMp3->ReadLock());
        offset = b->pMp3->ByteOffset(frames);
    }
    return kAudioOk;
}
