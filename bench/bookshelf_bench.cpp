// Benchmarks of the bookshelf: saving a shelf of 500 books with 20 bookmarks each after one book's position
// changed (as at every change of position), against libxml2 saving the same document (at most 3 times its
// time); and finding 200 generated books in a folder tree, against libxml2 parsing their packages and NCX
// files (at most 2 times its time).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "model/bookshelf/bookshelf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int kShelfBooks = 500;
constexpr int kBookmarks = 20;
constexpr int kScanBooks = 200;
// Chapters of each generated book: manifest items and nav points.
constexpr int kChapters = 40;

// Made at first use and held through a pointer that is never deleted, so the paths the static
// fixtures keep stay valid for the whole run, whatever the order of static destruction.
QTemporaryDir& Dir()
{
    static QTemporaryDir* dir = new QTemporaryDir;
    return *dir;
}

// Derives a bookmark from its two numbers alone, so each run saves the same data. Mark(3, 7) has
// time 420003, page_21, par_119, time offset 1241 and character offset "280". Only the time and
// the audio path depend on the book.
BOOKMARK Mark(int book, int n)
{
    BOOKMARK mark;
    mark.m_nTime = 60000 * n + book;
    mark.m_bstrAudioSrc = QStringLiteral("/media/books/book%1/audio_%2.mp3").arg(book).arg(n);
    mark.m_bstrNavRef = QStringLiteral("nav_%1").arg(n);
    mark.m_bstrPageRef = QStringLiteral("page_%1").arg(n * 3);
    mark.m_bstrUri = QStringLiteral("part%1.smil#par_%2").arg(n).arg(n * 17);
    mark.m_bstrTextRef = QStringLiteral("book.xml#p%1").arg(n * 17);
    mark.m_nTimeOffset = 1234 + n;
    mark.m_bstrCharOffset = QString::number(n * 40);
    return mark;
}

// ---- Saving
// ------------------------------------------------------------------------------------------------

struct SShelf
{
    CBookShelf shelf;
    QString path;
    QByteArray rawPath;
    // Read back from the shelf's own first save, so both sides write the same document. It is not
    // changed afterwards.
    xmlDocPtr rawDoc = nullptr;
    // Goes up with each save and is not reset between the benchmark and the ratio, so a book never
    // gets the same position twice.
    int nChange = 0;
};

SShelf& Shelf()
{
    // The lambda runs once, at the first call. Its steps depend on each other: the items go in
    // first, then the path is set, then the shelf is saved, and only then is there a file for
    // libxml2 to read.
    static SShelf* s = []
    {
        auto* shelf = new SShelf;
        shelf->path = Dir().filePath(QStringLiteral("bookshelf.xml"));
        shelf->rawPath = Dir().filePath(QStringLiteral("raw.xml")).toUtf8();
        for (int b = 0; b < kShelfBooks; ++b)
        {
            auto item = std::make_unique<CBookShelfItem>();
            // Padded to five digits, so that book 7 is "us-bench-00007"; each book has a uid of
            // its own.
            item->m_bstrUid = QStringLiteral("us-bench-%1").arg(b, 5, 10, QLatin1Char('0'));
            item->m_bstrTitle = QStringLiteral("The collected stories, volume %1").arg(b);
            item->m_titleAudio.m_bstrSrc = QStringLiteral("/media/books/book%1/title.mp3").arg(b);
            item->m_titleAudio.m_nClipEnd = 2500;
            // The same values as the book's own bookmark 7 below, until a benchmark step moves the
            // position.
            item->m_lastMark = Mark(b, 7);
            for (int n = 0; n < kBookmarks; ++n)
                item->m_bookmarks.Add(std::make_unique<BOOKMARK>(Mark(b, n)));
            shelf->shelf.InsertItemAtTop(std::move(item));
        }
        shelf->shelf.m_arrSearchPaths << QStringLiteral("/media/books/");
        shelf->shelf.SetPath(shelf->path);
        if (shelf->shelf.Save() != 1)
            FailSetUp("could not save the shelf");
        // Stays in scope until the lambda returns, so it is alive during the parse on the next
        // line.
        const CStockEntityLoader stock;
        // XML_PARSE_NONET keeps the parser from fetching anything over the network.
        shelf->rawDoc = xmlReadFile(shelf->path.toUtf8().constData(), nullptr, XML_PARSE_NONET);
        return shelf;
    }();
    return *s;
}

// One step of the measured side: changes one book, then saves the whole shelf. The change is
// inside the timing, while the reference only writes its tree.
bool SaveAfterPositionChange(SShelf& s)
{
    // Counts up before choosing, so the first step takes item 1, step 499 item 499 and step 500
    // wraps to item 0. Steps thus go round the whole shelf.
    CBookShelfItem* item = s.shelf.GetItemAt(++s.nChange % kShelfBooks);
    item->m_lastMark.m_nTimeOffset = s.nChange;
    item->m_lastMark.m_bstrUri = QStringLiteral("part1.smil#par_%1").arg(s.nChange);
    return s.shelf.Save() == 1;
}

// The last argument, 0, turns indenting off, so the tree is written without added white space. The
// target is a file of its own, which leaves the shelf's file alone.
void RawSave(const SShelf& s)
{
    xmlSaveFormatFileEnc(s.rawPath.constData(), s.rawDoc, "UTF-8", 0);
}

