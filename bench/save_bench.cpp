// Benchmark of the book document saving the synthetic book (500 SMIL files, 50,000 pars, 5,000 nav points,
// 1,000 pages, a dtbook text of 50,000 paragraphs): the package with the total time over every SMIL file, the
// NCX, the current (largest) SMIL file, the text and the project file, against libxml2's own parse of every
// file and serialisation of the four it writes, in the same run (at most 2 times its time).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/synthbook.h"
#include "document/book/lektodoc.h"
#include "model/common/positioncodes.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

struct SBook
{
    QTemporaryDir dir;
    SSynthBook book;
    QString textPath;
    // Every file as an 8-bit path for libxml2, and the four a save writes.
    std::vector<QByteArray> files;
    std::vector<QByteArray> written;
};

SBook& Book()
{
    static SBook* book = []
    {
        auto* b = new SBook;
        if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), SSynthBookOptions(), b->book) ||
            !WriteSynthText(b->dir.path(), SSynthTextOptions(), b->textPath))
            FailSetUp("could not write the synthetic book");
        b->files.push_back(b->book.packagePath.toUtf8());
        b->files.push_back(b->book.ncxPath.toUtf8());
        b->files.push_back(b->textPath.toUtf8());
        for (const QString& smil : b->book.smilPaths)
            b->files.push_back(smil.toUtf8());
        b->written = {b->files[0], b->files[1], b->files[2], b->files[3]};
        return b;
    }();
    return *book;
}

// Parses every file and writes the four the save writes (beside them, so the book stays as it is).
void RawParseAndSave(const SBook& book)
{
    const CStockEntityLoader stock;
    for (size_t i = 0; i < book.files.size(); ++i)
    {
        xmlDocPtr doc = xmlReadFile(book.files[i].constData(), nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        if (i < book.written.size())
            xmlSaveFormatFileEnc((book.written[i] + ".raw").constData(), doc, "UTF-8", 0);
        xmlFreeDoc(doc);
    }
}

// The document with the book open: package, NCX, spine, the largest SMIL file current, the text.
std::unique_ptr<CLektoDoc> OpenBook(const SBook& book)
{
    auto doc = std::make_unique<CLektoDoc>();
    if (!doc->ReadPackage(book.book.packagePath) || !doc->ReadNcx(book.book.ncxPath))
        return nullptr;
    CDTBook3Package& package = *doc->m_pPackage;
    for (QString file = package.GetSpineItem(kPosFirst); !file.isEmpty();
         file = package.GetSpineItem(kPosNext))
        doc->m_spine.append(CSmilSequence(static_cast<int>(doc->m_spine.size()), file));
    doc->m_pSmil = std::make_unique<CSmil>();
    doc->m_pText = std::make_unique<CBookText>();
    if (doc->m_pSmil->Open(book.book.LargestSmil()) <= 0 || !doc->m_pText->Open(book.textPath))
        return nullptr;
    return doc;
}

// One save of every changed file.
bool SaveBook(CLektoDoc& doc)
{
    doc.m_pPackage->SetModified(true);
    doc.m_pNcx->SetModified(true);
    doc.m_pSmil->SetModified(true);
    doc.m_pText->SetModified(true);
    doc.SetModifiedFlag(true);
    return doc.OnSaveDocument(QString());
}

void BM_RawParseAndSaveBook(benchmark::State& state)
{
    SBook& book = Book();
    for (auto _ : state)
        RawParseAndSave(book);
}
BENCHMARK(BM_RawParseAndSaveBook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DocumentSaveBook(benchmark::State& state)
{
    std::unique_ptr<CLektoDoc> doc = OpenBook(Book());
    if (!doc)
    {
        FailBenchmark(state, "opening the book failed");
        return;
    }
    for (auto _ : state)
        if (!SaveBook(*doc))
        {
            FailBenchmark(state, "saving the book failed");
            return;
        }
}
BENCHMARK(BM_DocumentSaveBook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    const SBook& book = Book();
    std::unique_ptr<CLektoDoc> doc = OpenBook(book);
    if (!doc)
    {
        std::fprintf(stderr, "could not open the synthetic book\n");
        return 2;
    }
    return RunBenchmarksAndRatio(
        argc, argv, "document_save_book_vs_raw_parse_and_save", 7, 2.0, [&] { RawParseAndSave(book); },
        [&] { return SaveBook(*doc); });
}
