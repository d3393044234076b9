/*
 * Plays, records and moves through a book's audio, and shows the times, the transport state and
 * the clips of the current par. Keys and remote messages become command ids, which SendCommand
 * settles here or passes on, and OnUpdate turns the document's hints into transport moves. While
 * the book plays or records, a timer follows the position and steps the document to a neighbouring
 * par when a clip's end or begin is passed. The current clip belongs to the document, so
 * ForgetLeftClip runs before the pointer is trusted again. StopTransport is the common way back to
 * idle, and it also closes a running take.
 */
#include "app/views/vxaudioview.h"
#include "app/views/vxtxtview.h"

#include "app/childframe.h"
#include "app/commands.h"
#include "app/dialogs/finddlg.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/nav/highlite.h"
#include "model/nav/navpoint.h"
#include "model/package/dtbook3package.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>

#include <algorithm>

using namespace AudioViewCmd;

namespace
{
// The clock text without its point and milliseconds ("01:02:03").
QString ClockSeconds(qint64 ms)
{
    QString text = MsToClockText(ms);
    text.chop(4);
    return text;
}

// Speed runs from 0, the default, to this limit, so twelve presses of SpeedUp reach the top.
constexpr int kMaxSpeed = 1200;
constexpr int kSpeedStep = 100;
constexpr int kVolumeStep = 2000;
// The longest phrase PlayPhrase asks for when auto sync is off; with auto sync on, the rest of the
// clip is the limit.
constexpr int kPhraseMaxMs = 10000;
// Pause levels with their search distances (ms): none held, Ctrl, Alt.
constexpr int kPauseDistance[3] = {30000, 120000, 1800000};
// Phrase moves back stay in the clip once the position is this far (ms) past its begin.
constexpr int kPriorPauseMargin = 1000;
} // namespace

CVxAudioView::CVxAudioView(CLektoDoc& doc, CAudioCtl& audio, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_audio(audio)
{
    setObjectName(QStringLiteral("AudioView"));
    setFont(QFont(QStringLiteral("Verdana"), 8));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("TOTAL TIME:"), this), 0, 0);
    m_pTotalTime = new QLabel(QStringLiteral("00:00:00"), this);
    grid->addWidget(m_pTotalTime, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("CURRENT TIME:"), this), 0, 2);
    m_pCurrentTime = new QLabel(QStringLiteral("00:00:00"), this);
    grid->addWidget(m_pCurrentTime, 0, 3);
    m_pState = new QLabel(this);
    grid->addWidget(m_pState, 0, 4);
    m_pSelection = new QLabel(this);
    grid->addWidget(m_pSelection, 0, 5);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setAccessibleName(QStringLiteral("Progress"));
    m_pProgress->setTextVisible(false);
    m_pProgress->setRange(0, 0);
    grid->addWidget(m_pProgress, 1, 0, 1, 6);
    m_pClipList = new QListWidget(this);
    // The list has no label on the form: a screen reader needs its name.
    m_pClipList->setAccessibleName(QStringLiteral("Clips"));
    grid->addWidget(m_pClipList, 2, 0, 1, 6);
    connect(m_pClipList, &QListWidget::currentRowChanged, this,
            [this](int row)
            {
                // Rows set by UpdateClipList arrive here too. The flag keeps them from being taken
                // for a pick by the user, which would stop and move the audio.
                if (!m_bFillingList)
                    OnSelchangeNavList(row);
            });
    // Keys reach the view before its controls.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // The view filters its own events as well, so a key pressed while the view itself has the
    // focus goes the same way as one pressed in a control. The loop above reaches only controls
    // that exist by now, so a control created later would need the filter installed separately.
    installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);

    m_strCurrentTime = QStringLiteral("00:00:00");
    m_strTotalTime = QStringLiteral("00:00:00");
    m_strState = LoadString(kTransportStateIdle);
    if (m_strState.isEmpty())
        m_strState = QStringLiteral("Idle");
    PushTexts();

    m_timer.setTimerType(Qt::PreciseTimer);
    // Each tick has to be asked for again by OnTimer, so ticks cannot pile up while one of them is
    // busy moving the document.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CVxAudioView::OnTimer);

    m_audio.SetDefaultSpeed(0);
    // Registration comes last: from here on a hint may reach OnUpdate, which writes to the labels,
    // the list and the timer.
    m_doc.AddView(this);
}

CVxAudioView::~CVxAudioView()
{
    TraceLog(QStringLiteral("Destroying audio view.\n"));
    m_timer.stop();
    m_doc.RemoveView(this);
}

int CVxAudioView::GetOpenViewBit() const
{
    return kViewAudio;
}

bool CVxAudioView::OnUpdateCmdUI(int id, SCmdState& state)
{
    switch (id)
    {
    case kEditFind:
        // The text view opens the find dialog.
        state.bEnabled = m_doc.m_bHasText && FindDialog::IsInstalled();
        return true;
    case kStartSelection:
    case kEndSelection:
    case kClearSelection:
    case kInsertSilence:
        // These commands are taken with the state left as the caller passed it in.
        return true;
    case kEditCopy:
    case kEditCut:
    case kEditPaste:
        // The document's own state (a selection, something to paste) decides; the engine edits only PCM
        // buffers, so on an MP3 buffer nothing is offered that would then fail.
        m_doc.OnUpdateCommand(id, state);
        if (id != kEditCopy && !m_audio.IsPcmBuffer(m_doc.m_nMainBuffer))
            state.bEnabled = false;
        return true;
    case kEditUndo:
        // There is no undo of audio edits.
        state.bEnabled = false;
        return true;
    default:
        return false;
    }
}

bool CVxAudioView::PreTranslateViewKey(int key, int modifiers)
{
    const auto mods = Qt::KeyboardModifiers(modifiers);
    // HandleKey has no entry for Space, so it is added below. True tells the caller that the key
    // is used up.
    if (HandleKey(key, mods))
        return true;
    if (key != Qt::Key_Space)
        return false;
    TogglePlay(mods);
    return true;
}

namespace
{
CMainFrame* MainFrame()
{
    return theApp ? theApp->GetMainWnd() : nullptr;
}
} // namespace

void CVxAudioView::Register()
{
    CChildFrame::SetViewFactory(3,
                                [](int kind, CLektoDoc& doc) -> QWidget*
                                {
                                    (void)kind;
                                    auto* view = new CVxAudioView(doc, theAudioCtl);
                                    // The three queries look up the active child frame at each
                                    // call, since it changes during the view's life. Each answers
                                    // false while there is no main window.
                                    view->SetActiveQuery(
                                        [view]
                                        {
                                            CMainFrame* main = MainFrame();
                                            CChildFrame* active = main ? main->ActiveChildFrame() : nullptr;
                                            return active && active->GetActiveView() == view;
                                        });
                                    view->SetTextViewActiveQuery(
                                        []
                                        {
                                            CMainFrame* main = MainFrame();
                                            CChildFrame* active = main ? main->ActiveChildFrame() : nullptr;
                                            return active &&
                                                   qobject_cast<CVxTxtView*>(active->GetActiveView());
                                        });
                                    view->SetMenuOpenQuery(
                                        []
                                        {
                                            CMainFrame* main = MainFrame();
                                            return main && main->m_bMenuOpen;
                                        });
                                    ConnectFrameLayout(view, QString::fromLatin1(kLayoutName));
                                    // Runs when the event loop next turns, after the factory has
                                    // returned the view. With the view as context object, the call
                                    // is dropped if the view is deleted before that.
                                    QTimer::singleShot(0, view, [view] { view->OnInitialUpdate(); });
                                    return view;
                                });
}

// ---- Seams ----------------------------------------------------------------------------------------------

void CVxAudioView::SendCommand(int id)
{
    // Selection, edit and silence commands end here. OnCommand does not know the transport
    // commands, so kPlay or kStop goes to the sink even though this view has methods for playing
    // and stopping.
    if (OnCommand(id))
        return;
    if (m_commandSink)
        m_commandSink(id);
    else
        TheDocFrame().SendCommand(id);
}

void CVxAudioView::StopAndSend(int id)
{
    // Only the engine is silenced; the transport state is left alone, because moves such as
    // SkipBack read from it whether the book was playing and should play on.
    m_audio.Stop();
    SendCommand(id);
}

bool CVxAudioView::IsActiveAudioView() const
{
    // A view without this query counts as active, while a missing text view query counts as no. A
    // view made without Register therefore still follows the clip row.
    return m_isActive ? m_isActive() : true;
}

bool CVxAudioView::IsTextViewActive() const
{
    return m_isTextViewActive && m_isTextViewActive();
}

Qt::KeyboardModifiers CVxAudioView::Modifiers() const
{
    // Hints bring no modifiers along, so PauseLevel asks for the keys held at this moment unless a
    // source of modifiers was installed.
    return m_modifiers ? m_modifiers() : QGuiApplication::queryKeyboardModifiers();
}

