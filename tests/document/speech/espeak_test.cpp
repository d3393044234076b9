// CSpeechEngine over espeak-ng, playing through an audio engine on a manual clock, and into WAV files.
#include "document/speech/speechengine.h"

#include "model/common/appcore.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"
#include "platform/speech/espeakbackend.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/speechbackendfactory.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <set>

namespace
{
// espeak-ng speaking into an engine on a manual clock.
struct SSpoken
{
    // The factory hands ownership of the backend to the speech engine and keeps a plain pointer,
    // through which the tests look at its buffer and state. The audio engine is set before
    // Initialize, which returns 0 on success.
    SSpoken()
        : audio(std::make_unique<CManualClockDevice>(), QStringLiteral("speech-engine")),
          speech(
              [this]
              {
                  auto backend = std::make_unique<CEspeakBackend>();
                  pBackend = backend.get();
                  return backend;
              })
    {
        clock = static_cast<CManualClockDevice*>(audio.pDevice);
        speech.SetAudioEngine(audio.engine.get());
        started = speech.Initialize(nullptr, QStringLiteral("Voxtrel Verozara")) == 0;
    }
    // Waits until the text is synthesised and playing (or failed).
    bool WaitForPlayback()
    {
        // Events are pumped and IsSpeaking is polled while synthesis runs, for at most 30 seconds
        // of real time. The manual clock stands still meanwhile, so playback is still at its start
        // when this returns.
        QElapsedTimer timer;
        timer.start();
        while (pBackend->IsSynthesising() && timer.elapsed() < 30000)
        {
            QCoreApplication::processEvents();
            speech.IsSpeaking();
        }
        // IsPlaying returns a status code, not a bool, so it has to be compared with kAudioOk.
        return !pBackend->IsSynthesising() && audio.engine->IsPlaying(pBackend->Buffer()) == kAudioOk;
    }
    int LengthMs() { return audio.Length(pBackend->Buffer()); }

    // The order of the members matters. pBackend precedes speech, so its null initialiser cannot
    // wipe out what the factory stores, and speech is destroyed before the audio engine it plays
    // on.
    STestEngine audio;
    CManualClockDevice* clock = nullptr;
    CEspeakBackend* pBackend = nullptr;
    CSpeechEngine speech;
    bool started = false;
};

struct SWavInfo
{
    bool ok = false;
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    // The product is worked out in 64 bits before dividing: 110250 frames at 22050 Hz give 5000
    // ms. A file that could not be opened has rate 0 and gives 0.
    int Ms() const { return rate ? static_cast<int>(frames * 1000 / rate) : 0; }
};

SWavInfo ReadWav(const QString& path)
{
    SWavInfo info;
    SF_INFO sf{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &sf);
    if (!file)
        return info;
    // Every frame the header claims must be readable: a complete file.
    std::vector<float> data(static_cast<size_t>(sf.frames) * sf.channels);
    // libsndfile counts frames here, not samples, which is why the buffer holds frames times
    // channels. A file cut short returns fewer frames than its header claims.
    info.ok = sf_readf_float(file, data.data(), sf.frames) == sf.frames;
    info.rate = sf.samplerate;
    info.channels = sf.channels;
    info.frames = sf.frames;
    sf_close(file);
    return info;
}

// Counts the notify events a window receives.
class CNotifyCounter : public QObject
{
public:
    // Notify events are recorded and consumed; other events go on to QObject. The type check is
    // what makes the cast below valid.
    bool event(QEvent* e) override
    {
        if (e->type() != CSpeechNotifyEvent::EventType())
            return QObject::event(e);
        messages.push_back(static_cast<CSpeechNotifyEvent*>(e)->Message());
        return true;
    }
    std::vector<int> messages;
};
} // namespace

TEST(EspeakSpeech, RateMapInvertsAndKeepsItsEnds)
{
    // Rates run from -20 to 20, which is 41 values. A set of the same size shows that no two rates
    // share a speed, without which the way back could not be exact.
    std::set<int> rates;
    for (int rate = kSpeechRateMin; rate <= kSpeechRateMax; ++rate)
    {
        SCOPED_TRACE(rate);
        const int wpm = SpeechRateToWordsPerMinute(rate);
        EXPECT_EQ(WordsPerMinuteToSpeechRate(wpm), rate);
        rates.insert(wpm);
    }
    EXPECT_EQ(rates.size(), 41u);
    EXPECT_EQ(SpeechRateToWordsPerMinute(0), 175);
    EXPECT_EQ(SpeechRateToWordsPerMinute(-20), 80);
    EXPECT_EQ(SpeechRateToWordsPerMinute(20), 450);
}

