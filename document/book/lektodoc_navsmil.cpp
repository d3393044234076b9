// SMIL playback navigation: the moves of the current par through the clips of a par, the pars of a SMIL file
// and the SMIL files of the spine, the Ctrl moves to the ends of the book and the preview of the join between
// two audio files.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/common/appcore.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/navpoint.h"
#include "model/smil/smil.h"

#include <algorithm>

namespace
{

// The length of each side of the boundary preview, ms.
constexpr int kPreviewSideMs = 5000;

const char* PositionName(int code)
{
    switch (code)
    {
    case kPosCurrent:
        return "Current";
    case kPosFirst:
        return "First";
    case kPosPrior:
        return "Prior";
    case kPosNext:
        return "Next";
    case kPosLast:
        return "Last";
    default:
        return "";
    }
}

// Both sides of a join name the same audio file; two clips without a file count as the same.
bool SameAudioFile(const AUDIOINFO& a, const AUDIOINFO& b)
{
    return a.m_bstrSrc == b.m_bstrSrc;
}

} // namespace

int CLektoDoc::NavigateSmil(int code)
{
    if (g_bTrace)
        theLog << "Navigating SMIL by command, " << PositionName(code) << ".\n";
    ResumePendingNavigation();
    m_bCuePlayed = false;
    m_bBoundary = false;

    // Several clips in one par: the prior and next moves step through them before leaving the par.
    if (m_bHasAudio && m_nTransport2 != 1 && (code == kPosPrior || code == kPosNext))
    {
        TraceLog(QStringLiteral("Checking for time containers.\n"));
        AUDIOINFO* clip = GetClip(code);
        if (clip)
        {
            if (code == kPosPrior)
                theAudioCtl.SetPosition(m_nMainBuffer, clip->m_nClipBegin);
            UpdateAllViews(nullptr, kHintAudioClip | kHintWaveform);
            UpdateAllViews(nullptr, kHintXmlSource);
            if (m_pDistInfo)
                TheAppCore().m_nPendingNavigation = 0;
            return kNavSmilClip;
        }
    }
    if (!m_pSmil)
    {
        UpdateAllViews(nullptr, kHintStop);
        return kNavSmilNone;
    }

    // Past the beginning or the end of the book: the cue, and the views stop.
    const auto BookBoundary = [this](bool bEnd)
    {
        if (bEnd)
        {
            m_bCuePlayed = true;
            PlayEndOfBook();
        }
        else
        {
            m_bBoundary = true;
            PlayBeginningOfBook();
        }
        UpdateAllViews(nullptr, kHintStop);
        return kNavSmilNone;
    };

    // The prior and next moves pass over pars switched off by their custom test and pars whose audio could
    // not be loaded; a loop rather than a call per par, so that a long run of them cannot exhaust the stack.
    for (;;)
    {
        CXmlNode node;
        switch (code)
        {
        case kPosCurrent:
            node = m_pSmil->GetCurrentNode();
            break;
        case kPosFirst:
            if (!NavigateSpine(kPosFirst))
            {
                return BookBoundary(false);
            }
            node = m_pSmil->GetFirstLeafContainer();
            break;
        case kPosPrior:
            node = m_pSmil->GetPreviousParNode();
            if (!node)
            {
                if (!NavigateSpine(kPosPrior))
                    return BookBoundary(false);
                node = m_pSmil->GetLastParOrAudio();
            }
            break;
        case kPosNext:
            node = m_pSmil->GetNextParNode();
            if (!node)
            {
                if (!NavigateSpine(kPosNext))
                    return BookBoundary(true);
                node = m_pSmil->GetFirstLeafContainer();
            }
            break;
        case kPosLast:
            if (!NavigateSpine(kPosLast))
            {
                return BookBoundary(true);
            }
            node = m_pSmil->GetLastParOrAudio();
            break;
        default:
            UpdateAllViews(nullptr, kHintStop);
            return kNavSmilNone;
        }
        if (!node)
        {
            UpdateAllViews(nullptr, kHintStop);
            return kNavSmilNone;
        }
        node = m_pSmil->SetCurrentNode(node);

        // Playback must not run on into a volume that is not mounted.
        if (m_bAlive && !CheckVolume())
        {
            m_bAutoAdvance = false;
            UpdateLastMark();
        }

        const bool bStepping = code == kPosPrior || code == kPosNext;
        if (bStepping && !m_bStepIntoSkipped && m_pSmil->IsSkipped(node))
        {
            TraceLog(QStringLiteral("Skipping content switched off by its custom test.\n"));
            continue;
        }

        // Nav point and page.
        QString pageRef;
        bool bPageRefKept = false;
        const QString navRef = m_pSmil->GetNavRef();
        if (!navRef.isEmpty())
            if (CNavPoint* point = FindNavPointById(navRef))
            {
                pageRef = point->m_bstrPageRef;
                bPageRefKept = true;
                if (point != m_navMap.GetCurrentNavPoint() || code == kPosFirst)
                {
                    m_navMap.SetCurrentNavPoint(point);
                    UpdateAllViews(nullptr, kHintNavPoint);
                }
            }
        if (!m_pageMap.IsEmpty())
        {
            if (!bPageRefKept)
            {
                pageRef = m_pSmil->GetPageRef();
                if (pageRef.isEmpty())
                    if (const CNavPoint* current = m_navMap.GetCurrentNavPoint())
                        pageRef = current->m_bstrPageRef;
            }
            // The nav point's own page is the page that starts with it.
            if (pageRef.isEmpty())
                m_pageMap.SetCurrentPage(nullptr);
            else
                m_pageMap.SetCurrentPageById(pageRef);
        }

        UpdateTextInfo();

        // A par whose audio could not be loaded is passed over while stepping; the walk goes on.
        if (bStepping && m_bHasAudio)
        {
            const AUDIOINFO* current = GetClip(kPosCurrent);
            if (current && (current->m_nFlags & kClipUnavailable))
            {
                TraceLog(QStringLiteral("Audio of par \"") +
                         m_pSmil->GetAttribute(node, QStringLiteral("id")) +
                         QStringLiteral("\" not loaded; passing over it.\n"));
                continue;
            }
        }

        if (m_nMainBuffer >= 0 && m_bHasAudio)
        {
            TraceLog(QStringLiteral("Adjusting audio position.\n"));
            AUDIOINFO* clip = nullptr;
            if (code == kPosPrior || code == kPosLast)
            {
                clip = GetClip(kPosLast);
                if (!clip)
                    return kNavSmilPar;
                theAudioCtl.SetPosition(clip->m_nBuffer, clip->m_nClipBegin);
                UpdateAllViews(nullptr, kHintAudioClip);
            }
            else
                clip = GetClip(kPosCurrent);
            if (clip)
                theAudioCtl.SetPosition(m_nMainBuffer, clip->m_nClipBegin);
        }
        return kNavSmilPar;
    }
}

