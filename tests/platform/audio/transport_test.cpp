// The device path of the engine: the reader thread and its ring, resampling devices, pre- and post-roll.
#include "platform/audio/audiodevice.h"
#include "platform/audio/vxaudioengine.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/platform/audio/signals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
// Samples come back from 16-bit files within one step.
constexpr float kLsb = 1.0f / 32768.0f;

// A manual-clock device that keeps what it renders and, when given a rate, refuses every other rate (as a
// sound card that needs resampling does).
class CTappedDevice : public CManualClockDevice, private CAudioDeviceClient
{
public:
    explicit CTappedDevice(int onlyRate = 0) : m_nOnlyRate(onlyRate) {}
    bool Start(const SDeviceStream& stream, CAudioDeviceClient* client) override
    {
        if (m_nOnlyRate != 0 && stream.nSampleRate != m_nOnlyRate)
            return false;
        m_pInner = client;
        m_stream = stream;
        output.clear();
        return CManualClockDevice::Start(stream, this);
    }
    // Frames up to the last one louder than the level, in the first channel.
    int64_t SoundingFrames(float level = 0.01f) const
    {
        for (int64_t f = static_cast<int64_t>(output.size()) / m_stream.nChannels - 1; f >= 0; --f)
            if (std::fabs(output[static_cast<size_t>(f * m_stream.nChannels)]) > level)
                return f + 1;
        return 0;
    }
    SDeviceStream m_stream;
    std::vector<float> output;

private:
    void Render(float* out, int frames) override
    {
        m_pInner->Render(out, frames);
        if (m_stream.bOutput)
            output.insert(output.end(), out, out + static_cast<size_t>(frames) * m_stream.nChannels);
    }
    void Capture(const float* in, int frames) override { m_pInner->Capture(in, frames); }
    void AwaitBlock(int frames) override { m_pInner->AwaitBlock(frames); }

    int m_nOnlyRate;
    CAudioDeviceClient* m_pInner = nullptr;
};

// A device whose input in flight never arrives, as one that stopped giving input: waiting lets real time
// pass. Once it has dropped its input (an overflow), it no longer counts it in flight.
class CStalledInputDevice : public CTappedDevice
{
public:
    void AwaitInput(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    int64_t InputFramesInFlight() const override
    {
        return bDropped ? 0 : CTappedDevice::InputFramesInFlight();
    }
    bool bDropped = false;
};

// A device whose callback was held up and then hands on more input at once than the capture ring holds, as a
// device thread does that did not run for a while on a busy machine.
class CFloodingDevice : public CTappedDevice
{
public:
    bool Start(const SDeviceStream& stream, ::CAudioDeviceClient* client) override
    {
        m_pClient = client;
        m_flooded = stream;
        return CTappedDevice::Start(stream, client);
    }
    // ms of input at the level, in one call.
    void Flood(int ms, float level)
    {
        const int frames = m_flooded.nSampleRate * ms / 1000;
        const std::vector<float> in(static_cast<size_t>(frames) * m_flooded.nChannels, level);
        m_pClient->Capture(in.data(), frames);
    }

private:
    ::CAudioDeviceClient* m_pClient = nullptr;
    SDeviceStream m_flooded;
};

// A device that holds much of what it is given before it is heard, as a sound server does: its clock lags the
// frames rendered by the hold. Stop plays out what it holds; Abort drops it. It counts, over all its streams,
// the frames of output louder than a level that were heard and that were dropped.
class CHoldingDevice : public CTappedDevice
{
public:
    CHoldingDevice(int holdMs, int onlyRate, float level)
        : CTappedDevice(onlyRate), m_nHoldMs(holdMs), m_fLevel(level)
    {
    }
    bool Start(const SDeviceStream& stream, ::CAudioDeviceClient* client) override
    {
        m_nHold = static_cast<int64_t>(stream.nSampleRate) * m_nHoldMs / 1000;
        return CTappedDevice::Start(stream, client);
    }
    int64_t ClockFrames() const override
    {
        return std::max<int64_t>(0, CTappedDevice::ClockFrames() - m_nHold);
    }
    void Stop() override { End(static_cast<int64_t>(output.size()), false); }
    void Abort() override { End(ClockFrames(), true); }

    int64_t heardLoud = 0;
    int64_t droppedLoud = 0;
    int stops = 0;
    int aborts = 0;

private:
    void End(int64_t heard, bool bAbort)
    {
        if (IsRunning())
        {
            const int ch = m_stream.nChannels;
            const int64_t frames = static_cast<int64_t>(output.size()) / ch;
            for (int64_t f = 0; f < frames; ++f)
                if (std::fabs(output[static_cast<size_t>(f * ch)]) > m_fLevel)
                    ++(f < heard ? heardLoud : droppedLoud);
            ++(bAbort ? aborts : stops);
        }
        CTappedDevice::Stop();
    }

