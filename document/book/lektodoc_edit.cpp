// The audio selection and the audio edits of the book document: every clip time behind an edit (SMIL clips,
// title and author audio, heading audio) and the book's total time follow the edited file.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/nav/highlite.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"

#include <QHash>

#include <algorithm>

// Keeps the book consistent while its audio is selected, copied, pasted and deleted. A selection
// lives in two places, the audio engine's range on the main buffer and the record m_pSelection
// with a bookmark at each end. For a paste or a deletion the engine changes the buffer first; only
// when it reports a positive length do the SMIL clips, the total time and the title, author and
// heading clips move. Moving a clip bound edits m_clips and hands the list to SetParClip. The
// table returned here ties each command to its handler and, where there is one, the function that
// enables it.
std::vector<CLektoDoc::SDocCommand> CLektoDoc::EditCommands()
{
    return {
        {kCmdEditCopy, &CLektoDoc::OnCopy, &CLektoDoc::OnUpdateNeedsSelection},
        {kCmdEditCut, &CLektoDoc::OnCut, &CLektoDoc::OnUpdateNeedsSelection},
        {kCmdEditPaste, &CLektoDoc::OnPaste, &CLektoDoc::OnUpdateEditPaste},
        {kCmdSelectAll, &CLektoDoc::OnSelectAll, &CLektoDoc::OnUpdateSelectAll},
        {kCmdStartSelection, &CLektoDoc::OnStartSelection, nullptr},
        {kCmdEndSelection, &CLektoDoc::OnEndSelection, nullptr},
        {kCmdSelectionAsAuthor, &CLektoDoc::OnSetSelectionAsAuthor, &CLektoDoc::OnUpdateNeedsSelection},
        {kCmdAudioStart, &CLektoDoc::OnAudioStart, nullptr},
        {kCmdAudioEnd, &CLektoDoc::OnAudioEnd, nullptr},
        {kCmdClearTitleAudio, &CLektoDoc::OnClearTitleAudio, &CLektoDoc::OnUpdateClearTitleAudio},
        {kCmdClearAuthorAudio, &CLektoDoc::OnClearAuthorAudio, &CLektoDoc::OnUpdateClearAuthorAudio},
        {kCmdClearHeadingAudio, &CLektoDoc::OnClearHeadingAudio, &CLektoDoc::OnUpdateClearHeadingAudio},
    };
}

// ---- The selection record ---------------------------------------------------------------------------------

int CLektoDoc::StartSelection()
{
    if (!m_pSelection)
        m_pSelection = std::make_unique<CHighlite>();
    int begin = 0;
    int end = 0;
    theAudioCtl.GetSelection(m_nMainBuffer, begin, end, false);
    // Both bookmarks get the same present place; the two ends differ only in the times set below.
    MakeBookmark(&m_pSelection->m_start);
    MakeBookmark(&m_pSelection->m_end);
    // Only the file-name part is kept, because ExtendSelection compares it with the file name of
    // the current clip and drops the record when they differ.
    const QString file = GetFileNamePart(theAudioCtl.GetBufferPath(m_nMainBuffer));
    m_pSelection->SetStartAudioSrc(file);
    m_pSelection->SetEndAudioSrc(file);
    m_pSelection->SetStartPosition(begin);
    return m_pSelection->SetEndPosition(end);
}

// Record and engine range go together. With the record gone, CopyAudio falls back to the whole
// current clip.
void CLektoDoc::ClearSelection()
{
    m_pSelection.reset();
    theAudioCtl.ClearSelection(m_nMainBuffer);
}

namespace
{

enum class ESelectionEnd
{
    Start,
    End,
};

} // namespace

