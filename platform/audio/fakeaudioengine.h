/*
 * Stands in for the audio engine in tests: it has the engine's own interface, holds a second
 * engine and a clock device, and lets a test choose the result of single operations. A call whose
 * name has a forced result is answered from that table; otherwise it goes on to the held engine.
 * Forced results and call counts are separate tables keyed by operation name, so changing one
 * leaves the other alone. A test forces a result before the call it should affect, and the result
 * holds for repeated calls.
 */
#pragma once

#include "platform/audio/audioengine.h"

#include <QHash>

#include <optional>

// A forward declaration is enough, since this header handles the device only by pointer and
// reference; code that uses what Clock() returns must include the device's own header.
class CManualClockDevice;

// The real engine on a manual-clock device, with results that tests can force per operation: a forced
// operation answers its code without reaching the engine (and leaves its out values untouched). Every call is
// also counted by name, so a test can tell that an operation was never reached.
class CFakeAudioEngine : public CAudioEngine
{
    Q_OBJECT

public:
    // Clock() and Inner() dereference their pointers unchecked, and both start out null, so
    // construction has to leave both set.
    CFakeAudioEngine();
    ~CFakeAudioEngine() override;

    CManualClockDevice& Clock() { return *m_pClock; }
    // Calls made through this reference go straight to the held engine, so forced results do not
    // apply to them and they are not counted here.
    CAudioEngine& Inner() { return *m_pInner; }
    // Forces the result of an operation (by its name, e.g. "SetPlayRange") until Unforce.
    void Force(const QString& operation, AudioResult result) { m_forced.insert(operation, result); }
    void Unforce(const QString& operation) { m_forced.remove(operation); }
    // A name with no entry answers 0, the same as an operation that was not called, so the
    // spelling and case must match exactly.
    int Calls(const QString& operation) const { return m_calls.value(operation); }
    // Clears the counts alone; forced results stay. After three counted Play calls and a reset,
    // one more makes Calls("Play") answer 1.
    void ResetCalls() { m_calls.clear(); }

    // A virtual operation added to CAudioEngine needs an override here too: a pure one would leave
    // this class abstract, and another would run the base version, neither forced nor counted.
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
    AudioResult CreateBuffer(int& id) override;
    AudioResult CloseBuffer(int id) override;
    AudioResult ClearBuffer(int id) override;
    AudioResult SetBufferFile(int id, const QString& path) override;
    AudioResult GetBufferFile(int id, QString& path) override;
    AudioResult LoadFile(int id, int mediaType) override;
    AudioResult SaveBuffer(int id) override;
    // With no out value, the answer can only come back in the result code, so forcing this
    // operation forces the answer itself. IsBusy differs: forcing it leaves busy as the caller set
    // it.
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
    // When forced, count keeps the caller's value and data is not filled, so the result must be
    // checked before either is used.
    AudioResult ReadFrames(int id, int64_t start, float* data, int64_t& count) override;
    AudioResult GetPeaks(int id, int64_t start, int64_t framesPerColumn, int count, float* mins,
                         float* maxs) override;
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
    // The job number comes back through a reference, so a test that forces a success code here
    // must give job a value itself before passing it to FinishEncodeMp3.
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

private:
    // An empty optional means nothing is forced, which keeps that case apart from every
    // AudioResult value, a forced success code included.
    std::optional<AudioResult> Forced(const char* operation);

    // A plain pointer: destroying this member does not free the device, and Clock() is usable only
    // while the device exists.
    CManualClockDevice* m_pClock = nullptr;
    // Owned here and deleted through the base type, which is sound because CAudioEngine's
    // destructor is virtual.
    std::unique_ptr<CAudioEngine> m_pInner;
    // Holds one result per name: forcing the same operation again replaces the earlier code.
    QHash<QString, AudioResult> m_forced;
    QHash<QString, int> m_calls;
};
