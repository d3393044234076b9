/*
 * Connects the waveform widget to the document in both directions. The widget's queued signals
 * become navigation, clip time changes and selections in the document, and the document's update
 * hints come back through OnUpdate, which points the widget at the current main buffer and renews
 * the frame title. Keys are looked up in a table and sent out as command ids; the selection and
 * editing ones are carried out by OnCmdMsg. The widget stays empty until OnInitialUpdate, which
 * Register defers to the event loop, has given it a buffer.
 */
#include "app/views/waveview.h"

#include "app/childframe.h"
#include "app/commands.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "app/views/vxaudioview.h"
#include "app/views/wavewidget.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/records/audioinfo.h"

#include <QCloseEvent>
#include <QTimer>

namespace
{
// A dragged mark whose type has this bit moves the clip's end; without it, the clip's begin moves.
constexpr quint32 kWaveClipEndMark = 0x10000;
constexpr quint32 kWavePositionMarks = 0x1FFFFE1;
// "Error, Cannot move this mark because %1 is before the clip beginning, %2.\n" and "... comes after the
// clip end, %2.\n".
constexpr int kIdsMarkBeforeBegin = 2047;
constexpr int kIdsMarkAfterEnd = 2048;
constexpr int kWaveCmdPlay = 33102;
constexpr int kWaveCmdStop = 33103;
constexpr int kWaveCmdClearSelection = 32982;

CMainFrame* WaveMainFrame()
{
    return theApp ? theApp->GetMainWnd() : nullptr;
}

// The keys of the view without Ctrl and with it, and the command each sends.
struct SWaveKey
{
    int key;
    bool ctrl;
    int command;
};
// A key matches together with its Ctrl state, so Page Up can stand here twice with different
// commands. Keys 1 to 6 count up from kCmdNewLevel1, which relies on those six ids being
// consecutive.
constexpr SWaveKey kWaveKeys[] = {
    {Qt::Key_Backspace, true, kCmdAudioBack},
    {Qt::Key_Return, true, kCmdAudioForward},
    {Qt::Key_Enter, true, kCmdAudioForward},
    {Qt::Key_PageUp, true, kCmdPriorMark},
    {Qt::Key_PageDown, true, kCmdNextMark},
    {Qt::Key_End, true, kCmdClipEndB},
    {Qt::Key_Home, true, kCmdClipStartB},
    {Qt::Key_Up, true, kCmdPriorParagraph},
    {Qt::Key_Down, true, kCmdNextParagraph},
    {Qt::Key_BraceLeft, false, kCmdAudioStart},
    {Qt::Key_BraceRight, false, kCmdAudioEnd},
    {Qt::Key_PageUp, false, kCmdPreviousPage},
    {Qt::Key_PageDown, false, kCmdNextPage},
    {Qt::Key_End, false, kCmdClipEndA},
    {Qt::Key_Home, false, kCmdClipStartA},
    {Qt::Key_Left, false, 33151},
    {Qt::Key_Right, false, 33152},
    {Qt::Key_Up, false, 33121},
    {Qt::Key_Down, false, 33124},
    {Qt::Key_Delete, false, kCmdEditCut},
    {Qt::Key_1, false, kCmdNewLevel1},
    {Qt::Key_2, false, kCmdNewLevel1 + 1},
    {Qt::Key_3, false, kCmdNewLevel1 + 2},
    {Qt::Key_4, false, kCmdNewLevel1 + 3},
    {Qt::Key_5, false, kCmdNewLevel1 + 4},
    {Qt::Key_6, false, kCmdNewLevel1 + 5},
    {Qt::Key_7, false, kCmdNewParagraph},
    {Qt::Key_8, false, kCmdNewSpecial},
    {Qt::Key_9, false, kCmdNewPage},
    {Qt::Key_G, false, kCmdGotoPage},
    {Qt::Key_P, false, kCmdNewPage},
    {Qt::Key_QuoteLeft, false, kCmdNewParagraph},
    {Qt::Key_BracketLeft, false, kCmdStartSelection},
    {Qt::Key_BracketRight, false, kCmdEndSelection},
};
} // namespace

