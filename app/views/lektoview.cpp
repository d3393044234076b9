/*
 * Shows the book's text as a read-only page and keeps it in step with the document's current
 * position, scrolling to, selecting or speaking the element there. The document's hints arrive in
 * OnUpdate: an element found on the page is shown at once, while one that is not there makes the
 * view load new HTML from the document. A loaded page completes only on a later pass of the event
 * loop, so work on elements waits for m_bComplete, and posted work carries the page's generation
 * number and is dropped once a newer page has replaced it. Clicks and search matches go the other
 * way, handing the element's smilref to the document, which then navigates. m_range is the piece
 * of text being shown or spoken; it holds positions of the present page, so it is reset whenever a
 * page is loaded.
 */
#include "app/views/lektoview.h"

#include "app/dialogs/finddlg.h"
#include "app/views/textaccessible.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/records/textinfo.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace
{
// Command numbers that are sent on from here or recognised when they arrive. OnUpdate reads them
// from the upper 16 bits of a hint, so a number used there has to stay below 65536, as 57636 does.
constexpr int kCmdPlay = 33102;
constexpr int kCmdStop = 33103;
constexpr int kCmdStopTransport = 33101;
constexpr int kCmdPriorPause = 33121;
constexpr int kCmdNextPause = 33124;
constexpr int kCmdEditFind = 57636;

QString YesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

CLektoView::CLektoView(CLektoDoc& doc, CSpeechEngine& speech, QWidget* parent)
    : QTextBrowser(parent), m_doc(doc), m_speech(speech)
{
    // The browser must not follow links itself: a click is answered in mouseReleaseEvent, which
    // moves the document instead of replacing the page.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A screen reader reviews the view as a read-only document named for what it shows.
    CTextViewAccessible::InstallFactory();
    setAccessibleName(QStringLiteral("Text"));
    // The document is given this pointer here, and the destructor takes it back with RemoveView.
    m_doc.AddView(this);
}

CLektoView::~CLektoView()
{
    // The dialog's callback, set in OnEditFind, captures this, so the dialog has to be closed
    // before the view is gone.
    FindDialog::CloseFor(this);
    m_doc.RemoveView(this);
}

int CLektoView::GetOpenViewBit() const
{
    return kViewText;
}

// ---- Seams -----------------------------------------------------------------------------------------------

void CLektoView::SendCommand(int id)
{
    // The view's own handler comes first. Only a command it does not know goes on, to the
    // installed sink if there is one and otherwise to the document frame.
    if (OnCmdMsg(id))
        return;
    if (m_commandSink)
        m_commandSink(id);
    else
        TheDocFrame().SendCommand(id);
}

void CLektoView::PostCommand(int id)
{
    // Runs the command on the next pass of the event loop, after the current event handler has
    // returned. The timer is bound to this, so a command still waiting is dropped when the view is
    // destroyed.
    QTimer::singleShot(0, this, [this, id] { SendCommand(id); });
}

Qt::KeyboardModifiers CLektoView::Modifiers() const
{
    // Without an installed source this asks for the keyboard's state at the moment of the call,
    // not for the state stored with the last event.
    return m_modifiers ? m_modifiers() : QGuiApplication::queryKeyboardModifiers();
}

bool CLektoView::IsActiveView() const
{
    // A view with no activity test installed counts as active.
    return m_isActive ? m_isActive() : true;
}

bool CLektoView::EvaluateSpeak() const
{
    // Speech is used only if the document reads its text that way, and then in two cases: the book
    // has no audio, or this view is active and the transport is idle. With audio playing the
    // result is false, so the voice does not talk over the recording.
    return m_doc.ReadsTextBySpeech() &&
           ((IsActiveView() && m_doc.m_nTransport == kTransportStateIdle) || !m_doc.m_bHasAudio);
}

// ---- Updates ---------------------------------------------------------------------------------------------

void CLektoView::OnInitialUpdate()
{
    // This points at the document's own record, not at a copy, so the id read through it later is
    // the one the document holds at that time.
    m_pTextRef = &m_doc.m_currentText;
    // The book text around the current position is loaded at once, so that a view opened in the middle of
    // a book shows the element playback is on (not an empty page that misses it and skips a paragraph). A
    // view made while its book opened has that page already: the first text element built it.
    if (!m_pTextRef->m_bstrId.isEmpty() && !m_pTextRef->m_bstrSrc.isEmpty() && !IsBookPageCurrent())
        UpdateBookText();
}

void CLektoView::OnUpdate(CDocView* sender, quint32 hint, void* hintObject)
{
    (void)sender;
    (void)hintObject;
    TraceLog(QStringLiteral("Updating Text View.\n"));
    m_pTextRef = &m_doc.m_currentText;
    // The first two hints are compared as whole values, the rest as bits. The first branch that
    // fits wins, so a hint with both the stop and the play bit only stops.
    if (hint == kHintDefaultLayout)
    {
        WriteViewRect(QStringLiteral("Text"), CViewRect{3300, 0, 9900, 4500});
        RestoreViewPosition();
    }
    else if (hint == kHintClosing)
        SaveViewPosition();
    else if (hint & kHintStop)
    {
        m_bPlayWhenLoaded = false;
        StopPlaying();
    }
    else if (hint & kHintPlay)
    {
        TraceLog(QStringLiteral("Starting text playback.\n"));
        m_bSpeak = SpeaksElements() && EvaluateSpeak();
        SetPlayState(1);
        // Playback asked for while the page is still loading is remembered here, and
        // OnDocumentComplete starts it. On a complete page the flag is cleared.
        m_bPlayWhenLoaded = !m_bComplete;
        TraceLog(QStringLiteral("Speak text = ") + YesNo(m_bSpeak) + QStringLiteral(".\n"));
    }
    else if (hint & kHintPlayPhrase)
    {
        TraceLog(QStringLiteral("Play phrase command recieved.\n"));
        CurrentPhrase();
    }
    else if (hint & kHintTextElement)
    {
        if (m_pTextRef->m_bstrId.isEmpty() || m_pTextRef->m_bstrSrc.isEmpty())
        {
            TraceLog(QStringLiteral("Error, file name or id has 0 length.\n"));
            return;
        }
        // Generation 0 means no page has been built yet. The element needs no further work here,
        // because the completion of the new page looks it up.
        if (m_page.Generation() == 0)
        {
            UpdateBookText();
            return;
        }
        // An element announced during loading is not lost: OnDocumentComplete reads the id from
        // the document's record. After a refused completion no such call is coming, so the page
        // has to be built again here as soon as the document is complete.
        if (!m_bComplete)
        {
            if (m_bCompletionRefused && m_doc.m_bComplete)
            {
                UpdateBookText();
                return;
            }
            TraceLog(QStringLiteral("HTML document is incomplete.\n"));
            return;
        }
        // The upper half of the hint may carry a command: with 33121 there, for example,
        // PriorPhrase runs. A non-zero command ends the update even if it is none of those listed,
        // so the element is not looked up as well.
        if (const int command = static_cast<int>(hint >> 16); command != 0)
        {
            if (command == kCmdPriorPause || command == TextViewCmd::kPriorPhrase)
                PriorPhrase();
            else if (command == kCmdNextPause || command == TextViewCmd::kNextPhrase)
                NextPhrase();
            else if (command == kCmdStopTransport)
                StopPlaying();
            else if (command == kCmdEditFind)
                OnEditFind();
            return;
        }
        // A repeated hint for the same element stops here, which keeps m_range and the scroll
        // position as they are.
        if (m_pTextRef->m_bstrId == m_strCurrentId)
        {
            TraceLog(QStringLiteral("Text source ID has not changed.\n"));
            return;
        }
        m_strCurrentId = m_pTextRef->m_bstrId;
        m_nCurrentElement = -1;
        TraceLog(QStringLiteral("Getting current element with an ID of \"") + m_strCurrentId +
                 QStringLiteral("\".\n"));
        // Only part of the book may be on the page. An id that is missing from it leads to a new
        // page around the current position, whose completion then selects the element.
        if (m_page.FindById(m_strCurrentId) >= 0)
        {
            TraceLog(QStringLiteral("Text element found.\n"));
            UpdateCurrentElement();
        }
        else
        {
            TraceLog(QStringLiteral("Text element not found, updating book text.\n"));
            UpdateBookText();
        }
    }
    TraceLog(QStringLiteral("Text View Update Complete.\n"));
}

// Makes the element named by the document's record the current one and takes its text as m_range.
// On failure it returns early; a caller sees from a negative m_nCurrentElement that the id is not
// on the page.
void CLektoView::UpdateCurrentElement()
{
    if (!m_bComplete || !m_pTextRef)
        return;
    TraceLog(QStringLiteral("Getting new text from element ") + m_pTextRef->m_bstrId + QStringLiteral(".\n"));
    m_strCurrentId = m_pTextRef->m_bstrId;
    m_nCurrentElement = m_page.FindById(m_strCurrentId);
    if (m_nCurrentElement < 0)
    {
        TraceLog(QStringLiteral("Error, failed to get IHTMLElement interface.\n"));
        return;
    }
    // A par whose text is the book's "start" marker is never shown: playback moves on to the next par.
    if (m_strCurrentId == QLatin1String("start"))
    {
        NavigateSmil(kPosNext);
        return;
    }
    m_range = m_page.Range(*document(), m_nCurrentElement);
    if (m_range.isNull())
    {
        TraceLog(QStringLiteral("Error, unable to move to element text: id=\"") + m_strCurrentId +
                 QStringLiteral("\".\n"));
        return;
    }
    m_bSpeak = SpeaksElements() && EvaluateSpeak();
    TraceLog(QStringLiteral("Speak text = ") + YesNo(m_bSpeak) + QStringLiteral(".\n"));
    // Scrolling and selecting the whole element are done here only when it is not going to be
    // spoken.
    if (!m_bSpeak)
    {
        ScrollToRange(m_range, m_bScrollToTop);
        if (m_bSelectText)
            setTextCursor(m_range);
    }
    if (SpeaksElements())
    {
        // Emptied even when nothing will be spoken, so that the document does not keep the text of
        // the element before.
        m_doc.m_strSpeechText.clear();
        if (m_bSpeak)
        {
            QString text;
            m_nSpokenLength = GetRangeText(text);
            m_doc.m_strSpeechText = text;
        }
    }
    if (g_bTrace)
    {
        QString text;
        GetRangeText(text);
        TraceLog(QStringLiteral("Selected text:\n") + text + QStringLiteral("\n"));
    }
}

// Fetches the book's HTML and starts loading it. Speech stops first, since it may be reading text
// that is about to be replaced. When the document returns no HTML, the present page and its state
// stay as they are.
void CLektoView::UpdateBookText()
{
    TraceLog(QStringLiteral("Updating book text.\n"));
    m_speech.Stop();
    if (!m_pTextRef)
    {
        TraceLog(QStringLiteral("No text.\n"));
        return;
    }
    QString html;
    if (m_doc.GetBookHtml(html) > 0)
    {
        TraceLog(html + QStringLiteral("\n\n"));
        m_bComplete = false;
        m_range = QTextCursor();
        m_nCurrentElement = -1;
        if (!LoadHtmlText(html))
            TraceLog(QStringLiteral("Error, Failed to load HTML.\n"));
        else
        {
            // The stamp and folder record which source the page was made from, for
            // IsBookPageCurrent. They must be set after LoadHtmlText, which clears the stamp; the
            // page's completion is posted and so runs later than this.
            m_pageTextStamp = m_doc.GetSourceStamp(kBookFileText);
            m_strPageFolder = m_doc.m_bstrBookFolder;
        }
    }
    TraceLog(QStringLiteral("Completed updating text.\n"));
}

// True when building the page again would bring nothing new: the text file has the same stamp, the
// book folder is the same and the wanted id is on the page. Without a stamp, as after a refused
// completion, the answer is false.
bool CLektoView::IsBookPageCurrent() const
{
    return m_pageTextStamp && m_pTextRef && m_pageTextStamp == m_doc.GetSourceStamp(kBookFileText) &&
           m_strPageFolder == m_doc.m_bstrBookFolder && m_page.FindById(m_pTextRef->m_bstrId) >= 0;
}

// Builds the page at once but posts its completion. The old range and element index are dropped
// first, because they refer to the text being replaced.
bool CLektoView::LoadHtmlText(const QString& html)
{
    TraceLog(QStringLiteral("Loading HTML text.\n"));
    m_pageTextStamp.reset();
    m_bCompletionRefused = false;
    m_range = QTextCursor();
    m_nCurrentElement = -1;
    m_page.Build(*document(), PageHtml(html), m_doc.m_bstrBookFolder);
    OnPageBuilt();
    // The number is captured by value. If page 5 is followed by page 6 before the timer fires, the
    // call for 5 finds 6 in place and returns.
    const int generation = m_page.Generation();
    QTimer::singleShot(0, this, [this, generation] { OnDocumentComplete(generation); });
    return true;
}

void CLektoView::OnDocumentComplete(int generation)
{
    if (generation != m_page.Generation())
        return; // a newer page replaced it before it completed
    TraceLog(QStringLiteral("HTML Document \"") + m_doc.m_bstrBookFolder + QStringLiteral("\" complete.\n"));
    // Taken before the navigation below, so that the decision to go on playing rests on the state
    // in which the page arrived.
    const int playState = GetPlayState();
    m_range = QTextCursor();
    if (!m_doc.m_bComplete)
    {
        // The page stays incomplete: the view's initial update, should it come later, or the first element
        // asked for once the book is complete builds it again.
        m_pageTextStamp.reset();
        m_bCompletionRefused = true;
        StopPlaying();
        m_speech.Stop();
        return;
    }
    // A cursor at the document's start gives a non-null range even before an element is found;
    // FindText, MoveRange and SpeakSentence all refuse to work with a null one.
    m_range = QTextCursor(document());
    m_strCurrentId.clear();
    m_strTitle = m_doc.GetBookTitle();
    document()->setMetaInformation(QTextDocument::DocumentTitle, m_strTitle);
    m_bComplete = true;
    if (!m_pTextRef)
        m_pTextRef = &m_doc.m_currentText;

    // A start id overrides the current position once. Its element is selected, the document is
    // moved to the matching smilref, and the id is then cleared so that later pages follow the
    // document's position again.
    if (!m_doc.m_strStartId.isEmpty())
    {
        m_pTextRef->m_bstrId = m_doc.m_strStartId;
        UpdateCurrentElement();
        if (m_nCurrentElement >= 0)
        {
            const QString smilref = m_page.Elements()[m_nCurrentElement].smilref;
            if (!smilref.isEmpty())
                m_doc.NavigateSmilByRef(smilref);
        }
        m_doc.m_strStartId.clear();
    }
    else
        UpdateCurrentElement();

    // Compared with this page's number and then reset, so the mark left by FindText serves one
    // completed page at most.
    const bool bSearchLoadedPage = m_nFindLoadGeneration == generation;
    m_nFindLoadGeneration = 0;
    if (m_nCurrentElement < 0)
    {
        // A fresh page around the current position still lacks its element: the document moves on to a par
        // whose text is shown.
        PostCommand(kCmdNextParagraph);
        return;
    }
    // Two reasons to play: a request that came while the page was loading, or a view that was
    // already playing when the page was replaced. StartPlaying does nothing without a current
    // element, hence the check above.
    if (m_bPlayWhenLoaded || playState == 1)
        StartPlaying();
    m_bPlayWhenLoaded = false;
    // A search that went on into the rest of the book loaded this page around the element it found: the
    // match is found again inside that element, and only in this page.
    if (bSearchLoadedPage && !FindInPage(m_strFindText, m_bSearchDown, m_bMatchCase))
        EndFailedSearch();
}

// Scrolls so that the range's start lies at the top edge of the viewport, or its end at the bottom
// edge.
void CLektoView::ScrollToRange(const QTextCursor& range, bool bTop)
{
    QScrollBar* bar = verticalScrollBar();
    if (!bar)
        return;
    QTextCursor edge(range);
    edge.setPosition(bTop ? range.selectionStart() : range.selectionEnd());
    // cursorRect is relative to the viewport, so the distance is added to the present scroll
    // value. At value 400, a start 150 below the top gives 550. For the other edge, a bottom of
    // 700 in a viewport 500 high gives 400 + 700 - 500 = 600. The scroll bar limits the value to
    // its range.
    const QRect rect = cursorRect(edge);
    if (bTop)
        bar->setValue(bar->value() + rect.top());
    else
        bar->setValue(bar->value() + rect.bottom() - viewport()->height());
}

// ---- Clicks ----------------------------------------------------------------------------------------------

void CLektoView::mouseReleaseEvent(QMouseEvent* event)
{
    QTextBrowser::mouseReleaseEvent(event);
    // Checked after the base class has handled the release: a drag that selected text is not a
    // click and must not move playback.
    if (event->button() != Qt::LeftButton || textCursor().hasSelection())
        return;
    const int position = cursorForPosition(event->position().toPoint()).position();
    const int index = m_page.SmilElementAt(position);
    if (index < 0)
        return;
    // Posted: the navigation runs after the widget's own handling of the click has returned.
    const int generation = m_page.Generation();
    QTimer::singleShot(0, this, [this, index, generation] { OnElementClick(index, generation); });
}

// Moves the document to the element with this index; FindInPage calls it too, for a match. An
// index is valid only in the page it was taken from, which is why the generation comes with it.
void CLektoView::OnElementClick(int index, int generation)
{
    if (generation != m_page.Generation())
    {
        TraceLog(QStringLiteral("Dropping a click on a page that was replaced.\n"));
        return;
    }
    // Must be read before the stop command below, which ends playback. It decides whether playback
    // is started again from the new place.
    const bool wasPlaying = m_doc.m_nTransport2 == 1 || m_doc.m_nTransport == kTransportStatePlaying;
    m_doc.OnAudioCommand(kCmdStop);
    if (index >= 0 && index < static_cast<int>(m_page.Elements().size()))
    {
        // A copy of the string, since the navigation below can lead to a new page and with it a
        // new element list.
        const QString smilref = m_page.Elements()[index].smilref;
        if (!smilref.isEmpty())
        {
            ResetWordPositions();
            TraceLog(QStringLiteral("Element clicked: \"") + smilref + QStringLiteral("\".\n"));
            m_doc.NavigateSmilByRef(smilref);
        }
    }
    if (wasPlaying)
        m_doc.OnAudioCommand(kCmdPlay);
}

// ---- Moving and speaking ---------------------------------------------------------------------------------

int CLektoView::GetRangeText(QString& text) const
{
    // Cleared first, so a null range gives an empty text and length 0.
    text.clear();
    if (m_range.isNull())
        return 0;
    text = m_range.selectedText();
    // Block and line separators read as spaces.
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char(' ');
    // Only leading white space is removed and the returned length is counted afterwards: "
    // Chapter 1 " gives "Chapter 1 " and 10. Offsets in this text can therefore differ from
    // positions in the document.
    qsizetype lead = 0;
    while (lead < text.size() && text.at(lead).isSpace())
        ++lead;
    text.remove(0, lead);
    return static_cast<int>(text.size());
}

void CLektoView::SpeakRange()
{
    QString text;
    if (GetRangeText(text) == 0)
        return;
    // A single character is spelled, so that a punctuation mark or letter can be heard. The mode
    // is switched back after Speak unless the user has turned spelling on.
    if (text.size() == 1)
        m_speech.SetSpellMode(1);
    m_speech.Speak(text);
    if (!m_bSpellMode)
        m_speech.SetSpellMode(0);
}

// Moves the start of m_range by count units (1 character, 2 word, 3 block; a negative count goes
// back) and then sets a new end from there. With "big" selected in "a big dog", the values 2, 1,
// 2, 1 move the start from 2 to 6 and the end to 9, which selects "dog". The current element's
// index is not changed.
void CLektoView::MoveRange(int unit, int count, int endUnit, int endCount)
{
    if (m_range.isNull())
        return;
    ResetWordPositions();
    const auto move = [](QTextCursor& cursor, int kind, int n, QTextCursor::MoveMode mode)
    {
        QTextCursor::MoveOperation forward = QTextCursor::NoMove;
        QTextCursor::MoveOperation backward = QTextCursor::NoMove;
        if (kind == 1)
        {
            forward = QTextCursor::NextCharacter;
            backward = QTextCursor::PreviousCharacter;
        }
        else if (kind == 2)
        {
            forward = QTextCursor::NextWord;
            backward = QTextCursor::PreviousWord;
        }
        else if (kind == 3)
        {
            forward = QTextCursor::NextBlock;
            backward = QTextCursor::PreviousBlock;
        }
        if (n > 0 && forward != QTextCursor::NoMove)
            cursor.movePosition(forward, mode, n);
        else if (n < 0 && backward != QTextCursor::NoMove)
            cursor.movePosition(backward, mode, -n);
    };
    if (unit >= 1 && unit <= 3 && count != 0)
    {
        QTextCursor start(m_range);
        start.setPosition(m_range.selectionStart());
        move(start, unit, count, QTextCursor::MoveAnchor);
        m_range = start;
        ScrollToRange(m_range, m_bScrollToTop);
    }
    // The range must be empty at its start before the end is extended, since KeepAnchor measures
    // from the anchor. This matters when the start was not moved and the old selection is still
    // there.
    CollapseRange(true);
    // For words the end is the end of the word at the start, and endCount is not used. Moving on
    // to the next word would take in the space between them.
    if (endUnit == 2)
        m_range.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    else
        move(m_range, endUnit, endCount, QTextCursor::KeepAnchor);
    if (m_bSelectText && endUnit >= 1 && endUnit <= 3)
        setTextCursor(m_range);
}

void CLektoView::CollapseRange(bool bToStart)
{
    if (m_range.isNull())
        return;
    m_range.setPosition(bToStart ? m_range.selectionStart() : m_range.selectionEnd());
}

// False tells NextPhrase and PriorPhrase that no sentence was available, and they then navigate
// the document. True means that they should leave the position alone.
bool CLektoView::SpeakSentence(int code)
{
    if (!m_bComplete || m_range.isNull() || m_nCurrentElement < 0)
        return false;
    if (m_doc.m_bHasAudio && (!IsActiveView() || m_doc.m_nTransport != kTransportStateIdle))
        return true; // the audio plays instead
    ResetWordPositions();
    // The range may have been narrowed to a word or character, so it is set back to the whole
    // element before the sentence step.
    m_range = m_page.Range(*document(), m_nCurrentElement);
    return m_speech.SaySentence(code) != 0;
}

void CLektoView::StartPlaying()
{
    if (m_nCurrentElement >= 0)
        SetPlayState(1);
}

void CLektoView::StopPlaying()
{
    SetPlayState(0);
}

void CLektoView::NextPhrase()
{
    // Play state is remembered and set to 0 during the move, then set back to 1 if it was 1.
    const int playState = GetPlayState();
    SetPlayState(0);
    const Qt::KeyboardModifiers modifiers = Modifiers();
    // With Alt or Ctrl held the sentence step is skipped altogether, and the move goes straight to
    // the next element.
    if ((modifiers & (Qt::AltModifier | Qt::ControlModifier)) || !SpeakSentence(kPosNext))
        NavigateSmil(kPosNext);
    if (playState == 1)
        SetPlayState(1);
}

void CLektoView::PriorPhrase()
{
    const int playState = GetPlayState();
    SetPlayState(0);
    TraceLog(QStringLiteral("Finding prior phrase.\n"));
    const Qt::KeyboardModifiers modifiers = Modifiers();
    if ((modifiers & (Qt::AltModifier | Qt::ControlModifier)) || !SpeakSentence(kPosPrior))
    {
        NavigateSmil(kPosPrior);
        // Going back past the first sentence of an element should arrive at the last sentence of
        // the one before, not at its beginning.
        m_speech.MoveToSentence(kPosLast);
    }
    if (playState == 1)
        SetPlayState(1);
}

int CLektoView::NavigateSmil(int code)
{
    return m_doc.NavigateSmil(code);
}

void CLektoView::OnToggleSpelling()
{
    m_bSpellMode = !m_bSpellMode;
    m_speech.SetSpellMode(m_bSpellMode ? 1 : 0);
    if (m_bSpellMode)
        PlayOnSound();
    else
        PlayOffSound();
}

// Shift always means stop. Otherwise running speech is ended first, then a transport that is not
// idle, and only when neither is active is play sent.
void CLektoView::TogglePlay(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ShiftModifier)
    {
        StopPlaying();
        return;
    }
    if (m_speech.IsSpeaking())
    {
        m_speech.Stop();
        SendCommand(kCmdStop);
    }
    else if (m_doc.m_nTransport != 0 || m_doc.m_nTransport2 != 0)
        SendCommand(kCmdStop);
    else
        SendCommand(kCmdPlay);
}

