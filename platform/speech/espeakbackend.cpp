#include "platform/speech/espeakbackend.h"

#include "platform/audio/audioengine.h"
#include "platform/audio/audiosource.h"
#include "platform/file/safefilewriter.h"
#include "platform/lazylib/lazylibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// What the synthesis thread shares with the backend; every member is guarded by mutex.
struct CEspeakBackend::SSynthesis
{
    std::mutex mutex;
    CEspeakBackend* pOwner = nullptr; // null once the backend is going: nothing more is posted
    uintptr_t nGeneration = 0;        // the synthesis wanted; callbacks of any other are refused
    bool bRunning = false;            // started, its end not yet seen
    bool bFinished = false;           // ended and closed, not yet taken by the UI thread
    bool bFailed = false;
    bool bToCallerFile = false; // the caller waits; nothing is posted
    // Signalled when a synthesis ends (bFinished set), for a caller that waits for its file.
    std::condition_variable ended;
    CWavWriter writer;
    QString strPath;
    // UTF-16 offset of each code point of the text handed to espeak-ng (its event positions count code
    // points from 1); one more entry for the end.
    std::vector<int> positions;
    std::vector<std::pair<int64_t, int>> words;
    std::vector<float> scratch;
};

namespace
{
// espeak-ng, loaded when the backend is first loaded.
#define VX_ESPEAK_FUNCTIONS(X)                                                                               \
    X(espeak_ng_InitializePath)                                                                              \
    X(espeak_Info)                                                                                           \
    X(espeak_Initialize) X(espeak_SetSynthCallback) X(espeak_Terminate) X(espeak_SetVoiceByName)             \
        X(espeak_SetVoiceByProperties) X(espeak_ListVoices) X(espeak_SetParameter) X(espeak_Synth)           \
            X(espeak_IsPlaying) X(espeak_Cancel)
struct SEspeak
{
    VX_ESPEAK_FUNCTIONS(VX_LAZY_MEMBER)
};

CLazyLibrary g_espeakLibrary(VX_ESPEAK_SONAME);

// Null when the library cannot be loaded (g_espeakLibrary says why).
const SEspeak* Espeak()
{
    static const SEspeak* api =
        LoadLazyTable<SEspeak>(g_espeakLibrary, [](CLazyLibrary& library, SEspeak& table)
                               { return VX_ESPEAK_FUNCTIONS(VX_LAZY_RESOLVE) true; });
    return api;
}

// espeak-ng has one callback for the process; it reaches the one started backend's shared state here.
std::atomic<CEspeakBackend::SSynthesis*> g_pSynthesis{nullptr};

// Milliseconds of audio per callback: larger blocks cost fewer calls, and nothing plays before the end.
constexpr int kCallbackMs = 200;

int SynthCallback(short* wav, int samples, espeak_EVENT* events)
{
    CEspeakBackend::SSynthesis* s = g_pSynthesis.load();
    if (!s)
        return 1;
    std::lock_guard<std::mutex> lock(s->mutex);
    if (!s->bRunning)
        return 1;
    bool ended = false;
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e)
    {
        if (reinterpret_cast<uintptr_t>(e->user_data) != s->nGeneration)
            return 1;
        if (e->type == espeakEVENT_WORD)
        {
            // After a cancelled text espeak-ng may report a word with no place in this one: words are
            // kept only inside the text and in reading order.
            const int pos = e->text_position;
            if (pos < 1 || pos >= static_cast<int>(s->positions.size()))
                continue;
            const int offset = s->positions[static_cast<size_t>(pos - 1)];
            if (s->words.empty() || offset > s->words.back().second)
                s->words.emplace_back(e->sample, offset);
        }
        else if (e->type == espeakEVENT_MSG_TERMINATED)
            ended = true;
    }
    if (wav && samples > 0 && !s->bFailed)
    {
        s->scratch.resize(static_cast<size_t>(samples));
        std::transform(wav, wav + samples, s->scratch.begin(), [](short v) { return v / 32768.0f; });
        if (!AudioSucceeded(s->writer.Write(s->scratch.data(), samples)))
            s->bFailed = true;
    }
    if (ended)
    {
        if (!AudioSucceeded(s->writer.Close()))
            s->bFailed = true;
        s->bRunning = false;
        s->bFinished = true;
        s->ended.notify_all();
        if (!s->bToCallerFile && s->pOwner)
        {
            CEspeakBackend* owner = s->pOwner;
            QMetaObject::invokeMethod(
                owner, [owner] { owner->Entry(SpeechCode::kIsSpeaking); }, Qt::QueuedConnection);
        }
    }
    return 0;
}

