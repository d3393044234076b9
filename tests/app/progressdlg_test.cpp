/*
 * Drives the progress window through the free functions ShowProgress, SetProgress, AddProgressText
 * and IsProgressCancelled, then inspects the real dialog behind them. The fixture installs the
 * dialog before each test, and afterwards closes the window and clears the factory, so no state
 * reaches the next test. Cancelling is tried through Stop, Escape and a close event, and the
 * window is expected to stay until ShowProgress(false).
 */
#include "app/dialogs/progressdlg.h"

#include "model/common/prompt.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace
{
struct ProgressDialogTest : ::testing::Test
{
    void SetUp() override { InstallProgressDialog(); }
    void TearDown() override
    {
        ShowProgress(false);
        SetProgressWindowFactory(nullptr);
    }

    // Null when no window is open or when the open one is of another type.
    static CProgressDlg* Dialog() { return dynamic_cast<CProgressDlg*>(GetProgressDlg()); }
};

void PressEscape(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}
} // namespace

TEST_F(ProgressDialogTest, ShowsAnApplicationModalWindowThatMirrorsTheRules)
{
    const QString log = TestRunDir() + QStringLiteral("/dialog-BuildLog.txt");
    ASSERT_NE(ShowProgress(true, log), nullptr);
    CProgressDlg* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Processing."));
    EXPECT_EQ(dialog->parentWidget(), nullptr);

    for (int i = 0; i < 150; ++i)
        AddProgressText(QStringLiteral("step %1").arg(i));
    // The list keeps the newest 100 lines: of steps 0 to 149, the first 50 are dropped and row 0
    // is step 50.
    ASSERT_EQ(dialog->MessageList()->count(), 100);
    EXPECT_EQ(dialog->MessageList()->item(0)->text(), QStringLiteral("step 50"));
    EXPECT_EQ(dialog->MessageList()->currentRow(), 99);
    AddProgressText(QStringLiteral("a\r\nb^^c"));
    // Both the line break and ^^ split the text, giving a, b and c. The limit may be passed by
    // such a text: 100 rows less one, plus three, is 102.
    EXPECT_EQ(dialog->MessageList()->count(), 102);
    EXPECT_EQ(dialog->MessageList()->item(101)->text(), QStringLiteral("c"));

    // The result 1 means go on, 2 means cancelled. A total of 0 keeps the earlier maximum of 8,
    // and the position 20 is held to it.
    EXPECT_EQ(SetProgress(0, 8), 1);
    EXPECT_EQ(SetProgress(20, 0), 1);
    EXPECT_EQ(dialog->ProgressBar()->maximum(), 8);
    EXPECT_EQ(dialog->ProgressBar()->value(), 8);

    ShowProgress(false);
    EXPECT_EQ(GetProgressDlg(), nullptr);
    QFile mirror(log);
    ASSERT_TRUE(mirror.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mirror.readAll().endsWith("a\r\nb\r\nc\r\n"));
}

TEST_F(ProgressDialogTest, StopInsideAStepCancelsTheOperation)
{
    ASSERT_NE(ShowProgress(true), nullptr);
    // A zero timer fires only once events are processed, so the click lands inside the SetProgress
    // call below.
    QTimer::singleShot(0, Dialog(), [] { Dialog()->StopButton()->click(); });
    EXPECT_EQ(SetProgress(1, 3), 2);
    // The cancel sticks: no second click is needed.
    EXPECT_EQ(SetProgress(2, 3), 2);
    EXPECT_TRUE(Dialog()->isVisible()) << "the operation closes the window, not Stop";
}

TEST_F(ProgressDialogTest, EscapeInsideAStepOnlyCancels)
{
    CRecordingPrompt prompt;
    ASSERT_NE(ShowProgress(true), nullptr);
    QTimer::singleShot(0, Dialog(), [] { PressEscape(Dialog()); });
    EXPECT_EQ(SetProgress(1, 3), 2);
    // Outside a step the same key does bring up a message.
    EXPECT_TRUE(prompt.Texts().isEmpty());
    EXPECT_TRUE(Dialog()->isVisible());
}

TEST_F(ProgressDialogTest, EscapeOutsideAStepCancelsAndSaysSo)
{
    CRecordingPrompt prompt;
    ASSERT_NE(ShowProgress(true), nullptr);
    PressEscape(Dialog());
    EXPECT_TRUE(IsProgressCancelled());
    EXPECT_EQ(prompt.Texts(), QStringList{QStringLiteral("Cancelled")});
}

TEST_F(ProgressDialogTest, TheCloseCommandCancelsButKeepsTheWindowAndItsLog)
{
    const QString log = TestRunDir() + QStringLiteral("/close-BuildLog.txt");
    ASSERT_NE(ShowProgress(true, log), nullptr);
    AddProgressText(QStringLiteral("before"));
    QCloseEvent close;
    QApplication::sendEvent(Dialog(), &close);
    EXPECT_TRUE(IsProgressCancelled());
    EXPECT_TRUE(Dialog()->isVisible());
    // Text added after the cancel must still reach the log.
    AddProgressText(QStringLiteral("the log's tail"));
    ShowProgress(false);
    QFile mirror(log);
    ASSERT_TRUE(mirror.open(QIODevice::ReadOnly));
    EXPECT_EQ(mirror.readAll(), QByteArray("before\r\nthe log's tail\r\n"));
}
