// Benchmark of the SMIL document on a large synthetic book: opening every SMIL file with CSmil and walking
// every par (its clips and text references read) against libxml2's own parse of the same files, in the same
// run (at most 2 times its time).
#include "bench/benchsupport.h"
#include "bench/synthbook.h"
#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>

namespace
{
struct SBook
{
    QTemporaryDir dir;
    SSynthBook book;
    std::vector<QByteArray> paths; // the SMIL files, as 8-bit paths for libxml2
};

SBook& Book()
{
    static SBook* book = []
    {
        auto* b = new SBook;
        if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), SSynthBookOptions(), b->book))
        {
            std::fprintf(stderr, "could not write the synthetic book\n");
            std::exit(2);
        }
        for (const QString& path : b->book.smilPaths)
            b->paths.push_back(path.toUtf8());
        return b;
    }();
    return *book;
}

double g_rawParseNs = 0;
double g_smilWalkNs = 0;

void BM_RawParseSmilFiles(benchmark::State& state)
{
    SBook& book = Book();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        for (const QByteArray& path : book.paths)
        {
            xmlDocPtr doc = xmlReadFile(path.constData(), nullptr, XML_PARSE_NONET);
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        }
    g_rawParseNs = NsPerIteration(state, timer);
}
BENCHMARK(BM_RawParseSmilFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SmilOpenAndWalkEveryPar(benchmark::State& state)
{
    SBook& book = Book();
    long pars = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
    {
        pars = 0;
        CSmil smil;
        for (const QString& path : book.book.smilPaths)
        {
            if (smil.Open(path) <= 1)
            {
                state.SkipWithError("open failed");
                return;
            }
            CAudioInfoList clips;
            CTextInfoList texts;
            for (CXmlNode par = smil.GetCurrentNode(); par; par = smil.SetCurrentNode(smil.GetNextParNode()))
            {
                smil.GetAudioList(CXmlNode(), clips);
                smil.GetTextList(texts, QString());
                ++pars;
            }
        }
        benchmark::DoNotOptimize(pars);
    }
    g_smilWalkNs = NsPerIteration(state, timer);
    state.counters["pars"] = static_cast<double>(pars);
}
BENCHMARK(BM_SmilOpenAndWalkEveryPar)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_rawParseNs > 0 && g_smilWalkNs > 0)
        ReportRatioAtMost("smil_open_and_walk_vs_raw_parse", g_smilWalkNs / g_rawParseNs, 2.0);
    return BenchExitCode();
}
