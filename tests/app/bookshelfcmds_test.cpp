/*
 * Exercises the application's bookshelf commands against real folders in a temporary directory,
 * without drives or a visible dialog. The fixture builds an application object with its own data
 * folder and an empty shelf. Where a command would read the mount table, run the bookshelf dialog
 * or open a document, a test installs a lambda that supplies the answer or records the call.
 * Results are then read from the shelf's items and search paths, the saved file, the stored
 * setting and the recorded prompts. Hooks capture locals by reference, so those locals must
 * outlive the calls.
 */
#include "app/dialogs/bookshelfdlg.h"
#include "app/lektoapp.h"
#include "document/book/lektodoc.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "tests/model/bookshelf/bookshelftestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
class BookshelfCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // directory that could not be created.
        ASSERT_TRUE(m_dir.isValid());
        m_app = std::make_unique<CLektoApp>();
        m_app->m_strUserDataFolder = Folder(QStringLiteral("data"));
        m_app->m_pBookShelf = std::make_unique<CBookShelf>();
    }

    // Creates the folder with its missing parents, so "media/u/CD" works in one call. The result
    // ends in a slash, and callers append file names to it directly.
    QString Folder(const QString& name) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name + QLatin1Char('/');
        QDir().mkpath(path);
        return path;
    }
    // Dereferences the current shelf, so it must not be called after a test has reset
    // m_pBookShelf. Fetch it again after replacing the shelf, since an older reference dangles.
    CBookShelf& Shelf() { return *m_app->m_pBookShelf; }
    // The files the application opens go into the list.
    void RecordOpenedFiles(QStringList& opened)
    {
        // The list is captured by reference and must live as long as the hook may be called.
        // Returning null means that no document results, so tests can check just the requested
        // paths.
        m_app->m_hooks.openDocumentFile = [&opened](const QString& path)
        {
            opened << path;
            return nullptr;
        };
    }

    // Leaves the path of the item unset, which is enough for tests that compare identifier and
    // title or merely need a shelf that is not empty.
    static std::unique_ptr<CBookShelfItem> Item(const QString& uid, const QString& title)
    {
        auto item = std::make_unique<CBookShelfItem>();
        item->m_bstrUid = uid;
        item->m_bstrTitle = title;
        return item;
    }

    // Members are destroyed in reverse order: the application goes first, then the directory with
    // its data folder, and the prompt recorder last.
    CRecordingPrompt m_prompt;
    QTemporaryDir m_dir;
    std::unique_ptr<CLektoApp> m_app;
};

TEST_F(BookshelfCommands, FindAddAndRemoveItems)
{
    // A null item is refused with 0 and leaves the shelf as it was; the count of 2 below would
    // otherwise be 3.
    EXPECT_EQ(m_app->AddBookshelfItem(nullptr), 0);
    EXPECT_EQ(m_app->AddBookshelfItem(Item(QStringLiteral("u1"), QStringLiteral("One"))), 1);
    EXPECT_EQ(m_app->AddBookshelfItem(Item(QStringLiteral("u2"), QString())), 1);
    ASSERT_EQ(Shelf().GetItemCount(), 2);
    // The newest is at the top.
    EXPECT_EQ(Shelf().GetItemAt(0)->m_bstrUid, QStringLiteral("u2"));

    // An absent and an empty title are equal; identifier and title must both match.
    CBookShelfItem* untitled = m_app->FindBookshelfItem(QStringLiteral(""), QStringLiteral("u2"));
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(untitled, Shelf().GetItemAt(0));
    // The first lookup has the right identifier with a wrong title, the second the right title
    // with an unknown identifier. Neither may match on half of the key.
    EXPECT_EQ(m_app->FindBookshelfItem(QStringLiteral("Two"), QStringLiteral("u1")), nullptr);
    EXPECT_EQ(m_app->FindBookshelfItem(QStringLiteral("One"), QStringLiteral("u3")), nullptr);

    // An item that is not on the shelf changes nothing.
    const auto stranger = Item(QStringLiteral("u1"), QStringLiteral("One"));
    // The stranger has the same identifier and title as a listed item, so the unchanged count
    // shows that removal goes by the object itself and not by equal contents.
    m_app->RemoveBookshelfItem(stranger.get());
    EXPECT_EQ(Shelf().GetItemCount(), 2);
    m_app->RemoveBookshelfItem(m_app->FindBookshelfItem(QStringLiteral("One"), QStringLiteral("u1")));
    ASSERT_EQ(Shelf().GetItemCount(), 1);
    EXPECT_EQ(Shelf().GetItemAt(0)->m_bstrUid, QStringLiteral("u2"));
}

