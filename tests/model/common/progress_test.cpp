/*
 * Tests the progress window at two levels: CProgressWindow alone, with its rows, log and range,
 * and the free functions that manage the one shared window. A step handles pending events before
 * it returns, so a zero timer queued beforehand plays the part of a user acting in the middle of
 * an operation. Its result tells the operation how to go on: 1 to continue, 2 when cancelled, and
 * SetProgress gives 0 when no window is shown. Hiding the window ends the busy state, drops the
 * cancel flag and lets requests held by RunWhenNotBusy run.
 */
#include "model/common/progress.h"

#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace
{
// Hides a window left shown by a failing test, so later tests start without one.
struct ProgressTest : ::testing::Test
{
    // With no window shown this only returns null, so tests that hide it themselves can share this
    // fixture.
    void TearDown() override { ShowProgress(false); }
};

QString TempPath(const QString& name)
{
    return TestRunDir() + QLatin1Char('/') + name;
}
} // namespace

// A row ends at "\r\n" or "^^". A lone "\r" or "\n" is removed and its neighbours are joined, so
// "one\ntwo" becomes "onetwo". A break at the very end adds an empty row.
TEST(ProgressWindow, AddTextBreaksOnlyAtPairsAndCarets)
{
    struct Row
    {
        const char* name;
        QString text;
        QStringList rows;
    };
    const Row rows[] = {
        {"crlf", QStringLiteral("one\r\ntwo"), {QStringLiteral("one"), QStringLiteral("two")}},
        {"lone lf joins", QStringLiteral("one\ntwo"), {QStringLiteral("onetwo")}},
        {"lone cr joins", QStringLiteral("one\rtwo"), {QStringLiteral("onetwo")}},
        {"carets", QStringLiteral("one^^two"), {QStringLiteral("one"), QStringLiteral("two")}},
        {"trailing crlf", QStringLiteral("one\r\n"), {QStringLiteral("one"), QString()}},
        {"plain", QStringLiteral("Importing"), {QStringLiteral("Importing")}},
    };
    for (const Row& row : rows)
    {
        CProgressWindow window;
        window.AddText(row.text);
        EXPECT_EQ(window.GetRows(), row.rows) << row.name;
    }
}

TEST(ProgressWindow, KeepsTheLastHundredRowsDroppingOnePerText)
{
    CProgressWindow window;
    // One row per text: 150 added, the first 50 dropped, which leaves "50" to "149".
    for (int i = 0; i < 150; ++i)
        window.AddText(QString::number(i));
    ASSERT_EQ(window.GetRows().size(), 100);
    EXPECT_EQ(window.GetRows().first(), QStringLiteral("50"));
    EXPECT_EQ(window.GetRows().last(), QStringLiteral("149"));

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("line %1").arg(i);
    // One text with ten rows drops a single old row: 100 - 1 + 10 = 109. The hundred is therefore
    // no strict upper limit on the rows.
    window.AddText(ten.join(QStringLiteral("\r\n")));
    EXPECT_EQ(window.GetRows().size(), 109);
    EXPECT_EQ(window.GetRows().last(), QStringLiteral("line 9"));
}

TEST(ProgressWindow, MirrorsEveryLineToTheLogInUtf8)
{
    const QString path = TempPath(QStringLiteral("BuildLog.txt"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older log that must go\r\n");
    }
    {
        // The inner scope destroys the window, and with it the open log, before the file is read
        // below.
        CProgressWindow window(path);
        EXPECT_TRUE(window.HasLogFile());
        // One text with a break becomes two log lines, each ended by "\r\n", and U+00E9 is stored
        // as C3 A9.
        window.AddText(QStringLiteral("Volume 1\r\nCaf\u00e9"));
        window.AddText(QStringLiteral("joined\nline"));
        // The close command acts like Stop and leaves the log open for the operation's last lines.
        window.Cancel();
        window.AddText(QStringLiteral("Done."));
    }
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("Volume 1\r\nCaf\xc3\xa9\r\njoinedline\r\nDone.\r\n"));
}

TEST(ProgressWindow, ALogThatCannotBeCreatedStillShowsTheRows)
{
    CProgressWindow window(TempPath(QStringLiteral("no/such/folder/BuildLog.txt")));
    EXPECT_FALSE(window.HasLogFile());
    window.AddText(QStringLiteral("still listed"));
    EXPECT_EQ(window.GetRows(), QStringList{QStringLiteral("still listed")});
}

TEST(ProgressWindow, StepStoresOnlyValuesAboveZeroAndLimitsThePosition)
{
    // Step takes the position first and the range second, and a 0 leaves the stored value as it
    // was. An operation can so set its range once and then pass positions alone, but cannot return
    // to position 0 this way. Position 90 in a range of 40 is held at 40.
    CProgressWindow window;
    EXPECT_EQ(window.Step(0, 0), 1);
    EXPECT_EQ(window.GetRange(), 0);
    EXPECT_EQ(window.GetPosition(), 0);

    window.Step(0, 40);
    EXPECT_EQ(window.GetRange(), 40);
    window.Step(12, 0);
    EXPECT_EQ(window.GetPosition(), 12);
    EXPECT_EQ(window.GetRange(), 40);
    window.Step(0, 0);
    EXPECT_EQ(window.GetPosition(), 12);
    window.Step(90, 0);
    EXPECT_EQ(window.GetPosition(), 40);
}

