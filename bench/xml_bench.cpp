// Benchmarks of the XML document wrapper against libxml2 used directly, on a large synthetic book:
//   loading every SMIL file and the NCX through CXmlDomDoc against libxml2's own parse of the same bytes
//   (at most 1.1 times its time, timed in interleaved rounds after the benchmarks),
//   selecting every par of the largest SMIL with the namespace retry against one raw XPath evaluation with
//   a registered prefix (at most 2 times its time).
#include "bench/benchsupport.h"
#include "bench/synthbook.h"
#include "model/xml/xmldomdoc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
struct SBookFiles
{
    QTemporaryDir dir;
    SSynthBook book;
    QStringList paths;                // every SMIL file and the NCX
    std::vector<QByteArray> contents; // their bytes, read once
};

SBookFiles& Files()
{
    // Destroyed at exit, which removes the temporary folder.
    static SBookFiles files;
    static const bool bReady = []
    {
        if (!files.dir.isValid() || !WriteSynthBook(files.dir.path(), SSynthBookOptions(), files.book))
            return false;
        files.paths = files.book.smilPaths;
        files.paths.append(files.book.ncxPath);
        for (const QString& path : files.paths)
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            files.contents.push_back(file.readAll());
        }
        return true;
    }();
    if (!bReady)
        FailSetUp("could not write the synthetic book");
    return files;
}

// libxml2's own parse of every file's bytes.
void RawParseBook(const SBookFiles& files)
{
    for (const QByteArray& bytes : files.contents)
    {
        xmlDocPtr doc = xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}

// Every file loaded through the wrapper; false when one failed.
bool LoadBook(const SBookFiles& files)
{
    bool bOk = true;
    for (const QString& path : files.paths)
    {
        CXmlDomDoc doc;
        bOk = doc.Load(path) > 0 && bOk;
    }
    return bOk;
}

double g_rawXPathNs = 0;
double g_wrapperSelectNs = 0;

void BM_RawParseBook(benchmark::State& state)
{
    const SBookFiles& files = Files();
    for (auto _ : state)
        RawParseBook(files);
}
BENCHMARK(BM_RawParseBook)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_CXmlDomDocLoadBook(benchmark::State& state)
{
    const SBookFiles& files = Files();
    RunCheckedLoop(state, "load failed", [&] { return LoadBook(files); });
}
BENCHMARK(BM_CXmlDomDocLoadBook)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_RawXPathEveryPar(benchmark::State& state)
{
    // The same tree as the wrapper's: whitespace between the elements of a SMIL file is not kept.
    const QByteArray& bytes = Files().contents.front();
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    xmlXPathRegisterNs(ctxt, BAD_CAST "n", BAD_CAST "http://www.w3.org/2001/SMIL20/");
    int count = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
    {
        xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST "//n:par", ctxt);
        count = result && result->nodesetval ? result->nodesetval->nodeNr : 0;
        xmlXPathFreeObject(result);
    }
    g_rawXPathNs = NsPerIteration(state, timer);
    state.counters["pars"] = count;
    xmlXPathFreeContext(ctxt);
    xmlFreeDoc(doc);
}
BENCHMARK(BM_RawXPathEveryPar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CXmlDomDocSelectEveryPar(benchmark::State& state)
{
    CXmlDomDoc doc;
    if (!doc.Load(Files().book.LargestSmil()))
    {
        FailBenchmark(state, "load failed");
        return;
    }
    int count = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
    {
        CXmlNodeList pars;
        count = doc.SelectNodes(QStringLiteral("//par"), pars);
        benchmark::DoNotOptimize(pars);
    }
    g_wrapperSelectNs = NsPerIteration(state, timer);
    state.counters["pars"] = count;
}
BENCHMARK(BM_CXmlDomDocSelectEveryPar)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    SteadyHeap();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    const SBookFiles& files = Files();
    if (!ReportInterleavedRatio(
            "xml_load_vs_raw_parse", 11, 1.1, [&] { RawParseBook(files); }, [&] { return LoadBook(files); }))
        return 1;
    if (g_rawXPathNs > 0 && g_wrapperSelectNs > 0)
        ReportRatioAtMost("xml_select_every_par_vs_raw_xpath", g_wrapperSelectNs / g_rawXPathNs, 2.0);
    return BenchExitCode();
}