bool CVxAudioView::IsVolumePending() const
{
    return TheAppCore().m_nPendingNavigation != 0;
}

void CVxAudioView::PromptOrSound(bool bOff)
{
    // Called when a move found no par to go to: TrackPlayback passes true at the end going forward
    // and false at the beginning going back. A pending volume leads to the prompt in either
    // direction.
    if (IsVolumePending())
        m_doc.PromptForVolume();
    else if (bOff)
        PlayOffSound();
    else
        PlayOnSound();
}

void CVxAudioView::StartTimer()
{
    m_timer.start(kTimerPeriodMs);
    // The id says whether ticks are wanted. OnTimer ignores a timeout once KillTimer has set it to
    // 0, and StartPlayback starts the timer only when it is 0.
    m_nTimerId = kTimerId;
}

void CVxAudioView::KillTimer()
{
    m_timer.stop();
    m_nTimerId = 0;
}

// ---- State and texts ------------------------------------------------------------------------------------

void CVxAudioView::SetTransportState(int state)
{
    m_doc.m_nTransport = state;
    // The state value doubles as the id of its text. A state without a text keeps the words last
    // shown.
    const QString text = LoadString(state);
    if (!text.isEmpty())
        m_strState = text;
    PushTexts();
    if (g_bTrace)
        theLog << m_strState << "\n";
}

void CVxAudioView::PushTexts()
{
    m_pCurrentTime->setText(m_strCurrentTime);
    m_pTotalTime->setText(m_strTotalTime);
    m_pState->setText(m_strState);
    m_pSelection->setText(m_strSelection);
}

int CVxAudioView::GetProgressValue() const
{
    return m_pProgress->value();
}

int CVxAudioView::GetProgressMaximum() const
{
    return m_pProgress->maximum();
}

QStringList CVxAudioView::GetClipLines() const
{
    QStringList lines;
    for (int i = 0; i < m_pClipList->count(); ++i)
        lines << m_pClipList->item(i)->text();
    return lines;
}

int CVxAudioView::GetSelectedClipRow() const
{
    return m_pClipList->currentRow();
}

void CVxAudioView::UpdateSelectionText()
{
    // eventFilter calls this for every event of the view and its controls, so the label is written
    // only when the text changes. A negative main buffer means that there is none to ask.
    const bool selected = m_doc.m_nMainBuffer >= 0 && m_audio.HasSelection(m_doc.m_nMainBuffer);
    const QString text = selected ? QStringLiteral("Selection") : QString();
    if (text != m_strSelection)
    {
        m_strSelection = text;
        m_pSelection->setText(m_strSelection);
    }
}

void CVxAudioView::ForgetLeftClip()
{
    // A move to another par deletes the clips of the par it leaves and tells the views only when the new par
    // has clips of its own (a par that waits for a recording, or one of text alone, has none): a clip the
    // document no longer holds is no current clip.
    if (m_pCurrentClip && m_doc.m_clips.Find(m_pCurrentClip) < 0)
        m_pCurrentClip = nullptr;
}

void CVxAudioView::UpdateClip()
{
    TraceLog(QStringLiteral("Updating audio info.\n"));
    m_pCurrentClip = m_doc.GetClip(kPosCurrent);
    UpdateTimes();
}

void CVxAudioView::UpdateTimes()
{
    ForgetLeftClip();
    if (m_pCurrentClip)
        UpdateTimes(m_audio.GetPosition(m_pCurrentClip->m_nBuffer), true);
}

void CVxAudioView::UpdateTimes(int position, bool bReadTotal)
{
    if (!m_pCurrentClip)
        return;
    // The book's total is a search of the package: a tick (while the book only plays) keeps the total last
    // shown, which every hint and every move to another par reads again. While recording, the total is the
    // book's when the take began and what the take has added by the position, the total a stop now leaves.
    bReadTotal = bReadTotal || m_nLastTotal < 0;
    const bool recording = m_doc.m_nTransport == kTransportStateRecording && m_pRecordClip;
    const int total = recording    ? m_nRecordStartTotal + TakeGrowth(position)
                      : bReadTotal ? BookTotal()
                                   : m_nLastTotal;
    // A total below 0 has not been read yet, which forces the first read above. The bar counts
    // tenths of a second: a total of 90000 ms gives a range of 0 to 900.
    if (total != m_nLastTotal)
    {
        m_nLastTotal = total;
        m_strTotalTime = ClockSeconds(total);
        m_pProgress->setRange(0, std::max(0, total / 100));
    }
    // The offset is counted from the clip's begin, the book time from the clip's place in the
    // book. With a clip begin of 5000, a book position of 60000 and a buffer position of 7500, the
    // offset is 2500 and the book time 62500, which is second 62.
    m_pCurrentClip->m_nOffset = position - m_pCurrentClip->m_nClipBegin;
    const qint64 bookTime = static_cast<qint64>(m_pCurrentClip->m_nPosition) + m_pCurrentClip->m_nOffset;
    const int second = static_cast<int>(bookTime / 1000);
    // Ticks within the same second change nothing here. A null par id means the clip list was
    // never filled, and lets the first call through whatever the second is.
    if (second != m_nLastSecond || m_strLastParId.isNull())
    {
        m_strCurrentTime = ClockSeconds(bookTime);
        m_nLastSecond = second;
        // QProgressBar ignores a value outside its range, so without the clamp the bar would stay
        // where it was instead of going to its end.
        m_pProgress->setValue(std::clamp(second * 10, m_pProgress->minimum(), m_pProgress->maximum()));
        UpdateClipList();
    }
    PushTexts();
}

int CVxAudioView::BookTotal()
{
    // Without a package there is nothing to search, so the total stored in the document stands.
    return m_doc.m_pPackage ? m_doc.RecomputeTotalTime() : m_doc.m_nTotalTime;
}

int CVxAudioView::ReplacedByTake(int end) const
{
    // TakeGrowth uses this as a forecast while the take runs, and StopTransport uses it to cut the
    // old audio. Sharing one rule keeps the total shown while recording equal to the total after
    // the stop. An insert take replaces nothing, and a selection is dealt with apart.
    const int main = m_doc.m_nMainBuffer;
    if (!m_pRecordClip || !m_pCurrentClip || (m_pRecordClip->m_nFlags & kClipInsertMode) ||
        m_audio.HasSelection(main))
        return 0;
    // Recording over replaces as much old audio after the record end as it added, never past the clip's
    // old end or the buffer's end.
    const int begin = m_pRecordClip->m_nClipBegin;
    const int recorded = std::max(0, end - begin);
    // Say the take runs from 10000 to 14000 over a clip that ended at 12000, and the buffer is now
    // 30000 long. Recorded are 4000, the old clip had 2000 left and 16000 follow the take, so 2000
    // are replaced.
    return std::max(0,
                    std::min({recorded, m_pCurrentClip->m_nClipEnd - begin, m_audio.GetLength(main) - end}));
}

int CVxAudioView::TakeGrowth(int position) const
{
    // In the same example the buffer was 26000 long at the start: 30000 - 26000 - 2000 gives a
    // growth of 2000, exactly the part of the take that ran past the clip's old end.
    return std::max(0,
                    m_audio.GetLength(m_doc.m_nMainBuffer) - m_nRecordStartLength - ReplacedByTake(position));
}

void CVxAudioView::UpdateClipList()
{
    if (!m_doc.m_pSmil)
        return;
    const CXmlNode node = m_doc.m_pSmil->GetCurrentNode();
    QString id = node ? m_doc.m_pSmil->GetAttribute(node, QStringLiteral("id")) : QString();
    if (id.isNull())
        id = QStringLiteral("");
    // The lines are made again only for another par or on the first fill; inside a par just the
    // selected row moves.
    if (m_strLastParId.isNull() || id != m_strLastParId)
    {
        m_bFillingList = true;
        m_pClipList->clear();
        for (int i = 0; i < m_doc.m_clips.GetSize(); ++i)
        {
            const AUDIOINFO* clip = m_doc.m_clips.GetAt(i);
            m_pClipList->addItem(QStringLiteral("%1 - %2 %3")
                                     .arg(MsToClockText(clip->m_nClipBegin), MsToClockText(clip->m_nClipEnd),
                                          GetFileNamePart(clip->m_bstrSrc)));
        }
        m_bFillingList = false;
        m_strLastParId = id;
        ++m_nClipListFills;
    }
    // Only the active view moves its row. The count is compared because the list may still hold
    // fewer rows than the document has clips.
    if (IsActiveAudioView() && m_pClipList->count() > 0 && m_doc.GetClipIndex() < m_pClipList->count())
    {
        m_bFillingList = true;
        m_pClipList->setCurrentRow(m_doc.GetClipIndex());
        m_bFillingList = false;
    }
}

