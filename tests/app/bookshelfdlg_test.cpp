/*
 * Drives the bookshelf dialog through its widgets and handlers and checks what becomes of the
 * shelf, the book files and the title preview. The fixture attaches a fake engine to the global
 * audio controller and gives the dialog a shelf that the fixture owns. Tests put books on disk or
 * items on the shelf, show the window, act on it, and read back the lists, the Path field, the
 * search paths, the prompts and the engine's calls. The dialog has to be destroyed before the
 * engine is detached. Two tests need no dialog: they check how a path is classified and how the
 * file picker filters names.
 */
#include "app/dialogs/bookshelfdlg.h"

#include "document/audio/audioctl.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/prompt.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/model/bookshelf/bookshelftestutil.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/app/accessiblenames.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
class BookShelfDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        auto engine = std::make_unique<CFakeAudioEngine>();
        // Ownership passes to the audio controller on the next line. The raw pointer is kept to
        // move the clock and count calls, and is valid until the engine is detached.
        m_pEngine = engine.get();
        theAudioCtl.AttachEngine(std::move(engine));
        theAudioCtl.SetTempFolder(MakeTestFolder(QStringLiteral("shelf-engine")));
        ASSERT_EQ(theAudioCtl.InitEngine(), 1);
        m_dialog = std::make_unique<CBookShelfDlg>();
        // The dialog borrows the shelf. m_shelf is declared before m_dialog, so it is still there
        // when the dialog is destroyed.
        m_dialog->m_pBookShelf = &m_shelf;
    }
    void TearDown() override
    {
        // The dialog goes first because it gives up its title audio buffer through the controller,
        // which needs its engine until then.
        m_dialog.reset();
        theAudioCtl.DetachEngine();
    }

    // The trailing slash matters: the shelf stores search paths in this form, so results can be
    // compared with the returned text directly.
    QString Folder(const QString& name) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name + QLatin1Char('/');
        QDir().mkpath(path);
        return path;
    }
    // Shows the dialog as the active window, so that the focus rules hold as for a user.
    void Show()
    {
        m_dialog->show();
        QApplication::setActiveWindow(m_dialog.get());
        // Delivers the pending show and focus events, so the lists and the focus can be checked
        // right after this returns.
        QApplication::processEvents();
    }
    QStringList Entries(const QListWidget* list) const
    {
        QStringList texts;
        for (int row = 0; row < list->count(); ++row)
            texts << list->item(row)->text();
        return texts;
    }
    // Row 0 is "*All Paths*", so row n stands for entry n - 1 of the shelf's search paths. Row 1
    // is the first real path.
    void SelectPath(int row) { m_dialog->PathList()->setCurrentRow(row); }

    CRecordingPrompt m_prompt;
    QTemporaryDir m_dir;
    CFakeAudioEngine* m_pEngine = nullptr;
    CBookShelf m_shelf;
    std::unique_ptr<CBookShelfDlg> m_dialog;
};

TEST(BookShelfOpen, ClassifiesThePathToOpen)
{
    QTemporaryDir dir;
    const QString file = WriteBytes(dir.path() + QStringLiteral("/book.opf"), "x");
    struct SCase
    {
        QString path;
        EBookShelfOpen action;
        QString after;
    };
    const SCase cases[] = {
        {QString(), EBookShelfOpen::Nothing, QString()},
        {QStringLiteral("www.example.org/b/book.opf"), EBookShelfOpen::Open,
         QStringLiteral("http://www.example.org/b/book.opf")},
        {QStringLiteral("WWW.example.org/b/book.opf"), EBookShelfOpen::AddPath,
         QStringLiteral("WWW.example.org/b/book.opf")},
        {file, EBookShelfOpen::Open, file},
        {dir.path(), EBookShelfOpen::AddPath, dir.path()},
        {dir.path() + QStringLiteral("/missing.opf"), EBookShelfOpen::AddPath,
         dir.path() + QStringLiteral("/missing.opf")},
        {QStringLiteral("HTTPS://h/b/Book.OPF"), EBookShelfOpen::Open,
         QStringLiteral("HTTPS://h/b/Book.OPF")},
        {QStringLiteral("http://h/b/"), EBookShelfOpen::AddPath, QStringLiteral("http://h/b/")},
        {QStringLiteral("http://h/b/ncc.html"), EBookShelfOpen::AddPath,
         QStringLiteral("http://h/b/ncc.html")},
    };
    for (const SCase& c : cases)
    {
        // The classifier may rewrite its argument, so it gets a copy and the table keeps the
        // original for the failure message.
        QString path = c.path;
        EXPECT_EQ(ClassifyBookShelfPath(path), c.action) << qPrintable(c.path);
        EXPECT_EQ(path, c.after);
    }
}

