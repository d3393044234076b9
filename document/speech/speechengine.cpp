/*
 * Turns each speech operation into a command code with integer arguments and passes it through
 * Send to one owned backend. Load makes or drops that backend and Initialize starts it; a start
 * put off by InitializeWhenNeeded is run by the first command that counts as a use. Audio engine
 * and windows may be set before a backend exists: they are remembered and handed over as it loads.
 * The sentence list is kept apart from the backend and reaches it only when SaySentence speaks an
 * entry.
 */
#include "document/speech/speechengine.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "platform/audio/audioengine.h"
#include "platform/speech/espeakbackend.h"

#include <algorithm>

int g_bSelfVoicing = 0;

CSpeechEngine theSpeechEngine;

namespace
{
const QString kSpeechSection = QStringLiteral("Speech");
const QString kVoiceKey = QStringLiteral("Voice");
const QString kRateKey = QStringLiteral("Rate");
const QString kVolumeKey = QStringLiteral("Volume");

// The address is good only while the byte array lives unchanged, so callers keep the array in a
// named local until Send returns.
intptr_t TextArg(const QByteArray& text)
{
    return reinterpret_cast<intptr_t>(text.constData());
}
} // namespace

CSpeechEngine::CSpeechEngine() : m_factory([] { return std::make_unique<CEspeakBackend>(); }) {}

CSpeechEngine::CSpeechEngine(std::function<std::unique_ptr<CSpeechBackend>()> factory)
    : m_factory(std::move(factory))
{
    Load(true);
}

// Members are destroyed in reverse order, which would free m_pOwnEngine before the backend that
// was given its address. Unloading here makes the backend go first.
CSpeechEngine::~CSpeechEngine()
{
    if (m_pEntry)
        Load(false);
}

// A waiting start runs inside the command that needs it, so its error message and failed callback
// can come before the command itself. kStart and kShutDown are left out because Initialize and
// Load send them while they manage the start themselves.
int CSpeechEngine::Send(int code, intptr_t a1, intptr_t a2, int a3, int a4)
{
    using namespace SpeechCode;
    // Stopping, asking whether it speaks and where it is in a text are no use of an engine not started yet.
    if (code != kStop && code != kIsSpeaking && code != kWordOffset && code != kShutDown && code != kStart)
        Ready();
    return m_pEntry ? m_pEntry->Entry(code, a1, a2, a3, a4) : 0;
}

// True means loaded, not started: after a refused kStart the backend stays loaded while m_bStarted
// stays false.
bool CSpeechEngine::Ready()
{
    StartPending();
    return m_pEntry != nullptr;
}

void CSpeechEngine::InitializeWhenNeeded(QObject* window, const QString& appName,
                                         std::function<void()> failed)
{
    // A second call replaces a start still waiting, along with the notify window kept for it.
    m_pPendingStart = std::make_unique<SPendingStart>(SPendingStart{window, appName, std::move(failed)});
}

void CSpeechEngine::StartPending()
{
    if (!m_pPendingStart)
        return;
    // Moved out first for two reasons: Initialize resets m_pPendingStart, which would destroy the
    // appName it is passed by reference, and the commands it sends must not find a start still
    // waiting and run it again.
    const std::unique_ptr<SPendingStart> start = std::move(m_pPendingStart);
    if (Initialize(start->window, start->appName) != 0)
    {
        if (start->failed)
            start->failed();
        return;
    }
    // No start waits by now, so this call reaches the backend instead of being stored again.
    if (start->notify)
        SetNotifyWindow(start->notify->window, start->notify->message, start->notify->param1,
                        start->notify->param2);
}

bool CSpeechEngine::Load(bool load)
{
    if (load)
    {
        if (m_pEntry)
            return true;
        std::unique_ptr<CSpeechBackend> backend = m_factory ? m_factory() : nullptr;
        if (!backend || !backend->Load())
        {
            const QString path = backend ? backend->LoadPath() : QString();
            ThePrompt().Ask(QStringLiteral("ERROR! Failed to load library from: %1").arg(path),
                            EPromptButtons::Ok, EPromptIcon::Error);
            return false;
        }
        backend->SetWindows(m_pWindows);
        // The flag is tested and not the pointer, so an engine set to null still counts as the
        // caller's choice.
        if (m_bEngineGiven)
            backend->SetAudioEngine(m_pAudioEngine);
        m_pEntry = std::move(backend);
        return true;
    }
    // Dropped before anything is sent: the self voicing commands below go through Ready, which
    // would start an engine only to shut it down.
    m_pPendingStart.reset();
    if (m_pEntry)
    {
        if (m_bStarted)
        {
            SetSelfVoicing(false);
            Send(SpeechCode::kShutDown);
        }
        m_pEntry.reset();
        m_bStarted = false;
    }
    // The backend may hold this engine's address, so the engine goes only after the backend.
    m_pOwnEngine.reset();
    return false;
}

