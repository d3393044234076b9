/*
 * Tests loading, transport, recording, saving and waveform peaks of the audio engine. Most tests
 * run on a manual clock: Advance moves playback or recording by an exact number of milliseconds,
 * so positions can be compared without waiting. BufferReleased is watched through signal spies,
 * and the tests run the event loop before they count. One test uses the silent device to cover
 * real time, and a few measure processor time or poll for background work.
 */
#include "platform/audio/audiodevice.h"
#include "platform/audio/vxaudioengine.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/platform/audio/signals.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ctime>

#include <cmath>

namespace
{
// An engine on a manual clock, open, with its temporary files in the test run.
struct SManualEngine : STestEngine
{
    SManualEngine() : STestEngine(std::make_unique<CManualClockDevice>(), QStringLiteral("engine-temp"))
    {
        // The cast is valid because the constructor has just passed in a device of this type. The
        // pointer owns nothing and may be used only while that device lives.
        clock = static_cast<CManualClockDevice*>(pDevice);
    }
    CManualClockDevice* clock = nullptr;
};

// Reads the whole buffer as interleaved floats, so the result holds frames times channels values
// and index i is a frame number only for mono audio.
std::vector<float> Frames(CAudioEngine& engine, int id)
{
    int64_t frames = 0;
    engine.GetLengthSamples(id, frames);
    SAudioFormat f;
    engine.GetFormat(id, f);
    std::vector<float> data(static_cast<size_t>(frames) * f.nChannels);
    engine.ReadFrames(id, 0, data.data(), frames);
    data.resize(static_cast<size_t>(frames) * f.nChannels);
    return data;
}
} // namespace

TEST(AudioEngine, WavLoadsWithItsFormatAndLength)
{
    SManualEngine e;
    const int id = e.Load(WriteToneWav(QStringLiteral("load.wav"), 1500, SAudioFormat{22050, 16, 2}));
    SAudioFormat f;
    ASSERT_EQ(e.engine->GetFormat(id, f), kAudioOk);
    EXPECT_EQ(f, (SAudioFormat{22050, 16, 2}));
    EXPECT_EQ(e.Length(id), 1500);
    int kind = -1;
    EXPECT_EQ(e.engine->GetKind(id, kind), kAudioOk);
    EXPECT_EQ(kind, kBufferPcm);
    EXPECT_EQ(e.engine->IsEmpty(id), kAudioFalse);
    EXPECT_EQ(e.engine->IsModified(id), kAudioFalse);
    EXPECT_EQ(e.engine->IsReady(id), kAudioOk);
}

