#pragma once

#include "platform/audio/audiodevice.h"
#include "platform/audio/audiomarks.h"
#include "platform/audio/levelmeter.h"
#include "platform/audio/pausedetector.h"
#include "platform/audio/remotecontroller.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audiosource.h"

#include <QTimer>

#include <QThreadPool>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>

// The engine's own implementation. Its work is split over several sources that share this class:
//   vxaudioengine.cpp        life, buffers, files, formats, waveform data
//   vxtransport.cpp          playback, recording, positions, speed, volume and the engine's sounds (the
//                            device client)
//   vxmarks.cpp              cursor, marks and pause search
//   vxediting.cpp            selection, clipboard and edits
//   vxencoding.cpp           meter, encoders, MP3 files, digests and remote controllers
// Every member below m_mutex is guarded by it. The device thread never takes it: Render and Capture reach
// only the live transport's rings and atomics, and a reader thread per transport decodes ahead of the device.

class CEditListSource;
class CPeakSummaryBuilder;
class CResampler;
class CTempoChanger;
class CRecordingSession;

struct SEngineBuffer
{
    int nId = kNoBuffer;
    QString strPath;       // the file named for the buffer (load from and save to)
    QString strLoadedPath; // the file the content came from
    SAudioFormat format;
    int nKind = kBufferPcm;
    CEditList audio;
    std::shared_ptr<CMp3Source> pMp3; // the source of a compressed buffer
    bool bModified = false;
    bool bReady = true;
    int64_t nPosition = 0; // play position, frames
    int64_t nCursor = 0;   // edit cursor, frames
    CBufferMarks marks;
    bool bHasSelection = false;
    int64_t nSelBegin = 0; // frames
    int64_t nSelEnd = 0;
};

class CVxAudioEngine : public CAudioEngine, private CAudioDeviceClient
{
    Q_OBJECT

public:
    explicit CVxAudioEngine(std::unique_ptr<CAudioDevice> device);
    ~CVxAudioEngine() override;

    CAudioDevice* Device() const { return m_pDevice.get(); }

    // ---- Engine life ----
    AudioResult Open() override;
    AudioResult AfterCreation(int value) override;
    AudioResult StartSettings(int a, int b, int c, int d) override;
    AudioResult StartSetting(int value) override;
    AudioResult SetTempFolder(const QString& path) override;
    AudioResult SetPrePostRoll(int preRollMs, int postRollMs) override;
    AudioResult EnableSounds(bool on) override;
    AudioResult GetOptionFlags(int& flags) override;
    AudioResult ChangeOptionFlags(int set, int clear) override;
    AudioResult WaitStep() override;
    AudioResult ReportError(int kind, AudioResult code) override;
    AudioResult ErrorText(int kind, AudioResult code, QString& text) override;
    AudioResult InfoText(int kind, QString& text) override;

    // ---- Buffers ----
    AudioResult CreateBuffer(int& id) override;
    AudioResult CloseBuffer(int id) override;
    AudioResult ClearBuffer(int id) override;
    AudioResult SetBufferFile(int id, const QString& path) override;
    AudioResult GetBufferFile(int id, QString& path) override;
    AudioResult LoadFile(int id, int mediaType) override;
    AudioResult SaveBuffer(int id) override;
    AudioResult IsEmpty(int id) override;
    AudioResult IsReady(int id) override;
    AudioResult IsModified(int id) override;
    AudioResult IsBusy(int id, bool& busy) override;
    AudioResult GetKind(int id, int& kind) override;
    AudioResult SetChanged(int id, bool changed) override;
    AudioResult GetFormat(int id, SAudioFormat& format) override;
    AudioResult SetFormat(int id, const SAudioFormat& format) override;
    AudioResult GetLength(int id, int& ms) override;
    AudioResult GetLengthSamples(int id, int64_t& frames) override;
    AudioResult ReadFrames(int id, int64_t start, float* data, int64_t& count) override;
    AudioResult GetPeaks(int id, int64_t start, int64_t framesPerColumn, int count, float* mins,
                         float* maxs) override;

