// CAudioCtl: marks, pause search, selection and editing, meter, formats, encoding, digests and remote
// controllers. Every operation first checks for the engine and answers its neutral value without one.
#include "document/audio/audioctl.h"

#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/filedigest.h"
#include "platform/audio/remotecontroller.h"

#include <algorithm>
#include <cstring>

namespace
{
const QString kSettingsSection = QStringLiteral("Settings");
// Cursor, mark and selection values are samples with -1 and milliseconds with 0.
constexpr int kSamples = -1;
constexpr int kMs = 0;
// Bits 0 and 5 to 14. The end mark's bit 16 lies outside, so a search for a clip's begin mark
// cannot answer an end mark.
constexpr uint32_t kClipBeginMask = 0x7FE1;
constexpr uint32_t kClipEndMark = 0x10000;
constexpr uint32_t kStructureMask = 0x1FFFFE0;
// Half the width of the window in which a clip's own marks are looked for: with 50, a begin of
// 1200 ms is searched from 1150 to 1250 ms. Marks need not sit exactly on the clip's bounds.
constexpr int kMarkSearchMs = 50;
constexpr int kTightenMs = 10;
constexpr int kSoundSearchMs = 1500;
constexpr int kOptionFlagsOfSave = 0x500;

// Turns the flag of the public methods into the unit argument the engine takes, so that no caller
// passes -1 or 0 by hand.
int UnitFlag(bool bSamples)
{
    return bSamples ? kSamples : kMs;
}
} // namespace

// ---- Marks ----

bool CAudioCtl::SetMark(int id, uint32_t type, int64_t position, bool bSamples)
{
    // IsPcmBuffer also answers false without an engine, so once it has passed, m_pEngine can be
    // used without a test of its own. The other mark methods rely on the same check.
    if (!IsPcmBuffer(id))
        return false;
    return m_pEngine->SetMark(id, type, position, UnitFlag(bSamples), 0) == kAudioOk;
}

// Works at the edit cursor and takes no position, so the cursor has to stand on the mark first.
// ClearClipMarks gets it there by calling FindMark without restoring the cursor.
bool CAudioCtl::ClearMark(int id, uint32_t type)
{
    if (!IsPcmBuffer(id))
        return false;
    return m_pEngine->ClearMarkAtCursor(id, type) == kAudioOk;
}

void CAudioCtl::ClearAllMarks(int id, uint32_t mask)
{
    if (IsPcmBuffer(id))
        m_pEngine->ClearMarks(id, mask);
}

// Three kinds of answer: -1 when the buffer cannot be searched, 0 when no mark lies in the range,
// otherwise the mark's type. Callers that go on to use the type must therefore test for greater
// than 0, not for non-zero.
int64_t CAudioCtl::FindMark(int id, uint32_t mask, int64_t begin, int64_t end, bool bSamples,
                            bool bRestoreCursor)
{
    if (!IsPcmBuffer(id))
        return -1;
    // Read before the search, because both the failure path and bRestoreCursor put the cursor back
    // to this value.
    const int64_t cursor = GetCursor(id);
    // The engine is asked in samples whatever unit the caller used, so millisecond bounds are
    // converted here. At 44100 Hz, 1150 to 1250 ms becomes 50715 to 55125.
    if (!bSamples)
    {
        begin = MsToSamples(id, begin);
        end = MsToSamples(id, end);
    }
    // Millisecond bounds come out of MsToSamples at 0 or above already; this clamp is for bounds
    // given in samples.
    begin = std::max<int64_t>(0, begin);
    uint32_t type = 0;
    int64_t position = 0;
    // A failed call is folded into type 0, so an engine error and an empty range take the same
    // path below.
    if (m_pEngine->FindMark(id, begin, end, mask, kSamples, type, position) != kAudioOk)
        type = 0;
    if (type == 0)
    {
        if (g_bTrace)
            theLog << "Error, failed to find mark.\n";
        SetCursor(id, cursor);
        return 0;
    }
    if (g_bTrace)
        theLog << "Mark of type " << type << " found at position " << position << ".\n";
    // Leaving the cursor on the mark is what lets ClearMark and GetCursor work on the mark just
    // found; ClearClipMarks and TightenClip depend on it.
    SetCursor(id, bRestoreCursor ? cursor : position);
    return type;
}