TEST(AudioEngine, LoadFailuresHaveTheirCodes)
{
    SManualEngine e;
    const QString folder = MakeTestFolder(QStringLiteral("loadfail"));
    QFile text(folder + QStringLiteral("/notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The name ends in .wav but the content is plain text, so the load has to judge the file by
    // what is in it.
    text.write("this is no audio at all, only text pretending to be a file of sound");
    text.close();
    struct
    {
        const char* name;
        QString path;
        int media;
        AudioResult expected;
    } cases[] = {
        {"missing", folder + QStringLiteral("/missing.wav"), kMediaAudio, kAudioErrFileNotFound},
        {"not audio", text.fileName(), kMediaAudio, kAudioErrUnsupportedFile},
        {"amr not available", text.fileName(), kMediaAmrWbPlus, kAudioErrNotAvailable},
        {"no file named", QString(), kMediaAudio, kAudioErrNoFile},
        // The limit of a buffer's format holds for files too.
        {"1 MHz WAV",
         WriteToneWav(folder + QStringLiteral("/megahertz.wav"), 10, SAudioFormat{1000000, 16, 1}),
         kMediaAudio, kAudioErrUnsupportedFile},
        {"a folder", folder, kMediaAudio, kAudioErrUnsupportedFile},
    };
    for (const auto& c : cases)
    {
        int id = kNoBuffer;
        // Each case gets a new buffer, so the check for emptiness afterwards cannot be affected by
        // an earlier load.
        e.engine->CreateBuffer(id);
        // An empty path means that SetBufferFile is not called at all, which is what leads to
        // kAudioErrNoFile.
        if (!c.path.isEmpty())
            e.engine->SetBufferFile(id, c.path);
        EXPECT_EQ(e.engine->LoadFile(id, c.media), c.expected) << c.name;
        EXPECT_EQ(e.engine->IsEmpty(id), kAudioOk) << c.name;
    }
    // No buffer has this number, so the number is refused before a file matters.
    EXPECT_EQ(e.engine->LoadFile(999, kMediaAudio), kAudioErrInvalidBuffer);
    int id = kNoBuffer;
    e.engine->CreateBuffer(id);
    EXPECT_EQ(e.engine->SetFormat(id, SAudioFormat{384000, 16, 1}), kAudioOk);
    // 384000 Hz is accepted and 1000000 Hz refused, the same rate that the file case above is
    // turned away for.
    EXPECT_EQ(e.engine->SetFormat(id, SAudioFormat{1000000, 16, 1}), kAudioErrInvalidArgument);
}

TEST(AudioEngine, ClearBufferLeavesNothingToSave)
{
    SManualEngine e;
    const QString wav = WriteToneWav(QStringLiteral("clear.wav"), 700);
    const int id = e.Load(wav);
    // The flag is set by hand so that the check after ClearBuffer shows it being reset and not
    // merely never set.
    ASSERT_EQ(e.engine->SetChanged(id, true), kAudioOk);
    ASSERT_EQ(e.engine->ClearBuffer(id), kAudioOk);
    EXPECT_EQ(e.engine->IsEmpty(id), kAudioOk);
    EXPECT_EQ(e.engine->IsModified(id), kAudioFalse);
    // The file is not named again: clearing drops the audio but keeps the buffer's path, so a
    // plain load brings back the 700 ms.
    EXPECT_EQ(e.engine->LoadFile(id, kMediaAudio), kAudioOk);
    EXPECT_EQ(e.Length(id), 700);
}

TEST(AudioEngine, PlaybackFollowsTheClockAndReleasesTheBufferAtTheEnd)
{
    SManualEngine e;
    const int id = e.Load(WriteToneWav(QStringLiteral("play.wav"), 1000));
    QSignalSpy released(e.engine.get(), &CAudioEngine::BufferReleased);
    ASSERT_EQ(e.engine->SetPosition(id, 200), kAudioOk);
    ASSERT_EQ(e.engine->Play(id), kAudioOk);
    EXPECT_EQ(e.engine->IsPlaying(id), kAudioOk);
    int state = 0;
    e.engine->GetTransportState(state);
    EXPECT_EQ(state, kTransportPlaying);
    e.clock->Advance(300);
    EXPECT_EQ(e.Position(id), 500);
    // From 500 ms only 500 remain, so advancing by 600 runs past the end; playback stops by itself
    // and the position rests at 1000, not 1100.
    e.clock->Advance(600);
    EXPECT_EQ(e.engine->IsPlaying(id), kAudioFalse);
    EXPECT_EQ(e.Position(id), 1000);
    // Pending events are run first so that a release delivered through the event loop is counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.at(0).at(0).toInt(), id);
    EXPECT_EQ(released.at(0).at(1).toInt(), kReleasePlay);
}

TEST(AudioEngine, PlayRangeStopsAtItsEndAndHonoursTheStopPosition)
{
    struct
    {
        const char* name;
        int begin, end, stopAt;
        int advance;
        int expectedPosition;
        bool stillPlaying;
    } cases[] = {
        {"stops at range end", 200, 400, -1, 500, 400, false},
        {"returns to stop position", 200, 400, 200, 500, 200, false},
        {"end beyond length is cut", 900, 5000, -1, 200, 1000, false},
        {"end -1 plays to the end", 100, -1, -1, 950, 1000, false},
        {"still inside the range", 100, 600, 100, 250, 350, true},
    };
    for (const auto& c : cases)
    {
        // A separate engine for each case keeps a range or position from one case out of the next.
        SManualEngine e;
        const int id = e.Load(WriteToneWav(QStringLiteral("range.wav"), 1000));
        ASSERT_EQ(e.engine->SetPlayRange(id, c.begin, c.end, c.stopAt, 0), kAudioOk) << c.name;
        ASSERT_EQ(e.engine->StartPlayRange(), kAudioOk) << c.name;
        e.clock->Advance(c.advance);
        EXPECT_EQ(e.engine->IsPlaying(id), c.stillPlaying ? kAudioOk : kAudioFalse) << c.name;
        EXPECT_EQ(e.Position(id), c.expectedPosition) << c.name;
    }
}

TEST(AudioEngine, RefusedRangeLeavesNothingToStart)
{
    SManualEngine e;
    const int id = e.Load(WriteToneWav(QStringLiteral("stale.wav"), 1000));
    ASSERT_EQ(e.engine->SetPlayRange(id, 100, 200, -1, 0), kAudioOk);
    // The end lies before the begin, so the range is refused. The earlier valid range must be
    // dropped too, or StartPlayRange would play 100 to 200, which the caller no longer asked for.
    EXPECT_EQ(e.engine->SetPlayRange(id, 500, 100, -1, 0), kAudioErrInvalidArgument);
    EXPECT_NE(e.engine->StartPlayRange(), kAudioOk);
    EXPECT_EQ(e.engine->IsPlaying(id), kAudioFalse);
}

TEST(AudioEngine, StoppedPositionMovesCursorAndClampsToTheAudio)
{
    SManualEngine e;
    const int id = e.Load(WriteToneWav(QStringLiteral("pos.wav"), 1000));
    struct
    {
        int set;
        int expected;
    } cases[] = {{250, 250}, {-40, 0}, {5000, 1000}, {1000, 1000}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(e.engine->SetPosition(id, c.set), kAudioOk);
        EXPECT_EQ(e.Position(id), c.expected) << c.set;
        // The start value of -1 is never a correct result, so a GetCursor that wrote nothing would
        // be noticed.
        int64_t cursor = -1;
        e.engine->GetCursor(id, cursor, -1);
        // The flag -1 returns frames: 250 ms is 250 * 44100 / 1000 = 11025.
        EXPECT_EQ(cursor, static_cast<int64_t>(c.expected) * 44100 / 1000) << c.set;
    }
    e.engine->SetPosition(id, 500);
    // 500 - 700 would be negative, so the jump stops at 0, and the jump forward is then measured
    // from there.
    e.engine->JumpBack(id, 700);
    EXPECT_EQ(e.Position(id), 0);
    e.engine->JumpForward(id, 300);
    EXPECT_EQ(e.Position(id), 300);
}

TEST(AudioEngine, SeekWhilePlayingContinuesFromTheNewPosition)
{
    SManualEngine e;
    const int id = e.Load(WriteToneWav(QStringLiteral("seek.wav"), 2000));
    ASSERT_EQ(e.engine->Play(id), kAudioOk);
    e.clock->Advance(100);
    // The seek does not stop playback: 200 ms of clock after the move to 1500 gives 1700, and the
    // 100 ms played before no longer count.
    ASSERT_EQ(e.engine->SetPosition(id, 1500), kAudioOk);
    EXPECT_EQ(e.engine->IsPlaying(id), kAudioOk);
    e.clock->Advance(200);
    EXPECT_EQ(e.Position(id), 1700);
}

TEST(AudioEngine, SpeedKeepsStepsAndPlaysFaster)
{
    SManualEngine e;
    struct
    {
        int set;
        int expected;
    } cases[] = {{0, 0}, {100, 100}, {149, 100}, {150, 200}, {5000, 1200}, {-300, 0}};
    for (const auto& c : cases)
    {
        e.engine->SetSpeed(c.set);
        int speed = -1;
        e.engine->GetSpeed(speed);
        EXPECT_EQ(speed, c.expected) << c.set;
    }
    const int id = e.Load(WriteToneWav(QStringLiteral("speed.wav"), 3000));
    e.engine->SetSpeed(1000); // twice normal speed
    ASSERT_EQ(e.engine->Play(id), kAudioOk);
    e.clock->Advance(500);
    // At double speed 500 ms of clock covers about 1000 ms of audio; the tolerance allows for
    // positions that are not exact to the millisecond while the speed is changed.
    EXPECT_NEAR(e.Position(id), 1000, 20);
    e.engine->SetSpeed(0);
    e.clock->Advance(500);
    // Speed 0 is normal speed, not a stop, and takes effect during playback: 1000 + 500 = 1500.
    EXPECT_NEAR(e.Position(id), 1500, 20);
}

TEST(AudioEngine, VolumeIsClampedPerChannel)
{
    SManualEngine e;
    struct
    {
        int left, right, expectedLeft, expectedRight;
    } cases[] = {{0, 0, 0, 0}, {-2000, 400, -2000, 400}, {-90000, 90000, kVolumeMin, kVolumeMax}};
    for (const auto& c : cases)
    {
        e.engine->SetVolume(c.left, c.right);
        // Starting from 1 makes the case that expects 0 and 0 fail if GetVolume does not write its
        // results.
        int l = 1, r = 1;
        e.engine->GetVolume(l, r);
        EXPECT_EQ(l, c.expectedLeft);
        EXPECT_EQ(r, c.expectedRight);
    }
}

TEST(AudioEngine, RecordingTwoSecondsOfClockGivesTwoSecondsOfAudio)
{
    SManualEngine e;
    int id = kNoBuffer;
    e.engine->CreateBuffer(id);
    // The format is set before recording because the new buffer has no audio to take one from.
    e.engine->SetFormat(id, SAudioFormat{22050, 16, 1});
    QSignalSpy released(e.engine.get(), &CAudioEngine::BufferReleased);
    e.clock->SetInputLevel(0.5f);
    ASSERT_EQ(e.engine->RecordInsert(id, 0), kAudioOk);
    EXPECT_EQ(e.engine->IsRecording(id), kAudioOk);
    int state = 0;
    e.engine->GetTransportState(state);
    EXPECT_EQ(state, kTransportRecording);
    e.clock->Advance(2000);
    // The length already grows while the recording runs; it is checked again after the stop to
    // show that nothing is lost or added.
    EXPECT_EQ(e.Length(id), 2000);
    ASSERT_EQ(e.engine->StopAll(), kAudioOk);
    EXPECT_EQ(e.engine->IsRecording(id), kAudioFalse);
    EXPECT_EQ(e.Length(id), 2000);
    EXPECT_EQ(e.Position(id), 2000);
    EXPECT_EQ(e.engine->IsModified(id), kAudioOk);
    const std::vector<float> data = Frames(*e.engine, id);
    // Two seconds at 22050 frames per second in mono are 44100 samples.
    ASSERT_EQ(data.size(), 44100u);
    EXPECT_NEAR(data[1000], 0.5f, 0.001f);
    QCoreApplication::processEvents();
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released.at(0).at(1).toInt(), kReleaseRecord);
}

TEST(AudioEngine, RecordInsertShiftsAndRecordOverReplaces)
{
    struct
    {
        const char* name;
        bool insert;
        int at;
        int recordMs;
        int expectedLength;
    } cases[] = {
        {"insert in the middle", true, 500, 300, 1300},
        {"over in the middle", false, 500, 300, 1000},
        {"over past the end grows", false, 800, 500, 1300},
    };
    for (const auto& c : cases)
    {
        SManualEngine e;
        // The amplitude of 0.0 makes the file silent, so any sample near 0.25 must come from the
        // recording.
        const int id = e.Load(WriteToneWav(QStringLiteral("rec.wav"), 1000, SAudioFormat{}, 0.0));
        e.clock->SetInputLevel(0.25f);
        e.engine->SetPosition(id, c.at);
        // Both calls start at the play position. Insert moves the following audio back, giving
        // 1000 + 300 = 1300 ms; over replaces it and lengthens the buffer only past its end, 800 +
        // 500 = 1300 ms.
        ASSERT_EQ(c.insert ? e.engine->RecordInsert(id, 0) : e.engine->RecordOver(id, 0), kAudioOk) << c.name;
        e.clock->Advance(c.recordMs);
        e.engine->StopBuffer(id);
        EXPECT_EQ(e.Length(id), c.expectedLength) << c.name;
        const std::vector<float> data = Frames(*e.engine, id);
        // Multiplying by 441 and dividing by 10 converts milliseconds to frames at 44100 Hz in
        // whole numbers: 500 ms is 22050 and 300 ms is 13230.
        const size_t at = static_cast<size_t>(c.at) * 441 / 10;
        const size_t n = static_cast<size_t>(c.recordMs) * 441 / 10;
        // The samples on both sides of each join are checked, so a recording placed one frame too
        // early or too late fails.
        EXPECT_FLOAT_EQ(data[at - 1], 0.0f) << c.name;
        EXPECT_NEAR(data[at], 0.25f, 0.001f) << c.name;
        EXPECT_NEAR(data[at + n - 1], 0.25f, 0.001f) << c.name;
        // When the recording runs past the old end it is the last audio in the buffer, and there
        // is no sample after it to look at.
        if (at + n < data.size())
        {
            EXPECT_FLOAT_EQ(data[at + n], 0.0f) << c.name;
        }
    }
}

TEST(AudioEngine, SavedWavKeepsSamplesAndFormat)
{
    const SAudioFormat formats[] = {{44100, 16, 1}, {22050, 8, 1}, {48000, 24, 2}, {16000, 32, 2}};
    for (const SAudioFormat& format : formats)
    {
        SManualEngine e;
        const QString folder = MakeTestFolder(QStringLiteral("save"));
        const int id = e.Load(WriteToneWav(folder + QStringLiteral("/source.wav"), 700, format));
        const std::vector<float> before = Frames(*e.engine, id);
        // The spy is created after the load, so the single release it counts belongs to the save.
        QSignalSpy released(e.engine.get(), &CAudioEngine::BufferReleased);
        const QString target = folder + QStringLiteral("/saved.wav");
        // The buffer is pointed at a second file, which leaves the source as it was and makes the
        // reload read only what was saved.
        e.engine->SetBufferFile(id, target);
        e.engine->SetChanged(id, true);
        ASSERT_EQ(e.engine->SaveBuffer(id), kAudioOk) << format.nBits;
        EXPECT_EQ(e.engine->IsModified(id), kAudioFalse);
        QCoreApplication::processEvents();
        ASSERT_EQ(released.count(), 1);
        EXPECT_EQ(released.at(0).at(1).toInt(), kReleaseSave);

        const int again = e.Load(target);
        SAudioFormat f;
        e.engine->GetFormat(again, f);
        EXPECT_EQ(f, format);
        const std::vector<float> after = Frames(*e.engine, again);
        ASSERT_EQ(after.size(), before.size());
        // One step of 8-bit audio is 1/128 of full scale; for the other depths the allowance is
        // one 16-bit step.
        const float tolerance = format.nBits == 8 ? 1.0f / 128 : 1.0f / 32768;
        // Testing every 97th value keeps the loop short, and since 97 is odd the steps alternate
        // between the left and right channel of stereo audio.
        for (size_t i = 0; i < after.size(); i += 97)
            ASSERT_NEAR(after[i], before[i], tolerance) << format.nBits << " at " << i;
        // Hidden files are listed too, so a leftover working file with "saving" in its name would
        // be found.
        EXPECT_TRUE(
            QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral("saving")).isEmpty());
    }
}

