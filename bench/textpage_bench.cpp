// Benchmarks of the text view's page, each against a reference in the same run:
//   - building the QTextDocument and the element table from the HTML of a synthetic dtbook of 5,000 elements
//     (paragraphs with an id and a smilref, each holding a sentence span), against Qt's own import of the
//     same page made without the ids and libxml2's HTML parser run over the page (at most 1.5 times their
//     time);
//   - the whole page of a level1 of a large dtbook text as the text view makes it, the current element's
//     level copied and transformed to HTML and that imported with its element table, against libxslt running
//     the same transform on a document of that level alone, Qt's import of what it wrote without the ids,
//     with the stylesheet it links to, and libxml2's HTML parser run over it (at most 1.3 times their time):
//     a level1 of 500 paragraphs (100 level1s, 50,000 paragraphs) and one of 3,500 paragraphs (4 level1s,
//     14,000 paragraphs).
// The references are what the libraries allow for the page: shown by Qt, and its elements found by a parser
// (libxml2's, the program's, run with handlers that do nothing). Qt imports a page without its ids, since its
// import grows with the square of their number (each id becomes an anchor name, a text format of its own that
// every later one is compared with), and the view needs none there: the element table keeps them.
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

QString SynthPage(bool bIds)
{
    const auto id = [bIds](QChar kind, int number)
    { return bIds ? QStringLiteral(" id=\"%1%2\"").arg(kind).arg(number) : QString(); };
    QString html = QStringLiteral("<html><head><title>Synthetic book</title></head><body>");
    html.reserve(kParagraphs * 140);
    for (int i = 0; i < kParagraphs; ++i)
    {
        if (i % 500 == 0)
            html += QStringLiteral("<h1%1 smilref=\"s.smil#h%2\">Chapter %2</h1>")
                        .arg(id(QLatin1Char('h'), i / 500), QString::number(i / 500));
        html += QStringLiteral("<p%1 smilref=\"s.smil#p%3\">Paragraph %3 starts here. "
                               "<span%2 smilref=\"s.smil#s%3\">A sentence of words, %3.</span> "
                               "And it ends.</p>\n")
                    .arg(id(QLatin1Char('p'), i), id(QLatin1Char('s'), i), QString::number(i));
    }
    html += QStringLiteral("</body></html>");
    return html;
}

const QString& Page()
{
    static const QString page = SynthPage(true);
    return page;
}

const QString& PageWithoutIds()
{
    static const QString page = SynthPage(false);
    return page;
}

void QtImport()
{
    QTextDocument doc;
    doc.setHtml(PageWithoutIds());
    benchmark::DoNotOptimize(doc.characterCount());
}

void PageReference()
{
    static const QByteArray page = Page().toUtf8();
    QtImport();
    RawHtmlEvents(page);
}

// The reference of a level's page: libxslt's transform of the level alone, imported by Qt without its ids
// and with the stylesheet it links to (the installed one, which the text view's page links to as well), and
// parsed for its elements.
void RawLevelPage(const SLevelText& text)
{
    const QByteArray page = RawTransformLevel(text, false);
    QTextDocument doc;
    doc.setBaseUrl(QUrl::fromLocalFile(TheAppCore().m_strCommonDataFolder + QStringLiteral("res/")));
    doc.setHtml(QString::fromUtf8(page));
    benchmark::DoNotOptimize(doc.characterCount());
    RawHtmlEvents(page);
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
    if (!ReportInterleavedRatio("textpage_vs_qt_import_and_html_parse", 5, 1.5, PageReference, OurPage))
        return 2;
    SLevelText& text = LevelText();
    if (!ReportInterleavedRatio(
            "text_view_page_of_a_level_vs_xslt_and_qt_import", 11, 1.3, [&] { RawLevelPage(text); },
            [&] { return LevelPage(text); }))
        return 2;
    SLevelText& large = LargeLevelText();
    if (!ReportInterleavedRatio(
            "text_view_page_of_a_3500_paragraph_level_vs_xslt_and_qt_import", 5, 1.3,
            [&] { RawLevelPage(large); }, [&] { return LevelPage(large); }))
        return 2;
    return BenchExitCode();
}
