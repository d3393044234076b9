// The engine's cursor, marks and pause search.
#include "platform/audio/vxaudioengine.h"

#include "platform/audio/editlistsource.h"
#include "platform/audio/pausedetector.h"
#include "platform/audio/wavmarks.h"

#include <QFileInfo>

#include <algorithm>

namespace
{
// Cursor, mark and selection positions come in samples with the flag -1 and in milliseconds with 0.
constexpr int kUnitSamples = -1;
} // namespace

void CVxAudioEngine::ReadMarksFromFile(SEngineBuffer& buffer, CWavSource& source)
{
    buffer.marks =
        CWavMarks::Read(source.Handle(), QFileInfo(source.Path()).size(), source.Frames(), source.Path());
}

void CVxAudioEngine::WriteMarksToFile(const SEngineBuffer& buffer, CWavWriter& writer)
{
    CWavMarks::Write(writer.Handle(), buffer.marks);
}

// Only the flag -1 means samples; any other value is taken as milliseconds. At 44100 Hz, 1500 is
// frame 66150 with flag 0 and frame 1500 with flag -1. Nothing is limited to the audio here:
// callers clamp.
int64_t CVxAudioEngine::ToFrames(const SEngineBuffer& buffer, int64_t value, int flag)
{
    return flag == kUnitSamples ? value : MsToFrames(buffer, value);
}

int64_t CVxAudioEngine::FromFrames(const SEngineBuffer& buffer, int64_t frames, int flag)
{
    return flag == kUnitSamples ? frames : FramesToMs(buffer, frames);
}

// Call with m_mutex held, and use the pointer only while it is held. It returns null exactly when
// result is a failure, so callers test the pointer and return the result.
SEngineBuffer* CVxAudioEngine::FindPcmBuffer(int id, AudioResult& result)
{
    SEngineBuffer* b = FindBuffer(id);
    result = !b ? kAudioErrInvalidBuffer : b->nKind != kBufferPcm ? kAudioErrCompressed : kAudioOk;
    return AudioSucceeded(result) ? b : nullptr;
}

AudioResult CVxAudioEngine::GetCursor(int id, int64_t& position, int flag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    // The stored cursor, which does not advance with a running transport; GetPosition reports
    // that.
    position = FromFrames(*b, b->nCursor, flag);
    return kAudioOk;
}

AudioResult CVxAudioEngine::SetCursor(int id, int64_t position, int flag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
        return kAudioErrInvalidBuffer;
    // Moves the cursor alone and leaves nPosition where it is. The end of the audio, one past the
    // last frame, is a valid place.
    b->nCursor = std::clamp<int64_t>(ToFrames(*b, position, flag), 0, b->audio.Frames());
    return kAudioOk;
}

AudioResult CVxAudioEngine::SetMark(int id, uint32_t type, int64_t position, int flag, int)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AudioResult r = kAudioOk;
    SEngineBuffer* b = FindPcmBuffer(id, r);
    if (!b)
        return r;
    // Type 0 is kept free, because FindMark uses it to say that nothing was found.
    if (type == 0)
        return kAudioErrInvalidArgument;
    b->marks.Set(type, std::clamp<int64_t>(ToFrames(*b, position, flag), 0, b->audio.Frames()));
    b->bModified = true;
    return kAudioOk;
}

AudioResult CVxAudioEngine::FindMark(int id, int64_t begin, int64_t end, uint32_t mask, int, uint32_t& type,
                                     int64_t& position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AudioResult r = kAudioOk;
    SEngineBuffer* b = FindPcmBuffer(id, r);
    if (!b)
        return r;
    // Finding nothing is still kAudioOk: callers must look at type, and position then keeps the
    // value it came with. Positions go in and out as frames, without conversion.
    type = 0;
    if (const auto mark = b->marks.Find(std::max<int64_t>(0, begin), end, mask))
    {
        type = mark->dwType;
        position = mark->nPosition;
    }
    return kAudioOk;
}

AudioResult CVxAudioEngine::MarkTypeAtCursor(int id, uint32_t mask, uint32_t& type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AudioResult r = kAudioOk;
    SEngineBuffer* b = FindPcmBuffer(id, r);
    if (!b)
        return r;
    type = b->marks.TypesAt(b->nCursor, mask);
    return kAudioOk;
}