// Both ends of the selection move the same way; only the side and the bound differ.
static bool ExtendSelection(CLektoDoc& doc, ESelectionEnd side)
{
    const int p = theAudioCtl.GetPosition(doc.m_nMainBuffer);
    const AUDIOINFO* clip = doc.GetClip(kPosCurrent);
    if (!clip)
    {
        PlayOffSound();
        doc.ClearSelection();
        return false;
    }
    const QString file = GetFileNamePart(clip->m_bstrSrc);
    // A selection stays within one audio file: a record begun in another file is dropped and
    // started afresh from the current clip.
    if (doc.m_pSelection && doc.m_pSelection->GetStartAudioSrc() != file)
        doc.m_pSelection.reset();
    if (!doc.m_pSelection)
    {
        // A new record first spans the whole clip, so the end that is not being moved already has
        // a bound. With a clip of 1000 to 5000 and the play position at 3000, moving the end gives
        // 1000 to 3000, moving the start 3000 to 5000.
        doc.m_pSelection = std::make_unique<CHighlite>();
        doc.MakeBookmark(&doc.m_pSelection->m_start);
        doc.MakeBookmark(&doc.m_pSelection->m_end);
        doc.m_pSelection->SetStartAudioSrc(file);
        doc.m_pSelection->SetEndAudioSrc(file);
        doc.m_pSelection->SetStartPosition(clip->m_nClipBegin);
        doc.m_pSelection->SetEndPosition(clip->m_nClipEnd);
    }
    CHighlite& selection = *doc.m_pSelection;
    // The end may meet the start but not pass it. Only the record changes here; CopyAudio sets the
    // engine's range from it later.
    if (side == ESelectionEnd::End && p >= selection.GetStartPosition())
    {
        doc.MakeBookmark(&selection.m_end);
        selection.SetEndPosition(p);
        selection.SetEndAudioSrc(file);
        return true;
    }
    if (side == ESelectionEnd::Start && p <= selection.GetEndPosition())
    {
        doc.MakeBookmark(&selection.m_start);
        selection.SetStartPosition(p);
        selection.SetStartAudioSrc(file);
        return true;
    }
    // The position lies on the wrong side of the other end, such as an end wanted at 2000 when the
    // start is 3000. Neither bound moves.
    PlayOffSound();
    return false;
}

bool CLektoDoc::ExtendSelectionEnd()
{
    return ExtendSelection(*this, ESelectionEnd::End);
}

bool CLektoDoc::ExtendSelectionStart()
{
    return ExtendSelection(*this, ESelectionEnd::Start);
}

void CLektoDoc::OnSelectAll()
{
    const AUDIOINFO* clip = GetClip(kPosCurrent);
    if (!clip || clip->GetDuration() <= 0)
        return;
    // The engine's range must be set first, since StartSelection reads the bounds back from it.
    theAudioCtl.SetSelection(m_nMainBuffer, clip->m_nClipBegin, clip->m_nClipEnd, false);
    StartSelection();
}

// ---- Copy, Paste and Cut ----------------------------------------------------------------------------------

bool CLektoDoc::CopyAudio()
{
    AUDIOINFO copy;
    if (const AUDIOINFO* clip = GetClip(kPosCurrent))
        copy = *clip;
    // The record's bounds replace those of the clip; without a record the whole current clip is
    // copied.
    if (m_pSelection)
    {
        copy.m_nClipBegin = m_pSelection->GetStartPosition();
        copy.m_nClipEnd = m_pSelection->GetEndPosition();
    }
    bool bCopied = false;
    if (copy.GetDuration() > 0)
    {
        // The engine copies its own selection: it is brought to the record's bounds first.
        theAudioCtl.SetSelection(copy.m_nBuffer, copy.m_nClipBegin, copy.m_nClipEnd, false);
        bCopied = theAudioCtl.CopyToClipboard(copy.m_nBuffer);
    }
    // The selection goes even when nothing was copied.
    ClearSelection();
    return bCopied;
}