    int m_nHoldMs;
    float m_fLevel;
    int64_t m_nHold = 0;
};

struct STappedEngine : STestEngine
{
    explicit STappedEngine(int onlyRate = 0) : STappedEngine(std::make_unique<CTappedDevice>(onlyRate)) {}
    explicit STappedEngine(std::unique_ptr<CTappedDevice> tapped)
        : STestEngine(std::move(tapped), QStringLiteral("transport-temp"))
    {
        device = static_cast<CTappedDevice*>(pDevice);
    }
    CTappedDevice* device = nullptr;
    // A new empty buffer of CD-rate mono, as a take into a new book records.
    int EmptyBuffer()
    {
        int id = kNoBuffer;
        engine->CreateBuffer(id);
        engine->SetFormat(id, SAudioFormat{44100, 16, 1});
        return id;
    }
    // The buffer's samples (mono).
    std::vector<float> Samples(int id) const
    {
        int64_t frames = 0;
        engine->GetLengthSamples(id, frames);
        std::vector<float> data(static_cast<size_t>(frames));
        engine->ReadFrames(id, 0, data.data(), frames);
        data.resize(static_cast<size_t>(frames));
        return data;
    }
};
} // namespace

TEST(AudioTransport, CallbackNeverWaitsWhileTheEngineIsHeld)
{
    auto engine = CreateAudioEngine(std::make_unique<CSilentDevice>());
    auto* vx = dynamic_cast<CVxAudioEngine*>(engine.get());
    ASSERT_NE(vx, nullptr);
    engine->SetTempFolder(MakeTestFolder(QStringLiteral("held-temp")));
    engine->Open();
    int id = kNoBuffer;
    engine->CreateBuffer(id);
    engine->SetBufferFile(id, WriteToneWav(QStringLiteral("held.wav"), 3000));
    ASSERT_EQ(engine->LoadFile(id, kMediaAudio), kAudioOk);
    ASSERT_EQ(engine->Play(id), kAudioOk);
    const auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t underrunsBefore = vx->Underruns();
    {
        // The user-interface thread holds the engine as a long pause search does.
        std::lock_guard<std::mutex> lock(vx->Mutex());
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    int ms = 0;
    engine->GetPosition(id, ms);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun)
            .count();
    // A callback that waited for the engine would leave the device a second behind; the device then renders
    // that second at once, and everything past the 400 ms the reader decodes ahead finds the ring empty: more
    // than a hundred of the second's 200 callbacks of 5 ms. A loaded machine that delays the reader now and
    // then empties the ring for a few callbacks only.
    EXPECT_LT(vx->Underruns() - underrunsBefore, 40)
        << "callbacks found the ring empty while the engine was held";
    EXPECT_NEAR(ms, elapsed, 150) << "the device kept playing while the engine was held";
    EXPECT_EQ(engine->IsPlaying(id), kAudioOk);
    engine->StopAll();
}

TEST(AudioTransport, EverySampleIsPlayedOnADeviceAtAnotherRateAtEverySpeed)
{
    const QString path = WriteToneWav(QStringLiteral("resampled.wav"), 1000, SAudioFormat{22050, 16, 1});
    for (const int speed : {0, 100, 300, 500, 1000, 1200})
    {
        STappedEngine e(48000);
        const int id = e.Load(path);
        e.engine->SetSpeed(speed);
        ASSERT_EQ(e.engine->Play(id), kAudioOk) << speed;
        ASSERT_EQ(e.device->m_stream.nSampleRate, 48000);
        e.device->Advance(1500);
        EXPECT_EQ(e.engine->IsPlaying(id), kAudioFalse) << speed;
        EXPECT_EQ(e.Position(id), 1000) << speed;
        const double expected = 48000.0 / (1.0 + speed / 1000.0);
        // Within a millisecond of the exact length: nothing is cut off at the end.
        EXPECT_NEAR(static_cast<double>(e.device->SoundingFrames()), expected, 48.0) << "speed " << speed;
    }
}