// Works in two locked steps, because SetPosition between them takes m_mutex itself.
AudioResult CVxAudioEngine::MoveToMark(int id, uint32_t mask, int forward)
{
    int64_t frame = 0;
    int ms = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AudioResult r = kAudioOk;
        SEngineBuffer* b = FindPcmBuffer(id, r);
        if (!b)
            return r;
        const auto found = forward ? b->marks.Next(b->nCursor, mask) : b->marks.Prior(b->nCursor, mask);
        if (!found)
            return kAudioErrNoMark;
        frame = *found;
        // SetPosition takes whole milliseconds, so the exact frame is kept beside them for the
        // cursor.
        ms = static_cast<int>(std::min<int64_t>(FramesToMs(*b, frame), INT32_MAX));
    }
    // The play position follows the cursor to the mark, so that callers can read it in milliseconds.
    SetPosition(id, ms);
    // Puts the cursor on the exact frame after SetPosition may have set it to a rounded one. At
    // 44100 Hz a mark at frame 1000 lies at 22.7 ms; rounded down to 22 ms that is frame 970, and
    // the next forward search would find the same mark again.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looked up again, since the lock was released and the buffer may have been closed in between.
    if (SEngineBuffer* b = FindBuffer(id))
        b->nCursor = frame;
    return kAudioOk;
}

AudioResult CVxAudioEngine::ClearMarkAtCursor(int id, uint32_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AudioResult r = kAudioOk;
    SEngineBuffer* b = FindPcmBuffer(id, r);
    if (!b)
        return r;
    // Without a matching mark the buffer is not flagged as modified.
    if (!b->marks.ClearAt(b->nCursor, type))
        return kAudioErrNoMark;
    b->bModified = true;
    return kAudioOk;
}

AudioResult CVxAudioEngine::ClearMarks(int id, uint32_t mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AudioResult r = kAudioOk;
    SEngineBuffer* b = FindPcmBuffer(id, r);
    if (!b)
        return r;
    // The counts before and after decide whether the buffer counts as modified. A mask that
    // matches nothing is no error.
    const size_t before = b->marks.All().size();
    b->marks.ClearMask(mask);
    if (b->marks.All().size() != before)
        b->bModified = true;
    return kAudioOk;
}

// Builds a reader over the buffer's segments and takes the position and cursor under the same
// lock, so they belong together. Callers read from it after this method has released m_mutex. The
// result is set on every path, and the two pointers may be null.
std::unique_ptr<CEditListSource> CVxAudioEngine::SnapshotSource(int id, AudioResult& result,
                                                                int64_t* pPosition, int64_t* pCursor,
                                                                bool bOwnLock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    SEngineBuffer* b = FindBuffer(id);
    if (!b)
    {
        result = kAudioErrInvalidBuffer;
        return nullptr;
    }
    result = kAudioOk;
    if (pPosition)
        *pPosition = IsTransportOn(id) ? TransportPosition() : b->nPosition;
    if (pCursor)
        *pCursor = b->nCursor;
    // A source with its own lock suits long work on another thread, such as an encoding; otherwise
    // it shares m_mutex with the engine.
    if (bOwnLock)
        return std::make_unique<CEditListSource>(b->audio, b->format.nSampleRate, b->format.nChannels);
    return std::make_unique<CEditListSource>(b->audio, b->format.nSampleRate, b->format.nChannels, m_mutex);
}

// Goes to the end of the pause found, in either direction. At 44100 Hz an end at frame 1000
// becomes 23 ms, about frame 1014 and so past the pause; rounded down it would be 22 ms, frame
// 970, still before the end. The search starts from the transport's position while one is on,
// otherwise from the stored one.
AudioResult CVxAudioEngine::MoveToPause(int id, int level, int windowMs, bool forward)
{
    AudioResult r = kAudioOk;
    int64_t position = 0;
    const auto source = SnapshotSource(id, r, &position, nullptr);
    if (!source)
        return r;
    const int rate = source->Rate();
    // A window of 0 or less searches to the end (start) of the audio.
    const int64_t window = windowMs > 0 ? static_cast<int64_t>(windowMs) * rate / 1000 : source->Frames();
    const CPauseDetector detector(*source, m_pauseParameters);
    const auto pause =
        forward ? detector.Next(position, level, window) : detector.Prior(position, level, window);
    if (!pause)
        return kAudioErrNoPause;
    // Rounded up, so that the position is not left inside the pause (the next search would find it again).
    SetPosition(id, static_cast<int>(std::min<int64_t>((pause->nEnd * 1000 + rate - 1) / rate, INT32_MAX)));
    return kAudioOk;
}