    // ---- Transport ----
    AudioResult Play(int id) override;
    AudioResult SetPlayRange(int id, int beginMs, int endMs, int stopAtMs, int flags) override;
    AudioResult StartPlayRange() override;
    AudioResult StopBuffer(int id) override;
    AudioResult StopAll() override;
    AudioResult IsPlaying(int id) override;
    AudioResult IsRecording(int id) override;
    AudioResult GetTransportState(int& state) override;
    AudioResult RecordOver(int id, int flags) override;
    AudioResult RecordInsert(int id, int flags) override;
    AudioResult GetPosition(int id, int& ms) override;
    AudioResult SetPosition(int id, int ms) override;
    AudioResult JumpBack(int id, int ms) override;
    AudioResult JumpForward(int id, int ms) override;
    AudioResult Scrub(int id, int skipMs, int playMs, int direction, int mask, int flags) override;
    AudioResult SetSpeed(int value) override;
    AudioResult GetSpeed(int& value) override;
    AudioResult SpeedPreset(int value) override;
    AudioResult SetVolume(int left, int right) override;
    AudioResult GetVolume(int& left, int& right) override;
    AudioResult GetByteOffset(int id, int64_t& offset) override;

    // ---- Second half ----
    AudioResult GetCursor(int id, int64_t& position, int flag) override;
    AudioResult SetCursor(int id, int64_t position, int flag) override;
    AudioResult SetMark(int id, uint32_t type, int64_t position, int flag, int reserved) override;
    AudioResult FindMark(int id, int64_t begin, int64_t end, uint32_t mask, int flag, uint32_t& type,
                         int64_t& position) override;
    AudioResult MarkTypeAtCursor(int id, uint32_t mask, uint32_t& type) override;
    AudioResult MoveToMark(int id, uint32_t mask, int forward) override;
    AudioResult ClearMarkAtCursor(int id, uint32_t type) override;
    AudioResult ClearMarks(int id, uint32_t mask) override;
    AudioResult NextPause(int id, int level, int windowMs) override;
    AudioResult PriorPause(int id, int level, int windowMs) override;
    AudioResult Phrase(int id, int level, int windowMs, int& startMs, int& lengthMs) override;
    AudioResult PauseParameters(int& a, int& b, int& c, int& d) override;
    AudioResult SetPauseParameters(int threshold, int level0Ms, int level1Ms, int level2Ms) override;
    AudioResult SearchFromMark(int id, uint32_t type, int64_t cursor, int64_t& position, int flag,
                               int firstPauseValue, int windowMs, int a, int b, int c) override;
    AudioResult HasSelection(int id) override;
    AudioResult ClearSelection(int id) override;
    AudioResult SelectionStartHere(int id) override;
    AudioResult SelectionEndHere(int id) override;
    AudioResult SetSelection(int id, int beginMs, int endMs, int flag) override;
    AudioResult GetSelection(int id, int& beginMs, int& endMs, int flag) override;
    AudioResult Copy(int id) override;
    AudioResult Paste(int id) override;
    AudioResult IsClipboardEmpty() override;
    AudioResult DeleteSelection(int id) override;
    AudioResult InsertSilence(int id, int ms, int flags) override;
    AudioResult MeterSize(int& width, int& height) override;
    AudioResult MeterQuery() override;
    AudioResult MeterWindow(int show, int x, int y, int width, int height) override;
    AudioResult MeterReset() override;
    AudioResult MeterLevels(float& left, float& right) override;
    AudioResult MeterRmsLevels(float& left, float& right) override;
    AudioResult SelectEncoder(int type) override;
    AudioResult DescribeEncoder(int index, SEncoderDescription& description) override;
    AudioResult GetMp3EncoderSettings(SMp3Settings& settings) override;
    AudioResult EncodeMp3(int id, const QString& path, const SMp3Settings& settings) override;
    AudioResult StartEncodeMp3(int id, const QString& path, const SMp3Settings& settings, int& job) override;
    AudioResult FinishEncodeMp3(int job) override;
    AudioResult Mp3FileInfo(const QString& path, int flag, SMp3Settings& settings) override;
    AudioResult AppendMp3(const QString& source, int beginMs, int endMs, const QString& destination,
                          int& value) override;
    AudioResult EncodeAmrWbPlus(int id, const QString& destination, const QByteArray& digest) override;
    AudioResult FileDigest(const QString& path, QByteArray& md5) override;
    AudioResult OpenRemoteController(const QString& name, const QString& port, int& handle) override;
    AudioResult CloseRemoteController(int handle) override;
    AudioResult ListRemoteControllers(QStringList& names, std::vector<int>& kinds) override;