TEST(AudioEngine, SavingOverItsOwnSourceAfterAnEditKeepsTheAudio)
{
    SManualEngine e;
    const QString path =
        WriteToneWav(MakeTestFolder(QStringLiteral("selfsave")) + QStringLiteral("/own.wav"), 1000);
    const int id = e.Load(path);
    e.clock->SetInputLevel(0.125f);
    // Recording at the very end appends, so the result is 1000 ms of loaded tone followed by 250
    // ms at 0.125.
    e.engine->SetPosition(id, 1000);
    e.engine->RecordInsert(id, 0);
    e.clock->Advance(250);
    e.engine->StopAll();
    const std::vector<float> before = Frames(*e.engine, id);
    // The target is the file the buffer was loaded from, so the save must not destroy audio it
    // still has to read.
    ASSERT_EQ(e.engine->SaveBuffer(id), kAudioOk);
    const int again = e.Load(path);
    EXPECT_EQ(e.Length(again), 1250);
    const std::vector<float> after = Frames(*e.engine, again);
    ASSERT_EQ(after.size(), before.size());
    // Sample 1000 lies in the part that came from the file and the last sample in the recorded
    // part, so both origins are compared.
    EXPECT_NEAR(after[1000], before[1000], 1.0f / 32768);
    EXPECT_NEAR(after.back(), 0.125f, 1.0f / 32768);
}

