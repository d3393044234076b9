/*
 * Reads the current element aloud through the shared speech engine and keeps a word highlight in
 * step with it. ShowCurrentElement hands the element's text to the engine and notes where it
 * begins in the document; SetPlayState then starts or stops the speech. While reading, a
 * single-shot timer polls for the end of speech and moves on to the next sentence or par, and word
 * events arrive through event() and move the highlight. The document's m_nTransport2 publishes the
 * reading state, while m_nPlayState records whether this view itself started the engine.
 */
#include "app/views/vxtxtview.h"

#include "app/childframe.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "platform/speech/speechbackend.h"

#include <QCloseEvent>
#include <QTextDocument>

namespace
{
// OnCmdMsg and OnUpdateCmdUI both switch on these ids, so a new speech command has to be added to
// both.
constexpr int kCmdSlowDown = 33109;
constexpr int kCmdSpeedUp = 33110;
constexpr int kCmdVolumeDown = 33111;
constexpr int kCmdVolumeUp = 33112;
constexpr int kCmdDefaultVolume = 33130;
constexpr int kCmdDefaultSpeed = 33131;
} // namespace

CVxTxtView::CVxTxtView(CLektoDoc& doc, CSpeechEngine& speech, QWidget* parent)
    : CLektoView(doc, speech, parent)
{
    // Single-shot, so each tick has to ask for the next one; OnTimer does so while the view is
    // still reading.
    m_readTimer.setSingleShot(true);
    connect(&m_readTimer, &QTimer::timeout, this, &CVxTxtView::OnTimer);
}

CVxTxtView::~CVxTxtView()
{
    // The engine is shared between views: one that is not reading leaves the speech and its notify
    // window alone.
    if (m_nPlayState == 1)
    {
        m_speech.Stop();
        m_speech.SetNotifyWindow(nullptr, TextViewCmd::kWordBoundary, 0, 0);
        m_doc.m_nTransport2 = 0;
    }
}

// The query looks up the active frame each time it is asked, so it follows later changes of frame;
// without a main window the view counts as inactive.
void ConnectTextViewToFrame(CLektoView* view, const QString& layoutName)
{
    view->SetActiveQuery(
        [view]
        {
            CMainFrame* main = theApp ? theApp->GetMainWnd() : nullptr;
            CChildFrame* active = main ? main->ActiveChildFrame() : nullptr;
            return active && active->GetActiveView() == view;
        });
    ConnectFrameLayout(view, layoutName);
    // The view is also the timer's context object, so the call is dropped if the view is destroyed
    // before the event loop runs it.
    QTimer::singleShot(0, view, [view] { view->OnInitialUpdate(); });
}

void CVxTxtView::Register()
{
    CChildFrame::SetViewFactory(0,
                                [](int kind, CLektoDoc& doc) -> QWidget*
                                {
                                    (void)kind;
                                    auto* view = new CVxTxtView(doc, theSpeechEngine);
                                    ConnectTextViewToFrame(view, QString::fromLatin1(kLayoutName));
                                    return view;
                                });
}

// ---- Updates ---------------------------------------------------------------------------------------------

void CVxTxtView::OnInitialUpdate()
{
    m_speech.SetNotifyWindow(nullptr, TextViewCmd::kWordBoundary, 0, 0);
    m_speech.SetSpellMode(0);
    ShowCurrentElement();
    RestoreViewPosition();
    CLektoView::OnInitialUpdate();
}

void CVxTxtView::UpdateCurrentElement()
{
    CLektoView::UpdateCurrentElement();
    ShowCurrentElement();
}

void CVxTxtView::ShowCurrentElement()
{
    if (m_nCurrentElement < 0 || !m_bComplete)
        return;
    m_speech.SetSentenceText(m_doc.m_strSpeechText);
    ResetWordPositions();
    if (!m_range.isNull())
    {
        const QTextCursor whole = m_page.Range(*document(), m_nCurrentElement);
        QString text;
        const int trimmed = GetRangeText(text);
        // Counted back from the element's end, so that leading characters left out of the speech
        // are skipped. With the end at 150 and 47 returned, speech offset 0 is document position
        // 103.
        m_nSpeechBase = whole.selectionEnd() - trimmed;
        if (m_bSpeak)
        {
            CollapseRange(true);
            ScrollToRange(whole, true);
            MoveRange(0, 0, 2, 1);
        }
    }
    // A change of element during reading carries on with the new text, which the engine must
    // already have been given above.
    if (m_doc.m_bAllowTts && m_doc.m_nTransport2 == 1)
        StartPlaying();
}