TEST(BookShelfOpen, FilePickerMatchesNamesInAnyCase)
{
    QTemporaryDir dir;
    // Two names differ in letter case from the lower-case filters below, and the third must not
    // pass either of them.
    for (const char* name : {"NCC.HTML", "Book.OPF", "notes.txt"})
        WriteBytes(dir.path() + QLatin1Char('/') + QLatin1String(name), "x");
    QFileDialog dialog;
    PrepareBookFileDialog(dialog, dir.path() + QStringLiteral("/Book.OPF"));
    // The file model is a child of the dialog that Qt draws itself. The test reads the filtered
    // names from it because a system dialog could not be inspected.
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const auto visible = [&](const QString& filter)
    {
        dialog.selectNameFilter(filter);
        QStringList names;
        // The model reads the folder in the background, so the rows may come later. The loop
        // handles events until a name appears, for at most 200 rounds of up to 20 ms, about 4
        // seconds, and then returns an empty list.
        for (int wait = 0; wait < 200 && names.isEmpty(); ++wait)
        {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            const QModelIndex root = model->index(dir.path());
            for (int row = 0; row < model->rowCount(root); ++row)
            {
                const QModelIndex index = model->index(row, 0, root);
                // Rows the filter turns away are hidden, or shown disabled.
                if (model->flags(index) & Qt::ItemIsEnabled)
                    names << model->fileName(index);
            }
        }
        return names;
    };
    EXPECT_EQ(visible(QStringLiteral("Package Files (*.opf)")), QStringList{QStringLiteral("Book.OPF")});
    EXPECT_EQ(visible(QStringLiteral("DTB2 Navigation Control Files (ncc.html)")),
              QStringList{QStringLiteral("NCC.HTML")});
}

TEST_F(BookShelfDialog, OpenOnAFolderAddsItAsASearchPath)
{
    const QString books = Folder(QStringLiteral("books"));
    const QString package = WriteZ3986Book(books + QStringLiteral("a"), QStringLiteral("a"),
                                           QStringLiteral("id-a"), QStringLiteral("A"));
    Show();
    // Typed without the final slash; the shelf is expected to hold the same folder with it.
    m_dialog->PathEdit()->setText(m_dir.path() + QStringLiteral("/books"));
    // Accepting with a folder in the field does not close the dialog. It scans the folder, adds it
    // to the search paths and selects the book found.
    m_dialog->accept();
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_shelf.m_arrSearchPaths, QStringList{books});
    EXPECT_EQ(Entries(m_dialog->PathList()), (QStringList{QStringLiteral("*All Paths*"), books}));
    EXPECT_EQ(Entries(m_dialog->BookList()), QStringList{QStringLiteral("A")});
    // The field holds the book now selected, so that Enter opens it instead of adding the folder again.
    EXPECT_EQ(m_dialog->PathEdit()->text(), package);

    // The same action now finds a package file in the field, so it closes the dialog with that
    // path and leaves the search paths alone.
    m_dialog->accept();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_dialog->m_strPath, package);
    EXPECT_EQ(m_shelf.m_arrSearchPaths, QStringList{books});
}

TEST_F(BookShelfDialog, AddingAFolderWithoutBooksClearsThePathAndTheControlsAreNamed)
{
    const QString empty = Folder(QStringLiteral("empty"));
    Show();
    m_dialog->PathEdit()->setText(empty);
    m_dialog->accept();
    // A folder where no book is found is not kept as a search path, and the field is emptied so that Enter
    // does not scan it again.
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_shelf.m_arrSearchPaths, QStringList());
    EXPECT_EQ(Entries(m_dialog->PathList()), QStringList{QStringLiteral("*All Paths*")});
    EXPECT_TRUE(m_dialog->PathEdit()->text().isEmpty());
    // With the field empty there is nothing to open or add, so a second Enter leaves the dialog
    // open and the shelf as it was.
    m_dialog->accept();
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_EQ(m_shelf.m_arrSearchPaths, QStringList());

    // Each list and the field say their names; the Path label leads to its field.
    EXPECT_EQ(m_dialog->PathList()->accessibleName(), QStringLiteral("Search Paths"));
    EXPECT_EQ(m_dialog->BookList()->accessibleName(), QStringLiteral("Books"));
    EXPECT_EQ(m_dialog->PathEdit()->accessibleName(), QStringLiteral("Path"));
    bool bBuddy = false;
    for (const QLabel* label : m_dialog->findChildren<QLabel*>())
        bBuddy = bBuddy || label->buddy() == m_dialog->PathEdit();
    EXPECT_TRUE(bBuddy);
    // Collects the controls that have no accessible name, so a control added later without one
    // makes this fail.
    EXPECT_EQ(UnnamedControls(m_dialog.get()), QStringList());
}