// Calls the six-argument overload with millisecond bounds and a restored cursor, so a question
// from the model does not move the user's edit cursor.
int CAudioCtl::FindMark(int buffer, quint32 mask, int beginMs, int endMs)
{
    if (!IsPcmBuffer(buffer))
        return -1;
    return static_cast<int>(FindMark(buffer, mask, beginMs, endMs, false, true));
}

uint32_t CAudioCtl::GetMarkTypeAt(int id, uint32_t mask)
{
    if (!IsPcmBuffer(id))
        return 0;
    uint32_t type = 0;
    if (m_pEngine->MarkTypeAtCursor(id, mask, type) != kAudioOk)
        return 0;
    if (type && g_bTrace)
        theLog << QString::asprintf("Mark type %8.8x at %s.\n", type,
                                    MsToClockText(GetPosition(id)).toUtf8().constData());
    return type;
}

// The engine moves the cursor and the type is then read back from where it landed, with the same
// mask. 0 means that there was no move or that no type could be read there.
uint32_t CAudioCtl::MoveToMark(int id, uint32_t mask, bool bForward)
{
    if (!IsPcmBuffer(id))
        return 0;
    // Without a further mark the cursor stays on the current one: answering its type would make callers that
    // walk the marks loop for ever.
    if (m_pEngine->MoveToMark(id, mask, bForward ? -1 : 0) != kAudioOk)
        return 0;
    return GetMarkTypeAt(id, mask);
}

// Finds the begin mark near the clip's start and removes it, then does the same for the end mark.
// The end mark is looked for only after a begin mark was found, so a clip without one keeps
// whatever lies near its end. The answer tells whether the cursor could be put back, not whether
// marks were removed.
bool CAudioCtl::ClearClipMarks(AUDIOINFO* clip)
{
    if (!clip || !m_pEngine || !IsPcmBuffer(clip->m_nBuffer))
        return false;
    const int id = clip->m_nBuffer;
    if (g_bTrace)
        theLog << "Clearing marks for:\n" << clip->Describe() << "\n";
    const int64_t cursor = GetCursor(id);
    const int length = GetLength(id);
    // Searches 50 ms to either side, cut to the buffer: for a clip that begins at 20 ms the window
    // is 0 to 70 ms. The cursor is left on the mark for the ClearMark that follows.
    const auto around = [&](int ms, uint32_t mask)
    {
        return FindMark(id, mask, std::max(0, ms - kMarkSearchMs),
                        std::min(ms + kMarkSearchMs, std::max(0, length)), false, false);
    };
    const int64_t beginType = around(clip->m_nClipBegin, kClipBeginMask);
    if (beginType > 0)
    {
        if (!ClearMark(id, static_cast<uint32_t>(beginType)) && g_bTrace)
            theLog << "Error, clear mark failed.\n";
        const int64_t endType = around(clip->m_nClipEnd, kClipEndMark);
        if (endType > 0)
        {
            if (!ClearMark(id, static_cast<uint32_t>(endType)) && g_bTrace)
                theLog << "Error, clear mark failed.\n";
        }
        else if (g_bTrace)
            theLog << "Error, failed to remove end mark.\n";
    }
    else if (g_bTrace)
        theLog << QStringLiteral("Failed to clear clip marks:\n%1").arg(clip->Describe());
    // The searches above moved the cursor, so it goes back to where the caller had it.
    return SetCursor(id, cursor);
}

// The old marks go first, so that setting a clip again does not pile up marks within the search
// window. A clip whose end is not after its begin ends up with its marks cleared and no new ones.
void CAudioCtl::SetClipMarks(AUDIOINFO* clip)
{
    if (!clip || !m_pEngine)
        return;
    ClearClipMarks(clip);
    if (g_bTrace)
        theLog << "Setting clip marks for:\n" << clip->Describe() << "\n";
    if (clip->m_nClipEnd > clip->m_nClipBegin)
    {
        SetMark(clip->m_nBuffer, clip->m_dwMarkType, clip->m_nClipBegin, false);
        SetMark(clip->m_nBuffer, kClipEndMark, clip->m_nClipEnd, false);
    }
}