// The UTF-16 offset of every code point of text, and the text's length at the end.
void AppendPositions(const QString& text, int offset, std::vector<int>& positions)
{
    for (int i = 0; i < text.size(); ++i)
    {
        if (text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate())
            continue;
        positions.push_back(offset + i);
    }
}

QString EscapeMarkup(QChar c)
{
    switch (c.unicode())
    {
    case '<':
        return QStringLiteral("&lt;");
    case '>':
        return QStringLiteral("&gt;");
    case '&':
        return QStringLiteral("&amp;");
    case '"':
        return QStringLiteral("&quot;");
    case '\'':
        return QStringLiteral("&apos;");
    default:
        return QString(c);
    }
}
} // namespace

CEspeakBackend::CEspeakBackend()
    : m_strWorkFolder(QDir::tempPath() + QStringLiteral("/voxtrel-speech")),
      m_pSynth(std::make_unique<SSynthesis>())
{
    m_pSynth->pOwner = this;
    // Word progress is checked this often while speech plays: well under a word's length.
    m_wordTimer.setInterval(10);
    connect(&m_wordTimer, &QTimer::timeout, this,
            [this]
            {
                if (!IsSpeaking())
                    m_wordTimer.stop();
                else
                    UpdateWord(true);
            });
}

CEspeakBackend::~CEspeakBackend()
{
    {
        std::lock_guard<std::mutex> lock(m_pSynth->mutex);
        m_pSynth->pOwner = nullptr;
    }
    if (m_bStarted)
        ShutDown();
}

bool CEspeakBackend::Load()
{
    if (m_bLoaded)
        return true;
    const SEspeak* espeak = Espeak();
    if (!espeak)
    {
        m_strError = g_espeakLibrary.ErrorString();
        return false;
    }
    // Finds the data folder (ESPEAK_DATA_PATH or the built-in one) without starting the synthesiser.
    espeak->espeak_ng_InitializePath(nullptr);
    const char* path = nullptr;
    espeak->espeak_Info(&path);
    m_strDataPath = path ? QString::fromLocal8Bit(path) : QString();
    if (m_strDataPath.isEmpty() || !QFileInfo::exists(m_strDataPath + QStringLiteral("/phontab")))
    {
        m_strError =
            QStringLiteral("The espeak-ng data (phontab) was not found in \"%1\".").arg(m_strDataPath);
        return false;
    }
    m_bLoaded = true;
    return true;
}

