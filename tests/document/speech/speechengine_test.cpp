// CSpeechEngine over the recording backend: what it sends for each operation.
#include "document/speech/speechengine.h"

#include "document/speech/enginedocspeech.h"
#include "model/common/appcore.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "platform/speech/recordingspeechbackend.h"
#include "tests/support/testsupport.h"

#include <QObject>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace
{
using namespace SpeechCode;

// A speech engine over a recording backend it keeps a pointer to.
struct SRecorded
{
    // The factory captures this and reads bLoads and nStartResult when it runs. It first runs
    // while engine is being constructed, since tests use pBackend straight after declaring an
    // SRecorded. A copied or moved SRecorded would leave the factory writing to the old object.
    SRecorded()
        : engine(
              [this]
              {
                  auto backend = std::make_unique<CRecordingSpeechBackend>();
                  backend->SetLoadResult(bLoads);
                  backend->SetStartResult(nStartResult);
                  // Taken before the unique_ptr goes to the engine, which owns the backend from
                  // then on. pBackend is a mere observer: it is not to be used after Load(false),
                  // and a later load sets it again.
                  pBackend = backend.get();
                  return backend;
              })
    {
    }
    // A change to this or to nStartResult reaches a backend made afterwards, so a test sets it and
    // then calls Load(false) and Load(true) to have the factory run again.
    bool bLoads = true;
    int nStartResult = 0;
    CRecordingSpeechBackend* pBackend = nullptr;
    // Has to stay the last member: its constructor runs the factory, which reads the two settings
    // and sets pBackend. Declared earlier, it would read them uninitialised, and the initialiser
    // of pBackend would then wipe the pointer.
    CSpeechEngine engine;
};

// Sets the global self-voicing choice for one scope and puts the former value back on leaving it,
// also when an ASSERT returns early, so that other tests don't inherit it.
struct SSelfVoicingFlag
{
    explicit SSelfVoicingFlag(int value) : nSaved(g_bSelfVoicing) { g_bSelfVoicing = value; }
    ~SSelfVoicingFlag() { g_bSelfVoicing = nSaved; }
    int nSaved;
};

// Stands in for the real windows and keeps the arguments. Parents are stored as bare pointers,
// which is enough to compare identity.
class CWindowsSpy : public CSpeechWindows
{
public:
    void ShowSettings(QObject* parent) override { settingsParents.push_back(parent); }
    void ShowHelp(const QString& file, const QString& topic) override { help.push_back({file, topic}); }
    std::vector<QObject*> settingsParents;
    std::vector<std::pair<QString, QString>> help;
};
} // namespace

TEST(SpeechEngine, RateAndVolumeAreClampedToTheirLimits)
{
    // The limits differ: 25 becomes 20 as a rate but stays 25 as a volume, and -5 stays a rate but
    // becomes 0 as a volume.
    struct
    {
        int value;
        int rate;
        int volume;
    } cases[] = {{-25, -20, 0}, {-20, -20, 0}, {0, 0, 0},  {20, 20, 20},
                 {25, 20, 25},  {35, 20, 35},  {-5, -5, 0}};
    SRecorded r;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // One engine serves all rows, so the earlier calls are dropped to make index 0 the rate
        // and index 1 the volume of this row.
        r.pBackend->Clear();
        r.engine.SetRate(c.value);
        r.engine.SetVolume(c.value);
        // Two calls are due even where the clamped value doesn't change, as from -25 to -20, where
        // the rate is -20 both times: the engine sends it again.
        ASSERT_EQ(r.pBackend->Calls().size(), 2u);
        EXPECT_EQ(r.pBackend->Calls()[0].nCode, kSetRate);
        EXPECT_EQ(r.pBackend->Calls()[0].a1, c.rate);
        EXPECT_EQ(r.pBackend->Calls()[1].nCode, kSetVolume);
        EXPECT_EQ(r.pBackend->Calls()[1].a1, c.volume);
        EXPECT_EQ(r.engine.GetRate(), c.rate);
        EXPECT_EQ(r.engine.GetVolume(), c.volume);
    }
}