CWaveView::CWaveView(CLektoDoc& doc, CAudioCtl& audio, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_audio(audio), m_pWave(new CWaveWidget(audio, this))
{
    setObjectName(QStringLiteral("waveView"));
    setAccessibleName(tr("Wave View"));
    // Focus given to the view goes on to the widget, which shows the waveform.
    setFocusProxy(m_pWave);
    // The window's reports reach the view after the event that caused them has finished.
    connect(m_pWave, &CWaveWidget::MarkDragged, this, &CWaveView::OnMarkMoved, Qt::QueuedConnection);
    connect(m_pWave, &CWaveWidget::ContextMenuWanted, this, &CWaveView::OnWaveContextMenu,
            Qt::QueuedConnection);
    // The signal says whether the user moved the cursor, and the slot takes the opposite, hence
    // the negation.
    connect(
        m_pWave, &CWaveWidget::CursorMoved, this, [this](bool bUser) { OnWavePositionChanged(!bUser); },
        Qt::QueuedConnection);
    connect(m_pWave, &CWaveWidget::SelectionChanged, this, &CWaveView::OnWaveSelectionChanged,
            Qt::QueuedConnection);
    // The document keeps the view in its list from here until the destructor removes it.
    m_doc.AddView(this);
}

CWaveView::~CWaveView()
{
    m_doc.RemoveView(this);
}

int CWaveView::GetViewKind() const
{
    return kViewKindWave;
}

int CWaveView::GetOpenViewBit() const
{
    return kViewWave;
}

void CWaveView::Register()
{
    CChildFrame::SetViewFactory(kViewKindWave,
                                [](int kind, CLektoDoc& doc) -> QWidget*
                                {
                                    (void)kind;
                                    auto* view = new CWaveView(doc, theAudioCtl);
                                    view->SetActiveQuery(
                                        [view]
                                        {
                                            CMainFrame* main = WaveMainFrame();
                                            CChildFrame* active = main ? main->ActiveChildFrame() : nullptr;
                                            return active && active->GetActiveView() == view;
                                        });
                                    ConnectFrameLayout(view, QString::fromLatin1(kLayoutName));
                                    // Deferred until the factory has returned, because the initial
                                    // update may close the view's frame and so needs the view to
                                    // be in one. The call is dropped if the view is destroyed
                                    // first.
                                    QTimer::singleShot(0, view, [view] { view->OnInitialUpdate(); });
                                    return view;
                                });
}

bool CWaveView::OnInitialUpdate()
{
    TraceLog(QStringLiteral("Initial update of wave view.\n"));
    // The waveform is drawn from samples: without a PCM main buffer there is nothing to show.
    if (!m_audio.IsPcmBuffer(m_doc.m_nMainBuffer))
    {
        TraceLog(QStringLiteral("ERROR, failed to create wave view control.\n"));
        TheDocFrame().CloseViewFrame(this);
        return false;
    }
    TraceLog(QStringLiteral("Setting mmarks to show.\n"));
    // The letters go in before the buffer, so that the refresh done by SetBuffer already picks the
    // right marks.
    m_pWave->SetMarksToShow(QString::fromLatin1(kMarksShown));
    m_pWave->SetBuffer(m_doc.m_nMainBuffer);
    RestoreLayout();
    UpdateFrameTitle(true);
    m_pWave->setFocus();
    TraceLog(QStringLiteral("Initial update of wave view is complete.\n"));
    return true;
}

void CWaveView::FollowMainBuffer()
{
    // Passing the same id again is not idle: SetBuffer then re-reads length, marks and selection
    // but keeps the zoom. The value -1 leaves the widget blank when the main buffer holds no PCM.
    m_pWave->SetBuffer(m_audio.IsPcmBuffer(m_doc.m_nMainBuffer) ? m_doc.m_nMainBuffer : -1);
}

void CWaveView::OnUpdate(CDocView* sender, quint32 hint, void* hintObject)
{
    (void)sender;
    (void)hintObject;
    // This hint and the closing one are compared whole, while the waveform and clip hints are
    // tested as bits and may arrive combined.
    if (hint == kHintDefaultLayout)
    {
        // The default rectangle is stored first, because RestoreLayout takes the layout from what
        // is stored.
        WriteViewRect(QString::fromLatin1(kWaveViewLayout.name), kWaveViewLayout.defaultLayout);
        RestoreLayout();
        return;
    }
    if (hint == kHintClosing)
    {
        // The open-view bit is set here and not in closeEvent, so closing just this window does
        // not record it as open.
        m_doc.m_nOpenViews |= kViewWave;
        SaveLayout();
        return;
    }
    // Another file loaded, a new recording or an edit: the window shows the main buffer as it is now.
    if (hint & (kHintWaveform | kHintAudioClip))
        FollowMainBuffer();
    if (hint & kHintWaveform)
        UpdateFrameTitle(false);
}

void CWaveView::UpdateFrameTitle(bool bOpening)
{
    CChildFrame* frame = ChildFrameOf(this);
    if (!frame)
        return;
    // An index of -1 or one past the list gives no clip instead of an invalid read.
    const AUDIOINFO* clip = m_doc.GetClipIndex() >= 0 && m_doc.GetClipIndex() < m_doc.m_clips.GetSize()
                                ? m_doc.m_clips.GetAt(m_doc.GetClipIndex())
                                : nullptr;
    // Without a clip, a later update leaves the title as it is; the general name is used at
    // opening alone.
    if (clip)
        frame->m_strViewName = GetFileNamePart(clip->m_bstrSrc);
    else if (bOpening)
        // A frame that showed another view before keeps no title of that view ("Contents" would name the
        // waveform wrongly).
        frame->m_strViewName = tr("Wave View");
    else
        return;
    frame->setWindowTitle(frame->m_strViewName);
}

// ---- The window's reports ---------------------------------------------------------------------------------

void CWaveView::OnMarkMoved(quint32 type, int oldMs, int newMs)
{
    // Finds the clip that owns the mark by its old position, checks the new time against the
    // clip's other end, and applies it. The paths that give up send the waveform hint, which makes
    // the widget read the marks again and show the stored place.
    TraceLog(QStringLiteral("Mark moved.\n"));
    m_doc.UpdateAllViews(nullptr, kHintStop);
    const int main = m_doc.m_nMainBuffer;
    // The old position is set first, as the mark still belongs to that place in the document.
    m_audio.SetPosition(main, oldMs);
    AUDIOINFO* clip =
        m_doc.NavigateSmilToPosition(oldMs, static_cast<int>(type)) ? m_doc.GetClip(kPosCurrent) : nullptr;
    if (!clip)
    {
        PlayOffSound();
        m_doc.UpdateAllViews(nullptr, kHintWaveform);
        return;
    }
    // The new place lies in the file.
    const int to = std::clamp(newMs, 0, std::max(0, m_audio.GetLength(main)));
    // Changes go into a copy, so a refused move leaves the stored clip untouched.
    AUDIOINFO changed = *clip;
    // With a clip from 1000 to 4000 ms, an end dragged to 1000 is refused and 1001 accepted; a
    // begin dragged to 4000 is refused and 3999 accepted.
    if (type & kWaveClipEndMark)
    {
        // An end on or before the begin would leave the par without audio.
        if (to <= clip->m_nClipBegin)
        {
            MessageBoxById(kIdsMarkBeforeBegin, MsToClockText(to), MsToClockText(clip->m_nClipBegin));
            m_doc.UpdateAllViews(nullptr, kHintWaveform);
            return;
        }
        changed.m_nClipEnd = to;
    }
    else
    {
        if (to >= clip->m_nClipEnd)
        {
            MessageBoxById(kIdsMarkAfterEnd, MsToClockText(to), MsToClockText(clip->m_nClipEnd));
            m_doc.UpdateAllViews(nullptr, kHintWaveform);
            return;
        }
        changed.m_nClipBegin = to;
    }
    // The clip's marks move with it: the old ones go and the new ones are set.
    m_doc.ApplyClipTimes(&changed, 0);
    // Leaves the cursor on the mark's new place; until now it stood on the old one.
    m_audio.SetPosition(main, to);
    m_doc.UpdateAllViews(nullptr, kHintWaveform);
}

void CWaveView::OnWaveContextMenu(const QPoint& globalPos)
{
    if (CMainFrame* main = WaveMainFrame())
        main->TrackContextMenu(kMenuWaveContext, globalPos);
}

void CWaveView::OnWavePositionChanged(bool bNotUser)
{
    // Read before the stop hint goes out, since stopping changes the transport state.
    const bool bWasPlaying = m_doc.m_nTransport == kTransportStatePlaying;
    m_doc.UpdateAllViews(nullptr, kHintStop);
    const int main = m_doc.m_nMainBuffer;
    const int p = m_audio.GetPosition(main);
    // Playback has been stopped by now in either case. A view without an active query counts as
    // active.
    if (bNotUser || (m_isActive && !m_isActive()))
        return;
    // A mark under the cursor passes its type to the navigation; with none there, -1 is passed.
    const quint32 type = m_audio.GetMarkTypeAt(main, kWavePositionMarks);
    if (m_doc.NavigateSmilToPosition(p, type ? static_cast<int>(type) : -1))
    {
        // The clicked position is set again, so that the cursor stays there whatever position the
        // navigation left. Playback resumes if it was running before the click.
        m_audio.SetPosition(main, p);
        if (bWasPlaying)
            m_doc.UpdateAllViews(nullptr, kHintPlay);
    }
    else
    {
        PlayOffSound();
        TraceLog(QStringLiteral("Error, navigate to position failed.\n"));
    }
}

void CWaveView::OnWaveSelectionChanged()
{
    // The widget has already stored the selection in the audio control before its signal, so the
    // document just has to take it up once playback is stopped.
    SendCommand(kWaveCmdStop);
    m_doc.StartSelection();
}

// ---- Commands and keys ------------------------------------------------------------------------------------

bool CWaveView::OnCmdMsg(int id)
{
    switch (id)
    {
    case kCmdStartSelection:
    case kCmdEndSelection:
        // The audio view's own routine does the work, so both views extend a selection alike; its
        // last argument is true for the end.
        CVxAudioView::ExtendSelection(m_doc, m_audio, id == kCmdEndSelection);
        // The widget draws from copies of length, marks and selection, so each command handled
        // here has it read them again.
        m_pWave->Refresh();
        return true;
    case kWaveCmdClearSelection:
        m_doc.ClearSelection();
        m_pWave->Refresh();
        return true;
    case kCmdEditCut:
        m_doc.DeleteSelectedAudio();
        m_pWave->Refresh();
        return true;
    case kCmdEditPaste:
        m_doc.PasteAudio();
        m_pWave->Refresh();
        return true;
    default:
        return false;
    }
}

bool CWaveView::OnUpdateCmdUI(int id, SCmdState& state)
{
    if (id != kWaveCmdClearSelection)
        return false;
    // Reset first, so that nothing left in the caller's state shows on the command.
    state = SCmdState();
    state.bEnabled = m_audio.HasSelection(m_doc.m_nMainBuffer);
    return true;
}

bool CWaveView::PreTranslateViewKey(int key, int modifiers)
{
    if (HandleKey(key, Qt::KeyboardModifiers(modifiers)))
        return true;
    // Space is not in the key table and its modifiers are not looked at, so Shift+Space and
    // Ctrl+Space toggle playback as well.
    if (key != Qt::Key_Space)
        return false;
    TogglePlay();
    return true;
}

// Shift+[ is turned into the left brace and sends kCmdAudioStart. Other keys with Shift are
// refused unless they arrive as a brace, so Shift+Left does not act as Left.
bool CWaveView::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Shift+[ and Shift+] arrive as braces on most layouts, and as brackets with Shift on others.
    if ((modifiers & Qt::ShiftModifier) && !ctrl &&
        (key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight))
        key = key == Qt::Key_BracketLeft ? Qt::Key_BraceLeft : Qt::Key_BraceRight;
    else if ((modifiers & Qt::ShiftModifier) && key != Qt::Key_BraceLeft && key != Qt::Key_BraceRight)
        return false;
    for (const SWaveKey& entry : kWaveKeys)
        if (entry.key == key && entry.ctrl == ctrl)
        {
            SendCommand(entry.command);
            return true;
        }
    return false;
}

