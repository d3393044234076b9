// The PortAudio device: the default output and input of the host API.
#include "platform/audio/audiodevice.h"
#include "platform/lazylib/lazylibrary.h"

#include <portaudio.h>

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <mutex>

namespace
{
// ALSA and JACK print dozens of lines while PortAudio probes them; they say nothing about our streams.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// PortAudio's initialisation and termination are not safe from two threads at once; the program's engines
// each open their device on their first use, from whichever thread that is.
std::mutex g_portAudioMutex;

// PortAudio, and ALSA and JACK (which it brings) for their messages, are loaded with the first device: a
// program that plays nothing never binds them.
#define VX_PORTAUDIO_FUNCTIONS(X)                                                                            \
    X(Pa_Initialize)                                                                                         \
    X(Pa_Terminate)                                                                                          \
    X(Pa_GetDefaultOutputDevice)                                                                             \
    X(Pa_GetDefaultInputDevice)                                                                              \
    X(Pa_GetDeviceInfo)                                                                                      \
    X(Pa_OpenStream)                                                                                         \
    X(Pa_StartStream)                                                                                        \
    X(Pa_StopStream)                                                                                         \
    X(Pa_AbortStream)                                                                                        \
    X(Pa_CloseStream)                                                                                        \
    X(Pa_GetStreamInfo)
#define VX_ALSA_FUNCTIONS(X) X(snd_lib_error_set_handler)
#define VX_JACK_FUNCTIONS(X) X(jack_set_error_function) X(jack_set_info_function)

struct SPortAudio
{
    VX_PORTAUDIO_FUNCTIONS(VX_LAZY_MEMBER)
};
struct SAlsa
{
    VX_ALSA_FUNCTIONS(VX_LAZY_MEMBER)
};
struct SJack
{
    VX_JACK_FUNCTIONS(VX_LAZY_MEMBER)
};

CLazyLibrary g_portAudioLibrary(VX_PORTAUDIO_SONAME);
CLazyLibrary g_alsaLibrary(VX_ALSA_SONAME);
CLazyLibrary g_jackLibrary(VX_JACK_SONAME);

// Null when PortAudio cannot be loaded. ALSA and JACK are quietened first, when they can be loaded: their
// probes print dozens of lines otherwise.
const SPortAudio* PortAudio()
{
    static const SPortAudio* api = []() -> const SPortAudio*
    {
        if (const SAlsa* alsa = LoadLazyTable<SAlsa>(g_alsaLibrary, [](CLazyLibrary& library, SAlsa& table)
                                                     { return VX_ALSA_FUNCTIONS(VX_LAZY_RESOLVE) true; }))
            alsa->snd_lib_error_set_handler(&QuietAlsa);
        if (const SJack* jack = LoadLazyTable<SJack>(g_jackLibrary, [](CLazyLibrary& library, SJack& table)
                                                     { return VX_JACK_FUNCTIONS(VX_LAZY_RESOLVE) true; }))
        {
            jack->jack_set_error_function(&QuietJack);
            jack->jack_set_info_function(&QuietJack);
        }
        return LoadLazyTable<SPortAudio>(g_portAudioLibrary, [](CLazyLibrary& library, SPortAudio& table)
                                         { return VX_PORTAUDIO_FUNCTIONS(VX_LAZY_RESOLVE) true; });
    }();
    return api;
}

class CPortAudioDevice : public CAudioDevice
{
public:
    explicit CPortAudioDevice(const SPortAudio& pa) : m_pa(pa) {}
    ~CPortAudioDevice() override
    {
        Stop();
        const std::lock_guard<std::mutex> lock(g_portAudioMutex);
        m_pa.Pa_Terminate();
    }

