/*
 * Runs a real engine on a manually driven clock and lets a preset result stand in for any of its
 * operations. Each operation first asks Forced with its own name, which counts the call and looks
 * for a preset. With a preset the call ends there and, except in FinishEncodeMp3, the inner engine
 * hears nothing of it; without one the arguments go on unchanged. State such as buffers, selection
 * and clipboard lives in the inner engine alone, so a preset changes what the caller is told and
 * not what later calls find.
 */
#include "platform/audio/fakeaudioengine.h"

#include "platform/audio/audiodevice.h"

// Builds the inner engine around the clock and relays its signals, so listeners connect to this
// object and need not know that another engine does the work.
CFakeAudioEngine::CFakeAudioEngine()
{
    auto clock = std::make_unique<CManualClockDevice>();
    // The plain pointer must be taken before the move, which leaves clock empty. It does not own
    // the device, so it may be used only while the inner engine keeps the device alive.
    m_pClock = clock.get();
    m_pInner = CreateAudioEngine(std::move(clock));
    // Signal to signal connections: what the inner engine emits comes out of this object with the
    // same arguments. A signal added to CAudioEngine needs a line of its own here, or listeners on
    // this object will not receive it.
    connect(m_pInner.get(), &CAudioEngine::Notified, this, &CAudioEngine::Notified);
    connect(m_pInner.get(), &CAudioEngine::RemoteKey, this, &CAudioEngine::RemoteKey);
    connect(m_pInner.get(), &CAudioEngine::BufferReleased, this, &CAudioEngine::BufferReleased);
    connect(m_pInner.get(), &CAudioEngine::ErrorReported, this, &CAudioEngine::ErrorReported);
}

CFakeAudioEngine::~CFakeAudioEngine() = default;

// Gives the preset result for an operation, or nothing when the call should go on to the inner
// engine. The lookup is by exact spelling, so a preset under a name that differs even in case has
// no effect and the call passes through.
std::optional<AudioResult> CFakeAudioEngine::Forced(const char* operation)
{
    const QString name = QString::fromLatin1(operation);
    // Counted before the lookup, so calls answered by a preset count as well. A name seen for the
    // first time starts from zero and becomes 1 here. Calls the inner engine makes on itself do
    // not pass this way and are not counted.
    ++m_calls[name];
    const auto it = m_forced.constFind(name);
    // Absence is told apart from any result code, so success can be preset just like a failure.
    if (it == m_forced.constEnd())
        return std::nullopt;
    // The entry stays in place, so the same result answers every further call until the preset is
    // changed or removed.
    return *it;
}

// A preset here leaves the inner engine unopened, even if the preset is a success. Later
// operations without presets still reach it in that state.
AudioResult CFakeAudioEngine::Open()
{
    // The condition tests whether a preset exists, not its value, so a preset code whose number is
    // zero also ends the call here. The other operations follow the same pattern.
    if (const auto forced = Forced("Open"))
        return *forced;
    return m_pInner->Open();
}

AudioResult CFakeAudioEngine::AfterCreation(int value)
{
    if (const auto forced = Forced("AfterCreation"))
        return *forced;
    return m_pInner->AfterCreation(value);
}

// The settings do not reach the inner engine when a result is preset. StartSetting has a name of
// its own, so a preset or count for one says nothing about the other.
AudioResult CFakeAudioEngine::StartSettings(int a, int b, int c, int d)
{
    if (const auto forced = Forced("StartSettings"))
        return *forced;
    return m_pInner->StartSettings(a, b, c, d);
}

AudioResult CFakeAudioEngine::StartSetting(int value)
{
    if (const auto forced = Forced("StartSetting"))
        return *forced;
    return m_pInner->StartSetting(value);
}

// With a preset the inner engine keeps the folder it had, and later recordings that pass through
// go on using that one.
AudioResult CFakeAudioEngine::SetTempFolder(const QString& path)
{
    if (const auto forced = Forced("SetTempFolder"))
        return *forced;
    return m_pInner->SetTempFolder(path);
}

AudioResult CFakeAudioEngine::SetPrePostRoll(int preRollMs, int postRollMs)
{
    if (const auto forced = Forced("SetPrePostRoll"))
        return *forced;
    return m_pInner->SetPrePostRoll(preRollMs, postRollMs);
}

