/*
 * Provides the sound devices that need no hardware, and a wrapper that puts off making a real one.
 * The silent device calls its client from a thread of its own that follows the steady clock; the
 * manual device does so on the thread that moves its clock. Both work in blocks of BlockFrames and
 * count time in frames since Start. The wrapper makes its device on the first call that needs one,
 * while its other calls only look whether one exists.
 */
#include "platform/audio/audiodevice.h"

#include <chrono>
#include <vector>

int64_t SteadyClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace
{
// Rounds down: 44100 * 5 / 1000 gives 220 frames. The minimum of 1 matters for rates below 200,
// where a block of 0 would keep the loops from advancing.
int BlockFrames(const SDeviceStream& stream)
{
    return std::max(1, stream.nSampleRate * kSilentBlockMs / 1000);
}

class CDeviceOnFirstUse : public CAudioDevice
{
public:
    explicit CDeviceOnFirstUse(std::function<std::unique_ptr<CAudioDevice>()> factory)
        : m_factory(std::move(factory))
    {
    }

    QString Name() const override { return Made().Name(); }
    bool HasOutput() const override { return Made().HasOutput(); }
    bool HasInput() const override { return Made().HasInput(); }
    bool Start(const SDeviceStream& stream, CAudioDeviceClient* client) override
    {
        return Made().Start(stream, client);
    }
    void Stop() override
    {
        // Reads the pointer instead of calling Made(), so that stopping an unused device does not
        // create one.
        if (CAudioDevice* device = m_pMade.load())
            device->Stop();
    }
    void Abort() override
    {
        if (CAudioDevice* device = m_pMade.load())
            device->Abort();
    }
    bool IsRunning() const override
    {
        const CAudioDevice* device = m_pMade.load();
        return device && device->IsRunning();
    }
    int64_t ClockFrames() const override
    {
        const CAudioDevice* device = m_pMade.load();
        return device ? device->ClockFrames() : 0;
    }
    int64_t InputFramesInFlight() const override
    {
        const CAudioDevice* device = m_pMade.load();
        return device ? device->InputFramesInFlight() : 0;
    }
    void AwaitInput(int ms) override
    {
        if (CAudioDevice* device = m_pMade.load())
            device->AwaitInput(ms);
    }

private:
    // Const, with mutable members, because even asking for the name may have to make the device.
    CAudioDevice& Made() const
    {
        // Threads that arrive together wait for one factory call. If the factory throws, the next
        // caller tries again.
        std::call_once(m_once,
                       [this]
                       {
                           m_pDevice = m_factory();
                           if (!m_pDevice)
                               m_pDevice = std::make_unique<CSilentDevice>();
                           // Stored last, so that a thread reading the pointer without a lock sees
                           // either null or a finished device.
                           m_pMade.store(m_pDevice.get());
                       });
        return *m_pDevice;
    }

    std::function<std::unique_ptr<CAudioDevice>()> m_factory;
    mutable std::once_flag m_once;
    mutable std::unique_ptr<CAudioDevice> m_pDevice;
    // The made device, for the calls that never make it (and may come from the device's own thread).
    mutable std::atomic<CAudioDevice*> m_pMade{nullptr};
};
} // namespace

std::unique_ptr<CAudioDevice> CreateDeviceOnFirstUse(std::function<std::unique_ptr<CAudioDevice>()> factory)
{
    return std::make_unique<CDeviceOnFirstUse>(std::move(factory));
}

// ---- CSilentDevice ----

CSilentDevice::~CSilentDevice()
{
    // The thread must be joined before its std::thread member is destroyed, or the program
    // terminates.
    Stop();
}

QString CSilentDevice::Name() const
{
    return QStringLiteral("Silent device");
}

bool CSilentDevice::Start(const SDeviceStream& stream, CAudioDeviceClient* client)
{
    // Run reads the stream and client without a lock, so the old thread must be gone before they
    // change. A refused Start therefore still ends the earlier stream.
    Stop();
    if (!client || stream.nSampleRate <= 0 || stream.nChannels <= 0 || (!stream.bOutput && !stream.bInput))
        return false;
    m_stream = stream;
    m_pClient = client;
    m_bStopRequested = false;
    // The start time comes before the running flag, since ClockFrames uses it once the flag is
    // set. The thread starts last, when all it reads is in place.
    m_startNs.store(SteadyClockNs());
    m_bRunning.store(true);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CSilentDevice::Stop()
{
    {
        // Set under the mutex, so that the change cannot slip in between Run's test of the flag
        // and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopRequested = true;
    }
    m_wake.notify_all();
    // Joined with the mutex released, because Run needs it to leave its loop. The client must not
    // call Stop from a callback, which runs on the very thread being joined.
    if (m_thread.joinable())
        m_thread.join();
    m_bRunning.store(false);
    m_pClient = nullptr;
}

int64_t CSilentDevice::ClockFrames() const
{
    if (!m_bRunning.load())
        return 0;
    return (SteadyClockNs() - m_startNs.load()) * m_stream.nSampleRate / 1000000000LL;
}

void CSilentDevice::Run()
{
    const int block = BlockFrames(m_stream);
    std::vector<float> out(static_cast<size_t>(block) * m_stream.nChannels);
    std::vector<float> in(static_cast<size_t>(block) * m_stream.nChannels, 0.0f);
    int64_t done = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStopRequested)
    {
        // Render ahead of the clock by one block, as a sound card's buffer does.
        const int64_t due = ClockFrames() + block;
        // With blocks of 220 frames, the first is rendered at clock 0, the second once the clock
        // passes 0 and the third once it passes 220. After a late wake-up several blocks follow
        // each other until the lead is restored.
        while (done < due && !m_bStopRequested)
        {
            // The client runs without the lock, so that Stop can set its flag during a callback.
            lock.unlock();
            if (m_stream.bInput)
                m_pClient->Capture(in.data(), block);
            if (m_stream.bOutput)
                m_pClient->Render(out.data(), block);
            lock.lock();
            done += block;
        }
        m_wake.wait_for(lock, std::chrono::milliseconds(1));
    }
}