AudioResult CVxAudioEngine::NextPause(int id, int level, int windowMs)
{
    return MoveToPause(id, level, windowMs, true);
}

AudioResult CVxAudioEngine::PriorPause(int id, int level, int windowMs)
{
    return MoveToPause(id, level, windowMs, false);
}

// Looks from the cursor, not the play position, and moves neither. The detector gives a phrase in
// every case, so there is no kAudioErrNoPause here.
AudioResult CVxAudioEngine::Phrase(int id, int level, int windowMs, int& startMs, int& lengthMs)
{
    AudioResult r = kAudioOk;
    int64_t cursor = 0;
    const auto source = SnapshotSource(id, r, nullptr, &cursor);
    if (!source)
        return r;
    const int rate = source->Rate();
    // Widened before multiplying: 60000 ms at 44100 Hz makes 2646000000, more than an int holds.
    // The window is then 2646000 frames.
    const int64_t window = windowMs > 0 ? static_cast<int64_t>(windowMs) * rate / 1000 : source->Frames();
    const SPause phrase = CPauseDetector(*source, m_pauseParameters).Phrase(cursor, level, window);
    startMs = static_cast<int>(std::min<int64_t>(phrase.nBegin * 1000 / rate, INT32_MAX));
    // Start and length are rounded down separately, so their sum can fall 1 ms short of the end:
    // frames 1000 to 3000 at 44100 Hz give 22 and 45 ms, while the end is at 68.
    lengthMs = static_cast<int>(std::min<int64_t>((phrase.nEnd - phrase.nBegin) * 1000 / rate, INT32_MAX));
    return kAudioOk;
}

// Returned in the order SetPauseParameters takes them: the threshold, then the shortest pause in
// milliseconds for levels 0, 1 and 2.
AudioResult CVxAudioEngine::PauseParameters(int& a, int& b, int& c, int& d)
{
    a = m_pauseParameters.nThreshold;
    b = m_pauseParameters.nMinLengthMs[0];
    c = m_pauseParameters.nMinLengthMs[1];
    d = m_pauseParameters.nMinLengthMs[2];
    return kAudioOk;
}

AudioResult CVxAudioEngine::SetPauseParameters(int threshold, int level0Ms, int level1Ms, int level2Ms)
{
    // One bad value refuses all four, so the old set stays whole.
    if (threshold <= 0 || level0Ms <= 0 || level1Ms <= 0 || level2Ms <= 0)
        return kAudioErrInvalidArgument;
    m_pauseParameters = SPauseParameters{threshold, {level0Ms, level1Ms, level2Ms}};
    return kAudioOk;
}

// Searches from the frame passed in, not from the buffer's own cursor, and moves nothing; the
// unnamed parameters have no effect.
AudioResult CVxAudioEngine::SearchFromMark(int id, uint32_t, int64_t cursor, int64_t& position, int,
                                           int firstPauseValue, int windowMs, int, int, int)
{
    AudioResult r = kAudioOk;
    const auto source = SnapshotSource(id, r, nullptr, nullptr);
    if (!source)
        return r;
    // A value of 0 or less falls back to the engine's threshold. Unlike in MoveToPause, a window
    // of 0 or less is passed on as 0 frames and not widened to the whole audio.
    const int threshold = firstPauseValue > 0 ? firstPauseValue : m_pauseParameters.nThreshold;
    const auto start =
        CPauseDetector(*source, m_pauseParameters)
            .SoundStart(cursor, static_cast<int64_t>(std::max(0, windowMs)) * source->Rate() / 1000,
                        threshold);
    // No sound found is reported with the same code as no pause, and position is left as it was.
    if (!start)
        return kAudioErrNoPause;
    position = *start;
    return kAudioOk;
}