    QString Name() const override
    {
        const PaDeviceInfo* info = m_pa.Pa_GetDeviceInfo(m_pa.Pa_GetDefaultOutputDevice());
        return info ? QString::fromUtf8(info->name) : QStringLiteral("PortAudio");
    }
    bool HasOutput() const override { return m_pa.Pa_GetDefaultOutputDevice() != paNoDevice; }
    bool HasInput() const override { return m_pa.Pa_GetDefaultInputDevice() != paNoDevice; }

    bool Start(const SDeviceStream& stream, CAudioDeviceClient* client) override
    {
        Stop();
        if (!client)
            return false;
        PaStreamParameters out{};
        PaStreamParameters in{};
        if (stream.bOutput)
        {
            out.device = m_pa.Pa_GetDefaultOutputDevice();
            if (out.device == paNoDevice)
                return false;
            out.channelCount = stream.nChannels;
            out.sampleFormat = paFloat32;
            out.suggestedLatency = m_pa.Pa_GetDeviceInfo(out.device)->defaultLowOutputLatency;
        }
        if (stream.bInput)
        {
            in.device = m_pa.Pa_GetDefaultInputDevice();
            if (in.device == paNoDevice)
                return false;
            in.channelCount = stream.nChannels;
            in.sampleFormat = paFloat32;
            // A take must keep every sample: the input gets the device's long buffer, which rides out a busy
            // machine or a sound server's late wake-up where the short one overflows and drops what it held.
            // Nobody hears the input, so its latency costs nothing.
            in.suggestedLatency = m_pa.Pa_GetDeviceInfo(in.device)->defaultHighInputLatency;
        }
        m_stream = stream;
        m_pClient = client;
        m_frames.store(0);
        m_heardAtCallback.store(kNoTiming);
        m_clockTold.store(0);
        m_inputFrames.store(0);
        PaError err =
            m_pa.Pa_OpenStream(&m_pStream, stream.bInput ? &in : nullptr, stream.bOutput ? &out : nullptr,
                          stream.nSampleRate, paFramesPerBufferUnspecified, paNoFlag, &Callback, this);
        if (err != paNoError)
        {
            m_pStream = nullptr;
            return false;
        }
        // The input cannot have begun before the stream was started: timed from here, the frames in flight
        // are never too few, so the end of a take waits for all of them.
        m_startNs.store(SteadyClockNs());
        if (m_pa.Pa_StartStream(m_pStream) != paNoError)
        {
            m_pa.Pa_CloseStream(m_pStream);
            m_pStream = nullptr;
            return false;
        }
        m_bInputRunning.store(stream.bInput);
        const PaStreamInfo* info = m_pa.Pa_GetStreamInfo(m_pStream);
        m_latencyFrames = info ? static_cast<int64_t>(info->outputLatency * stream.nSampleRate) : 0;
        return true;
    }

    void Stop() override { End(false); }
    void Abort() override { End(true); }

    bool IsRunning() const override { return m_pStream != nullptr; }

    int64_t ClockFrames() const override
    {
        const int64_t given = m_frames.load();
        int64_t heard = 0;
        if (!m_stream.bOutput)
        {
            heard = given;
        }
        else if (const int64_t atCallback = m_heardAtCallback.load(); atCallback != kNoTiming)
        {
            // What was heard at the last callback, by the time its block is due to be heard, and the time
            // since: a sound server holds far more than the stream's own latency (a second and more), and
            // it may take nothing for as long, which a count of the frames given cannot tell.
            const int64_t since = std::max<int64_t>(0, SteadyClockNs() - m_callbackNs.load());
            heard = std::min<int64_t>(given, atCallback + since * m_stream.nSampleRate / 1000000000LL);
        }
        else
        {
            // A host without times: frames handed to the device minus what its buffer holds.
            heard = given - m_latencyFrames;
        }
        // Never back: the times of two callbacks may disagree by a little.
        int64_t told = m_clockTold.load();
        while (heard > told && !m_clockTold.compare_exchange_weak(told, heard))
        {
        }
        return std::max(heard, told);
    }