    // ---- For the sources of the second half ----
    // The buffer of an id, nullptr when there is none. Call with m_mutex held.
    SEngineBuffer* FindBuffer(int id);
    // Frames <-> ms at a buffer's rate (rounded to the nearest).
    static int64_t MsToFrames(const SEngineBuffer& buffer, int64_t ms);
    static int64_t FramesToMs(const SEngineBuffer& buffer, int64_t frames);
    // Keeps marks and the selection in step with an edit of the audio. Call with m_mutex held.
    static void FramesInserted(SEngineBuffer& buffer, int64_t pos, int64_t count);
    static void FramesErased(SEngineBuffer& buffer, int64_t pos, int64_t count);
    // Marks stored in a WAV file and written into one (before its samples).
    void ReadMarksFromFile(SEngineBuffer& buffer, CWavSource& source);
    void WriteMarksToFile(const SEngineBuffer& buffer, CWavWriter& writer);
    // The engine mutex (device callbacks take it too; never hold it across a device Start or Stop).
    std::mutex& Mutex() { return m_mutex; }
    // Stops the transport when it runs on the buffer (or on any buffer for kNoBuffer). Not with m_mutex held.
    void StopTransport(int id);
    // True while the transport plays or records the buffer. Call with m_mutex held.
    bool IsTransportOn(int id) const;
    // Device callbacks that found the playback ring empty before the end of what they play.
    int64_t Underruns() const;
    // True when the waveform summary of every source the buffer reads is complete.
    bool PeaksReady(int id);
    // Frames of the engine's notification sounds that the device has been given.
    int64_t SoundFramesPlayed() const;

private:
    // CAudioDeviceClient, on the device thread.
    void Render(float* out, int frames) override;
    void Capture(const float* in, int frames) override;
    void AwaitBlock(int frames) override;

    struct STransport;
    // The engine's notification sounds, heard while sounds are enabled.
    enum class ESound
    {
        Edge = 1,  // a jump or scrub met the start or the end of the buffer
        PlayEnd,   // playback of the whole buffer reached its end
        RecordEnd, // a recording was stopped and its take is in the buffer
    };
    // Ends a transport whose audio has all been heard, and a stream that only played a sound (polled on the
    // UI thread).
    void Poll();
    // Starts a notification sound and returns at once. It is mixed into the output of the running stream,
    // or a stream of its own starts for it; it follows that device's clock. UI thread.
    void PlaySound(ESound sound);
    // Device thread: adds the requested sound's next frames to a block of output; the frames it added.
    int MixSound(float* out, int frames, int channels, int rate);
    // True while a requested sound has frames the device has not been given.
    bool SoundPending() const;
    // True once the device has been given the whole sound and its clock has passed the end of it.
    bool SoundHeard() const;
    void StartSoundStream();
    void StopSoundStream();
    // wholeBuffer: a Play to the end of the buffer, whose end is sounded.
    AudioResult StartPlayback(int id, int64_t begin, int64_t end, int64_t stopAt, bool wholeBuffer = false);
    AudioResult StartRecording(int id, bool insert);
    void FinishTransport(int reason);
    // Makes the transport the device's and starts the stream. Not with m_mutex held.
    bool StartStream(const SDeviceStream& stream);
    // StopTransport, and the sound of a recording that it ended.
    void StopTransportByUser(int id);
    int64_t TransportPosition() const; // frames, with m_mutex held
    // Frames of the recording transport's take so far, with the input still on its way to it. With m_mutex
    // held.
    int64_t TakeFrames(const STransport& t) const;
    // The end of a take: lets the device run on until the input it has taken in by now has reached the
    // take, for a bounded time. Not with m_mutex held.
    void AwaitInputInFlight(STransport& t);
    // The length of the transport's buffer of that many frames, with what is being recorded. With m_mutex
    // held.
    int64_t TransportLength(int64_t frames) const;
    int TransportStateLocked() const;
    // Moves a running playback to another source frame (speed changes restart the pipeline there too).
    void Reposition(STransport& t, int64_t frame);
    void PostReleased(int id, int reason);
    // After a take that lost input (the capture ring was full): ErrorReported, queued, saying how much.
    void PostInputLost(const CRecordingSession& recording, int rate);
    void PostNotify();
    QString TempFilePath(const QString& stem) const;