TEST(AudioEngine, FailedSaveKeepsTheOldFileAndTheModifiedFlag)
{
    SManualEngine e;
    const QString folder = MakeTestFolder(QStringLiteral("savefail"));
    const int id = e.Load(WriteToneWav(folder + QStringLiteral("/a.wav"), 300));
    e.engine->SetChanged(id, true);
    // Nothing can create a folder under /proc, so the save fails whatever rights the test runs
    // with.
    e.engine->SetBufferFile(id, QStringLiteral("/proc/no-such-dir/out.wav"));
    EXPECT_LT(e.engine->SaveBuffer(id), 0);
    EXPECT_EQ(e.engine->IsModified(id), kAudioOk);
    EXPECT_EQ(e.Length(id), 300);
}

TEST(AudioEngine, TenHourWavOpensWithoutBeingRead)
{
    // Ten hours are 1,587,600,000 frames. The sparse file has that length without taking the disk
    // space.
    const QString path = WriteSparseWav(QStringLiteral("tenhours.wav"), int64_t(10) * 3600 * 44100);
    SManualEngine e;
    // CPU time, which a busy machine does not stretch: reading ten hours of audio costs seconds of it.
    const double openStart = ThreadCpuMilliseconds();
    const int id = e.Load(path);
    EXPECT_LT(ThreadCpuMilliseconds() - openStart, 1000.0) << "the open read the file";
    EXPECT_EQ(e.Length(id), 36000000);
    // A summary needs every sample, so one that was ready this early would mean that the load had
    // gone through the file.
    EXPECT_FALSE(dynamic_cast<CVxAudioEngine&>(*e.engine).PeaksReady(id)) << "the open read the file";
    ASSERT_EQ(e.engine->SetPosition(id, 9 * 3600 * 1000), kAudioOk);
    ASSERT_EQ(e.engine->Play(id), kAudioOk);
    e.clock->Advance(100);
    // Nine hours are 32,400,000 ms, which still fits an int; playing from there shows that the
    // engine can reach a far position directly.
    EXPECT_EQ(e.Position(id), 9 * 3600 * 1000 + 100);
    e.engine->StopAll();
    // The summary still being built in the background does not hold up the engine's end: the process's CPU
    // time (every thread's) across the end stays far below what the rest of the summary would cost.
    const auto processCpuMs = []
    {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    };
    const double endStart = processCpuMs();
    e.engine.reset();
    EXPECT_LT(processCpuMs() - endStart, 1000.0) << "the end waited for the whole summary";
}

