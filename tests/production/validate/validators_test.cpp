/*
 * Tests how a validator's XML report becomes records and display lines, and how CValidators runs
 * external programs on a book. The report tests load small files into CZedValReport directly. The
 * run tests point the program settings at a shell script that records its arguments, folder and
 * environment in record.txt, and prints report.xml when a test has put one beside it. Callbacks
 * take the place of the report dialog and the page opener, so a test can compare what the child
 * process received, what was shown and what reached the document.
 */
#include "production/validate/validators.h"

#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/package/dtbook3package.h"
#include "production/validate/zvreport.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/support/docfakes.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

// ---- The report ---------------------------------------------------------------------------------------

const char kReport[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<zvReport>
  <head>
    <book uid="us-nls-0001"><title>Tiny Book</title></book>
  </head>
  <body>
    <message type="error">
      <file name="/books/tiny/book-0001.smil" line="12" col="4"/>
      <detail>attribute "clipEnd" is not allowed</detail>
    </message>
    <message type="warning">
      <detail>the package names no NCX</detail>
    </message>
    <message type="error">
      <file name="C:\books\tiny\book.ncx" line="3" col="1"/>
      <detail>navPoint without content</detail>
    </message>
  </body>
  <foot><endTime>2026-12-16 10:00:00</endTime><failureCount>3</failureCount></foot>
</zvReport>
)";

// Gives the report tests a temporary folder and a prompt that records the questions put to the
// user.
class CZedValReportTest : public ::testing::Test
{
protected:
    void SetUp() override { m_pDir = MakeTestDir(); }
    QString Write(const QByteArray& bytes)
    {
        // One fixed name, so a second Write in a test replaces the earlier report.
        const QString path = m_pDir->path() + QStringLiteral("/zvreport.xml");
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }
    std::unique_ptr<QTemporaryDir> m_pDir;
    CRecordingPrompt m_prompt;
};

TEST_F(CZedValReportTest, EveryMessageHasItsOwnRecordAndLine)
{
    CZedValReport report;
    report.Load(Write(kReport));
    // The blank text between the pretty-printed elements is not a message.
    ASSERT_EQ(report.m_lines,
              (QStringList{QStringLiteral("book-0001.smil\t12\tattribute \"clipEnd\" is not allowed"),
                           QStringLiteral("\t\tthe package names no NCX"),
                           QStringLiteral("book.ncx\t3\tnavPoint without content")}));
    // The message in the middle has no file element, so a parser that paired files with details by
    // position would shift the third message's file onto it.
    ASSERT_EQ(report.m_messages.GetSize(), 3);
    // Maps a display line to the index of its message, so choosing a line leads back to the full
    // record.
    EXPECT_EQ(report.m_lineRecords, (QList<int>{0, 1, 2}));
    // The records keep the names as the report gives them.
    EXPECT_EQ(report.m_messages[0].m_strFile, QStringLiteral("/books/tiny/book-0001.smil"));
    EXPECT_EQ(report.m_messages[0].m_nLine, 12);
    EXPECT_EQ(report.m_messages[0].m_nColumn, 4);
    // The message without a file is its own record, not the one before it.
    EXPECT_EQ(report.m_messages[1].m_strFile, QString());
    // A message without a file has -1 as its line number, and its display line leaves that column
    // blank.
    EXPECT_EQ(report.m_messages[1].m_nLine, -1);
    EXPECT_EQ(report.m_messages[1].m_strType, QStringLiteral("warning"));
    EXPECT_EQ(report.m_messages[1].m_strDetail, QStringLiteral("the package names no NCX"));
    // Three lines have indexes 0 to 2, so 3 is just past the end and yields no record.
    EXPECT_EQ(report.RecordOfLine(3), -1);
    // The values alone: the dialog's labels name them.
    EXPECT_EQ(report.m_strIdentifier, QStringLiteral("us-nls-0001"));
    EXPECT_EQ(report.m_strTitle, QStringLiteral("Tiny Book"));
    EXPECT_EQ(report.m_strTime, QStringLiteral("2026-12-16 10:00:00"));
    EXPECT_EQ(report.m_strErrorCount, QStringLiteral("3"));
    // The detail text stays empty when there are messages; it is filled when the report has none
    // or is not XML.
    EXPECT_EQ(report.m_strDetail, QString());
}