int CEspeakBackend::Start()
{
    if (m_bStarted)
        return 0;
    if (!Load())
        return -1;
    if (g_pSynthesis.load())
    {
        m_strError = QStringLiteral("Another speech engine of this program is already running.");
        return -1;
    }
    const int rate =
        Espeak()->espeak_Initialize(AUDIO_OUTPUT_RETRIEVAL, kCallbackMs, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0)
    {
        m_strError = QStringLiteral("espeak-ng could not start with its data in \"%1\".").arg(m_strDataPath);
        return -1;
    }
    m_nSampleRate = rate;
    Espeak()->espeak_SetSynthCallback(&SynthCallback);
    if (!ApplyVoice(m_strVoice) && !ApplyVoice(QStringLiteral("en")))
    {
        Espeak()->espeak_Terminate();
        m_strError = QStringLiteral("No espeak-ng voice could be loaded from \"%1\".").arg(m_strDataPath);
        return -1;
    }
    g_pSynthesis.store(m_pSynth.get());
    QDir().mkpath(m_strWorkFolder);
    QFile::setPermissions(m_strWorkFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_bStarted = true;
    return 0;
}

void CEspeakBackend::ShutDown()
{
    if (!m_bStarted)
        return;
    Stop();
    Espeak()->espeak_Terminate();
    g_pSynthesis.store(nullptr);
    m_bStarted = false;
    if (m_pEngine && m_nBuffer >= 0)
        m_pEngine->CloseBuffer(m_nBuffer);
    m_nBuffer = -1;
}

bool CEspeakBackend::ApplyVoice(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    if (Espeak()->espeak_SetVoiceByName(utf8.constData()) == EE_OK)
        return true;
    // Some voices are known only by their language ("en-gb").
    espeak_VOICE voice{};
    voice.languages = utf8.constData();
    return Espeak()->espeak_SetVoiceByProperties(&voice) == EE_OK;
}

QStringList CEspeakBackend::Voices() const
{
    QStringList names;
    if (!m_bStarted)
        return names;
    for (const espeak_VOICE** v = Espeak()->espeak_ListVoices(nullptr); v && *v; ++v)
    {
        // languages: a priority byte, then the language name, repeated; the first one names the voice.
        if ((*v)->languages && (*v)->languages[0])
            names.push_back(QString::fromUtf8((*v)->languages + 1));
    }
    names.removeDuplicates();
    names.sort();
    return names;
}

bool CEspeakBackend::SetVoice(const QString& name)
{
    if (name.isEmpty())
        return false;
    if (m_bStarted)
    {
        Stop();
        if (!ApplyVoice(name))
        {
            ApplyVoice(m_strVoice);
            return false;
        }
    }
    m_strVoice = name;
    return true;
}

void CEspeakBackend::SetAudioEngine(CAudioEngine* engine)
{
    if (engine == m_pEngine)
        return;
    Stop();
    if (m_pEngine && m_nBuffer >= 0)
        m_pEngine->CloseBuffer(m_nBuffer);
    m_nBuffer = -1;
    m_pEngine = engine;
}

bool CEspeakBackend::IsSynthesising() const
{
    std::lock_guard<std::mutex> lock(m_pSynth->mutex);
    return m_pSynth->bRunning || m_pSynth->bFinished;
}

int CEspeakBackend::Entry(int code, intptr_t a1, intptr_t a2, int a3, int a4)
{
    using namespace SpeechCode;
    const auto text = [](intptr_t a)
    { return a ? QByteArray(reinterpret_cast<const char*>(a)) : QByteArray(); };
    switch (code)
    {
    case kStart:
        return Start();
    case kShutDown:
        ShutDown();
        return 0;
    case kSpeak:
        Speak(text(a1));
        return 0;
    case kStop:
        Stop();
        return 0;
    case kSettingsDialog:
        if (Windows())
            Windows()->ShowSettings(reinterpret_cast<QObject*>(a1));
        return 0;
    case kSelfVoicingOn:
        m_bSelfVoicing = true;
        return 0;
    case kSelfVoicingOff:
        m_bSelfVoicing = false;
        return 0;
    case kSetRate:
        m_nRate = std::clamp(static_cast<int>(a1), kSpeechRateMin, kSpeechRateMax);
        return 0;
    case kGetRate:
        if (a1)
            *reinterpret_cast<int*>(a1) = WordsPerMinuteToSpeechRate(SpeechRateToWordsPerMinute(m_nRate));
        return 0;
    case kSetVolume:
        m_nVolume = std::clamp(static_cast<int>(a1), kSpeechVolumeMin, kSpeechVolumeMax);
        return 0;
    case kGetVolume:
        if (a1)
            *reinterpret_cast<int*>(a1) = m_nVolume;
        return 0;
    case kSpellMode:
        m_bSpell = a1 != 0;
        return 0;
    case kSelfVoicingLevel:
        m_nSelfVoicingLevel = static_cast<int>(a1);
        return 0;
    case kIsSpeaking:
        return IsSpeaking() ? 1 : 0;
    case kSelfVoicingFlag:
        m_nSelfVoicingFlag = static_cast<int>(a1);
        return 0;
    case kShowHelp:
        if (Windows())
            Windows()->ShowHelp(QString::fromUtf8(text(a1)), QString::fromUtf8(text(a2)));
        return 0;
    case kOutputFile:
        m_strOutputFile = QString::fromUtf8(text(a1));
        return 0;
    case kNotifyWindow:
        m_pNotifyWindow = reinterpret_cast<QObject*>(a1);
        m_nNotifyMessage = static_cast<int>(a2);
        m_nNotifyParam1 = a3;
        m_nNotifyParam2 = a4;
        return 0;
    case kWordOffset:
        if (a1)
            *reinterpret_cast<int*>(a1) = WordOffset();
        return 0;
    default:
        return 0;
    }
}

void CEspeakBackend::Speak(const QByteArray& utf8)
{
    if (!m_bStarted)
        return;
    const QString text = QString::fromUtf8(utf8);
    if (text.isEmpty())
        return;
    Stop();

    // Plain text is never read as markup. Spelling asks espeak-ng for characters through SSML, with the
    // text escaped; the positions of the markup fall on the text's start or end.
    QByteArray input;
    std::vector<int> positions;
    int flags = espeakCHARS_UTF8;
    if (!m_bSpell)
    {
        input = utf8;
        AppendPositions(text, 0, positions);
    }
    else
    {
        const QString open = QStringLiteral("<speak><say-as interpret-as=\"characters\">");
        const QString close = QStringLiteral("</say-as></speak>");
        QString ssml = open;
        positions.assign(static_cast<size_t>(open.size()), 0);
        for (int i = 0; i < text.size(); ++i)
        {
            const QString piece = EscapeMarkup(text.at(i));
            ssml += piece;
            if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
                positions.insert(positions.end(), static_cast<size_t>(piece.size()), i);
        }
        ssml += close;
        positions.insert(positions.end(), static_cast<size_t>(close.size()), static_cast<int>(text.size()));
        input = ssml.toUtf8();
        flags |= espeakSSML;
    }
    positions.push_back(static_cast<int>(text.size()));

    Espeak()->espeak_SetParameter(espeakRATE, SpeechRateToWordsPerMinute(m_nRate), 0);
    Espeak()->espeak_SetParameter(espeakVOLUME, m_nVolume, 0);

    std::unique_ptr<CSafeFileWriter> target;
    QString path;
    static std::atomic<uintptr_t> s_nextGeneration{1};
    const uintptr_t generation = s_nextGeneration++;
    if (!m_strOutputFile.isEmpty())
    {
        target = std::make_unique<CSafeFileWriter>(m_strOutputFile);
        if (!target->Open())
        {
            m_strError = target->ErrorString();
            return;
        }
        path = target->TempPath();
    }
    else
        path = QStringLiteral("%1/speech-%2.wav").arg(m_strWorkFolder).arg(generation);
    {
        std::lock_guard<std::mutex> lock(m_pSynth->mutex);
        SSynthesis& s = *m_pSynth;
        s.nGeneration = generation;
        s.positions = std::move(positions);
        s.words.clear();
        s.bFinished = false;
        s.bFailed = false;
        s.bToCallerFile = target != nullptr;
        s.strPath = path;
        if (!AudioSucceeded(s.writer.Create(path, SAudioFormat{m_nSampleRate, 16, 1})))
        {
            m_strError = QStringLiteral("The speech file \"%1\" could not be written.").arg(path);
            return;
        }
        s.bRunning = true;
    }
    unsigned int id = 0;
    const espeak_ERROR result =
        Espeak()->espeak_Synth(input.constData(), static_cast<size_t>(input.size()) + 1, 0, POS_CHARACTER, 0,
                               static_cast<unsigned>(flags), &id, reinterpret_cast<void*>(generation));
    if (result != EE_OK)
    {
        std::lock_guard<std::mutex> lock(m_pSynth->mutex);
        m_pSynth->bRunning = false;
        m_pSynth->writer.Close();
        QFile::remove(path);
        return;
    }
    if (!target)
        return;
    bool complete = false;
    {
        std::unique_lock<std::mutex> lock(m_pSynth->mutex);
        SSynthesis& s = *m_pSynth;
        WaitForEnd(lock);
        if (s.bRunning)
        {
            s.bRunning = false;
            s.writer.Close();
        }
        complete = s.bFinished && !s.bFailed;
        s.bFinished = false;
        m_words = std::move(s.words);
    }
    m_nWordIndex = m_words.empty() ? -1 : static_cast<int>(m_words.size()) - 1;
    if (!complete || !target->Commit())
    {
        m_strError = QStringLiteral("The speech file \"%1\" could not be written.").arg(m_strOutputFile);
        target->Cancel();
    }
}

void CEspeakBackend::WaitForEnd(std::unique_lock<std::mutex>& lock)
{
    // The end of the message is the synthesis' last callback, which wakes this thread at once (espeak-ng's
    // own espeak_Synchronize polls every 20 ms: a sentence's wait on every file). A synthesis that espeak-ng
    // gave up on never reports its end: once its queue is idle, no callback of it is left to come.
    using namespace std::chrono_literals;
    SSynthesis& s = *m_pSynth;
    while (s.bRunning && !s.bFinished)
    {
        if (s.ended.wait_for(lock, 100ms, [&s] { return !s.bRunning || s.bFinished; }))
            return;
        lock.unlock();
        const bool busy = Espeak()->espeak_IsPlaying() != 0;
        lock.lock();
        if (!busy)
            return;
    }
}

void CEspeakBackend::Stop()
{
    bool wasRunning = false;
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_pSynth->mutex);
        SSynthesis& s = *m_pSynth;
        wasRunning = s.bRunning;
        // A caller's file belongs to its safe writer, which removes it.
        if ((s.bRunning || s.bFinished) && !s.bToCallerFile)
            path = s.strPath;
        if (s.bRunning)
            s.writer.Close();
        s.bRunning = false;
        s.bFinished = false;
    }
    // Outside the lock: cancelling waits for the synthesis thread, whose callback takes it.
    if (wasRunning)
        Espeak()->espeak_Cancel();
    if (!path.isEmpty())
        QFile::remove(path);
    if (m_bPlaying)
    {
        m_bPlaying = false;
        m_wordTimer.stop();
        if (m_pEngine && m_nBuffer >= 0)
            m_pEngine->StopBuffer(m_nBuffer);
    }
}