// Searches the loaded page first and then, through the document, the rest of the book. A null
// range, as before a page completes, counts as not found.
bool CLektoView::FindText(const QString& text, bool bDown, bool bMatchCase)
{
    TraceLog(QStringLiteral("Searching in text view for \"") + text + QStringLiteral("\".\n"));
    if (m_range.isNull() || text.isEmpty())
        return false;
    if (FindInPage(text, bDown, bMatchCase))
        return true;
    const int generation = m_page.Generation();
    const bool bFound = m_doc.NavigateToTextElement(text, bDown, bMatchCase) != 0;
    // The element found may lie outside this page: the document's move then loaded the page around it.
    m_nFindLoadGeneration = bFound && m_page.Generation() != generation ? m_page.Generation() : 0;
    return bFound;
}

bool CLektoView::FindInPage(const QString& text, bool bDown, bool bMatchCase)
{
    if (m_range.isNull() || text.isEmpty())
        return false;
    // The current element's whole text: while it is read aloud the range holds only the word being said.
    const QTextCursor element =
        m_nCurrentElement >= 0 ? m_page.Range(*document(), m_nCurrentElement) : m_range;
    const int begin = element.selectionStart();
    const int end = element.selectionEnd();
    // The current element's own text is searched first: from its start (end, upward), or on from the last
    // match while that lies inside it.
    int from = bDown ? begin : end;
    // The last match counts only in the same page and inside the current element. In an element
    // from 100 to 200 with a match at 120 to 125, the search goes down from 125 or up from 120;
    // without such a match it starts at 100 or 200.
    if (!m_lastMatch.isNull() && m_nMatchGeneration == m_page.Generation() &&
        m_lastMatch.selectionStart() >= begin && m_lastMatch.selectionEnd() <= end)
        from = bDown ? m_lastMatch.selectionEnd() : m_lastMatch.selectionStart();
    QTextDocument::FindFlags flags;
    if (!bDown)
        flags |= QTextDocument::FindBackward;
    if (bMatchCase)
        flags |= QTextDocument::FindCaseSensitively;
    // The search runs on past the current element to the end (or upward, the start) of the page
    // and does not wrap around.
    const QTextCursor found = document()->find(text, from, flags);
    if (found.isNull())
        return false;
    TraceLog(QStringLiteral("Text found.\n"));
    const int generation = m_page.Generation();
    const int index = m_page.SmilElementAt(found.selectionStart());
    if (index >= 0)
        OnElementClick(index, generation);
    // The click can have led to a new page. The found cursor is kept and selected only if its page
    // is still there, because its positions mean nothing in another text.
    if (generation == m_page.Generation())
    {
        // The match itself is selected, so that the reader (and a screen reader) is on it.
        m_lastMatch = found;
        m_nMatchGeneration = generation;
        setTextCursor(found);
    }
    return true;
}