TEST_F(BookshelfCommands, CountBooksAtFoldersAndDistInfo)
{
    // The tree holds three books: two directly below the root, one of them an NCC book, and one
    // two levels down, so a full count needs a recursive search.
    const QString root = Folder(QStringLiteral("tree"));
    WriteNccBook(root + QStringLiteral("n"), QStringLiteral("ncc.html"), QStringLiteral("id-n"),
                 QStringLiteral("N"));
    WriteZ3986Book(root + QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("id-a"),
                   QStringLiteral("A"));
    WriteZ3986Book(root + QStringLiteral("b/deep"), QStringLiteral("b"), QStringLiteral("id-b"),
                   QStringLiteral("B"));
    // The pkgRef values are relative to the folder of this file. It leaves out the NCC book, so
    // the result of 2 instead of 3 tells following the list apart from scanning the folder.
    const QString distInfo = WriteBytes(root + QStringLiteral("distinfo.dinf"), R"(<?xml version="1.0"?>
<!DOCTYPE distInfo PUBLIC "-//NISO//DTD distInfo v1.1.0//EN" "distInfo110.dtd">
<distInfo version="1.1.0">
<book uid="id-a" pkgRef="a/a.opf"/>
<book uid="id-b" pkgRef="b/deep/b.opf"/>
</distInfo>
)");
    EXPECT_EQ(m_app->CountBooksAt(root), 3);
    EXPECT_EQ(Shelf().GetItemCount(), 3);
    // A fresh shelf makes the item count below come from the distinfo file alone, not from the
    // three books found before.
    m_app->m_pBookShelf = std::make_unique<CBookShelf>();
    EXPECT_EQ(m_app->CountBooksAt(distInfo), 2);
    EXPECT_EQ(Shelf().GetItemCount(), 2);
    EXPECT_EQ(m_app->CountBooksAt(root + QStringLiteral("missing/")), 0);
    // The same root gave 3 above; without a shelf to hold the books the answer is 0 and nothing is
    // dereferenced.
    m_app->m_pBookShelf.reset();
    EXPECT_EQ(m_app->CountBooksAt(root), 0);
}

TEST_F(BookshelfCommands, ScanTakesReadyDiscMountsOnly)
{
    const QString disc = Folder(QStringLiteral("media/u/CD"));
    const QString other = Folder(QStringLiteral("media/u/DVD"));
    WriteZ3986Book(disc + QStringLiteral("book"), QStringLiteral("d"), QStringLiteral("id-d"),
                   QStringLiteral("D"));
    WriteZ3986Book(other + QStringLiteral("book"), QStringLiteral("e"), QStringLiteral("id-e"),
                   QStringLiteral("E"));
    const QString empty = Folder(QStringLiteral("media/u/EMPTY"));
    const QString usb = Folder(QStringLiteral("media/u/USB"));
    WriteZ3986Book(usb + QStringLiteral("book"), QStringLiteral("u"), QStringLiteral("id-u"),
                   QStringLiteral("U"));
    // The DVD stands before the CD on purpose, so that a result in root order cannot come from
    // simply following the table.
    QList<SMountInfo> mounts = {
        {other, QStringLiteral("udf"), QStringLiteral("/dev/sr1"), true},
        {disc, QStringLiteral("iso9660"), QStringLiteral("/dev/sr0"), true},
        // A drive without a disc, and a mount that is no disc.
        {empty, QString(), QStringLiteral("/dev/sr2"), false},
        {usb, QStringLiteral("ext4"), QStringLiteral("/dev/sdb1"), true},
    };
    // Captures the table by reference, so the later assignment to mounts changes what the next
    // scan sees.
    m_app->m_mountTable = [&] { return mounts; };
    // Refers to the shelf's own list, so each scan shows through it. This holds as long as the
    // test does not replace the shelf.
    QStringList& paths = Shelf().m_arrSearchPaths;
    paths = {QStringLiteral("/home/u/books/")};

    // The filter takes only its own mount.
    EXPECT_EQ(m_app->ScanCdDrives(other), 1);
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/home/u/books/"), other}));

    // Every disc, in root order; a disc already listed moves to the end and is counted again.
    EXPECT_EQ(m_app->ScanCdDrives(), 2);
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/home/u/books/"), disc, other}));
    EXPECT_FALSE(paths.contains(empty));
    EXPECT_FALSE(paths.contains(usb));
    EXPECT_EQ(m_app->ScanCdDrives(disc), 1);
    EXPECT_EQ(paths.last(), disc);

    // No disc at all: nothing is scanned.
    mounts = {{empty, QString(), QStringLiteral("/dev/sr2"), false}};
    EXPECT_EQ(m_app->ScanCdDrives(), 0);
    // A scan that finds no disc also removes nothing: the three paths from the earlier scans stay
    // until their volume is forgotten.
    EXPECT_EQ(paths.size(), 3);
}

