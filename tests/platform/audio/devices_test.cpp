#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
class CCountingClient : public CAudioDeviceClient
{
public:
    void Render(float*, int frames) override { m_rendered += frames; }
    void Capture(const float* in, int frames) override
    {
        m_captured += frames;
        m_lastInput = in[0];
    }
    std::atomic<int64_t> m_rendered{0};
    std::atomic<int64_t> m_captured{0};
    std::atomic<float> m_lastInput{0.0f};
};
} // namespace

TEST(ManualClockDevice, AdvanceRendersExactlyTheTimeGiven)
{
    CManualClockDevice device;
    CCountingClient client;
    device.Advance(100); // no stream: nothing happens
    ASSERT_TRUE(device.Start(SDeviceStream{44100, 2, true, true}, &client));
    device.SetInputLevel(0.25f);
    for (int i = 0; i < 3; ++i)
        device.Advance(333); // fractions of a frame carry over
    EXPECT_EQ(device.ClockFrames(), 44055);
    EXPECT_EQ(client.m_rendered.load(), 44055);
    EXPECT_EQ(client.m_captured.load(), 44055);
    EXPECT_FLOAT_EQ(client.m_lastInput.load(), 0.25f);
    device.Stop();
    device.Advance(100);
    EXPECT_EQ(client.m_rendered.load(), 44055);
}

TEST(SilentDevice, ClockAndCallbacksFollowRealTime)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    CSilentDevice device;
    CCountingClient client;
    const auto start = Clock::now();
    ASSERT_TRUE(device.Start(SDeviceStream{44100, 1, true, false}, &client));
    const double started = seconds(Clock::now() - start);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The clock starts somewhere inside Start and is read between two readings of real time, so a busy
    // machine that delays this thread widens the window instead of failing the test.
    const double before = seconds(Clock::now() - start);
    const int64_t clock = device.ClockFrames();
    const double after = seconds(Clock::now() - start);
    EXPECT_GE(static_cast<double>(clock), (before - started) * 44100 - 44100 * 0.02);
    EXPECT_LE(static_cast<double>(clock), after * 44100 + 44100 * 0.02);
    // Rendering never runs ahead of the clock by more than a couple of blocks ...
    const int64_t rendered = client.m_rendered.load();
    EXPECT_LE(rendered, device.ClockFrames() + 44100 * 0.03);
    // ... and catches up when its thread was late.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (client.m_rendered.load() < clock && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(client.m_rendered.load(), clock);
    device.Stop();
    EXPECT_FALSE(device.IsRunning());
    EXPECT_EQ(device.ClockFrames(), 0);
}

TEST(SilentDevice, RefusesAStreamWithoutDirectionOrClient)
{
    CSilentDevice device;
    CCountingClient client;
    EXPECT_FALSE(device.Start(SDeviceStream{44100, 1, false, false}, &client));
    EXPECT_FALSE(device.Start(SDeviceStream{44100, 1, true, false}, nullptr));
    EXPECT_FALSE(device.IsRunning());
}

TEST(PortAudioDevice, WithoutAnOutputDeviceTheEngineRunsOnTheSilentDevice)
{
    if (CreatePortAudioDevice())
        GTEST_SKIP() << "this machine has a sound card";
    auto engine = CreateAudioEngine();
    QString info;
    engine->InfoText(2, info);
    EXPECT_TRUE(info.contains(QStringLiteral("Silent device"))) << info.toStdString();
}
