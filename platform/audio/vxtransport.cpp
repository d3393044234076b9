// Playback and recording of the engine: the device client, positions, speed and volume.
#include "platform/audio/vxaudioengine.h"

#include <QFile>
#include <QMetaObject>

#include <soundtouch/SoundTouch.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace
{
constexpr int64_t kFeedFrames = 2048;

double TempoOf(int speed)
{
    return 1.0 + static_cast<double>(speed) / 1000.0;
}

float GainOf(int hundredthsDb)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(hundredthsDb) / 2000.0));
}
} // namespace

// Sample-rate conversion for a device that cannot run at the buffer's rate.
class CResampler
{
public:
    CResampler(int from, int to, int channels) : m_channels(channels)
    {
        soxr_error_t err = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        m_pSoxr = soxr_create(from, to, static_cast<unsigned>(channels), &err, &io, &q, nullptr);
        m_ratio = static_cast<double>(to) / from;
    }
    ~CResampler()
    {
        if (m_pSoxr)
            soxr_delete(m_pSoxr);
    }
    bool IsValid() const { return m_pSoxr != nullptr; }
    // Converts frames (nullptr/0 drains) and appends the result to out.
    void Process(const float* in, size_t frames, std::vector<float>& out)
    {
        const size_t room = static_cast<size_t>(static_cast<double>(frames) * m_ratio) + 256;
        const size_t old = out.size();
        out.resize(old + room * m_channels);
        size_t done = 0;
        size_t made = 0;
        soxr_process(m_pSoxr, in, frames, &done, out.data() + old, room, &made);
        out.resize(old + made * m_channels);
    }

private:
    soxr_t m_pSoxr = nullptr;
    int m_channels;
    double m_ratio = 1.0;
};

// Writes captured audio to a temporary WAV file on its own thread, away from the device callback.
class CRecordingSession
{
public:
    ~CRecordingSession() { Finish(); }

    AudioResult Start(const QString& path, const SAudioFormat& format)
    {
        m_strPath = path;
        m_nChannels = format.nChannels;
        const AudioResult r = m_writer.Create(path, format);
        if (!AudioSucceeded(r))
            return r;
        m_thread = std::thread([this] { Run(); });
        return kAudioOk;
    }

    void Push(const float* in, int frames)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_incoming.insert(m_incoming.end(), in, in + static_cast<size_t>(frames) * m_nChannels);
        }
        m_wake.notify_one();
    }

    AudioResult Finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        const AudioResult closed = m_writer.Close();
        return AudioSucceeded(m_result) ? closed : m_result;
    }

    const QString& Path() const { return m_strPath; }

private:
    void Run()
    {
        std::vector<float> work;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [this] { return m_bStop || !m_incoming.empty(); });
            work.swap(m_incoming);
            const bool stop = m_bStop;
            lock.unlock();
            if (!work.empty())
            {
                const AudioResult r =
                    m_writer.Write(work.data(), static_cast<int64_t>(work.size()) / m_nChannels);
                if (!AudioSucceeded(r))
                    m_result = r;
                work.clear();
            }
            lock.lock();
            if (stop && m_incoming.empty())
                return;
        }
    }

    QString m_strPath;
    int m_nChannels = 1;
    CWavWriter m_writer;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<float> m_incoming;
    bool m_bStop = false;
    AudioResult m_result = kAudioOk;
};

struct CVxAudioEngine::STransport
{
    int nBuffer = kNoBuffer;
    SEngineBuffer* pBuffer = nullptr; // the transport is stopped before its buffer goes
    bool bRecording = false;
    bool bInsert = false;

    // Playback, in source frames of the buffer.
    int64_t nBegin = 0;
    int64_t nEnd = 0;
    int64_t nStopAt = -1;
    int64_t nReadPos = 0;
    int nDeviceRate = 44100;
    int nDeviceChannels = 2;
    double fTempo = 1.0;
    // Position = anchor source frame + (device clock - anchor clock) * frames of source per device frame.
    int64_t nAnchorClock = 0;
    int64_t nAnchorSource = 0;
    bool bSourceDone = false;
    bool bEnded = false;
    int64_t nRendered = 0;
    int64_t nEndClock = 0;
    std::unique_ptr<soundtouch::SoundTouch> pTempo;
    std::unique_ptr<CResampler> pResampler;
    std::vector<float> pending;
    size_t nPendingPos = 0;
    std::vector<float> scratch;
    std::vector<float> mapped;