TEST(AudioTransport, SpeedChangesWhilePlayingOnAResamplingDevice)
{
    STappedEngine e(48000);
    const int id = e.Load(WriteToneWav(QStringLiteral("speedy.wav"), 3000, SAudioFormat{22050, 16, 1}));
    ASSERT_EQ(e.engine->Play(id), kAudioOk);
    for (const int speed : {1200, 0, 500, 100, 1000})
    {
        e.engine->SetSpeed(speed);
        e.device->Advance(7); // less than the stretcher needs before it hands back audio
    }
    e.device->Advance(3000);
    EXPECT_EQ(e.engine->IsPlaying(id), kAudioFalse);
    EXPECT_EQ(e.Position(id), 3000);
}

TEST(AudioTransport, SeeksWhilePlayingFlushWhatWasDecodedAhead)
{
    // Silence, then a tone from 1 s: after a seek into the tone the device hears the tone at once.
    const std::vector<float> samples = MakeSignal({{1000, false}, {1000, true}}, 44100);
    STappedEngine e;
    const int id = e.Load(WriteSamplesWav(QStringLiteral("flush.wav"), samples));
    ASSERT_EQ(e.engine->Play(id), kAudioOk);
    e.device->Advance(50);
    const size_t heard = e.device->output.size();
    ASSERT_EQ(e.engine->SetPosition(id, 1500), kAudioOk);
    e.device->Advance(20);
    ASSERT_GT(e.device->output.size(), heard);
    // Stereo device frames from a mono buffer; the first frame after the seek is sample 1500 ms.
    EXPECT_NEAR(e.device->output[heard + 10], samples[66150 + 5], kLsb);
    EXPECT_EQ(e.Position(id), 1520);
}

TEST(AudioTransport, LengthDuringARecordCountsTheTake)
{
    struct
    {
        const char* name;
        bool insert;
        int at;
        int expected;
    } cases[] = {
        {"insert", true, 500, 1250}, {"over", false, 500, 1000}, {"over past the end", false, 900, 1150}};
    for (const auto& c : cases)
    {
        STappedEngine e;
        const int id = e.Load(WriteToneWav(QStringLiteral("during.wav"), 1000));
        e.engine->SetPosition(id, c.at);
        ASSERT_EQ(c.insert ? e.engine->RecordInsert(id, 0) : e.engine->RecordOver(id, 0), kAudioOk);
        e.device->Advance(250);
        EXPECT_EQ(e.Length(id), c.expected) << c.name;
        e.engine->StopAll();
        EXPECT_EQ(e.Length(id), c.expected) << c.name;
    }
}

TEST(AudioTransport, ATakeStoppedWithInputInFlightKeepsEveryFrameUpToTheStop)
{
    // A sound server hands the capture on late; the take still holds every frame up to the stop, and the
    // position (where a mark splits the take) is where the clock is, not where the capture has come to.
    struct
    {
        int delayMs;
        bool insert;
        int preRollMs;
    } cases[] = {{0, true, 0}, {40, true, 0}, {1800, true, 0}, {1800, false, 0}, {1800, true, 300}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.delayMs << " ms late, insert " << c.insert << ", pre-roll " << c.preRollMs);
        STappedEngine e;
        const int id = e.Load(WriteToneWav(QStringLiteral("late.wav"), 1000, SAudioFormat{}, 0.0));
        e.engine->SetPrePostRoll(c.preRollMs, 0);
        e.device->SetInputDelay(c.delayMs);
        e.device->SetInputLevel(0.25f);
        e.engine->SetPosition(id, 500);
        ASSERT_EQ(c.insert ? e.engine->RecordInsert(id, 0) : e.engine->RecordOver(id, 0), kAudioOk);
        e.device->Advance(c.preRollMs + 1000);
        EXPECT_EQ(e.Position(id), 1500);
        EXPECT_EQ(e.Length(id), c.insert ? 2000 : 1500);
        e.device->Advance(1300);
        EXPECT_EQ(e.Position(id), 2800);
        e.engine->StopAll();
        EXPECT_EQ(e.engine->IsRecording(id), kAudioFalse);
        EXPECT_EQ(e.Position(id), 2800);
        EXPECT_EQ(e.Length(id), c.insert ? 3300 : 2800);
        // Every frame of the take is the input's, none is silence put in its place.
        const std::vector<float> data = e.Samples(id);
        ASSERT_GE(data.size(), 2800u * 441 / 10);
        for (size_t f = 500 * 441 / 10; f < 2800 * 441 / 10; ++f)
            ASSERT_NEAR(data[f], 0.25f, 0.001f) << "frame " << f;
        EXPECT_FLOAT_EQ(data[500 * 441 / 10 - 1], 0.0f);
    }
}