// Both clips must lie in the same buffer; otherwise nothing is touched, not even the old marks.
// When the new clip is empty, the old marks are removed without replacement.
void CAudioCtl::MoveClipMarks(AUDIOINFO* oldClip, AUDIOINFO* newClip)
{
    if (!m_pEngine || !oldClip || !newClip || !IsPcmBuffer(oldClip->m_nBuffer) ||
        oldClip->m_nBuffer != newClip->m_nBuffer)
        return;
    ClearClipMarks(oldClip);
    if (newClip->m_nClipEnd > newClip->m_nClipBegin)
        SetClipMarks(newClip);
}

// Adopts the type of a structure mark within 10 ms of the clip's begin, then moves the begin to
// where sound starts after that mark. If no sound is found, the new type stays and the begin is
// unchanged. The edit cursor is left on the mark.
void CAudioCtl::TightenClip(AUDIOINFO* clip)
{
    if (!clip || !m_pEngine)
        return;
    const int id = clip->m_nBuffer;
    const int64_t type = FindMark(id, kStructureMask, std::max(0, clip->m_nClipBegin - kTightenMs),
                                  clip->m_nClipBegin + kTightenMs, false, false);
    // Covers both answers without a mark: 0 for none found and -1 for a buffer that cannot be
    // searched.
    if (type <= 0)
        return;
    clip->m_dwMarkType = static_cast<uint32_t>(type);
    const int64_t start = SearchAfterMark(id, static_cast<uint32_t>(type), GetCursor(id));
    if (start != 0)
        clip->m_nClipBegin = static_cast<int>(SamplesToMs(id, start));
}

// Only the silence threshold is taken from the pause parameters; the three pause lengths are
// fetched because GetPauseParameters delivers them together. The search is given 1500 ms to find
// sound.
int64_t CAudioCtl::SearchAfterMark(int id, uint32_t type, int64_t cursor)
{
    if (!m_pEngine)
        return 0;
    int threshold = 0, b = 0, c = 0, d = 0;
    GetPauseParameters(&threshold, &b, &c, &d);
    int64_t position = 0;
    if (m_pEngine->SearchFromMark(id, type, cursor, position, kSamples, threshold, kSoundSearchMs, -1, -1,
                                  -1) != kAudioOk)
        return 0;
    return position;
}

// Marks at frames 100 and 250 in the range 0 to 300 give searches from 0, 101 and 251, the last of
// which finds nothing. One frame yields at most one entry. The test for a position before the
// start of the search keeps the loop from running backwards and repeating itself.
std::vector<std::pair<uint32_t, int64_t>> CAudioCtl::ListMarks(int id, uint32_t mask, int64_t begin,
                                                               int64_t end)
{
    std::vector<std::pair<uint32_t, int64_t>> marks;
    if (!IsPcmBuffer(id))
        return marks;
    // Each search starts one frame after the mark found last, so the walk ends after the last mark.
    for (int64_t from = std::max<int64_t>(0, begin); from <= end;)
    {
        uint32_t type = 0;
        int64_t position = 0;
        if (m_pEngine->FindMark(id, from, end, mask, kSamples, type, position) != kAudioOk || type == 0 ||
            position < from)
            break;
        marks.emplace_back(type, position);
        from = position + 1;
    }
    return marks;
}

// Answers -1 for a failed query as well as for a missing engine. The edit cursor is separate from
// the position that GetPosition reads, and the two are set by different methods.
int64_t CAudioCtl::GetCursor(int id)
{
    if (!m_pEngine)
        return -1;
    int64_t position = -1;
    if (m_pEngine->GetCursor(id, position, kSamples) != kAudioOk)
        return -1;
    return position;
}

bool CAudioCtl::SetCursor(int id, int64_t position)
{
    return m_pEngine && m_pEngine->SetCursor(id, position, kSamples) == kAudioOk;
}