AudioResult CFakeAudioEngine::EnableSounds(bool on)
{
    if (const auto forced = Forced("EnableSounds"))
        return *forced;
    return m_pInner->EnableSounds(on);
}

// Output arguments are written by the inner engine alone. With a preset, flags keeps the value the
// caller put in, also when the preset is a success; callers that read it should initialise it
// first.
AudioResult CFakeAudioEngine::GetOptionFlags(int& flags)
{
    if (const auto forced = Forced("GetOptionFlags"))
        return *forced;
    return m_pInner->GetOptionFlags(flags);
}

AudioResult CFakeAudioEngine::ChangeOptionFlags(int set, int clear)
{
    if (const auto forced = Forced("ChangeOptionFlags"))
        return *forced;
    return m_pInner->ChangeOptionFlags(set, clear);
}

// With a preset this returns at once and the inner engine gets no step. A loop that relies on this
// call to move the engine forward makes no progress through it.
AudioResult CFakeAudioEngine::WaitStep()
{
    if (const auto forced = Forced("WaitStep"))
        return *forced;
    return m_pInner->WaitStep();
}

// A preset also holds back any signal the inner engine would have emitted from this call, since
// signals here come only from that engine.
AudioResult CFakeAudioEngine::ReportError(int kind, AudioResult code)
{
    if (const auto forced = Forced("ReportError"))
        return *forced;
    return m_pInner->ReportError(kind, code);
}

// The text is not filled in when a result is preset, so the caller sees its own string unchanged.
AudioResult CFakeAudioEngine::ErrorText(int kind, AudioResult code, QString& text)
{
    if (const auto forced = Forced("ErrorText"))
        return *forced;
    return m_pInner->ErrorText(kind, code, text);
}

AudioResult CFakeAudioEngine::InfoText(int kind, QString& text)
{
    if (const auto forced = Forced("InfoText"))
        return *forced;
    return m_pInner->InfoText(kind, text);
}

// With a preset no buffer is made and id is not assigned. Even after a preset success the caller
// holds no new id, so operations on it that pass through cannot count on a buffer being there.
AudioResult CFakeAudioEngine::CreateBuffer(int& id)
{
    if (const auto forced = Forced("CreateBuffer"))
        return *forced;
    return m_pInner->CreateBuffer(id);
}

// With a preset the buffer stays open in the inner engine and its id stays in use there. Closing
// it for real takes another call once the preset is gone.
AudioResult CFakeAudioEngine::CloseBuffer(int id)
{
    if (const auto forced = Forced("CloseBuffer"))
        return *forced;
    return m_pInner->CloseBuffer(id);
}

AudioResult CFakeAudioEngine::ClearBuffer(int id)
{
    if (const auto forced = Forced("ClearBuffer"))
        return *forced;
    return m_pInner->ClearBuffer(id);
}

// The path is handed over separately from loading and saving. A preset here followed by a LoadFile
// that passes through makes the inner engine work with whatever path it already had.
AudioResult CFakeAudioEngine::SetBufferFile(int id, const QString& path)
{
    if (const auto forced = Forced("SetBufferFile"))
        return *forced;
    return m_pInner->SetBufferFile(id, path);
}

AudioResult CFakeAudioEngine::GetBufferFile(int id, QString& path)
{
    if (const auto forced = Forced("GetBufferFile"))
        return *forced;
    return m_pInner->GetBufferFile(id, path);
}

AudioResult CFakeAudioEngine::LoadFile(int id, int mediaType)
{
    if (const auto forced = Forced("LoadFile"))
        return *forced;
    return m_pInner->LoadFile(id, mediaType);
}

// A preset means nothing is written by this call, and the inner engine's own record of changes
// stays as it was.
AudioResult CFakeAudioEngine::SaveBuffer(int id)
{
    if (const auto forced = Forced("SaveBuffer"))
        return *forced;
    return m_pInner->SaveBuffer(id);
}

// The answer to the question is the result code itself, so a preset here decides what the caller
// believes about the buffer while its contents stay the same.
AudioResult CFakeAudioEngine::IsEmpty(int id)
{
    if (const auto forced = Forced("IsEmpty"))
        return *forced;
    return m_pInner->IsEmpty(id);
}