TEST(AudioTransport, ADeviceThatStopsGivingInputEndsTheTakeAtTheStopWithSilence)
{
    // The input that never comes is waited for a bounded time, and input the device has dropped is not
    // waited for; either way the take still ends at the stop, so that a mark made in it lies within it.
    for (const bool dropped : {false, true})
    {
        SCOPED_TRACE(dropped ? "dropped" : "stalled");
        auto stalled = std::make_unique<CStalledInputDevice>();
        CStalledInputDevice* device = stalled.get();
        STappedEngine e(std::move(stalled));
        const int id = e.EmptyBuffer();
        device->SetInputDelay(200);
        device->SetInputLevel(0.25f);
        ASSERT_EQ(e.engine->RecordInsert(id, 0), kAudioOk);
        device->Advance(1000);
        EXPECT_EQ(e.Position(id), 1000);
        device->bDropped = dropped;
        EXPECT_EQ(e.Position(id), 1000) << "the position never goes back";
        e.engine->StopAll();
        EXPECT_EQ(e.Length(id), 1000);
        const std::vector<float> data = e.Samples(id);
        ASSERT_EQ(data.size(), 44100u);
        EXPECT_NEAR(data[0], 0.25f, 0.001f);
        EXPECT_NEAR(data[800 * 441 / 10 - 1], 0.25f, 0.001f);
        EXPECT_FLOAT_EQ(data[800 * 441 / 10], 0.0f);
        EXPECT_FLOAT_EQ(data.back(), 0.0f);
    }
}

TEST(AudioTransport, InputLostFromATakeIsSilenceInItsPlaceAndIsToldOnceItEnds)
{
    // The capture ring holds a second: input beyond it that comes at once never reaches the take. The take
    // holds silence where the lost input was, so that it is as long as the time it ran and the input after
    // the loss lies where the position (and every mark made from it) said it was. The user learns of the loss
    // after the take, with how much went and from where; a take that lost nothing says nothing.
    struct
    {
        const char* name;
        std::vector<int> floodsMs; // each followed by 300 ms of ordinary input
        const char* told;          // nullptr: nothing is said
    } cases[] = {
        {"nothing lost", {}, nullptr},
        {"within the ring", {800}, nullptr},
        {"one loss", {2500}, "1.5 s from 1.5 s into the take"},
        {"two losses", {2500, 1700}, "2.2 s from 1.5 s into the take"},
    };
    constexpr int kAfterMs = 300;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto flooding = std::make_unique<CFloodingDevice>();
        CFloodingDevice* device = flooding.get();
        STappedEngine e(std::move(flooding));
        const int id = e.EmptyBuffer();
        QSignalSpy reported(e.engine.get(), &CAudioEngine::ErrorReported);
        device->SetInputLevel(0.25f);
        ASSERT_EQ(e.engine->RecordInsert(id, 0), kAudioOk);
        device->Advance(500);
        // Where each flood begins and ends in the take (ms).
        std::vector<std::pair<int, int>> floods;
        int ms = 500;
        for (const int flood : c.floodsMs)
        {
            // The writer has emptied the ring (it looks every few ms).
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            device->Flood(flood, 0.5f);
            floods.emplace_back(ms, ms + flood);
            ms += flood;
            device->SetInputLevel(0.75f);
            device->Advance(kAfterMs);
            ms += kAfterMs;
        }
        EXPECT_EQ(e.Position(id), ms);
        e.engine->StopAll();
        QCoreApplication::processEvents();
        EXPECT_EQ(e.Length(id), ms);
        const std::vector<float> data = e.Samples(id);
        ASSERT_EQ(data.size(), static_cast<size_t>(ms) * 441 / 10);
        const auto at = [&data](int msAt) { return data[static_cast<size_t>(msAt) * 441 / 10]; };
        EXPECT_NEAR(at(499), 0.25f, 0.001f);
        for (const auto& [begin, end] : floods)
        {
            EXPECT_NEAR(at(begin), 0.5f, 0.001f) << begin;
            // What the ring could not hold is silence, as long as it was.
            if (end - begin > 1000)
            {
                EXPECT_FLOAT_EQ(at(begin + 1000), 0.0f) << begin;
                EXPECT_FLOAT_EQ(at(end - 1), 0.0f) << begin;
            }
            else
            {
                EXPECT_NEAR(at(end - 1), 0.5f, 0.001f) << begin;
            }
            EXPECT_NEAR(at(end), 0.75f, 0.001f) << begin;
            EXPECT_NEAR(at(end + kAfterMs - 1), 0.75f, 0.001f) << begin;
        }
        if (!c.told)
        {
            EXPECT_EQ(reported.count(), 0);
            continue;
        }
        ASSERT_EQ(reported.count(), 1);
        EXPECT_EQ(reported[0][0].toInt(), kAudioErrInputLost);
        const QString text = reported[0][1].toString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.told))) << text.toStdString();
    }
}