TEST_F(CZedValReportTest, RawTextMissingFilesAndReportsWithoutMessages)
{
    // The same object is loaded three times, so each Load has to clear what the one before it
    // left.
    CZedValReport report;
    // Not XML: its text, and no parse error put to the user.
    report.Load(Write("java.lang.NoClassDefFoundError: ZedVal\n"));
    EXPECT_EQ(report.m_strDetail, QStringLiteral("java.lang.NoClassDefFoundError: ZedVal\n"));
    EXPECT_TRUE(report.m_lines.isEmpty());
    EXPECT_TRUE(m_prompt.Asked().empty());
    // Missing: every text empty, the earlier ones included.
    report.Load(m_pDir->path() + QStringLiteral("/none.xml"));
    EXPECT_EQ(report.m_strDetail, QString());
    EXPECT_EQ(report.m_strTitle, QString());
    // No messages: the report's XML is the detail.
    report.Load(Write("<zvReport><head><book uid=\"x\"/></head><body>\n  </body></zvReport>"));
    EXPECT_TRUE(report.m_lines.isEmpty());
    EXPECT_TRUE(report.m_strDetail.contains(QStringLiteral("<zvReport>")))
        << report.m_strDetail.toStdString();
    EXPECT_EQ(report.m_strIdentifier, QStringLiteral("x"));
    // This report has no foot element, so the count is empty text and not "0".
    EXPECT_EQ(report.m_strErrorCount, QString());
}

TEST(CZedValReportTime, ReadsAsADateAndATimeToTheSecond)
{
    // The offset is dropped and not applied: 09:55:26 with +01:00 still reads 09:55:26. In the
    // first row the fraction runs straight into the offset, as in "26.16000:00", and both go.
    const struct
    {
        const char* name;
        const char* text;
        const char* shown;
    } rows[] = {
        {"offset without sign", "2026-12-17T09:55:26.16000:00", "2026-12-17 09:55:26"},
        {"offset with sign", "2026-12-17T09:55:26.160+01:00", "2026-12-17 09:55:26"},
        {"space and no fraction", "2026-12-16 10:00:00", "2026-12-16 10:00:00"},
        {"a time alone stays", "10:00:00", "10:00:00"},
        {"empty", "", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CZedValReport::ReadableTime(QString::fromLatin1(row.text)), QString::fromLatin1(row.shown))
            << row.name;
}

// ---- The validators run --------------------------------------------------------------------------------

const char kPackageFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
  <metadata><dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:Title>Tiny Book</dc:Title><dc:Identifier id="uid">%1</dc:Identifier>
  </dc-metadata></metadata>
  <manifest><item id="opf" href="book.opf" media-type="text/xml"/></manifest>
  <spine/>
</package>
)";

// Records its arguments, folder and the variables it was given, then writes the report beside it (when there
// is one) to its standard output, and the NLS report into the report folder.
const char kFakeValidator[] = R"sh(#!/bin/sh
here=$(dirname "$0")
{
  echo "argc=$#"
  for a in "$@"; do echo "arg=$a"; done
  echo "pwd=$(pwd)"
  echo "CLASSPATH=$CLASSPATH"
  echo "valpath=$valpath"
  echo "bookpath=$bookpath"
  echo "reportpath=$reportpath"
  echo "dtbbasename=$dtbbasename"
} > "$here/record.txt"
if [ -f "$here/report.xml" ]; then cat "$here/report.xml"; fi
if [ -n "$dtbbasename" ]; then echo '<nlsReport><result>passed</result></nlsReport>' > "$reportpath/$dtbbasename.xml"; fi
)sh";

