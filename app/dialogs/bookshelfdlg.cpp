/*
 * Lets the user pick a book from the shelf, by list, typed path or file picker, and edit the
 * shelf's search paths on the way. The shelf is the source of both lists, and they are refilled
 * after each change to it. Choosing a book copies its path to m_strPath and the path field and may
 * play its title through one audio buffer, made when the dialog is first shown and released at its
 * end. Code changes rows silently and then calls the handler itself, so the order of those calls
 * matters. Open reads the field back and either ends the dialog or adds a search path.
 */
#include "app/dialogs/bookshelfdlg.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/dochost.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace
{
// This entry is row 0 of the path list, so a search path starts at row 1 and row 0 means no
// filter.
constexpr const char* kAllPaths = "*All Paths*";
// "You are about to permanently delete this book. Continue?"
constexpr int kIdsDeleteBook = 2150;

// True for https as well, since only the first four letters are compared.
bool BeginsWithHttp(const QString& path)
{
    return path.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

// Selects a row without the list's change notification (the handlers run when the code says so).
void SelectRow(QListWidget* list, int row)
{
    const QSignalBlocker blocker(list);
    list->setCurrentRow(row);
}

// The first row whose text begins with the text, any case; -1 for none.
int FindRowStartingWith(const QListWidget* list, const QString& text, int from = 0)
{
    // Callers pass from = 1 to leave out the fixed first entry of the path list.
    for (int row = from; row < list->count(); ++row)
        if (list->item(row)->text().startsWith(text, Qt::CaseInsensitive))
            return row;
    return -1;
}
} // namespace

EBookShelfOpen ClassifyBookShelfPath(QString& path)
{
    if (path.isEmpty())
        return EBookShelfOpen::Nothing;
    // The prefix goes into the caller's string, and the path then takes the address branch below.
    if (path.startsWith(QLatin1String("www")))
        path.prepend(QLatin1String("http://"));
    if (!BeginsWithHttp(path))
        return FileExists(path) == 1 ? EBookShelfOpen::Open : EBookShelfOpen::AddPath;
    // For an address only the last three letters decide; nothing is fetched to see whether it
    // exists.
    return path.right(3).compare(QLatin1String("opf"), Qt::CaseInsensitive) == 0 ? EBookShelfOpen::Open
                                                                                 : EBookShelfOpen::AddPath;
}

void PrepareBookFileDialog(QFileDialog& dialog, const QString& path)
{
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The program's own dialog matches the name filters in any letter case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setDefaultSuffix(QStringLiteral("opf"));
    dialog.setNameFilters({QStringLiteral("Package Files (*.opf)"),
                           QStringLiteral("DTB2 Navigation Control Files (ncc.html)")});
    // An empty path leaves the dialog's own starting folder and selects no file.
    const QString folder = GetFolderPart(path);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!path.isEmpty())
        dialog.selectFile(GetFileNamePart(path));
}