TEST(EspeakSpeech, IntoAWavFileThenBackToTheDevice)
{
    SSpoken s;
    ASSERT_TRUE(s.started);
    const QString folder = MakeTestFolder(QStringLiteral("speech-wav"));
    const QString path = folder + QStringLiteral("/narration é.wav");
    s.speech.SetOutputFile(path, 0);
    s.speech.Speak(
        QStringLiteral("The quick brown fox jumps over the lazy dog, and then it reads a book aloud."));
    // Complete when the call returns, before any event is processed.
    const SWavInfo wav = ReadWav(path);
    // An empty path ends file output and sends speech to the device again. It comes after the
    // read, so that closing the output cannot be what completed the file.
    s.speech.SetOutputFile(QString(), 0);
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 22050);
    // Sixteen words at 175 words a minute: about five seconds.
    EXPECT_GT(wav.Ms(), 3000);
    EXPECT_LT(wav.Ms(), 9000);
    EXPECT_FALSE(s.speech.IsSpeaking());
    // Hidden files are listed too, so a leftover work file beside the result would be noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("narration é.wav")});

    s.speech.Speak(QStringLiteral("Now to the loudspeakers."));
    // Speaking is already reported before playback has been waited for, so a client polling it
    // does not take synthesis for the end.
    EXPECT_TRUE(s.speech.IsSpeaking());
    ASSERT_TRUE(s.WaitForPlayback());
    EXPECT_GT(s.LengthMs(), 800);
    EXPECT_TRUE(s.speech.IsSpeaking());
    // The work file is gone once the engine holds it.
    EXPECT_TRUE(
        QDir(TheAppCore().m_strTempFolder + QStringLiteral("speech")).entryList(QDir::Files).isEmpty());
}

TEST(EspeakSpeech, SpeakingEndsWhenTheDeviceClockHasPlayedItAndAtOnceOnStop)
{
    SSpoken s;
    ASSERT_TRUE(s.started);
    s.speech.Speak(QStringLiteral("Chapter one. It was a bright cold day."));
    ASSERT_TRUE(s.WaitForPlayback());
    const int length = s.LengthMs();
    ASSERT_GT(length, 500);
    // Stops 200 ms short of the end. The 400 ms that follow lead 200 ms past it, so the change
    // from speaking to silent lies between the two checks.
    s.clock->Advance(length - 200);
    EXPECT_TRUE(s.speech.IsSpeaking());
    s.clock->Advance(400);
    EXPECT_FALSE(s.speech.IsSpeaking());

    s.speech.Speak(QStringLiteral("This sentence is stopped before it ends."));
    ASSERT_TRUE(s.WaitForPlayback());
    s.clock->Advance(100);
    EXPECT_TRUE(s.speech.IsSpeaking());
    s.speech.Stop();
    EXPECT_FALSE(s.speech.IsSpeaking());
    EXPECT_EQ(s.audio.engine->IsPlaying(s.pBackend->Buffer()), kAudioFalse);

    // Stopped while still synthesising: nothing plays afterwards.
    s.speech.Speak(QString(400, QLatin1Char('a')).replace(QLatin1Char('a'), QStringLiteral("word ")));
    // Stop follows directly on Speak for a text of 400 words, with no events processed in between.
    // The events handled afterwards must not start a late result.
    s.speech.Stop();
    EXPECT_FALSE(s.speech.IsSpeaking());
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.speech.IsSpeaking());
}

