// Clip times: a changed clip written back into the current par and the book (later clips of its file, labels,
// the total time), the boundary between the current par and its neighbour moved to the play position, the
// selection as the current clip, the nearer clip edge nudged and heard, and every clip begin of the book
// tightened onto the sound at its structure mark.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"

#include <QDir>

#include <algorithm>

namespace
{
// How much of a shifted edge is played back, ms.
constexpr int kShiftPreviewMs = 2000;
// A par drops clips of 10 ms or less: a shifted clip keeps more than that.
constexpr int kShortestShiftedClipMs = 11;

bool SameClipFile(const QString& a, const QString& b)
{
    return GetFileNamePart(a).compare(GetFileNamePart(b), Qt::CaseInsensitive) == 0;
}

// A label clip of the file moves with audio inserted (a positive shift) after the given begin.
bool ShiftLabelClip(AUDIOINFO& label, const AUDIOINFO& changed, int shift)
{
    if (label.GetDuration() <= 0 || !SameClipFile(label.m_bstrSrc, changed.m_bstrSrc))
        return false;
    bool moved = false;
    if (label.m_nClipBegin > changed.m_nClipBegin)
    {
        label.m_nClipBegin += shift;
        moved = true;
    }
    if (label.m_nClipEnd > changed.m_nClipBegin)
    {
        label.m_nClipEnd += shift;
        moved = true;
    }
    return moved;
}
} // namespace

std::vector<CLektoDoc::SDocCommand> CLektoDoc::ClipCommands()
{
    return {
        {kCmdAudioBack, &CLektoDoc::OnAudioBack, &CLektoDoc::OnUpdateNeedsClip},
        {kCmdAudioForward, &CLektoDoc::OnAudioForward, &CLektoDoc::OnUpdateNeedsClip},
        {kCmdSelectionAsClip, &CLektoDoc::OnSetSelectionAsClip, &CLektoDoc::OnUpdateNeedsSelection},
        {kCmdTightenClipTimes, &CLektoDoc::OnTightenAudioClipTimes,
         &CLektoDoc::OnUpdateTightenAudioClipTimes},
        {kCmdShiftBackFine, &CLektoDoc::OnShiftEdgeBackFine, &CLektoDoc::OnUpdateNeedsClip},
        {kCmdShiftForwardFine, &CLektoDoc::OnShiftEdgeForwardFine, &CLektoDoc::OnUpdateNeedsClip},
        {kCmdShiftBack, &CLektoDoc::OnShiftEdgeBack, &CLektoDoc::OnUpdateNeedsClip},
        {kCmdShiftForward, &CLektoDoc::OnShiftEdgeForward, &CLektoDoc::OnUpdateNeedsClip},
    };
}

void CLektoDoc::OnUpdateNeedsClip(SCmdState& state) const
{
    state = SCmdState();
    state.bEnabled = m_pSmil && m_nClip >= 0 && m_nClip < m_clips.GetSize();
}

// ---- Writing a changed clip -------------------------------------------------------------------------------