TEST_F(BookShelfDialog, AllPathsListsExistingBooksAndAPathListsItsMissingOnes)
{
    const QString books = Folder(QStringLiteral("books"));
    WriteZ3986Book(books + QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("id-a"),
                   QStringLiteral("A"));
    const QString gone = WriteZ3986Book(books + QStringLiteral("b"), QStringLiteral("b"),
                                        QStringLiteral("id-b"), QStringLiteral("B"));
    ASSERT_EQ(m_shelf.AddSearchPath(books), 1);
    // Removed after the scan, so the shelf still has an item for the book whose file is gone.
    ASSERT_TRUE(QFile::remove(gone));
    Show();
    EXPECT_EQ(Entries(m_dialog->BookList()), QStringList{QStringLiteral("A")});
    // A single path also shows its missing book, where "*All Paths*" has left it out.
    SelectPath(1);
    QStringList listed = Entries(m_dialog->BookList());
    // Sorted because the test is about which books are listed, not about their order.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    SelectPath(0);
    EXPECT_EQ(Entries(m_dialog->BookList()), QStringList{QStringLiteral("A")});
}

TEST_F(BookShelfDialog, RemovePathKeepsBooksAnotherPathCovers)
{
    const QString books = Folder(QStringLiteral("books"));
    WriteZ3986Book(books + QStringLiteral("kept"), QStringLiteral("k"), QStringLiteral("id-k"),
                   QStringLiteral("Kept"));
    WriteZ3986Book(books + QStringLiteral("gone"), QStringLiteral("g"), QStringLiteral("id-g"),
                   QStringLiteral("Gone"));
    ASSERT_EQ(m_shelf.AddSearchPath(books), 1);
    // The nested folder is listed as a path of its own although its book is already on the shelf
    // from the outer one.
    m_shelf.AddSearchPath(books + QStringLiteral("kept/"));
    ASSERT_EQ(m_shelf.m_arrSearchPaths, (QStringList{books, books + QStringLiteral("kept/")}));
    Show();
    SelectPath(1);
    // Row 1 is the outer folder. "Gone" was covered by that path alone and leaves the shelf, while
    // "Kept" stays because the nested path still covers it. The selection falls back to row 0.
    m_dialog->OnRemovePath();
    EXPECT_EQ(m_shelf.m_arrSearchPaths, QStringList{books + QStringLiteral("kept/")});
    ASSERT_EQ(m_shelf.GetItemCount(), 1);
    EXPECT_EQ(m_shelf.GetItemAt(0)->m_bstrTitle, QStringLiteral("Kept"));
    EXPECT_EQ(m_dialog->PathList()->currentRow(), 0);
    EXPECT_EQ(Entries(m_dialog->BookList()), QStringList{QStringLiteral("Kept")});

    // "*All Paths*" is never removed.
    m_dialog->OnRemovePath();
    EXPECT_EQ(m_shelf.m_arrSearchPaths.size(), 1);
}