int CSpeechEngine::Initialize(QObject* window, const QString& appName)
{
    // A direct call takes the place of a waiting start. Left in place, that start would run a
    // second time from SetRate below.
    m_pPendingStart.reset();
    // A start that fails ends the program: the user is told why first.
    if (!m_pEntry && !Load(true))
        return -1;
    const QString workFolder = TheAppCore().m_strTempFolder + QStringLiteral("speech");
    m_pEntry->SetWorkFolder(workFolder);
    // Speech has an engine of its own, so that its playback never shows as the book's transport (busy
    // state, end-of-play notices); the audio control stops speech before the book plays.
    if (!m_bEngineGiven && !m_pOwnEngine)
    {
        m_pOwnEngine = CreateAudioEngine();
        m_pOwnEngine->SetTempFolder(workFolder);
        // An engine that does not open is not handed to the backend, and the start goes on without
        // it.
        if (AudioSucceeded(m_pOwnEngine->Open()))
            m_pEntry->SetAudioEngine(m_pOwnEngine.get());
    }
    // An answer of 0 means started. The name goes as the address of the QString itself, not as
    // UTF-8 bytes like the spoken texts.
    if (Send(SpeechCode::kStart, reinterpret_cast<intptr_t>(window), reinterpret_cast<intptr_t>(&appName)) !=
        0)
    {
        QString text = QStringLiteral("The speech engine could not be started, so the program cannot run.");
        if (!m_pEntry->LastError().isEmpty())
            text += QLatin1Char('\n') + m_pEntry->LastError();
        ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error);
        return -1;
    }
    m_bStarted = true;
    const CAppCore& app = TheAppCore();
    const QString voice = app.GetProfileString(kSpeechSection, kVoiceKey);
    if (!voice.isEmpty())
        m_pEntry->SetVoice(voice);
    // Profile values out of range are clamped on the way: a rate of 35 is sent as 20, a volume of
    // -5 as 0.
    SetRate(app.GetProfileInt(kSpeechSection, kRateKey, 0));
    SetVolume(app.GetProfileInt(kSpeechSection, kVolumeKey, m_nVolumeMax));
    return 0;
}

void CSpeechEngine::Stop()
{
    Send(SpeechCode::kStop);
}

bool CSpeechEngine::IsSpeaking()
{
    return Send(SpeechCode::kIsSpeaking) != 0;
}

void CSpeechEngine::ShowSettingsDialog(QObject* parent)
{
    Send(SpeechCode::kSettingsDialog, reinterpret_cast<intptr_t>(parent));
}

void CSpeechEngine::SetSelfVoicing(bool on)
{
    // Switching on is a use of the engine and may run a waiting start; switching off with no
    // backend returns before Send could start one.
    if (on ? !Ready() : !m_pEntry)
        return;
    using namespace SpeechCode;
    if (on)
    {
        if (!g_bSelfVoicing || m_bSelfVoicingActive)
            return;
        Send(kStop);
        Send(kSelfVoicingOn);
        Send(kSelfVoicingLevel, 2);
        Send(kSelfVoicingFlag, 1);
        m_bSelfVoicingActive = true;
    }
    else
    {
        Send(kStop);
        Send(kSelfVoicingLevel, 0);
        Send(kSelfVoicingOff);
        Send(kSelfVoicingFlag, 0);
        m_bSelfVoicingActive = false;
    }
}

void CSpeechEngine::SelfVoice(const QString& text)
{
    if (m_bSelfVoicingActive)
        Speak(SpokenText(text));
}

void CSpeechEngine::Speak(const QString& text)
{
    if (text.isEmpty() || !Ready())
        return;
    const QByteArray utf8 = text.toUtf8();
    Send(SpeechCode::kSpeak, TextArg(utf8));
}

int CSpeechEngine::GetRate()
{
    // The answer comes back through the address passed. Without a backend nothing is written and
    // the 0 set here is returned, as in GetVolume and GetWordOffset.
    int rate = 0;
    Send(SpeechCode::kGetRate, reinterpret_cast<intptr_t>(&rate));
    return rate;
}

int CSpeechEngine::GetVolume()
{
    int volume = 0;
    Send(SpeechCode::kGetVolume, reinterpret_cast<intptr_t>(&volume));
    return volume;
}

void CSpeechEngine::SetRate(int rate)
{
    Send(SpeechCode::kSetRate, std::clamp(rate, m_nRateMin, m_nRateMax));
}

void CSpeechEngine::SetVolume(int volume)
{
    Send(SpeechCode::kSetVolume, std::clamp(volume, m_nVolumeMin, m_nVolumeMax));
}

int CSpeechEngine::SetSpellMode(int spell)
{
    if (!Ready())
        return 0;
    Send(SpeechCode::kSpellMode, spell);
    return spell;
}

int CSpeechEngine::GetWordOffset()
{
    int offset = 0;
    Send(SpeechCode::kWordOffset, reinterpret_cast<intptr_t>(&offset));
    return offset;
}

void CSpeechEngine::SetNotifyWindow(QObject* window, int message, int param1, int param2)
{
    // Caught ahead of Send, which would take kNotifyWindow as a use and run the start.
    if (m_pPendingStart)
    {
        m_pPendingStart->notify = SNotifyWindow{window, message, param1, param2};
        return;
    }
    Send(SpeechCode::kNotifyWindow, reinterpret_cast<intptr_t>(window), message, param1, param2);
}