// Polls until the buffer's waveform summary is complete, at most a few seconds.
bool WaitForPeaks(CAudioEngine& engine, int id)
{
    // A reference cast throws if the engine is of another type, so the helper works only with
    // CVxAudioEngine.
    auto& vx = dynamic_cast<CVxAudioEngine&>(engine);
    QElapsedTimer timer;
    timer.start();
    while (!vx.PeaksReady(id) && timer.elapsed() < 10000)
        QThread::msleep(5);
    // Asking once more counts a summary that was finished during the last sleep; after 10 seconds
    // without one the result is false.
    return vx.PeaksReady(id);
}

TEST(AudioEngine, WaveformSummaryIsBuiltAfterOpenAndAfterARecording)
{
    SManualEngine e;
    const QString path = WriteToneWav(QStringLiteral("summary.wav"), 60000);
    const int id = e.Load(path);
    // Ready without a view having asked for it.
    EXPECT_TRUE(WaitForPeaks(*e.engine, id));

    int take = kNoBuffer;
    e.engine->CreateBuffer(take);
    e.engine->SetFormat(take, SAudioFormat{22050, 16, 1});
    e.clock->SetInputLevel(0.5f);
    ASSERT_EQ(e.engine->RecordInsert(take, 0), kAudioOk);
    e.clock->Advance(1000);
    ASSERT_EQ(e.engine->StopAll(), kAudioOk);
    EXPECT_TRUE(WaitForPeaks(*e.engine, take));
    float lo = 0.0f, hi = 0.0f;
    // One column of 22050 frames spans the whole second recorded, so its maximum must be the input
    // level.
    ASSERT_EQ(e.engine->GetPeaks(take, 0, 22050, 1, &lo, &hi), kAudioOk);
    EXPECT_NEAR(hi, 0.5f, 0.001f);
}