TEST(SpeechEngine, SelfVoicingFollowsTheUsersChoiceAndSwitchesOnOnce)
{
    SRecorded r;
    {
        // With the user's choice off, switching on is ignored: the engine stays inactive, and a
        // text for self-voicing is dropped without a call.
        SSelfVoicingFlag flag(0);
        r.engine.SetSelfVoicing(true);
        EXPECT_TRUE(r.pBackend->Calls().empty());
        EXPECT_FALSE(r.engine.IsSelfVoicingActive());
        r.engine.SelfVoice(QStringLiteral("File menu"));
        EXPECT_TRUE(r.pBackend->Calls().empty());
    }
    SSelfVoicingFlag flag(1);
    r.engine.SetSelfVoicing(true);
    // The repeated request adds nothing, so the list below holds the switching-on sequence once.
    r.engine.SetSelfVoicing(true);
    EXPECT_EQ(r.pBackend->Codes(),
              (std::vector<int>{kStop, kSelfVoicingOn, kSelfVoicingLevel, kSelfVoicingFlag}));
    EXPECT_EQ(r.pBackend->Calls()[2].a1, 2);
    EXPECT_EQ(r.pBackend->Calls()[3].a1, 1);
    EXPECT_TRUE(r.engine.IsSelfVoicingActive());

    r.pBackend->Clear();
    r.engine.SelfVoice(QStringLiteral("File menu"));
    ASSERT_EQ(r.pBackend->Codes(), std::vector<int>{kSpeak});
    EXPECT_EQ(r.pBackend->Calls()[0].text1, QStringLiteral("File menu"));

    r.pBackend->Clear();
    r.engine.SetSelfVoicing(false);
    // Switching off sets the level to 0 before the off code, whereas switching on sends the on
    // code before level 2. The flag comes last in both.
    EXPECT_EQ(r.pBackend->Codes(),
              (std::vector<int>{kStop, kSelfVoicingLevel, kSelfVoicingOff, kSelfVoicingFlag}));
    EXPECT_EQ(r.pBackend->Calls()[1].a1, 0);
    EXPECT_EQ(r.pBackend->Calls()[3].a1, 0);
    EXPECT_FALSE(r.engine.IsSelfVoicingActive());
}

TEST(SpeechEngine, SentenceCodesMoveSpeakOrRefuse)
{
    struct
    {
        const char* name;
        int code;
        int said;
        bool speaks;
        // The result of MoveToSentence, which does not follow that of SaySentence: with one
        // sentence, prior and next speak nothing yet return 1 here, while last speaks and returns
        // 0.
        int moved;
    } cases[] = {
        {"current", kPosCurrent, 1, true, 1},
        {"first", kPosFirst, 1, true, 1},
        {"prior at the first", kPosPrior, 0, false, 1},
        {"next at the last", kPosNext, 0, false, 1},
        {"last", kPosLast, 1, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new engine for each row, so that neither the position nor the calls of one code affect
        // the next.
        SRecorded r;
        r.engine.SetSentenceText(QStringLiteral("The only sentence."));
        ASSERT_EQ(r.engine.SentenceCount(), 1);
        EXPECT_EQ(r.engine.SaySentence(c.code), c.said);
        // A refused code still sends kStop, so speech under way ends even when there is no
        // sentence to say.
        const std::vector<int> expected =
            c.speaks ? std::vector<int>{kStop, kSpeak} : std::vector<int>{kStop};
        EXPECT_EQ(r.pBackend->Codes(), expected);
        if (c.speaks)
        {
            EXPECT_EQ(r.pBackend->Calls()[1].text1, QStringLiteral("The only sentence."));
        }
        EXPECT_EQ(r.engine.SentenceIndex(), 0);
        EXPECT_EQ(r.engine.MoveToSentence(c.code), c.moved);
        EXPECT_EQ(r.engine.SentenceIndex(), 0);
    }
}

TEST(SpeechEngine, AnEmptySentenceListSaysAndMovesNothing)
{
    SRecorded r;
    // Fills the list first, so that the null text has to empty it rather than find it empty.
    r.engine.SetSentenceText(QStringLiteral("Something."));
    r.engine.SetSentenceText(QString());
    EXPECT_EQ(r.engine.SentenceCount(), 0);
    for (int code = kPosCurrent; code <= kPosLast; ++code)
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(r.engine.SaySentence(code), 0);
        EXPECT_EQ(r.engine.MoveToSentence(code), 0);
    }
    // Unlike a refused move in a list with a sentence, an empty list doesn't even send kStop.
    EXPECT_TRUE(r.pBackend->Calls().empty());
}