int CVxTxtView::GetPlayState() const
{
    return m_doc.m_nTransport2;
}

void CVxTxtView::SetPlayState(int state)
{
    // Recorded audio has priority: while it plays, a request to read turns into a stop.
    if (m_doc.m_nTransport == kTransportStatePlaying)
        state = 0;
    // The pending tick goes first, so that it cannot move the text on after the state has changed.
    m_readTimer.stop();
    if (m_nPlayState == 1)
    {
        m_speech.Stop();
        m_speech.SetNotifyWindow(nullptr, TextViewCmd::kWordBoundary, 0, 0);
    }
    m_nPlayState = state;
    if (state == 1)
    {
        m_speech.SetSelfVoicing(false);
        if (!m_bSpeak || !m_bComplete)
        {
            // m_nPlayState is already 1 here, so the nested call takes the full stop path: it
            // silences the engine, restores self-voicing and publishes state 0.
            SetPlayState(0);
            return;
        }
        // Set before the first sentence is spoken, so that its first word is reported too.
        m_speech.SetNotifyWindow(this, TextViewCmd::kWordBoundary, 0, 0);
        SpeakSentence(kPosCurrent);
        StartReadTimer(kReadTimerMs);
        TraceLog(QStringLiteral("Playing.\n"));
    }
    else if (state == 0)
    {
        m_speech.SetNotifyWindow(nullptr, TextViewCmd::kWordBoundary, 0, 0);
        m_speech.SetSelfVoicing(g_bSelfVoicing != 0);
        m_speech.Stop();
        TraceLog(QStringLiteral("Stopped.\n"));
    }
    // States other than 0 and 1 have no branch above: they end a running reading and are then just
    // recorded.
    m_doc.m_nTransport2 = m_nPlayState;
}

void CVxTxtView::StartReadTimer(int ms)
{
    m_readTimer.start(ms);
}

// Tries the next sentence of the element first and, with auto advance on, the next par when there
// is none. When navigation returns 0, all views are told to stop and no further tick is asked for.
void CVxTxtView::OnTimer()
{
    if (!m_bComplete)
        return;
    if (!m_speech.IsSpeaking())
    {
        if (!SpeakSentence(kPosNext) && m_doc.m_bAutoAdvance)
        {
            if (NavigateSmil(kPosNext) == 0)
            {
                m_doc.UpdateAllViews(nullptr, kHintStop);
                return;
            }
            CurrentPhrase();
        }
    }
    // Checked again because the navigation above can change the play state. Starting a running
    // timer restarts it, so there is never more than one tick pending.
    if (m_nPlayState == 1)
        StartReadTimer(kReadTimerMs);
}

void CVxTxtView::OnWordBoundary(int offset)
{
    if (!m_bComplete)
    {
        m_speech.Stop();
        return;
    }
    // Drops word reports that arrive after reading has stopped or the element has gone.
    if (m_range.isNull() || m_doc.m_nTransport2 != 1 || m_nCurrentElement < 0)
        return;
    TraceLog(QStringLiteral("Moving to next word: ") + QString::number(m_nWordBegin) + QStringLiteral(", ") +
             QString::number(offset) + QStringLiteral(".\n"));
    if (offset >= m_nWordBegin && offset < m_nWordEnd)
        return; // still inside the highlighted word
    // A lower offset than before means the engine started the text again; offsets count from the start of
    // the element's text either way.
    m_nWordBegin = offset;
    const QTextCursor whole = m_page.Range(*document(), m_nCurrentElement);
    // An offset past the text is held at the element's end, so the highlight cannot enter the next
    // element.
    const int position = std::min(m_nSpeechBase + offset, whole.selectionEnd());
    m_range = whole;
    m_range.setPosition(position);
    m_range.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    // The end of the word can lie beyond the element when no break separates the two; the
    // selection is then cut at the element's end.
    if (m_range.selectionEnd() > whole.selectionEnd())
    {
        m_range.setPosition(position);
        m_range.setPosition(whole.selectionEnd(), QTextCursor::KeepAnchor);
    }
    // The end is exclusive: a five-letter word at offset 12 gives 17, so reports from 12 to 16 are
    // ignored and 17 moves the highlight.
    m_nWordEnd = offset + static_cast<int>(m_range.selectedText().size());
    // An empty selection still covers one offset, so a repeated report of the same place is
    // ignored.
    if (m_nWordEnd == offset)
        m_nWordEnd = offset + 1;
    TraceLog(QStringLiteral("Word: \"") + m_range.selectedText() + QStringLiteral("\".\n"));
    if (m_bSelectText)
        setTextCursor(m_range);
}