TEST_F(BookShelfDialog, DeleteBookStaysInsideTheBookFolder)
{
    const QString books = Folder(QStringLiteral("books"));
    const QString folder = books + QStringLiteral("del");
    const QString package =
        WriteZ3986Book(folder, QStringLiteral("del"), QStringLiteral("id-del"), QStringLiteral("Delete me"));
    // This file and the next lie outside the book's folder. The manifest below names one through
    // ".." and the other by its absolute path, and both must survive the deletion.
    const QString victim = WriteBytes(books + QStringLiteral("victim"), "keep");
    const QString absolute = WriteBytes(m_dir.path() + QStringLiteral("/absolute.txt"), "keep");
    QString text = QString::fromUtf8(ReadFileBytes(package));
    text.replace(QStringLiteral("</manifest>"),
                 QStringLiteral("<item id='v' href='../victim' media-type='text/plain'/>"
                                "<item id='x' href='%1' media-type='text/plain'/></manifest>")
                     .arg(absolute));
    // The package has to be rewritten before the folder is scanned, so that the shelf and the
    // deletion meet the manifest with the two outside entries.
    WriteBytes(package, text.toUtf8());
    ASSERT_EQ(m_shelf.AddSearchPath(books), 1);
    Show();
    ASSERT_EQ(m_dialog->BookList()->count(), 1);
    EXPECT_TRUE(m_dialog->DeleteButton()->isEnabled());

    // No: nothing goes.
    m_prompt.Answer(EPromptAnswer::No);
    m_dialog->OnDeleteBook();
    EXPECT_TRUE(QFile::exists(package));
    m_prompt.Answer(EPromptAnswer::Yes);
    m_dialog->OnDeleteBook();
    // (The title audio of this book is no audio file: its preview only reports that.)
    ASSERT_GE(m_prompt.Asked().size(), 2U);
    EXPECT_EQ(m_prompt.Asked().back().text,
              QStringLiteral("You are about to permanently delete this book. Continue?"));
    // The package, the navigation file and the audio inside the book's folder are gone; after that
    // the item, its row and its path in the field must go too.
    EXPECT_FALSE(QFile::exists(package));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/del.ncx")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/del.mp3")));
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_TRUE(QFile::exists(absolute));
    EXPECT_EQ(m_shelf.GetItemCount(), 0);
    EXPECT_EQ(m_dialog->BookList()->count(), 0);
    EXPECT_TRUE(m_dialog->PathEdit()->text().isEmpty());
}

TEST_F(BookShelfDialog, BooksOfAddressesAndDaisy202CannotBeDeleted)
{
    for (const char* path : {"http://h/b/book.opf", "http://h/b/ncc.html"})
    {
        auto item = std::make_unique<CBookShelfItem>();
        item->m_bstrTitle = QString::fromLatin1(path);
        item->m_bstrPath = QString::fromLatin1(path);
        m_shelf.InsertItemAtTop(std::move(item));
    }
    m_shelf.m_arrSearchPaths = {QStringLiteral("http://h/b/")};
    Show();
    SelectPath(1);
    ASSERT_EQ(m_dialog->BookList()->count(), 2);
    for (int row = 0; row < 2; ++row)
    {
        // Each book is tried twice: the button must be disabled, and the handler, called directly,
        // must refuse as well without asking for confirmation.
        m_dialog->BookList()->setCurrentRow(row);
        EXPECT_FALSE(m_dialog->DeleteButton()->isEnabled()) << row;
        m_dialog->OnDeleteBook();
    }
    EXPECT_TRUE(m_prompt.Asked().empty());
    EXPECT_EQ(m_shelf.GetItemCount(), 2);
}

