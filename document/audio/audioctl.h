#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CAudioEngine;
struct AUDIOINFO;
struct SMp3Settings;

// The one object through which the program reaches the audio engine: buffers by id (-1 none), playback,
// recording, positions in ms. Without an engine every operation answers its neutral value (false, 0, -1 or an
// empty text) and calls nothing, so the program runs without audio. Called from the UI thread only; engine
// events arrive as queued signals.
//
// Besides the playback share, this file implements the few operations of the editing share that loading and
// buffer creation need: GetBufferFormat, SetBufferFormat, GetMp3FileInfo and OpenRemoteController /
// CloseRemoteController.
class CAudioCtl : public QObject
{
    Q_OBJECT

public:
    // Without an engine; the application attaches one at start-up.
    CAudioCtl();
    explicit CAudioCtl(std::unique_ptr<CAudioEngine> engine);
    ~CAudioCtl() override;
    CAudioCtl(const CAudioCtl&) = delete;
    CAudioCtl& operator=(const CAudioCtl&) = delete;

    // Takes the engine and applies its after-creation settings (10, option flags 0x500); a null engine leaves
    // the control without audio. An engine already attached is released first (its buffers go with it).
    void AttachEngine(std::unique_ptr<CAudioEngine> engine);
    // Gives the engine back (tests); the control is then without engine and its buffer map is empty.
    std::unique_ptr<CAudioEngine> DetachEngine();
    // The engine, null when there is none (the build parameters read it).
    CAudioEngine* GetEngine() const { return m_pEngine.get(); }
    // Called before every playback start to silence the speech engine (installed by the application).
    void SetSpeechStop(std::function<void()> stop) { m_speechStop = std::move(stop); }

    // -1 no engine, 0 the engine did not open, 1 ready.
    int InitEngine();
    void SetTempFolder(const QString& path);
    QString GetTempFolder() const { return m_strEnginePath; }
    int AdviseEvents();
    void UnadviseEvents();

    // ---- Buffers ----
    int CreateBuffer();
    void SetBufferPath(int id, const QString& path);
    QString GetBufferPath(int id) const;
    // The buffer that holds this file (the same full path), -1 none.
    int FindBufferByFileName(const QString& path) const;
    // 1 loaded or already loaded, 0 failed.
    int Load(int id, const QString& path, int mediaType);
    int LoadClip(AUDIOINFO* clip);
    int SaveBuffer(int id, bool keepFlags);
    int SaveClipBuffer(AUDIOINFO* clip);
    // Closes the buffer and sets the caller's id to -1; 1 when the id was known.
    int CloseBuffer(int& id);
    void ClearBuffer(int id);
    bool IsBufferEmpty(int id);
    bool IsBufferReady(int id);
    bool IsBufferModified(int id);
    void SetBufferChanged(int id, bool changed);
    // id or -1 for every buffer.
    int IsBufferBusy(int id);
    // 0 PCM, 1 compressed; 0 when the query fails; -1 without engine or for a negative id.
    int GetBufferKind(int id);
    bool IsPcmBuffer(int id);
    bool GetBufferFormat(int id, int& value1, int& value2, int& value3);
    // (sample size, sample rate, channels); PCM buffers only.
    bool SetBufferFormat(int id, int sampleSize, int sampleRate, int channels);

    // ---- Playback ----
    bool Play(int id);
    bool PlayRange(int id, int begin, int end, int stopPosition, int maxLength);
    bool PlayPhrase(int id, int pauseLevel, int minimumMs, int maximumMs);
    bool PlayClip(AUDIOINFO* clip, int offset);
    void StopBuffer(int id);
    void StopClip(AUDIOINFO* clip);
    void Stop();
    int GetTransportState();
    bool IsBusy();
    bool IsPlaying(int id);
    bool IsRecording(int id);
    bool Record(AUDIOINFO* clip, bool insert);

    // ---- Positions (ms) ----
    int GetPosition(int id);
    int GetLength(int id);
    void SetPosition(int id, int ms);
    int GetClipPosition(AUDIOINFO* clip);
    void SetClipPosition(AUDIOINFO* clip, int ms);
    void SkipBy(int id, int ms);
    bool Scrub(int id, int skipMs, int playMs, int direction, int mask = 0xFFFF, int flags = 0);

    // ---- Speed, volume, roll, sounds ----
    int SetSpeed(int value);
    int GetSpeed();
    int SetDefaultSpeed(int value);
    int SetVolume(int left, int right);
    void SetPrePostRoll();
    void EnableSounds(bool on);
    void WaitStep();
    QString GetEngineInfo();

    // ---- Files and remote controllers used by loading and start-up ----
    bool GetMp3FileInfo(const QString& path, SMp3Settings& settings);
    int OpenRemoteController(const QString& name, const QString& port);
    void CloseRemoteController();

    // Fields, in their documented order.
    bool m_bAdvised = false;
    unsigned m_dwCookie = 0;
    int m_hRemote = -1;
    QString m_strEnginePath;
    // Buffer id to the file it holds (empty until a file is named).
    std::map<int, QString> m_paths;

signals:
    // The engine's notification (its argument).
    void EngineNotify(int value);
    // A key code of a remote controller or shuttle.
    void RemoteKey(int keyCode);
    // A buffer stopped being busy: the document closes it unless it is its main buffer.
    void AudioNotify(int buffer, int reason, int param);

private:
    void ReportError(int code);
    void StopSpeech();
    // The file the engine reads for a source: the source itself, or a local copy of an address.
    bool LocalFileFor(const QString& source, QString& local);

    std::unique_ptr<CAudioEngine> m_pEngine;
    std::function<void()> m_speechStop;
    std::vector<QMetaObject::Connection> m_connections;
};

// The program's audio control. It starts without an engine; the application attaches one at start-up and
// detaches it before exit.
extern CAudioCtl theAudioCtl;

// The switch of the notification sounds: tells the engine and stores "Sounds" in "Settings".
void EnableSounds(bool on);