TEST(AudioTransport, PreRollPlaysBeforeTheCursorAndTheTakeStartsAtIt)
{
    const std::vector<float> samples = MakeSignal({{2000, true}}, 44100);
    for (const bool insert : {true, false})
    {
        STappedEngine e;
        const int id = e.Load(WriteSamplesWav(QStringLiteral("preroll.wav"), samples));
        e.engine->SetPrePostRoll(500, 0);
        e.device->SetInputLevel(0.25f);
        e.engine->SetPosition(id, 1000);
        ASSERT_EQ(insert ? e.engine->RecordInsert(id, 0) : e.engine->RecordOver(id, 0), kAudioOk);
        EXPECT_EQ(e.engine->IsRecording(id), kAudioOk);
        e.device->Advance(500);
        EXPECT_EQ(e.Length(id), 2000) << "nothing is recorded during the pre-roll";
        e.device->Advance(300);
        e.engine->StopAll();
        EXPECT_EQ(e.Length(id), insert ? 2300 : 2000);
        // The device played the half second before the cursor, sample for sample.
        ASSERT_GE(e.device->output.size(), 22050u);
        for (size_t f : {0u, 1u, 11025u, 22049u})
            EXPECT_NEAR(e.device->output[f], samples[22050 + f], kLsb) << f;
        int64_t frames = 0;
        e.engine->GetLengthSamples(id, frames);
        std::vector<float> data(static_cast<size_t>(frames));
        e.engine->ReadFrames(id, 0, data.data(), frames);
        EXPECT_NEAR(data[44099], samples[44099], kLsb);
        EXPECT_NEAR(data[44100], 0.25f, 0.001f) << "the take starts at the cursor";
        EXPECT_NEAR(data[44100 + 13229], 0.25f, 0.001f);
        EXPECT_NEAR(data[44100 + 13230], samples[insert ? 44100 : 44100 + 13230], kLsb);
    }
}

TEST(AudioTransport, PreRollIsCutAtTheStartOfTheAudio)
{
    STappedEngine e;
    const int id = e.Load(WriteToneWav(QStringLiteral("short-preroll.wav"), 1000));
    e.engine->SetPrePostRoll(2000, 0);
    e.device->SetInputLevel(0.25f);
    e.engine->SetPosition(id, 200);
    ASSERT_EQ(e.engine->RecordInsert(id, 0), kAudioOk);
    e.device->Advance(300);
    EXPECT_EQ(e.Length(id), 1100);
    e.engine->StopAll();
}

TEST(AudioTransport, ASelectionPlayedForReviewGetsThePostRoll)
{
    STappedEngine e;
    const int id = e.Load(WriteToneWav(QStringLiteral("postroll.wav"), 2000));
    e.engine->SetPrePostRoll(0, 300);
    ASSERT_EQ(e.engine->SetSelection(id, 500, 1000, 0), kAudioOk);
    ASSERT_EQ(e.engine->SetPlayRange(id, 500, 1000, -1, 0), kAudioOk);
    ASSERT_EQ(e.engine->StartPlayRange(), kAudioOk);
    e.device->Advance(700);
    EXPECT_EQ(e.engine->IsPlaying(id), kAudioOk);
    e.device->Advance(200);
    EXPECT_EQ(e.engine->IsPlaying(id), kAudioFalse);
    EXPECT_EQ(e.Position(id), 1300);
    // Another range is played as asked.
    ASSERT_EQ(e.engine->SetPlayRange(id, 100, 400, -1, 0), kAudioOk);
    ASSERT_EQ(e.engine->StartPlayRange(), kAudioOk);
    e.device->Advance(400);
    EXPECT_EQ(e.Position(id), 400);
}

TEST(AudioTransport, TheMeterGivesPeakAndRmsOfWhatIsPlayed)
{
    STappedEngine e;
    // At 44 kHz the device's blocks of 5 ms are 220 frames: 100 ms end on a whole block, the meter's window.
    const int id =
        e.Load(WriteToneWav(QStringLiteral("meter.wav"), 1000, SAudioFormat{44000, 16, 1}, 440.0, 0.5f));
    ASSERT_EQ(e.engine->Play(id), kAudioOk);
    e.device->Advance(100);
    float peakLeft = 0, peakRight = 0, rmsLeft = 0, rmsRight = 0;
    ASSERT_EQ(e.engine->MeterLevels(peakLeft, peakRight), kAudioOk);
    ASSERT_EQ(e.engine->MeterRmsLevels(rmsLeft, rmsRight), kAudioOk);
    // A sine of amplitude 0.5: peak 0.5, RMS 0.5 / sqrt(2).
    EXPECT_NEAR(peakLeft, 0.5f, 0.01f);
    EXPECT_NEAR(peakRight, 0.5f, 0.01f);
    EXPECT_NEAR(rmsLeft, 0.3536f, 0.01f);
    EXPECT_NEAR(rmsRight, 0.3536f, 0.01f);
    e.engine->StopAll();
}

