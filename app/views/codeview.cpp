#include "app/views/codeview.h"

#include "app/childframe.h"
#include "app/commands.h"
#include "app/dialogs/finddlg.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/records/vxerrorinfo.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
constexpr int kCmdEditUndo = 57643;
constexpr int kCmdGoToLine = 33202;
constexpr int kCmdFindText = 57636;

// The combo's texts, in the order of the kinds (index = kind - kBookFilePackage).
const char* const kKindTexts[] = {
    "Package File (.opf)",
    "Navigation Control Center (.ncx)",
    "SMIL File (.smil)",
    "Text Content File (.xml)",
    "Bookmark File (bookmark.xml)",
    "Distribution Media Information File (.dinf)",
};
constexpr int kKindCount = static_cast<int>(std::size(kKindTexts));

// A path as a comparable absolute file path: relative ones lie in the folder.
QString ComparableFilePath(const QString& path, const QString& folder)
{
    if (path.isEmpty())
        return QString();
    QString file = QDir::fromNativeSeparators(path);
    if (file.startsWith(QLatin1String("file:")))
        file = QUrl(file).toLocalFile();
    if (QDir::isRelativePath(file))
        file = QDir(folder).filePath(file);
    const QString canonical = QFileInfo(file).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(file) : canonical;
}
} // namespace

// ---- The editor ------------------------------------------------------------------------------------------

CVxRichEdit::CVxRichEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setTabChangesFocus(false);
}

bool CVxRichEdit::SetCaretPosition(int line, int column)
{
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid() || line < 0)
        return false;
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + std::clamp(column, 0, std::max(0, block.length() - 1)));
    setTextCursor(cursor);
    // Without wrapping the vertical scroll bar counts lines: the caret's line becomes the first one shown.
    verticalScrollBar()->setValue(line);
    m_nLine = line;
    m_nColumn = column;
    return true;
}

void CVxRichEdit::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    // A click places the caret itself after the focus came, and a selection made while the editor had no
    // focus (a match found, the current element's id) is what the user comes back to.
    if (event->reason() != Qt::MouseFocusReason && !textCursor().hasSelection())
        SetCaretPosition(m_nLine, m_nColumn);
}

// ---- The view --------------------------------------------------------------------------------------------

CCodeView::CCodeView(CLektoDoc& doc, QWidget* parent) : QWidget(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("CCodeView"));
    m_pKind = new QComboBox(this);
    m_pKind->setObjectName(QStringLiteral("kind"));
    m_pKind->setAccessibleName(QStringLiteral("File kind"));
    for (const char* text : kKindTexts)
        m_pKind->addItem(QString::fromLatin1(text));
    m_pPath = new QLineEdit(this);
    m_pPath->setReadOnly(true);
    m_pPath->setAccessibleName(QStringLiteral("File"));
    m_pPosition = new QLineEdit(this);
    m_pPosition->setReadOnly(true);
    m_pPosition->setAccessibleName(QStringLiteral("Line and column"));
    m_pPosition->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000:0000")) + 16);
    m_pEdit = new CVxRichEdit(this);
    m_pEdit->setObjectName(QStringLiteral("source"));
    m_pEdit->setAccessibleName(QStringLiteral("XML source"));
    // The view's own menu (8619) instead of the editor's.
    m_pEdit->setContextMenuPolicy(Qt::NoContextMenu);

    // The list the box drops down is named as the box; a label says what the box chooses (a screen reader
    // on Linux names a combo box by its value and reads its label beside it).
    m_pKind->view()->setAccessibleName(m_pKind->accessibleName());
    auto* kindLabel = new QLabel(QStringLiteral("File kind:"), this);
    kindLabel->setBuddy(m_pKind);
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(kindLabel);
    kindRow->addWidget(m_pKind, 1);
    auto* fileRow = new QHBoxLayout;
    auto* fileLabel = new QLabel(QStringLiteral("File:"), this);
    fileLabel->setBuddy(m_pPath);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(m_pPath, 1);
    fileRow->addWidget(m_pPosition);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(kindRow);
    layout->addLayout(fileRow);
    layout->addWidget(m_pEdit, 1);

    connect(m_pKind, &QComboBox::activated, this, [this](int index) { SelectFileKind(index); });
    connect(m_pEdit, &QPlainTextEdit::textChanged, this,
            [this]
            {
                if (!m_bLoading)
                    m_bModified = true;
            });
    connect(m_pEdit, &QPlainTextEdit::cursorPositionChanged, this, &CCodeView::OnSelectionChanged);
    m_doc.AddView(this);
}