// Sets up a document, a work folder and a tools folder holding the fake validator. The settings
// and the temp folder outlive a test, so TearDown puts both back.
class CValidatorsTest : public CDocFolderTest
{
protected:
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        m_strSavedTemp = TheAppCore().m_strTempFolder;
        // Reports are written below the application's temp folder; moving it into the test's
        // folder keeps runs apart and leaves nothing behind.
        TheAppCore().m_strTempFolder = m_strFolder + QStringLiteral("work/");
        QDir().mkpath(TheAppCore().m_strTempFolder);
        m_strTools = m_strFolder + QStringLiteral("tools/");
        QDir().mkpath(m_strTools);
        m_strScript = WriteScript(QStringLiteral("validate.sh"), kFakeValidator);
        // Both validators use the same script. It tells them apart by dtbbasename, which is set
        // only for the NLS run.
        WriteSetting(kZedValProgram, m_strScript);
        WriteSetting(kNlsValidatorsProgram, m_strScript);
    }
    void TearDown() override
    {
        // Arguments are reset along with programs, because a test that changes them would
        // otherwise alter the argument counts seen by later ones.
        for (const CStringSetting* setting :
             {&kZedValProgram, &kZedValArguments, &kNlsValidatorsProgram, &kNlsValidatorsArguments})
            WriteSetting(*setting, QString::fromLatin1(setting->def));
        TheAppCore().m_strTempFolder = m_strSavedTemp;
        CDocFolderTest::TearDown();
    }
    QString WriteScript(const QString& name, const char* text)
    {
        const QString path = m_strTools + name;
        EXPECT_TRUE(WriteFileBytes(path, text));
        // The execute right is what lets the script start as a program; a test below leaves it out
        // on purpose.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // A package in a folder of the book folder, loaded.
    std::unique_ptr<CDTBook3Package> MakePackage(const QString& folderName,
                                                 const QString& identifier = QStringLiteral("TINY-1"))
    {
        const QString folder = m_strFolder + folderName + QLatin1Char('/');
        EXPECT_TRUE(QDir().mkpath(folder));
        // The identifier replaces %1 in the package text. Tests vary it because it decides whether
        // the NLS validators run.
        EXPECT_TRUE(WriteTextFile(folder + QStringLiteral("book.opf"),
                                  QString::fromUtf8(kPackageFile).arg(identifier)));
        auto package = std::make_unique<CDTBook3Package>();
        EXPECT_GT(package->Load(folder + QStringLiteral("book.opf")), 0);
        return package;
    }
    // The lines the fake validator recorded; empty when it did not run.
    QStringList Record() const
    {
        const QString text = ReadTextFile(m_strTools + QStringLiteral("record.txt"));
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The validators whose report runner reads the report as the dialog does and chooses no line.
    CValidators Validators()
    {
        // Both callbacks write to the fixture's fields, so the returned object must not outlive
        // the test.
        return CValidators(
            [this](const QString& path, CVxErrorInfoList& messages, int& current)
            {
                m_reportPaths.append(path);
                // Taken while the report is being shown, before its messages are in the document,
                // so it tells whether the old list was cleared beforehand.
                m_nErrorsWhenShown.push_back(m_pDoc->m_errors.GetSize());
                CZedValReport report;
                report.Load(path);
                messages = report.m_messages;
                // The first message is current, or -1 when there is none, as if the user had
                // closed the dialog without choosing.
                current = messages.GetSize() > 0 ? 0 : -1;
            },
            [this](const QString& path)
            {
                m_opened.append(path);
                return true;
            });
    }

    CRecordingPrompt m_prompt;
    QString m_strSavedTemp;
    QString m_strTools;
    QString m_strScript;
    // Gains one path for each report shown, so an empty list means that the run never got that
    // far.
    QStringList m_reportPaths;
    std::vector<int> m_nErrorsWhenShown;
    QStringList m_opened;
};

TEST_F(CValidatorsTest, AHostileBookPathIsOneArgumentAndRunsNothing)
{
    // If the path went through a shell, these names would split into several arguments or run
    // touch. Passed directly, they are plain text.
    const QStringList folders = {QStringLiteral("my book"), QStringLiteral("it's \"quoted\""),
                                 QStringLiteral("a;touch pwned"), QStringLiteral("$(touch pwned)"),
                                 QStringLiteral("`touch pwned` & more")};
    for (const QString& name : folders)
    {
        SCOPED_TRACE(name.toStdString());
        // Without this, a run that failed to start would be judged by the previous folder's
        // record.
        QFile::remove(m_strTools + QStringLiteral("record.txt"));
        auto package = MakePackage(name);
        Validators().RunZedVal(*m_pDoc, package.get());
        const QString path = QFileInfo(package->GetPath()).absoluteFilePath();
        const QStringList record = Record();
        ASSERT_FALSE(record.isEmpty());
        // "my book" contains a space, yet its package path must arrive as a single argument.
        EXPECT_EQ(record.value(0), QStringLiteral("argc=1"));
        EXPECT_EQ(record.value(1), QStringLiteral("arg=") + path);
        EXPECT_TRUE(record.contains(QStringLiteral("bookpath=") + path));
        // A file made by a stray command would land in the folder it ran in, so the tools folder,
        // the book folder and the test's own working folder are all checked.
        EXPECT_FALSE(QFileInfo::exists(m_strTools + QStringLiteral("pwned")));
        EXPECT_FALSE(QFileInfo::exists(m_strFolder + QStringLiteral("pwned")));
        EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
    }
}

TEST_F(CValidatorsTest, TheVariablesReachTheChildOnly)
{
    // The quotes group words: this gives -mode and full check, and the package path makes three
    // arguments.
    WriteSetting(kZedValArguments, QStringLiteral("-mode \"full check\""));
    auto package = MakePackage(QStringLiteral("book"));
    Validators().RunZedVal(*m_pDoc, package.get());
    const QStringList record = Record();
    // The profile's arguments, split as a shell splits them, come before the package path.
    EXPECT_EQ(record.mid(0, 3), (QStringList{QStringLiteral("argc=3"), QStringLiteral("arg=-mode"),
                                             QStringLiteral("arg=full check")}));
    // The shell may report its folder with links resolved, so the expected path is made canonical
    // too.
    EXPECT_TRUE(record.contains(QStringLiteral("pwd=") + QDir(m_strTools).canonicalPath()))
        << record.join('\n').toStdString();
    EXPECT_TRUE(record.contains(QStringLiteral("CLASSPATH=.:jing.jar:ZedSuite.jar:ZedVal.jar:")));
    EXPECT_TRUE(record.contains(QStringLiteral("valpath=") + m_strTools));
    EXPECT_TRUE(record.contains(QStringLiteral("reportpath=") + CValidators::ZedValReportPath()));
    // Checked in the test's own process: the variables belong to the child's environment and must
    // not remain in the parent's.
    for (const char* name : {"CLASSPATH", "valpath", "bookpath", "reportpath", "dtbbasename"})
        EXPECT_FALSE(qEnvironmentVariableIsSet(name)) << name;
}

TEST_F(CValidatorsTest, MessagesGoToTheDocumentAndTheSourceViewShowsTheCurrentOne)
{
    CFakeDocView source(*m_pDoc, kViewKindSource);
    auto package = MakePackage(QStringLiteral("book"));
    // No messages: nothing is sent.
    ASSERT_TRUE(WriteFileBytes(m_strTools + QStringLiteral("report.xml"), "<zvReport><body/></zvReport>"));
    EXPECT_EQ(Validators().RunZedVal(*m_pDoc, package.get()), 0);
    // The report is shown even when it holds no messages; only the document and the views are left
    // alone.
    ASSERT_EQ(m_reportPaths, QStringList{CValidators::ZedValReportPath()});
    EXPECT_TRUE(source.m_updates.empty());
    EXPECT_TRUE(m_fakes.frame.m_activated.empty());

    ASSERT_TRUE(WriteFileBytes(m_strTools + QStringLiteral("report.xml"), kReport));
    EXPECT_EQ(Validators().RunZedVal(*m_pDoc, package.get()), 3);
    EXPECT_EQ(m_pDoc->m_errors.GetSize(), 3);
    // The index chosen by the report runner, here the first of three messages.
    EXPECT_EQ(m_pDoc->m_nError, 0);
    // One update in all, since the run without messages sent none.
    ASSERT_EQ(source.m_updates.size(), 1u);
    // The hint carries both the target view and the command, so the source view knows to go to the
    // current message.
    EXPECT_EQ(source.m_updates[0].nHint, HintWithCommand(kHintXmlSource, kCmdGotoValidationMessage));
    ASSERT_EQ(m_fakes.frame.m_activated.size(), 1u);
    EXPECT_EQ(m_fakes.frame.m_activated[0], &source);

    // The next run starts from an empty list, whatever the last one found.
    Validators().RunZedVal(*m_pDoc, package.get());
    // The third run began with the three records of the second in the document, yet the list was
    // empty again by the time its report was shown.
    EXPECT_EQ(m_nErrorsWhenShown, (std::vector<int>{0, 0, 0}));
}

TEST_F(CValidatorsTest, AMissingProgramAndOneThatCannotStartAreSaid)
{
    auto package = MakePackage(QStringLiteral("book"));
    // One record is there beforehand, to show what happens to the list when no validator runs.
    m_pDoc->m_errors.Add(CVxErrorInfo());
    WriteSetting(kZedValProgram, m_strTools + QStringLiteral("absent.sh"));
    // A missing program returns 0, although the document still holds its record.
    EXPECT_EQ(Validators().RunZedVal(*m_pDoc, package.get()), 0);
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text,
              QStringLiteral("Error, the validation program could not be found.\n"));

    const QString plain = m_strTools + QStringLiteral("plain.sh");
    // Written without the execute right, so the program is found but cannot start. Error 13 is the
    // system's "permission denied".
    ASSERT_TRUE(WriteFileBytes(plain, "#!/bin/sh\n"));
    WriteSetting(kZedValProgram, plain);
    // A start that failed leaves the list as it was.
    EXPECT_EQ(Validators().RunZedVal(*m_pDoc, package.get()), 1);
    ASSERT_EQ(m_prompt.Asked().size(), 2u);
    EXPECT_EQ(m_prompt.Asked()[1].text,
              QStringLiteral("Failed to run the validation program. failed with error #13"));
    EXPECT_TRUE(m_reportPaths.isEmpty());
}

