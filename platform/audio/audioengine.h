#pragma once

#include "platform/audio/encoderlist.h"
#include "platform/audio/mp3settings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// The audio engine: numbered buffers (edit lists over audio files), transport, positions, marks, editing and
// encoding. One object, called from the UI thread only; device threads never reach its callers. Its events
// are queued Qt signals, delivered on the thread the engine lives in.
//
// Every operation returns an AudioResult: kAudioOk (0) for success, kAudioFalse (1) for "no" from a yes/no
// query, and a negative code for a failure (ErrorText gives its text).

using AudioResult = int32_t;

constexpr AudioResult kAudioOk = 0;
constexpr AudioResult kAudioFalse = 1;

// Failure codes. The two the callers treat as quiet failures when loading come first.
constexpr AudioResult kAudioErrFileNotFound = static_cast<AudioResult>(0x8004043F);
constexpr AudioResult kAudioErrBufferBusy = static_cast<AudioResult>(0x80040437);
constexpr AudioResult kAudioErrNoPause = static_cast<AudioResult>(0x80040432);
constexpr AudioResult kAudioErrInvalidBuffer = static_cast<AudioResult>(0x80040401);
constexpr AudioResult kAudioErrCompressed = static_cast<AudioResult>(0x80040402);
constexpr AudioResult kAudioErrUnsupportedFile = static_cast<AudioResult>(0x80040403);
constexpr AudioResult kAudioErrWriteFailed = static_cast<AudioResult>(0x80040404);
constexpr AudioResult kAudioErrDevice = static_cast<AudioResult>(0x80040405);
constexpr AudioResult kAudioErrNotImplemented = static_cast<AudioResult>(0x80040406);
constexpr AudioResult kAudioErrInvalidArgument = static_cast<AudioResult>(0x80040407);
constexpr AudioResult kAudioErrNotAvailable = static_cast<AudioResult>(0x80040408);
constexpr AudioResult kAudioErrNoFile = static_cast<AudioResult>(0x80040409);
constexpr AudioResult kAudioErrReadFailed = static_cast<AudioResult>(0x8004040A);
constexpr AudioResult kAudioErrNotOpen = static_cast<AudioResult>(0x8004040B);
constexpr AudioResult kAudioErrNoMark = static_cast<AudioResult>(0x8004040C);
constexpr AudioResult kAudioErrNoSelection = static_cast<AudioResult>(0x8004040D);
constexpr AudioResult kAudioErrClipboardEmpty = static_cast<AudioResult>(0x8004040E);
// The encoder list ends: no encoder has this index.
constexpr AudioResult kAudioErrNoMoreEncoders = static_cast<AudioResult>(0x8004040F);
// Reported after a take: input the engine could not keep was lost from it.
constexpr AudioResult kAudioErrInputLost = static_cast<AudioResult>(0x80040410);

inline bool AudioSucceeded(AudioResult r)
{
    return r >= 0;
}

constexpr int kNoBuffer = -1;

// Kinds of buffer content.
constexpr int kBufferPcm = 0;
constexpr int kBufferCompressed = 1;

// Media-type codes of LoadFile.
constexpr int kMediaAudio = 0;
constexpr int kMediaAmrWbPlus = 3;

// Transport state bits.
constexpr int kTransportPlaying = 0x1;
constexpr int kTransportRecording = 0x2;

// Speed values: 0 is normal speed, each step of 100 is 10% faster, up to 1200 (2.2 times).
constexpr int kSpeedMin = 0;
constexpr int kSpeedMax = 1200;
// Volume per channel in hundredths of a decibel: 0 is unity gain.
constexpr int kVolumeMin = -6000;
constexpr int kVolumeMax = 1200;

// Scrub direction values.
constexpr int kScrubBack = 0;
constexpr int kScrubForward = 0xFFFF;