void CLektoView::EndFailedSearch()
{
    FindDialog::CloseFor(this);
    QApplication::beep();
}

void CLektoView::OnEditFind()
{
    // Playback stops in all views before the dialog opens, so the position does not move on while
    // the user types.
    m_doc.UpdateAllViews(nullptr, kHintStop);
    // Does nothing while a find dialog is open.
    FindDialog::Open(this, m_strFindText, m_bSearchDown,
                     [this](const CFindDlg::SRequest& request)
                     { OnFindNext(request.text, request.bDown, request.bMatchCase); });
}

void CLektoView::OnFindNext(const QString& text, bool bDown, bool bMatchCase)
{
    // Stored not only for the next opening of the dialog: OnDocumentComplete repeats the search
    // with these values when the match lay outside the loaded page.
    m_strFindText = text;
    m_bSearchDown = bDown;
    m_bMatchCase = bMatchCase;
    if (!FindText(text, bDown, bMatchCase))
        EndFailedSearch();
}

// ---- Keys and commands -----------------------------------------------------------------------------------

bool CLektoView::OnKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Turns a key into a command and posts it; true means the key was used. Left and Right work on
    // the range directly instead. Ctrl and Shift together match none of the branches and give
    // false.
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    int command = 0;
    if (ctrl && !shift)
    {
        switch (key)
        {
        case Qt::Key_PageUp:
            command = 32963;
            break;
        case Qt::Key_PageDown:
            command = 32962;
            break;
        case Qt::Key_End:
            command = 32953;
            break;
        case Qt::Key_Home:
            command = 32951;
            break;
        case Qt::Key_Up:
            command = kCmdPriorParagraph;
            break;
        case Qt::Key_Down:
            command = kCmdNextParagraph;
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Ctrl with an arrow steps by a word: the range moves first, because SpeakRange reads
            // whatever it then holds.
            MoveRange(2, key == Qt::Key_Left ? -1 : 1, 2, 1);
            StopPlaying();
            SpeakRange();
            return true;
        case Qt::Key_Period:
            OnToggleSpelling();
            return true;
        default:
            return false;
        }
    }
    else if (shift && !ctrl)
    {
        switch (key)
        {
        // Shift with a bracket key can be reported as the brace or as the bracket, depending on
        // the keyboard layout, so both are accepted.
        case Qt::Key_BraceLeft:
        case Qt::Key_BracketLeft:
            command = 33081;
            break;
        case Qt::Key_BraceRight:
        case Qt::Key_BracketRight:
            command = 33082;
            break;
        default:
            return false;
        }
    }
    else if (!ctrl && !shift)
    {
        switch (key)
        {
        case Qt::Key_PageUp:
            command = 32958;
            break;
        case Qt::Key_PageDown:
            command = 32959;
            break;
        case Qt::Key_End:
            command = 32952;
            break;
        case Qt::Key_Home:
            command = 32950;
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Steps by one character, which SpeakRange then spells because the text has length 1.
            MoveRange(1, key == Qt::Key_Left ? -1 : 1, 1, 1);
            StopPlaying();
            SpeakRange();
            return true;
        case Qt::Key_Up:
            command = TextViewCmd::kPriorPhrase;
            break;
        case Qt::Key_Down:
            command = TextViewCmd::kNextPhrase;
            break;
        case Qt::Key_Delete:
            command = kCmdEditCut;
            break;
        case Qt::Key_1:
            command = 32932;
            break;
        case Qt::Key_2:
        case Qt::Key_3:
        case Qt::Key_4:
        case Qt::Key_5:
        case Qt::Key_6:
            // The digit keys have consecutive codes, so key 4 gives 32933 + 2 = 32935. The command
            // numbers must stay consecutive as well.
            command = 32933 + (key - Qt::Key_2);
            break;
        case Qt::Key_G:
            command = 32960;
            break;
        case Qt::Key_P:
            command = 32940;
            break;
        case Qt::Key_QuoteLeft:
            command = 32938;
            break;
        case Qt::Key_BracketLeft:
            command = 32980;
            break;
        case Qt::Key_BracketRight:
            command = 32989;
            break;
        default:
            return false;
        }
    }
    else
        return false;
    // Posted, so that the key event is finished before the command can replace the page or open a
    // dialog.
    PostCommand(command);
    return true;
}