// ---- Pauses ----

void CAudioCtl::ApplyPauseSettings()
{
    const CAppCore& app = TheAppCore();
    m_pEngine->SetPauseParameters(app.GetProfileInt(kSettingsSection, QStringLiteral("Pause Threshold"), 330),
                                  app.GetProfileInt(kSettingsSection, QStringLiteral("Pause Level 0"), 300),
                                  app.GetProfileInt(kSettingsSection, QStringLiteral("Pause Level 1"), 700),
                                  app.GetProfileInt(kSettingsSection, QStringLiteral("Pause Level 2"), 1500));
}

// The engine's search moves the buffer's position to the pause, and the result is simply that
// position read back in ms. Callers such as NextPauseInClip count on the move as well as on the
// answer.
int CAudioCtl::FindNextPause(int id, int level, int windowMs)
{
    if (!m_pEngine)
        return -1;
    ApplyPauseSettings();
    if (g_bTrace)
        theLog << "Looking for next pause.\n";
    if (m_pEngine->NextPause(id, level, windowMs) != kAudioOk)
    {
        if (g_bTrace)
            theLog << "Pause not found.\n";
        return -1;
    }
    const int position = GetPosition(id);
    if (g_bTrace)
        theLog << "Pause found at " << position << ".\n";
    return position;
}

int CAudioCtl::FindPriorPause(int id, int level, int windowMs)
{
    if (!m_pEngine)
        return -1;
    ApplyPauseSettings();
    if (m_pEngine->PriorPause(id, level, windowMs) != kAudioOk)
        return -1;
    return GetPosition(id);
}

// Example: in a clip from 1000 to 5000 with the position at 2000, a phrase with start 2300 and
// length 900 ends at 3200. The search then starts at 3200 with a window of 1800 ms, and without a
// pause in it the position goes to 5000.
int CAudioCtl::NextPauseInClip(AUDIOINFO* clip, int level)
{
    if (!m_pEngine || !clip)
        return 0;
    const int p = GetClipPosition(clip);
    // With no room left before the clip's end the answer is the end itself, and the position is
    // not moved. From here on the search window is larger than 0.
    if (clip->m_nClipEnd - p <= 0)
        return clip->m_nClipEnd;
    // The pause the position lies in (the silence a par begins with, where the last move left it) is the
    // start of the phrase that plays from here, not the next pause: the search goes on from the end of that
    // phrase's sound. The phrase is measured from the cursor, which is put back.
    ApplyPauseSettings();
    int64_t cursor = 0;
    // Kept in ms, the unit 0 passed here, because the phrase measurement below sets the cursor in
    // ms too.
    const bool bCursor = m_pEngine->GetCursor(clip->m_nBuffer, cursor, 0) == kAudioOk;
    // Where the sound of the phrase playing from the position ends (ms); at most the position.
    const auto phraseEnd = [&](int from)
    {
        int start = 0;
        int length = 0;
        if (m_pEngine->SetCursor(clip->m_nBuffer, from, 0) != kAudioOk ||
            m_pEngine->Phrase(clip->m_nBuffer, level, clip->m_nClipEnd - from, start, length) != kAudioOk)
            return from;
        // Never earlier than the starting point, so a result equal to it means that no sound was
        // measured ahead.
        return std::max(from, start + length);
    };
    int at = p;
    int end = phraseEnd(at);
    // At the very start of a pause the phrase at hand is the sound after it.
    if (end <= at && FindNextPause(clip->m_nBuffer, level, clip->m_nClipEnd - at) != -1)
    {
        at = GetClipPosition(clip);
        end = phraseEnd(at);
    }
    // The phrase's end is used only if it lies strictly inside the clip. When the sound runs up to
    // the clip's end or none was measured, the search starts from the position at hand, which
    // keeps its window above 0.
    SetClipPosition(clip, end > at && end < clip->m_nClipEnd ? end : at);
    if (bCursor)
        m_pEngine->SetCursor(clip->m_nBuffer, cursor, 0);
    const int from = GetClipPosition(clip);
    if (FindNextPause(clip->m_nBuffer, level, clip->m_nClipEnd - from) == -1)
        SetClipPosition(clip, clip->m_nClipEnd);
    return GetClipPosition(clip);
}

