/*
 * Checks CAudioCtl from loading and playing through recording and saving to the notification
 * sounds, including what it answers when the engine is absent or fails. Apart from one real-time
 * test, audio time moves only when a test advances the engine's clock, so positions can be
 * compared exactly. Forced engine answers and call counts show whether a failure stops the steps
 * that would follow it. CRecordingPrompt collects the messages meant for the user, and AudioNotify
 * signals are counted after the event queue has run. Settings, hooks and the trace flag are
 * global, so tests that change them put them back.
 */
#include "document/audio/audioctl.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/fakeaudioengine.h"
#include "platform/audio/vxaudioengine.h"
#include "tests/document/audio/fakecontrol.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/platform/audio/signals.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// The clip carries its source path, so LoadClip and PlayClip can load the file into the given
// buffer by themselves.
AUDIOINFO Clip(int buffer, const QString& src, int begin, int end)
{
    AUDIOINFO clip;
    clip.m_nBuffer = buffer;
    clip.m_bstrSrc = src;
    clip.m_nClipBegin = begin;
    clip.m_nClipEnd = end;
    return clip;
}

// Answers one GET on 127.0.0.1 with the bytes of a file; the port is chosen by the system.
class COneShotHttpServer
{
public:
    // The socket is bound and listening before the constructor returns, so Port() is valid and a
    // client may connect at once, even if the thread has not reached accept yet.
    explicit COneShotHttpServer(const QByteArray& body)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, which lets the system choose a free one; getsockname then reads back
        // which it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::listen(m_listen, 1);
        // The thread has its own copy of the body but reads m_listen through this, so the object
        // must stay alive until the thread is joined.
        m_thread = std::thread(
            [this, body]
            {
                const int c = ::accept(m_listen, nullptr, nullptr);
                // This happens when the server is destroyed before a client came: the thread ends
                // without an answer.
                if (c < 0)
                    return;
                // The request is read once and not examined, so whatever path is asked for gets
                // the same body.
                char buf[4096];
                (void)::read(c, buf, sizeof buf);
                const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                                        QByteArray::number(body.size()) + "\r\n\r\n";
                (void)::write(c, head.constData(), head.size());
                (void)::write(c, body.constData(), body.size());
                ::close(c);
            });
    }
    // Shutting the listening socket down wakes a thread still waiting in accept; without that the
    // join could wait for ever. The join itself is required, since destroying a joinable
    // std::thread terminates the program.
    ~COneShotHttpServer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    int Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};
} // namespace