namespace
{
// The first and the end of the frames louder than the level, in the first channel; {0, 0} for none.
std::pair<int64_t, int64_t> SoundingSpan(const CTappedDevice& device, float level = 0.01f)
{
    const int ch = device.m_stream.nChannels;
    const int64_t frames = static_cast<int64_t>(device.output.size()) / ch;
    int64_t first = 0;
    while (first < frames && std::fabs(device.output[static_cast<size_t>(first * ch)]) <= level)
        ++first;
    return first < frames ? std::make_pair(first, device.SoundingFrames(level))
                          : std::make_pair(int64_t{0}, int64_t{0});
}
} // namespace

TEST(AudioTransport, EngineSoundsFollowTheDeviceClockAndNeverBlock)
{
    // Silence, so that whatever sounds is the engine's own sound.
    const QString path = WriteSamplesWav(QStringLiteral("quiet.wav"), MakeSignal({{2000, false}}, 44100));
    struct
    {
        const char* name;
        bool sounds;
        std::function<void(CAudioEngine&, CTappedDevice&, int)> act;
        int soundMs; // the length of the sound heard, 0 for none
    } cases[] = {
        {"a jump back meets the start", true,
         [](CAudioEngine& en, CTappedDevice&, int id)
         {
             en.SetPosition(id, 300);
             en.JumpBack(id, 1000);
         },
         60},
        {"a jump forward meets the end", true,
         [](CAudioEngine& en, CTappedDevice&, int id)
         {
             en.SetPosition(id, 1500);
             en.JumpForward(id, 1000);
         },
         60},
        {"a jump within the audio", true,
         [](CAudioEngine& en, CTappedDevice&, int id)
         {
             en.SetPosition(id, 500);
             en.JumpForward(id, 100);
         },
         0},
        {"a scrub back meets the start", true,
         [](CAudioEngine& en, CTappedDevice& d, int id)
         {
             en.SetPosition(id, 100);
             en.Scrub(id, 500, 50, kScrubBack, 0xFFFF, 0);
             d.Advance(100);
             en.IsPlaying(id);
         },
         60},
        {"playback reaches the end of the buffer", true,
         [](CAudioEngine& en, CTappedDevice& d, int id)
         {
             en.SetPosition(id, 1800);
             en.Play(id);
             d.Advance(300);
             en.IsPlaying(id);
         },
         150},
        {"a range reaches its end", true,
         [](CAudioEngine& en, CTappedDevice& d, int id)
         {
             en.SetPlayRange(id, 1800, 2000, -1, 0);
             en.StartPlayRange();
             d.Advance(300);
             en.IsPlaying(id);
         },
         0},
        {"a recording is stopped", true,
         [](CAudioEngine& en, CTappedDevice& d, int id)
         {
             en.RecordInsert(id, 0);
             d.Advance(200);
             en.StopAll();
         },
         200},
        {"sounds off", false,
         [](CAudioEngine& en, CTappedDevice& d, int id)
         {
             en.SetPosition(id, 300);
             en.JumpBack(id, 1000);
             en.RecordInsert(id, 0);
             d.Advance(200);
             en.StopAll();
         },
         0},
    };
    for (const auto& c : cases)
    {
        STappedEngine e;
        auto& vx = dynamic_cast<CVxAudioEngine&>(*e.engine);
        const int id = e.Load(path);
        e.engine->EnableSounds(c.sounds);
        c.act(*e.engine, *e.device, id);
        int state = -1;
        e.engine->GetTransportState(state);
        EXPECT_EQ(state, 0) << c.name << ": a sound is not a transport";
        if (c.soundMs == 0)
        {
            EXPECT_FALSE(e.device->IsRunning()) << c.name;
        }
        // Nothing is heard until the clock moves; then the whole sound, and its stream ends.
        e.device->Advance(400);
        e.engine->GetTransportState(state);
        EXPECT_FALSE(e.device->IsRunning()) << c.name;
        const auto [first, end] = SoundingSpan(*e.device);
        const int rate = e.device->m_stream.nSampleRate;
        EXPECT_NEAR(static_cast<double>(end - first), c.soundMs * rate / 1000.0, rate / 1000.0) << c.name;
        EXPECT_EQ(vx.SoundFramesPlayed() > 0, c.soundMs > 0) << c.name;
    }
}

