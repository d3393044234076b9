// Benchmarks of the text view's page, each against a reference in the same run:
//   - building the QTextDocument and the element table from the HTML of a synthetic dtbook of 5,000 elements
//     (paragraphs with an id and a smilref, each holding a sentence span), against Qt's own import of the
//     same HTML into a QTextDocument (at most 1.5 times its time);
//   - the whole page of a large dtbook text (100 level1s, 50,000 paragraphs) as the text view makes it, the
//     current element's level copied and transformed to HTML and that imported with its element table,
//     against libxslt running the same transform on a document of that level alone and Qt's import of what
//     it wrote, with the stylesheet it links to (at most 1.3 times their time).
#include "app/views/textpage.h"
#include "bench/benchsupport.h"
#include "bench/leveltext.h"
#include "model/common/appcore.h"

#include <QApplication>
#include <QTextDocument>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
constexpr int kParagraphs = 2500; // each with one span: 5,000 elements with an id

QString SynthPage()
{
    QString html = QStringLiteral("<html><head><title>Synthetic book</title></head><body>");
    html.reserve(kParagraphs * 140);
    for (int i = 0; i < kParagraphs; ++i)
    {
        if (i % 500 == 0)
            html += QStringLiteral("<h1 id=\"h%1\" smilref=\"s.smil#h%1\">Chapter %1</h1>").arg(i / 500);
        html += QStringLiteral("<p id=\"p%1\" smilref=\"s.smil#p%1\">Paragraph %1 starts here. "
                               "<span id=\"s%1\" smilref=\"s.smil#s%1\">A sentence of words, %1.</span> "
                               "And it ends.</p>\n")
                    .arg(i);
    }
    html += QStringLiteral("</body></html>");
    return html;
}

const QString& Page()
{
    static const QString page = SynthPage();
    return page;
}

void QtImport()
{
    QTextDocument doc;
    doc.setHtml(Page());
    benchmark::DoNotOptimize(doc.characterCount());
}

// The reference of a level's page: libxslt's transform of the level alone, imported by Qt with the
// stylesheet it links to (the installed one, which the text view's page links to as well).
void RawLevelPage(const SLevelText& text)
{
    QTextDocument doc;
    doc.setBaseUrl(QUrl::fromLocalFile(TheAppCore().m_strCommonDataFolder + QStringLiteral("res/")));
    doc.setHtml(QString::fromUtf8(RawTransformLevel(text)));
    benchmark::DoNotOptimize(doc.characterCount());
}

// The text view's page of the current element's level.
bool LevelPage(SLevelText& text)
{
    QString html;
    if (text.text.GetBookHtml(html) <= 0)
        return false;
    QTextDocument doc;
    CTextPage page;
    page.Build(doc, html, QStringLiteral("/tmp/"));
    return !page.IsEmpty();
}

bool OurPage()
{
    QTextDocument doc;
    CTextPage page;
    page.Build(doc, Page(), QStringLiteral("/tmp/"));
    return !page.IsEmpty();
}

void BM_QtImport(benchmark::State& state)
{
    for (auto _ : state)
        QtImport();
}

void BM_TextPage(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(OurPage());
}
} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // The table must really cover the page, or the figure means nothing.
        QTextDocument doc;
        CTextPage page;
        page.Build(doc, Page(), QStringLiteral("/tmp/"));
        const int last = page.FindById(QStringLiteral("s%1").arg(kParagraphs - 1));
        if (last < 0 || page.Range(doc, last).selectedText() !=
                            QStringLiteral("A sentence of words, %1.").arg(kParagraphs - 1))
        {
            std::fprintf(stderr, "the element table does not match the page\n");
            return 2;
        }
    }
    benchmark::RegisterBenchmark("BM_QtImport_5000", BM_QtImport)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TextPage_5000", BM_TextPage)->Unit(benchmark::kMillisecond);
    RunBenchmarks(argc, argv);
    if (!ReportInterleavedRatio("textpage_vs_qt_import", 5, 1.5, QtImport, OurPage))
        return 2;
    SLevelText& text = LevelText();
    if (!ReportInterleavedRatio(
            "text_view_page_of_a_level_vs_xslt_and_qt_import", 11, 1.3, [&] { RawLevelPage(text); },
            [&] { return LevelPage(text); }))
        return 2;
    return BenchExitCode();
}