void CLektoView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & Qt::AltModifier)
    {
        event->ignore(); // menu keys reach the frame
        return;
    }
    const bool handled = OnKey(event->key(), modifiers);
    // OnKey has no case for the space bar. It is taken here, before the base class, which would
    // scroll a read-only page by a screenful.
    if (event->key() == Qt::Key_Space)
    {
        TogglePlay(modifiers);
        event->accept();
        return;
    }
    if (handled)
        event->accept();
    else
        QTextBrowser::keyPressEvent(event);
}

void CLektoView::contextMenuEvent(QContextMenuEvent* event)
{
    // Playback is ended before the menu opens, because exec runs its own event loop and the
    // position could otherwise move on behind the menu.
    if (m_doc.m_nTransport2 == 1)
        m_doc.UpdateAllViews(nullptr, kHintStop);
    SendCommand(kCmdStop);
    QMenu menu(this);
    QAction* clear = menu.addAction(tr("Clear Mark"));
    QAction* set = menu.addAction(tr("Set Mark"));
    QAction* note = menu.addAction(tr("Add Note"));
    clear->setEnabled(false);
    note->setEnabled(false);
    // exec returns null when the menu is dismissed, which does not equal the action, so nothing is
    // sent then.
    if (menu.exec(event->globalPos()) == set)
        SendCommand(33001);
}

