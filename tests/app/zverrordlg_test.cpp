/*
 * Exercises the dialog that shows a validation report, by loading small files written to a
 * temporary folder. A well-formed report must fill the list, the labels and the details of the
 * chosen message, while other text is shown raw and a missing file empties everything. The last
 * test runs the dialog modally through RunValidationReport and checks what the caller gets back.
 */
#include "app/dialogs/zverrordlg.h"

#include "tests/support/testsupport.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Pretty-printed, with the second message lacking its "file" element.
const char kReport[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<zvReport>
  <head><book uid="us-nls-0001"><title>Tiny Book</title></book></head>
  <body>
    <message type="error">
      <file name="/books/tiny/book-0001.smil" line="12" col="4"/>
      <detail>attribute "clipEnd" is not allowed</detail>
    </message>
    <message type="warning"><detail>the package names no NCX</detail></message>
    <message type="error">
      <file name="/books/tiny/book.ncx" line="3" col="1"/>
      <detail>navPoint without content</detail>
    </message>
  </body>
  <foot><endTime>10:00:00</endTime><failureCount>3</failureCount></foot>
</zvReport>
)";

class CZVErrorDlgTest : public ::testing::Test
{
protected:
    // The name is fixed, so a second call in one test replaces the first report. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    QString Write(const QByteArray& bytes)
    {
        const QString path = m_dir.path() + QStringLiteral("/zvreport.xml");
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }
    QStringList Lines() const
    {
        QStringList lines;
        for (int row = 0; row < m_dialog.List()->count(); ++row)
            lines.append(m_dialog.List()->item(row)->text());
        return lines;
    }
    // The path has to be set before show(), since showing the dialog is what loads the report
    // here.
    void Load(const QString& path)
    {
        m_dialog.m_strReportPath = path;
        m_dialog.show();
    }

    QTemporaryDir m_dir;
    CZVErrorDlg m_dialog;
};

TEST_F(CZVErrorDlgTest, ListsEveryMessageAndShowsTheChosenOnesDetails)
{
    Load(Write(kReport));
    EXPECT_EQ(Lines(),
              (QStringList{QStringLiteral("book-0001.smil\t12\tattribute \"clipEnd\" is not allowed"),
                           QStringLiteral("\t\tthe package names no NCX"),
                           QStringLiteral("book.ncx\t3\tnavPoint without content")}));
    // The form's labels name each value once; the values are the report's.
    EXPECT_EQ(m_dialog.TitleLabel()->text(), QStringLiteral("Tiny Book"));
    EXPECT_EQ(m_dialog.IdentifierLabel()->text(), QStringLiteral("us-nls-0001"));
    EXPECT_EQ(m_dialog.TimeLabel()->text(), QStringLiteral("10:00:00"));
    // The figure includes the warning: two errors and one warning make 3.
    EXPECT_EQ(m_dialog.ErrorCountLabel()->text(), QStringLiteral("3"));
    // Shown and focused, nothing is chosen yet.
    EXPECT_EQ(m_dialog.m_nCurrent, -1);

    // The line without a file shows its own message, not the one before it.
    m_dialog.List()->setCurrentRow(1);
    EXPECT_EQ(m_dialog.m_nCurrent, 1);
    // A message without a file reads as line -1 and col -1 here, whereas its list line leaves
    // those columns blank.
    EXPECT_EQ(m_dialog.Detail()->toPlainText(),
              QStringLiteral(
                  "Message type: warning\nFile: , line: -1 col: -1\n\nDetail: the package names no NCX\n"));
    m_dialog.List()->setCurrentRow(0);
    EXPECT_EQ(m_dialog.m_nCurrent, 0);
    // The details give the file's full path; the list line shows only its name.
    EXPECT_TRUE(m_dialog.Detail()->toPlainText().contains(
        QStringLiteral("File: /books/tiny/book-0001.smil, line: 12 col: 4")))
        << m_dialog.Detail()->toPlainText().toStdString();
    ASSERT_EQ(m_dialog.m_messages.GetSize(), 3);
}

TEST_F(CZVErrorDlgTest, RawTextAndMissingReports)
{
    // The text is not XML, so there is no message to list and the whole of it goes into the detail
    // box.
    Load(Write("Exception in thread \"main\" java.lang.NoClassDefFoundError\n"));
    EXPECT_EQ(m_dialog.List()->count(), 0);
    EXPECT_EQ(m_dialog.Detail()->toPlainText(),
              QStringLiteral("Exception in thread \"main\" java.lang.NoClassDefFoundError\n"));
    EXPECT_EQ(m_dialog.TitleLabel()->text(), QString());

    // The dialog is already up, so the second load is asked for directly. It follows a load that
    // filled the detail box, which shows that a missing file clears old text.
    m_dialog.m_strReportPath = m_dir.path() + QStringLiteral("/none.xml");
    m_dialog.LoadReport();
    for (const QString& text :
         {m_dialog.Detail()->toPlainText(), m_dialog.TitleLabel()->text(), m_dialog.IdentifierLabel()->text(),
          m_dialog.TimeLabel()->text(), m_dialog.ErrorCountLabel()->text()})
        EXPECT_EQ(text, QString());
    EXPECT_EQ(m_dialog.m_messages.GetSize(), 0);
}

TEST(CZVErrorDlgRun, ClosingWithoutAChoiceGivesTheMessagesAndNoIndex)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/zvreport.xml");
    ASSERT_TRUE(WriteFileBytes(path, kReport));
    // The dialog closes as the user would, with OK, as soon as it is up.
    QTimer::singleShot(0,
                       []
                       {
                           // The timer fires once the modal dialog's event loop runs, and finds
                           // the dialog among the top-level windows because RunValidationReport
                           // does not hand it out. Without this accept() the call below would wait
                           // for a user.
                           for (QWidget* widget : QApplication::topLevelWidgets())
                               if (auto* dialog = qobject_cast<CZVErrorDlg*>(widget);
                                   dialog && dialog->isVisible())
                                   dialog->accept();
                       });
    CVxErrorInfoList messages;
    // Any start value other than -1 will do; with -1, a call that never set the index would pass.
    int current = 7;
    RunValidationReport(nullptr, path, messages, current);
    EXPECT_EQ(current, -1);
    // The messages reach the caller even though none was chosen.
    EXPECT_EQ(messages.GetSize(), 3);
}

} // namespace