// ---- CManualClockDevice ----

QString CManualClockDevice::Name() const
{
    return QStringLiteral("Manual clock device");
}

bool CManualClockDevice::Start(const SDeviceStream& stream, CAudioDeviceClient* client)
{
    // Shared with Advance and AwaitInput, so a stream cannot change in the middle of a block. A
    // refused Start leaves the current stream as it was.
    std::lock_guard<std::mutex> lock(m_advanceMutex);
    if (!client || stream.nSampleRate <= 0 || stream.nChannels <= 0 || (!stream.bOutput && !stream.bInput))
        return false;
    m_stream = stream;
    m_pClient = client;
    m_frames.store(0);
    m_inputFrames.store(0);
    m_fFrameRemainder = 0.0;
    m_bRunning.store(true);
    return true;
}

void CManualClockDevice::Stop()
{
    std::lock_guard<std::mutex> lock(m_advanceMutex);
    m_bRunning.store(false);
    m_pClient = nullptr;
}

void CManualClockDevice::Advance(int ms)
{
    std::lock_guard<std::mutex> lock(m_advanceMutex);
    if (!m_bRunning.load() || !m_pClient || ms <= 0)
        return;
    // The fraction is carried over: 5 ms at 44.1 kHz is 220.5 frames, so one call moves 220 and
    // the next 221.
    const double exact = static_cast<double>(ms) * m_stream.nSampleRate / 1000.0 + m_fFrameRemainder;
    int64_t frames = static_cast<int64_t>(exact);
    m_fFrameRemainder = exact - static_cast<double>(frames);
    const int block = BlockFrames(m_stream);
    const int64_t delay = static_cast<int64_t>(m_nInputDelayMs) * m_stream.nSampleRate / 1000;
    std::vector<float> out(static_cast<size_t>(block) * m_stream.nChannels);
    while (frames > 0 && m_bRunning.load())
    {
        const int n = static_cast<int>(std::min<int64_t>(frames, block));
        m_pClient->AwaitBlock(n);
        // Input is due up to the end of this block less the delay. With 10 ms (441 frames), the
        // first block gives 220 - 441 = -221 and delivers nothing; the third gives 660 - 441 = 219
        // frames.
        if (m_stream.bInput)
            DeliverInput(m_frames.load() + n - delay, true);
        if (m_stream.bOutput)
            m_pClient->Render(out.data(), n);
        // The clock moves after the callbacks, so during them it still shows the frame at which
        // the block starts.
        m_frames.fetch_add(n);
        frames -= n;
    }
}

int64_t CManualClockDevice::InputFramesInFlight() const
{
    if (!m_bRunning.load() || !m_stream.bInput)
        return 0;
    // Within a block the input count can run ahead of the clock for a moment; the minimum of 0
    // hides that from callers that read without the lock.
    return std::max<int64_t>(0, m_frames.load() - m_inputFrames.load());
}

void CManualClockDevice::AwaitInput(int ms)
{
    std::lock_guard<std::mutex> lock(m_advanceMutex);
    if (!m_bRunning.load() || !m_pClient || !m_stream.bInput || ms <= 0)
        return;
    const int64_t most = static_cast<int64_t>(ms) * m_stream.nSampleRate / 1000;
    // Never goes past the clock. With the clock at 4410 and nothing received, 50 ms hands on 2205
    // frames.
    DeliverInput(std::min(m_frames.load(), m_inputFrames.load() + most), false);
}

void CManualClockDevice::DeliverInput(int64_t until, bool bInBlock)
{
    const int block = BlockFrames(m_stream);
    std::vector<float> in(static_cast<size_t>(block) * m_stream.nChannels, m_fInputLevel);
    // Continues where the last delivery ended, so a target already reached, or a negative one,
    // delivers nothing.
    while (m_inputFrames.load() < until)
    {
        const int n = static_cast<int>(std::min<int64_t>(until - m_inputFrames.load(), block));
        // Input handed on apart from the clock's blocks waits for room as a block does.
        if (!bInBlock)
            m_pClient->AwaitBlock(n);
        m_pClient->Capture(in.data(), n);
        m_inputFrames.fetch_add(n);
    }
}