void BM_RawSaveShelf(benchmark::State& state)
{
    // Fetched before the loop, so that building the fixture is not timed.
    SShelf& s = Shelf();
    for (auto _ : state)
        RawSave(s);
}
BENCHMARK(BM_RawSaveShelf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ShelfSaveAfterPositionChange(benchmark::State& state)
{
    SShelf& s = Shelf();
    RunCheckedLoop(state, "the shelf was not saved", [&] { return SaveAfterPositionChange(s); });
}
BENCHMARK(BM_ShelfSaveAfterPositionChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- Scanning
// ----------------------------------------------------------------------------------------------

struct SLibrary
{
    // Ends in a slash, as the folder names are appended to it directly.
    QString root;
    QList<QByteArray> files; // every package and NCX
};

SLibrary& Library()
{
    // Built once, at the first call. Only the package and the NCX of each book are written; the
    // SMIL and audio files they name do not exist on disc.
    static SLibrary* library = []
    {
        auto* lib = new SLibrary;
        lib->root = Dir().filePath(QStringLiteral("library")) + QLatin1Char('/');
        for (int b = 0; b < kScanBooks; ++b)
        {
            // Twenty books to a subfolder, ten subfolders in all: book 45 lies in shelf2/book45/.
            // The scan therefore has to go two levels down.
            const QString folder = lib->root + QStringLiteral("shelf%1/book%2/").arg(b / 20).arg(b);
            QDir().mkpath(folder);
            QString manifest;
            QString spine;
            QString navPoints;
            for (int c = 1; c <= kChapters; ++c)
            {
                manifest +=
                    QStringLiteral("<item id=\"s%1\" href=\"part%1.smil\" media-type=\"application/smil\"/>\n"
                                   "<item id=\"a%1\" href=\"part%1.mp3\" media-type=\"audio/mpeg\"/>\n")
                        .arg(c);
                spine += QStringLiteral("<itemref idref=\"s%1\"/>\n").arg(c);
                navPoints +=
                    QStringLiteral("<navPoint id=\"n%1\" class=\"level1\" playOrder=\"%1\"><navLabel><text>"
                                   "Chapter %1</text><audio src=\"part%1.mp3\" clipBegin=\"0:00:00.000\" "
                                   "clipEnd=\"0:00:02.000\"/></navLabel><content src=\"part%1.smil#p1\"/>"
                                   "</navPoint>\n")
                        .arg(c);
            }
            // The number goes in first and fills both %1 places. The two-string arg() then fills
            // %2 and %3 in one pass, so text inside the manifest is never taken for a place
            // marker.
            const QString package =
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\" "
                               "unique-identifier=\"uid\"><metadata><dc-metadata "
                               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:Title>Book %1</dc:Title>"
                               "<dc:Identifier id=\"uid\">scan-%1</dc:Identifier><dc:Creator>An Author"
                               "</dc:Creator><dc:Language>en</dc:Language></dc-metadata><x-metadata>"
                               "<meta name=\"dtb:totalTime\" content=\"1:00:00\"/></x-metadata></metadata>\n"
                               "<manifest>\n<item id=\"ncx\" href=\"book.ncx\" "
                               "media-type=\"application/x-dtbncx+xml\"/>\n%2</manifest><spine>%3</spine>"
                               "</package>\n")
                    .arg(b)
                    .arg(manifest, spine);
            // Carries the same "scan-" uid as the package of its book.
            const QString ncx =
                QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><head>"
                    "<meta name=\"dtb:uid\" content=\"scan-%1\"/></head><docTitle><text>Book %1</text>"
                    "<audio src=\"title.mp3\" clipBegin=\"0:00:00.000\" clipEnd=\"0:00:02.000\"/>"
                    "</docTitle><navMap>\n%2</navMap></ncx>\n")
                    .arg(b)
                    .arg(navPoints);
            for (const auto& [name, text] :
                 {std::pair{QStringLiteral("book.opf"), package}, std::pair{QStringLiteral("book.ncx"), ncx}})
            {
                // Closed, and so flushed, at the end of each turn of the loop, before anything
                // reads the library.
                QFile file(folder + name);
                if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
                    FailSetUp("could not write a book of the library");
                // Two entries for each book, 400 in all.
                lib->files.append((folder + name).toUtf8());
            }
        }
        return lib;
    }();
    return *library;
}

// Starts from an empty shelf on each call, so no book is already there from an earlier scan. Both
// the returned number and the shelf's own count must be 200, which catches a book reported but not
// kept.
bool ScanLibrary(const SLibrary& library)
{
    CBookShelf shelf;
    return shelf.AddBooksFromFolder(library.root) == kScanBooks && shelf.GetItemCount() == kScanBooks;
}

void BM_RawParseLibrary(benchmark::State& state)
{
    const SLibrary& library = Library();
    for (auto _ : state)
        RawParseFiles(library.files);
}
BENCHMARK(BM_RawParseLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScanLibrary(benchmark::State& state)
{
    const SLibrary& library = Library();
    RunCheckedLoop(state, "the books were not all found", [&] { return ScanLibrary(library); });
}
BENCHMARK(BM_ScanLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    // Comes before any parsing here: the first parse happens in the fixtures, which are not built
    // until a benchmark or a ratio asks for them.
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    // The same shelf the benchmarks used, or a new one if they did not run; either way it is ready
    // before the rounds are timed.
    SShelf& shelf = Shelf();
    // The reference goes first and the program's own save second. A false result ends the run with
    // 1, before the library is scanned for its ratio.
    if (!ReportInterleavedRatio(
            "bookshelf_save_vs_raw_save", 21, 3.0, [&] { RawSave(shelf); },
            [&] { return SaveAfterPositionChange(shelf); }))
        return 1;
    const SLibrary& library = Library();
    if (!ReportInterleavedRatio(
            "bookshelf_scan_vs_raw_parse", 11, 2.0, [&] { RawParseFiles(library.files); },
            [&] { return ScanLibrary(library); }))
        return 1;
    // Reached only when both comparisons returned true.
    return BenchExitCode();
}
