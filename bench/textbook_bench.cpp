// Benchmark of a new book made from a dtbook text with sentence division on: a synthetic text of 20,000
// paragraphs of four sentences each (with abbreviations, decimal numbers and stressed phrases that divide
// them further) and a page number every 40 paragraphs, opened as the loader opens a dtbook file (the text
// read, the package, SMIL file, NCX, nav map and page map generated) and saved, against libxml2's own parse
// of the text and serialisation of the text, SMIL file and NCX the generation wrote, in the same run (at
// most 3 times its time).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/synthbook.h"
#include "document/book/dochost.h"
#include "document/book/lektodoc.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/smil/smil.h"
#include "production/productiontools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

struct SText
{
    QTemporaryDir dir;
    // The text as the author delivered it, kept aside: each generation starts from a fresh copy of it.
    QString pristinePath;
    // The copy the book is made around, and the book's files beside it.
    QString textPath;
    QString folder;
    // The files a generation writes (text, SMIL file, NCX), read back once for the reference to serialise.
    std::array<xmlDocPtr, 3> written{};
    QByteArray pristine8Bit;
};

// A copy of the pristine text at the text's path, any earlier book beside it gone.
bool FreshCopy(const SText& text)
{
    for (const QString& name : QDir(text.folder).entryList(QDir::Files))
        QFile::remove(text.folder + name);
    return QFile::copy(text.pristinePath, text.textPath);
}

// The text opened as a dtbook file is by the loader, then the book saved. False (after a message) when a
// step failed or the book holds fewer pars than paragraphs.
bool MakeAndSaveBook(const SText& text)
{
    if (!FreshCopy(text))
    {
        std::fprintf(stderr, "could not copy the text\n");
        return false;
    }
    auto doc = std::make_unique<CLektoDoc>();
    doc->m_nFileKind = kFileKindXml;
    doc->m_bstrBookFolder = text.folder;
    if (!doc->LoadBook(text.textPath) || !doc->m_pSmil || doc->m_pSmil->ElementsNamed("par").size() < 20000)
    {
        std::fprintf(stderr, "the book was not made from the text\n");
        return false;
    }
    if (!doc->OnSaveDocument(QString()))
    {
        std::fprintf(stderr, "the book made from the text was not saved\n");
        return false;
    }
    return true;
}

// What a generation costs at the least: the text parsed, and the three files it changes or makes written.
void RawParseAndSerialise(const SText& text)
{
    const CStockEntityLoader stock;
    xmlDocPtr source = xmlReadFile(text.pristine8Bit.constData(), nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(source);
    xmlFreeDoc(source);
    int index = 0;
    for (xmlDocPtr doc : text.written)
    {
        const QByteArray path = QFile::encodeName(text.folder + QStringLiteral("raw%1.xml").arg(index++));
        xmlSaveFormatFileEnc(path.constData(), doc, "UTF-8", 0);
    }
}

SText& Text()
{
    static SText* text = []
    {
        auto* t = new SText;
        SSynthTextOptions options;
        options.nLevels = 40;
        options.nParagraphs = 20000;
        options.bAuthored = true;
        QString written;
        const QString pristineFolder = t->dir.filePath(QStringLiteral("pristine"));
        t->folder = t->dir.filePath(QStringLiteral("book")) + QLatin1Char('/');
        if (!t->dir.isValid() || !WriteSynthText(pristineFolder, options, written) ||
            !QDir().mkpath(t->folder))
        {
            std::fprintf(stderr, "could not write the synthetic text\n");
            std::exit(2);
        }
        t->pristinePath = written;
        t->pristine8Bit = QFile::encodeName(written);
        t->textPath = t->folder + QStringLiteral("dtbook.xml");
        if (!MakeAndSaveBook(*t))
            std::exit(2);
        const CStockEntityLoader stock;
        const QStringList names{QStringLiteral("dtbook.xml"), QStringLiteral("dtbook.smil"),
                                QStringLiteral("dtbook.ncx")};
        for (int i = 0; i < 3; ++i)
        {
            const QByteArray path = QFile::encodeName(t->folder + names[i]);
            t->written[i] = xmlReadFile(path.constData(), nullptr, XML_PARSE_NONET);
            if (!t->written[i])
            {
                std::fprintf(stderr, "could not read back %s\n", path.constData());
                std::exit(2);
            }
        }
        std::printf("text: %lld bytes; generated SMIL file: %lld bytes\n",
                    static_cast<long long>(QFile(t->pristinePath).size()),
                    static_cast<long long>(QFile(t->folder + names[1]).size()));
        return t;
    }();
    return *text;
}

void BM_RawParseAndSerialise(benchmark::State& state)
{
    const SText& text = Text();
    for (auto _ : state)
        RawParseAndSerialise(text);
}
BENCHMARK(BM_RawParseAndSerialise)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MakeBookFromText(benchmark::State& state)
{
    const SText& text = Text();
    RunCheckedLoop(state, "making the book failed", [&] { return MakeAndSaveBook(text); });
}
BENCHMARK(BM_MakeBookFromText)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    SteadyHeap();
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    WriteSetting(kSentences, true);
    // The tools the program's start-up installs.
    CProductionTools tools;
    SetDocProduction(&tools);
    const SText& text = Text();
    const int status = RunBenchmarksAndRatio(
        argc, argv, "book_from_text_vs_raw_parse_and_serialise", 5, 3.0, [&] { RawParseAndSerialise(text); },
        [&] { return MakeAndSaveBook(text); });
    SetDocProduction(nullptr);
    return status;
}
