#include "model/bookshelf/bookshelf.h"

#include "model/common/prompt.h"
#include "tests/model/bookshelf/bookshelftestutil.h"
#include "tests/platform/net/testservers.h"
#include "tests/support/testsupport.h"

#include "model/common/appcore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>

#include <unistd.h>

#include <gtest/gtest.h>

namespace
{
class FindBooksTest : public ::testing::Test
{
protected:
    QString Root() const { return m_dir.path() + QStringLiteral("/books/"); }

    CRecordingPrompt m_prompt;
    QTemporaryDir m_dir;
};

TEST_F(FindBooksTest, FolderTreeFindsEveryBookFileWithoutFollowingLinks)
{
    WriteNccBook(Root() + QStringLiteral("a"), QStringLiteral("ncc.html"), QStringLiteral("id-a"),
                 QStringLiteral("Book A"));
    WriteNccBook(Root() + QStringLiteral("b"), QStringLiteral("NCC.HTML"), QStringLiteral("id-b"),
                 QStringLiteral("Book B"));
    WriteZ3986Book(Root() + QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("id-c"),
                   QStringLiteral("Book C"));
    WriteZ3986Book(Root() + QStringLiteral("deeper/d"), QStringLiteral("d"), QStringLiteral("id-d"),
                   QStringLiteral("Book D"));
    // A package that does not load counts as found but is not added.
    WriteBytes(Root() + QStringLiteral("broken/broken.opf"), "<package><unclosed>");
    // A link back to the top: followed, it would be walked for ever.
    ASSERT_EQ(::symlink(QFile::encodeName(Root()).constData(),
                        QFile::encodeName(Root() + QStringLiteral("deeper/loop")).constData()),
              0);

    CBookShelf shelf;
    EXPECT_EQ(shelf.AddBooksFromFolder(Root()), 5);
    ASSERT_EQ(shelf.GetItemCount(), 4);
    QStringList titles;
    for (int i = 0; i < shelf.GetItemCount(); ++i)
        titles << shelf.GetItemAt(i)->m_bstrTitle;
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Book A"), QStringLiteral("Book B"),
                                   QStringLiteral("Book C"), QStringLiteral("Book D")}));
    // The title clip comes from the NCX.
    for (int i = 0; i < shelf.GetItemCount(); ++i)
        if (shelf.GetItemAt(i)->m_bstrUid == QStringLiteral("id-c"))
        {
            EXPECT_TRUE(shelf.GetItemAt(i)->m_titleAudio.m_bstrSrc.endsWith(QStringLiteral("c.mp3")));
            EXPECT_EQ(shelf.GetItemAt(i)->m_titleAudio.m_nClipEnd, 2500);
        }
}

TEST_F(FindBooksTest, SamePackageTwiceGivesOneItemAtTheTop)
{
    const QString a = WriteZ3986Book(Root() + QStringLiteral("a"), QStringLiteral("a"),
                                     QStringLiteral("id-a"), QStringLiteral("A"));
    const QString b = WriteZ3986Book(Root() + QStringLiteral("b"), QStringLiteral("b"),
                                     QStringLiteral("id-b"), QStringLiteral("B"));
    CBookShelf shelf;
    ASSERT_EQ(shelf.AddBook(a, CBookShelf::kKindPackage), 1);
    ASSERT_EQ(shelf.AddBook(b, CBookShelf::kKindPackage), 1);
    ASSERT_EQ(shelf.AddBook(a, CBookShelf::kKindPackage), 1);
    ASSERT_EQ(shelf.GetItemCount(), 2);
    EXPECT_EQ(shelf.GetItemAt(0)->m_bstrUid, QStringLiteral("id-a"));
    EXPECT_EQ(shelf.GetItemAt(0)->m_bstrPath, a);
}