    // Recording.
    std::unique_ptr<CRecordingSession> pRecording;
    int64_t nRecordStart = 0;
    int64_t nRecorded = 0;
};

CVxAudioEngine::CVxAudioEngine(std::unique_ptr<CAudioDevice> device) : m_pDevice(std::move(device))
{
    m_pollTimer.setInterval(10);
    connect(&m_pollTimer, &QTimer::timeout, this, &CVxAudioEngine::Poll);
}

CVxAudioEngine::~CVxAudioEngine()
{
    m_pollTimer.stop();
    m_pDevice->Stop();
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
    const STransport& t = *m_pTransport;
    if (t.bEnded && m_pDevice->ClockFrames() >= t.nEndClock)
        return 0;
    return kTransportPlaying;
}

int64_t CVxAudioEngine::TransportPosition() const
{
    const STransport& t = *m_pTransport;
    if (t.bRecording)
        return t.nRecordStart + t.nRecorded;
    const double sourcePerDevice = t.fTempo * t.pBuffer->format.nSampleRate / std::max(1, t.nDeviceRate);
    const int64_t clock = m_pDevice->ClockFrames();
    const int64_t pos =
        t.nAnchorSource + std::llround(static_cast<double>(clock - t.nAnchorClock) * sourcePerDevice);
    return std::clamp(pos, t.nBegin, t.nEnd);
}

void CVxAudioEngine::Reposition(STransport& t, int64_t frame)
{
    t.nReadPos = std::clamp(frame, t.nBegin, t.nEnd);
    t.nAnchorSource = t.nReadPos;
    t.nAnchorClock = m_pDevice->ClockFrames();
    t.fTempo = TempoOf(m_nSpeed);
    t.pending.clear();
    t.nPendingPos = 0;
    t.bSourceDone = false;
    t.bEnded = false;
    if (m_nSpeed != 0)
    {
        if (!t.pTempo)
        {
            t.pTempo = std::make_unique<soundtouch::SoundTouch>();
            t.pTempo->setSampleRate(static_cast<unsigned>(t.pBuffer->format.nSampleRate));
            t.pTempo->setChannels(static_cast<unsigned>(t.nDeviceChannels));
        }
        t.pTempo->clear();
        t.pTempo->setTempo(t.fTempo);
    }
    else
    {
        t.pTempo.reset();
    }
    if (t.pResampler)
        t.pResampler =
            std::make_unique<CResampler>(t.pBuffer->format.nSampleRate, t.nDeviceRate, t.nDeviceChannels);
}