void CEspeakBackend::TakeFinished()
{
    QString path;
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(m_pSynth->mutex);
        SSynthesis& s = *m_pSynth;
        if (!s.bFinished || s.bToCallerFile)
            return;
        s.bFinished = false;
        path = s.strPath;
        failed = s.bFailed;
        m_words = std::move(s.words);
        s.words.clear();
    }
    m_nWordIndex = -1;
    if (!failed && m_pEngine)
    {
        if (m_nBuffer < 0 && !AudioSucceeded(m_pEngine->CreateBuffer(m_nBuffer)))
            m_nBuffer = -1;
        m_bPlaying = m_nBuffer >= 0 && AudioSucceeded(m_pEngine->SetBufferFile(m_nBuffer, path)) &&
                     AudioSucceeded(m_pEngine->LoadFile(m_nBuffer, kMediaAudio)) &&
                     AudioSucceeded(m_pEngine->SetPosition(m_nBuffer, 0)) &&
                     AudioSucceeded(m_pEngine->Play(m_nBuffer));
    }
    // The engine holds the file open; its name is no longer needed.
    QFile::remove(path);
    if (m_bPlaying)
    {
        UpdateWord(true);
        m_wordTimer.start();
    }
    else
        m_nWordIndex = m_words.empty() ? -1 : static_cast<int>(m_words.size()) - 1;
}