// Reasons carried by BufferReleased.
constexpr int kReleasePlay = 1;
constexpr int kReleaseRecord = 2;
constexpr int kReleaseSave = 3;
constexpr int kReleaseClose = 4;

// The format of a PCM buffer: samples per second, bits per sample, channels.
struct SAudioFormat
{
    int nSampleRate = 44100;
    int nBits = 16;
    int nChannels = 1;

    bool operator==(const SAudioFormat&) const = default;
    bool IsValid() const
    {
        return nSampleRate >= 1000 && nSampleRate <= 384000 &&
               (nBits == 8 || nBits == 16 || nBits == 24 || nBits == 32) && nChannels >= 1 && nChannels <= 8;
    }
};

class CAudioEngine : public QObject
{
    Q_OBJECT

public:
    ~CAudioEngine() override = default;

    // ---- Engine life ----
    // Opens the engine (devices, temporary folder). Not negative: usable.
    virtual AudioResult Open() = 0;
    // Values handed over after creation and at start; kept, reported by InfoText, otherwise without effect.
    virtual AudioResult AfterCreation(int value) = 0;
    virtual AudioResult StartSettings(int a, int b, int c, int d) = 0;
    virtual AudioResult StartSetting(int value) = 0;
    virtual AudioResult SetTempFolder(const QString& path) = 0;
    virtual AudioResult SetPrePostRoll(int preRollMs, int postRollMs) = 0;
    virtual AudioResult EnableSounds(bool on) = 0;
    virtual AudioResult GetOptionFlags(int& flags) = 0;
    virtual AudioResult ChangeOptionFlags(int set, int clear) = 0;
    // Lets finished transports end and pending events go out; callers loop on it while a cue plays.
    virtual AudioResult WaitStep() = 0;
    // Raises the text of a failure as ErrorReported. kind 9: failures of operations.
    virtual AudioResult ReportError(int kind, AudioResult code) = 0;
    virtual AudioResult ErrorText(int kind, AudioResult code, QString& text) = 0;
    // kind 2: the engine's name, version and devices.
    virtual AudioResult InfoText(int kind, QString& text) = 0;

    // ---- Buffers ----
    virtual AudioResult CreateBuffer(int& id) = 0;
    virtual AudioResult CloseBuffer(int id) = 0;
    virtual AudioResult ClearBuffer(int id) = 0;
    virtual AudioResult SetBufferFile(int id, const QString& path) = 0;
    virtual AudioResult GetBufferFile(int id, QString& path) = 0;
    // Opens the named file as the buffer's content (the file is not read into memory).
    virtual AudioResult LoadFile(int id, int mediaType) = 0;
    // Writes the buffer to its named file (temporary file, then rename).
    virtual AudioResult SaveBuffer(int id) = 0;
    virtual AudioResult IsEmpty(int id) = 0;
    virtual AudioResult IsReady(int id) = 0;
    virtual AudioResult IsModified(int id) = 0;
    virtual AudioResult IsBusy(int id, bool& busy) = 0;
    virtual AudioResult GetKind(int id, int& kind) = 0;
    virtual AudioResult SetChanged(int id, bool changed) = 0;
    virtual AudioResult GetFormat(int id, SAudioFormat& format) = 0;
    // PCM buffers only; an empty buffer takes the format, a buffer with audio converts when saved.
    virtual AudioResult SetFormat(int id, const SAudioFormat& format) = 0;
    virtual AudioResult GetLength(int id, int& ms) = 0;
    virtual AudioResult GetLengthSamples(int id, int64_t& frames) = 0;
    // Reads frames (interleaved float, the buffer's channels) from a frame position; count is in/out.
    virtual AudioResult ReadFrames(int id, int64_t start, float* data, int64_t& count) = 0;
    // Waveform summary: for each of `count` columns of framesPerColumn frames from `start`, the minimum and
    // maximum over all channels, written to mins and maxs.
    virtual AudioResult GetPeaks(int id, int64_t start, int64_t framesPerColumn, int count, float* mins,
                                 float* maxs) = 0;