CCodeView::~CCodeView()
{
    // Whichever view opened it: the find dialog does not outlive the source view.
    FindDialog::Close();
    m_doc.RemoveView(this);
}

void CCodeView::Register()
{
    CChildFrame::SetViewFactory(1,
                                [](int kind, CLektoDoc& doc) -> QWidget*
                                {
                                    (void)kind;
                                    auto* view = new CCodeView(doc);
                                    ConnectFrameLayout(view, QString::fromLatin1(kLayoutName));
                                    // Once in its frame: the view learns of the frame's activation, and shows
                                    // its first kind.
                                    QTimer::singleShot(0, view, [view] { view->ConnectToFrame(); });
                                    return view;
                                });
}

void CCodeView::ConnectToFrame()
{
    if (CChildFrame* frame = ChildFrameOf(this))
        connect(frame, &QMdiSubWindow::windowStateChanged, this,
                [this](Qt::WindowStates before, Qt::WindowStates now)
                {
                    if ((before & Qt::WindowActive) != (now & Qt::WindowActive))
                        OnActivateView(now & Qt::WindowActive);
                });
    OnInitialUpdate();
}

int CCodeView::GetOpenViewBit() const
{
    return kViewCode;
}

void CCodeView::SaveViewPosition()
{
    SaveLayout();
}

void CCodeView::RestoreViewPosition()
{
    RestoreLayout();
}

void CCodeView::closeEvent(QCloseEvent* event)
{
    SaveViewPosition();
    QWidget::closeEvent(event);
}

QString CCodeView::PositionText() const
{
    return m_pPosition->text();
}

QString CCodeView::PathText() const
{
    return m_pPath->text();
}

// ---- Kinds, commits and updates --------------------------------------------------------------------------

void CCodeView::OnInitialUpdate()
{
    RestoreViewPosition();
    // A view opened to show a validation message has shown its file before its first update.
    if (m_bKindShown)
        return;
    m_pKind->setCurrentIndex(0);
    SelectFileKind(0);
}

void CCodeView::OnActivateView(bool bActivate)
{
    if (!bActivate)
        CommitEdits();
}

bool CCodeView::HasEditsToCommit() const
{
    // A kind whose file the book lacks has nothing to take the text.
    return m_bModified && m_nCurrentKind != 0 && m_bKindHasFile;
}

bool CCodeView::ShowsBookFile() const
{
    if (m_nCurrentKind == 0)
        return true;
    const QString path = m_doc.GetFilePath(m_nCurrentKind);
    // The same file may be named by another path (a link, a relative name).
    return path == m_strShownPath || ComparableFilePath(path, m_doc.m_bstrBookFolder) ==
                                         ComparableFilePath(m_strShownPath, m_doc.m_bstrBookFolder);
}