TEST_F(CValidatorsTest, StopEndsAValidatorThatNeverEnds)
{
    // The script would write late.txt after its sleep, so that file would betray a shell that
    // lived on.
    const QString sleeper = WriteScript(QStringLiteral("sleeper.sh"),
                                        "#!/bin/sh\nsleep 60\necho late > \"$(dirname \"$0\")/late.txt\"\n");
    WriteSetting(kZedValProgram, sleeper);
    auto package = MakePackage(QStringLiteral("book"));
    // The run blocks this function, so the cancel comes from a timer. It fires only because
    // RunZedVal keeps handling events while it waits.
    QTimer::singleShot(300,
                       []
                       {
                           if (CProgressWindow* window = GetProgressDlg())
                               window->Cancel();
                       });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Validators().RunZedVal(*m_pDoc, package.get()), 0);
    // Half of the script's 60 seconds: passing means that the run was cut short and did not simply
    // finish.
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_TRUE(m_reportPaths.isEmpty());
    EXPECT_EQ(GetProgressDlg(), nullptr);
    // If only the sleep had been ended, the shell would go straight on to its echo; the pause
    // gives it time to do so before the check.
    QThread::msleep(200);
    EXPECT_FALSE(QFileInfo::exists(m_strTools + QStringLiteral("late.txt")));
}