// The window reaches back from the position to the clip's begin: 3000 in a clip beginning at 1000
// gives 2000 ms. Only the engine's "no pause" answer sends the position to the begin; after
// another error it stays where the engine left it.
int CAudioCtl::PriorPauseInClip(AUDIOINFO* clip, int level)
{
    if (!m_pEngine || !clip)
        return 0;
    const int p = GetClipPosition(clip);
    ApplyPauseSettings();
    // At or before the clip begin there is no room for a pause inside the clip (a window of 0 would search
    // the whole buffer).
    if (p - clip->m_nClipBegin <= 0 ||
        m_pEngine->PriorPause(clip->m_nBuffer, level, p - clip->m_nClipBegin) == kAudioErrNoPause)
        SetClipPosition(clip, clip->m_nClipBegin);
    return GetClipPosition(clip);
}

bool CAudioCtl::HasPauseNear(int id, int level, int lengthMs)
{
    if (!m_pEngine)
        return false;
    const int p = GetPosition(id);
    // Starts 250 ms further back than the pause length. For a position of 5000 and a length of 500
    // the search begins at 4250 and spans 1500 ms, up to 5750. Closer to the start of the buffer
    // than length plus 250 ms, the answer is false without a search.
    const int s = p - lengthMs - 250;
    if (s < 0)
        return false;
    ApplyPauseSettings();
    SetPosition(id, s);
    // Only a pause actually found counts; "none" is not an answer of success.
    const bool bFound = m_pEngine->NextPause(id, level, lengthMs + 1000) == kAudioOk;
    // The search moves the position, so it is put back whether or not a pause was found.
    SetPosition(id, p);
    return bFound;
}

// The settings are handed over first and then read back, so the caller sees the values the engine
// holds. Null pointers are skipped, and without an engine the outputs keep what the caller put in
// them.
void CAudioCtl::GetPauseParameters(int* a, int* b, int* c, int* d)
{
    if (!m_pEngine)
        return;
    ApplyPauseSettings();
    int values[4] = {0, 0, 0, 0};
    m_pEngine->PauseParameters(values[0], values[1], values[2], values[3]);
    for (auto [out, value] : {std::pair{a, values[0]}, {b, values[1]}, {c, values[2]}, {d, values[3]}})
        if (out)
            *out = value;
}

// ---- Selection and editing ----

bool CAudioCtl::HasSelection(int id)
{
    return m_pEngine && id >= 0 && m_pEngine->HasSelection(id) == kAudioOk;
}

void CAudioCtl::ClearSelection(int id)
{
    if (HasSelection(id))
        m_pEngine->ClearSelection(id);
}

void CAudioCtl::BeginSelectionHere(int id)
{
    if (m_pEngine && id >= 0)
        m_pEngine->SelectionStartHere(id);
}

void CAudioCtl::EndSelectionHere(int id)
{
    if (m_pEngine && id >= 0)
        m_pEngine->SelectionEndHere(id);
}

void CAudioCtl::SetSelection(int id, int begin, int end, bool bSamples)
{
    if (m_pEngine)
        m_pEngine->SetSelection(id, begin, end, UnitFlag(bSamples));
}

// Without a selection begin and end are left as they were, so they may be used only when the
// answer is true.
bool CAudioCtl::GetSelection(int id, int& begin, int& end, bool bSamples)
{
    if (!HasSelection(id))
        return false;
    return m_pEngine->GetSelection(id, begin, end, UnitFlag(bSamples)) == kAudioOk;
}

bool CAudioCtl::CopyToClipboard(int id)
{
    return m_pEngine && m_pEngine->Copy(id) == kAudioOk;
}

// Does the same copy as CopyToClipboard, but reports a failure through ReportError while tracing
// is on.
bool CAudioCtl::CopySelection(int id)
{
    if (!m_pEngine)
        return false;
    const AudioResult r = m_pEngine->Copy(id);
    if (r != kAudioOk && g_bTrace)
        ReportError(r);
    return r == kAudioOk;
}