int CLektoDoc::ApplyClipTimes(AUDIOINFO* clipIn, int shift)
{
    CNavPoint* noted = m_navMap.GetCurrentNavPoint();
    if (!clipIn || !m_pSmil || m_navMap.GetSize() == 0 || !noted)
        return 0;
    // The caller may hand the current clip itself: it is overwritten below.
    AUDIOINFO clip = *clipIn;
    clip.m_dwMarkType = m_nClip != 0 ? 0x1 : noted->GetMarkType();
    if (m_pPackage)
        m_nTotalTime = m_pPackage->GetTotalTimeMs();
    const int notedClip = m_nClip;

    AUDIOINFO* current = nullptr;
    if (m_nClip >= 0 && m_nClip < m_clips.GetSize())
    {
        current = m_clips.GetAt(m_nClip);
        AUDIOINFO old = *current;
        *current = clip;
        theAudioCtl.MoveClipMarks(&old, current);
    }
    else
    {
        m_clips.Add(std::make_unique<AUDIOINFO>(clip));
        m_nClip = m_clips.GetSize() - 1;
        current = m_clips.GetAt(m_nClip);
    }
    if (const CXmlNode par = m_pSmil->GetParNode(current->m_bstrSmilId))
        m_pSmil->SetCurrentNode(par);
    const CXmlNode written = m_pSmil->GetCurrentNode();
    SetParClip(&m_clips);

    if (shift != 0)
    {
        // The clip itself stays where it was written: ShiftClips knows it by the id its audio reports.
        CXmlNodeList audios;
        if (written)
            m_pSmil->SelectNodes(QStringLiteral("descendant-or-self::audio"), audios, written);
        for (const CXmlNode& audio : audios)
        {
            AUDIOINFO inFile;
            m_pSmil->GetNodeAudioInfo(audio, inFile, -1);
            if (inFile.m_nClipBegin == clip.m_nClipBegin && inFile.m_nClipEnd == clip.m_nClipEnd)
            {
                clip.m_bstrSmilId = inFile.m_bstrSmilId;
                break;
            }
        }
        m_pSmil->ShiftClips(clip, shift);
        if (shift > 0 && m_pNcx)
        {
            // Audio inserted before a label moves it; a deletion leaves labels as they were.
            if (ShiftLabelClip(m_titleAudio, clip, shift))
            {
                m_pNcx->SetTitle(m_pPackage ? m_pPackage->GetTitle() : m_bstrTitle, &m_titleAudio);
                m_pNcx->SetModified(true);
            }
            if (ShiftLabelClip(m_authorAudio, clip, shift))
            {
                m_pNcx->SetAuthor(m_pPackage ? m_pPackage->GetAuthor() : QString(), &m_authorAudio);
                m_pNcx->SetModified(true);
            }
            for (int i = 0; i < m_navMap.GetSize(); ++i)
                if (ShiftLabelClip(m_navMap.GetNavPointAt(i)->m_label.m_audio, clip, shift))
                    m_pNcx->SetModified(true);
        }
        m_nTotalTime = std::max(0, m_nTotalTime) + shift;
        if (m_pPackage)
            m_pPackage->SetTotalTime(MsToClockText(std::max(0, m_nTotalTime)));
    }
    m_pSmil->SetModified(true);

    // The par just written stays current with its clips read back (their book times follow the change); no
    // move through the nav point, whose content may be a seq that begins with another par.
    m_pSmil->CalcTotalElapsedTime();
    if (written)
    {
        m_pSmil->SetCurrentNode(written);
        m_clips.DeleteAll();
        m_pSmil->GetAudioList(written, m_clips, m_nMainBuffer);
    }
    m_navMap.SetCurrentNavPoint(noted);
    SetClipIndex(notedClip);
    UpdateAllViews(nullptr, kHintAudioClip | kHintWaveform);
    return 1;
}

// ---- Moving the boundary with a neighbour -----------------------------------------------------------------

