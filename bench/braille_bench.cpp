// Benchmark of the braille view's translation of a page: every text node of the HTML of a segment of the
// synthetic dtbook translated through liblouis and the page written out again (CTranslator::TranslateHtml,
// what the view calls), against liblouis's translation of the same texts with the same tables, one call per
// text as liblouis's own lou_translate command makes one per line (at most 1.3 times its time).
#include "bench/benchsupport.h"
#include "bench/synthbook.h"
#include "document/braille/translator.h"
#include "model/text/booktext.h"
#include "model/xml/htmlelements.h"
#include "platform/braille/louistranslator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
// 500 paragraphs to a level1: the page of one segment, as the view shows it.
constexpr int kLevels = 20;
constexpr int kParagraphs = 10000;

QString& Page()
{
    static QString page;
    return page;
}

QStringList& Texts()
{
    static QStringList texts;
    return texts;
}

CLouisTranslator& Louis()
{
    static CLouisTranslator louis(kDefaultBrailleTables);
    return louis;
}

CTranslator& Translator()
{
    static CTranslator translator(kDefaultBrailleTables);
    return translator;
}

bool LouisAlone()
{
    QString out;
    qsizetype length = 0;
    for (const QString& text : Texts())
    {
        if (!Louis().Translate(text, out))
            return false;
        length += out.size();
    }
    benchmark::DoNotOptimize(length);
    return length > 0;
}

bool OurPage()
{
    Translator().SetMode(0);
    const QString braille = Translator().TranslateHtml(Page());
    Translator().SetMode(1);
    benchmark::DoNotOptimize(braille.size());
    return braille.size() > Page().size() / 4;
}

void BM_LouisTranslate(benchmark::State& state)
{
    RunCheckedLoop(state, "liblouis failed", LouisAlone);
}

void BM_BraillePage(benchmark::State& state)
{
    RunCheckedLoop(state, "the page was not translated", OurPage);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!Louis().IsLoaded() || !Translator().HasComponent())
    {
        std::fprintf(stderr, "the liblouis tables %s do not load\n", qPrintable(kDefaultBrailleTables));
        return 2;
    }
    QTemporaryDir dir;
    QString path;
    SSynthTextOptions options;
    options.nLevels = kLevels;
    options.nParagraphs = kParagraphs;
    CBookText text;
    if (!dir.isValid() || !WriteSynthText(dir.path(), options, path) || !text.Open(path))
    {
        std::fprintf(stderr, "the synthetic dtbook could not be made\n");
        return 2;
    }
    text.SetCurrentNode(text.FindNodeById(QStringLiteral("dtb1")));
    if (text.GetBookHtml(Page()) <= 0)
    {
        std::fprintf(stderr, "the synthetic dtbook gave no page\n");
        return 2;
    }
    // The texts the page hands the translator, collected by the same walk.
    MapHtmlText(Page(),
                [](const QString& t)
                {
                    Texts() << t;
                    return t;
                });
    if (Texts().size() < kParagraphs / kLevels)
    {
        std::fprintf(stderr, "the page holds %lld texts, fewer than its paragraphs\n",
                     static_cast<long long>(Texts().size()));
        return 2;
    }
    benchmark::RegisterBenchmark("BM_LouisTranslate", BM_LouisTranslate)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BraillePage", BM_BraillePage)->Unit(benchmark::kMillisecond);
    return RunBenchmarksAndRatio(argc, argv, "braille_page_vs_lou_translate", 5, 1.3, LouisAlone, OurPage);
}