AudioResult CFakeAudioEngine::IsReady(int id)
{
    if (const auto forced = Forced("IsReady"))
        return *forced;
    return m_pInner->IsReady(id);
}

AudioResult CFakeAudioEngine::IsModified(int id)
{
    if (const auto forced = Forced("IsModified"))
        return *forced;
    return m_pInner->IsModified(id);
}

// Here the answer travels in busy and the code only tells whether the query worked. A preset can
// therefore make the query fail but cannot choose the answer.
AudioResult CFakeAudioEngine::IsBusy(int id, bool& busy)
{
    if (const auto forced = Forced("IsBusy"))
        return *forced;
    return m_pInner->IsBusy(id, busy);
}

AudioResult CFakeAudioEngine::GetKind(int id, int& kind)
{
    if (const auto forced = Forced("GetKind"))
        return *forced;
    return m_pInner->GetKind(id, kind);
}

AudioResult CFakeAudioEngine::SetChanged(int id, bool changed)
{
    if (const auto forced = Forced("SetChanged"))
        return *forced;
    return m_pInner->SetChanged(id, changed);
}

// A preset leaves format untouched, so a caller that ignores a failure goes on with the values it
// passed in.
AudioResult CFakeAudioEngine::GetFormat(int id, SAudioFormat& format)
{
    if (const auto forced = Forced("GetFormat"))
        return *forced;
    return m_pInner->GetFormat(id, format);
}

AudioResult CFakeAudioEngine::SetFormat(int id, const SAudioFormat& format)
{
    if (const auto forced = Forced("SetFormat"))
        return *forced;
    return m_pInner->SetFormat(id, format);
}

AudioResult CFakeAudioEngine::GetLength(int id, int& ms)
{
    if (const auto forced = Forced("GetLength"))
        return *forced;
    return m_pInner->GetLength(id, ms);
}

// Counted and preset apart from GetLength: making one fail leaves the other reporting the inner
// engine's length.
AudioResult CFakeAudioEngine::GetLengthSamples(int id, int64_t& frames)
{
    if (const auto forced = Forced("GetLengthSamples"))
        return *forced;
    return m_pInner->GetLengthSamples(id, frames);
}

// The count goes in as the number of frames wanted and is passed by reference for the reply. With
// a preset it keeps the wanted number and data is not written, so a preset success looks like a
// full read of whatever the array held before.
AudioResult CFakeAudioEngine::ReadFrames(int id, int64_t start, float* data, int64_t& count)
{
    if (const auto forced = Forced("ReadFrames"))
        return *forced;
    return m_pInner->ReadFrames(id, start, data, count);
}

// The arrays mins and maxs are not written under a preset; a caller that draws from them needs to
// have filled them or to check the result.
AudioResult CFakeAudioEngine::GetPeaks(int id, int64_t start, int64_t framesPerColumn, int count, float* mins,
                                       float* maxs)
{
    if (const auto forced = Forced("GetPeaks"))
        return *forced;
    return m_pInner->GetPeaks(id, start, framesPerColumn, count, mins, maxs);
}

// A preset success does not start playback. IsPlaying and GetTransportState, when not preset
// themselves, go on reporting the inner engine's real state.
AudioResult CFakeAudioEngine::Play(int id)
{
    if (const auto forced = Forced("Play"))
        return *forced;
    return m_pInner->Play(id);
}

AudioResult CFakeAudioEngine::SetPlayRange(int id, int beginMs, int endMs, int stopAtMs, int flags)
{
    if (const auto forced = Forced("SetPlayRange"))
        return *forced;
    return m_pInner->SetPlayRange(id, beginMs, endMs, stopAtMs, flags);
}

// Starting is a step apart from SetPlayRange, under its own name. If SetPlayRange was answered by
// a preset, a start that passes through cannot use the range given there.
AudioResult CFakeAudioEngine::StartPlayRange()
{
    if (const auto forced = Forced("StartPlayRange"))
        return *forced;
    return m_pInner->StartPlayRange();
}

// With a preset the inner engine is not told to stop, so a buffer that was playing or recording
// continues as the clock moves on.
AudioResult CFakeAudioEngine::StopBuffer(int id)
{
    if (const auto forced = Forced("StopBuffer"))
        return *forced;
    return m_pInner->StopBuffer(id);
}

