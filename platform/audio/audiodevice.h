#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Sound devices. A device runs one stream at a time (output, input or both) and calls its client from its own
// thread (or, for the manual device, from the thread that advances its clock). The client guards its state;
// the device never calls anything but the client.

class CAudioDeviceClient
{
public:
    virtual ~CAudioDeviceClient() = default;
    // Fills frames of interleaved output (the stream's channels). Called only for streams with output.
    virtual void Render(float* out, int frames) = 0;
    // Takes frames of interleaved input. Called only for streams with input.
    virtual void Capture(const float* in, int frames) = 0;
    // Called before each block by a device whose clock is not real time (the manual clock), so that the
    // client can have the block ready. Real-time devices never call it, and Render and Capture never wait.
    virtual void AwaitBlock(int) {}
};

struct SDeviceStream
{
    int nSampleRate = 44100;
    int nChannels = 1;
    bool bOutput = true;
    bool bInput = false;
};

class CAudioDevice
{
public:
    virtual ~CAudioDevice() = default;
    virtual QString Name() const = 0;
    virtual bool HasOutput() const = 0;
    virtual bool HasInput() const = 0;
    // Starts a stream. The client must outlive the stream. False when the device cannot run it.
    virtual bool Start(const SDeviceStream& stream, CAudioDeviceClient* client) = 0;
    // Stops the stream once the device has played what it was given; returns after the last callback has
    // finished.
    virtual void Stop() = 0;
    // Stops the stream at once: what the device still holds is never played. Returns after the last callback
    // has finished. A device that holds next to nothing just stops.
    virtual void Abort() { Stop(); }
    virtual bool IsRunning() const = 0;
    // Frames heard (or captured) since Start, by the device's clock, which never runs back.
    virtual int64_t ClockFrames() const = 0;
    // Input frames the device has taken in since Start that Capture has not received yet: a sound server
    // hands its capture on as much as two seconds late, and a stream stopped meanwhile drops them. 0 for a
    // stream without input and for a device that hands its input on at once.
    virtual int64_t InputFramesInFlight() const { return 0; }
    // Gives the input in flight about ms to arrive (a real-time device just lets the time pass).
    virtual void AwaitInput(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// The steady clock in ns: the wall clock of the devices that keep time by it.
int64_t SteadyClockNs();

// Frames per callback of the software devices: 5 ms at 44.1 kHz.
constexpr int kSilentBlockMs = 5;

// A device without sound: a stream's clock advances in real time, output is discarded and input is silence.
class CSilentDevice : public CAudioDevice
{
public:
    CSilentDevice() = default;
    ~CSilentDevice() override;
    QString Name() const override;
    bool HasOutput() const override { return true; }
    bool HasInput() const override { return true; }
    bool Start(const SDeviceStream& stream, CAudioDeviceClient* client) override;
    void Stop() override;
    bool IsRunning() const override { return m_bRunning.load(); }
    int64_t ClockFrames() const override;

private:
    void Run();

    SDeviceStream m_stream;
    CAudioDeviceClient* m_pClient = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStopRequested = false;
    std::atomic<bool> m_bRunning{false};
    std::atomic<int64_t> m_startNs{0};
};

// A device whose clock moves only when told: Advance renders or captures that many milliseconds on the
// calling thread. Tests use it to drive playback and recording exactly.
class CManualClockDevice : public CAudioDevice
{
public:
    QString Name() const override;
    bool HasOutput() const override { return true; }
    bool HasInput() const override { return true; }
    bool Start(const SDeviceStream& stream, CAudioDeviceClient* client) override;
    void Stop() override;
    bool IsRunning() const override { return m_bRunning.load(); }
    int64_t ClockFrames() const override { return m_frames.load(); }

    int64_t InputFramesInFlight() const override;
    // Hands on up to ms of the input in flight at once, without moving the clock.
    void AwaitInput(int ms) override;

    // Moves the clock on by ms (in blocks of kSilentBlockMs); nothing while no stream runs.
    void Advance(int ms);
    // Input samples Capture receives (a constant level, so recordings can be told from silence).
    void SetInputLevel(float level) { m_fInputLevel = level; }
    // Input reaches Capture that many ms after the clock took it in, as through a sound server (0: at once).
    void SetInputDelay(int ms) { m_nInputDelayMs = ms; }

private:
    // Hands the input taken in up to the frame `until` on to Capture (within a block of Advance, which has
    // waited for the client already, or apart). With m_advanceMutex held.
    void DeliverInput(int64_t until, bool bInBlock);

    SDeviceStream m_stream;
    CAudioDeviceClient* m_pClient = nullptr;
    std::atomic<bool> m_bRunning{false};
    std::atomic<int64_t> m_frames{0};
    std::atomic<int64_t> m_inputFrames{0}; // input frames Capture has received
    int m_nInputDelayMs = 0;
    std::mutex m_advanceMutex;
    float m_fInputLevel = 0.0f;
    double m_fFrameRemainder = 0.0;
};

// The default device: PortAudio's default output and input, or nullptr when it has no output device.
std::unique_ptr<CAudioDevice> CreatePortAudioDevice();

// A device that factory makes when it is first asked for a stream, its name or its channels (a silent device
// when factory makes none): opening PortAudio probes every sound card the system configures and loads the
// libraries of each, which the program's start need not wait for. Before that, no stream runs: Stop does
// nothing and the clock stands at 0.
std::unique_ptr<CAudioDevice> CreateDeviceOnFirstUse(std::function<std::unique_ptr<CAudioDevice>()> factory);