void CVxAudioView::OnSelchangeNavList(int row)
{
    // The list shows what the document held when it was last filled, so the row is checked against
    // the present clips before it is used as an index.
    if (m_pClipList->count() == 0 || row < 0 || row >= m_doc.m_clips.GetSize())
        return;
    if (row == m_doc.GetClipIndex())
        return;
    // The position moves to the picked clip (the playing range with it), or the next tick would take the
    // old position for a passed clip end or begin and move to a neighbouring par.
    const bool playing = m_doc.m_nTransport == kTransportStatePlaying;
    // The engine stops, but the transport state keeps saying that the book plays. That is what the
    // test after UpdateAllViews relies on.
    if (playing)
        m_audio.Stop();
    m_doc.m_nClip = row;
    if (AUDIOINFO* clip = m_doc.GetClip(kPosCurrent))
    {
        m_pCurrentClip = clip;
        m_audio.SetClipPosition(clip, clip->m_nClipBegin);
        clip->m_nOffset = 0;
    }
    m_doc.UpdateAllViews(nullptr, kHintXmlSource | kHintWaveform | kHintAudioClip);
    // The hint above comes back to this view's OnUpdate, which stops the transport when the picked
    // clip has no length. The state is therefore asked again before playback goes on.
    if (playing && m_doc.m_nTransport == kTransportStatePlaying)
        StartPlayback();
}

// ---- Hints ----------------------------------------------------------------------------------------------

void CVxAudioView::OnUpdate(CDocView* sender, quint32 hint, void* hintObject)
{
    ForgetLeftClip();
    (void)sender;
    (void)hintObject;
    // Compared as a whole and not bit by bit: a hint that combines one of these with others still
    // has to be worked through.
    if (hint == kHintNavTree || hint == kHintNavPoint)
        return;
    // The main buffer may have changed since the last hint. Moves without auto sync work on the
    // view's buffer, so it is brought up to date before any command runs.
    m_nViewBuffer = m_doc.m_nMainBuffer;
    if (hint == kHintDefaultLayout)
    {
        WriteViewRect(QString::fromLatin1(kAudioViewLayout.name), kAudioViewLayout.defaultLayout);
        RestoreLayout();
        return;
    }
    if (hint == kHintClosing)
    {
        m_doc.m_nOpenViews |= kViewAudio;
        SaveLayout();
        return;
    }
    // Stop wins over whatever else the hint carries, since nothing after it is looked at. It also
    // comes before the test for a complete document, so a stop works even while that test would
    // fail.
    if (hint & kHintStop)
    {
        TraceLog(QStringLiteral("Stop command recieved.\n"));
        StopTransport();
        return;
    }
    if (!m_doc.m_bComplete)
    {
        TraceLog(QStringLiteral("Document is incomplete.\n"));
        // Without a clip, the timer and the moves find nothing to follow until a later hint sets
        // one.
        m_pCurrentClip = nullptr;
        return;
    }
    if (hint & kHintAudioClip)
    {
        TraceLog(QStringLiteral("Updating Audio View\n"));
        UpdateClip();
        // A command travels inside the hint beside its bits. When there is one, the view carries
        // it out, refreshes the times and returns, so play bits in the same hint are not acted on.
        const int command = HintCommand(hint);
        if (command != 0)
        {
            switch (command)
            {
            case kGoToClipStartA:
            case kGoToClipStartB:
                GoToClipStart();
                break;
            case kGoToClipEndA:
            case kGoToClipEndB:
                GoToClipEnd();
                break;
            case kStopTransport:
                StopTransport();
                break;
            case kSlowDown:
                SlowDown();
                break;
            case kSpeedUp:
                SpeedUp();
                break;
            case kVolumeDown:
                VolumeDown();
                break;
            case kVolumeUp:
                VolumeUp();
                break;
            case kDefaultVolume:
                DefaultVolume();
                break;
            case kDefaultSpeed:
                DefaultSpeed();
                break;
            case kSkipBack:
                SkipBack();
                break;
            case kSkipForward:
                SkipForward();
                break;
            case kScrubBack:
                ScrubBack();
                break;
            case kScrubForward:
                ScrubForward();
                break;
            case kRecord:
                Record(false);
                break;
            case kRecordInsert:
                Record(true);
                break;
            default:
                // The pause commands come as ranges of ids, but the id does not choose the level:
                // PauseLevel takes it from the keys held.
                if (command >= kPriorPauseFirst && command <= kPriorPauseLast)
                    PriorPause();
                else if (command >= kNextPauseFirst && command <= kNextPauseLast)
                    NextPause();
                break;
            }
            UpdateTimes();
            return;
        }
        // A par without audio, or with a clip of no length, ends the transport here, and a play
        // bit sent along is dropped with it.
        if (!m_pCurrentClip || m_pCurrentClip->m_nClipEnd <= m_pCurrentClip->m_nClipBegin)
        {
            StopTransport();
            return;
        }
    }
    if (hint & kHintPlay)
    {
        UpdateClip();
        if (!m_pCurrentClip)
            return;
        TraceLog(QStringLiteral("Start command recieved.\n"));
        // A cue that is still sounding is left alone, because StopTransport would cut it off.
        if (m_doc.m_nTransport != kTransportStatePlaying && !m_audio.IsPlaying(m_doc.m_nCueBuffer))
            StopTransport();
        // With auto advance off, a position this close to the clip's end leaves next to nothing to
        // play, and the off sound says so.
        if (!m_doc.m_bAutoAdvance &&
            m_audio.GetClipPosition(m_pCurrentClip) > m_pCurrentClip->m_nClipEnd - m_nTolerance)
            PlayOffSound();
        StartPlayback();
    }
    // With auto sync on, PlayPhrase acts only on an idle transport, so it does nothing when the
    // play bit above has just started the book.
    if (hint & kHintPlayPhrase)
    {
        TraceLog(QStringLiteral("\tPlay phrase command recieved.\n"));
        PlayPhrase();
    }
    TraceLog(QStringLiteral("Completed update of audio view.\n"));
}

void CVxAudioView::OnInitialUpdate()
{
    // A hint of 0 asks for no action. It serves to take over the main buffer and, for an
    // incomplete document, to clear the clip.
    OnUpdate(nullptr, 0, nullptr);
    m_audio.SetDefaultSpeed(0);
    RestoreLayout();
}

// ---- Playback -------------------------------------------------------------------------------------------

void CVxAudioView::OnTimer()
{
    ForgetLeftClip();
    // Catches a timeout that was already on its way when KillTimer ran.
    if (m_nTimerId != kTimerId)
        return;
    if (m_doc.m_nTransport == kTransportStateRecording)
    {
        // The times follow the record position (where a mark would split the take); nothing of the take,
        // its clip or the transport changes here.
        if (m_pCurrentClip && m_pRecordClip)
            UpdateTimes(m_audio.GetPosition(m_doc.m_nMainBuffer), false);
        StartTimer();
        return;
    }
    if (m_doc.m_nTransport != kTransportStatePlaying)
        return;
    // The next tick is asked for only after tracking is done, since tracking may move the document
    // and start playback in another par.
    if (TrackPlayback())
        StartTimer();
    else
        StopTransport();
}

bool CVxAudioView::TrackPlayback()
{
    // Compares the position with the current clip: inside it nothing happens, past its end the
    // document moves to the next par, before its begin to the prior one. One call moves by one par
    // at most. True means that tracking can go on. SkipBack, SkipForward and ScrubForward call it
    // too, after moving the position, to bring the document to the par the position has reached.
    ForgetLeftClip();
    AUDIOINFO* clip = m_pCurrentClip;
    if (!clip || !m_doc.m_bAutoSync)
        return false;
    // One position read per tick: the times and the clip-end test below both use it.
    const int position = m_audio.GetPosition(clip->m_nBuffer);
    UpdateTimes(position, false);
    // While the cue buffer plays, the main buffer may be silent, and the test below would take
    // that silence for the end of the clip.
    if (m_audio.IsPlaying(m_doc.m_nCueBuffer))
        return true;
    if (m_audio.GetLength(clip->m_nBuffer) == 0)
    {
        StopTransport();
        return false;
    }
    const bool playing = m_doc.m_nTransport == kTransportStatePlaying;
    // While the book plays, a main buffer that has gone silent counts as the end too: the engine
    // may halt just short of the clip's end, and the position would then never reach it. After a
    // skip the transport is idle, so only the position decides.
    if (position >= clip->m_nClipEnd || (playing && !m_audio.IsPlaying(m_doc.m_nMainBuffer)))
    {
        TraceLog(QStringLiteral("End of clip reached, moving forward.\n"));
        if (!m_doc.m_bAutoAdvance)
        {
            StopTransport();
            PlayOffSound();
            return false;
        }
        // A move that fails means either that no par follows or that a navigation waits for
        // another volume. PromptOrSound tells the two apart.
        if (!m_doc.NavigateSmil(kPosNext))
        {
            if (m_doc.m_nTransport == kTransportStatePlaying)
                StopTransport();
            PromptOrSound(true);
            return false;
        }
    }
    else
    {
        // A position slightly before the begin still belongs to the clip. Without the tolerance, a
        // seek that lands a few milliseconds early would send the document back to the prior par.
        if (position >= clip->m_nClipBegin - m_nTolerance)
            return true;
        m_audio.Stop();
        if (g_bTrace)
            theLog << "Passed clip beginning, moving back.\n"
                   << "Clip Beginning = " << clip->m_nClipBegin << " position = " << position << ".\n";
        if (!m_doc.m_bAutoAdvance)
        {
            StopTransport();
            return false;
        }
        if (!m_doc.NavigateSmil(kPosPrior))
        {
            if (m_doc.m_nTransport == kTransportStatePlaying)
                StopTransport();
            PromptOrSound(false);
            return false;
        }
    }
    // The document stands in its new par now, and playback goes on there unless something stopped
    // it on the way. A skip made from idle passes this by and stays silent.
    if (m_doc.m_nTransport == kTransportStatePlaying)
        StartPlayback();
    return true;
}