void CLektoDoc::MoveBoundaryToPlayPosition(bool bBack)
{
    if (!bBack)
        TraceLog(QStringLiteral("Shifting audio clip forward.\n"));
    const AUDIOINFO* current = GetClip(kPosCurrent);
    if (!current || m_nMainBuffer < 0)
        return;
    if (bBack)
        TraceLog(QStringLiteral("Shifting audio back.\n"));
    PlayOnSound();
    const int t = theAudioCtl.GetPosition(m_nMainBuffer);
    // A boundary at or beyond an edge of the clip would leave one side without audio.
    if (t <= current->m_nClipBegin || t >= current->m_nClipEnd)
    {
        TraceLog(QStringLiteral("The play position is not inside the clip.\n"));
        return;
    }
    const AUDIOINFO original = *current;
    AUDIOINFO a = original;
    AUDIOINFO b = original;
    theAudioCtl.ClearClipMarks(&a);
    if (bBack)
    {
        a.m_nClipBegin = t;
        b.m_nClipEnd = t;
    }
    else
    {
        a.m_nClipEnd = t;
        b.m_nClipBegin = t;
    }
    ApplyClipTimes(&a, 0);
    if (NavigateSmil(bBack ? kPosPrior : kPosNext) == kNavSmilNone)
    {
        // No par before (or after) to take the audio: the clip keeps it rather than leaving it to no par.
        AUDIOINFO kept = original;
        ApplyClipTimes(&kept, 0);
        return;
    }
    if (m_pSmil && m_pSmil->GetCurrentNode())
        b.m_bstrSmilId = m_pSmil->GetAttribute(m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    const AUDIOINFO* c = GetClip(kPosCurrent);
    if (c && !SameClipFile(c->m_bstrSrc, b.m_bstrSrc))
    {
        if (bBack)
            m_clips.Add(std::make_unique<AUDIOINFO>(b));
        else
            m_clips.InsertAt(0, std::make_unique<AUDIOINFO>(b));
        SetParClip(&m_clips);
        m_pSmil->SetModified(true);
    }
    else if (c)
    {
        AUDIOINFO joined = *c;
        if (bBack)
            joined.m_nClipEnd = t;
        else
            joined.m_nClipBegin = t;
        ApplyClipTimes(&joined, 0);
    }
    else
        ApplyClipTimes(&b, 0);
    if (!bBack)
        TraceLog(QStringLiteral("Shift done.\n"));
}

void CLektoDoc::OnSetSelectionAsClip()
{
    if (const AUDIOINFO* current = GetClip(kPosCurrent))
    {
        AUDIOINFO copy = *current;
        int begin = 0;
        int end = 0;
        if (theAudioCtl.HasSelection(copy.m_nBuffer) &&
            theAudioCtl.GetSelection(copy.m_nBuffer, begin, end, false) && end > begin)
        {
            copy.m_nClipBegin = begin;
            copy.m_nClipEnd = end;
            copy.m_nBuffer = m_nMainBuffer;
            copy.m_bstrSrc = theAudioCtl.GetBufferPath(m_nMainBuffer);
            ApplyClipTimes(&copy, 0);
        }
    }
    ClearSelection();
}

// ---- Nudging a clip edge ----------------------------------------------------------------------------------

int CLektoDoc::ShiftClipEdge(bool bForward, int step)
{
    (void)bForward; // the sign of the step says the direction
    const AUDIOINFO* current = GetClip(kPosCurrent);
    if (!current || m_nMainBuffer < 0)
        return 0;
    const int p = theAudioCtl.GetPosition(m_nMainBuffer);
    AUDIOINFO c = *current;
    const int middle = c.m_nClipBegin + (c.m_nClipEnd - c.m_nClipBegin) / 2;
    const int length = theAudioCtl.GetLength(m_nMainBuffer);
    UpdateAllViews(nullptr, kHintStop);
    const int oldBegin = c.m_nClipBegin;
    const int oldEnd = c.m_nClipEnd;
    if (p < middle)
    {
        TraceLog(QStringLiteral("Shifting clip begin.\n"));
        theAudioCtl.SetPosition(m_nMainBuffer, c.m_nClipBegin);
        // Never before the file's start, and never so near the end that the par would lose the clip.
        c.m_nClipBegin =
            std::clamp(c.m_nClipBegin + step, 0, std::max(0, c.m_nClipEnd - kShortestShiftedClipMs));
        ApplyClipTimes(&c, 0);
        UpdateAllViews(nullptr, kHintAudioClip);
        theAudioCtl.SetPosition(m_nMainBuffer, c.m_nClipBegin);
        theAudioCtl.PlayRange(m_nMainBuffer, c.m_nClipBegin, c.m_nClipBegin + kShiftPreviewMs, c.m_nClipBegin,
                              kShiftPreviewMs);
    }
    else
    {
        TraceLog(QStringLiteral("Shifting clip end.\n"));
        theAudioCtl.SetPosition(m_nMainBuffer, c.m_nClipEnd);
        // Never past the file's end, and never so near the begin that the par would lose the clip.
        const int shortest = c.m_nClipBegin + kShortestShiftedClipMs;
        c.m_nClipEnd = std::clamp(c.m_nClipEnd + step, shortest, std::max(shortest, length));
        ApplyClipTimes(&c, 0);
        UpdateAllViews(nullptr, kHintAudioClip);
        theAudioCtl.SetPosition(m_nMainBuffer, std::max(c.m_nClipBegin, c.m_nClipEnd - m_nScrubSkipPlay));
        // The preview starts at the begin when the clip is shorter than it.
        const int from = std::max(c.m_nClipBegin, c.m_nClipEnd - kShiftPreviewMs);
        theAudioCtl.PlayRange(m_nMainBuffer, from, c.m_nClipEnd, c.m_nClipEnd, kShiftPreviewMs);
    }
    if (g_bTrace)
        theLog << oldBegin << "\n"
               << c.m_nClipBegin << "\n"
               << oldEnd << "\n"
               << c.m_nClipEnd << "\n"
               << "Shift complete.\n";
    return 1;
}

// ---- Tightening every clip --------------------------------------------------------------------------------

void CLektoDoc::OnTightenAudioClipTimes()
{
    UpdateAllViews(nullptr, kHintStop);
    std::unique_ptr<BOOKMARK> mark = MakeBookmark();
    if (m_nMainBuffer >= 0 && theAudioCtl.IsBufferModified(m_nMainBuffer))
    {
        theAudioCtl.SaveBuffer(m_nMainBuffer, true);
        AddAudioToManifest(theAudioCtl.GetBufferPath(m_nMainBuffer));
    }
    qint64 total = 0;
    bool bComplete = true;
    QStringList failed;
    for (const CSmilSequence& entry : m_spine)
    {
        const bool bCurrent =
            m_pSmil && QDir::cleanPath(entry.m_strHref)
                               .compare(QDir::cleanPath(m_pSmil->GetPath()), Qt::CaseInsensitive) == 0;
        std::unique_ptr<CSmil> scratch;
        CSmil* smil = m_pSmil.get();
        if (!bCurrent)
        {
            scratch = std::make_unique<CSmil>();
            if (scratch->Open(entry.m_strHref, 1) <= 0)
            {
                bComplete = false;
                break;
            }
            smil = scratch.get();
        }
        CXmlNodeList audios;
        smil->SelectNodes(QStringLiteral("//audio"), audios);
        bool bChanged = false;
        for (const CXmlNode& audio : audios)
        {
            AUDIOINFO clip;
            smil->GetNodeAudioInfo(audio, clip, -1);
            clip.m_nBuffer = m_nMainBuffer;
            // The clip marks written for the last file are kept with it before another file is loaded (a
            // buffer with unsaved changes loads nothing).
            if (theAudioCtl.IsBufferModified(m_nMainBuffer) &&
                QDir::cleanPath(theAudioCtl.GetBufferPath(m_nMainBuffer)) != QDir::cleanPath(clip.m_bstrSrc))
                theAudioCtl.SaveBuffer(m_nMainBuffer, true);
            if (!theAudioCtl.LoadClip(&clip))
                continue;
            const AUDIOINFO before = clip;
            theAudioCtl.TightenClip(&clip);
            if (clip.m_nClipBegin != before.m_nClipBegin || clip.m_dwMarkType != before.m_dwMarkType)
            {
                smil->SetAudioInfo(audio, clip);
                bChanged = true;
            }
        }
        total += smil->CalcTotalElapsedTime();
        // Every file whose clips moved keeps them: the other files are written here, the current one with the
        // book.
        if (scratch && bChanged && IsInsideBookFolder(entry.m_strHref) && m_bWritable && !scratch->Save())
            failed.append(entry.m_strHref);
    }
    if (bComplete && m_pPackage)
        m_pPackage->SetTotalTimeMs(static_cast<int>(std::min<qint64>(total, INT32_MAX)));
    for (const QString& path : failed)
        TraceLog(QStringLiteral("Error, failed to save ") + path + QStringLiteral(".\n"));
    GoToMark(mark.get());
    OnAssociateHeadingsWithContent();
}