// The notification says just that a word began; the offset is asked from the engine when the event
// is handled. Speech events with another message are consumed as well.
bool CVxTxtView::event(QEvent* event)
{
    if (event->type() == CSpeechNotifyEvent::EventType())
    {
        const auto* notify = static_cast<CSpeechNotifyEvent*>(event);
        if (notify->Message() == TextViewCmd::kWordBoundary)
            OnWordBoundary(m_speech.GetWordOffset());
        return true;
    }
    return CLektoView::event(event);
}

void CVxTxtView::closeEvent(QCloseEvent* event)
{
    if (m_doc.m_nTransport2 == 1)
        m_doc.UpdateAllViews(nullptr, kHintStop);
    SaveViewPosition();
    CLektoView::closeEvent(event);
}

void CVxTxtView::SaveViewPosition()
{
    m_doc.m_nOpenViews |= kViewText;
    SaveLayout();
}

void CVxTxtView::RestoreViewPosition()
{
    RestoreLayout();
}

// ---- Speech speed and volume -----------------------------------------------------------------------------

bool CVxTxtView::SpeechCommandsApply() const
{
    return IsActiveView() || !m_doc.m_bHasAudio;
}

// Both tries count from the value read at the start. From 50 going up, 51 is tried, and 52 if the
// engine still reports 50.
template <class Get, class Set> void CVxTxtView::StepSpeechSetting(int direction, Get get, Set set)
{
    const int value = get();
    // An engine whose scale is coarser than one step keeps the value it had: the step is tried once more,
    // twice as long. At the end of the scale neither try moves it.
    for (int step = 1; step <= 2; ++step)
    {
        // With tracing on, reading stops and the value from before the step is spoken, once for
        // each try.
        if (g_bTrace)
        {
            StopPlaying();
            m_speech.Speak(QString::number(value));
        }
        set(value + direction * step);
        const int now = get();
        if (direction < 0 ? now < value : now > value)
            break;
    }
}

void CVxTxtView::StepRate(int direction)
{
    StepSpeechSetting(
        direction, [this] { return m_speech.GetRate(); }, [this](int rate) { m_speech.SetRate(rate); });
}

void CVxTxtView::StepVolume(int direction)
{
    StepSpeechSetting(
        direction, [this] { return m_speech.GetVolume(); },
        [this](int volume) { m_speech.SetVolume(volume); });
}

bool CVxTxtView::OnCmdMsg(int id)
{
    switch (id)
    {
    case kCmdSlowDown:
    case kCmdSpeedUp:
    case kCmdVolumeDown:
    case kCmdVolumeUp:
    case kCmdDefaultSpeed:
    case kCmdDefaultVolume:
        if (!SpeechCommandsApply())
            return false; // the audio view's own commands
        // The two default commands set fixed values, rate 0 and volume 50, instead of stepping.
        if (id == kCmdSlowDown)
            SlowDown();
        else if (id == kCmdSpeedUp)
            SpeedUp();
        else if (id == kCmdVolumeDown)
            VolumeDown();
        else if (id == kCmdVolumeUp)
            VolumeUp();
        else if (id == kCmdDefaultSpeed)
            m_speech.SetRate(0);
        else
            m_speech.SetVolume(50);
        return true;
    default:
        return CLektoView::OnCmdMsg(id);
    }
}

bool CVxTxtView::OnUpdateCmdUI(int id, SCmdState& state)
{
    switch (id)
    {
    case kCmdSlowDown:
    case kCmdSpeedUp:
    case kCmdVolumeDown:
    case kCmdVolumeUp:
    case kCmdDefaultSpeed:
    case kCmdDefaultVolume:
        // The same condition as in OnCmdMsg, so a command is enabled here exactly when it would be
        // carried out there.
        if (!SpeechCommandsApply())
            return false;
        state.bEnabled = true;
        return true;
    default:
        return CLektoView::OnUpdateCmdUI(id, state);
    }
}