TEST_F(BookshelfCommands, ForgetClosesEveryBookOfTheVolumeOnly)
{
    CLektoDoc onDisc;
    onDisc.m_bstrBookFolder = QStringLiteral("/media/u/CD/b/");
    CLektoDoc atRoot;
    atRoot.m_bstrBookFolder = QStringLiteral("/media/u/CD/");
    // Begins with the same characters as the removed volume, "/media/u/CD", but is a different
    // mount. A plain prefix test without the separator would close this book as well.
    CLektoDoc copy;
    copy.m_bstrBookFolder = QStringLiteral("/media/u/CD-copy/b/");
    // Has "/media/u/CD" in the middle of its path, which catches a search that is not tied to the
    // beginning.
    CLektoDoc deeper;
    deeper.m_bstrBookFolder = QStringLiteral("/home/u/media/u/CD-copy/");
    QList<CLektoDoc*> closed;
    m_app->m_hooks.openDocuments = [&] { return QList<CLektoDoc*>{&copy, &onDisc, &deeper, &atRoot}; };
    // Just records the document, which is a local of this test and must not be destroyed by the
    // hook.
    m_app->m_hooks.closeDocument = [&](CLektoDoc& doc) { closed.append(&doc); };
    Shelf().m_arrSearchPaths = {QStringLiteral("/media/u/CD-copy/"), QStringLiteral("/media/u/CD/")};

    // An empty root must be turned away first, because every path begins with an empty string and
    // all books would be closed.
    m_app->ForgetBooksUnder(QString());
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_EQ(Shelf().m_arrSearchPaths.size(), 2);

    m_app->ForgetBooksUnder(QStringLiteral("/media/u/CD/"));
    // Closing follows the order of openDocuments: of copy, onDisc, deeper and atRoot, the second
    // and the fourth remain. The folder equal to the root counts as under it.
    EXPECT_EQ(closed, (QList<CLektoDoc*>{&onDisc, &atRoot}));
    EXPECT_EQ(Shelf().m_arrSearchPaths, QStringList{QStringLiteral("/media/u/CD-copy/")});
}

TEST_F(BookshelfCommands, ForgetWithoutHooksClosesTheActiveBook)
{
    CLektoDoc book;
    book.m_bstrBookFolder = QStringLiteral("/media/u/CD/b/");
    m_app->SetActiveBookHook([&] { return &book; }, nullptr);
    // With no document hooks set, the active book is the one considered. The root is given without
    // its final slash here and must still match.
    m_app->ForgetBooksUnder(QStringLiteral("/media/u/CD"));
    EXPECT_FALSE(book.m_bAlive);
    // The hook refers to the local book, so it is cleared before that object goes out of scope.
    m_app->SetActiveBookHook({}, {});
}