void CSpeechEngine::SetOutputFile(const QString& path, int flag)
{
    if (!Ready())
        return;
    const QByteArray utf8 = path.toUtf8();
    // Null and empty differ: a null path is sent as 0, an empty one as the address of an empty
    // text.
    Send(SpeechCode::kOutputFile, path.isNull() ? 0 : TextArg(utf8), flag);
}

void CSpeechEngine::ShowHelp(const QString& file, const QString& topic)
{
    if (!Ready())
        return;
    if (g_bTrace)
        theLog << "Calling help file " << file << "#" << topic << ".\n";
    if (file.isNull() || topic.isNull())
        return;
    if (g_bTrace)
        theLog << "Initializing buffers.\n"
               << "Converting wide strings.\n";
    // Both texts go whole, whatever their length.
    const QByteArray fileText = file.toUtf8();
    const QByteArray topicText = topic.toUtf8();
    if (g_bTrace)
        theLog << "Calling ORT.\n" << fileText << "#" << topicText << ".\n";
    Send(SpeechCode::kShowHelp, TextArg(fileText), TextArg(topicText));
    if (g_bTrace)
        theLog << "done.\n";
}

// The whole text becomes a single entry, so the count is 0 or 1 afterwards. An empty text empties
// the list and leaves the index as it was.
void CSpeechEngine::SetSentenceText(const QString& text)
{
    m_sentences.clear();
    if (!text.isEmpty())
        m_sentences.push_back(text);
    if (!m_sentences.isEmpty())
        m_nSentenceIndex = 0;
}

// The answer depends on the code: with one sentence kPosFirst gives the count, 1, and kPosLast the
// new index, 0. Other codes move nothing and give the count.
int CSpeechEngine::MoveToSentence(int code)
{
    const int count = SentenceCount();
    if (count == 0)
        return 0;
    if (code == kPosFirst)
    {
        m_nSentenceIndex = 0;
        return count;
    }
    if (code == kPosLast)
    {
        m_nSentenceIndex = count - 1;
        return count - 1;
    }
    return count;
}

int CSpeechEngine::SaySentence(int code)
{
    const int count = SentenceCount();
    if (count == 0)
        return 0;
    // Speech stops before the move is checked, so kPosNext on the last sentence answers 0 but
    // still silences what was being spoken.
    Stop();
    switch (code)
    {
    case kPosFirst:
        m_nSentenceIndex = 0;
        break;
    case kPosPrior:
        if (m_nSentenceIndex <= 0)
            return 0;
        --m_nSentenceIndex;
        break;
    case kPosNext:
        if (m_nSentenceIndex >= count - 1)
            return 0;
        ++m_nSentenceIndex;
        break;
    case kPosLast:
        m_nSentenceIndex = count - 1;
        break;
    default:
        break;
    }
    // An index moved out of the list by an earlier edit of it is not read past the end.
    if (m_nSentenceIndex < 0 || m_nSentenceIndex >= count)
        return 0;
    const QString& text = m_sentences.at(m_nSentenceIndex);
    if (g_bTrace)
        theLog << "Saying text with a length of " << text.size() << " at index " << m_nSentenceIndex << ".\n";
    Speak(text);
    // Says that the text was handed to Speak, not that it was heard.
    return 1;
}

QStringList CSpeechEngine::Voices() const
{
    // Asked of the backend directly and not through Send, so it does not run a waiting start;
    // until a backend is loaded the list is empty. Voice works the same way.
    return m_pEntry ? m_pEntry->Voices() : QStringList();
}

QString CSpeechEngine::Voice() const
{
    return m_pEntry ? m_pEntry->Voice() : QString();
}

bool CSpeechEngine::ApplySettings(const QString& voice, int rate, int volume)
{
    if (!Ready())
        return false;
    const bool known = m_pEntry->SetVoice(voice);
    SetRate(rate);
    SetVolume(volume);
    CAppCore& app = TheAppCore();
    // An unknown voice is not written, so the profile keeps the earlier one.
    if (known)
        app.WriteProfileString(kSpeechSection, kVoiceKey, voice);
    // Rate and volume are read back and saved as the engine reports them, not as they were asked
    // for.
    app.WriteProfileInt(kSpeechSection, kRateKey, GetRate());
    app.WriteProfileInt(kSpeechSection, kVolumeKey, GetVolume());
    return known;
}

void CSpeechEngine::SetAudioEngine(CAudioEngine* engine)
{
    m_pAudioEngine = engine;
    m_bEngineGiven = true;
    if (m_pEntry)
        m_pEntry->SetAudioEngine(engine);
}

// The pointer is not owned; it is kept so that Load can pass it to a backend made later.
void CSpeechEngine::SetWindows(CSpeechWindows* windows)
{
    m_pWindows = windows;
    if (m_pEntry)
        m_pEntry->SetWindows(windows);
}
