// The engine's selection, clipboard and edits (copy, paste, delete, silence). Marks move with the audio.
#include "platform/audio/vxaudioengine.h"

#include <algorithm>

// Keeps one selection per buffer as a range of frames, and copies, deletes and inserts audio under
// m_mutex. Copy fills the engine's single clipboard with audio, format and marks, and Paste puts
// them in at the play position of whichever buffer it is given. Paste, DeleteSelection and
// InsertSilence stop a transport on the buffer before they take the lock, change the audio, then
// pass the same place and length to FramesInserted or FramesErased. A selection can be flagged and
// still be empty, so the code that uses one checks the flag and the two ends.
AudioResult CVxAudioEngine::HasSelection(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    return b->bHasSelection && b->nSelEnd > b->nSelBegin ? kAudioOk : kAudioFalse;
}

AudioResult CVxAudioEngine::ClearSelection(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    b->bHasSelection = false;
    b->nSelBegin = b->nSelEnd = 0;
    return kAudioOk;
}

// Call with m_mutex held. While the buffer plays or records the selection follows the running
// transport, otherwise the stored position.
int64_t CVxAudioEngine::PlayPositionLocked(int id, const SEngineBuffer& buffer) const
{
    return IsTransportOn(id) ? TransportPosition() : buffer.nPosition;
}

// Starting a selection where none is makes an empty one at the position; ending it orders the two ends.
AudioResult CVxAudioEngine::SelectionStartHere(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    // During a take the transport can be past the audio the buffer holds, since the take goes in
    // only when it ends; the clamp keeps the selection within the present frames.
    const int64_t at = std::clamp<int64_t>(PlayPositionLocked(id, *b), 0, b->audio.Frames());
    b->nSelBegin = at;
    // An end at or after the new start is kept: with 100 to 500 selected, a start at 300 gives 300
    // to 500, and one at 700 gives the empty 700 to 700.
    if (!b->bHasSelection || b->nSelEnd < at)
        b->nSelEnd = at;
    b->bHasSelection = true;
    return kAudioOk;
}

AudioResult CVxAudioEngine::SelectionEndHere(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    const int64_t at = std::clamp<int64_t>(PlayPositionLocked(id, *b), 0, b->audio.Frames());
    if (!b->bHasSelection)
        b->nSelBegin = at;
    b->nSelEnd = at;
    // An end set before the start turns the range round: with 300 to 500 selected, an end at 100
    // gives 100 to 300.
    if (b->nSelEnd < b->nSelBegin)
        std::swap(b->nSelBegin, b->nSelEnd);
    b->bHasSelection = true;
    return kAudioOk;
}

AudioResult CVxAudioEngine::SetSelection(int id, int beginMs, int endMs, int flag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    int64_t begin = std::clamp<int64_t>(ToFrames(*b, beginMs, flag), 0, b->audio.Frames());
    int64_t end = std::clamp<int64_t>(ToFrames(*b, endMs, flag), 0, b->audio.Frames());
    if (end < begin)
        std::swap(begin, end);
    b->nSelBegin = begin;
    b->nSelEnd = end;
    // Ends that meet after clamping leave no selection, yet the call succeeds: in 2 s of audio,
    // 3000 to 4000 ms puts both ends on the last frame position.
    b->bHasSelection = end > begin;
    return kAudioOk;
}

AudioResult CVxAudioEngine::GetSelection(int id, int& beginMs, int& endMs, int flag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    if (!b->bHasSelection)
        return kAudioErrNoSelection;
    // With the flag for samples these hold frames despite their names. Values too large for an int
    // stop at INT32_MAX instead of wrapping.
    beginMs = static_cast<int>(std::min<int64_t>(FromFrames(*b, b->nSelBegin, flag), INT32_MAX));
    endMs = static_cast<int>(std::min<int64_t>(FromFrames(*b, b->nSelEnd, flag), INT32_MAX));
    return kAudioOk;
}