void CWaveView::TogglePlay()
{
    // Anything sounding or being read is stopped, whichever engine it comes from, before a new
    // start is considered.
    if (m_audio.IsBusy() || (TheDocSpeech().IsAvailable() && m_doc.m_nTransport2 != 0))
    {
        m_audio.Stop();
        TheDocSpeech().Stop();
        // Sent after both engines are silent, so that the rest of the application learns of the
        // stop.
        SendCommand(kWaveCmdStop);
    }
    else if (m_doc.GetClip(kPosCurrent))
        SendCommand(m_doc.m_nTransport == kTransportStateIdle && !m_audio.IsPlaying(m_doc.m_nMainBuffer)
                        ? kWaveCmdPlay
                        : kWaveCmdStop);
}

// An installed sink replaces the document frame completely; a command never goes to both.
void CWaveView::SendCommand(int id)
{
    if (m_commandSink)
        m_commandSink(id);
    else
        TheDocFrame().SendCommand(id);
}

void CWaveView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_pWave->setGeometry(rect());
    // The new size discards the user's zoom and fits the whole buffer again. The widget needs its
    // new geometry first, since the fit depends on its width.
    m_pWave->ZoomToAll();
}

void CWaveView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    m_pWave->setFocus();
}

void CWaveView::closeEvent(QCloseEvent* event)
{
    SaveLayout();
    QWidget::closeEvent(event);
}