TEST(EspeakSpeech, WordOffsetsAreUtf16OffsetsOfThePlayedWord)
{
    // In "héllo wörld" the second word starts at 6, where a UTF-8 byte offset would be 7. With the
    // clef at 6 and 7 and a space at 8, "wörld" starts at 9, where counting whole characters would
    // give 8.
    struct
    {
        const char* name;
        QString text;
        std::set<int> offsets; // every offset that may be reported
        int first;
        int last;
    } cases[] = {
        {"accents", QStringLiteral("héllo wörld"), {0, 6}, 0, 6},
        // A character outside the basic plane takes two UTF-16 units.
        {"after a surrogate pair", QStringLiteral("héllo 𝄞 wörld"), {0, 6, 9}, 0, 9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SSpoken s;
        ASSERT_TRUE(s.started);
        CNotifyCounter window;
        s.speech.SetNotifyWindow(&window, kWordProgressMessage, 0, 0);
        s.speech.Speak(c.text);
        ASSERT_TRUE(s.WaitForPlayback());
        EXPECT_EQ(s.speech.GetWordOffset(), c.first);
        std::vector<int> seen;
        const int length = s.LengthMs();
        // Moves the clock in steps of 20 ms to a little past the end, so that the last word is
        // certain to be reached. Only changes of offset are kept.
        for (int ms = 0; ms < length + 100; ms += 20)
        {
            s.clock->Advance(20);
            QCoreApplication::processEvents();
            const int offset = s.speech.GetWordOffset();
            if (seen.empty() || seen.back() != offset)
                seen.push_back(offset);
        }
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.last);
        // The offsets may never go back, and each must be the start of a word (or of the clef)
        // listed for the case.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        for (int offset : seen)
            EXPECT_TRUE(c.offsets.count(offset)) << offset;
        QCoreApplication::processEvents();
        EXPECT_GE(window.messages.size(), 2u);
        for (int message : window.messages)
            EXPECT_EQ(message, kWordProgressMessage);
    }
}

TEST(EspeakSpeech, BookTextIsNeverReadAsMarkup)
{
    SSpoken s;
    ASSERT_TRUE(s.started);
    const QString folder = MakeTestFolder(QStringLiteral("speech-markup"));
    // The spelled cases get a wider limit because their characters are read one by one. The lower
    // limit below shows that something is spoken even when the tags are unbalanced.
    struct
    {
        const char* name;
        QString text;
        int spell;
        int maxMs;
    } cases[] = {
        // As markup the break would add five seconds of silence.
        {"plain", QStringLiteral("a <break time=\"5s\"/> b"), 0, 4000},
        {"spelled", QStringLiteral("a<break time=\"5s\"/>&amp;"), 1, 20000},
        {"spelled, unbalanced", QStringLiteral("</say-as></speak><speak>x"), 1, 20000},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString path = folder + QStringLiteral("/%1.wav").arg(++n);
        s.speech.SetSpellMode(c.spell);
        s.speech.SetOutputFile(path, 0);
        s.speech.Speak(c.text);
        s.speech.SetOutputFile(QString(), 0);
        const SWavInfo wav = ReadWav(path);
        ASSERT_TRUE(wav.ok);
        EXPECT_GT(wav.Ms(), 300);
        EXPECT_LT(wav.Ms(), c.maxMs);
    }
    // Spell mode stays set on the engine from one Speak to the next, so it is switched off again.
    s.speech.SetSpellMode(0);
}

TEST(EspeakSpeech, RateChangesTheLengthOfSpeech)
{
    SSpoken s;
    ASSERT_TRUE(s.started);
    const QString folder = MakeTestFolder(QStringLiteral("speech-rate"));
    int lengths[2] = {0, 0};
    // These are the ends of the scale, where the speeds differ by a factor of about 5.6. Asking
    // only for more than three times the length leaves room for pauses that do not scale with the
    // rate.
    const int rates[2] = {-20, 20};
    for (int i = 0; i < 2; ++i)
    {
        s.speech.SetRate(rates[i]);
        EXPECT_EQ(s.speech.GetRate(), rates[i]);
        const QString path = folder + QStringLiteral("/rate%1.wav").arg(i);
        s.speech.SetOutputFile(path, 0);
        s.speech.Speak(QStringLiteral("Reading at another speed changes how long the same words take."));
        s.speech.SetOutputFile(QString(), 0);
        lengths[i] = ReadWav(path).Ms();
    }
    // 80 against 450 words a minute.
    EXPECT_GT(lengths[0], 3 * lengths[1]);
}

TEST(EspeakSpeech, WithoutAGivenEngineSpeechPlaysOnAnEngineOfItsOwn)
{
    CEspeakBackend* backend = nullptr;
    CSpeechEngine speech(BackendMadeInto(backend));
    ASSERT_EQ(speech.Initialize(nullptr, QStringLiteral("Voxtrel Verozara")), 0);
    speech.Speak(QStringLiteral("Yes."));
    // The silent device's clock runs in real time: a short word has played out within seconds.
    QElapsedTimer timer;
    timer.start();
    bool played = false;
    while (speech.IsSpeaking() && timer.elapsed() < 10000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Remembers whether a buffer was ever seen, since a failed synthesis would also end the
        // loop with nothing speaking.
        played = played || backend->Buffer() >= 0;
    }
    EXPECT_TRUE(played);
    EXPECT_FALSE(speech.IsSpeaking());
    EXPECT_GT(timer.elapsed(), 200);
}