void CVxAudioEngine::Render(float* out, int frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    STransport* t = m_pTransport.get();
    if (!t || t->bRecording)
    {
        std::fill(out, out + static_cast<size_t>(frames) * (t ? t->nDeviceChannels : 2), 0.0f);
        return;
    }
    const int ch = t->nDeviceChannels;
    const int srcCh = t->pBuffer->format.nChannels;
    int filled = 0;
    while (filled < frames)
    {
        const size_t available = (t->pending.size() - t->nPendingPos) / ch;
        if (available > 0)
        {
            const size_t n = std::min<size_t>(available, static_cast<size_t>(frames - filled));
            std::copy_n(t->pending.data() + t->nPendingPos, n * ch, out + static_cast<size_t>(filled) * ch);
            t->nPendingPos += n * ch;
            filled += static_cast<int>(n);
            continue;
        }
        if (t->bSourceDone)
            break;
        t->pending.clear();
        t->nPendingPos = 0;
        const int64_t n = std::min(kFeedFrames, t->nEnd - t->nReadPos);
        if (n <= 0)
        {
            t->bSourceDone = true;
            if (t->pTempo)
            {
                t->pTempo->flush();
                t->mapped.resize(static_cast<size_t>(kFeedFrames) * ch);
                unsigned got = 0;
                std::vector<float> rest;
                while ((got = t->pTempo->receiveSamples(t->mapped.data(), kFeedFrames)) > 0)
                    rest.insert(rest.end(), t->mapped.data(),
                                t->mapped.data() + static_cast<size_t>(got) * ch);
                if (t->pResampler)
                    t->pResampler->Process(rest.data(), rest.size() / ch, t->pending);
                else
                    t->pending = std::move(rest);
            }
            if (t->pResampler)
                t->pResampler->Process(nullptr, 0, t->pending);
            continue;
        }
        t->scratch.resize(static_cast<size_t>(n) * srcCh);
        const int64_t got = t->pBuffer->audio.Read(t->nReadPos, t->scratch.data(), n, srcCh);
        t->nReadPos += n;
        // Spread or mix the buffer's channels onto the device's.
        t->mapped.resize(static_cast<size_t>(n) * ch);
        for (int64_t f = 0; f < n; ++f)
            for (int c = 0; c < ch; ++c)
                t->mapped[static_cast<size_t>(f * ch + c)] =
                    f < got ? t->scratch[static_cast<size_t>(f * srcCh + std::min(c, srcCh - 1))] : 0.0f;
        std::vector<float>* stage = &t->mapped;
        std::vector<float> stretched;
        if (t->pTempo)
        {
            t->pTempo->putSamples(t->mapped.data(), static_cast<unsigned>(n));
            const unsigned ready = t->pTempo->numSamples();
            stretched.resize(static_cast<size_t>(ready) * ch);
            const unsigned took = t->pTempo->receiveSamples(stretched.data(), ready);
            stretched.resize(static_cast<size_t>(took) * ch);
            stage = &stretched;
        }
        if (t->pResampler)
            t->pResampler->Process(stage->data(), stage->size() / ch, t->pending);
        else
            t->pending.assign(stage->begin(), stage->end());
    }
    std::fill(out + static_cast<size_t>(filled) * ch, out + static_cast<size_t>(frames) * ch, 0.0f);
    if (filled < frames && t->bSourceDone && !t->bEnded)
    {
        t->bEnded = true;
        t->nEndClock = t->nRendered + filled;
    }
    const float left = GainOf(m_nVolumeLeft);
    const float right = GainOf(m_nVolumeRight);
    for (int f = 0; f < filled; ++f)
    {
        for (int c = 0; c < ch; ++c)
        {
            float& s = out[static_cast<size_t>(f) * ch + c];
            s = std::clamp(s * (c == 1 ? right : left), -1.0f, 1.0f);
        }
    }
    m_meter.Feed(out, filled, ch);
    t->nRendered += frames;
}

void CVxAudioEngine::Capture(const float* in, int frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    STransport* t = m_pTransport.get();
    if (!t || !t->bRecording || !t->pRecording)
        return;
    t->pRecording->Push(in, frames);
    t->nRecorded += frames;
    m_meter.Feed(in, frames, t->pBuffer->format.nChannels);
}

void CVxAudioEngine::PostReleased(int id, int reason)
{
    QMetaObject::invokeMethod(
        this, [this, id, reason] { emit BufferReleased(id, reason, 0); }, Qt::QueuedConnection);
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        finished = m_pTransport && !m_pTransport->bRecording && TransportStateLocked() == 0;
    }
    if (finished)
        FinishTransport(kReleasePlay);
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

