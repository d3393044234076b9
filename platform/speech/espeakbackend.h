#pragma once

#include "platform/speech/speechbackend.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <mutex>

class CAudioEngine;

// The speech engine over espeak-ng, initialised in retrieval mode: espeak-ng synthesises on its own thread
// into a WAV file of the work folder, which the audio engine then plays in a buffer of its own; into a WAV
// file of the caller's (code 39), synthesis writes the file and returns when it is complete. Speaking ends
// when the buffer has played out by the device's clock, or at once on Stop.
//
// Word progress: espeak-ng's word events (code points of the spoken text) become UTF-16 offsets of the text
// with the sample where each word begins. A UI-thread timer compares them with the play position and posts
// the notify message to the notify window as each word is reached; the synthesis thread never touches a
// QObject other than posting one queued call to this object.
//
// espeak-ng keeps one state per process: one backend is started at a time.
class CEspeakBackend : public QObject, public CSpeechBackend
{
    Q_OBJECT

public:
    CEspeakBackend();
    ~CEspeakBackend() override;

    bool Load() override;
    QString LoadPath() const override { return m_strDataPath; }
    QString LastError() const override { return m_strError; }
    int Entry(int code, intptr_t a1 = 0, intptr_t a2 = 0, int a3 = 0, int a4 = 0) override;
    QStringList Voices() const override;
    QString Voice() const override { return m_strVoice; }
    bool SetVoice(const QString& name) override;
    void SetAudioEngine(CAudioEngine* engine) override;
    void SetWorkFolder(const QString& folder) override { m_strWorkFolder = folder; }

    // The engine buffer speech plays in, -1 before the first speech (tests).
    int Buffer() const { return m_nBuffer; }
    // True from a speak until its synthesis has finished and playback has started (tests wait on it).
    bool IsSynthesising() const;

    struct SSynthesis;

private:
    int Start();
    void ShutDown();
    void Speak(const QByteArray& utf8);
    // Caller's thread, the synthesis' lock held: returns once the synthesis started last has ended.
    void WaitForEnd(std::unique_lock<std::mutex>& lock);
    void Stop();
    bool IsSpeaking();
    int WordOffset();
    // UI thread: plays the file of a finished synthesis when it is still the one wanted.
    void TakeFinished();
    // Finds the word at the play position; posts the notify message when it changed.
    void UpdateWord(bool notify);
    bool ApplyVoice(const QString& name);

    QString m_strWorkFolder;
    QString m_strDataPath;
    QString m_strError;
    bool m_bLoaded = false;
    bool m_bStarted = false;
    QPointer<CAudioEngine> m_pEngine;
    int m_nBuffer = -1;
    int m_nSampleRate = 22050;
    int m_nRate = 0;
    int m_nVolume = 100;
    bool m_bSpell = false;
    QString m_strVoice = QStringLiteral("en-us");
    QString m_strOutputFile; // empty: the loudspeakers
    QPointer<QObject> m_pNotifyWindow;
    int m_nNotifyMessage = 0;
    int m_nNotifyParam1 = 0;
    int m_nNotifyParam2 = 0;
    // Self-voicing state the codes 8, 9, 23 and 28 set; speech itself does not change with it.
    int m_nSelfVoicingLevel = 0;
    int m_nSelfVoicingFlag = 0;
    bool m_bSelfVoicing = false;
    // The words of the text being played: where each begins (frames) and its UTF-16 offset.
    std::vector<std::pair<int64_t, int>> m_words;
    int m_nWordIndex = -1;
    bool m_bPlaying = false; // the engine buffer holds the current text and was started
    QTimer m_wordTimer;
    std::unique_ptr<SSynthesis> m_pSynth;
};