TEST_F(BookShelfDialog, TitlePreviewPlaysFifteenSecondsWhileTheBookListHasTheFocus)
{
    const QString audio = WriteToneWav(QStringLiteral("shelf-title.wav"), 40000, SAudioFormat{8000, 16, 1});
    const QString books = Folder(QStringLiteral("books"));
    // Items are inserted at the top, so adding "Second" before "First" leaves "First" at index 0.
    for (const char* title : {"Second", "First"})
    {
        auto item = std::make_unique<CBookShelfItem>();
        item->m_bstrTitle = QString::fromLatin1(title);
        item->m_bstrPath = WriteBytes(books + item->m_bstrTitle + QStringLiteral(".opf"), "x");
        item->m_titleAudio.m_bstrSrc = audio;
        item->m_titleAudio.m_nClipBegin = 2000;
        // The clip runs 40 seconds from its begin, longer than the preview may last, so the limit
        // has to take effect.
        item->m_titleAudio.m_nClipEnd = 42000;
        m_shelf.InsertItemAtTop(std::move(item));
    }
    m_shelf.m_arrSearchPaths = {books};
    Show();
    // The book list has the focus as soon as the dialog is shown, so the first book's preview is
    // already playing without a key press.
    ASSERT_TRUE(m_dialog->BookList()->hasFocus());
    ASSERT_GE(m_dialog->m_nTitleAudioBuffer, 0);
    EXPECT_EQ(m_dialog->PreviewClip().m_nClipBegin, 2000);
    // The end is the begin plus 15 seconds: 2000 + 15000 = 17000, which is below the clip's own
    // end of 42000.
    EXPECT_EQ(m_dialog->PreviewClip().m_nClipEnd, 17000);
    EXPECT_EQ(m_dialog->PreviewClip().m_nBuffer, m_dialog->m_nTitleAudioBuffer);
    // The shelf keeps the whole clip.
    EXPECT_EQ(m_shelf.GetItemAt(0)->m_titleAudio.m_nClipEnd, 42000);
    EXPECT_TRUE(theAudioCtl.IsPlaying(m_dialog->m_nTitleAudioBuffer));
    // The fake clock moves time by hand. After 14 seconds the preview is still within its 15, and
    // 2 more bring it to 16, past the end.
    m_pEngine->Clock().Advance(14000);
    EXPECT_TRUE(theAudioCtl.IsPlaying(m_dialog->m_nTitleAudioBuffer));
    m_pEngine->Clock().Advance(2000);
    EXPECT_FALSE(theAudioCtl.IsPlaying(m_dialog->m_nTitleAudioBuffer));

    // With the focus on the path list a selection plays nothing.
    m_dialog->PathList()->setFocus();
    QApplication::processEvents();
    // Later checks compare with this count. An unchanged number means that no playback was
    // started, even one that has already ended.
    const int plays = m_pEngine->Calls(QStringLiteral("StartPlayRange"));
    SelectPath(1);
    // The selection is still followed, as the index 1 below shows; just the sound is left out.
    m_dialog->BookList()->setCurrentRow(1);
    EXPECT_EQ(m_pEngine->Calls(QStringLiteral("StartPlayRange")), plays);
    EXPECT_EQ(m_dialog->m_nSelectedBook, 1);

    // A clip whose file is missing plays nothing.
    m_shelf.GetItemAt(0)->m_titleAudio.m_bstrSrc = m_dir.path() + QStringLiteral("/missing.wav");
    // Selected while the path list has the focus, so playback is first attempted when the focus
    // returns, and then the file is missing.
    m_dialog->BookList()->setCurrentRow(0);
    // The focus coming back plays the selected book.
    m_dialog->BookList()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(m_dialog->BookList()->hasFocus());
    EXPECT_EQ(m_pEngine->Calls(QStringLiteral("StartPlayRange")), plays);

    // The buffer goes with the dialog.
    const int buffer = m_dialog->m_nTitleAudioBuffer;
    m_dialog.reset();
    EXPECT_FALSE(theAudioCtl.HasBuffer(buffer));
}

TEST_F(BookShelfDialog, PresetTitleSelectsItsBook)
{
    const QString books = Folder(QStringLiteral("books"));
    // Inserted at the top one after another, the books stand on the shelf as Beta, Alpha Two,
    // Zeta, so the wanted one is not the shelf's first item.
    for (const char* title : {"Zeta", "Alpha Two", "Beta"})
    {
        auto item = std::make_unique<CBookShelfItem>();
        item->m_bstrTitle = QString::fromLatin1(title);
        item->m_bstrPath = WriteBytes(books + item->m_bstrTitle + QStringLiteral(".opf"), "x");
        m_shelf.InsertItemAtTop(std::move(item));
    }
    // Both presets are set before the window is shown, since they decide its first selection.
    // "alpha" finds "Alpha Two", so part of the title in another letter case is enough.
    m_dialog->m_strPath = books;
    m_dialog->m_strPreselectTitle = QStringLiteral("alpha");
    Show();
    ASSERT_NE(m_dialog->BookList()->currentItem(), nullptr);
    EXPECT_EQ(m_dialog->BookList()->currentItem()->text(), QStringLiteral("Alpha Two"));
    // The preset folder gives way to the file of the selected book, so Open leads to that book.
    EXPECT_EQ(m_dialog->PathEdit()->text(), books + QStringLiteral("Alpha Two.opf"));
}

