#pragma once

#include "app/childframe.h"
#include "app/cmdtarget.h"
#include "app/views/textpage.h"
#include "document/book/dochost.h"
#include "model/xml/xmldomdoc.h"

#include <QPointer>
#include <QTextBrowser>
#include <QTextCursor>

#include <functional>
#include <optional>

class CLektoDoc;
class CSpeechEngine;
struct TEXTINFO;

// Commands and messages of the text views (the router and the document know them by the same number).
namespace TextViewCmd
{
constexpr int kScrollTextToTop = 33016; // "&Scroll Text to Top"
constexpr int kFindText = 33017;
constexpr int kSelectText = 32810;     // "&Select Text"
constexpr int kSaveSelection = 32983;  // "Save Selection"
constexpr int kPriorPhrase = 32964;    // "Prior Phrase"
constexpr int kNextPhrase = 32967;     // "Next Phrase"
constexpr int kToggleSpelling = 33267; // message: spell mode on and off
constexpr int kWordBoundary = 8003;    // message: word progress of the speech engine
} // namespace TextViewCmd

// The HTML text view: shows the book's text around the current position and keeps it in step with playback
// (the current par's text element is found by id, scrolled into view and selected), moves playback to the
// element under a click, moves through the text by character and word with the arrow keys while the speech
// engine says what was passed, and turns keys into document commands. It is the base of the spoken text
// view; the base class itself never reads aloud (its play-state operations do nothing).
class CLektoView : public QTextBrowser, public CDocView, public CCmdTarget, public CFrameLayoutSeams
{
    Q_OBJECT

public:
    CLektoView(CLektoDoc& doc, CSpeechEngine& speech, QWidget* parent = nullptr);
    ~CLektoView() override;

    // ---- CDocView ----
    void OnUpdate(CDocView* sender, quint32 hint, void* hintObject) override;
    int GetViewKind() const override { return 0; }
    int GetOpenViewBit() const override;

    // ---- CCmdTarget ----
    bool OnCmdMsg(int id) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;

    // ---- Seams the application (and tests) install ----
    // Where commands go: the main frame's router (TheDocFrame().SendCommand when none is set).
    void SetCommandSink(std::function<void(int)> sink) { m_commandSink = std::move(sink); }
    // Whether this view is the main window's active view; without a query it is.
    void SetActiveQuery(std::function<bool()> query) { m_isActive = std::move(query); }
    void SetModifierQuery(std::function<Qt::KeyboardModifiers()> query) { m_modifiers = std::move(query); }

    // ---- Operations ----
    virtual void OnInitialUpdate();
    void ClearCurrentId() { m_strCurrentId.clear(); }
    virtual bool IsActiveView() const;
    virtual void UpdateCurrentElement();
    void UpdateBookText();
    // Loads an HTML text as the page; page completion follows queued, as for a page a browser loaded.
    bool LoadHtmlText(const QString& html);
    // The queued completion of the page of the generation; a stale one (a newer page was loaded) is dropped.
    void OnDocumentComplete(int generation);
    // A click on the element of the page's table of the generation (posted; stale clicks are dropped).
    void OnElementClick(int index, int generation);
    // Searches the page from the current element (on from the last match while that lies inside it), then
    // the rest of the book; a match moves playback to its element and is selected. True when found.
    bool FindText(const QString& text, bool bDown, bool bMatchCase = false);
    // Find Text (57636, 33017): stops playback and opens the program's find dialog for this view; nothing
    // when a find dialog is already open.
    void OnEditFind();
    // A Find Next of the dialog: the text and direction become the view's; nothing found closes the dialog
    // with a beep.
    void OnFindNext(const QString& text, bool bDown, bool bMatchCase);
    int GetRangeText(QString& text) const;
    void SpeakRange();
    // Units: 1 character, 2 word, 3 sentence, others none.
    void MoveRange(int unit, int count, int endUnit, int endCount);
    void CollapseRange(bool bToStart);
    virtual void SetPlayState(int state) { (void)state; }
    virtual int GetPlayState() const { return 0; }
    bool SpeakSentence(int code);
    virtual void SaveViewPosition() {}
    virtual void RestoreViewPosition() {}
    void StartPlaying();
    void StopPlaying();
    void NextPhrase();
    void PriorPhrase();
    void CurrentPhrase() { SpeakSentence(13); }
    // A key (Qt key code) with the modifiers held; true when handled.
    bool OnKey(int key, Qt::KeyboardModifiers modifiers);
    void TogglePlay(Qt::KeyboardModifiers modifiers);
    int NavigateSmil(int code);
    void OnToggleSpelling();