TEST_F(FindBooksTest, BooksThatDoNotLoadAreNotAdded)
{
    CBookShelf shelf;
    // An NCC whose body has neither a title element nor an h1.
    const QString ncc = WriteBytes(Root() + QStringLiteral("x/ncc.html"),
                                   "<html><head><meta name='dc:identifier' content='x'/></head>"
                                   "<body><h2 id='h'>H</h2></body></html>");
    EXPECT_EQ(shelf.AddBook(ncc, CBookShelf::kKindNcc), 0);
    // A package whose NCX is missing: not added, and a known book is not promoted either.
    const QString a = WriteZ3986Book(Root() + QStringLiteral("a"), QStringLiteral("a"),
                                     QStringLiteral("id-a"), QStringLiteral("A"));
    const QString b = WriteZ3986Book(Root() + QStringLiteral("b"), QStringLiteral("b"),
                                     QStringLiteral("id-b"), QStringLiteral("B"));
    ASSERT_EQ(shelf.AddBook(a, CBookShelf::kKindPackage), 1);
    ASSERT_EQ(shelf.AddBook(b, CBookShelf::kKindPackage), 1);
    const QString copy = Root() + QStringLiteral("a2/a.opf");
    QDir().mkpath(Root() + QStringLiteral("a2"));
    ASSERT_TRUE(QFile::copy(a, copy));
    EXPECT_EQ(shelf.AddBook(copy, CBookShelf::kKindPackage), 0);
    EXPECT_EQ(shelf.GetItemCount(), 2);
    EXPECT_EQ(shelf.GetItemAt(0)->m_bstrUid, QStringLiteral("id-b"));
    EXPECT_EQ(shelf.GetItemAt(1)->m_bstrPath, a);
    EXPECT_EQ(shelf.AddBook(QString(), CBookShelf::kKindPackage), 0);
}

TEST_F(FindBooksTest, SearchPaths)
{
    WriteZ3986Book(Root() + QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("id-a"),
                   QStringLiteral("A"));
    CBookShelf shelf;
    QString root = Root();
    root.chop(1);
    const struct
    {
        const char* name;
        QString path;
        bool bRemove;
        int result;
        int listed;
        bool bBookFound;
    } rows[] = {
        {"MissingSeparatorIsAdded", root, false, 1, 1, true},
        {"DuplicateRefused", Root(), false, 0, 1, true},
        {"WindowsSeparators", Root().replace(QLatin1Char('/'), QLatin1Char('\\')), false, 0, 1, true},
        // Another folder on this system, which does not exist: not listed, and the listed one stays.
        {"DuplicateInOtherCase", Root().toUpper(), false, 0, 1, true},
        {"ParentCovers", m_dir.path() + QStringLiteral("/"), false, 1, 2, true},
        {"RemovedUnderCoveringParent", Root(), true, 1, 1, true},
        {"ChildListedAgain", Root(), false, 1, 2, true},
        // The parent goes; the listed child still covers the book.
        {"RemovedParentChildCovers", m_dir.path(), true, 1, 1, true},
        {"RemovedLast", Root(), true, 1, 0, false},
        {"Empty", QString(), false, 0, 0, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.bRemove ? shelf.RemoveSearchPath(row.path) : shelf.AddSearchPath(row.path), row.result);
        EXPECT_EQ(shelf.m_arrSearchPaths.size(), row.listed)
            << shelf.m_arrSearchPaths.join(' ').toStdString();
        ASSERT_EQ(shelf.GetItemCount(), 1);
        EXPECT_EQ(!shelf.GetItemAt(0)->m_bstrPath.isEmpty(), row.bBookFound);
    }
    EXPECT_EQ(shelf.RemoveSearchPath(QString()), 0);
}

TEST_F(FindBooksTest, DistInfoFileListsItsPackages)
{
    WriteZ3986Book(Root() + QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("id-a"),
                   QStringLiteral("A"));
    WriteZ3986Book(Root() + QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("id-b"),
                   QStringLiteral("B"));
    const QString distInfo = WriteBytes(Root() + QStringLiteral("distinfo.dinf"), R"(<?xml version="1.0"?>
<!DOCTYPE distInfo PUBLIC "-//NISO//DTD distInfo v1.1.0//EN" "distInfo110.dtd">
<distInfo version="1.1.0">
<book uid="id-a" pkgRef="a/a.opf"/>
<book uid="id-b" pkgRef="b/b.opf"/>
<book uid="id-x" pkgRef="x/missing.opf"/>
</distInfo>
)");
    CBookShelf shelf;
    EXPECT_EQ(shelf.AddBooksFrom(distInfo), 2);
    EXPECT_EQ(shelf.GetItemCount(), 2);
}