TEST(SpeechEngine, HelpWithANullTopicIsTracedAndNotShown)
{
    const QString logPath = TestRunDir() + QStringLiteral("/speech-help.log");
    theLog.Close();
    theLog.Open(logPath);
    // The trace level and the log are global: the level is saved here and put back below, and the
    // log is closed before it is reopened on this test's own path.
    const int savedTrace = g_bTrace;
    g_bTrace = 1;
    SRecorded r;
    CWindowsSpy windows;
    r.engine.SetWindows(&windows);
    // QString() is null, while the QStringLiteral("") used further down is empty but not null. The
    // engine tells them apart: the null topic is traced and goes no further.
    r.engine.ShowHelp(QStringLiteral("/usr/share/doc/help.html"), QString());
    EXPECT_TRUE(r.pBackend->Calls().empty());
    EXPECT_TRUE(windows.help.empty());

    // A path of any length goes whole, an empty topic is a topic.
    const QString longPath =
        QStringLiteral("/tmp/") + QString(600, QLatin1Char('h')) + QStringLiteral("/hjälp.html");
    r.engine.ShowHelp(longPath, QStringLiteral(""));
    ASSERT_EQ(r.pBackend->Codes(), std::vector<int>{kShowHelp});
    EXPECT_EQ(r.pBackend->Calls()[0].text1, longPath);
    // Qt compares null and empty strings as equal, so this shows that the topic is empty, not
    // which of the two it is.
    EXPECT_EQ(r.pBackend->Calls()[0].text2, QString());
    ASSERT_EQ(windows.help.size(), 1u);
    EXPECT_EQ(windows.help[0].first, longPath);
    g_bTrace = savedTrace;
    // Closed before the file is read back, so that the lines written are in it.
    theLog.Close();

    const QString log = QString::fromUtf8(ReadFileBytes(logPath));
    // The second call's line follows the first directly, which shows that the null topic ended
    // before "Calling ORT.". The topic stands between # and the full stop, and is empty in both.
    EXPECT_TRUE(log.startsWith(
        QStringLiteral("Calling help file /usr/share/doc/help.html#.\nCalling help file /tmp/")))
        << log.left(200).toStdString();
    EXPECT_TRUE(log.endsWith(QStringLiteral("Calling ORT.\n") + longPath + QStringLiteral("#.\ndone.\n")));
}

TEST(SpeechEngine, TextsGoWholeAsUtf8AndEmptyTextSpeaksNothing)
{
    SRecorded r;
    // Mixes two-byte letters, a character outside the basic plane (a surrogate pair in QString,
    // four bytes in UTF-8), markup and 5000 more characters, to show that nothing is cut, altered
    // or read as tags.
    const QString text = QStringLiteral("héllo wörld 𝄞 <b>not markup</b> ") + QString(5000, QLatin1Char('x'));
    r.engine.Speak(text);
    r.engine.Speak(QString());
    r.engine.Speak(QStringLiteral(""));
    ASSERT_EQ(r.pBackend->Codes(), std::vector<int>{kSpeak});
    EXPECT_EQ(r.pBackend->Calls()[0].text1, text);

    r.pBackend->Clear();
    r.engine.SetOutputFile(QStringLiteral("/tmp/narration ü.wav"), 0);
    // A null file name is still sent, with a1 at zero, unlike a null text, which Speak drops.
    r.engine.SetOutputFile(QString(), 0);
    ASSERT_EQ(r.pBackend->Codes(), (std::vector<int>{kOutputFile, kOutputFile}));
    EXPECT_EQ(r.pBackend->Calls()[0].text1, QStringLiteral("/tmp/narration ü.wav"));
    EXPECT_EQ(r.pBackend->Calls()[1].a1, 0);
}

TEST(SpeechEngine, StartSettingsAndShutDown)
{
    SRecorded r;
    CWindowsSpy windows;
    r.engine.SetWindows(&windows);
    QObject window;
    ASSERT_EQ(r.engine.Initialize(&window, QStringLiteral("Voxtrel Verozara")), 0);
    // A lower bound, because the start may send more after kStart. For the same reason the notify
    // call below is looked up with back().
    ASSERT_GE(r.pBackend->Calls().size(), 1u);
    EXPECT_EQ(r.pBackend->Calls()[0].nCode, kStart);
    EXPECT_EQ(r.pBackend->Calls()[0].a1, reinterpret_cast<intptr_t>(&window));
    EXPECT_EQ(r.pBackend->Calls()[0].text1, QStringLiteral("Voxtrel Verozara"));
    EXPECT_TRUE(r.engine.IsStarted());

    r.engine.ShowSettingsDialog(&window);
    ASSERT_EQ(windows.settingsParents.size(), 1u);
    EXPECT_EQ(windows.settingsParents[0], &window);
    EXPECT_EQ(r.engine.SetSpellMode(1), 1);

    CRecordingSpeechBackend* backend = r.pBackend;
    r.engine.SetNotifyWindow(&window, kWordProgressMessage, 0, 0);
    EXPECT_EQ(backend->Calls().back().a2, kWordProgressMessage);
    backend->Clear();
    r.engine.Stop();
    EXPECT_EQ(backend->Codes(), std::vector<int>{kStop});
    // Load(false) returns false because no backend is loaded afterwards, not because it failed. It
    // also ends the started state. The local backend pointer is last used before this line.
    EXPECT_FALSE(r.engine.Load(false));
    EXPECT_EQ(r.engine.Backend(), nullptr);
    EXPECT_FALSE(r.engine.IsStarted());
}