namespace
{

// A label clip of the edited file (same file-name part) follows an insertion or a deletion of length ms at
// begin; true when it changed.
bool ShiftClipForEdit(AUDIOINFO& clip, const QString& editFile, int begin, int length, bool bInsert)
{
    if (clip.GetDuration() <= 0 || GetFileNamePart(clip.m_bstrSrc) != editFile)
        return false;
    const AUDIOINFO old = clip;
    if (bInsert)
    {
        // Both tests are strict, so audio inserted exactly at the clip's begin joins it and audio
        // inserted at its end stays outside. For a clip of 1000 to 4000 and 500 ms inserted, a
        // point at 500 gives 1500 to 4500, at 1000 gives 1000 to 4500, and at 4000 changes
        // nothing.
        if (begin < clip.m_nClipBegin)
            clip.m_nClipBegin += length;
        if (begin < clip.m_nClipEnd)
            clip.m_nClipEnd += length;
    }
    else
    {
        // Each bound moves back only by the part of the cut that lies before it. Cutting 1000 ms
        // at 500 turns 1000 to 4000 into 500 to 3000: the clip loses the 500 ms it shared with the
        // cut. A clip wholly inside the cut ends with both bounds at begin.
        if (begin < clip.m_nClipBegin)
            clip.m_nClipBegin -= std::min(clip.m_nClipBegin - begin, length);
        if (begin < clip.m_nClipEnd)
            clip.m_nClipEnd -= std::min(clip.m_nClipEnd - begin, length);
        clip.m_nClipEnd = std::max(clip.m_nClipEnd, clip.m_nClipBegin);
    }
    return clip.m_nClipBegin != old.m_nClipBegin || clip.m_nClipEnd != old.m_nClipEnd;
}

// Title, author and heading audio of the edited file follow an edit at begin of length ms.
void ShiftLabelAudio(CLektoDoc& doc, const QString& editFile, int begin, int length, bool bInsert)
{
    const auto shift = &ShiftClipForEdit;
    // Without an NCX the heading clips stay as they are too, though they are held in the
    // navigation map.
    if (!doc.m_pNcx)
        return;
    // A title or author clip that the cut swallowed whole is removed (a null clip): its audio is gone.
    const auto clipOrNull = [](const AUDIOINFO& clip) { return clip.GetDuration() > 0 ? &clip : nullptr; };
    // The member is refreshed from the NCX first, so the shift applies to the stored clip and not
    // to an older copy.
    doc.m_pNcx->GetTitleAudio(doc.m_titleAudio);
    if (shift(doc.m_titleAudio, editFile, begin, length, bInsert))
    {
        doc.m_pNcx->SetTitle(doc.m_pPackage ? doc.m_pPackage->GetTitle() : QString(),
                             clipOrNull(doc.m_titleAudio));
        doc.m_pNcx->SetModified(true);
    }
    doc.m_pNcx->GetAuthorAudio(doc.m_authorAudio);
    if (shift(doc.m_authorAudio, editFile, begin, length, bInsert))
    {
        doc.m_pNcx->SetAuthor(doc.m_pPackage ? doc.m_pPackage->GetAuthor() : QString(),
                              clipOrNull(doc.m_authorAudio));
        doc.m_pNcx->SetModified(true);
    }
    // Heading clips are shifted in place. One that the cut swallowed stays in its label with no
    // duration.
    for (int i = 0; i < doc.m_navMap.GetSize(); ++i)
        if (CNavPoint* point = doc.m_navMap.GetNavPointAt(i))
            if (shift(point->m_label.m_audio, editFile, begin, length, bInsert))
                doc.m_pNcx->SetModified(true);
}

} // namespace

