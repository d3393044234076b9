#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CAudioEngine;
class CSpeechBackend;
class CSpeechWindows;
class QObject;

// The user's choice of self voicing: 0 at every start, toggled by the Self Voicing command.
extern int g_bSelfVoicing;

// All speech of the program goes through theSpeechEngine: it hands the engine's command codes to a speech
// backend (espeak-ng, or a recording one in tests). While no backend is loaded every operation does nothing
// and answers 0 (-1 for Initialize). Called from the UI thread only; word progress arrives at the notify
// window as a posted CSpeechNotifyEvent.
//
// Texts go to the engine as UTF-8, whole, whatever their length.
class CSpeechEngine
{
public:
    // The espeak-ng backend, loaded when the engine starts: the program's start shows its window without
    // espeak-ng's libraries.
    CSpeechEngine();
    // A backend made by factory (tests); loaded at once.
    explicit CSpeechEngine(std::function<std::unique_ptr<CSpeechBackend>()> factory);
    ~CSpeechEngine();
    CSpeechEngine(const CSpeechEngine&) = delete;
    CSpeechEngine& operator=(const CSpeechEngine&) = delete;

    // true: loads the backend when none is (1 loaded; 0 and the message when it cannot be). false: switches
    // self voicing off and shuts the engine down when it was started, then drops the backend; 0.
    bool Load(bool load);
    // Starts the engine with the main window and the application name: 0, or -1 when there is no backend
    // or it refused (the reason is shown first, since the caller then ends the program).
    int Initialize(QObject* window, const QString& appName);
    // Initialize, put off until the engine is first used (anything but Stop, IsSpeaking and the word
    // offset) or StartPending is called, whichever comes first; failed is called when that start fails.
    void InitializeWhenNeeded(QObject* window, const QString& appName, std::function<void()> failed);
    // Runs the start InitializeWhenNeeded put off; nothing when none waits.
    void StartPending();
    void Stop();
    bool IsSpeaking();
    void ShowSettingsDialog(QObject* parent);
    // On only while g_bSelfVoicing is set and self voicing is not active yet; off always.
    void SetSelfVoicing(bool on);
    bool IsSelfVoicingActive() const { return m_bSelfVoicingActive; }
    // Speaks a text the user interface hands over (a menu, a focused control, a window title) while self
    // voicing is active; nothing otherwise.
    void SelfVoice(const QString& text);
    // Nothing for an empty text.
    void Speak(const QString& text);
    int GetRate();
    int GetVolume();
    // Clamped to -20 .. 20 and 0 .. 100.
    void SetRate(int rate);
    void SetVolume(int volume);
    // 1: spell letter by letter, 0 normal; answers the value passed (0 without backend).
    int SetSpellMode(int spell);
    // UTF-16 offset in the text being spoken of the word being spoken.
    int GetWordOffset();
    // The window (null: none) that gets message as each word is spoken, with param1 and param2. While the
    // start waits for the engine's first use this is no use: it is kept and given to the engine as it starts.
    void SetNotifyWindow(QObject* window, int message, int param1, int param2);
    // Speech into a WAV file (complete when Speak returns); a null path: back to the loudspeakers.
    void SetOutputFile(const QString& path, int flag);
    // A null file or topic: traced and not shown. An empty topic is a topic (the start of the help).
    void ShowHelp(const QString& file, const QString& topic);

    // The sentence list of the spoken text view; position codes kPosCurrent .. kPosLast.
    void SetSentenceText(const QString& text);
    int MoveToSentence(int code);
    int SaySentence(int code);
    int SentenceIndex() const { return m_nSentenceIndex; }
    int SentenceCount() const { return static_cast<int>(m_sentences.size()); }

    // Voices of the engine and the one in use, for the settings dialog.
    QStringList Voices() const;
    QString Voice() const;
    // Sets the voice, rate and volume and keeps them in the profile ("Speech": "Voice", "Rate", "Volume");
    // false when the voice is not known (rate and volume are set all the same).
    bool ApplySettings(const QString& voice, int rate, int volume);
    // Where speech plays; without one, Initialize makes an audio engine of its own (the default device, or
    // the silent one).
    void SetAudioEngine(CAudioEngine* engine);
    void SetWindows(CSpeechWindows* windows);
    // The windows the settings dialog and help show in; null when none are installed.
    CSpeechWindows* Windows() const { return m_pWindows; }
    // The loaded backend, null when none (tests).
    CSpeechBackend* Backend() const { return m_pEntry.get(); }
    bool IsStarted() const { return m_bStarted; }
    // A start waits for the engine's first use (InitializeWhenNeeded).
    bool IsStartPending() const { return m_pPendingStart != nullptr; }

private:
    int Send(int code, intptr_t a1 = 0, intptr_t a2 = 0, int a3 = 0, int a4 = 0);
    // Runs a start that waits, then answers whether a backend is loaded.
    bool Ready();

    struct SNotifyWindow
    {
        QObject* window = nullptr;
        int message = 0;
        int param1 = 0;
        int param2 = 0;
    };
    struct SPendingStart
    {
        QObject* window = nullptr;
        QString appName;
        std::function<void()> failed;
        std::optional<SNotifyWindow> notify; // the last one asked for meanwhile
    };
    std::unique_ptr<SPendingStart> m_pPendingStart;

    const int m_nRateMin = -20;
    const int m_nRateMax = 20;
    const int m_nVolumeMin = 0;
    const int m_nVolumeMax = 100;
    std::function<std::unique_ptr<CSpeechBackend>()> m_factory;
    std::unique_ptr<CSpeechBackend> m_pEntry; // null while no backend is loaded
    bool m_bSelfVoicingActive = false;
    bool m_bStarted = false;
    bool m_bEngineGiven = false;
    CAudioEngine* m_pAudioEngine = nullptr;
    std::unique_ptr<CAudioEngine> m_pOwnEngine;
    CSpeechWindows* m_pWindows = nullptr;
    int m_nSentenceIndex = 0;
    QStringList m_sentences;
};

extern CSpeechEngine theSpeechEngine;