TEST(AudioEngine, Mp3PlaysFromAPositionAndReportsItsByteOffset)
{
    VX_REQUIRE_FIXTURES();
    SManualEngine e;
    const QString path = FixtureBookPath(QStringLiteral("z3986-dontworry/speechgen0001.mp3"));
    const int id = e.Load(path);
    int kind = -1;
    e.engine->GetKind(id, kind);
    EXPECT_EQ(kind, kBufferCompressed);
    const int length = e.Length(id);
    // With more than 1500 ms the 300 ms played from the middle cannot reach the end, so the
    // position below is exact.
    ASSERT_GT(length, 1500);
    int64_t first = -1;
    // The offset at the start is kept for comparison, since audio need not begin at byte 0 of the
    // file.
    ASSERT_EQ(e.engine->GetByteOffset(id, first), kAudioOk);
    e.engine->SetPosition(id, length / 2);
    ASSERT_EQ(e.engine->Play(id), kAudioOk);
    e.clock->Advance(300);
    EXPECT_EQ(e.Position(id), length / 2 + 300);
    int64_t middle = -1;
    ASSERT_EQ(e.engine->GetByteOffset(id, middle), kAudioOk);
    const qint64 size = QFileInfo(path).size();
    EXPECT_GT(middle, first);
    // The bounds are wide because half the time need not be exactly half the bytes.
    EXPECT_GT(middle, size / 4);
    EXPECT_LT(middle, size);
    e.engine->StopAll();
    // A compressed buffer is not edited.
    EXPECT_EQ(e.engine->RecordInsert(id, 0), kAudioErrCompressed);
}

