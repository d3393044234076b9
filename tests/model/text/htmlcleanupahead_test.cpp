// The HTML clean-up run ahead of an open: it works on a worker while the thread's event loop goes on, its
// continuation comes from that loop, its result is what the reader's own clean-up gives and is taken without
// the work, and an object dropped while it works stops the worker at once and never continues.

#include "model/text/htmlcleanupahead.h"

#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{
const QByteArray kHead = "<html><head><title>T</title></head><body><h1 class=\"title\">T</h1>";

// A long page of ordinary, sloppy paragraphs (each left open): its clean-up takes a good part of a second
// of work for ten thousand of them.
QByteArray Long(int paragraphs, const QByteArray& extra = QByteArray())
{
    return kHead + extra +
           QByteArray("<p>Ordinary text of a paragraph, with <b>bold</b> and <i>italic</i> words and a "
                      "<a href=\"x.html\">link</a>.\n")
               .repeated(paragraphs) +
           "</body></html>";
}

class HtmlCleanUpAheadTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }

    // Runs the thread's event loop until done() or the time is up; how often a 10 ms timer fired meanwhile.
    static int RunLoopUntil(const std::function<bool()>& done, int timeoutMs)
    {
        int ticks = 0;
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop,
                         [&]
                         {
                             ++ticks;
                             if (done())
                                 loop.quit();
                         });
        tick.start(10);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!done())
            loop.exec();
        return ticks;
    }

    QTemporaryDir m_dir;
};
} // namespace

// The clean-up of a slow text works on the worker: the loop keeps turning, the continuation runs once from
// it, and the reader's clean-up of the same text then gets the same result as its own work would, with next
// to no work on this thread. Each reader's text is the one that reader cleans (the import drops scripts).
TEST_F(HtmlCleanUpAheadTest, ASlowCleanUpWorksAwayAndItsResultIsTakenFromTheLoop)
{
    ASSERT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    const struct
    {
        const char* name;
        EHtmlReader reader;
    } rows[] = {{"Ncc", EHtmlReader::Ncc}, {"Import", EHtmlReader::Import}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QByteArray bytes = Long(10000, "<script>var a = '<b>';</script>");
        const QString path = Write(QStringLiteral("page.html"), bytes);
        const QString text = HtmlTextToClean(bytes, row.reader);
        EXPECT_EQ(text.contains(QLatin1String("<script")), row.reader == EHtmlReader::Ncc);

        // The reference: the reader's clean-up with nothing done ahead.
        double start = ThreadCpuMilliseconds();
        const SHtmlCleanUp own = CleanUpHtml(text);
        const double ownMs = ThreadCpuMilliseconds() - start;
        ASSERT_TRUE(own.bComponent);
        ASSERT_FALSE(own.cleaned.isEmpty()) << own.messages.toStdString();

        int continued = 0;
        start = ThreadCpuMilliseconds();
        CHtmlCleanUpAhead ahead(path, row.reader, [&continued] { ++continued; });
        EXPECT_EQ(ahead.Path(), path);
        const int ticks = RunLoopUntil([&continued] { return continued > 0; }, 120000);
        const double loopMs = ThreadCpuMilliseconds() - start;
        ASSERT_EQ(continued, 1);
        EXPECT_TRUE(ahead.IsFinished());
        EXPECT_GT(ticks, 5) << "the loop did not turn while the worker cleaned";
        start = ThreadCpuMilliseconds();
        const SHtmlCleanUp taken = CleanUpHtml(text);
        const double takenMs = ThreadCpuMilliseconds() - start;
        EXPECT_TRUE(taken.bComponent);
        EXPECT_EQ(taken.cleaned, own.cleaned);
        EXPECT_EQ(taken.messages, own.messages);
        // The work was the worker's: this thread spent a small part of what the clean-up costs.
        EXPECT_LT(loopMs + takenMs, ownMs / 4)
            << "own " << ownMs << " ms, loop " << loopMs << " ms, taken " << takenMs << " ms";
        RunLoopUntil([] { return false; }, 50);
        EXPECT_EQ(continued, 1);
    }
}

// Ahead of an NCC's open the texts of its first SMIL file are cleaned too (the open imports one of them
// first), each once, as the HTML import cleans them: the import then takes the result.
TEST_F(HtmlCleanUpAheadTest, AheadOfAnNccTheTextsOfItsFirstSmilFileAreCleaned)
{
    const QByteArray content = Long(10000, "<p id=\"t1\">one</p><p id=\"t2\">two</p>");
    Write(QStringLiteral("content.html"), content);
    Write(QStringLiteral("one.smil"), "<?xml version=\"1.0\"?><smil><body><seq>"
                                      "<par id=\"p1\"><text id=\"x1\" src=\"content.html#t1\"/></par>"
                                      "<par id=\"p2\"><text src='content.html#t2' id=\"x2\"/></par>"
                                      "<par id=\"p3\"><text id=\"x3\" src=\"../outside.html#t\"/></par>"
                                      "</seq></body></smil>");
    const QString ncc = Write(QStringLiteral("ncc.html"),
                              kHead + "<h1 id=\"h\"><a href=\"one.smil#p1\">One</a></h1></body></html>");
    const QString text = HtmlTextToClean(content, EHtmlReader::Import);
    double start = ThreadCpuMilliseconds();
    const SHtmlCleanUp own = CleanUpHtml(text);
    const double ownMs = ThreadCpuMilliseconds() - start;
    ASSERT_FALSE(own.cleaned.isEmpty()) << own.messages.toStdString();

    int continued = 0;
    CHtmlCleanUpAhead ahead(ncc, EHtmlReader::Ncc, [&continued] { ++continued; });
    RunLoopUntil([&continued] { return continued > 0; }, 120000);
    ASSERT_EQ(continued, 1);
    start = ThreadCpuMilliseconds();
    const SHtmlCleanUp taken = CleanUpHtml(text);
    const double takenMs = ThreadCpuMilliseconds() - start;
    EXPECT_EQ(taken.cleaned, own.cleaned);
    EXPECT_LT(takenMs, ownMs / 4) << "own " << ownMs << " ms, taken " << takenMs << " ms";
}

// An object dropped while its worker cleans a long text (seconds of work) stops the worker within moments,
// and its continuation never runs.
TEST_F(HtmlCleanUpAheadTest, DroppedWhileItCleansItStopsAtOnceAndNeverContinues)
{
    const QString path = Write(QStringLiteral("ncc.html"), Long(40000));
    int continued = 0;
    auto ahead = std::make_unique<CHtmlCleanUpAhead>(path, EHtmlReader::Ncc, [&continued] { ++continued; });
    RunLoopUntil([] { return false; }, 200);
    EXPECT_FALSE(ahead->IsFinished());
    QElapsedTimer wall;
    wall.start();
    ahead.reset();
    EXPECT_LT(wall.elapsed(), 1000);
    RunLoopUntil([] { return false; }, 100);
    EXPECT_EQ(continued, 0);
}

// A file that cannot be read ends the worker at once with nothing to offer: the continuation runs all the
// same, and the reader's own read then says why.
TEST_F(HtmlCleanUpAheadTest, AFileThatCannotBeReadContinuesWithNothingOffered)
{
    int continued = 0;
    CHtmlCleanUpAhead ahead(m_dir.filePath(QStringLiteral("missing.html")), EHtmlReader::Import,
                            [&continued] { ++continued; });
    RunLoopUntil([&continued] { return continued > 0; }, 30000);
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(ahead.IsFinished());
}