    // ---- Transport ----
    virtual AudioResult Play(int id) = 0;
    // begin and end in ms (end -1 or beyond the length: to the end); stopAt 0 or above: where the position
    // goes when playback stops (the range start of a phrase play), -1: the position stays where playback
    // stopped.
    virtual AudioResult SetPlayRange(int id, int beginMs, int endMs, int stopAtMs, int flags) = 0;
    // Starts the range set last.
    virtual AudioResult StartPlayRange() = 0;
    virtual AudioResult StopBuffer(int id) = 0;
    virtual AudioResult StopAll() = 0;
    // kAudioFalse: the buffer is not playing.
    virtual AudioResult IsPlaying(int id) = 0;
    // kAudioOk: the buffer is recording.
    virtual AudioResult IsRecording(int id) = 0;
    virtual AudioResult GetTransportState(int& state) = 0;
    // Recording from the position until stopped: over replaces the audio after the position, insert shifts
    // it.
    virtual AudioResult RecordOver(int id, int flags) = 0;
    virtual AudioResult RecordInsert(int id, int flags) = 0;
    virtual AudioResult GetPosition(int id, int& ms) = 0;
    virtual AudioResult SetPosition(int id, int ms) = 0;
    virtual AudioResult JumpBack(int id, int ms) = 0;
    virtual AudioResult JumpForward(int id, int ms) = 0;
    // One scrub step: jump by skipMs in the direction, then play playMs.
    virtual AudioResult Scrub(int id, int skipMs, int playMs, int direction, int mask, int flags) = 0;
    virtual AudioResult SetSpeed(int value) = 0;
    virtual AudioResult GetSpeed(int& value) = 0;
    virtual AudioResult SpeedPreset(int value) = 0;
    virtual AudioResult SetVolume(int left, int right) = 0;
    virtual AudioResult GetVolume(int& left, int& right) = 0;
    // Byte offset of the play position in the encoded data of a compressed buffer (0 for PCM).
    virtual AudioResult GetByteOffset(int id, int64_t& offset) = 0;

    // ---- Cursor and marks (positions in samples) ----
    virtual AudioResult GetCursor(int id, int64_t& position, int flag) = 0;
    virtual AudioResult SetCursor(int id, int64_t position, int flag) = 0;
    virtual AudioResult SetMark(int id, uint32_t type, int64_t position, int flag, int reserved) = 0;
    virtual AudioResult FindMark(int id, int64_t begin, int64_t end, uint32_t mask, int flag, uint32_t& type,
                                 int64_t& position) = 0;
    virtual AudioResult MarkTypeAtCursor(int id, uint32_t mask, uint32_t& type) = 0;
    virtual AudioResult MoveToMark(int id, uint32_t mask, int forward) = 0;
    virtual AudioResult ClearMarkAtCursor(int id, uint32_t type) = 0;
    virtual AudioResult ClearMarks(int id, uint32_t mask) = 0;

    // ---- Pauses ----
    virtual AudioResult NextPause(int id, int level, int windowMs) = 0;
    virtual AudioResult PriorPause(int id, int level, int windowMs) = 0;
    virtual AudioResult Phrase(int id, int level, int windowMs, int& startMs, int& lengthMs) = 0;
    // The pause-detection values: silence threshold (RMS in 16-bit units), then the shortest pause of the
    // levels 0, 1 and 2 in ms.
    virtual AudioResult PauseParameters(int& a, int& b, int& c, int& d) = 0;
    virtual AudioResult SetPauseParameters(int threshold, int level0Ms, int level1Ms, int level2Ms) = 0;
    virtual AudioResult SearchFromMark(int id, uint32_t type, int64_t cursor, int64_t& position, int flag,
                                       int firstPauseValue, int windowMs, int a, int b, int c) = 0;