AudioResult CFakeAudioEngine::StopAll()
{
    if (const auto forced = Forced("StopAll"))
        return *forced;
    return m_pInner->StopAll();
}

AudioResult CFakeAudioEngine::IsPlaying(int id)
{
    if (const auto forced = Forced("IsPlaying"))
        return *forced;
    return m_pInner->IsPlaying(id);
}

AudioResult CFakeAudioEngine::IsRecording(int id)
{
    if (const auto forced = Forced("IsRecording"))
        return *forced;
    return m_pInner->IsRecording(id);
}

AudioResult CFakeAudioEngine::GetTransportState(int& state)
{
    if (const auto forced = Forced("GetTransportState"))
        return *forced;
    return m_pInner->GetTransportState(state);
}

// RecordOver and RecordInsert have separate presets. To make recording fail whichever way it is
// started, both names need one.
AudioResult CFakeAudioEngine::RecordOver(int id, int flags)
{
    if (const auto forced = Forced("RecordOver"))
        return *forced;
    return m_pInner->RecordOver(id, flags);
}

AudioResult CFakeAudioEngine::RecordInsert(int id, int flags)
{
    if (const auto forced = Forced("RecordInsert"))
        return *forced;
    return m_pInner->RecordInsert(id, flags);
}

// The position comes from the inner engine, so it also reflects moves made by playback and not
// just those requested through SetPosition. Under a preset ms is left alone.
AudioResult CFakeAudioEngine::GetPosition(int id, int& ms)
{
    if (const auto forced = Forced("GetPosition"))
        return *forced;
    return m_pInner->GetPosition(id, ms);
}

AudioResult CFakeAudioEngine::SetPosition(int id, int ms)
{
    if (const auto forced = Forced("SetPosition"))
        return *forced;
    return m_pInner->SetPosition(id, ms);
}

// A jump is not counted as a SetPosition: the inner engine works out the target itself, and only
// the operation called on this object enters the counts.
AudioResult CFakeAudioEngine::JumpBack(int id, int ms)
{
    if (const auto forced = Forced("JumpBack"))
        return *forced;
    return m_pInner->JumpBack(id, ms);
}

AudioResult CFakeAudioEngine::JumpForward(int id, int ms)
{
    if (const auto forced = Forced("JumpForward"))
        return *forced;
    return m_pInner->JumpForward(id, ms);
}

AudioResult CFakeAudioEngine::Scrub(int id, int skipMs, int playMs, int direction, int mask, int flags)
{
    if (const auto forced = Forced("Scrub"))
        return *forced;
    return m_pInner->Scrub(id, skipMs, playMs, direction, mask, flags);
}

// SetSpeed and SpeedPreset are passed on as separate operations. When one is answered by a preset,
// GetSpeed still gives the speed the inner engine had before.
AudioResult CFakeAudioEngine::SetSpeed(int value)
{
    if (const auto forced = Forced("SetSpeed"))
        return *forced;
    return m_pInner->SetSpeed(value);
}

AudioResult CFakeAudioEngine::GetSpeed(int& value)
{
    if (const auto forced = Forced("GetSpeed"))
        return *forced;
    return m_pInner->GetSpeed(value);
}

AudioResult CFakeAudioEngine::SpeedPreset(int value)
{
    if (const auto forced = Forced("SpeedPreset"))
        return *forced;
    return m_pInner->SpeedPreset(value);
}

AudioResult CFakeAudioEngine::SetVolume(int left, int right)
{
    if (const auto forced = Forced("SetVolume"))
        return *forced;
    return m_pInner->SetVolume(left, right);
}

AudioResult CFakeAudioEngine::GetVolume(int& left, int& right)
{
    if (const auto forced = Forced("GetVolume"))
        return *forced;
    return m_pInner->GetVolume(left, right);
}

AudioResult CFakeAudioEngine::GetByteOffset(int id, int64_t& offset)
{
    if (const auto forced = Forced("GetByteOffset"))
        return *forced;
    return m_pInner->GetByteOffset(id, offset);
}

// The position is an output here and an input in SetCursor. A preset leaves it as passed in, which
// can be mistaken for a cursor that did not move.
AudioResult CFakeAudioEngine::GetCursor(int id, int64_t& position, int flag)
{
    if (const auto forced = Forced("GetCursor"))
        return *forced;
    return m_pInner->GetCursor(id, position, flag);
}

