// Benchmark of the text views' HTML on a large dtbook text (100 level1s, 50,000 paragraphs): GetBookHtml
// with the current element in one level1, against libxslt running the same installed transform on a
// document of that level1 alone, in the same run (at most 1.5 times its time: the cost follows the level,
// not the book).
#include "bench/benchsupport.h"
#include "bench/leveltext.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace
{
int BookHtml(SLevelText& text)
{
    QString html;
    return text.text.GetBookHtml(html);
}

void BM_RawXsltOfOneLevel1(benchmark::State& state)
{
    SLevelText& text = LevelText();
    for (auto _ : state)
        benchmark::DoNotOptimize(RawTransformLevel(text).size());
}
BENCHMARK(BM_RawXsltOfOneLevel1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_GetBookHtml(benchmark::State& state)
{
    SLevelText& text = LevelText();
    for (auto _ : state)
    {
        const int length = BookHtml(text);
        if (length <= 0)
        {
            FailBenchmark(state, "no HTML");
            return;
        }
        state.counters["chars"] = length;
    }
}
BENCHMARK(BM_GetBookHtml)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    SLevelText& text = LevelText();
    if (!ReportInterleavedRatio(
            "book_html_vs_raw_xslt_of_its_level1", 21, 1.5,
            [&] { benchmark::DoNotOptimize(RawTransformLevel(text).size()); },
            [&] { return BookHtml(text) > 0; }))
        return 1;
    return BenchExitCode();
}