bool CAudioCtl::Paste(int id)
{
    if (!m_pEngine)
        return false;
    const AudioResult r = m_pEngine->Paste(id);
    if (r != kAudioOk && g_bTrace)
        ReportError(r);
    return r == kAudioOk;
}

bool CAudioCtl::IsClipboardEmpty()
{
    // The engine answers this question with a result code in which kAudioOk means yes, it is
    // empty. Without an engine the clipboard counts as empty, so there is nothing to paste.
    return !m_pEngine || m_pEngine->IsClipboardEmpty() == kAudioOk;
}

// The change in the buffer's length in ms. Paste's own result is dropped; a paste that changes
// nothing shows up as 0.
int CAudioCtl::PasteAndMeasure(int id)
{
    if (!m_pEngine)
        return 0;
    const int before = GetLength(id);
    Paste(id);
    return GetLength(id) - before;
}

int CAudioCtl::DeleteSelection(int id)
{
    if (!m_pEngine)
        return 0;
    const int before = GetLength(id);
    m_pEngine->DeleteSelection(id);
    return before - GetLength(id);
}

bool CAudioCtl::InsertSilence(int id, int ms)
{
    return m_pEngine && m_pEngine->InsertSilence(id, ms, 0) == kAudioOk;
}

// Appends a stretch of one buffer to another through the engine's clipboard, whose content it
// replaces. The answer is the destination's total length, not the amount added: 500 ms appended to
// 4000 ms gives 4500. The source keeps the new selection, with its position at the end of it.
int CAudioCtl::CopyRegion(int source, int destination, int begin, int end)
{
    if (!m_pEngine)
        return 0;
    ClearSelection(source);
    // The selection's ends are taken from the buffer's position, so each move has to come directly
    // before the call that marks that end.
    SetPosition(source, begin);
    BeginSelectionHere(source);
    SetPosition(source, end);
    EndSelectionHere(source);
    if (!CopySelection(source))
        return 0;
    // The paste goes in at the position, so the destination is first moved to its end; otherwise
    // the audio would land wherever it last stood.
    SetPosition(destination, GetLength(destination));
    if (g_bTrace)
        theLog << QStringLiteral("Copying %1 to %2 from buffer 1 to buffer2.\n")
                      .arg(MsToClockText(begin), MsToClockText(end));
    Paste(destination);
    return GetLength(destination);
}

// ---- Meter, formats and samples ----

int CAudioCtl::ShowMeter(int mode)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    bool bEnabled = false;
    if (!m_pEngine || !m_mainWindowQuery || !m_mainWindowQuery(left, top, right, bottom, bEnabled) ||
        !bEnabled)
        return 0;
    int width = 0, height = 0;
    if (m_pEngine->MeterSize(width, height) < 0)
        return 0;
    if (right < width || bottom < height)
        return 0;
    // Puts the meter in the top right corner of the client area: a right edge of 1920 and a width
    // of 200 give x = 1720.
    const int x = right - width;
    const int y = top;
    if (m_pEngine->MeterQuery() == kAudioOk)
    {
        if (mode == 0 || mode == -1)
            m_pEngine->MeterWindow(0, x, y, width, height);
        return 0;
    }
    if (m_pEngine->MeterQuery() == kAudioOk)
        return 0;
    if (mode == 0 || mode == 1)
    {
        m_pEngine->MeterWindow(-1, x, y, width, height);
        return 1;
    }
    return 0;
}

void CAudioCtl::ResetMeter()
{
    if (m_pEngine)
        m_pEngine->MeterReset();
}

void CAudioCtl::ChooseWaveFormat(int* sampleSize, int* sampleRate, int* channels)
{
    if (!m_pEngine || !m_waveFormatChooser || !sampleSize || !sampleRate || !channels)
        return;
    m_waveFormatChooser(*sampleSize, *sampleRate, *channels);
}

int64_t CAudioCtl::GetLengthSamples(int id)
{
    int64_t frames = 0;
    if (!IsPcmBuffer(id) || m_pEngine->GetLengthSamples(id, frames) != kAudioOk)
        return 0;
    return frames;
}