TEST(SpeechEngine, AFailedLoadOrStartSaysWhyAndEveryOperationDoesNothing)
{
    CRecordingPrompt prompt;
    {
        SRecorded r;
        r.bLoads = false;
        // The constructor has already loaded a backend that works. It is unloaded so that the next
        // load makes one with bLoads false.
        r.engine.Load(false);
        EXPECT_FALSE(r.engine.Load(true));
        ASSERT_EQ(prompt.Texts().size(), 1);
        EXPECT_EQ(prompt.Texts()[0], QStringLiteral("ERROR! Failed to load library from: recording"));
        EXPECT_EQ(r.engine.Backend(), nullptr);
        // The start tries once more, and says why it cannot.
        EXPECT_EQ(r.engine.Initialize(nullptr, QStringLiteral("Voxtrel Verozara")), -1);
        ASSERT_EQ(prompt.Texts().size(), 2);
        EXPECT_EQ(prompt.Texts()[1], prompt.Texts()[0]);
        // With no backend, queries answer 0 or false and Speak returns quietly, so callers need no
        // check of their own.
        EXPECT_EQ(r.engine.SetSpellMode(1), 0);
        EXPECT_EQ(r.engine.GetRate(), 0);
        EXPECT_FALSE(r.engine.IsSpeaking());
        r.engine.Speak(QStringLiteral("nothing"));
    }
    prompt.Clear();
    SRecorded refused;
    refused.nStartResult = 1;
    // Reloads so that the new backend carries the start result 1, which Initialize turns into -1.
    // The library itself loads, hence the single message about the start.
    refused.engine.Load(false);
    refused.engine.Load(true);
    EXPECT_EQ(refused.engine.Initialize(nullptr, QStringLiteral("Voxtrel Verozara")), -1);
    EXPECT_FALSE(refused.engine.IsStarted());
    ASSERT_EQ(prompt.Texts().size(), 1);
    EXPECT_TRUE(prompt.Texts()[0].startsWith(QStringLiteral("The speech engine could not be started")));
}

TEST(SpeechEngine, TheDocumentSpeaksThroughTheEngine)
{
    SRecorded r;
    CEngineDocSpeech doc(r.engine);
    // A loaded backend is not enough: the document's speech becomes available once the engine has
    // started.
    EXPECT_FALSE(doc.IsAvailable());
    ASSERT_EQ(r.engine.Initialize(nullptr, QStringLiteral("Voxtrel Verozara")), 0);
    EXPECT_TRUE(doc.IsAvailable());
    r.pBackend->Clear();
    doc.SetWordNotify(kWordProgressMessage);
    doc.Stop();
    doc.Speak(QStringLiteral("Level 2"));
    ASSERT_EQ(r.pBackend->Codes(), (std::vector<int>{kNotifyWindow, kStop, kSpeak}));
    // The document passes no window, just the message code.
    EXPECT_EQ(r.pBackend->Calls()[0].a1, 0);
    EXPECT_EQ(r.pBackend->Calls()[0].a2, kWordProgressMessage);
    EXPECT_EQ(r.pBackend->Calls()[2].text1, QStringLiteral("Level 2"));

    EXPECT_FALSE(doc.IsSelfVoicing());
    SSelfVoicingFlag flag(1);
    r.engine.SetSelfVoicing(true);
    EXPECT_TRUE(doc.IsSelfVoicing());
    r.engine.SetSelfVoicing(false);
    EXPECT_FALSE(doc.IsSelfVoicing());
}