TEST_F(ProgressTest, WithoutAWindowEveryOperationIsSafe)
{
    ASSERT_EQ(GetProgressDlg(), nullptr);
    EXPECT_EQ(SetProgress(3, 10), 0);
    EXPECT_FALSE(IsProgressCancelled());
    AddProgressText(QStringLiteral("nobody reads this"));
    EXPECT_FALSE(IsProgressBusy());
    EXPECT_EQ(ShowProgress(false), nullptr);
}

TEST_F(ProgressTest, CancelStaysSetUntilTheWindowIsHidden)
{
    CProgressWindow* window = ShowProgress(true);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SetProgress(0, 5), 1);
    // Stop pressed while the operation handles its pending events.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { GetProgressDlg()->Cancel(); });
    // The queued Cancel runs inside this call, and the same call already answers 2.
    EXPECT_EQ(SetProgress(1, 0), 2);
    EXPECT_EQ(SetProgress(2, 0), 2);
    EXPECT_TRUE(IsProgressCancelled());

    // A second show reuses the window with its rows and its flag.
    AddProgressText(QStringLiteral("first"));
    EXPECT_EQ(ShowProgress(true), window);
    EXPECT_TRUE(IsProgressCancelled());
    EXPECT_EQ(window->GetRows(), QStringList{QStringLiteral("first")});

    EXPECT_EQ(ShowProgress(false), nullptr);
    EXPECT_EQ(GetProgressDlg(), nullptr);
    // The new window may get the address of the old one, so its cleared flag and empty rows are
    // checked instead of the pointer.
    ASSERT_NE(ShowProgress(true), nullptr);
    EXPECT_FALSE(IsProgressCancelled());
    EXPECT_TRUE(GetProgressDlg()->GetRows().isEmpty());
}

TEST_F(ProgressTest, ARequestPostedDuringAStepRunsAfterTheHide)
{
    bool closed = false;
    ASSERT_NE(ShowProgress(true), nullptr);
    // The timer fires inside the first SetProgress, while the window is up, so the request has to
    // wait. Hiding only makes it due; it runs when events are next processed, outside the caller's
    // own code.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [&closed] { RunWhenNotBusy([&closed] { closed = true; }); });
    SetProgress(1, 2);
    EXPECT_FALSE(closed) << "the document was closed inside the operation";
    SetProgress(2, 2);
    ShowProgress(false);
    EXPECT_FALSE(closed) << "the waiting request ran inside the call that hid the window";
    QCoreApplication::processEvents();
    EXPECT_TRUE(closed);

    // Not busy: the request runs at once.
    bool now = false;
    RunWhenNotBusy([&now] { now = true; });
    EXPECT_TRUE(now);
}

TEST_F(ProgressTest, AHandlerThatHidesTheWindowDuringItsStepLeavesTheStepWhole)
{
    CProgressWindow* window = ShowProgress(true);
    ASSERT_NE(window, nullptr);
    // Cancelled beforehand, so that the 2 expected from Step shows it still answers from its own
    // window after the handler has hidden it.
    window->Cancel();
    QTimer::singleShot(0, QCoreApplication::instance(), [] { ShowProgress(false); });
    // The sanitizer build reports a use after free here when the hide frees the window inside the step.
    EXPECT_EQ(window->Step(1, 2), 2);
    EXPECT_EQ(GetProgressDlg(), nullptr);
    QCoreApplication::processEvents();
    // A new window after that one is an ordinary one.
    ASSERT_NE(ShowProgress(true), nullptr);
    // The result 1 shows that the cancel flag of the hidden window was not carried over.
    EXPECT_EQ(SetProgress(1, 2), 1);
}

TEST_F(ProgressTest, TheScopeHidesTheWindowOnAnEarlyReturn)
{
    const auto operation = []
    {
        CProgressScope scope;
        if (!scope.Window())
            return false;
        AddProgressText(QStringLiteral("working"));
        // The result is worked out before the scope is destroyed, so it is true here, while the
        // same call after the return gives false.
        return IsProgressBusy();
    };
    EXPECT_TRUE(operation());
    EXPECT_FALSE(IsProgressBusy());
    EXPECT_EQ(GetProgressDlg(), nullptr);
}

TEST_F(ProgressTest, AFactoryThatCannotShowAWindowGivesNull)
{
    SetProgressWindowFactory([](const QString&) { return std::unique_ptr<CProgressWindow>(); });
    EXPECT_EQ(ShowProgress(true), nullptr);
    EXPECT_FALSE(IsProgressBusy());
    // The factory is shared by the whole process, and null brings back the default one. The checks
    // above use EXPECT, so this line runs even when they fail and later tests still get a window.
    SetProgressWindowFactory(nullptr);
    EXPECT_NE(ShowProgress(true), nullptr);
}