// Returns the pasted length in ms. It is 0 when there is no SMIL file, the clipboard is empty or
// the engine inserts nothing, and then no clip, label or total time has changed.
int CLektoDoc::PasteAudio()
{
    if (!m_pSmil)
        return 0;
    AUDIOINFO pasted;
    pasted.m_bstrSrc = theAudioCtl.GetBufferPath(m_nMainBuffer);
    pasted.m_nBuffer = m_nMainBuffer;
    // Without a current clip the new audio is entered from the end of the previous clip on.
    pasted.m_nClipBegin = pasted.m_nClipEnd = m_pSmil->GetPreviousClipEnd();
    pasted.m_nPosition = GetPosition();
    pasted.m_nOffset = 0;
    const AUDIOINFO* current = GetClip(kPosCurrent);
    if (current)
    {
        pasted = *current;
        // Read before the paste, so it is the insertion point whatever the engine then does to the
        // play position.
        pasted.m_nClipBegin = theAudioCtl.GetPosition(m_nMainBuffer);
    }
    if (theAudioCtl.IsClipboardEmpty())
        return 0;
    const int n = theAudioCtl.PasteAndMeasure(m_nMainBuffer);
    if (n <= 0)
        return 0;
    const int at = pasted.m_nClipBegin;
    pasted.m_nClipEnd = at + n;
    // Every clip of the file behind the insertion point moves first; a clip holding the point grows.
    AUDIOINFO edit = pasted;
    edit.m_bstrSrc = theAudioCtl.GetBufferPath(m_nMainBuffer);
    m_pSmil->AdjustClipsForEdit(edit, 1);
    const CXmlNode node = m_pSmil->GetCurrentNode();
    if (current && node)
    {
        // The pasted stretch joins the current clip (the par's other clips stay as they are).
        const int index = m_nClip;
        // The clip times in the SMIL file have just moved, so the list is read anew. The index is
        // saved before and restored after, and from here on the old pointer serves only as a flag.
        m_pSmil->GetAudioList(node, m_clips, m_nMainBuffer);
        if (index >= 0 && index < m_clips.GetSize())
        {
            m_nClip = index;
            AUDIOINFO* clip = m_clips.GetAt(index);
            // Widens the clip only if the adjustment did not already cover the pasted stretch. If
            // 500 ms were pasted at 4000 and the clip still reads 1000 to 4000, it becomes 1000 to
            // 4500.
            if (clip->m_nClipBegin > at || clip->m_nClipEnd < at + n)
            {
                clip->m_nClipBegin = std::min(clip->m_nClipBegin, at);
                clip->m_nClipEnd = std::max(clip->m_nClipEnd, at + n);
                SetParClip(&m_clips);
            }
        }
    }
    else if (node)
        m_pSmil->SetAudioInfo(node, pasted);
    if (m_pPackage)
    {
        m_pPackage->SetTotalTimeMs(m_pPackage->GetTotalTimeMs() + n);
        m_nTotalTime = m_pPackage->GetTotalTimeMs();
    }
    // The labels need the insertion point and the measured length, so they follow only after a
    // successful paste.
    ShiftLabelAudio(*this, GetFileNamePart(pasted.m_bstrSrc), at, n, true);
    UpdateTextInfo();
    return n;
}

// Deletes the engine's selected range after asking, and returns the length removed, or 0. The
// order matters: the engine cuts first, and only what it reports as removed is taken off the total
// time and the labels.
int CLektoDoc::DeleteSelectedAudio()
{
    if (!m_pPackage || !m_pSmil || !m_pNcx)
        return 0;
    AUDIOINFO deleted;
    deleted.m_bstrSrc = theAudioCtl.GetBufferPath(m_nMainBuffer);
    deleted.m_nBuffer = m_nMainBuffer;
    // No selection becomes an empty range, so the next test returns before the user is asked.
    if (!theAudioCtl.GetSelection(m_nMainBuffer, deleted.m_nClipBegin, deleted.m_nClipEnd, false))
        deleted.m_nClipBegin = deleted.m_nClipEnd = 0;
    if (deleted.GetDuration() <= 0)
        return 0;
    // Kept from before the cut, to put the play position back at the end.
    const int p = theAudioCtl.GetPosition(m_nMainBuffer);
    if (ThePrompt().Ask(LoadString(kIdsConfirmDeleteAudio), EPromptButtons::YesNo, EPromptIcon::Question) !=
        EPromptAnswer::Yes)
        return 0;
    const int n = theAudioCtl.DeleteSelection(m_nMainBuffer);
    if (n > 0)
    {
        if (g_bTrace)
            theLog << "Deleted " << n << ".\n";
        // The 0 marks a deletion; PasteAudio passes 1 for an insertion.
        m_pSmil->AdjustClipsForEdit(deleted, 0);
        // A par whose whole audio went holds nothing any more: it goes, and what pointed at it points at
        // the par now in its place, so the file stays valid and no heading, page or target points nowhere.
        RepointReferences(GetFileNamePart(m_pSmil->GetPath()), m_pSmil->RemoveEmptyTimeContainers());
        m_nTotalTime = m_pPackage->GetTotalTimeMs();
        if (g_bTrace)
            theLog << "Total time = " << m_nTotalTime << ".\n";
        // The total never falls below zero, even if the package's figure was smaller than the
        // stretch removed.
        m_nTotalTime = std::max(0, m_nTotalTime - n);
        if (g_bTrace)
            theLog << "Total time = " << m_nTotalTime << ".\n";
        m_pPackage->SetTotalTimeMs(m_nTotalTime);
        ShiftLabelAudio(*this, GetFileNamePart(deleted.m_bstrSrc), deleted.m_nClipBegin, n, false);
        UpdateTextInfo();
    }
    else
    {
        // The engine removed nothing (a compressed buffer, for one): no clip time moves.
        ThePrompt().Ask(
            QStringLiteral("No audio deleted...\nfile: %1\nID: %2\nClip begin: %3\nClip end: %4\n")
                .arg(deleted.m_bstrSrc, deleted.m_bstrSmilId)
                .arg(deleted.m_nClipBegin)
                .arg(deleted.m_nClipEnd),
            EPromptButtons::Ok, EPromptIcon::Warning);
    }
    ClearSelection();
    // The clip may now end before the old position: with p at 4500 and a clip ending at 3000, play
    // goes to 3000.
    if (const AUDIOINFO* clip = GetClip(kPosCurrent))
        theAudioCtl.SetPosition(clip->m_nBuffer, std::min(clip->m_nClipEnd, p));
    UpdateAllViews(nullptr, kHintAudioClip | kHintWaveform);
    return n;
}

