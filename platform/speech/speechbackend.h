#pragma once

#include <QEvent>
#include <QString>
#include <QStringList>

#include <cstdint>

class CAudioEngine;
class QObject;

// Command codes of the speech engine's entry (CSpeechBackend::Entry). a1 and a2 carry a value, a text
// (UTF-8, NUL-terminated, as const char*), a pointer to an int, or a window (QObject*), as each code says.
namespace SpeechCode
{
constexpr int kStart = 1;          // a1 window, a2 application name (const QString*); 0 on success
constexpr int kShutDown = 2;       // before the backend goes
constexpr int kSpeak = 3;          // a1 text; speaking goes on after the call, except into a WAV file
constexpr int kStop = 4;           // stops speaking at once
constexpr int kSettingsDialog = 5; // a1 parent window
constexpr int kSelfVoicingOn = 8;
constexpr int kSelfVoicingOff = 9;
constexpr int kSetRate = 11;          // a1 rate, -20 .. 20
constexpr int kGetRate = 12;          // a1 int*
constexpr int kSetVolume = 13;        // a1 volume, 0 .. 100
constexpr int kGetVolume = 14;        // a1 int*
constexpr int kSpellMode = 22;        // a1 1 spell letter by letter, 0 normal
constexpr int kSelfVoicingLevel = 23; // a1 2 on, 0 off
constexpr int kIsSpeaking = 27;       // non-zero while speaking
constexpr int kSelfVoicingFlag = 28;  // a1 1 on, 0 off
constexpr int kShowHelp = 38;         // a1 help file text, a2 topic text
constexpr int kOutputFile = 39;       // a1 WAV path text, or 0 for the loudspeakers; a2 flag
constexpr int kNotifyWindow = 41;     // a1 window or 0, a2 message number, a3, a4 kept
constexpr int kWordOffset = 42;       // a1 int*: UTF-16 offset of the word being spoken
} // namespace SpeechCode

// The message number the text views ask word progress with.
constexpr int kWordProgressMessage = 8003;

// Speech rates of the entry and their map onto espeak-ng's words per minute: 0 is espeak-ng's normal
// rate, -20 its slowest and 20 its fastest, linear on each side of 0. Each step is a distinct whole rate,
// so the map inverts exactly.
constexpr int kSpeechRateMin = -20;
constexpr int kSpeechRateMax = 20;
constexpr int kSpeechVolumeMin = 0;
constexpr int kSpeechVolumeMax = 100;
int SpeechRateToWordsPerMinute(int rate);
int WordsPerMinuteToSpeechRate(int wordsPerMinute);

// A message of the speech engine to a window (word progress), posted to the window's thread. The worker
// that synthesises never posts it: the UI thread does, as playback reaches each word.
class CSpeechNotifyEvent : public QEvent
{
public:
    CSpeechNotifyEvent(int message, int param1, int param2);
    static QEvent::Type EventType();
    int Message() const { return m_nMessage; }
    int Param1() const { return m_nParam1; }
    int Param2() const { return m_nParam2; }

private:
    int m_nMessage;
    int m_nParam1;
    int m_nParam2;
};

// The windows of the speech engine that only the application can show: its settings dialog and its help.
// The application installs an implementation; without one both codes do nothing.
class CSpeechWindows
{
public:
    virtual ~CSpeechWindows() = default;
    virtual void ShowSettings(QObject* parent) = 0;
    // The whole file path and topic as the caller gave them.
    virtual void ShowHelp(const QString& file, const QString& topic) = 0;
};

// A speech engine answering the command codes above. Called from the UI thread only.
class CSpeechBackend
{
public:
    virtual ~CSpeechBackend() = default;

    // Makes the engine usable (finds its data); false with LastError() saying why.
    virtual bool Load() = 0;
    // The folder or file the engine was loaded from (the text of a failed load).
    virtual QString LoadPath() const = 0;
    // Why the last start or load failed, in a sentence.
    virtual QString LastError() const { return QString(); }

    virtual int Entry(int code, intptr_t a1 = 0, intptr_t a2 = 0, int a3 = 0, int a4 = 0) = 0;

    // Voices for the settings dialog (names the engine accepts) and the one in use.
    virtual QStringList Voices() const { return QStringList(); }
    virtual QString Voice() const { return QString(); }
    virtual bool SetVoice(const QString&) { return false; }

    // Where speech plays; null: synthesised and dropped (speaking ends when the synthesis has).
    virtual void SetAudioEngine(CAudioEngine*) {}
    // A private folder for the engine's work files (WAV files of spoken text, removed once opened); made
    // with owner-only access when missing.
    virtual void SetWorkFolder(const QString&) {}
    void SetWindows(CSpeechWindows* windows) { m_pWindows = windows; }
    CSpeechWindows* Windows() const { return m_pWindows; }

private:
    CSpeechWindows* m_pWindows = nullptr;
};