AudioResult CVxAudioEngine::Copy(int id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    // There is no check of the buffer's kind here: copying leaves the buffer as it is, so
    // compressed audio may be copied though not edited.
    if (!b->bHasSelection || b->nSelEnd <= b->nSelBegin)
        return kAudioErrNoSelection;
    const int64_t count = b->nSelEnd - b->nSelBegin;
    m_clipboard = b->audio.Slice(b->nSelBegin, count);
    m_clipboardFormat = b->format;
    m_clipboardMarks = b->marks.Extract(b->nSelBegin, count);
    return kAudioOk;
}

AudioResult CVxAudioEngine::Paste(int id)
{
    // StopTransport locks m_mutex itself, and std::mutex cannot be locked twice by one thread, so
    // this comes before the lock. It also sets nPosition to where playback stopped or the take
    // ended, which is where the paste goes.
    if (IsTransportOn(id))
        StopTransport(id);
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    if (m_clipboard.IsEmpty())
        return kAudioErrClipboardEmpty;
    if (b->nKind != kBufferPcm)
        return kAudioErrCompressed;
    // An empty buffer takes on the clipboard's format; one with audio keeps its own and must match
    // in sample rate.
    if (b->audio.IsEmpty())
        b->format = m_clipboardFormat;
    else if (b->format.nSampleRate != m_clipboardFormat.nSampleRate)
        return kAudioErrInvalidArgument; // audio of another rate would play at the wrong speed
    const int64_t at = std::clamp<int64_t>(b->nPosition, 0, b->audio.Frames());
    const int64_t count = m_clipboard.Frames();
    b->audio.Insert(at, m_clipboard);
    FramesInserted(*b, at, count);
    // Clipboard marks count from the start of the copied stretch: pasted at 1000, a mark at 200
    // lands on 1200. They are added after FramesInserted, so that the shift for the new frames
    // does not move them again.
    for (const SAudioMark& m : m_clipboardMarks.All())
        b->marks.Set(m.dwType, at + m.nPosition);
    b->bModified = true;
    return kAudioOk;
}

AudioResult CVxAudioEngine::IsClipboardEmpty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // kAudioOk means that the clipboard is empty; kAudioFalse means that it holds audio.
    return m_clipboard.IsEmpty() ? kAudioOk : kAudioFalse;
}

AudioResult CVxAudioEngine::DeleteSelection(int id)
{
    if (IsTransportOn(id))
        StopTransport(id);
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    if (b->nKind != kBufferPcm)
        return kAudioErrCompressed;
    if (!b->bHasSelection || b->nSelEnd <= b->nSelBegin)
        return kAudioErrNoSelection;
    const int64_t at = b->nSelBegin;
    const int64_t count = b->nSelEnd - b->nSelBegin;
    b->audio.Erase(at, count);
    FramesErased(*b, at, count);
    b->bHasSelection = false;
    b->nSelBegin = b->nSelEnd = 0;
    // Position and cursor go to where the cut was made. Deleting 100 to 500 of 500 frames leaves
    // 100, so both stand at the new end.
    b->nPosition = b->nCursor = std::min(at, b->audio.Frames());
    b->bModified = true;
    return kAudioOk;
}

AudioResult CVxAudioEngine::InsertSilence(int id, int ms, int)
{
    if (IsTransportOn(id))
        StopTransport(id);
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    if (b->nKind != kBufferPcm)
        return kAudioErrCompressed;
    if (ms <= 0)
        return kAudioErrInvalidArgument;
    // The length is counted at the buffer's own rate: 500 ms at 44100 Hz is 22050 frames.
    const int64_t count = MsToFrames(*b, ms);
    const int64_t at = std::clamp<int64_t>(b->nPosition, 0, b->audio.Frames());
    CEditList silence;
    silence.Append(SSegment{
        std::make_shared<CSilenceSource>(count, b->format.nChannels, b->format.nSampleRate), 0, count});
    b->audio.Insert(at, silence);
    FramesInserted(*b, at, count);
    b->bModified = true;
    return kAudioOk;
}