    // ---- Selection and clipboard ----
    virtual AudioResult HasSelection(int id) = 0;
    virtual AudioResult ClearSelection(int id) = 0;
    virtual AudioResult SelectionStartHere(int id) = 0;
    virtual AudioResult SelectionEndHere(int id) = 0;
    virtual AudioResult SetSelection(int id, int beginMs, int endMs, int flag) = 0;
    virtual AudioResult GetSelection(int id, int& beginMs, int& endMs, int flag) = 0;
    virtual AudioResult Copy(int id) = 0;
    virtual AudioResult Paste(int id) = 0;
    virtual AudioResult IsClipboardEmpty() = 0;
    virtual AudioResult DeleteSelection(int id) = 0;
    virtual AudioResult InsertSilence(int id, int ms, int flags) = 0;

    // ---- Meter ----
    virtual AudioResult MeterSize(int& width, int& height) = 0;
    // 0: the meter is shown.
    virtual AudioResult MeterQuery() = 0;
    virtual AudioResult MeterWindow(int show, int x, int y, int width, int height) = 0;
    virtual AudioResult MeterReset() = 0;
    // Peak levels since the last read, 0..1 per channel (left, right).
    virtual AudioResult MeterLevels(float& left, float& right) = 0;
    // RMS levels of the same window, 0..1 per channel (left, right).
    virtual AudioResult MeterRmsLevels(float& left, float& right) = 0;

    // ---- Encoding and MP3 files ----
    virtual AudioResult SelectEncoder(int type) = 0;
    // The encoder at a position of the list; kAudioErrNoMoreEncoders past its end.
    virtual AudioResult DescribeEncoder(int index, SEncoderDescription& description) = 0;
    virtual AudioResult GetMp3EncoderSettings(SMp3Settings& settings) = 0;
    virtual AudioResult EncodeMp3(int id, const QString& path, const SMp3Settings& settings) = 0;
    // Starts encoding the buffer's audio as it is now into an MP3 file on a worker thread, one encoder per
    // file and as many at a time as the machine has cores; job is the number FinishEncodeMp3 waits for. The
    // buffer may be changed, loaded again or cleared at once.
    virtual AudioResult StartEncodeMp3(int id, const QString& path, const SMp3Settings& settings,
                                       int& job) = 0;
    // Waits until the job has finished: kAudioOk once its file is written, else the failure (with its
    // text). Each job is finished once.
    virtual AudioResult FinishEncodeMp3(int job) = 0;
    virtual AudioResult Mp3FileInfo(const QString& path, int flag, SMp3Settings& settings) = 0;
    virtual AudioResult AppendMp3(const QString& source, int beginMs, int endMs, const QString& destination,
                                  int& value) = 0;
    virtual AudioResult EncodeAmrWbPlus(int id, const QString& destination, const QByteArray& digest) = 0;
    virtual AudioResult FileDigest(const QString& path, QByteArray& md5) = 0;

    // ---- Remote controllers ----
    virtual AudioResult OpenRemoteController(const QString& name, const QString& port, int& handle) = 0;
    virtual AudioResult CloseRemoteController(int handle) = 0;
    virtual AudioResult ListRemoteControllers(QStringList& names, std::vector<int>& kinds) = 0;

signals:
    // Transport notifications (the argument is the new transport state).
    void Notified(int value);
    // A key of a remote controller or shuttle.
    void RemoteKey(int keyCode);
    // A buffer stopped being busy (reason: kRelease*).
    void BufferReleased(int id, int reason, int param);
    // The text of a failure raised by ReportError.
    void ErrorReported(int code, const QString& text);
};

class CAudioDevice;

// The engine over PortAudio (opened when the engine first plays, records or names its device), or over the
// silent device where no output device exists.
std::unique_ptr<CAudioEngine> CreateAudioEngine();
// The engine over a given device (tests pass a manual-clock device).
std::unique_ptr<CAudioEngine> CreateAudioEngine(std::unique_ptr<CAudioDevice> device);
