// The document's views by kind (find, show, close), the View menu states, Restore Default Layout and the
// status-bar indicators.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"

namespace
{

bool IsValidKind(int kind)
{
    return kind >= kViewKindText && kind <= kViewKindNavLists;
}

// The check mark of a view command: set while the active view is of the kind; without an active view the
// mark keeps its state.
void CheckActiveKind(SCmdState& state, int kind)
{
    if (const CDocView* active = TheDocFrame().GetActiveView())
        state.bChecked = active->GetViewKind() == kind;
}

} // namespace

std::vector<CLektoDoc::SDocCommand> CLektoDoc::ViewCommands()
{
    return {
        {kCmdViewText, &CLektoDoc::OnViewText, &CLektoDoc::OnUpdateViewText},
        {kCmdViewSource, &CLektoDoc::OnViewSource, nullptr},
        {kCmdViewBraille, &CLektoDoc::OnViewBraille, &CLektoDoc::OnUpdateViewBraille},
        {kCmdViewAudio, &CLektoDoc::OnViewAudio, &CLektoDoc::OnUpdateViewAudio},
        {kCmdViewContents, &CLektoDoc::OnViewContents, &CLektoDoc::OnUpdateViewContents},
        {kCmdViewWave, &CLektoDoc::OnViewWave, &CLektoDoc::OnUpdateViewWave},
        {kCmdViewNavLists, &CLektoDoc::OnViewNavLists, nullptr},
        {kCmdRestoreDefaultLayout, &CLektoDoc::OnRestoreDefaultLayout, nullptr},
    };
}

CDocView* CLektoDoc::FindView(int kind) const
{
    for (CDocView* view : m_views)
        if (view->GetViewKind() == kind)
            return view;
    return nullptr;
}

int CLektoDoc::ShowView(int kind)
{
    if (!IsValidKind(kind))
        return 1;
    // The waveform is drawn from samples: a compressed file has none to show.
    if (kind == kViewKindWave && !theAudioCtl.IsPcmBuffer(m_nMainBuffer))
        return 1;
    if (CDocView* view = FindView(kind))
        TheDocFrame().ActivateView(view);
    else
        TheDocFrame().CreateViewFrame(*this, kind);
    return 1;
}

int CLektoDoc::CloseViews(int kind)
{
    if (!IsValidKind(kind))
        return 1;
    // Closing a frame takes its view out of m_views: walk a copy.
    const std::vector<CDocView*> views = m_views;
    for (CDocView* view : views)
        if (view->GetViewKind() == kind)
            TheDocFrame().CloseViewFrame(view);
    return 1;
}

void CLektoDoc::OnRestoreDefaultLayout()
{
    UpdateAllViews(nullptr, kHintDefaultLayout);
}

void CLektoDoc::OnUpdateViewText(SCmdState& state) const
{
    state.bEnabled = m_bHasText;
    if (m_bHasText)
        CheckActiveKind(state, kViewKindText);
}

void CLektoDoc::OnUpdateViewBraille(SCmdState& state) const
{
    state.bEnabled = m_bHasText;
    if (m_bHasText)
        CheckActiveKind(state, kViewKindBraille);
}

void CLektoDoc::OnUpdateViewAudio(SCmdState& state) const
{
    if (!m_bHasAudio)
        return;
    state.bEnabled = TheDocFrame().HasActiveChildFrame();
    CheckActiveKind(state, kViewKindAudio);
}

void CLektoDoc::OnUpdateViewContents(SCmdState& state) const
{
    CheckActiveKind(state, kViewKindContents);
}

void CLektoDoc::OnUpdateViewWave(SCmdState& state) const
{
    state.bEnabled = theAudioCtl.IsPcmBuffer(m_nMainBuffer);
    if (state.bEnabled)
        CheckActiveKind(state, kViewKindWave);
}

void CLektoDoc::OnUpdateNeedsText(SCmdState& state) const
{
    state.bEnabled = m_bHasText;
}

void CLektoDoc::OnUpdateSelectAll(SCmdState& state) const
{
    state.bEnabled = m_nClip >= 0 && m_nClip < m_clips.GetSize();
}

bool CLektoDoc::IsIndicatorEnabled(int paneId) const
{
    switch (paneId)
    {
    case kPaneAutoAdvance:
        return m_bAutoAdvance;
    case kPaneAutoSync:
        return m_bAutoSync;
    default:
        return false;
    }
}