TEST(AudioEngine, CloseStopsTheTransportAndForgetsTheBuffer)
{
    SManualEngine e;
    const int id = e.Load(WriteToneWav(QStringLiteral("close.wav"), 500));
    QSignalSpy released(e.engine.get(), &CAudioEngine::BufferReleased);
    // The buffer is closed while it plays, so CloseBuffer itself has to stop the transport. The
    // spy then expects one release, not one for the stop and another for the close.
    e.engine->Play(id);
    bool busy = false;
    e.engine->IsBusy(id, busy);
    EXPECT_TRUE(busy);
    EXPECT_EQ(e.engine->CloseBuffer(id), kAudioOk);
    // The number is no longer known, so the answer is an error and not kAudioFalse, which would
    // mean an existing buffer that is not playing.
    EXPECT_EQ(e.engine->IsPlaying(id), kAudioErrInvalidBuffer);
    int state = -1;
    e.engine->GetTransportState(state);
    EXPECT_EQ(state, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(released.count(), 1);
}

TEST(AudioEngine, SilentDevicePlaysInRealTime)
{
    auto engine = CreateAudioEngine(std::make_unique<CSilentDevice>());
    engine->Open();
    int id = kNoBuffer;
    engine->CreateBuffer(id);
    engine->SetBufferFile(id, WriteToneWav(QStringLiteral("silent.wav"), 300));
    ASSERT_EQ(engine->LoadFile(id, kMediaAudio), kAudioOk);
    QSignalSpy released(engine.get(), &CAudioEngine::BufferReleased);
    ASSERT_EQ(engine->Play(id), kAudioOk);
    // No clock is advanced here. The wait runs the event loop until the release arrives, and 2
    // seconds leave ample room for 300 ms of audio.
    EXPECT_TRUE(released.wait(2000));
    EXPECT_EQ(engine->IsPlaying(id), kAudioFalse);
    int ms = 0;
    engine->GetPosition(id, ms);
    EXPECT_EQ(ms, 300);
}

TEST(AudioEngine, LameMp3KnowsItsLengthAndByteOffsetsWithoutAScanAtOpen)
{
    const QString folder = MakeTestFolder(QStringLiteral("lame"));
    const QString wav = WriteToneWav(folder + QStringLiteral("/tone.wav"), 4000);
    const QString mp3 = folder + QStringLiteral("/tone.mp3");
    QProcess lame;
    lame.start(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("64"),
                                        QStringLiteral("-m"), QStringLiteral("m"), wav, mp3});
    // A program that cannot be started also makes waitForFinished return false, so a missing
    // encoder skips the test instead of failing it.
    if (!lame.waitForFinished(60000) || lame.exitCode() != 0)
        GTEST_SKIP() << "the lame command line is not installed";
    SManualEngine e;
    const int id = e.Load(mp3);
    EXPECT_EQ(e.Length(id), 4000);
    const qint64 size = QFileInfo(mp3).size();
    struct
    {
        int ms;
        double share;
    } cases[] = {{0, 0.0}, {1000, 0.25}, {2000, 0.5}, {3900, 0.975}};
    for (const auto& c : cases)
    {
        e.engine->SetPosition(id, c.ms);
        int64_t offset = -1;
        ASSERT_EQ(e.engine->GetByteOffset(id, offset), kAudioOk);
        EXPECT_NEAR(static_cast<double>(offset) / size, c.share, 0.03) << c.ms;
    }
}