TEST_F(FindBooksTest, UnreachableAddressGivesNoBooksQuickly)
{
    int port = 0;
    const int fd = ListenOnLoopback(port);
    ASSERT_GE(fd, 0);
    ::close(fd);
    CBookShelf shelf;
    const QString address = QStringLiteral("http://127.0.0.1:%1/books").arg(port);
    EXPECT_EQ(shelf.AddSearchPath(address), 0);
    EXPECT_TRUE(shelf.m_arrSearchPaths.isEmpty());
    EXPECT_TRUE(m_prompt.Texts().join('\n').contains(address + QStringLiteral("/distinfo.dinf")))
        << m_prompt.Texts().join('\n').toStdString();
}

TEST_F(FindBooksTest, DistributionOverHttp)
{
    CTestHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const auto ok = [](const QByteArray& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    };
    server.Add("/dist/distinfo.dinf", ok(R"(<?xml version="1.0"?>
<!DOCTYPE distInfo PUBLIC "-//NISO//DTD distInfo v1.1.0//EN" "distInfo110.dtd">
<distInfo version="1.1.0"><book uid="id-r" pkgRef="r/r.opf"/><book uid="id-l" pkgRef="/etc/passwd"/></distInfo>
)"));
    const QString folder = m_dir.path() + QStringLiteral("/remote");
    WriteZ3986Book(folder, QStringLiteral("r"), QStringLiteral("id-r"), QStringLiteral("Remote"));
    const auto file = [&](const QString& name)
    {
        QFile f(folder + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    server.Add("/dist/r/r.opf", ok(file(QStringLiteral("r.opf"))));
    server.Add("/dist/r/r.ncx", ok(file(QStringLiteral("r.ncx"))));
    CBookShelf shelf;
    EXPECT_EQ(shelf.AddSearchPath(server.Url(QStringLiteral("/dist"))), 1);
    ASSERT_EQ(shelf.GetItemCount(), 1);
    EXPECT_EQ(shelf.GetFirstItem()->m_bstrPath, server.Url(QStringLiteral("/dist/r/r.opf")));
}

TEST_F(FindBooksTest, DeleteBookRemovesOnlyFilesInsideItsFolder)
{
    const QString folder = Root() + QStringLiteral("del");
    const QString package =
        WriteZ3986Book(folder, QStringLiteral("del"), QStringLiteral("id-del"), QStringLiteral("Delete me"));
    const QString outside = WriteBytes(Root() + QStringLiteral("outside.txt"), "keep");
    const QString absolute = WriteBytes(m_dir.path() + QStringLiteral("/absolute.txt"), "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(absolute).constData(),
                        QFile::encodeName(folder + QStringLiteral("/link.txt")).constData()),
              0);
    // The package also lists files outside its folder.
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    text.replace(QStringLiteral("</manifest>"),
                 QStringLiteral("<item id='o' href='../outside.txt' media-type='text/plain'/>"
                                "<item id='a' href='%1' media-type='text/plain'/>"
                                "<item id='l' href='link.txt' media-type='text/plain'/></manifest>")
                     .arg(absolute));
    WriteBytes(package, text.toUtf8());

    CBookShelf shelf;
    ASSERT_EQ(shelf.AddBook(package, CBookShelf::kKindPackage), 1);
    const QString ncc = WriteNccBook(Root() + QStringLiteral("n"), QStringLiteral("ncc.html"),
                                     QStringLiteral("id-n"), QStringLiteral("N"));
    ASSERT_EQ(shelf.AddBook(ncc, CBookShelf::kKindNcc), 1);
    // A DAISY 2.02 book is never deleted.
    EXPECT_EQ(shelf.DeleteBook(0), 0);
    EXPECT_TRUE(QFile::exists(ncc));
    ASSERT_EQ(shelf.GetItemCount(), 2);

    EXPECT_EQ(shelf.DeleteBook(1), 1);
    EXPECT_EQ(shelf.GetItemCount(), 1);
    EXPECT_FALSE(QFile::exists(package));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/del.ncx")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/del.mp3")));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(absolute));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/link.txt")).isSymLink());
    EXPECT_EQ(shelf.DeleteBook(7), 0);
}