void CVxAudioEngine::FinishTransport(int reason)
{
    int64_t position = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pTransport)
            return;
        position = TransportPosition();
    }
    m_pDevice->Stop();
    m_pollTimer.stop();
    std::unique_ptr<STransport> t;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        t = std::move(m_pTransport);
    }
    SEngineBuffer* b = t->pBuffer;
    if (!t->bRecording)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (t->bEnded)
            position = t->nEnd;
        b->nPosition = t->nStopAt >= 0 ? t->nStopAt : position;
        b->nCursor = b->nPosition;
    }
    else
    {
        const AudioResult written = t->pRecording->Finish();
        std::shared_ptr<CWavSource> take;
        const QString path = t->pRecording->Path();
        if (AudioSucceeded(written) && AudioSucceeded(CWavSource::Open(path, take)))
        {
            take->SetDeleteOnClose(true);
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
    PostNotify();
}

AudioResult CVxAudioEngine::StartPlayback(int id, int64_t begin, int64_t end, int64_t stopAt)
{
    StopTransport(kNoBuffer);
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
        t->nDeviceChannels = b->format.nChannels <= 2 ? 2 : b->format.nChannels;
        m_pTransport = std::move(t);
    }
    // The buffer's own rate first; a device that refuses it runs at a common rate through the resampler.
    bool started = false;
    int bufferRate = 0;
    int channels = 2;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bufferRate = m_pTransport->pBuffer->format.nSampleRate;
        channels = m_pTransport->nDeviceChannels;
    }
    for (int rate : {bufferRate, 48000, 44100})
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            STransport& t = *m_pTransport;
            t.nDeviceRate = rate;
            t.pResampler =
                rate == bufferRate ? nullptr : std::make_unique<CResampler>(bufferRate, rate, channels);
            t.nRendered = 0;
            Reposition(t, t.nBegin);
            t.nAnchorClock = 0;
        }
        if (m_pDevice->Start(SDeviceStream{rate, channels, true, false}, this))
        {
            started = true;
            break;
        }
    }
    if (!started)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pTransport.reset();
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
        t->pRecording = std::make_unique<CRecordingSession>();
        const AudioResult r = t->pRecording->Start(TempFilePath(QStringLiteral("recording")), format);
        if (!AudioSucceeded(r))
            return r;
        m_pTransport = std::move(t);
    }
    if (!m_pDevice->HasInput() ||
        !m_pDevice->Start(SDeviceStream{format.nSampleRate, format.nChannels, false, true}, this))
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
    return StartPlayback(id, from, to, -1);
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
    StopTransport(id);
    return kAudioOk;
}

AudioResult CVxAudioEngine::StopAll()
{
    StopTransport(kNoBuffer);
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
    const AudioResult r = GetPosition(id, now);
    return AudioSucceeded(r) ? SetPosition(id, std::max(0, now - std::abs(ms))) : r;
}

AudioResult CVxAudioEngine::JumpForward(int id, int ms)
{
    int now = 0;
    const AudioResult r = GetPosition(id, now);
    return AudioSucceeded(r) ? SetPosition(id, now + std::abs(ms)) : r;
}

AudioResult CVxAudioEngine::Scrub(int id, int skipMs, int playMs, int direction, int, int)
{
    int64_t from = 0;
    int64_t to = 0;
    int64_t stopAt = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        SEngineBuffer* b = FindBuffer(id);
        if (!b)
            return kAudioErrInvalidBuffer;
        if (IsTransportOn(id) && m_pTransport->bRecording)
            return kAudioErrBufferBusy;
        const int64_t now = IsTransportOn(id) ? TransportPosition() : b->nPosition;
        const int64_t skip = MsToFrames(*b, std::abs(skipMs));
        from = std::clamp<int64_t>(direction == kScrubBack ? now - skip : now + skip, 0, b->audio.Frames());
        to = std::min(from + MsToFrames(*b, std::max(0, playMs)), b->audio.Frames());
        // Backward steps come back to where they jumped to, so repeated steps move back.
        if (direction == kScrubBack)
            stopAt = from;
    }
    return StartPlayback(id, from, to, stopAt);
}

AudioResult CVxAudioEngine::SetSpeed(int value)
{
    const int speed = std::clamp((value + 50) / 100 * 100, kSpeedMin, kSpeedMax);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (speed == m_nSpeed)
        return kAudioOk;
    int64_t at = 0;
    const bool playing = m_pTransport && !m_pTransport->bRecording;
    if (playing)
        at = TransportPosition();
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
    offset = b->nKind == kBufferCompressed && b->pMp3 ? b->pMp3->ByteOffset(frames) : 0;
    return kAudioOk;
}