TEST(AudioTransport, AnEngineSoundIsMixedIntoPlaybackAndTheBufferPlaysOn)
{
    STappedEngine e;
    const int id =
        e.Load(WriteSamplesWav(QStringLiteral("quiet-mix.wav"), MakeSignal({{2000, false}}, 44100)));
    e.engine->EnableSounds(true);
    ASSERT_EQ(e.engine->Play(id), kAudioOk);
    e.device->Advance(100);
    ASSERT_EQ(e.engine->JumpBack(id, 1000), kAudioOk);
    e.device->Advance(100);
    EXPECT_EQ(e.engine->IsPlaying(id), kAudioOk);
    EXPECT_EQ(e.Position(id), 100);
    const auto [first, end] = SoundingSpan(*e.device);
    EXPECT_NEAR(static_cast<double>(first), 44100 * 0.1, 44.1) << "the sound starts with the jump";
    EXPECT_NEAR(static_cast<double>(end - first), 44100 * 0.06, 44.1);
    e.engine->StopAll();
}

TEST(AudioTransport, EngineSoundsPlayOnTheSilentDeviceWithoutBlocking)
{
    auto engine = CreateAudioEngine(std::make_unique<CSilentDevice>());
    auto& vx = dynamic_cast<CVxAudioEngine&>(*engine);
    CAudioDevice* device = vx.Device();
    engine->SetTempFolder(MakeTestFolder(QStringLiteral("sound-temp")));
    engine->Open();
    int id = kNoBuffer;
    engine->CreateBuffer(id);
    engine->SetBufferFile(id, WriteToneWav(QStringLiteral("sound.wav"), 1000));
    ASSERT_EQ(engine->LoadFile(id, kMediaAudio), kAudioOk);
    engine->EnableSounds(true);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(engine->JumpBack(id, 500), kAudioOk);
    // The sound lasts 60 ms by the device's clock: a call that waited for it would return with all of it
    // played, however fast or busy the machine is.
    EXPECT_LT(vx.SoundFramesPlayed(), 2880) << "the call waited for its sound";
    int state = -1;
    engine->GetTransportState(state);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(device->IsRunning());
    // 60 ms at the sound stream's 48 kHz, then the stream stops.
    while ((device->IsRunning() || vx.SoundFramesPlayed() < 2880) && timer.elapsed() < 30000)
    {
        QThread::msleep(5);
        engine->GetTransportState(state);
    }
    EXPECT_EQ(vx.SoundFramesPlayed(), 2880);
    EXPECT_FALSE(device->IsRunning());
    // The device renders up to two blocks of 5 ms ahead of its clock.
    EXPECT_GE(timer.elapsed(), 45) << "the sound ran ahead of the device's clock";
}

namespace
{
// An engine over a device that holds the ms given, at the buffer's rate or (onlyRate) one it resamples to.
struct SHoldingEngine : STestEngine
{
    SHoldingEngine(int holdMs, int onlyRate, float level = 0.25f)
        : STestEngine(std::make_unique<CHoldingDevice>(holdMs, onlyRate, level),
                      QStringLiteral("holding-temp"))
    {
        device = static_cast<CHoldingDevice*>(pDevice);
    }
    CHoldingDevice* device = nullptr;
};

// A buffer of CD-rate mono at a constant level: every frame of it played is told from silence.
QString LevelWav(const QString& name, int ms)
{
    return WriteSamplesWav(name, std::vector<float>(static_cast<size_t>(44100) * ms / 1000, 0.5f));
}

struct SHoldCase
{
    int holdMs;
    int onlyRate; // 0: the device runs at the buffer's rate
};
constexpr SHoldCase kHoldCases[] = {{0, 0}, {300, 0}, {1500, 0}, {300, 48000}};
} // namespace