void CLektoDoc::GoToFirstIfCtrl()
{
    if (TheDocKeyState().IsCtrlDown())
        NavigateSmil(kPosFirst);
}

void CLektoDoc::GoToLastIfCtrl()
{
    if (TheDocKeyState().IsCtrlDown())
        NavigateSmil(kPosLast);
}

void CLektoDoc::PreviewPhraseBoundary(bool bForward)
{
    UpdateAllViews(nullptr, kHintStop);
    AUDIOINFO a;
    AUDIOINFO b;
    if (!GetPhraseBoundaryPreview(bForward, a, b))
        return;
    if (g_bTrace)
        theLog << "Previewing the boundary between \"" << a.m_bstrSrc << "\" and \"" << b.m_bstrSrc
               << "\".\n";
    theAudioCtl.Stop();
    theAudioCtl.PlayClip(&a, 0);
    theAudioCtl.PlayClip(&b, 0);
}

bool CLektoDoc::GetPhraseBoundaryPreview(bool bForward, AUDIOINFO& a, AUDIOINFO& b)
{
    a = AUDIOINFO();
    b = AUDIOINFO();
    if (!m_pSmil || !m_pSmil->GetCurrentNode())
        return false;
    // The walk moves the document par by par and then puts everything back: the preview only listens, so
    // the place, the flags and the audio position stay, and a walk past the book's end plays no cue (no
    // view, cue or audio loading while the document is not interactive).
    const CXmlNode savedNode = m_pSmil->GetCurrentNode();
    const QString savedId = m_pSmil->GetAttribute(savedNode, QStringLiteral("id"));
    const QString savedSmil = m_pSmil->GetPath();
    const int savedSpineIndex = m_nSpineIndex;
    const int savedClip = m_nClip;
    const bool bSavedAlive = m_bAlive;
    const bool bSavedAutoAdvance = m_bAutoAdvance;
    const bool bSavedCuePlayed = m_bCuePlayed;
    const bool bSavedBoundary = m_bBoundary;
    CAppCore& app = TheAppCore();
    const int savedPending = app.m_nPendingNavigation;
    const QString savedPendingRef = app.m_strPendingSmilRef;
    const bool bHasBuffer = m_nMainBuffer >= 0 && theAudioCtl.HasBuffer(m_nMainBuffer);
    const int savedPosition = bHasBuffer ? theAudioCtl.GetPosition(m_nMainBuffer) : 0;

    bool bFound = false;
    m_bAlive = false;
    for (;;)
    {
        const AUDIOINFO* current = GetClip(kPosCurrent);
        if (!current)
            break;
        a = *current;
        b = *current;
        if (NavigateSmil(bForward ? kPosNext : kPosPrior) == kNavSmilNone)
            break;
        current = GetClip(kPosCurrent);
        if (!current)
            break;
        (bForward ? b : a) = *current;
        if (!SameAudioFile(a, b))
        {
            bFound = true;
            break;
        }
    }

    if (m_pSmil->GetPath() != savedSmil)
    {
        m_nSpineIndex = savedSpineIndex;
        ReadSmil(savedSmil + QLatin1Char('#') + savedId);
    }
    else
        m_pSmil->SetCurrentNode(savedNode);
    UpdateTextInfo();
    m_nClip = savedClip;
    m_bAlive = bSavedAlive;
    m_bAutoAdvance = bSavedAutoAdvance;
    m_bCuePlayed = bSavedCuePlayed;
    m_bBoundary = bSavedBoundary;
    app.m_nPendingNavigation = savedPending;
    app.m_strPendingSmilRef = savedPendingRef;
    if (bHasBuffer)
        theAudioCtl.SetPosition(m_nMainBuffer, savedPosition);

    if (!bFound || a.GetDuration() <= 0 || b.GetDuration() <= 0)
        return false;
    a.m_nClipBegin = std::max(0, a.m_nClipEnd - kPreviewSideMs);
    b.m_nClipEnd = b.m_nClipBegin + kPreviewSideMs;
    a.m_nOffset = 0;
    b.m_nOffset = 0;
    // The document stays on its own side, whose file the main buffer holds; the other side plays in the cue
    // buffer.
    if (m_nCueBuffer < 0 || !theAudioCtl.HasBuffer(m_nCueBuffer))
        m_nCueBuffer = theAudioCtl.CreateBuffer();
    a.m_nBuffer = bForward ? m_nMainBuffer : m_nCueBuffer;
    b.m_nBuffer = bForward ? m_nCueBuffer : m_nMainBuffer;
    return true;
}