// Each pair in moved holds an id that is gone and the id now in its place. Headings, pages and
// navigation list targets that named the first are made to name the second.
void CLektoDoc::RepointReferences(const QString& smilName,
                                  const std::vector<std::pair<QString, QString>>& moved)
{
    if (moved.empty())
        return;
    QHash<QString, QString> places;
    // An id without a successor is left out, so references to it stay unchanged.
    for (const auto& [id, place] : moved)
        if (!place.isEmpty())
            places.insert(id, place);
    // Only references into this SMIL file: an id of another file names another element.
    const auto repoint = [&](QString& content, auto& item)
    {
        QString file;
        QString fragment;
        SplitFragment(content, file, fragment);
        const auto place = places.constFind(fragment);
        if (place == places.cend() || GetFileNamePart(file).compare(smilName, Qt::CaseInsensitive) != 0)
            return false;
        // The file part stays as it was written; only the id changes.
        item.SetContentSrc(file, place.value());
        return true;
    };
    bool bChanged = false;
    for (int i = 0; i < m_navMap.GetSize(); ++i)
    {
        CNavPoint* point = m_navMap.GetNavPointAt(i);
        // The call stands to the left of the "or" on purpose: the other way round, the first
        // change would keep all later items from being repointed.
        bChanged = repoint(point->m_bstrContent, *point) || bChanged;
    }
    for (int i = 0; i < m_pageMap.GetSize(); ++i)
    {
        CPagePoint* page = m_pageMap.GetAt(i);
        bChanged = repoint(page->m_bstrContent, *page) || bChanged;
    }
    for (int l = 0; l < m_navLists.GetSize(); ++l)
        for (CNavTarget& target : m_navLists.ElementAt(l))
            bChanged = repoint(target.m_bstrContent, target) || bChanged;
    // When no reference matched, neither the map nor the NCX is marked as changed.
    if (!bChanged)
        return;
    m_navMap.NoteChanged();
    if (m_pNcx)
        m_pNcx->SetModified(true);
}

// ---- Author audio, clip bounds, clearing label audio ------------------------------------------------------

void CLektoDoc::OnSetSelectionAsAuthor()
{
    const AUDIOINFO* clip = GetClip(kPosCurrent);
    if (!clip || !theAudioCtl.HasSelection(clip->m_nBuffer))
        return;
    // A copy is cut down to the selection, so the par's own clip keeps its bounds.
    AUDIOINFO author = *clip;
    theAudioCtl.GetSelection(clip->m_nBuffer, author.m_nClipBegin, author.m_nClipEnd, false);
    author.m_nBuffer = m_nMainBuffer;
    author.m_bstrSrc = theAudioCtl.GetBufferPath(m_nMainBuffer);
    SetAuthor(QString(), &author);
    ClearSelection();
    PlayAuthorAudio();
}