AudioResult CFakeAudioEngine::SetCursor(int id, int64_t position, int flag)
{
    if (const auto forced = Forced("SetCursor"))
        return *forced;
    return m_pInner->SetCursor(id, position, flag);
}

// With a preset no mark is added, so FindMark and MoveToMark calls that pass through will not meet
// it.
AudioResult CFakeAudioEngine::SetMark(int id, uint32_t type, int64_t position, int flag, int reserved)
{
    if (const auto forced = Forced("SetMark"))
        return *forced;
    return m_pInner->SetMark(id, type, position, flag, reserved);
}

// Both type and position are left unwritten under a preset, so after a preset success they hold
// the caller's old values and not a mark that was found.
AudioResult CFakeAudioEngine::FindMark(int id, int64_t begin, int64_t end, uint32_t mask, int flag,
                                       uint32_t& type, int64_t& position)
{
    if (const auto forced = Forced("FindMark"))
        return *forced;
    return m_pInner->FindMark(id, begin, end, mask, flag, type, position);
}

AudioResult CFakeAudioEngine::MarkTypeAtCursor(int id, uint32_t mask, uint32_t& type)
{
    if (const auto forced = Forced("MarkTypeAtCursor"))
        return *forced;
    return m_pInner->MarkTypeAtCursor(id, mask, type);
}

AudioResult CFakeAudioEngine::MoveToMark(int id, uint32_t mask, int forward)
{
    if (const auto forced = Forced("MoveToMark"))
        return *forced;
    return m_pInner->MoveToMark(id, mask, forward);
}

AudioResult CFakeAudioEngine::ClearMarkAtCursor(int id, uint32_t type)
{
    if (const auto forced = Forced("ClearMarkAtCursor"))
        return *forced;
    return m_pInner->ClearMarkAtCursor(id, type);
}

AudioResult CFakeAudioEngine::ClearMarks(int id, uint32_t mask)
{
    if (const auto forced = Forced("ClearMarks"))
        return *forced;
    return m_pInner->ClearMarks(id, mask);
}

// A preset keeps the inner engine from searching, so whatever the search would have changed there,
// such as a position, stays put.
AudioResult CFakeAudioEngine::NextPause(int id, int level, int windowMs)
{
    if (const auto forced = Forced("NextPause"))
        return *forced;
    return m_pInner->NextPause(id, level, windowMs);
}

AudioResult CFakeAudioEngine::PriorPause(int id, int level, int windowMs)
{
    if (const auto forced = Forced("PriorPause"))
        return *forced;
    return m_pInner->PriorPause(id, level, windowMs);
}

AudioResult CFakeAudioEngine::Phrase(int id, int level, int windowMs, int& startMs, int& lengthMs)
{
    if (const auto forced = Forced("Phrase"))
        return *forced;
    return m_pInner->Phrase(id, level, windowMs, startMs, lengthMs);
}

// Reads the four values through references, and SetPauseParameters is the operation that sets
// them. The two have separate presets, so a refused change can be checked by reading back the
// values still in force.
AudioResult CFakeAudioEngine::PauseParameters(int& a, int& b, int& c, int& d)
{
    if (const auto forced = Forced("PauseParameters"))
        return *forced;
    return m_pInner->PauseParameters(a, b, c, d);
}

// The arguments are passed in the order received. Several neighbours are plain ints, so a swap
// among flag, firstPauseValue, windowMs, a, b and c would still compile; keep the order when
// changing the signature.
AudioResult CFakeAudioEngine::SearchFromMark(int id, uint32_t type, int64_t cursor, int64_t& position,
                                             int flag, int firstPauseValue, int windowMs, int a, int b, int c)
{
    if (const auto forced = Forced("SearchFromMark"))
        return *forced;
    return m_pInner->SearchFromMark(id, type, cursor, position, flag, firstPauseValue, windowMs, a, b, c);
}

AudioResult CFakeAudioEngine::HasSelection(int id)
{
    if (const auto forced = Forced("HasSelection"))
        return *forced;
    return m_pInner->HasSelection(id);
}

AudioResult CFakeAudioEngine::ClearSelection(int id)
{
    if (const auto forced = Forced("ClearSelection"))
        return *forced;
    return m_pInner->ClearSelection(id);
}