TEST_F(BookShelfDialog, ByKeysAPathTypedWhileABookIsSelectedIsTheOneThatOpens)
{
    const QString books = Folder(QStringLiteral("books"));
    for (const char* title : {"Listed One", "Listed Two"})
    {
        auto item = std::make_unique<CBookShelfItem>();
        item->m_bstrTitle = QString::fromLatin1(title);
        item->m_bstrPath = WriteBytes(books + item->m_bstrTitle + QStringLiteral(".opf"), "x");
        m_shelf.InsertItemAtTop(std::move(item));
    }
    const QString typed = WriteBytes(Folder(QStringLiteral("other")) + QStringLiteral("typed.opf"), "x");
    Show();
    ASSERT_TRUE(m_dialog->BookList()->hasFocus());
    // The field starts with the path of the selected book, which is what the typed path has to
    // replace and must not be replaced by again.
    const QString selected = m_dialog->PathEdit()->text();
    ASSERT_FALSE(selected.isEmpty());

    // Alt+H leads to the Path field; what is typed there replaces the selected book's path.
    QTest::keyClick(m_dialog->BookList(), Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(m_dialog->PathEdit()->hasFocus());
    // Typing replaces a selection; without this the new path would be inserted into the old one.
    m_dialog->PathEdit()->selectAll();
    QTest::keyClicks(m_dialog->PathEdit(), typed);
    // Back past Delete Book to the book list (Shift+Tab twice, the books' column coming before the path
    // row): the typed path stays.
    QTest::keyClick(m_dialog->PathEdit(), Qt::Key_Backtab, Qt::ShiftModifier);
    // The first step back lands on the delete button, so the second key goes to whatever holds the
    // focus now, not to the Path field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(m_dialog->BookList()->hasFocus());
    // Coming back to the list without choosing another book must not write the selected book's
    // path over the typed one.
    EXPECT_EQ(m_dialog->PathEdit()->text(), typed);
    // Open, Alt+O, opens it.
    QPushButton* open = nullptr;
    // The button is looked up by its text, ampersand included. That mark also gives it the Alt+O
    // shortcut checked below.
    for (QPushButton* button : m_dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("&Open"))
            open = button;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    open->click();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_dialog->m_strPath, typed);
}

TEST_F(BookShelfDialog, DiscEventsRescanAtOnceAndForgetTheRemovedRoot)
{
    QStringList calls;
    // Both hooks change the shelf's search paths behind the dialog's back, so the path list is
    // right only if the dialog reads them again after each call. The scan returns 0, and the list
    // must be refreshed all the same.
    m_dialog->m_scanDiscs = [&](const QString& filter)
    {
        calls << QStringLiteral("scan ") + filter;
        m_shelf.m_arrSearchPaths.append(QStringLiteral("/media/u/CD/"));
        return 0;
    };
    m_dialog->m_forgetBooks = [&](const QString& root)
    {
        calls << QStringLiteral("forget ") + root;
        m_shelf.m_arrSearchPaths.removeAll(root);
    };
    Show();
    m_dialog->OnVolumeArrived(QStringLiteral("/media/u/CD/"));
    EXPECT_EQ(Entries(m_dialog->PathList()),
              (QStringList{QStringLiteral("*All Paths*"), QStringLiteral("/media/u/CD/")}));
    m_dialog->OnVolumeRemoved(QStringLiteral("/media/u/CD/"));
    EXPECT_EQ(Entries(m_dialog->PathList()), QStringList{QStringLiteral("*All Paths*")});
    // The scan gets an empty filter although the arrival names a root, so it is not limited to
    // that disc. Removal passes the exact root on.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("scan "), QStringLiteral("forget /media/u/CD/")}));
}

TEST_F(BookShelfDialog, BrowseOpensTheChosenFileAndAddsItsFolder)
{
    const QString books = Folder(QStringLiteral("books"));
    const QString package = WriteZ3986Book(books + QStringLiteral("a"), QStringLiteral("a"),
                                           QStringLiteral("id-a"), QStringLiteral("A"));
    // Replaces the file picker and returns the package as the user's choice, so no second window
    // opens.
    m_dialog->m_chooseBookFile = [&](QWidget*, const QString&) { return package; };
    Show();
    m_dialog->OnBrowse();
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(m_dialog->m_strPath, package);
    // The path added is the folder that holds the chosen file, with its final slash, and not the
    // parent folder "books".
    EXPECT_EQ(m_shelf.m_arrSearchPaths, QStringList{books + QStringLiteral("a/")});
}
} // namespace