bool CCodeView::CommitEdits()
{
    const bool bEdits = HasEditsToCommit();
    m_bModified = false;
    if (!bEdits)
        return false;
    // The current SMIL file changes as playback moves on: the text of the one shown must not replace
    // another file's. It stays in the view to be copied, unless another kind is being shown.
    if (!ShowsBookFile())
    {
        TraceLog(QStringLiteral("The XML source shown is no longer the book's file of its kind.\n"));
        ThePrompt().Ask(
            QStringLiteral("The edits of \"%1\" were not applied: the book's file of this kind is "
                           "\"%2\" now.")
                .arg(m_strShownPath, m_doc.GetFilePath(m_nCurrentKind)),
            EPromptButtons::Ok, EPromptIcon::Warning);
        return false;
    }
    // A change the book's file took after its text was shown (a mark recorded, a save, a text imported)
    // would be lost under the older text.
    if (m_shownStamp && *m_shownStamp != m_doc.GetSourceStamp(m_nCurrentKind))
    {
        TraceLog(QStringLiteral("The book's file changed after its XML source was shown.\n"));
        ThePrompt().Ask(
            QStringLiteral("The edits of \"%1\" were not applied: the book changed the file after "
                           "its text was shown here.")
                .arg(m_strShownPath),
            EPromptButtons::Ok, EPromptIcon::Warning);
        return false;
    }
    TraceLog(QStringLiteral("Committing the XML source.\n"));
    m_bCommitting = true;
    const bool bTaken = m_doc.UpdateFromSourceText(m_pEdit->toPlainText(), m_nCurrentKind);
    m_bCommitting = false;
    // The file is now what the view holds, though not in the layout the document writes: the next edits
    // build on it, and the text is read again at the next update.
    m_bTextAsRead = false;
    if (bTaken && m_shownStamp)
        m_shownStamp = m_doc.GetSourceStamp(m_nCurrentKind);
    return bTaken;
}

void CCodeView::LoadKindText()
{
    m_bLoading = true;
    const bool bKind = m_nCurrentKind != 0;
    m_strShownPath = bKind ? m_doc.GetFilePath(m_nCurrentKind) : QString();
    m_shownStamp = bKind ? m_doc.GetSourceStamp(m_nCurrentKind) : SXmlStamp();
    m_pEdit->setPlainText(bKind ? m_doc.GetSourceText(m_nCurrentKind) : QString());
    // As the editor holds it (its line breaks): what SelectId searches while nothing is edited.
    m_strShownText = m_pEdit->toPlainText();
    m_bTextAsRead = true;
    m_pPath->setText(m_strShownPath);
    m_bKindHasFile = !m_pEdit->document()->isEmpty();
    m_bLoading = false;
    m_bModified = false;
}

bool CCodeView::ShowsCurrentText() const
{
    return !m_bModified && m_bTextAsRead && m_shownStamp &&
           *m_shownStamp == m_doc.GetSourceStamp(m_nCurrentKind) &&
           m_strShownPath == (m_nCurrentKind ? m_doc.GetFilePath(m_nCurrentKind) : QString());
}

void CCodeView::SelectFileKind(int index)
{
    CommitEdits();
    if (m_pKind->currentIndex() != index)
        m_pKind->setCurrentIndex(index);
    m_nCurrentKind = index >= 0 && index < kKindCount ? kBookFilePackage + index : 0;
    m_bKindShown = true;
    TraceLog(QStringLiteral("Showing the XML source of kind %1.\n").arg(m_nCurrentKind));
    LoadKindText();
    SelectId(m_nCurrentKind ? m_doc.GetPositionText(m_nCurrentKind) : QString());
    ShowCaretPosition();
}