void CVxAudioView::StartPlayback()
{
    ForgetLeftClip();
    // Playback begins from an idle transport, and a running take is closed and stored by this
    // call. A cue that is still sounding is allowed to finish.
    if (!m_audio.IsPlaying(m_doc.m_nCueBuffer))
        StopTransport();
    if (IsVolumePending() && m_doc.m_pDistInfo)
    {
        PlayOffSound();
        TraceLog(QStringLiteral("Volume change, aborting.\n"));
        StopTransport();
        m_doc.PromptForVolume();
        return;
    }
    if (m_isMenuOpen && m_isMenuOpen())
        return;
    // When the active text view has the text read by speech, the recorded audio stays silent, so
    // that the two are not heard at once.
    if (IsTextViewActive() && m_doc.m_bHasText && m_doc.ReadsTextBySpeech())
    {
        StopTransport();
        return;
    }
    if (m_doc.m_bAutoSync)
    {
        // The document may have moved on since the last hint.
        m_pCurrentClip = m_doc.GetClip(kPosCurrent);
        AUDIOINFO* clip = m_pCurrentClip;
        if (!clip)
        {
            StopTransport();
            return;
        }
        // A position outside the clip, as after a move to another par, falls back to the clip's
        // begin. For a clip from 5000 to 9000, position 7000 gives an offset of 2000, while 12000
        // gives 0.
        int position = m_audio.GetPosition(clip->m_nBuffer);
        if (position < clip->m_nClipBegin || position > clip->m_nClipEnd)
            position = clip->m_nClipBegin;
        clip->m_nOffset = position - clip->m_nClipBegin;
        TraceLog(QStringLiteral("Play.\n"));
        if (!m_audio.PlayClip(clip, clip->m_nOffset))
        {
            if (g_bTrace)
                theLog << "Play Range failed.\n"
                       << "Audio Info: \n"
                       << "Source File - " << clip->m_bstrSrc << ",\n "
                       << "ID - " << clip->m_bstrSmilId << "\n"
                       << "Clip Begin - " << clip->m_nClipBegin << ", \n"
                       << "Clip End - " << clip->m_nClipEnd << ".\n"
                       << "Offset - " << clip->m_nOffset << "\n"
                       << "Buffer - " << clip->m_nBuffer << "\n";
            StopTransport();
        }
        if (m_nTimerId == 0)
            StartTimer();
        SetTransportState(kTransportStatePlaying);
        return;
    }
    // Without auto sync there is no clip to follow: the buffer plays from its position to its end,
    // and no timer is started.
    if (m_nViewBuffer < 0)
        return;
    m_audio.PlayRange(m_nViewBuffer, m_audio.GetPosition(m_nViewBuffer), m_audio.GetLength(m_nViewBuffer), -1,
                      0);
    SetTransportState(kTransportStatePlaying);
}

void CVxAudioView::StopTransport()
{
    // Closing a take has a fixed order: stop the engine, read the record position as the end,
    // delete the old audio that was recorded over, work out by how much the buffer grew, and hand
    // the new clip times to the document. When a mark splits the take, the engine runs on and
    // nothing is deleted.
    ForgetLeftClip();
    KillTimer();
    // While a mark splits the recording, the capture runs on: nothing stops the device until the take
    // goes on in the new par.
    if (m_bCaptureKept)
        return;
    if (m_doc.m_nTransport == kTransportStateRecording)
    {
        const int main = m_doc.m_nMainBuffer;
        // A mark made while recording ends the take at the record position and keeps the capture going.
        const bool bKeep = m_doc.m_bSplitRecording && m_pCurrentClip && m_pRecordClip &&
                           m_audio.IsRecording(m_pCurrentClip->m_nBuffer);
        // The state leaves recording before the take is closed, so a call that comes back here
        // through the document's views does not close the same take twice. It also comes after the
        // test above, which still needed the old situation.
        SetTransportState(kTransportStateIdle);
        if (!bKeep && m_pCurrentClip && m_audio.IsRecording(m_pCurrentClip->m_nBuffer))
            m_audio.Stop();
        // Read after the engine has stopped, so that the end covers everything captured. With a
        // kept capture it is the position at this moment.
        const int end = m_audio.GetPosition(main);
        // The split point: the take ends here and the next begins here, however long the edit between them.
        if (bKeep)
        {
            // Record takes these two values as the begin and the starting length of the next take,
            // so what is captured while the document is being edited belongs to the new par.
            m_nKeptPosition = end;
            m_nKeptLength = m_audio.GetLength(main);
            m_doc.m_nRecordSplitMs = end;
        }
        if (m_pRecordClip && m_pCurrentClip)
        {
            AUDIOINFO& record = *m_pRecordClip;
            record.m_nClipEnd = end;
            if (bKeep)
            {
                // Nothing is replaced while the capture runs on: the take so far is kept whole.
            }
            else if (m_audio.HasSelection(main))
            {
                m_doc.ClearSelection();
            }
            else if (const int removed = ReplacedByTake(end); removed > 0)
            {
                // The old audio now lies right behind the take. For a take from 10000 to 14000
                // with 2000 to replace, the stretch from 14000 to 16000 is selected and deleted.
                m_audio.SetSelection(main, record.m_nClipEnd, record.m_nClipEnd + removed, false);
                if (m_audio.HasSelection(main))
                    m_audio.DeleteSelection(main);
                m_audio.ClearSelection(main);
            }
            // The clip grows by what the buffer gained in the end. With 26000 at the start and
            // 28000 after the deletion the shift is 2000, and a clip that ended at 12000 now ends
            // at 14000.
            const int shift = (bKeep ? m_nKeptLength : m_audio.GetLength(main)) - m_nRecordStartLength;
            // The new times go into a copy; the document learns of them through ApplyClipTimes.
            AUDIOINFO copy = *m_pCurrentClip;
            copy.m_nClipEnd += shift;
            copy.m_nOffset = shift;
            // Set before ApplyClipTimes, because the views it tells may lead back into
            // StopTransport. The early return at the top then leaves the device running.
            if (bKeep)
                m_bCaptureKept = true;
            m_doc.ApplyClipTimes(&copy, shift);
            // The deletion and the new clip times may have moved the position, so it is set to the
            // end of the take again.
            if (!bKeep)
                m_audio.SetPosition(m_nViewBuffer, end);
            m_pRecordClip.reset();
            UpdateTimes();
        }
        if (bKeep)
            return;
        if (m_nAutoAdvanceBeforeRecord == 1 && !m_doc.m_bAutoAdvance)
        {
            // Recording switched "Auto Advance" off only for its own length.
            m_doc.m_bAutoAdvance = true;
            WriteSetting(::kAutoAdvance, true);
        }
        // -1 means there is nothing to put back, so a take begun with auto advance off leaves it
        // off.
        m_nAutoAdvanceBeforeRecord = -1;
        PlayOffSound();
    }
    m_audio.Stop();
    // Skipped when state and text both say idle already, so that the many calls to this method do
    // not write the labels and the log each time.
    if (m_doc.m_nTransport != kTransportStateIdle || m_strState != LoadString(kTransportStateIdle))
        SetTransportState(kTransportStateIdle);
}

