// The second half's operations that have no source of their own yet: each answers kAudioErrNotImplemented.
// A source that implements a group removes its operations from this file.
#include "platform/audio/vxaudioengine.h"

#include "platform/audio/wavmarks.h"

#include <algorithm>

// Replaces the buffer's whole mark set with what is read through the source's handle, so marks
// held before the call are dropped, not merged. It takes no lock itself.
void CVxAudioEngine::ReadMarksFromFile(SEngineBuffer& buffer, CWavSource& source)
{
    buffer.marks = CWavMarks::Read(source.Handle());
}

void CVxAudioEngine::WriteMarksToFile(const SEngineBuffer& buffer, CWavWriter& writer)
{
    // An empty mark set skips the writer altogether, so a buffer without marks adds no mark data
    // to the file.
    if (!buffer.marks.IsEmpty())
        CWavMarks::Write(writer.Handle(), buffer.marks);
}

AudioResult CVxAudioEngine::GetCursor(int id, int64_t& position, int)
{
    // Held until return, because FindBuffer needs the mutex and the pointer it gives is into
    // m_buffers, where another thread could otherwise change or remove the entry.
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    // For an unknown id, position keeps the caller's value, so the result must be checked before
    // position is used.
    if (!b)
        return kAudioErrInvalidBuffer;
    position = b->nCursor;
    return kAudioOk;
}

// Moves only the edit cursor; the play position in nPosition stays where it is.
AudioResult CVxAudioEngine::SetCursor(int id, int64_t position, int)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    // An out-of-range position is pulled to the nearest end and still answers kAudioOk. With 48000
    // frames, -5 becomes 0 and 50000 becomes 48000, which is allowed and lies just after the last
    // frame. An empty buffer always gives 0.
    b->nCursor = std::clamp<int64_t>(position, 0, b->audio.Frames());
    return kAudioOk;
}

// Answers before any lock or buffer lookup, so an unknown id gets the same code as a valid one and
// the buffer's marks stay unchanged.
AudioResult CVxAudioEngine::SetMark(int, uint32_t, int64_t, int, int)
{
    return kAudioErrNotImplemented;
}

// Neither type nor position is written, so callers must not read them after this result.
AudioResult CVxAudioEngine::FindMark(int, int64_t, int64_t, uint32_t, int, uint32_t&, int64_t&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::MarkTypeAtCursor(int, uint32_t, uint32_t&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::MoveToMark(int, uint32_t, int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::ClearMarkAtCursor(int, uint32_t)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::ClearMarks(int, uint32_t)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::NextPause(int, int, int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::PriorPause(int, int, int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::Phrase(int, int, int, int&, int&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::PauseParameters(int&, int&, int&, int&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::SearchFromMark(int, uint32_t, int64_t, int64_t&, int, int, int, int, int, int)
{
    return kAudioErrNotImplemented;
}

// There is no output parameter, so the result code is the whole answer; this one says nothing
// about bHasSelection.
AudioResult CVxAudioEngine::HasSelection(int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::ClearSelection(int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::SelectionStartHere(int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::SelectionEndHere(int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::SetSelection(int, int, int, int)
{
    return kAudioErrNotImplemented;
}

// beginMs and endMs keep whatever the caller put in them.
AudioResult CVxAudioEngine::GetSelection(int, int&, int&, int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::Copy(int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::Paste(int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::IsClipboardEmpty()
{
    return kAudioErrNotImplemented;
}

// Returns without touching the audio, so marks, selection and the modified flag also stay as they
// were.
AudioResult CVxAudioEngine::DeleteSelection(int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::InsertSilence(int, int, int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::MeterSize(int&, int&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::MeterQuery()
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::MeterWindow(int, int, int, int, int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::MeterReset()
{
    return kAudioErrNotImplemented;
}

// Leaves left and right unwritten; a caller that draws them should initialise them first.
AudioResult CVxAudioEngine::MeterLevels(float&, float&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::SelectEncoder(int)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::GetMp3EncoderSettings(SMp3Settings&)
{
    return kAudioErrNotImplemented;
}

// Returns before path is used, so no output file is created or replaced.
AudioResult CVxAudioEngine::EncodeMp3(int, const QString&, const SMp3Settings&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::Mp3FileInfo(const QString&, int, SMp3Settings&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::AppendMp3(const QString&, int, int, const QString&, int&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::EncodeAmrWbPlus(int, const QString&, const QByteArray&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::FileDigest(const QString&, QByteArray&)
{
    return kAudioErrNotImplemented;
}

// handle is not set and nothing is added to m_remotes, so there is nothing to close afterwards.
AudioResult CVxAudioEngine::OpenRemoteController(const QString&, const QString&, int&)
{
    return kAudioErrNotImplemented;
}

AudioResult CVxAudioEngine::CloseRemoteController(int)
{
    return kAudioErrNotImplemented;
}

// Both lists keep their earlier contents; they are not emptied.
AudioResult CVxAudioEngine::ListRemoteControllers(QStringList&, std::vector<int>&)
{
    return kAudioErrNotImplemented;
}
