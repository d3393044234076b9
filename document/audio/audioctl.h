#pragma once

#include "model/smil/audiomarks.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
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
//
// It is also the book model's window on the engine (CAudioMarks): attaching an engine installs it there, and
// detaching or destroying it removes it.
class CAudioCtl : public QObject, public CAudioMarks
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
    int CreateBuffer() override;
    // Whether the id names a buffer this control created and has not closed.
    bool HasBuffer(int id) const override;
    void SetBufferPath(int id, const QString& path);
    QString GetBufferPath(int id) const;
    // The buffer that holds this file (the same full path), -1 none.
    int FindBufferByFileName(const QString& path) const override;
    // 1 loaded or already loaded, 0 failed.
    int Load(int id, const QString& path, int mediaType);
    int LoadClip(AUDIOINFO* clip) override;
    int SaveBuffer(int id, bool keepFlags);
    int SaveClipBuffer(AUDIOINFO* clip);
    // Closes the buffer and sets the caller's id to -1; 1 when the id was known.
    int CloseBuffer(int& id) override;
    void ClearBuffer(int id);
    bool IsBufferEmpty(int id);
    bool IsBufferReady(int id);
    bool IsBufferModified(int id);
    void SetBufferChanged(int id, bool changed);
    // Sets or clears the buffer's unsaved flag.
    void SetBufferModified(int id, bool modified) { SetBufferChanged(id, modified); }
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
    bool PlayClip(AUDIOINFO* clip, int offset) override;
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
    // The volumes the engine holds now (after its own limits); false without an engine.
    bool GetVolume(int& left, int& right);
    void SetPrePostRoll();
    void EnableSounds(bool on);
    // Starts the notification sound of a WAVE resource id (kWaveOnSound, kWaveOffSound) in a buffer of its
    // own and returns at once: true when it started. False without an engine, while the engine plays or
    // records (a cue never cuts into the user's audio) and when the cue cannot be loaded. Called from another
    // thread, the start is queued to the control's thread (true when queued). The control that has an engine
    // attached last is the one PlayOnSound and PlayOffSound sound through.
    bool PlayCue(int waveId);
    void WaitStep();
    QString GetEngineInfo();

    // ---- Files and remote controllers used by loading and start-up ----
    bool GetMp3FileInfo(const QString& path, SMp3Settings& settings);
    // The handle of the opened controller, -1 when it did not open (pError then gets the engine's reason).
    int OpenRemoteController(const QString& name, const QString& port, QString* pError = nullptr);
    void CloseRemoteController();

    // ---- Marks (audioctl_edit.cpp). Uncompressed buffers only: others answer 0, false or -1. ----
    // Positions in samples, or in ms when bSamples is false.
    bool SetMark(int id, uint32_t type, int64_t position, bool bSamples);
    // Clears the mark of the type at the buffer's cursor.
    bool ClearMark(int id, uint32_t type);
    void ClearAllMarks(int id, uint32_t mask);
    // The type found between begin and end (0 none, -1 without engine or PCM); the cursor goes to the mark
    // unless it is restored.
    int64_t FindMark(int id, uint32_t mask, int64_t begin, int64_t end, bool bSamples, bool bRestoreCursor);
    // The same in ms, the cursor kept (the book model's question).
    int FindMark(int buffer, quint32 mask, int beginMs, int endMs) override;
    uint32_t GetMarkTypeAt(int id, uint32_t mask);
    uint32_t MoveToMark(int id, uint32_t mask, bool bForward);
    void SetClipMarks(AUDIOINFO* clip) override;
    bool ClearClipMarks(AUDIOINFO* clip) override;
    void MoveClipMarks(AUDIOINFO* oldClip, AUDIOINFO* newClip) override;
    void TightenClip(AUDIOINFO* clip);
    // Sample position where sound starts after a mark, 0 none.
    int64_t SearchAfterMark(int id, uint32_t type, int64_t cursor);
    // Every mark of the mask between two frames (both included), in order: type and frame.
    std::vector<std::pair<uint32_t, int64_t>> ListMarks(int id, uint32_t mask, int64_t begin, int64_t end);
    // The edit cursor in samples, -1 without engine.
    int64_t GetCursor(int id);
    bool SetCursor(int id, int64_t position);

    // ---- Pauses (levels 0 to 2, windows in ms) ----
    int FindNextPause(int id, int level, int windowMs);
    int FindPriorPause(int id, int level, int windowMs);
    int NextPauseInClip(AUDIOINFO* clip, int level);
    int PriorPauseInClip(AUDIOINFO* clip, int level);
    bool HasPauseNear(int id, int level, int lengthMs);
    // Silence threshold, then the shortest pause of levels 0, 1 and 2 in ms.
    void GetPauseParameters(int* a, int* b, int* c, int* d);

    // ---- Selection and editing (ms) ----
    bool HasSelection(int id);
    void ClearSelection(int id);
    void BeginSelectionHere(int id);
    void EndSelectionHere(int id);
    void SetSelection(int id, int begin, int end, bool bSamples);
    bool GetSelection(int id, int& begin, int& end, bool bSamples);
    bool CopyToClipboard(int id);
    bool CopySelection(int id);
    bool Paste(int id);
    bool IsClipboardEmpty();
    int PasteAndMeasure(int id);
    int DeleteSelection(int id);
    bool InsertSilence(int id, int ms);
    int CopyRegion(int source, int destination, int begin, int end);

    // ---- Meter, formats and samples ----
    // The main window's client area in screen coordinates and whether the window is enabled; false when there
    // is no main window. Installed by the application.
    using MainWindowQuery = std::function<bool(int& left, int& top, int& right, int& bottom, bool& enabled)>;
    void SetMainWindowQuery(MainWindowQuery query) { m_mainWindowQuery = std::move(query); }
    // The wave-format dialog (sample size, sample rate, channels in and out). Installed by the application.
    using WaveFormatChooser = std::function<void(int& sampleSize, int& sampleRate, int& channels)>;
    void SetWaveFormatChooser(WaveFormatChooser chooser) { m_waveFormatChooser = std::move(chooser); }
    // Whether ChooseWaveFormat shows anything: an engine and a chooser are there.
    bool CanChooseWaveFormat() const { return m_pEngine && m_waveFormatChooser; }
    // mode 0 toggle, 1 show, -1 hide; 1 when the meter is shown now.
    int ShowMeter(int mode);
    void ResetMeter();
    void ChooseWaveFormat(int* sampleSize, int* sampleRate, int* channels);
    // The length of a PCM buffer in frames; 0 when not PCM.
    int64_t GetLengthSamples(int id);
    // The waveform summary of a PCM buffer: for each of count columns of framesPerColumn frames from the
    // first frame, the smallest and largest sample over all channels; false (nothing written) when not PCM.
    bool GetPeaks(int id, int64_t first, int64_t framesPerColumn, int count, float* mins, float* maxs);
    // Conversions at a PCM buffer's rate, in 64 bits; negative values count as 0; 0 when not PCM.
    int64_t MsToSamples(int id, int64_t ms);
    int64_t SamplesToMs(int id, int64_t samples);

    // ---- Encoding, MP3 files and digests ----
    void SelectEncoder(int type);
    bool GetEncoderSettings(SMp3Settings& settings);
    void EncodeMp3(int id, const QString& path, const SMp3Settings& settings);
    // Starts encoding the buffer's audio into an MP3 file on a worker thread (one per core); the buffer may
    // be cleared or loaded again at once. The job's number, or -1 after the error was reported.
    int StartEncodeMp3(int id, const QString& path, const SMp3Settings& settings);
    // Waits for a job of StartEncodeMp3: true once its file is written, else false after the error was
    // reported.
    bool FinishEncodeMp3(int job);
    bool EncodeAmrWbPlus(const QString& source, const QString& destination, int id);
    int AppendMp3(const QString& source, int begin, int end, const QString& destination, int* pValue);
    int GetByteOffset(int id);
    // The MD5 digest of a file; false (and a zeroed digest) when the file cannot be read whole.
    bool GetFileDigest(const QString& path, unsigned char (&digest)[16]);

    // ---- Remote controllers ----
    void ListRemoteControllers(QStringList& names, std::vector<int>& kinds);
    // Serial ports present (/dev/ttyS*, ttyUSB*, ttyACM*) appended; the count of the list afterwards.
    int ListComPorts(QStringList& ports);

    // Audio is written only inside the active book's folder and the program's own folders (the engine's and
    // the program's temporary folders, the per-user data folder), after links and ".." are resolved.
    bool IsWritableAudioPath(const QString& path) const;
    // Bounds of a clip fetched from an address: seconds to connect, seconds for the whole transfer, bytes.
    struct SFetchLimits
    {
        long nConnectSeconds = 10;
        long nTotalSeconds = 60;
        qint64 nMaxBytes = 512LL * 1024 * 1024;
    };
    void SetFetchLimits(const SFetchLimits& limits) { m_fetchLimits = limits; }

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
    // A save that would write outside the book: traced and told, answers 0.
    int RefuseWrite(const QString& path);
    // The file the engine reads for a source: the source itself, or a local copy of an address.
    bool LocalFileFor(const QString& source, QString& local);

    // The pause-detection values of "Settings" handed to the engine before a search.
    void ApplyPauseSettings();

    // The buffer of a cue, loaded on first use; -1 when it could not be.
    int CueBuffer(int waveId);
    void InstallSoundPlayer();
    void RemoveSoundPlayer();

    std::unique_ptr<CAudioEngine> m_pEngine;
    // WAVE id to the buffer that plays it. Cue buffers are no buffers of the document: they are not in
    // m_paths and their releases are not passed on as AudioNotify.
    std::map<int, int> m_cueBuffers;
    std::function<void()> m_speechStop;
    MainWindowQuery m_mainWindowQuery;
    WaveFormatChooser m_waveFormatChooser;
    std::vector<QMetaObject::Connection> m_connections;
    SFetchLimits m_fetchLimits;
    // Buffers holding a clip source that must not be written (outside the book, or an address): id to path.
    std::map<int, QString> m_readOnlyPaths;
};

// The program's audio control. It starts without an engine; the application attaches one at start-up and
// detaches it before exit.
extern CAudioCtl theAudioCtl;

// A buffer of the audio control for one piece of work, closed with the scope: audio read or gathered aside
// never loads into (or over) the document's main buffer. Its id is negative when none could be created.
class CScratchBuffer
{
public:
    CScratchBuffer() : m_nId(theAudioCtl.CreateBuffer()) {}
    ~CScratchBuffer() { theAudioCtl.CloseBuffer(m_nId); }
    CScratchBuffer(const CScratchBuffer&) = delete;
    CScratchBuffer& operator=(const CScratchBuffer&) = delete;
    int Id() const { return m_nId; }

private:
    int m_nId;
};

// The switch of the notification sounds: tells the engine and stores "Sounds" in "Settings".
void EnableSounds(bool on);