bool CVxAudioView::Record(bool bInsert)
{
    // Starts a take in the current par, or carries on the capture that StopTransport kept at a
    // mark. It makes sure of a nav point below the root, makes an empty clip when the par has
    // none, notes the lengths to measure the take against, and only then starts the engine. The
    // answer is true when a take already runs and false when recording was refused.
    ForgetLeftClip();
    if (m_doc.m_nTransport == kTransportStateRecording)
        return true;
    // The capture that a mark kept going goes on into the current (new) par.
    const bool bContinue = m_bCaptureKept;
    m_bCaptureKept = false;
    // A capture that ended in the meantime leaves nothing to carry on.
    if (bContinue && !m_audio.IsRecording(m_doc.m_nMainBuffer))
        return false;
    if (!bContinue)
        StopTransport();
    if (m_doc.m_bAutoAdvance)
    {
        // The 1 makes StopTransport switch auto advance on again when the take ends. At a mark
        // StopTransport returns before it clears this value, so it lasts over all parts of a split
        // take.
        m_nAutoAdvanceBeforeRecord = 1;
        SendCommand(AudioViewCmd::kAutoAdvance);
    }
    int main = m_doc.m_nMainBuffer;
    int begin = bContinue ? m_nKeptPosition : m_audio.GetPosition(main);
    m_pRecordClip = std::make_unique<AUDIOINFO>();
    // A refused continuation ends the capture that was kept for it.
    const auto refuse = [&]
    {
        if (bContinue)
            m_audio.Stop();
        return false;
    };
    if (!m_doc.m_navMap.GetCurrentNavPoint() || !m_doc.m_pSmil)
        return refuse();
    // With no point besides the root there is no heading to record under, so one is made first.
    if (m_doc.m_navMap.GetSize() <= 1)
    {
        // The recording that starts now fills the new point's par.
        m_doc.m_bRecordStarting = true;
        SendCommand(kNewNavPoint);
        m_doc.m_bRecordStarting = false;
    }
    // Asked again, because the command above may have made another point current.
    CNavPoint* point = m_doc.m_navMap.GetCurrentNavPoint();
    if (!point || point == m_doc.m_navMap.GetRootNavPoint())
    {
        m_doc.TellStatus(QStringLiteral("Recording needs a nav point: select a heading other than the book "
                                        "title first."));
        PlayOffSound();
        return refuse();
    }
    if (!m_pCurrentClip)
    {
        TraceLog(QStringLiteral("No audio. creating empty clip.\n"));
        auto clip = std::make_unique<AUDIOINFO>();
        int clipBegin = m_doc.m_pSmil->GetPreviousClipEnd();
        // The empty clip begins where the one before it ends, but never outside the buffer: a
        // previous end of 8000 in a buffer of 6000 gives 6000.
        clipBegin = std::max(0, std::min(clipBegin, m_audio.GetLength(main)));
        clip->m_nClipBegin = clipBegin;
        clip->m_nClipEnd = clipBegin;
        // The current time shows the book's time: the new clip begins where the book's audio before it ends.
        clip->m_nPosition = m_doc.m_pSmil->GetPreviousClipBookEnd();
        clip->m_nBuffer = main;
        m_nViewBuffer = main;
        m_doc.m_clips.Add(std::move(clip));
        m_doc.m_nClip = m_doc.m_clips.GetSize() - 1;
        // The list owns the clip now and the local pointer is empty, so the clip is fetched back
        // from the list.
        m_pCurrentClip = m_doc.m_clips.GetAt(m_doc.m_nClip);
        AUDIOINFO* current = m_pCurrentClip;
        // A new file is needed when there is no main buffer. It is also started when auto save is
        // on, the clip is empty, and the point's level is not 0 and not above the set level. With
        // a set level of 2, headings of levels 1 and 2 begin files of their own, while level 3
        // goes on in the present file. A kept capture stays in its buffer.
        bool newFile = main < 0;
        if (bContinue)
            current->m_nClipBegin = current->m_nClipEnd = begin;
        else if (!newFile)
        {
            m_audio.SetClipPosition(current, current->m_nClipBegin);
            newFile = ReadSetting(kAutoSave) && point->m_nLevel != 0 && current->GetDuration() == 0 &&
                      point->m_nLevel <= ReadSetting(kAutoSaveLevel);
        }
        if (newFile)
        {
            QString name = GetFileNamePart(m_doc.m_pPackage ? m_doc.m_pPackage->GetPath() : QString());
            if (name.endsWith(QStringLiteral(".opf"), Qt::CaseInsensitive))
                name.chop(4);
            m_doc.StartNewAudioFile(name);
            // The main buffer is another one now, so the local copy, the clip and the view's
            // buffer all have to follow it. A value still below 0 means that no file was made.
            main = m_doc.m_nMainBuffer;
            if (main < 0)
                return false;
            current->m_nBuffer = main;
            m_nViewBuffer = main;
            current->m_nClipBegin = 0;
            current->m_nClipEnd = 0;
            begin = 0;
        }
        else if (!bContinue)
        {
            // Uses the position the engine really has after the seek, held inside the clip. The
            // max keeps the upper bound from falling below the lower one, which std::clamp
            // requires.
            begin = std::clamp(m_audio.GetPosition(main), current->m_nClipBegin,
                               std::max(current->m_nClipBegin, current->m_nClipEnd));
            m_doc.m_bHasAudio = true;
        }
        current->m_bstrSrc = m_audio.GetBufferPath(main);
        const CXmlNode node = m_doc.m_pSmil->GetCurrentNode();
        current->m_bstrSmilId = node ? m_doc.m_pSmil->GetAttribute(node, QStringLiteral("id")) : QString();
    }
    *m_pRecordClip = *m_pCurrentClip;
    // The take starts as an empty range at the record position, and StopTransport fills in its
    // end. The insert flag copied from the clip is cleared, since ReplacedByTake would read it as
    // an insert take.
    m_pRecordClip->m_nClipBegin = begin;
    m_pRecordClip->m_nClipEnd = begin;
    m_pRecordClip->m_nFlags &= ~kClipInsertMode;
    // TakeGrowth and StopTransport measure the take against these values. A continued take counts
    // from the length at the mark, so audio captured since then is part of it.
    m_nRecordStartLength = bContinue ? m_nKeptLength : m_audio.GetLength(main);
    m_nRecordStartTotal = BookTotal();
    // The timer shows the time at the record position while the take runs.
    StartTimer();
    // Insert mode makes ReplacedByTake answer 0, so no old audio behind a continued take is
    // deleted when it ends.
    if (bContinue)
    {
        // The device never stopped: the take only changes par.
        m_pRecordClip->m_nFlags |= kClipInsertMode;
        SetTransportState(kTransportStateRecording);
        return true;
    }
    PlayOnSound();
    if (bInsert)
    {
        m_pRecordClip->m_nFlags |= kClipInsertMode;
        m_audio.Record(m_pCurrentClip, true);
    }
    else
    {
        // Unless there is a selection, the engine gets the same argument as for an insert. The old
        // audio is cut afterwards by StopTransport, when the length of the take is known.
        m_audio.Record(m_pCurrentClip, !m_audio.HasSelection(m_pCurrentClip->m_nBuffer));
    }
    SetTransportState(kTransportStateRecording);
    return true;
}

// ---- Moves ----------------------------------------------------------------------------------------------

void CVxAudioView::GoToClipStart()
{
    // Without auto sync the whole buffer is treated as one clip, so its own start is the target.
    if (!m_doc.m_bAutoSync)
    {
        m_audio.SetPosition(m_nViewBuffer, 0);
        return;
    }
    if (m_pCurrentClip)
        m_audio.SetClipPosition(m_pCurrentClip, m_pCurrentClip->m_nClipBegin);
}

void CVxAudioView::GoToClipEnd()
{
    if (!m_doc.m_bAutoSync)
    {
        m_audio.SetPosition(m_nViewBuffer, m_audio.GetLength(m_nViewBuffer));
        return;
    }
    if (!m_pCurrentClip)
        return;
    StopTransport();
    m_audio.SetClipPosition(m_pCurrentClip, m_pCurrentClip->m_nClipEnd);
    UpdateTimes();
}

void CVxAudioView::PauseLevel(int& level, int& distanceMs) const
{
    const Qt::KeyboardModifiers held = Modifiers();
    // Alt wins when both keys are held. It gives level 2 and a search over 30 minutes, Ctrl gives
    // level 1 and 2 minutes, and neither gives level 0 and 30 seconds.
    level = (held & Qt::AltModifier) ? 2 : (held & Qt::ControlModifier) ? 1 : 0;
    distanceMs = kPauseDistance[level];
}