    // Helpers of the second half (vxmarks.cpp, vxediting.cpp, vxencoding.cpp).
    // A value in samples (flag -1) or milliseconds (flag 0) in frames, and back.
    static int64_t ToFrames(const SEngineBuffer& buffer, int64_t value, int flag);
    static int64_t FromFrames(const SEngineBuffer& buffer, int64_t frames, int flag);
    // The buffer when it holds uncompressed audio; otherwise nullptr and the failure. With m_mutex held.
    SEngineBuffer* FindPcmBuffer(int id, AudioResult& result);
    // The play position in frames, also while the transport runs. With m_mutex held.
    int64_t PlayPositionLocked(int id, const SEngineBuffer& buffer) const;
    // The buffer's audio as it is now, for reading without holding the lock between reads; with bOwnLock
    // its reads take a lock of its own instead of the engine's (a reader on a worker thread).
    std::unique_ptr<CEditListSource> SnapshotSource(int id, AudioResult& result, int64_t* pPosition,
                                                    int64_t* pCursor, bool bOwnLock = false);
    AudioResult MoveToPause(int id, int level, int windowMs, bool forward);
    // Keeps a text for ErrorText about the failure it returns.
    AudioResult Failure(AudioResult code, const QString& detail);

    std::unique_ptr<CAudioDevice> m_pDevice;
    // Builds the waveform summary of each file as it is opened or recorded.
    std::unique_ptr<CPeakSummaryBuilder> m_pPeakBuilder;
    QTimer m_pollTimer;
    bool m_bOpen = false;
    QString m_strTempFolder;
    int m_nAfterCreation = 0;
    int m_startSettings[5] = {0, 0, 0, 0, 0};
    int m_nPreRollMs = 0;
    int m_nPostRollMs = 0;
    bool m_bSounds = false;
    int m_nOptionFlags = 0;
    int m_nNextId = 0;
    int m_nTempCounter = 0;

    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<SEngineBuffer>> m_buffers;
    std::unique_ptr<STransport> m_pTransport;
    // The transport the device callbacks use: set before a stream starts, cleared after it stops. The
    // callbacks take no lock; they reach only the transport's rings and atomics.
    std::atomic<STransport*> m_pLive{nullptr};
    std::atomic<int64_t> m_nUnderruns{0};
    std::atomic<float> m_fGainLeft{1.0f};
    std::atomic<float> m_fGainRight{1.0f};
    // The sound asked for: (serial << 4) | sound, 0 for none. Written on the UI thread, read by the device.
    std::atomic<uint32_t> m_nSoundRequest{0};
    // The last request the device has played to its end.
    std::atomic<uint32_t> m_nSoundDone{0};
    std::atomic<int64_t> m_nSoundFrames{0};
    uint32_t m_nSoundSerial = 0; // UI thread
    bool m_bSoundStream = false; // UI thread: the device runs a stream for a sound alone
    // The rate of the stream that runs for a sound alone; set before it starts.
    std::atomic<int> m_nSoundStreamRate{48000};
    // That stream's frames rendered, and the frame after the last one that carried the sound (device thread;
    // reset before the stream starts).
    std::atomic<int64_t> m_nSoundStreamFrames{0};
    std::atomic<int64_t> m_nSoundHeardAt{0};
    // Device thread only (one stream at a time): the request being played and its frames played.
    uint32_t m_nSoundServed = 0;
    int64_t m_nSoundAt = 0;
    // The range set last (frames), started by StartPlayRange.
    int m_nRangeBuffer = kNoBuffer;
    int64_t m_nRangeBegin = 0;
    int64_t m_nRangeEnd = 0;
    int64_t m_nRangeStopAt = -1;
    int m_nSpeed = 0;
    int m_nVolumeLeft = 0;
    int m_nVolumeRight = 0;
    // The engine clipboard (the second half's editing uses it).
    CEditList m_clipboard;
    SAudioFormat m_clipboardFormat;
    CBufferMarks m_clipboardMarks; // positions relative to the clipboard's start

    SPauseParameters m_pauseParameters;
    CLevelMeter m_meter;
    bool m_bMeterShown = false;
    struct SRect
    {
        int x = 0, y = 0, width = 0, height = 0;
    } m_meterRect;
    int m_nEncoder = 0;
    // Encodings started and not yet finished, by job: each answers its result and the text of a failure.
    std::map<int, std::shared_future<std::pair<AudioResult, QString>>> m_encodings;
    int m_nNextEncoding = 0;
    // The threads of the encodings, one per core; waited for before the buffers go.
    std::unique_ptr<QThreadPool> m_pEncoders;
    std::map<int, std::unique_ptr<CRemoteController>> m_remotes;
    int m_nNextRemote = 0;
    QString m_strInputFolder = QStringLiteral("/dev/input");
    // The last failure with a text of its own, and that text.
    AudioResult m_nDetailCode = kAudioOk;
    QString m_strDetail;
};