// The shared books folder of the test's profile, emptied before and after each use.
class BackgroundScanTest : public ::testing::Test
{
protected:
    BackgroundScanTest() : m_books(TheAppCore().GetSharedBooksFolder()) { Empty(); }
    ~BackgroundScanTest() override { Empty(); }
    void Empty() const
    {
        ASSERT_FALSE(m_books.isEmpty());
        QDir(m_books).removeRecursively();
        QDir().mkpath(m_books);
    }
    QString ShelfPath() const { return m_dir.filePath(QStringLiteral("bookshelf.xml")); }
    // A shelf file that lists the folders as search paths.
    void WriteShelf(const QStringList& searchPaths) const
    {
        QByteArray paths;
        for (const QString& path : searchPaths)
            paths += "<path>" + path.toUtf8() + "</path>";
        WriteBytes(ShelfPath(), "<?xml version=\"1.0\"?>\n<bookshelf><searchPaths>" + paths +
                                    "</searchPaths><collection/></bookshelf>\n");
    }
    static QStringList Items(CBookShelf& shelf)
    {
        QStringList items;
        for (int i = 0; i < shelf.GetItemCount(); ++i)
            items << shelf.GetItemAt(i)->m_bstrTitle + QLatin1Char('=') + shelf.GetItemAt(i)->m_bstrPath;
        return items;
    }

    const QString m_books;
    CRecordingPrompt m_prompt;
    QTemporaryDir m_dir;
};

// An ncc.html whose repairs make the HTML clean-up build without end: refused as they outgrow the text.
const QByteArray kHostileNcc = "<html><head><meta name=\"dc:identifier\" content=\"h\"/></head><body>" +
                               QByteArray("<font><p>x").repeated(2000) + "</body></html>";