// A start put off till the engine's first use keeps the notify window asked for meanwhile (the last one) and
// gives it to the engine right after the start, before what started it; what is no use of the engine starts
// nothing. A start that fails gives it nothing.
TEST(SpeechEngine, AStartPutOffGivesTheEngineTheNotifyWindowAskedMeanwhile)
{
    const struct
    {
        const char* name;
        std::function<void(CSpeechEngine&)> firstUse;
        int nLastCode; // of the first use, sent after the notify window
        int nStartResult;
    } rows[] = {
        {"speech", [](CSpeechEngine& e) { e.Speak(QStringLiteral("Level 2")); }, kSpeak, 0},
        {"spell mode", [](CSpeechEngine& e) { e.SetSpellMode(1); }, kSpellMode, 0},
        {"the start's own turn", [](CSpeechEngine& e) { e.StartPending(); }, 0, 0},
        {"a start refused", [](CSpeechEngine& e) { e.Speak(QStringLiteral("Level 2")); }, 0, 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        CRecordingPrompt prompt;
        SRecorded r;
        r.nStartResult = row.nStartResult;
        r.engine.Load(false);
        r.engine.Load(true);
        int failed = 0;
        r.engine.InitializeWhenNeeded(nullptr, QStringLiteral("Voxtrel Verozara"), [&failed] { ++failed; });
        QObject first;
        QObject last;
        r.engine.SetNotifyWindow(&first, kWordProgressMessage, 0, 0);
        // Differs from the first request in window, message and both numbers, so a mix of the two
        // would show in the checks below.
        r.engine.SetNotifyWindow(&last, kWordProgressMessage + 1, 3, 4);
        r.engine.Stop();
        EXPECT_FALSE(r.engine.IsSpeaking());
        EXPECT_TRUE(r.engine.IsStartPending());
        // Stop and IsSpeaking reach the loaded backend without starting it, and neither notify
        // window has been sent yet.
        EXPECT_EQ(r.pBackend->Codes(), (std::vector<int>{kStop, kIsSpeaking}));
        r.pBackend->Clear();

        row.firstUse(r.engine);
        const std::vector<int> codes = r.pBackend->Codes();
        // Guards front() and back(), which are undefined on an empty vector.
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), kStart);
        const auto notify = std::find(codes.begin(), codes.end(), kNotifyWindow);
        if (row.nStartResult != 0)
        {
            EXPECT_EQ(failed, 1);
            EXPECT_EQ(notify, codes.end());
            continue;
        }
        EXPECT_EQ(failed, 0);
        ASSERT_NE(notify, codes.end());
        // Exactly one: the earlier request was replaced, not queued behind the later one.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kNotifyWindow), 1);
        // Codes() and Calls() run in parallel, so the offset of the code found is the index of its
        // call.
        const auto& call = r.pBackend->Calls().at(notify - codes.begin());
        EXPECT_EQ(call.a1, reinterpret_cast<intptr_t>(&last));
        EXPECT_EQ(call.a2, kWordProgressMessage + 1);
        EXPECT_EQ(call.a3, 3);
        EXPECT_EQ(call.a4, 4);
        // Zero marks a row without a further call to expect: StartPending starts the engine and
        // asks nothing else of it.
        if (row.nLastCode)
            EXPECT_EQ(codes.back(), row.nLastCode);
        // Once started, a notify window goes to the engine at once.
        r.pBackend->Clear();
        r.engine.SetNotifyWindow(nullptr, kWordProgressMessage, 0, 0);
        EXPECT_EQ(r.pBackend->Codes(), std::vector<int>{kNotifyWindow});
    }
}

TEST(SpeechEngine, TheStartRestoresTheProfilesRateAndVolume)
{
    CAppCore& app = TheAppCore();
    const QString section = QStringLiteral("Speech");
    // Written before Initialize, since the start is what reads the profile. The two values are set
    // to 0 and 100 at the end, as the app core is shared with other tests.
    ASSERT_TRUE(app.WriteProfileInt(section, QStringLiteral("Rate"), 7));
    ASSERT_TRUE(app.WriteProfileInt(section, QStringLiteral("Volume"), 140));
    SRecorded r;
    ASSERT_EQ(r.engine.Initialize(nullptr, QStringLiteral("Voxtrel Verozara")), 0);
    EXPECT_EQ(r.engine.GetRate(), 7);
    // A hand-edited value beyond the limit is clamped like any other.
    EXPECT_EQ(r.engine.GetVolume(), 100);
    app.WriteProfileInt(section, QStringLiteral("Rate"), 0);
    app.WriteProfileInt(section, QStringLiteral("Volume"), 100);
}
