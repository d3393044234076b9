// Benchmark of steps from clip to clip with the XML source view open on the book's text, a dtbook of 10,000
// paragraphs (1.9 million characters): the view told of each step, the current text element another
// paragraph. Against the least a step needs, the id found in the text the editor holds and selected in an
// editor of the same text (at most 1.5 times its time), and against a step that reads the text again into the
// editor, as each step did before (at most a tenth of it: what is left of a step is the search for the id,
// letter case ignored, through the text). Before the run, the view must select each paragraph it is told of
// without reading the text again.
// The same steps with the view open on the NCX of a 12-hour book of 50,000 pars and 50,000 headings, whose
// text is written from the nav map, the page map and the navigation lists: against a step that writes and
// reads that text again, as each step did before (at most a tenth of it: what is left is the check of the
// models for a change and the search for the heading's id).
#include "app/views/codeview.h"
#include "bench/benchsupport.h"
#include "bench/synthbook.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/nav/navmap.h"
#include "model/nav/navpoint.h"
#include "model/text/booktext.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
constexpr int kParagraphs = 10000;

struct SSourceBook
{
    QTemporaryDir dir;
    QString textPath;
    std::unique_ptr<CLektoDoc> doc;
    std::unique_ptr<CCodeView> view;
    // The reference's editor, holding the same text.
    QPlainTextEdit editor;
    QString editorText;
    int nextOurs = 0;
    int nextReference = 0;
};

SSourceBook& Book()
{
    static SSourceBook* book = []
    {
        auto* b = new SSourceBook;
        SSynthTextOptions options;
        options.nLevels = 40;
        options.nParagraphs = kParagraphs;
        if (!b->dir.isValid() || !WriteSynthText(b->dir.path(), options, b->textPath))
            FailSetUp("could not write the synthetic text");
        b->doc = std::make_unique<CLektoDoc>();
        b->doc->m_bAlive = false;
        b->doc->m_pText = std::make_unique<CBookText>();
        if (!b->doc->m_pText->Open(b->textPath))
            FailSetUp("the synthetic text did not open");
        b->doc->m_bHasText = true;
        b->doc->m_currentText.m_bstrId = QStringLiteral("dtb1");
        b->view = std::make_unique<CCodeView>(*b->doc);
        b->view->resize(800, 600);
        b->view->show();
        b->view->SelectFileKind(kBookFileText - kBookFilePackage);
        b->editor.setLineWrapMode(QPlainTextEdit::NoWrap);
        b->editor.resize(800, 600);
        b->editor.show();
        b->editor.setPlainText(b->doc->GetSourceText(kBookFileText));
        b->editorText = b->editor.toPlainText();
        QApplication::processEvents();
        return b;
    }();
    return *book;
}

// The paragraphs a run of steps visits, spread over the text.
QString NextId(int& next)
{
    next = (next + 37) % kParagraphs;
    return QStringLiteral("dtb%1").arg(next + 1);
}

QString Needle(const QString& id)
{
    return QStringLiteral("id=\"") + id + QLatin1Char('"');
}

// What a step needs: the id's place in the text, selected, its line at the top.
void SelectInEditor(QPlainTextEdit& editor, const QString& text, const QString& id)
{
    const QString needle = Needle(id);
    const qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    QTextCursor cursor(editor.document());
    cursor.setPosition(static_cast<int>(at));
    cursor.setPosition(static_cast<int>(at + needle.size()), QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    editor.verticalScrollBar()->setValue(cursor.block().blockNumber());
}

void LeastStep()
{
    SSourceBook& b = Book();
    SelectInEditor(b.editor, b.editorText, NextId(b.nextReference));
}

// A step as it was before: the text read again into the editor, then selected.
void ReadingStep()
{
    SSourceBook& b = Book();
    b.editor.setPlainText(b.doc->GetSourceText(kBookFileText));
    b.editorText = b.editor.toPlainText();
    SelectInEditor(b.editor, b.editorText, NextId(b.nextReference));
}

// The view told of a step; false unless it selected the new element.
bool ViewStep()
{
    SSourceBook& b = Book();
    const QString id = NextId(b.nextOurs);
    b.doc->m_currentText.m_bstrId = id;
    b.view->OnUpdate(nullptr, kHintXmlSource, nullptr);
    return b.view->Editor()->textCursor().selectedText() == Needle(id);
}

// The NCX of a large book, shown in a view of its own.
struct SNcxBook
{
    QTemporaryDir dir;
    SSynthBook book;
    std::unique_ptr<CLektoDoc> doc;
    std::unique_ptr<CCodeView> view;
    QPlainTextEdit editor;
    int nextOurs = 0;
    int nextReference = 0;
};

constexpr int kNcxPoints = 50000;

SNcxBook& NcxBook()
{
    static SNcxBook* book = []
    {
        auto* b = new SNcxBook;
        SSynthBookOptions options;
        options.nPars = 50000;
        options.nNavPoints = kNcxPoints;
        options.nParMs = 864; // 12 hours
        if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), options, b->book))
            FailSetUp("could not write the synthetic book");
        b->doc = std::make_unique<CLektoDoc>();
        b->doc->m_bAlive = false;
        if (!b->doc->ReadNcx(b->book.ncxPath) || b->doc->m_navMap.GetSize() < kNcxPoints)
            FailSetUp("the synthetic NCX did not give the book's nav points");
        b->doc->m_navMap.SetCurrentNavPoint(b->doc->m_navMap.GetNavPointAt(1));
        b->view = std::make_unique<CCodeView>(*b->doc);
        b->view->resize(800, 600);
        b->view->show();
        b->view->SelectFileKind(kBookFileNcx - kBookFilePackage);
        b->editor.setLineWrapMode(QPlainTextEdit::NoWrap);
        b->editor.resize(800, 600);
        b->editor.show();
        QApplication::processEvents();
        return b;
    }();
    return *book;
}