// The scan of a shelf loaded as the program starts reads its books on a worker thread, but gives the shelf
// a scan on this thread gives: the same items in the same order, the same search paths and the same
// messages in the same order, told on this thread once the scan completes (from the event loop, or at once
// when asked). Until then the shelf lists the search paths its file stores and has told nothing.
TEST_F(BackgroundScanTest, GivesTheShelfAScanOnThisThreadGives)
{
    WriteZ3986Book(m_books + QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("id-a"),
                   QStringLiteral("A"));
    WriteNccBook(m_books + QStringLiteral("b"), QStringLiteral("ncc.html"), QStringLiteral("id-b"),
                 QStringLiteral("B"));
    WriteBytes(m_books + QStringLiteral("broken/broken.opf"), "<package><unclosed>");
    WriteBytes(m_books + QStringLiteral("hostile/ncc.html"), kHostileNcc);
    const QString other = m_dir.filePath(QStringLiteral("other/"));
    WriteZ3986Book(other + QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("id-c"),
                   QStringLiteral("C"));
    const QString missing = m_dir.filePath(QStringLiteral("missing/"));
    const QString empty = m_dir.filePath(QStringLiteral("empty/"));
    QDir().mkpath(empty);
    const QStringList stored{missing, other, empty};

    WriteShelf(stored);
    CBookShelf reference;
    ASSERT_EQ(reference.Load(ShelfPath()), 1);
    const QStringList items = Items(reference);
    const QStringList told = m_prompt.Texts();
    ASSERT_EQ(items.size(), 3) << items.join('\n').toStdString();
    EXPECT_EQ(reference.m_arrSearchPaths, (QStringList{m_books, other}));
    ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
    EXPECT_TRUE(told.join('\n').contains(QStringLiteral("broken.opf"))) << told.join('\n').toStdString();
    EXPECT_TRUE(told.join('\n').contains(QStringLiteral("not cleaned"))) << told.join('\n').toStdString();

    for (const bool bFromEventLoop : {true, false})
    {
        SCOPED_TRACE(bFromEventLoop ? "completed from the event loop" : "completed at once");
        m_prompt.Clear();
        CBookShelf shelf;
        ASSERT_EQ(shelf.LoadWithScanInBackground(ShelfPath()), 1);
        EXPECT_TRUE(shelf.IsScanPending());
        EXPECT_EQ(shelf.m_arrSearchPaths, (QStringList{m_books} + stored));
        EXPECT_TRUE(m_prompt.Texts().isEmpty());
        if (bFromEventLoop)
        {
            QElapsedTimer waited;
            waited.start();
            while (shelf.IsScanPending() && waited.elapsed() < 120000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            ASSERT_FALSE(shelf.IsScanPending());
        }
        else
            shelf.FinishScan();
        EXPECT_FALSE(shelf.IsScanPending());
        EXPECT_EQ(Items(shelf), items);
        EXPECT_EQ(shelf.m_arrSearchPaths, reference.m_arrSearchPaths);
        EXPECT_EQ(m_prompt.Texts(), told);
    }
}

// A book put on the shelf while the scan reads (a book opened as the program starts) stays above the books
// the scan puts there, as if the scan had come first; an operation on the whole shelf completes the scan.
TEST_F(BackgroundScanTest, ABookPutOnTheShelfMeanwhileStaysOnTop)
{
    WriteZ3986Book(m_books + QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("id-a"),
                   QStringLiteral("A"));
    WriteBytes(m_books + QStringLiteral("hostile/ncc.html"), kHostileNcc);
    WriteShelf({});
    CBookShelf shelf;
    ASSERT_EQ(shelf.LoadWithScanInBackground(ShelfPath()), 1);
    auto opened = std::make_unique<CBookShelfItem>();
    opened->m_bstrTitle = QStringLiteral("Opened");
    opened->m_bstrUid = QStringLiteral("id-o");
    shelf.InsertItemAtTop(std::move(opened));
    // The Book Shelf's own operations see the whole shelf.
    const QString added = m_dir.filePath(QStringLiteral("added/"));
    WriteZ3986Book(added + QStringLiteral("d"), QStringLiteral("d"), QStringLiteral("id-d"),
                   QStringLiteral("D"));
    EXPECT_EQ(shelf.AddSearchPath(added), 1);
    EXPECT_FALSE(shelf.IsScanPending());
    ASSERT_EQ(shelf.GetItemCount(), 3);
    EXPECT_EQ(shelf.GetItemAt(0)->m_bstrTitle, QStringLiteral("D"));
    EXPECT_EQ(shelf.GetItemAt(1)->m_bstrTitle, QStringLiteral("Opened"));
    EXPECT_EQ(shelf.GetItemAt(2)->m_bstrTitle, QStringLiteral("A"));
    EXPECT_EQ(shelf.m_arrSearchPaths, (QStringList{m_books, added}));
    EXPECT_EQ(m_prompt.Texts().size(), 1);
}

// Milliseconds of processor time of the whole process (every thread).
double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// A scan dropped while it reads (the program ends) stops its reads at once, even inside a clean-up that
// would run for its whole budget; it tells nothing, and the shelf keeps and saves the search paths its file
// stores.
TEST_F(BackgroundScanTest, ADroppedScanStopsAtOnceAndKeepsTheStoredSearchPaths)
{
    // Each of these keeps the clean-up busy for seconds of processor time before its budget stops it.
    for (int i = 0; i < 4; ++i)
        WriteBytes(m_books + QStringLiteral("slow%1/ncc.html").arg(i),
                   "<html><body>" + QByteArray("<p><div>x</p>").repeated(100000) + "</body></html>");
    const QString other = m_dir.filePath(QStringLiteral("other/"));
    WriteZ3986Book(other + QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("id-c"),
                   QStringLiteral("C"));
    WriteShelf({other});
    auto item = std::make_unique<CBookShelfItem>();
    {
        CBookShelf shelf;
        const double start = ProcessCpuMs();
        ASSERT_EQ(shelf.LoadWithScanInBackground(ShelfPath()), 1);
        // Wait until the worker is inside the first clean-up.
        QThread::msleep(300);
        shelf.CancelScan();
        EXPECT_LT(ProcessCpuMs() - start, 4000.0);
        EXPECT_FALSE(shelf.IsScanPending());
        EXPECT_EQ(shelf.m_arrSearchPaths, (QStringList{m_books, other}));
        item->m_bstrTitle = QStringLiteral("Kept");
        item->m_bstrUid = QStringLiteral("id-k");
        shelf.InsertItemAtTop(std::move(item));
        ASSERT_NE(shelf.Save(), 0);
    }
    EXPECT_TRUE(m_prompt.Texts().isEmpty()) << m_prompt.Texts().join('\n').toStdString();
    EXPECT_EQ(CountInFile(ShelfPath(), QStringLiteral("<path>") + other + QStringLiteral("</path>")), 1);
}
} // namespace