// All arguments are checked before the engine is called. Both arrays must have room for count
// values, which cannot be checked here.
bool CAudioCtl::GetPeaks(int id, int64_t first, int64_t framesPerColumn, int count, float* mins, float* maxs)
{
    return IsPcmBuffer(id) && count > 0 && framesPerColumn > 0 && mins && maxs &&
           m_pEngine->GetPeaks(id, first, framesPerColumn, count, mins, maxs) == kAudioOk;
}

// Rounds to the nearest frame by adding 0.5: 15 ms at 22050 Hz is 330.75 and becomes 331.
// Converting 331 back with SamplesToMs gives 15 again. GetBufferFormat delivers the rate first and
// the sample size second, the reverse of SetBufferFormat's order.
int64_t CAudioCtl::MsToSamples(int id, int64_t ms)
{
    int rate = 0, size = 0, channels = 0;
    if (!IsPcmBuffer(id) || !GetBufferFormat(id, rate, size, channels) || rate <= 0)
        return 0;
    return static_cast<int64_t>(static_cast<double>(std::max<int64_t>(0, ms)) / 1000.0 * rate + 0.5);
}

int64_t CAudioCtl::SamplesToMs(int id, int64_t samples)
{
    int rate = 0, size = 0, channels = 0;
    if (!IsPcmBuffer(id) || !GetBufferFormat(id, rate, size, channels) || rate <= 0)
        return 0;
    return static_cast<int64_t>(static_cast<double>(std::max<int64_t>(0, samples)) / rate * 1000.0 + 0.5);
}

// ---- Encoding, MP3 files and digests ----

void CAudioCtl::SelectEncoder(int type)
{
    if (m_pEngine)
        m_pEngine->SelectEncoder(type);
}

bool CAudioCtl::GetEncoderSettings(SMp3Settings& settings)
{
    return m_pEngine && m_pEngine->GetMp3EncoderSettings(settings) == kAudioOk;
}

// Runs the encoder before it returns. The option flags are read first and handed back afterwards,
// on failure too, so the change lasts only for this encode.
void CAudioCtl::EncodeMp3(int id, const QString& path, const SMp3Settings& settings)
{
    if (!m_pEngine)
        return;
    int flags = 0;
    m_pEngine->GetOptionFlags(flags);
    m_pEngine->ChangeOptionFlags(0, kOptionFlagsOfSave);
    const AudioResult r = m_pEngine->EncodeMp3(id, path, settings);
    if (r != kAudioOk)
        ReportError(r);
    m_pEngine->ChangeOptionFlags(flags, 0);
}

int CAudioCtl::StartEncodeMp3(int id, const QString& path, const SMp3Settings& settings)
{
    if (!m_pEngine)
        return -1;
    int job = -1;
    const AudioResult r = m_pEngine->StartEncodeMp3(id, path, settings, job);
    if (r != kAudioOk)
    {
        ReportError(r);
        return -1;
    }
    return job;
}

bool CAudioCtl::FinishEncodeMp3(int job)
{
    // A job of -1 from a failed StartEncodeMp3 is turned away quietly, since its error was already
    // reported there.
    if (!m_pEngine || job < 0)
        return false;
    const AudioResult r = m_pEngine->FinishEncodeMp3(job);
    if (r != kAudioOk)
        ReportError(r);
    return r == kAudioOk;
}