// The heading a step moves to; its id.
QString NextHeading(SNcxBook& b, int& next)
{
    next = (next + 37) % kNcxPoints;
    CNavPoint* point = b.doc->m_navMap.GetNavPointAt(next + 1);
    b.doc->m_navMap.SetCurrentNavPoint(point);
    return point ? point->m_bstrId : QString();
}

// A step as it was before: the NCX written and read again into the editor, then the heading selected.
void NcxReadingStep()
{
    SNcxBook& b = NcxBook();
    b.editor.setPlainText(b.doc->GetSourceText(kBookFileNcx));
    const QString id = NextHeading(b, b.nextReference);
    SelectInEditor(b.editor, b.editor.toPlainText(), id);
}

bool NcxViewStep()
{
    SNcxBook& b = NcxBook();
    const QString id = NextHeading(b, b.nextOurs);
    b.view->OnUpdate(nullptr, kHintXmlSource, nullptr);
    return b.view->Editor()->textCursor().selectedText() == Needle(id);
}

void BM_NcxReadingStep(benchmark::State& state)
{
    for (auto _ : state)
        NcxReadingStep();
}

void BM_NcxSourceViewStep(benchmark::State& state)
{
    RunCheckedLoop(state, "the view did not select the heading", NcxViewStep);
}

void BM_LeastStep(benchmark::State& state)
{
    for (auto _ : state)
        LeastStep();
}

void BM_SourceViewStep(benchmark::State& state)
{
    RunCheckedLoop(state, "the view did not select the element", ViewStep);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        SSourceBook& b = Book();
        std::printf("text of %lld characters in %d lines\n", static_cast<long long>(b.editorText.size()),
                    b.editor.document()->blockCount());
        int reads = 0;
        const QMetaObject::Connection counting =
            QObject::connect(b.view->Editor(), &QPlainTextEdit::textChanged, [&reads] { ++reads; });
        for (int i = 0; i < 50; ++i)
            if (!ViewStep())
            {
                std::fprintf(stderr, "the view did not select the element of a step\n");
                return 2;
            }
        QObject::disconnect(counting);
        if (reads != 0)
        {
            std::fprintf(stderr, "the view read the text again on a step\n");
            return 2;
        }
    }
    {
        SNcxBook& b = NcxBook();
        int reads = 0;
        const QMetaObject::Connection counting =
            QObject::connect(b.view->Editor(), &QPlainTextEdit::textChanged, [&reads] { ++reads; });
        for (int i = 0; i < 20; ++i)
            if (!NcxViewStep())
            {
                std::fprintf(stderr, "the view did not select the heading of a step\n");
                return 2;
            }
        QObject::disconnect(counting);
        if (reads != 0)
        {
            std::fprintf(stderr, "the view read the NCX again on a step\n");
            return 2;
        }
    }
    benchmark::RegisterBenchmark("BM_LeastStep", BM_LeastStep)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_SourceViewStep", BM_SourceViewStep)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_NcxReadingStep", BM_NcxReadingStep)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NcxSourceViewStep", BM_NcxSourceViewStep)->Unit(benchmark::kMillisecond);
    // Each side of a round steps through the same paragraphs or headings: the search for an id costs with its
    // place.
    const auto steps = [](int count, auto&& step)
    {
        return [count, step]
        {
            Book().nextOurs = Book().nextReference = 0;
            NcxBook().nextOurs = NcxBook().nextReference = 0;
            bool bOk = true;
            for (int i = 0; i < count; ++i)
                bOk = step() && bOk;
            return bOk;
        };
    };
    const auto least = steps(20,
                             []
                             {
                                 LeastStep();
                                 return true;
                             });
    const auto reading = steps(2,
                               []
                               {
                                   ReadingStep();
                                   return true;
                               });
    if (!ReportInterleavedRatio("sourceview_step_vs_reading_again", 5, 0.1, reading, steps(2, ViewStep)))
        return 1;
    const auto ncxReading = steps(1,
                                  []
                                  {
                                      NcxReadingStep();
                                      return true;
                                  });
    if (!ReportInterleavedRatio("ncx_sourceview_step_vs_reading_again", 5, 0.1, ncxReading,
                                steps(1, NcxViewStep)))
        return 1;
    return RunBenchmarksAndRatio(argc, argv, "sourceview_step_vs_least_step", 7, 1.5, least,
                                 steps(20, ViewStep));
}