TEST(AudioTransport, AStopBeforeTheEndCutsTheSoundAtOnceWhereItWasHeard)
{
    const QString path = LevelWav(QStringLiteral("level-stop.wav"), 4000);
    for (const SHoldCase& c : kHoldCases)
    {
        SCOPED_TRACE(testing::Message() << "hold " << c.holdMs << " ms, device rate " << c.onlyRate);
        SHoldingEngine e(c.holdMs, c.onlyRate);
        const int id = e.Load(path);
        ASSERT_EQ(e.engine->Play(id), kAudioOk);
        e.device->Advance(2000);
        // The position is what the device has played, not what it was given.
        const int heard = 2000 - c.holdMs;
        EXPECT_NEAR(e.Position(id), heard, 10);
        e.engine->StopAll();
        EXPECT_EQ(e.device->aborts, 1) << "the stop waited for what the device holds";
        EXPECT_EQ(e.device->stops, 0);
        EXPECT_FALSE(e.device->IsRunning());
        // The listener heard it end where the position now stands, and nothing after.
        const int rate = e.device->m_stream.nSampleRate;
        EXPECT_NEAR(e.Position(id), heard, 10);
        EXPECT_NEAR(static_cast<double>(e.device->heardLoud), heard * rate / 1000.0, rate / 100.0);
        // Play again goes on from there: the audio ends after the rest of the buffer.
        ASSERT_EQ(e.engine->Play(id), kAudioOk);
        e.device->Advance(4000 - heard + c.holdMs - 100);
        EXPECT_EQ(e.engine->IsPlaying(id), kAudioOk);
        e.device->Advance(200);
        EXPECT_EQ(e.engine->IsPlaying(id), kAudioFalse);
        EXPECT_EQ(e.Position(id), 4000);
    }
}

TEST(AudioTransport, ClipsPlayedOneAfterAnotherAreHeardToTheirLastFrameThroughADeviceThatHoldsMuch)
{
    // As the audio view moves from clip to clip: each clip's range plays until its position reaches the clip
    // end or it no longer plays, then a stop and the next clip; the last runs to the end of the buffer.
    const QString path = LevelWav(QStringLiteral("level-clips.wav"), 2000);
    const int clips[][2] = {{0, 500}, {500, 1250}, {1250, 1300}, {1300, 2000}};
    for (const SHoldCase& c : kHoldCases)
    {
        SCOPED_TRACE(testing::Message() << "hold " << c.holdMs << " ms, device rate " << c.onlyRate);
        SHoldingEngine e(c.holdMs, c.onlyRate);
        const int id = e.Load(path);
        for (const auto& clip : clips)
        {
            ASSERT_EQ(e.engine->SetPlayRange(id, clip[0], clip[1], -1, 0), kAudioOk);
            ASSERT_EQ(e.engine->StartPlayRange(), kAudioOk);
            int ticks = 0;
            while (e.Position(id) < clip[1] && e.engine->IsPlaying(id) == kAudioOk && ++ticks < 1000)
                e.device->Advance(20);
            e.engine->StopAll();
            EXPECT_EQ(e.Position(id), clip[1]) << "clip from " << clip[0];
        }
        const int rate = e.device->m_stream.nSampleRate;
        EXPECT_EQ(e.device->droppedLoud, 0) << "audio the device held was dropped";
        EXPECT_EQ(e.device->aborts, 0);
        // Every frame of every clip (a resampler's filter rounds each clip's edges off by a few frames).
        EXPECT_NEAR(static_cast<double>(e.device->heardLoud), 2.0 * rate,
                    c.onlyRate ? 4 * rate / 1000.0 : 0.0);
    }
}

TEST(AudioTransport, TheSoundAtTheEndOfTheBufferIsHeardWholeThroughADeviceThatHoldsMuch)
{
    const QString path = WriteSamplesWav(QStringLiteral("quiet-end.wav"), MakeSignal({{500, false}}, 44100));
    for (const SHoldCase& c : kHoldCases)
    {
        SCOPED_TRACE(testing::Message() << "hold " << c.holdMs << " ms, device rate " << c.onlyRate);
        SHoldingEngine e(c.holdMs, c.onlyRate, 0.01f);
        auto& vx = dynamic_cast<CVxAudioEngine&>(*e.engine);
        const int id = e.Load(path);
        e.engine->EnableSounds(true);
        ASSERT_EQ(e.engine->Play(id), kAudioOk);
        int state = -1;
        for (int ticks = 0; ticks < 1000 && (e.device->IsRunning() || vx.SoundFramesPlayed() == 0); ++ticks)
        {
            e.device->Advance(20);
            e.engine->GetTransportState(state);
        }
        EXPECT_FALSE(e.device->IsRunning());
        EXPECT_EQ(e.device->droppedLoud, 0) << "the sound was cut";
        // The falling sweep of 150 ms at the sound stream's rate, less the quiet ends of its fades.
        const int rate = e.device->m_stream.nSampleRate;
        EXPECT_NEAR(static_cast<double>(e.device->heardLoud), 0.15 * rate, 0.01 * rate);
    }
}
