#pragma once

#include "app/childframe.h"
#include "app/cmdtarget.h"
#include "document/book/dochost.h"
#include "model/xml/xmldomdoc.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <optional>

class CLektoDoc;
class QComboBox;
class QLineEdit;

// The editor of the XML source view: plain text without wrapping (a line is a block). It remembers the
// caret's line and column and puts the caret back there whenever it gets the focus without a selection.
class CVxRichEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CVxRichEdit(QWidget* parent = nullptr);

    // Puts the caret (no selection) at the 0-based line and column, the line scrolled to the top, and
    // stores them; a line past the end changes nothing. A column past the line's end stops at its end.
    bool SetCaretPosition(int line, int column);
    int Line() const { return m_nLine; }
    int Column() const { return m_nColumn; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    int m_nLine = 0;
    int m_nColumn = 0;
};

// The XML source view (view kind 1): the XML text of one of the book's files (package, NCX, current SMIL
// file, text, bookshelf, distInfo) to read and edit. Edits stay in the view until it is deactivated or
// another kind is chosen; then the document parses them into the file of the kind. It shows the caret as
// line:column, finds text with the program's find dialog, goes to a line, and shows the place of the
// current validation message.
class CCodeView : public QWidget,
                  public CDocView,
                  public CCmdTarget,
                  public CKeyTarget,
                  public CFrameLayoutSeams
{
    Q_OBJECT

public:
    static constexpr const char* kLayoutName = "Code";

    explicit CCodeView(CLektoDoc& doc, QWidget* parent = nullptr);
    ~CCodeView() override;

    // Registers the view for kind 1 with the child frames.
    static void Register();

    // ---- CDocView ----
    void OnUpdate(CDocView* sender, quint32 hint, void* hintObject) override;
    int GetViewKind() const override { return 1; }
    int GetOpenViewBit() const override;

    // ---- CCmdTarget ----
    bool OnCmdMsg(int id) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;

    // ---- CKeyTarget: editing keys go to the editor, not to the program's shortcuts ----
    bool PreTranslateViewKey(int key, int modifiers) override;
    bool KeepsKey(int key, int modifiers) const override;

    // ---- Seams the application (and tests) install ----
    // Asks the 1-based line of Go To Line; false when cancelled (the Go To Line dialog when none is set).
    void SetLineQuery(std::function<bool(int&)> query) { m_askLine = std::move(query); }

    // ---- Operations ----
    void OnInitialUpdate();
    // Follows the activation of the child frame holding the view, then the initial update.
    void ConnectToFrame();
    // The view's frame became active (true) or another one did (false): deactivation commits the edits.
    void OnActivateView(bool bActivate);
    // Shows the kind at the combo's index (-1: none), committing the edits of the kind shown before.
    void SelectFileKind(int index);
    // Hands the edited text to the document when there are edits; true when the book's file of the kind
    // took it. Edits of a file that is no longer the book's file of its kind (the current SMIL file after
    // playback moved on) are refused and stay in the view.
    bool CommitEdits();
    // Selects the first `id="..."` of the id in the text (letter case ignored); false without a match.
    bool SelectId(const QString& id);
    // One search of the find dialog: down from the end of the selection, or up to the last match before
    // its start (letter case ignored); false, with a beep, when there is none.
    bool FindNext(const QString& text, bool bDown);
    void OnEditFind();
    void OnGoToLine();
    // The combo index of the book file the path names (-1: none of the book's files).
    int KindIndexOfFile(const QString& path) const;
    void ShowCurrentValidationMessage();

    // ---- State, for tests ----
    CVxRichEdit* Editor() const { return m_pEdit; }
    QComboBox* KindBox() const { return m_pKind; }
    QString PositionText() const;
    QString PathText() const;
    int CurrentKind() const { return m_nCurrentKind; }
    bool IsModified() const { return m_bModified; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SaveViewPosition();
    void RestoreViewPosition();
    // Reads the text and path of the current kind from the document into the controls; no edits after.
    void LoadKindText();
    // The text shown, unedited, is the book's file of the kind as it is now: reading it again would give
    // the same text.
    bool ShowsCurrentText() const;
    // Edits of a kind the book has a file of.
    bool HasEditsToCommit() const;
    // The text shown is that of the book's file of the kind (or of no kind).
    bool ShowsBookFile() const;
    // The caret moved: "line:column" (1-based) while the editor has the focus and nothing is selected.
    void OnSelectionChanged();
    void ShowCaretPosition();

    CLektoDoc& m_doc;
    QComboBox* m_pKind = nullptr;
    QLineEdit* m_pPath = nullptr;
    QLineEdit* m_pPosition = nullptr;
    CVxRichEdit* m_pEdit = nullptr;
    bool m_bModified = false;
    // The kind shown (kBookFile... of docids.h); 0 for none.
    int m_nCurrentKind = 0;
    // The book has a file of the kind shown.
    bool m_bKindHasFile = false;
    // The path of the file whose text the view shows (empty for none).
    QString m_strShownPath;
    // The state of that file the text shown comes from: when it was read, or after the view's commit (none
    // when the text is made anew each time). A commit over a later state is refused.
    std::optional<SXmlStamp> m_shownStamp;
    // The text as the editor took it from the document, and whether the editor still holds it so.
    QString m_strShownText;
    bool m_bTextAsRead = false;
    // A kind was shown (the initial update shows the first kind only when none was).
    bool m_bKindShown = false;
    // True while the view's own commit runs: the hints it causes are its echo.
    bool m_bCommitting = false;
    // True while the view itself fills the editor (no edit).
    bool m_bLoading = false;
    QString m_strSearch;
    bool m_bSearchDown = true;
    std::function<bool(int&)> m_askLine;
};