    // ---- State, for the subclasses and tests ----
    CTextPage& Page() { return m_page; }
    bool IsComplete() const { return m_bComplete; }
    QString CurrentId() const { return m_strCurrentId; }
    int CurrentElement() const { return m_nCurrentElement; }
    QTextCursor TextRange() const { return m_range; }
    bool IsSpeakOn() const { return m_bSpeak; }
    QString FindTextString() const { return m_strFindText; }
    bool IsSearchDown() const { return m_bSearchDown; }
    bool m_bScrollToTop = true;
    bool m_bSelectText = true;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QVariant loadResource(int type, const QUrl& name) override;

    void SendCommand(int id);
    void PostCommand(int id);
    Qt::KeyboardModifiers Modifiers() const;
    // Whether to read aloud: TTS allowed, and this view active with the audio transport idle, or no audio.
    bool EvaluateSpeak() const;
    void ScrollToRange(const QTextCursor& range, bool bTop);
    void ResetWordPositions() { m_nWordBegin = m_nWordEnd = 0; }
    // The page part of FindText.
    bool FindInPage(const QString& text, bool bDown, bool bMatchCase);
    // A search that found nothing: the beep, and this view's find dialog closed.
    void EndFailedSearch();
    // Whether the text of this view's elements is what the speech engine reads. A view that shows other
    // text (braille) selects its current element and leaves the document's speech text alone.
    virtual bool SpeaksElements() const { return true; }
    // The HTML a page is built from, made of the book's page; the page's ids and smilrefs must stay.
    virtual QString PageHtml(const QString& html) { return html; }
    // The page was built (its element table matches the document); before its completion is posted.
    virtual void OnPageBuilt() {}
    // Whether the page is the book's page around the current text element, made from the book text as it is
    // now: built again, it would be the same page.
    bool IsBookPageCurrent() const;

    CLektoDoc& m_doc;
    CSpeechEngine& m_speech;
    CTextPage m_page;
    QTextCursor m_range;
    QString m_strCurrentId;
    int m_nCurrentElement = -1;
    bool m_bPlayWhenLoaded = false;
    bool m_bSpeak = false;
    bool m_bSpellMode = false;
    bool m_bComplete = false;
    int m_nSpokenLength = 0;
    int m_nWordBegin = 0;
    int m_nWordEnd = 0;
    QString m_strTitle;
    TEXTINFO* m_pTextRef = nullptr;
    // The last text searched for, its direction and case choice.
    QString m_strFindText;
    bool m_bSearchDown = true;
    bool m_bMatchCase = false;
    // The last match in the page of m_nMatchGeneration; the next search in the same direction goes on from
    // it.
    QTextCursor m_lastMatch;
    int m_nMatchGeneration = 0;
    // The page generation a search loaded when it went on into the rest of the book (0: none). Only that
    // page's completion continues the search, so an ordinary page change never jumps to a match.
    int m_nFindLoadGeneration = 0;

private:
    // The stamp of the book text and the book folder the page was made of; none while the page is not the
    // book's (nothing loaded yet, or another HTML text).
    std::optional<SXmlStamp> m_pageTextStamp;
    QString m_strPageFolder;
    // The page completed while its book was incomplete (an open or a long operation ran): it is built again
    // at the first element asked for once the book is complete.
    bool m_bCompletionRefused = false;
    std::function<void(int)> m_commandSink;
    std::function<bool()> m_isActive;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
};