TEST_F(CValidatorsTest, TheNlsValidatorsRunOnlyForNlsIdentifiers)
{
    struct SCase
    {
        const char* identifier;
        bool bRuns;
    };
    // The prefix is compared with regard to case: "us-nls-db01234" runs the validators and
    // "US-NLS-DB01234" does not.
    for (const SCase& test :
         {SCase{"us-nls-db01234", true}, SCase{"US-NLS-DB01234", false}, SCase{"TINY-1", false}})
    {
        SCOPED_TRACE(test.identifier);
        // An empty record is the sign that nothing ran, so the record of the case before must go
        // first.
        QFile::remove(m_strTools + QStringLiteral("record.txt"));
        m_opened.clear();
        auto package = MakePackage(QStringLiteral("nls book"), QString::fromLatin1(test.identifier));
        Validators().RunNlsValidators(*m_pDoc, package.get());
        EXPECT_EQ(!Record().isEmpty(), test.bRuns);
        if (!test.bRuns)
            continue;
        const QString bookFolder = m_strFolder + QStringLiteral("nls book");
        const QString reports = CValidators::NlsReportFolder(QStringLiteral("book"));
        const QStringList record = Record();
        // The NLS run passes no arguments; the script learns everything from its environment.
        EXPECT_EQ(record.value(0), QStringLiteral("argc=0"));
        // Here bookpath is the book's folder without a closing slash, whereas the ZedVal run puts
        // the package file's path in it.
        EXPECT_TRUE(record.contains(QStringLiteral("bookpath=") + bookFolder));
        EXPECT_TRUE(record.contains(QStringLiteral("reportpath=") + reports));
        // The name comes from book.opf and not from the folder, which is called "nls book".
        EXPECT_TRUE(record.contains(QStringLiteral("dtbbasename=book")));
        EXPECT_TRUE(
            record.contains(QStringLiteral("CLASSPATH=.:jing.jar:ZedSuite.jar:ZedVal.jar:NLSEXT.jar")));
        // The disk-check file in the folder named after the book, made when missing.
        EXPECT_TRUE(QFileInfo::exists(bookFolder + QStringLiteral("/book/book.md5")));
        ASSERT_EQ(m_opened, QStringList{reports + QStringLiteral("/report.html")});
        // The script wrote "passed" into book.xml in the report folder, so finding it here shows
        // that the result was carried into the page.
        const QString page = ReadTextFile(m_opened[0]);
        EXPECT_TRUE(page.contains(QStringLiteral("passed"))) << page.toStdString();
    }
}

TEST_F(CValidatorsTest, TheBuiltCopyIsValidatedOnlyWhenItsPackageIsThere)
{
    m_pDoc->m_bstrBookFolder = m_strFolder;
    m_pDoc->m_buildInfo.m_strDestination = QStringLiteral("distribution");
    // The destination folder exists but holds no package, so the folder alone must not start a
    // validator.
    QDir().mkpath(m_strFolder + QStringLiteral("distribution"));
    Validators().ValidateBuiltCopy(*m_pDoc);
    EXPECT_TRUE(Record().isEmpty());
    EXPECT_TRUE(m_reportPaths.isEmpty());

    // The returned package is dropped, because ValidateBuiltCopy is given only the document and
    // finds book.opf on disk through the build destination.
    MakePackage(QStringLiteral("distribution"));
    Validators().ValidateBuiltCopy(*m_pDoc);
    // Row 0 holds the argument count and row 1 the first argument, which must be the package in
    // the distribution folder.
    EXPECT_EQ(Record().value(1),
              QStringLiteral("arg=") + m_strFolder + QStringLiteral("distribution/book.opf"));
    // One report for two calls, so the first call showed none.
    EXPECT_EQ(m_reportPaths.size(), 1);
}

} // namespace