AudioResult CFakeAudioEngine::SelectionStartHere(int id)
{
    if (const auto forced = Forced("SelectionStartHere"))
        return *forced;
    return m_pInner->SelectionStartHere(id);
}

AudioResult CFakeAudioEngine::SelectionEndHere(int id)
{
    if (const auto forced = Forced("SelectionEndHere"))
        return *forced;
    return m_pInner->SelectionEndHere(id);
}

// With a preset the inner engine keeps the selection it had. A later Copy or DeleteSelection that
// passes through acts on that one, not on the range given here.
AudioResult CFakeAudioEngine::SetSelection(int id, int beginMs, int endMs, int flag)
{
    if (const auto forced = Forced("SetSelection"))
        return *forced;
    return m_pInner->SetSelection(id, beginMs, endMs, flag);
}

AudioResult CFakeAudioEngine::GetSelection(int id, int& beginMs, int& endMs, int flag)
{
    if (const auto forced = Forced("GetSelection"))
        return *forced;
    return m_pInner->GetSelection(id, beginMs, endMs, flag);
}

// A preset leaves the inner clipboard as it was, so a Paste that passes through afterwards inserts
// the earlier contents, if there are any.
AudioResult CFakeAudioEngine::Copy(int id)
{
    if (const auto forced = Forced("Copy"))
        return *forced;
    return m_pInner->Copy(id);
}

AudioResult CFakeAudioEngine::Paste(int id)
{
    if (const auto forced = Forced("Paste"))
        return *forced;
    return m_pInner->Paste(id);
}

AudioResult CFakeAudioEngine::IsClipboardEmpty()
{
    if (const auto forced = Forced("IsClipboardEmpty"))
        return *forced;
    return m_pInner->IsClipboardEmpty();
}

// A preset leaves both the audio and the selection in place, so the lengths read afterwards are
// those from before the call.
AudioResult CFakeAudioEngine::DeleteSelection(int id)
{
    if (const auto forced = Forced("DeleteSelection"))
        return *forced;
    return m_pInner->DeleteSelection(id);
}

AudioResult CFakeAudioEngine::InsertSilence(int id, int ms, int flags)
{
    if (const auto forced = Forced("InsertSilence"))
        return *forced;
    return m_pInner->InsertSilence(id, ms, flags);
}

AudioResult CFakeAudioEngine::MeterSize(int& width, int& height)
{
    if (const auto forced = Forced("MeterSize"))
        return *forced;
    return m_pInner->MeterSize(width, height);
}

AudioResult CFakeAudioEngine::MeterQuery()
{
    if (const auto forced = Forced("MeterQuery"))
        return *forced;
    return m_pInner->MeterQuery();
}

AudioResult CFakeAudioEngine::MeterWindow(int show, int x, int y, int width, int height)
{
    if (const auto forced = Forced("MeterWindow"))
        return *forced;
    return m_pInner->MeterWindow(show, x, y, width, height);
}

AudioResult CFakeAudioEngine::MeterReset()
{
    if (const auto forced = Forced("MeterReset"))
        return *forced;
    return m_pInner->MeterReset();
}

// Peak and RMS levels are separate operations with separate presets, and under a preset left and
// right keep the caller's values.
AudioResult CFakeAudioEngine::MeterLevels(float& left, float& right)
{
    if (const auto forced = Forced("MeterLevels"))
        return *forced;
    return m_pInner->MeterLevels(left, right);
}

AudioResult CFakeAudioEngine::MeterRmsLevels(float& left, float& right)
{
    if (const auto forced = Forced("MeterRmsLevels"))
        return *forced;
    return m_pInner->MeterRmsLevels(left, right);
}

// With a preset, description keeps what the caller put in. A freshly made one has empty names,
// zero versions and bAvailable false, so it reads as an encoder that cannot be used.
AudioResult CFakeAudioEngine::DescribeEncoder(int index, SEncoderDescription& description)
{
    if (const auto forced = Forced("DescribeEncoder"))
        return *forced;
    return m_pInner->DescribeEncoder(index, description);
}