namespace
{
// Keeps the document's auto play (and optionally auto advance) flags off for a scope and puts them back on
// every way out.
class CTransportFlagsGuard
{
public:
    CTransportFlagsGuard(CLektoDoc& doc, bool bAdvanceToo)
        : m_doc(doc), m_bAutoPlay(doc.m_bAutoPlay), m_bAutoAdvance(doc.m_bAutoAdvance),
          m_bAdvanceToo(bAdvanceToo)
    {
        m_doc.m_bAutoPlay = false;
        if (m_bAdvanceToo)
            m_doc.m_bAutoAdvance = false;
    }
    ~CTransportFlagsGuard() { Restore(); }
    CTransportFlagsGuard(const CTransportFlagsGuard&) = delete;
    CTransportFlagsGuard& operator=(const CTransportFlagsGuard&) = delete;
    // May run twice: SkipBack and SkipForward call it before playback goes on, and the destructor
    // then writes the same values again.
    void Restore()
    {
        m_doc.m_bAutoPlay = m_bAutoPlay;
        if (m_bAdvanceToo)
            m_doc.m_bAutoAdvance = m_bAutoAdvance;
    }
    // The user's setting from before the scope began. While the guard holds auto advance off, the
    // document's own flag no longer shows it.
    bool AutoAdvance() const { return m_bAutoAdvance; }

private:
    CLektoDoc& m_doc;
    bool m_bAutoPlay;
    bool m_bAutoAdvance;
    bool m_bAdvanceToo;
};
} // namespace

void CVxAudioView::NextPause()
{
    int level = 0;
    int distance = 0;
    PauseLevel(level, distance);
    CTransportFlagsGuard flags(m_doc, true);
    StopTransport();
    m_doc.ResumePendingNavigation();
    if (m_doc.m_bBoundary)
    {
        m_doc.NavigateSmil(kPosFirst);
        return;
    }
    if (!m_doc.m_bAutoSync)
    {
        // When no pause lies within the search distance, the move is by that distance instead,
        // 30000 ms with no key held.
        if (m_audio.FindNextPause(m_nViewBuffer, level, distance) < 0)
            m_audio.SkipBy(m_nViewBuffer, distance);
        return;
    }
    if (m_pCurrentClip)
    {
        const int position = m_audio.NextPauseInClip(m_pCurrentClip, level);
        // A negative position means that no pause was found. One within the tolerance of the
        // clip's end is passed over too, since the next par begins there anyway.
        if (position >= 0 && position < m_pCurrentClip->m_nClipEnd - m_nTolerance)
            return;
    }
    // Asks the guard and not the document, whose flag is off during this move. Without auto
    // advance the move may not leave the clip.
    if (!flags.AutoAdvance())
    {
        PlayOffSound();
        return;
    }
    if (m_doc.NavigateSmil(kPosNext))
    {
        m_pCurrentClip = m_doc.GetClip(kPosCurrent);
        if (m_pCurrentClip)
            m_pCurrentClip->m_nOffset = 0;
        return;
    }
    if (IsVolumePending())
    {
        StopTransport();
        m_doc.PromptForVolume();
    }
    else
    {
        PlayOffSound();
    }
}

void CVxAudioView::PriorPause()
{
    TraceLog(QStringLiteral("Getting prior phrase.\n"));
    int level = 0;
    int distance = 0;
    PauseLevel(level, distance);
    CTransportFlagsGuard flags(m_doc, true);
    // Each move to a prior par searches again from that par's end.
    for (int guard = 0; guard <= m_doc.m_clips.GetSize() + 1000; ++guard)
    {
        m_doc.m_bCuePlayed = false;
        m_doc.m_bBoundary = false;
        StopTransport();
        // Taken before the pending navigation is resumed, because that may move the position.
        const int position = m_audio.GetPosition(m_doc.m_nMainBuffer);
        m_doc.ResumePendingNavigation();
        if (!m_doc.m_bAutoSync)
        {
            if (m_audio.FindPriorPause(m_nViewBuffer, level, distance) < 0)
                m_audio.SkipBy(m_nViewBuffer, -distance);
            return;
        }
        // With a clip begin of 20000, position 21500 searches back inside the clip, while 20800
        // goes on to the prior par. Without the margin, someone who keeps pressing the key while
        // the book plays could hardly get past the begin of the clip.
        if (m_pCurrentClip && position > m_pCurrentClip->m_nClipBegin + kPriorPauseMargin)
        {
            m_audio.PriorPauseInClip(m_pCurrentClip, level);
            return;
        }
        if (!flags.AutoAdvance())
        {
            PlayOnSound();
            GoToClipStart();
            return;
        }
        if (!m_doc.NavigateSmil(kPosPrior))
        {
            if (IsVolumePending())
            {
                StopTransport();
                m_doc.PromptForVolume();
            }
            else
            {
                PlayOnSound();
                GoToClipStart();
            }
            return;
        }
        // The next pass starts from the end of this clip. A clip of 1000 ms or less lies within
        // the margin, so it is passed over whole and the search goes one par further back.
        m_pCurrentClip = m_doc.GetClip(kPosCurrent);
        GoToClipEnd();
    }
}

void CVxAudioView::SkipBack()
{
    CTransportFlagsGuard flags(m_doc, false);
    const bool wasPlaying = m_doc.m_nTransport == kTransportStatePlaying;
    // A further pass is made only after a move to the prior par; the other ways out of the body
    // return. The bound ends the loop even if every pass finds one more par.
    for (int guard = 0; guard <= m_doc.m_clips.GetSize() + 1000; ++guard)
    {
        m_doc.m_bCuePlayed = false;
        m_doc.m_bBoundary = false;
        if (m_doc.m_bAutoSync && !m_pCurrentClip)
            return;
        StopTransport();
        m_doc.ResumePendingNavigation();
        const int interval = m_doc.m_nFrSkipInterval;
        int position = m_audio.GetPosition(m_nViewBuffer);
        // Measured against the start of the buffer, not of the clip: the skip may land in audio of
        // an earlier par, and TrackPlayback then moves the document there.
        if (position > interval)
        {
            m_audio.SkipBy(m_pCurrentClip ? m_pCurrentClip->m_nBuffer : m_nViewBuffer, -interval);
            position = m_audio.GetPosition(m_nViewBuffer);
            if (m_doc.m_bAutoSync)
            {
                if (TrackPlayback())
                {
                    // A move to the prior par may have set a position of its own, so the place the
                    // skip reached is set again.
                    m_audio.SetPosition(m_doc.m_nMainBuffer, position);
                }
                else
                {
                    // Tracking could not go on, so the clip's begin becomes the new position.
                    position = m_pCurrentClip ? m_pCurrentClip->m_nClipBegin : position;
                    PlayOnSound();
                }
            }
            flags.Restore();
            if (!m_pCurrentClip)
                return;
            if (wasPlaying)
            {
                m_audio.SetClipPosition(m_pCurrentClip, position);
                StartPlayback();
            }
            else
            {
                m_audio.PlayRange(m_doc.m_nMainBuffer, position, position + m_doc.m_nFrSkipPlay, -1, 0);
            }
            return;
        }
        // The buffer has no room for a whole skip, as with an interval of 5000 and a position of
        // 3000. The document goes to the end of the prior par, and the next pass skips from there.
        if (m_doc.m_bAutoSync && m_doc.m_bAutoAdvance)
        {
            if (m_doc.NavigateSmil(kPosPrior))
            {
                m_pCurrentClip = m_doc.GetClip(kPosCurrent);
                GoToClipEnd();
                continue;
            }
            PlayOnSound();
            GoToClipStart();
            return;
        }
        GoToClipStart();
        PlayOnSound();
        flags.Restore();
        if (m_doc.m_bBoundary)
            return;
        PlayOnAfterSkip(wasPlaying, position);
        return;
    }
}

// After a skip: playback goes on when it was running, else a short stretch from the new position is heard.
void CVxAudioView::PlayOnAfterSkip(bool wasPlaying, int position)
{
    if (wasPlaying)
        StartPlayback();
    else
        m_audio.PlayRange(m_doc.m_nMainBuffer, position, position + m_doc.m_nFrSkipPlay, -1, 0);
}

