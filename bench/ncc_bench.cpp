// Benchmark of the DAISY 2.02 NCC reader on a generated ncc.html of 5,000 headings and 2,000 pages: reading
// it into the nav tree and the page map, against the HTML clean-up of the same text plus libxml2 parsing
// the same file directly (at most 2 times their time).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "model/common/appcore.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncc/dtbook2ncc.h"
#include "platform/tidy/tidy.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int kHeadings = 5000;
constexpr int kPages = 2000;

struct SNccFile
{
    QTemporaryDir dir;
    QString path;
};

// An NCC as a producer writes it: metas, a title heading, then headings of levels 1 to 3 with a page span
// before every few of them, each linking to its SMIL par.
QByteArray GenerateNcc()
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>\n"
                      "<meta http-equiv=\"Content-type\" content=\"text/html; charset=utf-8\" />\n"
                      "<title>A long book</title>\n"
                      "<meta name=\"dc:identifier\" content=\"bench-ncc-1\" />\n"
                      "<meta name=\"dc:title\" content=\"A long book\" />\n"
                      "<meta name=\"ncc:setInfo\" content=\"1 of 1\" />\n"
                      "<meta name=\"ncc:totalTime\" content=\"12:00:00\" />\n"
                      "</head><body>\n"
                      "<h1 class=\"title\" id=\"title\"><a href=\"s0001.smil#title\">A long book</a></h1>\n";
    int page = 0;
    for (int h = 1; h <= kHeadings; ++h)
    {
        const QByteArray smil = "s" + QByteArray::number(h / 50 + 1).rightJustified(4, '0') + ".smil";
        if (page < kPages && (h * kPages) / kHeadings > page)
        {
            ++page;
            text += "<span class=\"page-normal\" id=\"page" + QByteArray::number(page) + "\"><a href=\"" +
                    smil + "#pg" + QByteArray::number(page) + "\">" + QByteArray::number(page) +
                    "</a></span>\n";
        }
        const int level = h % 7 == 0 ? 1 : (h % 3 == 0 ? 3 : 2);
        const QByteArray tag = "h" + QByteArray::number(level);
        text += "<" + tag + " id=\"h" + QByteArray::number(h) + "\"><a href=\"" + smil + "#h" +
                QByteArray::number(h) + "\">Chapter " + QByteArray::number(h) +
                ", the part about caf\xC3\xA9s</a></" + tag + ">\n";
    }
    return text + "</body></html>\n";
}

SNccFile& File()
{
    static SNccFile* file = []
    {
        auto* f = new SNccFile;
        f->path = f->dir.filePath(QStringLiteral("ncc.html"));
        QFile out(f->path);
        if (!f->dir.isValid() || !out.open(QIODevice::WriteOnly) || out.write(GenerateNcc()) < 0)
            FailSetUp("could not write the NCC");
        return f;
    }();
    return *file;
}

// The reference: the clean-up of the file's text and a plain parse of the file.
void TidyAndRawParse(CTidy& tidy, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    benchmark::DoNotOptimize(tidy.CleanUp(QString::fromUtf8(bytes)));
    const CStockEntityLoader stock;
    xmlDocPtr doc =
        xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

bool ReadNcc(const QString& path, int& points, int& pages)
{
    CNavMap navMap;
    CPageMap pageMap;
    CDTBook2NCC ncc;
    if (!ncc.Load(path, &navMap, &pageMap))
        return false;
    points = navMap.GetSize();
    pages = pageMap.GetSize();
    // The root and the title heading, which is also the first h1, then the headings.
    if (points == kHeadings + 2 && pages == kPages)
        return true;
    std::fprintf(stderr, "read %d points and %d pages\n", points, pages);
    return false;
}

CTidy& ReferenceTidy()
{
    static CTidy* tidy = []
    {
        auto* t = new CTidy;
        t->LoadConfig(TheAppCore().GetProgramFolder() + QStringLiteral("tidy.cnf"));
        return t;
    }();
    return *tidy;
}

void BM_TidyAndRawParseNcc(benchmark::State& state)
{
    const QString path = File().path;
    for (auto _ : state)
        TidyAndRawParse(ReferenceTidy(), path);
}
BENCHMARK(BM_TidyAndRawParseNcc)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NccLoadIntoModel(benchmark::State& state)
{
    const QString path = File().path;
    for (auto _ : state)
    {
        int points = 0;
        int pages = 0;
        if (!ReadNcc(path, points, pages))
        {
            FailBenchmark(state, "the NCC was not read");
            return;
        }
        state.counters["points"] = points;
        state.counters["pages"] = pages;
    }
}
BENCHMARK(BM_NccLoadIntoModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    const QString path = File().path;
    int points = 0;
    int pages = 0;
    if (!ReportInterleavedRatio(
            "ncc_load_vs_tidy_and_raw_parse", 15, 2.0, [&] { TidyAndRawParse(ReferenceTidy(), path); },
            [&] { return ReadNcc(path, points, pages); }))
        return 1;
    return BenchExitCode();
}