TEST_F(BookshelfCommands, ShelfSurvivesLoadAndSaveUnchanged)
{
    const QString books = Folder(QStringLiteral("books"));
    WriteZ3986Book(books + QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("id-a"),
                   QStringLiteral("A"));
    // The data folder is still empty here, so a shelf file that does not exist counts as a
    // successful load, not as an error.
    ASSERT_EQ(m_app->LoadBookshelf(), 1);
    ASSERT_EQ(Shelf().AddSearchPath(books), 1);
    m_app->SaveBookshelf();
    const QString file = m_app->m_strUserDataFolder + QStringLiteral("bookshelf.xml");
    const QByteArray saved = ReadFileBytes(file);
    ASSERT_FALSE(saved.isEmpty());

    m_app->m_pBookShelf = std::make_unique<CBookShelf>();
    ASSERT_EQ(m_app->LoadBookshelf(), 1);
    EXPECT_EQ(Shelf().GetItemCount(), 1);
    m_app->SaveBookshelf();
    // Comparing bytes rather than counts also catches a changed order, a lost field or a different
    // layout after the round trip.
    EXPECT_EQ(ReadFileBytes(file), saved);
    EXPECT_TRUE(m_prompt.Asked().empty());

    // Without a shelf nothing is written.
    m_app->m_pBookShelf.reset();
    // The earlier file is removed first, so that its existence afterwards could only mean that a
    // new one was written.
    ASSERT_TRUE(QFile::remove(file));
    m_app->SaveBookshelf();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(BookshelfCommands, UnreadableShelfIsReportedAndKept)
{
    const QString file = m_app->m_strUserDataFolder + QStringLiteral("bookshelf.xml");
    const QByteArray broken = "<bookshelf><collection>";
    ASSERT_TRUE(WriteFileBytes(file, broken));
    EXPECT_EQ(m_app->LoadBookshelf(), 0);
    // The parser's message names the file.
    ASSERT_EQ(m_prompt.Asked().size(), 1U);
    EXPECT_TRUE(m_prompt.Asked()[0].text.contains(file));
    // Gives the save something it could write. After a failed load the save must still leave the
    // file alone, or the user's damaged but perhaps recoverable list would be overwritten.
    Shelf().InsertItemAtTop(Item(QStringLiteral("u"), QStringLiteral("T")));
    m_app->SaveBookshelf();
    EXPECT_EQ(ReadFileBytes(file), broken);
}

TEST_F(BookshelfCommands, OpenBookCancelledWithoutABookClearsLoadRecent)
{
    WriteSetting(kLoadRecent, 1);
    QStringList opened;
    RecordOpenedFiles(opened);
    int shown = 0;
    // Stands in for running the dialog and returns its result code. The application's dialog
    // pointer is set for just the duration of this call, as the checks inside and after it show.
    m_app->m_runBookShelfDlg = [&](CBookShelfDlg& dialog)
    {
        ++shown;
        EXPECT_EQ(m_app->m_pBookShelfDlg, &dialog);
        EXPECT_EQ(dialog.m_pBookShelf, m_app->m_pBookShelf.get());
        return int(QDialog::Rejected);
    };
    m_app->OnOpenBook();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(m_app->m_pBookShelfDlg, nullptr);
    EXPECT_EQ(ReadSetting(kLoadRecent), 0);

    // OK on an empty shelf opens nothing; on a shelf with a book it opens the dialog's path.
    m_app->m_runBookShelfDlg = [&](CBookShelfDlg& dialog)
    {
        // This file does not exist. With an empty shelf it is not opened, while the last step
        // opens the same path once the shelf has an item.
        dialog.m_strPath = QStringLiteral("/books/a.opf");
        return int(QDialog::Accepted);
    };
    m_app->OnOpenBook();
    EXPECT_TRUE(opened.isEmpty());
    // A book typed into the Path field opens although the shelf lists none.
    const QString typed = WriteZ3986Book(Folder(QStringLiteral("typed")) + QStringLiteral("b"),
                                         QStringLiteral("b"), QStringLiteral("id-b"), QStringLiteral("B"));
    m_app->m_runBookShelfDlg = [&](CBookShelfDlg& dialog)
    {
        dialog.m_strPath = typed;
        return int(QDialog::Accepted);
    };
    m_app->OnOpenBook();
    EXPECT_EQ(opened, QStringList{typed});
    // Emptied so that the last check sees the path of the final call alone.
    opened.clear();
    m_app->m_runBookShelfDlg = [&](CBookShelfDlg& dialog)
    {
        dialog.m_strPath = QStringLiteral("/books/a.opf");
        return int(QDialog::Accepted);
    };
    Shelf().InsertItemAtTop(Item(QStringLiteral("u"), QStringLiteral("T")));
    m_app->OnOpenBook();
    EXPECT_EQ(opened, QStringList{QStringLiteral("/books/a.opf")});
}

TEST_F(BookshelfCommands, OpenBookPresetsTheOpenBookAndCancelKeepsLoadRecent)
{
    WriteSetting(kLoadRecent, 1);
    CLektoDoc book;
    book.m_bstrBookFolder = QStringLiteral("/books/a/");
    book.m_bstrTitle = QStringLiteral("A Title");
    m_app->SetActiveBookHook([&] { return &book; }, nullptr);
    m_app->m_runBookShelfDlg = [&](CBookShelfDlg& dialog)
    {
        EXPECT_EQ(dialog.m_strPath, QStringLiteral("/books/a/"));
        EXPECT_EQ(dialog.m_strPreselectTitle, QStringLiteral("A Title"));
        return int(QDialog::Rejected);
    };
    m_app->OnOpenBook();
    // The counterpart of the previous test: the dialog is cancelled in both, but here a book is
    // open, so the setting stays 1 instead of becoming 0.
    EXPECT_EQ(ReadSetting(kLoadRecent), 1);
    m_app->SetActiveBookHook({}, {});
}

TEST_F(BookshelfCommands, ArrivedDiscOpensItsBookOrLetsTheShelfChoose)
{
    const QString one = Folder(QStringLiteral("media/u/ONE"));
    const QString two = Folder(QStringLiteral("media/u/TWO"));
    const QString empty = Folder(QStringLiteral("media/u/EMPTY"));
    const QString single = WriteZ3986Book(one + QStringLiteral("a"), QStringLiteral("a"),
                                          QStringLiteral("id-a"), QStringLiteral("A"));
    WriteZ3986Book(two + QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("id-b"),
                   QStringLiteral("B"));
    const QString chosen = WriteZ3986Book(two + QStringLiteral("c"), QStringLiteral("c"),
                                          QStringLiteral("id-c"), QStringLiteral("C"));
    m_app->m_mountTable = [&]
    {
        return QList<SMountInfo>{{one, QStringLiteral("iso9660"), QStringLiteral("/dev/sr0"), true},
                                 {two, QStringLiteral("udf"), QStringLiteral("/dev/sr1"), true},
                                 {empty, QStringLiteral("udf"), QStringLiteral("/dev/sr2"), true}};
    };
    QStringList opened;
    RecordOpenedFiles(opened);
    int shown = 0;
    m_app->m_runBookShelfDlg = [&](CBookShelfDlg& dialog)
    {
        ++shown;
        // Picks the second of the two books on TWO, so the result can be told from opening the
        // first one found.
        dialog.m_strPath = chosen;
        // A volume removed while the dialog is shown is the dialog's to follow.
        m_app->OnDiscRemoved(one);
        return int(QDialog::Accepted);
    };
    // A ready disc without books opens nothing and shows no dialog; the single entry in opened and
    // the zero in shown below cover this call too.
    m_app->OnDiscArrived(empty);
    m_app->OnDiscArrived(one);
    EXPECT_EQ(opened, QStringList{single});
    EXPECT_EQ(shown, 0);
    m_app->OnDiscArrived(two);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(opened, (QStringList{single, chosen}));
    // The removal reported during the dialog left this path in place. The same call after the
    // dialog has closed takes it out.
    EXPECT_TRUE(Shelf().m_arrSearchPaths.contains(one));
    m_app->OnDiscRemoved(one);
    EXPECT_FALSE(Shelf().m_arrSearchPaths.contains(one));
}

TEST(PathUnder, ComparesWholeComponents)
{
    struct SCase
    {
        const char* path;
        const char* folder;
        bool under;
    };
    // A path is under a folder when it equals it or continues it after a separator, with the final
    // slash optional on either side. "/media/u/CD-copy/b/" fails because "-" follows "CD". Letter
    // case counts, and an empty path is under nothing.
    const SCase cases[] = {
        {"/media/u/CD/b/", "/media/u/CD/", true},       {"/media/u/CD", "/media/u/CD/", true},
        {"/media/u/CD/b/", "/media/u/CD", true},        {"/media/u/CD-copy/b/", "/media/u/CD/", false},
        {"/home/u/media/u/CD/", "/media/u/CD/", false}, {"", "/media/u/CD/", false},
        {"/media/u/cd/b/", "/media/u/CD/", false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(IsPathUnder(QString::fromLatin1(c.path), QString::fromLatin1(c.folder)), c.under)
            << c.path << " under " << c.folder;
}
} // namespace