bool CEspeakBackend::IsSpeaking()
{
    TakeFinished();
    {
        std::lock_guard<std::mutex> lock(m_pSynth->mutex);
        if (m_pSynth->bRunning || m_pSynth->bFinished)
            return true;
    }
    if (!m_bPlaying)
        return false;
    if (m_pEngine && m_nBuffer >= 0 && m_pEngine->IsPlaying(m_nBuffer) == kAudioOk)
        return true;
    UpdateWord(true);
    m_bPlaying = false;
    m_wordTimer.stop();
    return false;
}

void CEspeakBackend::UpdateWord(bool notify)
{
    if (!m_bPlaying || !m_pEngine || m_words.empty())
        return;
    int index = static_cast<int>(m_words.size()) - 1;
    int ms = 0;
    // Once played out, the text has reached its last word, whatever position the engine then gives.
    if (m_pEngine->IsPlaying(m_nBuffer) == kAudioOk && AudioSucceeded(m_pEngine->GetPosition(m_nBuffer, ms)))
    {
        const int64_t frame = static_cast<int64_t>(ms) * m_nSampleRate / 1000;
        const auto next =
            std::upper_bound(m_words.begin(), m_words.end(), frame,
                             [](int64_t f, const std::pair<int64_t, int>& w) { return f < w.first; });
        index = std::max(0, static_cast<int>(next - m_words.begin()) - 1);
    }
    // Nothing moves the speech buffer back: the word only moves on.
    if (index <= m_nWordIndex)
        return;
    m_nWordIndex = index;
    if (notify && m_pNotifyWindow && m_nNotifyMessage)
        QCoreApplication::postEvent(
            m_pNotifyWindow, new CSpeechNotifyEvent(m_nNotifyMessage, m_nNotifyParam1, m_nNotifyParam2));
}

int CEspeakBackend::WordOffset()
{
    TakeFinished();
    UpdateWord(true);
    if (m_words.empty())
        return 0;
    return m_words[static_cast<size_t>(std::max(0, m_nWordIndex))].second;
}