QVariant CLektoView::loadResource(int type, const QUrl& name)
{
    // Only files of the book's folder and the installed "res" folder: a page never reaches elsewhere.
    const QUrl resolved = document()->baseUrl().resolved(name);
    if (!resolved.isLocalFile())
        return QVariant();
    const QString path = resolved.toLocalFile();
    if (!IsInsideRealFolder(path, m_doc.m_bstrBookFolder) &&
        !IsInsideRealFolder(path, TheAppCore().m_strCommonDataFolder + QStringLiteral("res/")))
        return QVariant();
    // Even inside these folders only images and style sheets are loaded; for other types the page
    // gets an empty result.
    if (type == QTextDocument::ImageResource || type == QTextDocument::StyleSheetResource)
        return QTextBrowser::loadResource(type, resolved);
    return QVariant();
}

// True means that the command was handled here; on false SendCommand passes it on. The two display
// switches only change a flag, which takes effect the next time an element is shown or the range
// moves.
bool CLektoView::OnCmdMsg(int id)
{
    switch (id)
    {
    case TextViewCmd::kSelectText:
        m_bSelectText = !m_bSelectText;
        return true;
    case TextViewCmd::kScrollTextToTop:
        m_bScrollToTop = !m_bScrollToTop;
        return true;
    case TextViewCmd::kSaveSelection:
        return true;
    case TextViewCmd::kToggleSpelling:
        OnToggleSpelling();
        return true;
    case kCmdEditCut:
        // Cut is carried out by the document, as the removal of a text element. The Delete key
        // posts this same command.
        m_doc.DeleteTextElement();
        return true;
    case kCmdEditFind:
    case TextViewCmd::kFindText:
        OnEditFind();
        return true;
    default:
        return false;
    }
}

// Reports the state for the commands this view handles itself; false leaves the state untouched
// for the others.
bool CLektoView::OnUpdateCmdUI(int id, SCmdState& state)
{
    switch (id)
    {
    case TextViewCmd::kSelectText:
        state.bEnabled = true;
        state.bChecked = m_bSelectText;
        return true;
    case TextViewCmd::kScrollTextToTop:
        state.bEnabled = true;
        state.bChecked = m_bScrollToTop;
        return true;
    case TextViewCmd::kSaveSelection:
    case kCmdEditCut:
        state.bEnabled = true;
        return true;
    case kCmdEditFind:
    case TextViewCmd::kFindText:
        // Find needs a complete page, since the search refuses a null range, and an installed
        // dialog to ask for the text.
        state.bEnabled = m_bComplete && FindDialog::IsInstalled();
        return true;
    default:
        return false;
    }
}