AudioResult CFakeAudioEngine::SetPauseParameters(int threshold, int level0Ms, int level1Ms, int level2Ms)
{
    if (const auto forced = Forced("SetPauseParameters"))
        return *forced;
    return m_pInner->SetPauseParameters(threshold, level0Ms, level1Ms, level2Ms);
}

AudioResult CFakeAudioEngine::SelectEncoder(int type)
{
    if (const auto forced = Forced("SelectEncoder"))
        return *forced;
    return m_pInner->SelectEncoder(type);
}

AudioResult CFakeAudioEngine::GetMp3EncoderSettings(SMp3Settings& settings)
{
    if (const auto forced = Forced("GetMp3EncoderSettings"))
        return *forced;
    return m_pInner->GetMp3EncoderSettings(settings);
}

// With a preset nothing is encoded and this call creates no file at path, so a caller told of
// success may still find none there.
AudioResult CFakeAudioEngine::EncodeMp3(int id, const QString& path, const SMp3Settings& settings)
{
    if (const auto forced = Forced("EncodeMp3"))
        return *forced;
    return m_pInner->EncodeMp3(id, path, settings);
}

// A preset starts no job and does not assign job. The caller must not take the variable for a
// running job after a preset result, not even a success.
AudioResult CFakeAudioEngine::StartEncodeMp3(int id, const QString& path, const SMp3Settings& settings,
                                             int& job)
{
    if (const auto forced = Forced("StartEncodeMp3"))
        return *forced;
    return m_pInner->StartEncodeMp3(id, path, settings, job);
}

// The one operation that calls the inner engine in both cases. A preset changes only the reported
// result, because a job begun by StartEncodeMp3 exists in the inner engine and has to be finished
// there.
AudioResult CFakeAudioEngine::FinishEncodeMp3(int job)
{
    if (const auto forced = Forced("FinishEncodeMp3"))
    {
        // The job still runs to its end: nothing writes into its file afterwards.
        m_pInner->FinishEncodeMp3(job);
        // The inner result is dropped, so an encode that really succeeded can be reported as
        // failed, with its file still written.
        return *forced;
    }
    return m_pInner->FinishEncodeMp3(job);
}

AudioResult CFakeAudioEngine::Mp3FileInfo(const QString& path, int flag, SMp3Settings& settings)
{
    if (const auto forced = Forced("Mp3FileInfo"))
        return *forced;
    return m_pInner->Mp3FileInfo(path, flag, settings);
}

// With a preset the destination is not touched and value is not assigned.
AudioResult CFakeAudioEngine::AppendMp3(const QString& source, int beginMs, int endMs,
                                        const QString& destination, int& value)
{
    if (const auto forced = Forced("AppendMp3"))
        return *forced;
    return m_pInner->AppendMp3(source, beginMs, endMs, destination, value);
}

AudioResult CFakeAudioEngine::EncodeAmrWbPlus(int id, const QString& destination, const QByteArray& digest)
{
    if (const auto forced = Forced("EncodeAmrWbPlus"))
        return *forced;
    return m_pInner->EncodeAmrWbPlus(id, destination, digest);
}

// The digest is left as passed in under a preset. A caller that compares digests must look at the
// result first, or it compares old bytes.
AudioResult CFakeAudioEngine::FileDigest(const QString& path, QByteArray& md5)
{
    if (const auto forced = Forced("FileDigest"))
        return *forced;
    return m_pInner->FileDigest(path, md5);
}

// With a preset no controller is opened and handle is not assigned, so there is nothing for
// CloseRemoteController to close.
AudioResult CFakeAudioEngine::OpenRemoteController(const QString& name, const QString& port, int& handle)
{
    if (const auto forced = Forced("OpenRemoteController"))
        return *forced;
    return m_pInner->OpenRemoteController(name, port, handle);
}

AudioResult CFakeAudioEngine::CloseRemoteController(int handle)
{
    if (const auto forced = Forced("CloseRemoteController"))
        return *forced;
    return m_pInner->CloseRemoteController(handle);
}

// Both lists keep their earlier contents under a preset; they are not emptied here, so reused
// lists can show controllers from a previous call.
AudioResult CFakeAudioEngine::ListRemoteControllers(QStringList& names, std::vector<int>& kinds)
{
    if (const auto forced = Forced("ListRemoteControllers"))
        return *forced;
    return m_pInner->ListRemoteControllers(names, kinds);
}