void CVxAudioView::SkipForward()
{
    CTransportFlagsGuard flags(m_doc, false);
    const bool wasPlaying = m_doc.m_nTransport == kTransportStatePlaying;
    for (int guard = 0; guard <= m_doc.m_clips.GetSize() + 1000; ++guard)
    {
        // With auto sync on, a skip needs a clip, because the position it reaches has to be
        // matched to a par.
        if (m_doc.m_bAutoSync && !m_pCurrentClip)
            return;
        StopTransport();
        const int interval = m_doc.m_nFrSkipInterval;
        int position = m_audio.GetPosition(m_nViewBuffer);
        m_doc.ResumePendingNavigation();
        if (m_doc.m_bBoundary)
        {
            m_doc.NavigateSmil(kPosFirst);
        }
        else if (position < m_audio.GetLength(m_nViewBuffer) - interval)
        {
            // There is room for a whole skip: in a buffer of 60000 with an interval of 5000,
            // position 54000 still skips, while 55000 goes to the next par instead.
            m_audio.SkipBy(m_nViewBuffer, interval);
            position = m_audio.GetPosition(m_nViewBuffer);
            // TrackPlayback takes the document on when the skip ran past the clip's end. When it
            // cannot, the position is set to the end of the clip and the off sound is heard.
            if (m_doc.m_bAutoSync && !TrackPlayback())
            {
                if (m_pCurrentClip)
                    m_audio.SetPosition(m_nViewBuffer, m_pCurrentClip->m_nClipEnd);
                PlayOffSound();
                return;
            }
        }
        else if (m_doc.m_bAutoSync && m_doc.m_bAutoAdvance)
        {
            if (m_doc.NavigateSmil(kPosNext))
            {
                m_pCurrentClip = m_doc.GetClip(kPosCurrent);
                GoToClipStart();
                continue;
            }
            GoToClipEnd();
            PlayOffSound();
            return;
        }
        flags.Restore();
        if (m_doc.m_bCuePlayed)
            return;
        PlayOnAfterSkip(wasPlaying, position);
        return;
    }
}

void CVxAudioView::ScrubBack()
{
    if (m_nViewBuffer < 0 || (m_doc.m_bAutoSync && !m_pCurrentClip))
        return;
    m_doc.ResumePendingNavigation();
    StopTransport();
    const int step = m_doc.m_nScrubSkipInterval;
    const int position = m_audio.GetPosition(m_nViewBuffer);
    // With auto advance off the scrub may not leave the clip. With a clip begin of 20000 and a
    // step of 2000, position 21500 only gets the sound, while 22000 still scrubs.
    if (m_doc.m_bAutoSync && !m_doc.m_bAutoAdvance && position < m_pCurrentClip->m_nClipBegin + step)
    {
        PlayOnSound();
        return;
    }
    // The last argument is the direction: 0 is back, and ScrubForward passes 1.
    m_doc.m_nScrub = m_audio.Scrub(m_nViewBuffer, step, m_doc.m_nScrubSkipPlay, 0) ? 1 : 0;
    if (!m_doc.m_bAutoSync)
        return;
    const int after = m_audio.GetPosition(m_nViewBuffer);
    if (after >= m_pCurrentClip->m_nClipBegin)
        return;
    if (!m_doc.m_bAutoAdvance)
    {
        PlayOnSound();
        return;
    }
    // The move to the prior par may set a position of its own, so the place the scrub reached is
    // put back once the clip is updated.
    if (m_doc.NavigateSmil(kPosPrior))
    {
        UpdateClip();
        m_audio.SetPosition(m_nViewBuffer, after);
    }
    else
    {
        GoToClipStart();
        PlayOnSound();
    }
}

void CVxAudioView::ScrubForward()
{
    if (m_nViewBuffer < 0 || (m_doc.m_bAutoSync && !m_pCurrentClip))
        return;
    m_doc.ResumePendingNavigation();
    StopTransport();
    const int step = m_doc.m_nScrubSkipInterval;
    const int position = m_audio.GetPosition(m_nViewBuffer);
    // The counterpart of the test in ScrubBack: a step that would cross the clip's end is not made
    // while auto advance is off.
    if (m_doc.m_bAutoSync && !m_doc.m_bAutoAdvance && position > m_pCurrentClip->m_nClipEnd - step)
    {
        PlayOffSound();
        return;
    }
    m_doc.m_nScrub = m_audio.Scrub(m_nViewBuffer, step, m_doc.m_nScrubSkipPlay, 1) ? 1 : 0;
    if (!m_doc.m_bAutoSync)
        return;
    // A scrub past the clip's end moves the document to the next par. When tracking cannot go on,
    // the position returns to the end of the present clip.
    if (!TrackPlayback() && m_pCurrentClip)
    {
        m_audio.SetClipPosition(m_pCurrentClip, m_pCurrentClip->m_nClipEnd);
        PlayOffSound();
    }
}

void CVxAudioView::PlayPhrase()
{
    if (IsVolumePending())
    {
        PlayOffSound();
        return;
    }
    if (IsTextViewActive() && m_doc.ReadsTextBySpeech())
        return;
    TraceLog(QStringLiteral("Playing phrase.\n"));
    const int main = m_doc.m_nMainBuffer;
    if (!m_doc.m_bAutoSync)
    {
        if (!m_audio.PlayPhrase(main, 0, 0, kPhraseMaxMs))
            TraceLog(QStringLiteral("Play range failed.\n"));
        return;
    }
    // A phrase is played from idle only, so a running book or take is not disturbed.
    if (!m_pCurrentClip || m_doc.m_nTransport != kTransportStateIdle)
        return;
    m_audio.Stop();
    AUDIOINFO* clip = m_pCurrentClip;
    // The max keeps the bounds in order for a clip whose end lies before its begin, since
    // std::clamp requires that.
    const int position = std::clamp(m_audio.GetPosition(clip->m_nBuffer), clip->m_nClipBegin,
                                    std::max(clip->m_nClipBegin, clip->m_nClipEnd));
    m_audio.SetPosition(clip->m_nBuffer, position);
    // What is left of the clip limits the phrase, so it does not run into the next one: with an
    // end of 9000 and a position of 7500, at most 1500 are played. A rest within the tolerance is
    // not played.
    const int remaining = clip->m_nClipEnd - position;
    if (remaining > m_nTolerance && !m_audio.PlayPhrase(clip->m_nBuffer, 0, 0, remaining))
        TraceLog(QStringLiteral("Play range failed.\n"));
}

void CVxAudioView::PlaySelection()
{
    StopTransport();
    int begin = 0;
    int end = 0;
    // Without a selection nothing is played, though the transport has been stopped all the same.
    if (m_audio.GetSelection(m_doc.m_nMainBuffer, begin, end, false))
        m_audio.PlayRange(m_doc.m_nMainBuffer, begin, end, -1, 0);
}

void CVxAudioView::TogglePlay(Qt::KeyboardModifiers modifiers)
{
    // Whatever sounds is stopped first, no matter which modifiers are held. From silence, Shift
    // plays the selection, Ctrl does nothing, and no modifier sends play or stop depending on the
    // state.
    if (m_audio.IsBusy() || (TheDocSpeech().IsAvailable() && m_doc.m_nTransport2 != 0))
    {
        m_audio.Stop();
        TheDocSpeech().Stop();
        SendCommand(kStop);
    }
    else if (modifiers & Qt::ShiftModifier)
    {
        PlaySelection();
    }
    else if (modifiers & Qt::ControlModifier)
    {
    }
    else if (m_doc.m_nTransport != kTransportStatePlaying && m_doc.m_nTransport != kTransportStateRecording &&
             !m_audio.IsPlaying(m_doc.m_nMainBuffer))
    {
        SendCommand(kPlay);
    }
    else
    {
        SendCommand(kStop);
    }
}

void CVxAudioView::SpeakTime()
{
    // Stopped first, so that the spoken time is not heard over the book.
    StopTransport();
    const QString current =
        m_strCurrentTime.isEmpty()
            ? QStringLiteral("Beginning")
            : CLektoDoc::FormatDuration(ClockTextToMs(m_strCurrentTime), -1, QStringLiteral("Beginning"));
    const QString total = m_strTotalTime.isEmpty() ? QStringLiteral("End")
                                                   : CLektoDoc::FormatDuration(ClockTextToMs(m_strTotalTime),
                                                                               -1, QStringLiteral("End"));
    // Each duration ends a sentence of its own; inside "... of ...." its full stop would end the sentence
    // early and double the last one.
    const auto phrase = [](QString text)
    {
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return text;
    };
    TheDocSpeech().Speak(QStringLiteral("%1 of %2.").arg(phrase(current), phrase(total)));
}

// ---- Speed and volume -----------------------------------------------------------------------------------

void CVxAudioView::SpeedUp()
{
    if (m_nSpeed < kMaxSpeed)
        m_nSpeed += kSpeedStep;
    m_audio.SetSpeed(m_nSpeed);
}

void CVxAudioView::SlowDown()
{
    if (m_nSpeed > 0)
        m_nSpeed -= kSpeedStep;
    m_audio.SetSpeed(m_nSpeed);
}

void CVxAudioView::DefaultSpeed()
{
    m_nSpeed = 0;
    m_audio.SetSpeed(m_nSpeed);
}

void CVxAudioView::WriteVolume(int left, int right)
{
    m_audio.SetVolume(left, right);
    // What the engine accepted is stored, so that the value never runs past its range and the next press
    // the other way is heard at once.
    int acceptedLeft = left;
    int acceptedRight = right;
    if (m_audio.GetVolume(acceptedLeft, acceptedRight))
    {
        left = acceptedLeft;
        right = acceptedRight;
    }
    WriteSetting(kLeftVolume, left);
    WriteSetting(kRightVolume, right);
}