QString ChooseBookFile(QWidget* parent, const QString& path)
{
    QFileDialog dialog(parent);
    PrepareBookFileDialog(dialog, path);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

CBookShelfDlg::CBookShelfDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Book Shelf"));
    // Made in the order Tab walks them: the search paths' column, the books' column, the path row.
    m_pPaths = new QListWidget(this);
    auto* addPath = new QPushButton(tr(" &Add Path"), this);
    auto* removePath = new QPushButton(tr("&Remove Path"), this);
    m_pBooks = new QListWidget(this);
    m_pDelete = new QPushButton(tr("&Delete Book"), this);
    m_pPathEdit = new QLineEdit(this);
    auto* browse = new QPushButton(tr("Bro&wse"), this);
    // Buttons in a QDialog are auto-default unless told otherwise. Without this, Enter on one of
    // these would press it instead of Open.
    for (QPushButton* button : {addPath, removePath, m_pDelete, browse})
        button->setAutoDefault(false);
    auto* pathsLabel = new QLabel(tr("Search &Paths:"), this);
    pathsLabel->setBuddy(m_pPaths);
    auto* booksLabel = new QLabel(tr("&Books:"), this);
    booksLabel->setBuddy(m_pBooks);
    // Screen readers name the lists and the field by their labels' words.
    m_pPaths->setAccessibleName(tr("Search Paths"));
    m_pBooks->setAccessibleName(tr("Books"));
    m_pPathEdit->setAccessibleName(tr("Path"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("&Open"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);

    auto* grid = new QGridLayout;
    grid->addWidget(pathsLabel, 0, 0);
    grid->addWidget(booksLabel, 0, 1);
    grid->addWidget(m_pPaths, 1, 0);
    grid->addWidget(m_pBooks, 1, 1);
    auto* pathButtons = new QHBoxLayout;
    pathButtons->addWidget(addPath);
    pathButtons->addWidget(removePath);
    grid->addLayout(pathButtons, 2, 0);
    grid->addWidget(m_pDelete, 2, 1, Qt::AlignLeft);
    auto* pathRow = new QHBoxLayout;
    auto* pathLabel = new QLabel(tr("Pat&h:"), this);
    pathLabel->setBuddy(m_pPathEdit);
    pathRow->addWidget(pathLabel);
    pathRow->addWidget(m_pPathEdit, 1);
    pathRow->addWidget(browse);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(pathRow);
    layout->addWidget(buttons);

    // These row signals come from the user's moves. Code that sets a row goes through SelectRow,
    // which blocks them, and calls the handler where it is wanted.
    connect(m_pBooks, &QListWidget::currentRowChanged, this, [this] { OnBooksSelChange(); });
    // A path the user typed is what opens, until another book is chosen in the list.
    connect(m_pPathEdit, &QLineEdit::textEdited, this, [this] { m_bPathTyped = true; });
    connect(m_pPaths, &QListWidget::currentRowChanged, this, [this] { OnSelchangeSearchPaths(); });
    connect(addPath, &QPushButton::clicked, this, &CBookShelfDlg::OnAddPath);
    connect(removePath, &QPushButton::clicked, this, &CBookShelfDlg::OnRemovePath);
    connect(m_pDelete, &QPushButton::clicked, this, &CBookShelfDlg::OnDeleteBook);
    connect(browse, &QPushButton::clicked, this, &CBookShelfDlg::OnBrowse);
    connect(buttons, &QDialogButtonBox::accepted, this, &CBookShelfDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Both lists share one filter, which tells them apart by the watched object.
    m_pPaths->installEventFilter(this);
    m_pBooks->installEventFilter(this);
}

CBookShelfDlg::~CBookShelfDlg()
{
    ReleaseBuffer();
}

// Stops the buffer before closing it. The -1 marks it as released, so a second call, or a dialog
// that was never shown, does nothing.
void CBookShelfDlg::ReleaseBuffer()
{
    if (m_nTitleAudioBuffer < 0)
        return;
    theAudioCtl.StopBuffer(m_nTitleAudioBuffer);
    theAudioCtl.CloseBuffer(m_nTitleAudioBuffer);
    m_nTitleAudioBuffer = -1;
}

void CBookShelfDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once. The buffer is created and the lists are filled on the
    // first showing only.
    if (!m_bInitialised)
    {
        m_bInitialised = true;
        OnInitDialog();
    }
}

void CBookShelfDlg::OnInitDialog()
{
    TheDocFrame().SendCommand(kCmdPause);
    m_nTitleAudioBuffer = theAudioCtl.CreateBuffer();
    theAudioCtl.SetSpeed(0);
    // The books a scan at start still reads are on the shelf before it is shown.
    if (m_pBookShelf)
        m_pBookShelf->FinishScan();
    FillSearchPaths();
    FillBooks(QString());
    // Silent, because a preset title may still move the row. OnBooksSelChange runs for the final
    // row at the end.
    SelectRow(m_pBooks, 0);
    // The preset path only switches this on. The title finds the row, and OnBooksSelChange then
    // replaces m_strPath with the path of the book found. A title that is not listed leaves the
    // first book selected.
    if (!m_strPath.isEmpty() && !m_strPreselectTitle.isEmpty())
    {
        const int row = FindRowStartingWith(m_pBooks, m_strPreselectTitle);
        if (row >= 0)
            SelectRow(m_pBooks, row);
    }
    // The focus is set first because OnBooksSelChange plays a title only while the book list has
    // it.
    m_pBooks->setFocus();
    OnBooksSelChange();
}

void CBookShelfDlg::FillSearchPaths()
{
    // Clearing the list changes its current row, which would run OnSelchangeSearchPaths halfway
    // through the refill.
    const QSignalBlocker blocker(m_pPaths);
    m_pPaths->clear();
    m_pPaths->addItem(QString::fromLatin1(kAllPaths));
    if (m_pBookShelf)
        m_pPaths->addItems(m_pBookShelf->m_arrSearchPaths);
}

void CBookShelfDlg::FillBooks(const QString& filter)
{
    const QSignalBlocker blocker(m_pBooks);
    m_pBooks->clear();
    if (!m_pBookShelf)
        return;
    for (int index = 0; index < m_pBookShelf->GetItemCount(); ++index)
    {
        const CBookShelfItem* item = m_pBookShelf->GetItemAt(index);
        // All paths: the books that are there now; one path: its books even when they are missing.
        const bool listed = filter.isEmpty() ? FileExists(item->m_bstrPath) != 0
                                             : item->m_bstrPath.startsWith(filter, Qt::CaseInsensitive);
        if (!listed)
            continue;
        auto* entry = new QListWidgetItem(item->m_bstrTitle, m_pBooks);
        // The row and the shelf index differ as soon as a book is skipped: if book 1 of 0, 1 and 2
        // is not listed, row 1 holds index 2. The stored index is good only until the shelf
        // changes, so the list must be refilled after a removal.
        entry->setData(Qt::UserRole, index);
    }
}

void CBookShelfDlg::ShowPath()
{
    m_pPathEdit->setText(m_strPath);
}

void CBookShelfDlg::PullPath()
{
    m_strPath = m_pPathEdit->text();
}

// Lists the books of the chosen path, or of all paths for row 0 or no row. When no book matches,
// the path and its field are left alone, and a caller that wants them empty clears them itself, as
// OnAddPath does.
void CBookShelfDlg::OnSelchangeSearchPaths()
{
    const int row = m_pPaths->currentRow();
    const QString filter = row > 0 ? m_pPaths->item(row)->text() : QString();
    FillBooks(filter);
    if (m_pBooks->count() > 0)
    {
        SelectRow(m_pBooks, 0);
        OnBooksSelChange();
    }
}

// Makes the list's current book the one to open: path, field, delete button and m_nSelectedBook
// all follow it. An empty list or a missing shelf empties the path instead.
void CBookShelfDlg::OnBooksSelChange()
{
    // The preview of the book selected before ends here, even if no new one starts.
    theAudioCtl.Stop();
    if (m_pBooks->count() == 0 || !m_pBookShelf)
    {
        m_strPath.clear();
        ShowPath();
        return;
    }
    // A list with books but no current row falls back to the first book. OnDeleteBook relies on
    // this after deleting the last row.
    if (m_pBooks->currentRow() < 0)
        SelectRow(m_pBooks, 0);
    const int index = m_pBooks->currentItem()->data(Qt::UserRole).toInt();
    const CBookShelfItem* item = m_pBookShelf->GetItemAt(index);
    if (!item)
        return;
    m_strPath = item->m_bstrPath;
    m_bPathTyped = false;
    // Only a local package can be deleted: a DAISY 2.02 book and an address never.
    m_pDelete->setEnabled(m_strPath.contains(QLatin1String(".opf")) && !IsAddress(m_strPath));
    ShowPath();
    m_nSelectedBook = index;
    // Without the focus in the list, for instance while paths are being changed, the selection
    // changes silently.
    if (m_pBooks->hasFocus())
        PlayTitle(index);
}

// Plays the start of a book's title clip. The index must be that of a book on the shelf.
void CBookShelfDlg::PlayTitle(int index)
{
    const CBookShelfItem* item = m_pBookShelf->GetItemAt(index);
    // A copy: the shelf keeps the whole clip, the preview plays its beginning in the dialog's buffer.
    m_previewClip = item->m_titleAudio;
    m_previewClip.m_nBuffer = m_nTitleAudioBuffer;
    if (g_bTrace)
        theLog << "Audio Info: \n" << m_previewClip.Describe();
    // The tests run from left to right, so a clip is loaded only if it has a length and its source
    // file exists. Otherwise the method returns before it stops the speech.
    if (m_previewClip.GetDuration() == 0 || FileExists(m_previewClip.m_bstrSrc) != 1 ||
        !theAudioCtl.LoadClip(&m_previewClip))
        return;
    TheDocSpeech().Stop();
    // A clip from 2000 to 40000 ms is cut to end at 17000; one from 2000 to 9000 is shorter than
    // the limit and keeps its end.
    m_previewClip.m_nClipEnd = std::min(m_previewClip.m_nClipEnd, m_previewClip.m_nClipBegin + kPreviewMs);
    theAudioCtl.PlayClip(&m_previewClip, 0);
}

// Only the Open case ends the dialog. An empty path does nothing, and any other path is handed to
// OnAddPath while the dialog stays open.
void CBookShelfDlg::accept()
{
    PullPath();
    switch (ClassifyBookShelfPath(m_strPath))
    {
    case EBookShelfOpen::Nothing:
        return;
    case EBookShelfOpen::Open:
        QDialog::accept();
        return;
    case EBookShelfOpen::AddPath:
        ShowPath();
        OnAddPath();
        return;
    }
}

// Adds the path in the field to the shelf and shows the books under it. A local path must be an
// existing folder; other local text is left in the field for the user to correct.
void CBookShelfDlg::OnAddPath()
{
    PullPath();
    if (m_strPath.isEmpty() || !m_pBookShelf)
    {
        ShowPath();
        return;
    }
    if (!BeginsWithHttp(m_strPath))
    {
        if (!QFileInfo(m_strPath).isDir())
            return;
        // Paths are compared by their beginning, so the slash matters: "/data/dtb/" does not match
        // books in "/data/dtb2/", while "/data/dtb" would.
        if (!m_strPath.endsWith(QLatin1Char('/')))
            m_strPath += QLatin1Char('/');
        // The result is not used for a folder: the code goes on and selects its row either way.
        // For an address, a false result clears the field and ends here.
        m_pBookShelf->AddSearchPath(m_strPath);
    }
    else if (!m_pBookShelf->AddSearchPath(m_strPath))
    {
        m_strPath.clear();
        ShowPath();
        return;
    }
    const QString added = m_strPath;
    FillSearchPaths();
    FillBooks(QString());
    // The search starts at row 1, past the fixed entry. If the path is not found, the books of all
    // paths stay listed.
    const int row = FindRowStartingWith(m_pPaths, added, 1);
    if (row >= 0)
    {
        SelectRow(m_pPaths, row);
        OnSelchangeSearchPaths();
    }
    if (m_pBooks->count() > 0)
    {
        SelectRow(m_pBooks, 0);
        OnBooksSelChange();
    }
    m_pBooks->setFocus();
    // The field shows the selected book, ready for Open; with no book under the path it is cleared, so that
    // Enter does not add the same path again.
    if (m_pBooks->count() == 0)
    {
        m_strPath.clear();
        ShowPath();
    }
}

// Takes a search path off the shelf together with the books that no remaining path covers. The
// books' files are not touched here.
void CBookShelfDlg::OnRemovePath()
{
    const int row = m_pPaths->currentRow();
    // Row 0 stands for all paths and cannot be removed; -1 means no row is chosen.
    if (row <= 0 || !m_pBookShelf)
        return;
    const QString removed = m_pPaths->item(row)->text();
    const auto sameAsRemoved = [&](const QString& path)
    { return path.compare(removed, Qt::CaseInsensitive) == 0; };
    // A copy without the removed path, used to see which books another path still covers. The
    // shelf's own list changes later, in RemoveSearchPath.
    QStringList remaining = m_pBookShelf->m_arrSearchPaths;
    const bool listed = remaining.removeIf(sameAsRemoved) > 0;
    // The books to take off are chosen while their paths are known: unlisting the path clears them.
    std::vector<const CBookShelfItem*> dropped;
    for (int index = 0; index < m_pBookShelf->GetItemCount(); ++index)
    {
        const CBookShelfItem* item = m_pBookShelf->GetItemAt(index);
        const QString folder = GetFolderPart(item->m_bstrPath);
        // A book stays if any remaining path is the beginning of its folder. Removing "/dtb/"
        // while "/dtb/new/" stays keeps a book in "/dtb/new/a/" and drops one in "/dtb/old/b/".
        const bool covered =
            std::any_of(remaining.cbegin(), remaining.cend(),
                        [&](const QString& path) { return folder.startsWith(path, Qt::CaseInsensitive); });
        if (folder.startsWith(removed, Qt::CaseInsensitive) && !covered)
            dropped.push_back(item);
    }
    if (listed)
        m_pBookShelf->RemoveSearchPath(removed);
    // Runs from the last book to the first, because a removal moves the later books down by one
    // and a forward loop would skip the next one.
    for (int index = m_pBookShelf->GetItemCount() - 1; index >= 0; --index)
        if (std::find(dropped.cbegin(), dropped.cend(), m_pBookShelf->GetItemAt(index)) != dropped.cend())
            m_pBookShelf->RemoveItemAt(index);
    FillSearchPaths();
    // The row is set silently, so the books are refilled by the next call rather than by the
    // signal.
    SelectRow(m_pPaths, 0);
    FillBooks(QString());
}

void CBookShelfDlg::OnDeleteBook()
{
    // The Delete key also leads here and does not go through the button, so the button's state is
    // tested again. It carries the rule that only a local package can be deleted.
    if (!m_pDelete->isEnabled() || !m_pBookShelf)
        return;
    const int row = m_pBooks->currentRow();
    if (row < 0)
        return;
    const int index = m_pBooks->item(row)->data(Qt::UserRole).toInt();
    if (!m_pBookShelf->GetItemAt(index))
        return;
    m_pBooks->setFocus();
    if (ThePrompt().Ask(LoadString(kIdsDeleteBook), EPromptButtons::YesNo, EPromptIcon::Warning) !=
        EPromptAnswer::Yes)
        return;
    // The preview may still be playing this book's title clip, so it is stopped before the book is
    // deleted.
    theAudioCtl.Stop();
    m_pBookShelf->DeleteBook(index);
    // The deletion shifts the shelf indexes stored in the rows, so the list is rebuilt under the
    // same filter before a row is used again.
    OnSelchangeSearchPaths();
    // Deleting row 1 of 3 selects the book that moved up to row 1. Deleting row 2 of 3 leaves two
    // rows, so -1 is set and OnBooksSelChange goes to the first book.
    SelectRow(m_pBooks, row < m_pBooks->count() ? row : -1);
    OnBooksSelChange();
}

// Opens a book chosen in the file picker. Its folder is first offered as a search path, then the
// file itself goes through accept as if it had been typed.
void CBookShelfDlg::OnBrowse()
{
    PullPath();
    // The picker is a replaceable function; an empty one counts as a cancelled choice.
    const QString file = m_chooseBookFile ? m_chooseBookFile(this, m_strPath) : QString();
    if (file.isEmpty())
        return;
    const QString folder = GetFolderPart(file);
    m_strPath = folder;
    // OnAddPath takes its path from the field, not from a parameter, so the folder has to be shown
    // first.
    ShowPath();
    if (FindRowStartingWith(m_pPaths, folder) < 0)
        OnAddPath();
    // OnAddPath may have put the path of a listed book, or nothing, into m_strPath. The chosen
    // file is set again here, and shown, because accept reads the field.
    m_strPath = file;
    ShowPath();
    accept();
}

void CBookShelfDlg::OnVolumeArrived(const QString& root)
{
    (void)root;
    // A mount that appears is ready: every disc is scanned again at once.
    if (m_scanDiscs)
        m_scanDiscs(QString());
    FillSearchPaths();
    OnSelchangeSearchPaths();
}

// The books of the volume are forgotten before the lists are rebuilt, so the refilled rows hold
// the shelf's new indexes.
void CBookShelfDlg::OnVolumeRemoved(const QString& root)
{
    if (m_forgetBooks)
        m_forgetBooks(root);
    FillSearchPaths();
    OnSelchangeSearchPaths();
}

bool CBookShelfDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched == m_pBooks)
    {
        // Passing through the list on the way to a button leaves a typed path as it is.
        if (m_bPathTyped && m_nSelectedBook >= 0)
            PlayTitle(m_nSelectedBook);
        else
            OnBooksSelChange();
    }
    else if (event->type() == QEvent::KeyPress)
    {
        // Any key pressed in either list silences speech and preview first, so that they do not
        // run on while the user moves to another row.
        TheDocSpeech().Stop();
        theAudioCtl.Stop();
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
        {
            // Delete acts on the list that has the key press: a search path in one, a book in the
            // other. The event ends here and does not reach the list.
            if (watched == m_pPaths)
                OnRemovePath();
            else
                OnDeleteBook();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