bool CCodeView::SelectId(const QString& id)
{
    if (id.isEmpty())
        return false;
    const QString needle = QStringLiteral("id=\"") + id + QLatin1Char('"');
    const qsizetype at = (m_bModified || !m_bTextAsRead ? m_pEdit->toPlainText() : m_strShownText)
                             .indexOf(needle, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    QTextCursor cursor(m_pEdit->document());
    cursor.setPosition(static_cast<int>(at));
    cursor.setPosition(static_cast<int>(at + needle.size()), QTextCursor::KeepAnchor);
    m_pEdit->setTextCursor(cursor);
    return true;
}

void CCodeView::ShowCaretPosition()
{
    // The caret's line scrolled to the top; a selection stays as it is.
    const QTextCursor cursor = m_pEdit->textCursor();
    const QTextBlock block = cursor.block();
    const int line = block.blockNumber();
    const int column = cursor.position() - block.position();
    if (!cursor.hasSelection())
        m_pEdit->SetCaretPosition(line, column);
    else
        m_pEdit->verticalScrollBar()->setValue(line);
    m_pPosition->setText(QStringLiteral("%1:%2").arg(line + 1).arg(column + 1));
}

void CCodeView::OnSelectionChanged()
{
    if (m_bLoading || !m_pEdit->hasFocus() || m_pEdit->textCursor().hasSelection())
        return;
    ShowCaretPosition();
}

void CCodeView::OnUpdate(CDocView* sender, quint32 hint, void* hintObject)
{
    (void)sender;
    (void)hintObject;
    if (hint == kHintDefaultLayout)
    {
        WriteViewRect(QString::fromLatin1(kLayoutName), CViewRect{0, 0, 9900, 9100});
        RestoreViewPosition();
        return;
    }
    if (hint == kHintClosing)
    {
        m_doc.m_nOpenViews |= kViewCode;
        SaveViewPosition();
        return;
    }
    // The view's own commit re-enters the current par: the text it holds stays, so that a text that did not
    // parse can still be corrected.
    if (m_bCommitting)
        return;
    if (!(hint & kHintXmlSource))
    {
        // Playback moved into another SMIL file: a view without edits shows the current one.
        if (!m_bModified && !ShowsBookFile())
            SelectFileKind(m_pKind->currentIndex());
        return;
    }
    // Edits are the user's: they go to the document before its text replaces them, and stay when the
    // document did not take them.
    if (HasEditsToCommit() && !CommitEdits())
        return;
    // A step from clip to clip sends this too: the text is read again only when the file changed.
    if (!ShowsCurrentText())
        LoadKindText();
    const int command = HintCommand(hint);
    if (command == 0)
    {
        SelectId(m_nCurrentKind ? m_doc.GetPositionText(m_nCurrentKind) : QString());
        ShowCaretPosition();
    }
    else if (command == kCmdGotoValidationMessage)
        ShowCurrentValidationMessage();
}

int CCodeView::KindIndexOfFile(const QString& path) const
{
    const QString wanted = ComparableFilePath(path, m_doc.m_bstrBookFolder);
    if (wanted.isEmpty())
        return -1;
    for (int i = 0; i < kKindCount; ++i)
        if (ComparableFilePath(m_doc.GetFilePath(kBookFilePackage + i), m_doc.m_bstrBookFolder) == wanted)
            return i;
    return -1;
}

void CCodeView::ShowCurrentValidationMessage()
{
    CVxErrorInfo message;
    if (!m_doc.GetErrorInfo(kPosCurrent, message))
        return;
    const int index = KindIndexOfFile(message.m_strFile);
    if (index < 0)
    {
        // Another SMIL file, a file of the distribution copy: a line of the wrong file would mislead.
        ThePrompt().Ask(QStringLiteral("The message is about \"%1\", which is not one of the files the XML "
                                       "source view shows.")
                            .arg(message.m_strFile),
                        EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    SelectFileKind(index);
    m_pEdit->setFocus();
    m_pEdit->SetCaretPosition(std::max(0, message.m_nLine - 1), std::max(0, message.m_nColumn));
    ShowCaretPosition();
}

// ---- Find and Go To Line ---------------------------------------------------------------------------------

bool CCodeView::FindNext(const QString& text, bool bDown)
{
    m_strSearch = text;
    m_bSearchDown = bDown;
    const QString all = m_pEdit->toPlainText();
    const QTextCursor selection = m_pEdit->textCursor();
    qsizetype at = -1;
    if (text.isEmpty())
        at = -1;
    else if (bDown)
        at = all.indexOf(text, selection.selectionEnd(), Qt::CaseInsensitive);
    else if (selection.selectionStart() >= text.size())
        // The last match that ends at or before the start of the selection.
        at = all.lastIndexOf(text, selection.selectionStart() - text.size(), Qt::CaseInsensitive);
    if (at < 0)
    {
        QApplication::beep();
        return false;
    }
    QTextCursor found(m_pEdit->document());
    found.setPosition(static_cast<int>(at));
    found.setPosition(static_cast<int>(at + text.size()), QTextCursor::KeepAnchor);
    m_pEdit->setTextCursor(found);
    // The match is where typing goes next.
    m_pEdit->setFocus();
    ShowCaretPosition();
    TraceLog(QStringLiteral("Found \"%1\" at %2.\n").arg(text).arg(at));
    return true;
}

void CCodeView::OnEditFind()
{
    // One search per dialog: the dialog goes after its Find Next.
    FindDialog::Open(
        this, m_strSearch, m_bSearchDown,
        [this](const CFindDlg::SRequest& request)
        {
            FindNext(request.text, request.bDown);
            FindDialog::Close();
        },
        false);
}

void CCodeView::OnGoToLine()
{
    int line = 0;
    const bool bOk = m_askLine ? m_askLine(line)
                               : [&]
    {
        bool bAccepted = false;
        line = QInputDialog::getInt(this, QStringLiteral("Go To Line"), QStringLiteral("Line Number: "),
                                    m_pEdit->textCursor().blockNumber() + 1, 1,
                                    std::max(1, m_pEdit->document()->blockCount()), 1, &bAccepted);
        return bAccepted;
    }();
    if (!bOk)
        return;
    m_pEdit->setFocus();
    if (m_pEdit->SetCaretPosition(line - 1, 0))
        ShowCaretPosition();
}

// ---- Commands, keys and the context menu -----------------------------------------------------------------

bool CCodeView::OnCmdMsg(int id)
{
    switch (id)
    {
    case kCmdEditCopy:
        m_pEdit->copy();
        return true;
    case kCmdEditCut:
        m_pEdit->cut();
        return true;
    case kCmdEditPaste:
        m_pEdit->paste();
        return true;
    case kCmdEditUndo:
        m_pEdit->undo();
        return true;
    case kCmdFindText:
        OnEditFind();
        return true;
    case kCmdGoToLine:
        OnGoToLine();
        return true;
    default:
        return false;
    }
}

bool CCodeView::OnUpdateCmdUI(int id, SCmdState& state)
{
    switch (id)
    {
    case kCmdEditCopy:
    case kCmdEditCut:
    case kCmdEditPaste:
    case kCmdEditUndo:
    case kCmdGoToLine:
        state.bEnabled = true;
        return true;
    case kCmdFindText:
        state.bEnabled = FindDialog::IsInstalled();
        return true;
    default:
        return false;
    }
}

bool CCodeView::PreTranslateViewKey(int key, int modifiers)
{
    (void)key;
    (void)modifiers;
    return false;
}

bool CCodeView::KeepsKey(int key, int modifiers) const
{
    if (!m_pEdit->hasFocus())
        return false;
    const auto held = Qt::KeyboardModifiers(modifiers) & (Qt::ControlModifier | Qt::AltModifier);
    if (key == Qt::Key_Escape || (key >= Qt::Key_F1 && key <= Qt::Key_F35))
        return false;
    if (held == Qt::NoModifier)
        return true; // typing, Delete, the moves and the brackets
    // The editor's own moves and edits by word, line and document.
    if (held == Qt::ControlModifier)
        switch (key)
        {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
        case Qt::Key_A:
        case Qt::Key_Z:
            return true;
        default:
            return false;
        }
    return false;
}

void CCodeView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    BuildContextMenu(menu, kMenuCodeContext);
    // Undo and Cut are offered greyed.
    const QList<QAction*> actions = menu.actions();
    for (const int position : {0, 2})
        if (position < actions.size())
            actions[position]->setEnabled(false);
    if (QAction* chosen = menu.exec(event->globalPos()))
        if (const int id = ActionCommand(chosen))
            OnCmdMsg(id);
}