// With an id of -1 the source is loaded into a buffer made here; otherwise the caller's buffer is
// encoded and stays open, and the source serves only for the digest passed along with the audio.
bool CAudioCtl::EncodeAmrWbPlus(const QString& source, const QString& destination, int id)
{
    if (g_bTrace)
        theLog << "Encoding " << source << " to AMR WB+.\n";
    if (!m_pEngine)
        return false;
    unsigned char digest[16];
    // Done before the option flags are changed, so this exit has nothing to restore. Each exit
    // below has to hand the flags back.
    if (!GetFileDigest(source, digest))
        return false;
    int flags = 0;
    m_pEngine->GetOptionFlags(flags);
    m_pEngine->ChangeOptionFlags(0, kOptionFlagsOfSave);
    // A buffer made here for the source is closed again afterwards.
    int created = -1;
    if (id == -1)
    {
        created = id = CreateBuffer();
        if (id == -1)
        {
            ThePrompt().Ask(QStringLiteral("Error, buffer creation failed.\n"), EPromptButtons::Ok,
                            EPromptIcon::Error);
            m_pEngine->ChangeOptionFlags(flags, 0);
            return false;
        }
        if (!Load(id, source, 0))
        {
            ThePrompt().Ask(QStringLiteral("Error, load failed.\n"), EPromptButtons::Ok, EPromptIcon::Error);
            CloseBuffer(created);
            m_pEngine->ChangeOptionFlags(flags, 0);
            return false;
        }
    }
    const AudioResult r =
        m_pEngine->EncodeAmrWbPlus(id, destination, QByteArray(reinterpret_cast<const char*>(digest), 16));
    if (r != kAudioOk)
    {
        if (g_bTrace)
            theLog << "Error, failed to encode " << source << " to " << destination << ".\n";
        ReportError(r);
    }
    if (created >= 0)
        CloseBuffer(created);
    m_pEngine->ChangeOptionFlags(flags, 0);
    return r == kAudioOk;
}

// The value travels both ways: the caller's number goes into the engine and the engine's number
// comes back, even when the call failed. An early exit leaves it unchanged. Without pValue the
// answer is 0.
int CAudioCtl::AppendMp3(const QString& source, int begin, int end, const QString& destination, int* pValue)
{
    if (g_bTrace)
        theLog << "Appending MP3 data from " << source << " (" << begin << ", " << end << ") to "
               << destination << ".\n";
    if (!m_pEngine || source.isEmpty() || destination.isEmpty())
        return pValue ? *pValue : 0;
    int value = pValue ? *pValue : 0;
    const AudioResult r = m_pEngine->AppendMp3(source, begin, end, destination, value);
    if (r != kAudioOk && g_bTrace)
        ReportError(r);
    if (!pValue)
        return 0;
    *pValue = value;
    return value;
}

int CAudioCtl::GetByteOffset(int id)
{
    if (!m_pEngine)
        return 0;
    int64_t offset = 0;
    if (m_pEngine->GetByteOffset(id, offset) < 0)
        return 0;
    // The engine counts in 64 bits but the answer is an int, so larger offsets stop at the
    // maximum: 3000000000 becomes 2147483647 instead of wrapping to a negative number.
    return static_cast<int>(std::min<int64_t>(offset, INT32_MAX));
}

// Needs no engine: the digest is computed from the file itself, so it also works when the program
// runs without audio.
bool CAudioCtl::GetFileDigest(const QString& path, unsigned char (&digest)[16])
{
    if (g_bTrace)
        theLog << "Getting MB5 digest for file " << path << ".\n";
    return CFileDigest::Md5(path, digest);
}

// ---- Remote controllers ----

void CAudioCtl::ListRemoteControllers(QStringList& names, std::vector<int>& kinds)
{
    if (!m_pEngine)
        return;
    // Collected in lists of its own, so that after an error the caller's lists are untouched.
    QStringList found;
    std::vector<int> foundKinds;
    const AudioResult r = m_pEngine->ListRemoteControllers(found, foundKinds);
    if (r != kAudioOk)
    {
        ReportError(r);
        return;
    }
    // Appends at most 100 controllers. A name for which the engine gave no kind gets 0, so that
    // each name added has a kind at the matching place.
    for (qsizetype i = 0; i < found.size() && i < 100; ++i)
    {
        names << found[i];
        kinds.push_back(i < static_cast<qsizetype>(foundKinds.size()) ? foundKinds[static_cast<size_t>(i)]
                                                                      : 0);
    }
}

// Asks the system's port list directly and needs no engine. Entries already in the list count too:
// one present and two found gives 3.
int CAudioCtl::ListComPorts(QStringList& ports)
{
    ports << CRemoteController::SerialPorts();
    return static_cast<int>(ports.size());
}