TEST(AudioCtlWithoutEngine, EveryOperationAnswersItsNeutralValue)
{
    CAudioCtl ctl;
    AUDIOINFO clip = Clip(0, QStringLiteral("/x/a.wav"), 0, 1000);
    // CloseBuffer takes the id by reference and sets it to -1, which the row after it checks. That
    // works because the initialisers in a braced list are evaluated from first to last.
    int id = 3;
    struct
    {
        // One wide integer type holds flags, lengths and ids alike. The neutral value is -1 where
        // 0 would be a real answer, such as a buffer id, a position or the normal speed, and 0 for
        // flags and lengths.
        const char* name;
        long long value;
        long long expected;
    } cases[] = {
        {"InitEngine", ctl.InitEngine(), -1},
        {"CreateBuffer", ctl.CreateBuffer(), -1},
        {"FindBufferByFileName", ctl.FindBufferByFileName(QStringLiteral("/x/a.wav")), -1},
        {"Load", ctl.Load(0, QStringLiteral("/x/a.wav"), 0), 0},
        {"LoadClip", ctl.LoadClip(&clip), 0},
        {"SaveBuffer", ctl.SaveBuffer(0, false), 0},
        {"SaveClipBuffer", ctl.SaveClipBuffer(&clip), 0},
        {"CloseBuffer", ctl.CloseBuffer(id), 0},
        {"CloseBuffer id", id, -1},
        {"IsBufferEmpty", ctl.IsBufferEmpty(0), 0},
        {"IsBufferReady", ctl.IsBufferReady(0), 0},
        {"IsBufferModified", ctl.IsBufferModified(0), 0},
        {"IsBufferBusy", ctl.IsBufferBusy(-1), 0},
        {"GetBufferKind", ctl.GetBufferKind(0), -1},
        {"IsPcmBuffer", ctl.IsPcmBuffer(0), 0},
        {"Play", ctl.Play(0), 0},
        {"PlayRange", ctl.PlayRange(0, 0, 100, -1, 100), 0},
        {"PlayPhrase", ctl.PlayPhrase(0, 1, 100, 1000), 0},
        {"PlayClip", ctl.PlayClip(&clip, 0), 0},
        {"GetTransportState", ctl.GetTransportState(), 0},
        {"IsBusy", ctl.IsBusy(), 0},
        {"IsPlaying", ctl.IsPlaying(0), 0},
        {"IsRecording", ctl.IsRecording(0), 0},
        {"Record", ctl.Record(&clip, true), 0},
        {"GetPosition", ctl.GetPosition(0), -1},
        {"GetLength", ctl.GetLength(0), 0},
        {"GetClipPosition", ctl.GetClipPosition(&clip), -1},
        {"Scrub", ctl.Scrub(0, 20, 20, 0xFFFF), 0},
        {"SetSpeed", ctl.SetSpeed(100), -1},
        {"GetSpeed", ctl.GetSpeed(), -1},
        {"SetDefaultSpeed", ctl.SetDefaultSpeed(0), 0},
        {"SetVolume", ctl.SetVolume(-2000, -2000), 0},
        {"GetEngineInfo empty", ctl.GetEngineInfo().isEmpty(), 1},
        {"GetBufferPath empty", ctl.GetBufferPath(0).isEmpty(), 1},
        {"OpenRemoteController", ctl.OpenRemoteController(QStringLiteral("x"), QString()), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;
    // The void operations do nothing and do not crash.
    ctl.SetTempFolder(QStringLiteral("/tmp"));
    EXPECT_TRUE(ctl.GetTempFolder().isEmpty());
    ctl.SetBufferPath(0, QStringLiteral("/x/a.wav"));
    ctl.SetPosition(0, 10);
    ctl.SkipBy(0, -500);
    ctl.Stop();
    ctl.StopBuffer(0);
    ctl.StopClip(&clip);
    ctl.ClearBuffer(0);
    ctl.SetPrePostRoll();
    ctl.WaitStep();
    // No buffer came into being, although a path was set for id 0.
    EXPECT_TRUE(ctl.m_paths.empty());
}

TEST(AudioCtl, InitEngineReportsAnEngineThatDoesNotOpen)
{
    auto fake = std::make_unique<CFakeAudioEngine>();
    // Has to be forced before the move, after which the control owns the engine and the local
    // pointer is empty.
    fake->Force(QStringLiteral("Open"), kAudioErrDevice);
    CAudioCtl ctl(std::move(fake));
    // InitEngine tells three cases apart: 1 when the engine is open, 0 when it exists but does not
    // open, and -1 when there is none.
    EXPECT_EQ(ctl.InitEngine(), 0);
    EXPECT_FALSE(ctl.m_bAdvised);
}

TEST(AudioCtl, LoadRules)
{
    SControl s;
    // Both files are named 01.wav, so a comparison of names without folders would take them for
    // one.
    const QString a =
        WriteToneWav(MakeTestFolder(QStringLiteral("books/one")) + QStringLiteral("/01.wav"), 400);
    const QString b =
        WriteToneWav(MakeTestFolder(QStringLiteral("books/two")) + QStringLiteral("/01.wav"), 900);
    const int id = s.Loaded(a);
    EXPECT_EQ(s.engine->Calls(QStringLiteral("LoadFile")), 1);

    // The same file again is not reloaded, also when named with a '\' or a "./" step.
    QString same = a;
    // The path is written differently but leads to the same file, so Load must answer 1 without
    // asking the engine again.
    same.replace(QStringLiteral("/one/"), QStringLiteral("/one/./"));
    EXPECT_EQ(s.ctl->Load(id, same, 0), 1);
    EXPECT_EQ(s.engine->Calls(QStringLiteral("LoadFile")), 1);

    // Another folder's "01.wav" is another file.
    EXPECT_EQ(s.ctl->FindBufferByFileName(a), id);
    EXPECT_EQ(s.ctl->FindBufferByFileName(b), -1);
    EXPECT_EQ(s.ctl->Load(id, b, 0), 1);
    EXPECT_EQ(s.engine->Calls(QStringLiteral("LoadFile")), 2);
    EXPECT_EQ(s.ctl->GetLength(id), 900);
    EXPECT_EQ(s.ctl->GetBufferPath(id), b);
    EXPECT_EQ(s.ctl->FindBufferByFileName(a), -1);
}

// A buffer that is still playing cannot take another file: refused quietly, also while tracing.
TEST(AudioCtl, LoadIntoABusyBufferAsksNothing)
{
    SControl s;
    const QString a = WriteToneWav(QStringLiteral("playing.wav"), 400);
    const QString b = WriteToneWav(QStringLiteral("next.wav"), 400);
    const int id = s.Loaded(a);
    // The engine's refusal is forced, so the buffer does not really have to play.
    s.engine->Force(QStringLiteral("LoadFile"), kAudioErrBufferBusy);
    CRecordingPrompt prompt;
    // g_bTrace is global; its old value is restored right after the call under test so that other
    // tests run as before.
    const int traced = g_bTrace;
    g_bTrace = 1;
    EXPECT_EQ(s.ctl->Load(id, b, 0), 0);
    g_bTrace = traced;
    EXPECT_TRUE(prompt.Asked().empty()) << prompt.Texts().join(QLatin1Char('\n')).toStdString();
    // A refused load leaves the buffer with its former path, since it still holds the former
    // audio.
    EXPECT_EQ(s.ctl->GetBufferPath(id), a);
}

TEST(AudioCtl, HttpSourceIsFetchedNotTurnedIntoALocalPath)
{
    SControl s;
    const QString wav = WriteToneWav(QStringLiteral("served.wav"), 600);
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    COneShotHttpServer server(f.readAll());
    const QString address = QStringLiteral("http://127.0.0.1:%1/book/served.wav").arg(server.Port());
    const int id = s.ctl->CreateBuffer();
    ASSERT_EQ(s.ctl->Load(id, address, 0), 1);
    EXPECT_EQ(s.ctl->GetLength(id), 600);
    EXPECT_EQ(s.ctl->GetBufferPath(id), address);
    // Two names belong to the buffer now: the control keeps the address as its path, while the
    // engine has opened a fetched copy in the temp folder.
    QString engineFile;
    s.engine->GetBufferFile(id, engineFile);
    EXPECT_TRUE(engineFile.startsWith(s.ctl->GetTempFolder())) << engineFile.toStdString();

    // An address that cannot be read is refused; nothing named "127.0.0.1:1/..." is ever opened.
    const int other = s.ctl->CreateBuffer();
    // Resets the count left by the successful load above, so a 0 below speaks for the failing
    // address alone.
    s.engine->ResetCalls();
    EXPECT_EQ(s.ctl->Load(other, QStringLiteral("http://127.0.0.1:1/none.wav"), 0), 0);
    EXPECT_EQ(s.engine->Calls(QStringLiteral("LoadFile")), 0);
    EXPECT_TRUE(s.ctl->GetBufferPath(other).isEmpty());
}

TEST(AudioCtl, LoadOverUnsavedChangesIsRefused)
{
    SControl s;
    const QString a = WriteToneWav(QStringLiteral("keep.wav"), 500);
    const QString b = WriteToneWav(QStringLiteral("other.wav"), 800);
    const int id = s.Loaded(a);
    AUDIOINFO clip = Clip(id, a, 0, 500);
    // Recording starts at the end of the file, so new audio is added behind the 500 ms already
    // there.
    s.ctl->SetPosition(id, 500);
    ASSERT_TRUE(s.ctl->Record(&clip, true));
    // The pre-roll of the default setting plays the half second before the position first.
    s.engine->Clock().Advance(500 + 300);
    s.ctl->Stop();
    ASSERT_TRUE(s.ctl->IsBufferModified(id));
    // The refusal has to leave the recording, the modified flag and the path in place, or unsaved
    // work would be lost.
    EXPECT_EQ(s.ctl->Load(id, b, 0), 0);
    EXPECT_TRUE(s.ctl->IsBufferModified(id));
    EXPECT_EQ(s.ctl->GetLength(id), 800);
    EXPECT_EQ(s.ctl->GetBufferPath(id), a);
    // Once saved, the other file loads.
    ASSERT_EQ(s.ctl->SaveBuffer(id, true), 1);
    EXPECT_EQ(s.ctl->Load(id, b, 0), 1);
}

TEST(AudioCtl, FailedClipLoadDoesNotPlayTheOldFile)
{
    SControl s;
    const QString a = WriteToneWav(QStringLiteral("old.wav"), 2000);
    const int id = s.Loaded(a);
    // The range from 100 to 900 ms would fit into the old file, so only the failed load can keep
    // PlayClip from sounding the wrong audio.
    AUDIOINFO clip =
        Clip(id, MakeTestFolder(QStringLiteral("gone")) + QStringLiteral("/missing.wav"), 100, 900);
    EXPECT_FALSE(s.ctl->PlayClip(&clip, 0));
    EXPECT_FALSE(s.ctl->IsPlaying(id));
    EXPECT_EQ(s.engine->Calls(QStringLiteral("StartPlayRange")), 0);
    EXPECT_EQ(s.ctl->GetBufferPath(id), a);
}

TEST(AudioCtl, FailedRangeSetDoesNotStartTheStaleRange)
{
    SControl s;
    const int id = s.Loaded(WriteToneWav(QStringLiteral("range.wav"), 2000));
    // Leaves the range 0 to 500 ms set in the engine. If the next call went on to StartPlayRange
    // after its own range was rejected, this old one would sound.
    ASSERT_TRUE(s.ctl->PlayRange(id, 0, 500, -1, 500));
    s.ctl->Stop();
    s.engine->ResetCalls();
    s.engine->Force(QStringLiteral("SetPlayRange"), kAudioErrInvalidArgument);
    EXPECT_FALSE(s.ctl->PlayRange(id, 800, 900, -1, 100));
    EXPECT_EQ(s.engine->Calls(QStringLiteral("StartPlayRange")), 0);
    EXPECT_FALSE(s.ctl->IsPlaying(id));
}

TEST(AudioCtl, QueryFailuresAreNotResults)
{
    SControl s;
    const int id = s.Loaded(WriteToneWav(QStringLiteral("query.wav"), 1000));
    s.ctl->Play(id);
    // The engine's error code must not pass for a position in ms; it becomes -1.
    s.engine->Force(QStringLiteral("GetPosition"), kAudioErrInvalidBuffer);
    EXPECT_EQ(s.ctl->GetPosition(id), -1);
    // An error code is not zero, so using it directly as a truth value would report a playing
    // buffer. Once the forced answer is removed, the buffer proves to have been playing all along.
    s.engine->Force(QStringLiteral("IsPlaying"), kAudioErrInvalidBuffer);
    EXPECT_FALSE(s.ctl->IsPlaying(id));
    s.engine->Unforce(QStringLiteral("IsPlaying"));
    EXPECT_TRUE(s.ctl->IsPlaying(id));
    s.engine->Force(QStringLiteral("GetLength"), kAudioErrInvalidBuffer);
    EXPECT_EQ(s.ctl->GetLength(id), -1);
    // A closed buffer is never playing.
    int closed = id;
    // Removed so that the -1 expected below comes from the closed buffer and not from the forced
    // error.
    s.engine->Unforce(QStringLiteral("GetPosition"));
    EXPECT_EQ(s.ctl->CloseBuffer(closed), 1);
    EXPECT_EQ(closed, -1);
    EXPECT_FALSE(s.ctl->IsPlaying(id));
    EXPECT_EQ(s.ctl->GetPosition(id), -1);
}

TEST(AudioCtl, SetPositionClampsToTheAudio)
{
    SControl s;
    const int id = s.Loaded(WriteToneWav(QStringLiteral("pos.wav"), 1000));
    // The allowed range runs from 0 to the length, both included: 1000 is kept, 4000 is cut to
    // 1000 and -250 is raised to 0.
    struct
    {
        int set;
        int expected;
    } cases[] = {{300, 300}, {-250, 0}, {1000, 1000}, {4000, 1000}, {0, 0}};
    for (const auto& c : cases)
    {
        s.ctl->SetPosition(id, c.set);
        EXPECT_EQ(s.ctl->GetPosition(id), c.expected) << c.set;
    }
}

TEST(AudioCtl, PlayRangeIsCutToTheMaximumLengthAndStopsThere)
{
    // stopAt is where the position goes once playing has ended, with -1 for staying at the end; it
    // does not shorten the sound. The row with begin and stopAt both 100 therefore plays and then
    // returns to 100. In the first row the maximum decides, 100 + 300 = 400, and in the last the
    // audio's own end at 2000.
    struct
    {
        const char* name;
        int begin, end, stopAt, maxLength;
        int expectedEnd;
    } cases[] = {
        {"cut to maximum", 100, 900, -1, 300, 400},
        {"within maximum", 100, 300, -1, 1000, 300},
        {"stop position", 100, 900, 100, 300, 100},
        {"end beyond the audio", 1500, 9000, -1, 90000, 2000},
    };
    for (const auto& c : cases)
    {
        SControl s;
        const int id = s.Loaded(WriteToneWav(QStringLiteral("max.wav"), 2000));
        ASSERT_TRUE(s.ctl->PlayRange(id, c.begin, c.end, c.stopAt, c.maxLength)) << c.name;
        EXPECT_TRUE(s.ctl->IsPlaying(id)) << c.name;
        // Longer than the whole 2000 ms file, so each of the ranges has run out.
        s.engine->Clock().Advance(3000);
        EXPECT_FALSE(s.ctl->IsPlaying(id)) << c.name;
        EXPECT_EQ(s.ctl->GetPosition(id), c.expectedEnd) << c.name;
    }
}

TEST(AudioCtl, PlayPhraseStartsAtTheCursorOverTheRealEngine)
{
    // Sound to 4000 ms, a pause of 600 ms, sound again to 6000 ms.
    const std::vector<float> samples = MakeSignal({{4000, true}, {600, false}, {1400, true}}, 44100);
    for (const int cursorMs : {1000, 3000})
    {
        SControl s;
        const int id = s.Loaded(WriteSamplesWav(QStringLiteral("phrase.wav"), samples));
        // The cursor is set in samples: 1000 ms * 441 / 10 = 44100. Multiplying before dividing
        // keeps the sum in whole numbers.
        ASSERT_TRUE(s.ctl->SetCursor(id, static_cast<int64_t>(cursorMs) * 441 / 10));
        ASSERT_TRUE(s.ctl->PlayPhrase(id, 0, 100, 60000)) << cursorMs;
        s.engine->Clock().Advance(100);
        EXPECT_EQ(s.ctl->GetPosition(id), cursorMs + 100) << "playing from the cursor";
        // Stops 50 ms short of the pause at 4000 ms. With the cursor at 1000, 100 + 2850 ms have
        // passed and the position is 3950; the next 100 ms cross the end of the phrase.
        s.engine->Clock().Advance(4000 - cursorMs - 150);
        EXPECT_TRUE(s.ctl->IsPlaying(id)) << "the phrase runs to the pause";
        s.engine->Clock().Advance(100);
        EXPECT_FALSE(s.ctl->IsPlaying(id)) << "and ends there";
        EXPECT_EQ(s.ctl->GetPosition(id), cursorMs) << "back at the cursor";
    }
}

TEST(AudioCtl, PlayClipLoadsTheClipFileAndPlaysFromItsOffset)
{
    SControl s;
    // The format differs from the usual 44100 Hz mono, so the values found in the clip below must
    // have come from this file.
    const QString a = WriteToneWav(QStringLiteral("first.wav"), 3000, SAudioFormat{22050, 16, 2});
    const int id = s.ctl->CreateBuffer();
    AUDIOINFO clip = Clip(id, a, 1000, 2000);
    // The offset counts from the clip's begin, so playing starts at 1000 + 250 = 1250 ms and
    // stands at 1750 after 500 ms. Another 500 ms would reach 2250, but the clip ends at 2000.
    ASSERT_TRUE(s.ctl->PlayClip(&clip, 250));
    EXPECT_EQ(s.ctl->GetBufferPath(id), a);
    EXPECT_EQ(clip.m_nCodec, 0);
    EXPECT_EQ(clip.m_dwFormat[0], 22050u);
    EXPECT_EQ(clip.m_dwFormat[1], 16u);
    EXPECT_EQ(clip.m_dwFormat[3], 2u);
    s.engine->Clock().Advance(500);
    EXPECT_EQ(s.ctl->GetClipPosition(&clip), 1750);
    s.engine->Clock().Advance(500);
    EXPECT_FALSE(s.ctl->IsPlaying(id));
    EXPECT_EQ(s.ctl->GetClipPosition(&clip), 2000);
    // A clip without duration plays nothing.
    AUDIOINFO empty = Clip(id, a, 500, 500);
    EXPECT_FALSE(s.ctl->PlayClip(&empty, 0));
}

TEST(AudioCtl, ClipBeginningAfterItsFileIsRefusedWithAMessage)
{
    SControl s;
    CRecordingPrompt prompt;
    const QString a = WriteToneWav(QStringLiteral("short.wav"), 1000);
    const int id = s.ctl->CreateBuffer();
    struct SRow
    {
        const char* name;
        int begin;
        bool bPlays;
    };
    // The file is 1000 ms long. A begin at 999 leaves one millisecond to play, while a begin equal
    // to the length is already refused. The end of each clip lies past the file, which alone is no
    // reason to refuse it.
    const SRow rows[] = {
        {"InsideTheFile", 999, true}, {"AtTheEnd", 1000, false}, {"PastTheEnd", 5000, false}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The prompt and the engine serve all rows, so messages and counts are cleared to belong
        // to one row each.
        prompt.Clear();
        s.engine->ResetCalls();
        AUDIOINFO clip = Clip(id, a, row.begin, row.begin + 500);
        EXPECT_EQ(s.ctl->PlayClip(&clip, 0), row.bPlays);
        s.ctl->Stop();
        EXPECT_EQ(s.engine->Calls(QStringLiteral("StartPlayRange")), row.bPlays ? 1 : 0);
        if (row.bPlays)
            EXPECT_TRUE(prompt.Texts().isEmpty());
        else
        {
            ASSERT_EQ(prompt.Texts().size(), 1);
            EXPECT_TRUE(prompt.Texts().front().contains(a));
            EXPECT_TRUE(prompt.Texts().front().contains(QStringLiteral("after the end")));
        }
    }
}

TEST(AudioCtl, ThreeGpClipIsLoadedAsAmrAndReportedUnavailable)
{
    SControl s;
    CRecordingPrompt prompt;
    // The extension is in capitals on purpose: the media type must be recognised regardless of
    // case.
    const QString path = MakeTestFolder(QStringLiteral("amr")) + QStringLiteral("/speech.3GP");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!AMR-WB+\n");
    f.close();
    const int id = s.ctl->CreateBuffer();
    AUDIOINFO clip = Clip(id, path, 0, 1000);
    // The media type is filled in although the load fails, and the user gets a single message
    // naming the file.
    EXPECT_EQ(s.ctl->LoadClip(&clip), 0);
    EXPECT_EQ(clip.m_bstrMediaType, QStringLiteral("audio/3gpp"));
    ASSERT_EQ(prompt.Texts().size(), 1);
    EXPECT_TRUE(prompt.Texts().front().contains(path));
}

TEST(AudioCtl, BufferReleasedAfterPlayRecordAndSave)
{
    SControl s;
    QSignalSpy released(s.ctl.get(), &CAudioCtl::AudioNotify);
    const QString folder = MakeTestFolder(QStringLiteral("released"));
    const int id = s.ctl->CreateBuffer();
    // The file does not exist yet; the path given here is where SaveBuffer writes later.
    s.ctl->SetBufferPath(id, folder + QStringLiteral("/new.wav"));
    AUDIOINFO clip = Clip(id, folder + QStringLiteral("/new.wav"), 0, 0);

    ASSERT_TRUE(s.ctl->Record(&clip, true));
    EXPECT_TRUE(s.ctl->IsRecording(id));
    EXPECT_TRUE(s.ctl->IsBusy());
    // With -1 the question is not about one buffer, so a recording in this one is enough for a
    // yes.
    EXPECT_EQ(s.ctl->IsBufferBusy(-1), 1);
    // Nothing lies before position 0 that could be played as pre-roll, so the whole 2000 ms are
    // recorded.
    s.engine->Clock().Advance(2000);
    s.ctl->Stop();
    EXPECT_EQ(s.ctl->GetLength(id), 2000);
    EXPECT_EQ(s.ctl->IsBufferBusy(-1), 0);
    ASSERT_EQ(s.ctl->SaveBuffer(id, false), 1);
    EXPECT_FALSE(s.ctl->IsBufferModified(id));
    s.ctl->SetPosition(id, 1500);
    ASSERT_TRUE(s.ctl->Play(id));
    // 500 ms remain from position 1500, so the buffer reaches its end without a Stop.
    s.engine->Clock().Advance(600);
    EXPECT_FALSE(s.ctl->IsPlaying(id));
    // Lets notifications still in the event queue arrive before they are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(released.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(released.at(i).at(0).toInt(), id);
    // The signals come in the order of the work, each with the buffer id first and the reason
    // second.
    EXPECT_EQ(released.at(0).at(1).toInt(), kReleaseRecord);
    EXPECT_EQ(released.at(1).at(1).toInt(), kReleaseSave);
    EXPECT_EQ(released.at(2).at(1).toInt(), kReleasePlay);

    // The saved file holds the recording.
    const int again = s.ctl->CreateBuffer();
    ASSERT_EQ(s.ctl->Load(again, folder + QStringLiteral("/new.wav"), 0), 1);
    EXPECT_EQ(s.ctl->GetLength(again), 2000);
    // Two buffers now hold the same path, and the search answers the earlier one.
    EXPECT_EQ(s.ctl->FindBufferByFileName(folder + QStringLiteral("/new.wav")), id);
}

TEST(AudioCtl, NewBuffersTakeTheRecordingFormatOfTheSettings)
{
    // Written before the control exists, and put back to 44100 Hz mono at the end because the
    // settings outlive this test.
    TheAppCore().WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Sample Rate"), 22050);
    TheAppCore().WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Channels"), 2);
    SControl s;
    const int id = s.ctl->CreateBuffer();
    int rate = 0, bits = 0, channels = 0;
    ASSERT_TRUE(s.ctl->GetBufferFormat(id, rate, bits, channels));
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(s.ctl->GetBufferPath(id), QString());
    // A new buffer is entered in m_paths at once, with an empty path until a file is loaded or
    // named.
    EXPECT_EQ(s.ctl->m_paths.count(id), 1u);
    TheAppCore().WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Sample Rate"), 44100);
    TheAppCore().WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Channels"), 1);
}

TEST(AudioCtl, SpeedVolumeAndSpeechStop)
{
    SControl s;
    int speechStops = 0;
    // Play and PlayRange each call this once, so that speech does not talk over the audio; hence
    // the count of 2 below.
    s.ctl->SetSpeechStop([&] { ++speechStops; });
    EXPECT_EQ(s.ctl->SetSpeed(300), 300);
    EXPECT_EQ(s.ctl->GetSpeed(), 300);
    EXPECT_EQ(s.ctl->SetDefaultSpeed(0), 0);
    EXPECT_EQ(s.ctl->GetSpeed(), 0);
    // The answer is the volume that was set before: 0 at first, then the -2000 from this call.
    EXPECT_EQ(s.ctl->SetVolume(-2000, -4000), 0);
    EXPECT_EQ(s.ctl->SetVolume(0, 0), -2000);
    const int id = s.Loaded(WriteToneWav(QStringLiteral("speech.wav"), 500));
    s.ctl->Play(id);
    s.ctl->PlayRange(id, 0, 100, -1, 100);
    EXPECT_EQ(speechStops, 2);
    EXPECT_FALSE(s.ctl->GetEngineInfo().isEmpty());
}

TEST(AudioCtl, ClearBufferThenLoadReadsTheFileAgain)
{
    SControl s;
    const QString wav = WriteToneWav(QStringLiteral("clear-then-load.wav"), 700);
    const QString other = WriteToneWav(QStringLiteral("clear-then-other.wav"), 300);
    const int id = s.Loaded(wav);
    // Unsaved changes would make Load refuse another file, so ClearBuffer has to drop this flag
    // along with the audio.
    s.ctl->SetBufferChanged(id, true);
    s.ctl->ClearBuffer(id);
    EXPECT_TRUE(s.ctl->IsBufferEmpty(id));
    EXPECT_FALSE(s.ctl->IsBufferModified(id)) << "a cleared buffer holds nothing to save";
    struct
    {
        const char* name;
        QString path;
        int ms;
    } rows[] = {{"the same path is a real load", wav, 700}, {"another file is accepted", other, 300}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Clearing must also forget which file was loaded. Otherwise Load would take the same path
        // for audio already present and leave the buffer empty.
        s.ctl->ClearBuffer(id);
        ASSERT_EQ(s.ctl->Load(id, row.path, 0), 1);
        EXPECT_EQ(s.ctl->GetLength(id), row.ms);
        EXPECT_EQ(s.ctl->GetBufferPath(id), row.path);
    }
}

TEST(AudioCtl, ClipSourceOutsideTheBookPlaysButIsNeverWritten)
{
    const QString folder = MakeTestFolder(QStringLiteral("outside-book"));
    const QString book = folder + QStringLiteral("/book");
    const QString outside = folder + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(book) && QDir().mkpath(outside));
    const QString outsideWav = WriteToneWav(outside + QStringLiteral("/o.wav"), 600);
    const QString insideWav = WriteToneWav(book + QStringLiteral("/in.wav"), 600);
    ASSERT_TRUE(QFile::link(outsideWav, book + QStringLiteral("/link.wav")));
    CRecordingPrompt prompt;
    auto* fakeBook = reinterpret_cast<CLektoDoc*>(&prompt);
    // The first hook names the active book, the second answers its folder whatever document it is
    // given. Together they set the border that decides which audio files may be written.
    TheAppCore().SetActiveBookHook([fakeBook] { return fakeBook; },
                                   [book](const CLektoDoc&) { return book + QLatin1Char('/'); });
    // The first and third paths begin with the book's folder, so comparing the text of the path is
    // not enough: the \"..\" step and the link have to be followed to the real file.
    struct
    {
        const char* name;
        QString src;
        bool bWritable;
    } rows[] = {
        {"a path up out of the book", book + QStringLiteral("/../outside/o.wav"), false},
        {"an absolute path elsewhere", outsideWav, false},
        {"a link in the book to a file outside", book + QStringLiteral("/link.wav"), false},
        {"a file of the book", insideWav, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        SControl s;
        const QByteArray before = [&]
        {
            QFile f(outsideWav);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        const int id = s.ctl->CreateBuffer();
        AUDIOINFO clip = Clip(id, row.src, 0, 500);
        ASSERT_EQ(s.ctl->LoadClip(&clip), 1);
        EXPECT_TRUE(s.ctl->PlayClip(&clip, 0)) << "it plays";
        s.ctl->Stop();
        EXPECT_EQ(s.ctl->IsWritableAudioPath(row.src), row.bWritable);
        // Changes the buffer so that there is something to save; without it the refusals below
        // would say little.
        ASSERT_TRUE(s.ctl->InsertSilence(id, 100));
        prompt.Clear();
        // Both ways of saving are tried, since each has to hold the border by itself.
        EXPECT_EQ(s.ctl->SaveClipBuffer(&clip), row.bWritable ? 1 : 0);
        EXPECT_EQ(s.ctl->SaveBuffer(id, false), row.bWritable ? 1 : 0);
        const QByteArray after = [&]
        {
            QFile f(outsideWav);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        EXPECT_EQ(after, before) << "the file outside the book is untouched";
        // One message from each of the two refused saves makes 2.
        EXPECT_EQ(prompt.Asked().size(), row.bWritable ? 0u : 2u);
    }
    // The hooks hold the address of this test's prompt, so they must go before it does.
    TheAppCore().SetActiveBookHook({}, {});
}

TEST(AudioCtl, AnAddressThatDoesNotAnswerFailsWithinItsTimeout)
{
    // A server that accepts connections and never answers.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ASSERT_EQ(::listen(listener, 4), 0);
    const QByteArray wav = []
    {
        QFile f(WriteToneWav(QStringLiteral("capped.wav"), 600));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    COneShotHttpServer large(wav);

    SControl s;
    // The last limit is the size cap in bytes. 600 ms at 44100 Hz are 26460 samples, so the served
    // file is over 4096 bytes whatever the sample size.
    s.ctl->SetFetchLimits({1, 2, 4096});
    CRecordingPrompt prompt;
    struct
    {
        const char* name;
        QString address;
    } rows[] = {
        {"silent server", QStringLiteral("http://127.0.0.1:%1/slow.wav").arg(ntohs(addr.sin_port))},
        {"larger than the cap", QStringLiteral("http://127.0.0.1:%1/capped.wav").arg(large.Port())},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        prompt.Clear();
        const int id = s.ctl->CreateBuffer();
        AUDIOINFO clip = Clip(id, row.address, 0, 500);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(s.ctl->LoadClip(&clip), 0);
        // A generous bound: it has to tell a fetch that gives up from one that hangs, not to
        // measure the limits exactly.
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_TRUE(s.ctl->GetBufferPath(id).isEmpty()) << "the clip stays unavailable";
        ASSERT_EQ(prompt.Asked().size(), 1u);
        EXPECT_TRUE(prompt.Asked()[0].text.startsWith(QStringLiteral("The audio could not be fetched")));
    }
    ::close(listener);
}

// The notification sounds sound through the control that has an engine: they start and return at once,
// are no buffers of the document, and never cut into the user's audio.
TEST(AudioCtlSounds, CuesStartAtOnceAndNeverCutIn)
{
    const QString settings = QStringLiteral("Settings");
    TheAppCore().WriteProfileString(settings, QStringLiteral("Sounds"), QStringLiteral("yes"));
    SControl s;
    QSignalSpy released(s.ctl.get(), &CAudioCtl::AudioNotify);
    // The clock stands still: a call that waited for the sound's end would never return.
    ASSERT_TRUE(PlayOnSound());
    EXPECT_TRUE(s.ctl->IsBusy());
    EXPECT_TRUE(s.ctl->m_paths.empty()) << "a cue is no buffer of the document";
    s.engine->Clock().Advance(500);
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.ctl->IsBusy());
    ASSERT_TRUE(PlayOffSound());
    s.engine->Clock().Advance(500);
    QCoreApplication::processEvents();
    // Cues send no AudioNotify, so a listener cannot mistake the end of a cue for the end of a
    // buffer's playing.
    EXPECT_EQ(released.count(), 0);

    // While the book plays, no cue.
    const int id = s.Loaded(WriteToneWav(QStringLiteral("book.wav"), 2000));
    ASSERT_TRUE(s.ctl->Play(id));
    s.engine->Clock().Advance(100);
    // The cue is dropped, not put off: the answer is false and the book goes on playing.
    EXPECT_FALSE(PlayOffSound());
    EXPECT_TRUE(s.ctl->IsPlaying(id));
    s.ctl->Stop();
    QCoreApplication::processEvents();

    // From another thread the start is queued to the control's thread.
    bool bQueued = false;
    // The thread is joined before the checks, so true means only that the start was accepted. The
    // cue begins when this thread, to which the control belongs, runs its event queue.
    std::thread other([&] { bQueued = PlayOnSound(); });
    other.join();
    EXPECT_TRUE(bQueued);
    EXPECT_FALSE(s.ctl->IsBusy());
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.ctl->IsBusy());
    s.engine->Clock().Advance(500);
    QCoreApplication::processEvents();

    TheAppCore().WriteProfileString(settings, QStringLiteral("Sounds"), QStringLiteral("no"));
    EXPECT_FALSE(PlayOnSound());
    TheAppCore().WriteProfileString(settings, QStringLiteral("Sounds"), QStringLiteral("yes"));
    // Without a control with an engine the sounds are silent, at once.
    s.ctl.reset();
    // PlayOnSound is given no control and has to find one itself; after the reset there is none to
    // find.
    EXPECT_FALSE(PlayOnSound());
}

// On the silent device a cue plays in real time and ends by itself.
TEST(AudioCtlSounds, CuePlaysOnTheSilentDevice)
{
    TheAppCore().WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Sounds"),
                                    QStringLiteral("yes"));
    // No SControl and no hand-driven clock here: the engine runs over a silent device, so real
    // time has to pass for the cue to end.
    CAudioCtl ctl(CreateAudioEngine(std::make_unique<CSilentDevice>()));
    ctl.SetTempFolder(MakeTestFolder(QStringLiteral("cue-temp")));
    ASSERT_EQ(ctl.InitEngine(), 1);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(PlayOffSound());
    // Still playing when the call returns: the caller does not wait for the sound. (A bound on the call's
    // wall time would say the same but fails whenever a loaded machine delays the test thread.)
    EXPECT_TRUE(ctl.IsBusy());
    // The limit of 3000 ms turns a cue that never ends into a failed check instead of a test that
    // hangs.
    while (ctl.IsBusy() && timer.elapsed() < 3000)
        ctl.WaitStep();
    EXPECT_FALSE(ctl.IsBusy());
    EXPECT_GE(timer.elapsed(), 90) << "the whole cue played";
}

// The "Sounds" setting read at start and the switch of the notification sounds reach the engine's own sounds.
TEST(AudioCtlSounds, TheSoundsSwitchReachesTheEngine)
{
    const QString settings = QStringLiteral("Settings");
    struct
    {
        const char* name;
        const char* setting;        // at start
        std::optional<bool> toggle; // the switch, when used
        bool heard;
    } cases[] = {
        {"on at start", "yes", std::nullopt, true},
        {"off at start", "no", std::nullopt, false},
        {"switched off", "yes", false, false},
        {"switched on", "no", true, true},
    };
    for (const auto& c : cases)
    {
        // Must be written before SControl is built, because the control reads the setting when it
        // starts.
        TheAppCore().WriteProfileString(settings, QStringLiteral("Sounds"), QString::fromLatin1(c.setting));
        SControl s;
        // Rows without a toggle skip the switch and so test the setting read at start by itself.
        if (c.toggle)
        {
            // The program's switch goes to theAudioCtl and the setting; this control is switched itself.
            EnableSounds(*c.toggle);
            EXPECT_EQ(AreSoundsEnabled(), *c.toggle) << c.name;
            s.ctl->EnableSounds(*c.toggle);
        }
        const int id = s.Loaded(WriteToneWav(QStringLiteral("edge.wav"), 1000));
        // A skip back from the start meets the start of the audio.
        s.ctl->SkipBy(id, -2000);
        s.engine->Clock().Advance(200);
        // The fake engine wraps a real one, and the count of sound frames is kept there. A cast to
        // a reference throws if the inner engine is of another type, so the test cannot go on with
        // a null pointer.
        const auto& vx = dynamic_cast<const CVxAudioEngine&>(s.engine->Inner());
        // Counting the frames shows whether the edge sound was really produced, not just whether a
        // flag was set.
        EXPECT_EQ(vx.SoundFramesPlayed() > 0, c.heard) << c.name;
        EXPECT_FALSE(s.ctl->IsBusy()) << c.name;
    }
    TheAppCore().WriteProfileString(settings, QStringLiteral("Sounds"), QStringLiteral("yes"));
}