TEST(AudioEngine, PeaksOfAColumnHoldingOneLoudWordAreExactAtEveryZoom)
{
    // Twenty seconds of quiet hiss with one loud word, then cut and pasted so that the buffer reads its file
    // through several segments at offsets that are not block-aligned.
    constexpr int kRate = 22050;
    std::vector<float> samples = MakeSignal({{20000, false}}, kRate, 1, 0.0f, 0.01f);
    // The word starts at frame 272207 and lasts 3307 frames, a small part of the 441000 in the
    // file.
    const int64_t word = 12345 * kRate / 1000;
    for (int64_t f = 0; f < kRate * 150 / 1000; ++f)
        samples[static_cast<size_t>(word + f)] = 0.9f * static_cast<float>(std::sin(f * 0.3));
    SManualEngine e;
    const int id = e.Load(WriteSamplesWav(QStringLiteral("word.wav"), samples, SAudioFormat{kRate, 16, 1}));
    ASSERT_EQ(e.engine->SetSelection(id, 2000, 3001, 0), kAudioOk);
    ASSERT_EQ(e.engine->Copy(id), kAudioOk);
    ASSERT_EQ(e.engine->DeleteSelection(id), kAudioOk);
    // After the cut, 7013 ms is 8014 ms in the file. The buffer then reads 0-2000, 3001-8014,
    // 2000-3001 and 8014 to the end: four stretches, with the word back at its old time.
    ASSERT_EQ(e.engine->SetPosition(id, 7013), kAudioOk);
    ASSERT_EQ(e.engine->Paste(id), kAudioOk);
    const std::vector<float> audio = Frames(*e.engine, id);
    const int64_t length = static_cast<int64_t>(audio.size());
    for (const int64_t perColumn :
         {int64_t{37}, int64_t{1024}, int64_t{16385}, int64_t{40000}, int64_t{300001}, length / 3, length})
    {
        // The division rounds up so that a last, shorter column is included: 441000 frames at
        // 40000 per column give 12 columns, the last with 1000 frames.
        const int count = static_cast<int>((length + perColumn - 1) / perColumn);
        std::vector<float> mins(static_cast<size_t>(count)), maxs(static_cast<size_t>(count));
        ASSERT_EQ(e.engine->GetPeaks(id, 0, perColumn, count, mins.data(), maxs.data()), kAudioOk);
        bool loudSeen = false;
        for (int c = 0; c < count; ++c)
        {
            // Each column's bounds start from its own first sample.
            float lo = audio[static_cast<size_t>(c * perColumn)], hi = lo;
            // The end is limited to the audio's length, as the last column may reach past it.
            for (int64_t f = c * perColumn; f < std::min(length, (c + 1) * perColumn); ++f)
            {
                lo = std::min(lo, audio[static_cast<size_t>(f)]);
                hi = std::max(hi, audio[static_cast<size_t>(f)]);
            }
            // The comparison is exact, not within a tolerance: a column's bounds must be sample
            // values that really occur in it, whether or not they were taken from a summary.
            ASSERT_EQ(mins[static_cast<size_t>(c)], lo) << perColumn << " column " << c;
            ASSERT_EQ(maxs[static_cast<size_t>(c)], hi) << perColumn << " column " << c;
            loudSeen = loudSeen || hi > 0.8f;
        }
        // This guards the test itself: if the edits had lost the word, the bounds could still
        // agree with the audio and nothing else would fail.
        EXPECT_TRUE(loudSeen) << "the word is drawn at " << perColumn << " frames per column";
    }
}