    int64_t InputFramesInFlight() const override
    {
        // What the input has taken in by the wall clock, less what has come. Through ALSA's PulseAudio plugin
        // the stream's own times are of no use for this: its stream time ran 8 s in 3 s of capture, and the
        // ADC times it gives claim 10 ms of latency while the capture arrives 1.8 s late.
        if (!m_bInputRunning.load())
            return 0;
        const int64_t taken = (SteadyClockNs() - m_startNs.load()) * m_stream.nSampleRate / 1000000000LL;
        return std::max<int64_t>(0, taken - m_inputFrames.load());
    }

private:
    // What a stream that runs is never told: no callback has given times yet.
    static constexpr int64_t kNoTiming = INT64_MIN;

    void End(bool bAbort)
    {
        if (!m_pStream)
            return;
        m_bInputRunning.store(false);
        if (bAbort)
            m_pa.Pa_AbortStream(m_pStream);
        else
            m_pa.Pa_StopStream(m_pStream);
        m_pa.Pa_CloseStream(m_pStream);
        m_pStream = nullptr;
        m_pClient = nullptr;
    }

    static int Callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo* times, PaStreamCallbackFlags flags, void* user)
    {
        auto* self = static_cast<CPortAudioDevice*>(user);
        if (self->m_stream.bInput && input)
        {
            self->m_pClient->Capture(static_cast<const float*>(input), static_cast<int>(frames));
            // Counted once Capture has them, so that the frames in flight are never too few.
            const int64_t received = self->m_inputFrames.fetch_add(static_cast<int64_t>(frames)) + frames;
            // Input the device dropped never comes: the clock of what it has taken in starts again from what
            // has come, so that the end of a take does not wait for it.
            if (flags & paInputOverflow)
                self->m_startNs.store(SteadyClockNs() - received * 1000000000LL / self->m_stream.nSampleRate);
        }
        if (self->m_stream.bOutput && output)
        {
            // The block is heard once what the device holds ahead of it has been: the host's times say when.
            if (times && times->outputBufferDacTime > 0.0 && times->currentTime > 0.0)
            {
                const double ahead = std::max(0.0, times->outputBufferDacTime - times->currentTime);
                self->m_callbackNs.store(SteadyClockNs());
                self->m_heardAtCallback.store(self->m_frames.load() -
                                              static_cast<int64_t>(ahead * self->m_stream.nSampleRate));
            }
            self->m_pClient->Render(static_cast<float*>(output), static_cast<int>(frames));
        }
        self->m_frames.fetch_add(static_cast<int64_t>(frames));
        return paContinue;
    }

    const SPortAudio& m_pa;
    SDeviceStream m_stream;
    CAudioDeviceClient* m_pClient = nullptr;
    PaStream* m_pStream = nullptr;
    std::atomic<int64_t> m_frames{0};
    int64_t m_latencyFrames = 0;
    // The output heard by the time the last callback's block began (by the host's times), and when that
    // callback ran (steady clock, ns); the clock told last.
    std::atomic<int64_t> m_heardAtCallback{kNoTiming};
    std::atomic<int64_t> m_callbackNs{0};
    mutable std::atomic<int64_t> m_clockTold{0};
    // The input's frames Capture has received, and when the stream was started (steady clock, ns).
    std::atomic<int64_t> m_inputFrames{0};
    std::atomic<int64_t> m_startNs{0};
    std::atomic<bool> m_bInputRunning{false};
};
} // namespace

std::unique_ptr<CAudioDevice> CreatePortAudioDevice()
{
    const std::lock_guard<std::mutex> lock(g_portAudioMutex);
    const SPortAudio* pa = PortAudio();
    if (!pa || pa->Pa_Initialize() != paNoError)
        return nullptr;
    if (pa->Pa_GetDefaultOutputDevice() == paNoDevice)
    {
        pa->Pa_Terminate();
        return nullptr;
    }
    return std::make_unique<CPortAudioDevice>(*pa);
}