void CVxAudioView::VolumeUp()
{
    // Counts from the stored values. WriteVolume stores what the engine accepted, so pressing on
    // at the limit does not push them further.
    WriteVolume(ReadSetting(kLeftVolume) + kVolumeStep, ReadSetting(kRightVolume) + kVolumeStep);
}

void CVxAudioView::VolumeDown()
{
    WriteVolume(ReadSetting(kLeftVolume) - kVolumeStep, ReadSetting(kRightVolume) - kVolumeStep);
}

void CVxAudioView::DefaultVolume()
{
    WriteVolume(0, 0);
}

void CVxAudioView::OnInsertSilence()
{
    if (!m_pCurrentClip)
        return;
    StopTransport();
    if (m_audio.InsertSilence(m_pCurrentClip->m_nBuffer, m_nSilenceLength))
        m_pCurrentClip->m_nClipEnd += m_nSilenceLength;
    m_doc.ApplyClipTimes(m_pCurrentClip, m_nSilenceLength);
}

// ---- Commands, messages, keys ---------------------------------------------------------------------------

void CVxAudioView::ExtendSelection(CLektoDoc& doc, CAudioCtl& audio, bool bEnd)
{
    TraceLog(bEnd ? QStringLiteral("Selection end.\n") : QStringLiteral("Selection start.\n"));
    // The document works out the new range first. The engine is told only when that worked and a
    // selection exists, so that both hold the same range.
    if ((bEnd ? doc.ExtendSelectionEnd() : doc.ExtendSelectionStart()) && doc.m_pSelection)
        audio.SetSelection(doc.m_nMainBuffer, doc.m_pSelection->GetStartPosition(),
                           doc.m_pSelection->GetEndPosition(), false);
}

bool CVxAudioView::OnCommand(int id)
{
    ForgetLeftClip();
    switch (id)
    {
    case kStartSelection:
    case kEndSelection:
        ExtendSelection(m_doc, m_audio, id == kEndSelection);
        return true;
    case kClearSelection:
        m_doc.ClearSelection();
        return true;
    case kInsertSilence:
        OnInsertSilence();
        return true;
    case kEditFind:
        // The command travels inside a hint to all views, because the find dialog is opened by the
        // text view and not here.
        m_doc.UpdateAllViews(nullptr, HintWithCommand(kHintTextElement, kEditFind));
        return true;
    case kEditCopy:
        m_doc.CopyAudio();
        return true;
    case kEditCut:
        m_doc.DeleteSelectedAudio();
        return true;
    case kEditPaste:
        m_doc.PasteAudio();
        return true;
    case kEditUndo:
        // Taken without any effect, since true keeps SendCommand from passing the command on.
        return true;
    default:
        return false;
    }
}

int CVxAudioView::OnMessage(int message)
{
    ForgetLeftClip();
    // Remote messages are turned into commands, so they take the same route as keys. Others are
    // ignored, and the answer is 0 either way.
    switch (message)
    {
    case AudioViewMsg::kRemotePlay:
        SendCommand(kPlay);
        break;
    case AudioViewMsg::kRemoteRewind:
        SendCommand(kSkipBack);
        break;
    case AudioViewMsg::kRemoteStop:
        SendCommand(kStop);
        break;
    case AudioViewMsg::kRemoteRecord:
        SendCommand(kRecord);
        break;
    case AudioViewMsg::kRemoteNextParagraph:
        SendCommand(kNextParagraph);
        break;
    default:
        break;
    }
    return 0;
}

bool CVxAudioView::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    ForgetLeftClip();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    // The modifiers choose the table. Ctrl with Shift knows only C, and Ctrl alone has its own
    // table and goes no further. Shift falls through to the plain keys when its table has no
    // entry, so Shift+Home works like Home. False leaves the key to the caller.
    if (ctrl && shift)
    {
        if (key != Qt::Key_C)
            return false;
        m_doc.ClearSelection();
        return true;
    }
    if (ctrl)
    {
        switch (key)
        {
        case Qt::Key_Backspace:
            SendCommand(kAudioBack);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            SendCommand(kAudioForward);
            return true;
        case Qt::Key_PageUp:
            StopAndSend(kPriorMark);
            return true;
        case Qt::Key_PageDown:
            StopAndSend(kNextMark);
            return true;
        case Qt::Key_End:
            StopAndSend(kGoToClipEndB);
            return true;
        case Qt::Key_Home:
            StopAndSend(kGoToClipStartB);
            return true;
        case Qt::Key_Up:
            StopAndSend(kPriorParagraph);
            return true;
        case Qt::Key_Down:
            StopAndSend(kNextParagraph);
            return true;
        default:
            return false;
        }
    }
    if (shift)
    {
        switch (key)
        {
        case Qt::Key_X:
            m_doc.PreviewPhraseBoundary(false);
            return true;
        // Shift with a bracket key may be reported as the brace or as the bracket, depending on
        // the keyboard, so both are listed.
        case Qt::Key_BraceLeft:
        case Qt::Key_BracketLeft:
            StopAndSend(kAudioStart);
            return true;
        case Qt::Key_BraceRight:
        case Qt::Key_BracketRight:
            StopAndSend(kAudioEnd);
            return true;
        default:
            break;
        }
    }
    switch (key)
    {
    case Qt::Key_PageUp:
        StopAndSend(kPreviousPage);
        return true;
    case Qt::Key_PageDown:
        StopAndSend(kNextPage);
        return true;
    case Qt::Key_End:
        StopAndSend(kGoToClipEndA);
        return true;
    case Qt::Key_Home:
        StopAndSend(kGoToClipStartA);
        return true;
    case Qt::Key_Left:
        StopAndSend(kSkipBack);
        return true;
    case Qt::Key_Up:
        StopAndSend(kPriorPauseFirst);
        return true;
    case Qt::Key_Right:
        StopAndSend(kSkipForward);
        return true;
    case Qt::Key_Down:
        StopAndSend(kNextPauseFirst);
        return true;
    case Qt::Key_Delete:
        SendCommand(kEditCut);
        return true;
    case Qt::Key_1:
        SendCommand(kNewNavPoint);
        return true;
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
        // The commands for new nav points follow one another: key 1 sends kNewNavPoint itself, and
        // key 4 sends the id three above it.
        SendCommand(kNewNavPoint + (key - Qt::Key_1));
        return true;
    case Qt::Key_7:
    case Qt::Key_QuoteLeft:
        SendCommand(kStartParagraph);
        return true;
    case Qt::Key_8:
        SendCommand(kStartSpecial);
        return true;
    case Qt::Key_9:
    case Qt::Key_P:
        SendCommand(kStartPage);
        return true;
    case Qt::Key_B:
        SendCommand(kSetBookMark);
        return true;
    case Qt::Key_G:
        StopAndSend(kGotoPage);
        return true;
    case Qt::Key_R:
        m_audio.ResetMeter();
        return true;
    case Qt::Key_T:
        SpeakTime();
        return true;
    case Qt::Key_V:
        SendCommand(kSelfVoicing);
        return true;
    case Qt::Key_X:
        m_doc.PreviewPhraseBoundary(true);
        return true;
    case Qt::Key_Period:
        // The stop goes first, because with auto sync on PlayPhrase plays only from an idle
        // transport.
        SendCommand(kStop);
        PlayPhrase();
        return true;
    case Qt::Key_BracketLeft:
        SendCommand(kStartSelection);
        return true;
    case Qt::Key_BracketRight:
        SendCommand(kEndSelection);
        return true;
    default:
        return false;
    }
}

bool CVxAudioView::eventFilter(QObject* watched, QEvent* event)
{
    UpdateSelectionText();
    if (event->type() == QEvent::KeyPress)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        // A key that is taken ends here and the control never sees it, so Home and the arrow keys
        // move the audio instead of the row in the clip list.
        if (HandleKey(key->key(), key->modifiers()))
            return true;
        if (key->key() == Qt::Key_Space)
            TogglePlay(key->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}

void CVxAudioView::contextMenuEvent(QContextMenuEvent* event)
{
    // Stopped before the menu comes up, and StartPlayback starts nothing as long as the menu query
    // says that one is open.
    SendCommand(kStop);
    // The audio view's menu of the program's menu table: each item's state comes from the command route,
    // and a chosen item goes along it.
    if (CMainFrame* main = MainFrame())
        main->TrackContextMenu(kMenuAudioContext, event->globalPos());
}

void CVxAudioView::closeEvent(QCloseEvent* event)
{
    // Saved before the base class handles the event, while the view still has its place on the
    // screen.
    SaveLayout();
    QWidget::closeEvent(event);
}