// Audio Start and Audio End: one bound of the current clip moves to the play position.
static void MoveClipBound(CLektoDoc& doc, bool bStart)
{
    if (doc.m_nMainBuffer < 0)
        return;
    const int p = theAudioCtl.GetPosition(doc.m_nMainBuffer);
    AUDIOINFO* current = doc.GetClip(kPosCurrent);
    if (!current)
    {
        // A par without audio: the clip from the previous clip's end (Audio End) or to the file's end (Audio
        // Start) becomes its audio.
        if (!doc.m_pSmil || !doc.m_pSmil->GetCurrentNode())
            return;
        AUDIOINFO clip;
        clip.m_bstrSrc = theAudioCtl.GetBufferPath(doc.m_nMainBuffer);
        clip.m_nBuffer = doc.m_nMainBuffer;
        clip.m_bstrSmilId = doc.GetPositionText(kBookFileSmil);
        // The min and max keep the begin from passing the end. With the previous clip ending at
        // 2000, the position at 5000 and a file of 9000, Audio Start gives 5000 to 9000 and Audio
        // End 2000 to 5000.
        clip.m_nClipBegin = bStart ? p : std::min(doc.m_pSmil->GetPreviousClipEnd(), p);
        clip.m_nClipEnd = bStart ? std::max(p, theAudioCtl.GetLength(doc.m_nMainBuffer)) : p;
        doc.m_clips.DeleteAll();
        doc.m_clips.AddCopy(clip);
        doc.m_nClip = 0;
        doc.SetParClip(&doc.m_clips);
        doc.UpdateAllViews(nullptr, kHintAudioClip);
        return;
    }
    AUDIOINFO copy = *current;
    // The other bound is pushed along when the position passes it, so the clip never turns
    // negative: Audio Start at 6000 on a clip of 1000 to 4000 gives 6000 to 6000.
    if (bStart)
    {
        copy.m_nClipBegin = p;
        copy.m_nClipEnd = std::max(copy.m_nClipEnd, p);
    }
    else
    {
        copy.m_nClipEnd = p;
        copy.m_nClipBegin = std::min(copy.m_nClipBegin, p);
    }
    *current = copy;
    doc.SetParClip(&doc.m_clips);
    doc.UpdateAllViews(nullptr, kHintAudioClip);
}

void CLektoDoc::OnAudioStart()
{
    MoveClipBound(*this, true);
}

void CLektoDoc::OnAudioEnd()
{
    MoveClipBound(*this, false);
}

void CLektoDoc::OnClearTitleAudio()
{
    AUDIOINFO none;
    SetBookTitle(QString(), &none);
}

void CLektoDoc::OnClearAuthorAudio()
{
    AUDIOINFO none;
    SetAuthor(QString(), &none);
}

void CLektoDoc::OnClearHeadingAudio()
{
    CNavPoint* point = m_navMap.GetCurrentNavPoint();
    if (!point)
        return;
    // Equal bounds mean no duration, which is what disables this command and makes
    // ShiftClipForEdit pass over the label.
    point->m_label.m_audio.m_nClipBegin = 0;
    point->m_label.m_audio.m_nClipEnd = 0;
    point->m_label.m_audio.m_bstrSrc.clear();
    if (m_pNcx)
        m_pNcx->SetModified(true);
}

void CLektoDoc::OnUpdateClearTitleAudio(SCmdState& state) const
{
    // Read into a local clip, so asking for the command's state leaves m_titleAudio alone.
    AUDIOINFO clip;
    state.bEnabled = m_pNcx && m_pNcx->GetTitleAudio(clip) && clip.GetDuration() > 0;
}

void CLektoDoc::OnUpdateClearAuthorAudio(SCmdState& state) const
{
    AUDIOINFO clip;
    state.bEnabled = m_pNcx && m_pNcx->GetAuthorAudio(clip) && clip.GetDuration() > 0;
}

void CLektoDoc::OnUpdateClearHeadingAudio(SCmdState& state) const
{
    const CNavPoint* point = m_navMap.GetCurrentNavPoint();
    state.bEnabled = point && point->m_label.m_audio.GetDuration() > 0;
}

void CLektoDoc::OnUpdateNeedsSelection(SCmdState& state) const
{
    // A negative buffer number means there is no main buffer, so it is tested before the engine is
    // asked.
    state.bEnabled = m_nMainBuffer >= 0 && theAudioCtl.HasSelection(m_nMainBuffer);
}

void CLektoDoc::OnUpdateEditPaste(SCmdState& state) const
{
    // Looks at the clipboard alone; PasteAudio itself checks for a SMIL file.
    state.bEnabled = !theAudioCtl.IsClipboardEmpty();
}

void CLektoDoc::OnUpdateTightenAudioClipTimes(SCmdState& state) const
{
    state.bEnabled = m_bHasAudio;
}
