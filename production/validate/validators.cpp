/*
 * Runs outside validation programs as child processes and brings their reports back to the user.
 * RunZedVal and RunNlsValidators save the book if it is the package being checked, build a command
 * from the profile, run it through SValidatorCommand::Run and let Finished report a run that did
 * not complete. ZedVal's report replaces the document's error list; the other run writes a
 * disk-check file and an HTML page instead. ValidateBuiltCopy applies both to a distribution copy,
 * the second depending on the count returned by the first.
 */
#include "production/validate/validators.h"

#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/package/dtbook3package.h"
#include "production/distribution/buildpagefields.h"
#include "production/validate/nlsmd5.h"
#include "production/validate/zvreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace
{
constexpr int kIdsStartFailed = 2038; // "Failed to run the validation program. failed with error #%1"
constexpr int kIdsNotFound = 2059;    // "Error, the validation program could not be found."

// ms the wait sleeps between two looks at the Stop button.
constexpr int kStopPollMs = 50;

// The book is validated as it was last edited; another package (a distribution copy) leaves the book as it
// is.
void SaveBook(CLektoDoc& doc, const CDTBook3Package* package)
{
    if (doc.m_pPackage && package == doc.m_pPackage.get() && doc.m_bWritable && !doc.m_bLocked)
        doc.OnSave();
}

QString AbsolutePath(const QString& path)
{
    // The child runs in its program's folder, where a relative path would point elsewhere; it is
    // resolved here against this process's current folder.
    return QFileInfo(NormalizeSeparators(path)).absoluteFilePath();
}

void TraceCommand(const SValidatorCommand& command)
{
    // Both values are filled in by one arg call, so a "%2" inside the program path is not taken
    // for a placeholder.
    TraceLog(QStringLiteral("%1 %2\n").arg(command.strProgram, command.arguments.join(QLatin1Char(' '))));
}

// The program and arguments of a profile command line; the variables every validator gets.
SValidatorCommand CommandOf(const CStringSetting& program, const CStringSetting& arguments,
                            const QString& classPath, const QString& reportPath)
{
    SValidatorCommand command;
    command.strProgram = ReadSetting(program);
    // Quotes group words: -a "b c" gives the two arguments -a and b c. No shell takes part, so
    // wildcards and variables are not expanded.
    command.arguments = QProcess::splitCommand(ReadSetting(arguments));
    // The child's environment is replaced as a whole, so it starts from the inherited variables;
    // without them it would lack PATH, for one.
    command.environment = QProcessEnvironment::systemEnvironment();
    command.environment.insert(QStringLiteral("CLASSPATH"), classPath);
    command.environment.insert(QStringLiteral("valpath"),
                               WithSlash(GetFolderPart(AbsolutePath(command.strProgram))));
    command.environment.insert(QStringLiteral("reportpath"), reportPath);
    return command;
}

// The messages of a run that did not finish; true when it finished.
bool Finished(SValidatorCommand::EResult result, int error)
{
    // The error number matters for NotStarted alone. A stopped run is just logged, because the
    // user asked for it.
    switch (result)
    {
    case SValidatorCommand::EResult::Finished:
        return true;
    case SValidatorCommand::EResult::NotFound:
        MessageBoxById(kIdsNotFound);
        break;
    case SValidatorCommand::EResult::NotStarted:
        MessageBoxById(kIdsStartFailed, QString::number(error));
        break;
    case SValidatorCommand::EResult::Stopped:
        TraceLog(QStringLiteral("The validation program was stopped.\n"));
        break;
    }
    return false;
}
} // namespace

// ---- One child process ------------------------------------------------------------------------------------

SValidatorCommand::EResult SValidatorCommand::Run(int& nError) const
{
    nError = 0;
    const QFileInfo program(NormalizeSeparators(strProgram));
    if (strProgram.isEmpty() || !program.isFile())
        return EResult::NotFound;
    QProcess process;
    // Absolute, because the working folder is changed for the child as well.
    process.setProgram(program.absoluteFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(program.absolutePath());
    process.setProcessEnvironment(environment);
    // A program that reads its standard input meets the end of file at once instead of waiting for
    // input that cannot come.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(strOutputPath.isEmpty() ? QProcess::nullDevice() : strOutputPath);
    process.setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so that Stop ends whatever the program started too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(-1))
    {
        // QProcess does not give the system's error number, so it is worked out afterwards: a file
        // without execute permission gives EACCES, while one that may be executed but did not
        // start is reported as ENOEXEC.
        const QByteArray path = QFile::encodeName(program.absoluteFilePath());
        nError = ::access(path.constData(), X_OK) != 0 ? errno : ENOEXEC;
        return EResult::NotStarted;
    }
    // Kept now because QProcess gives 0 once the child has ended. The child leads its own group,
    // so its process id is the group's id too.
    const qint64 group = process.processId();

    // A progress window that a caller already shows is used and left open; one opened here is
    // closed here.
    const bool bOwnWindow = GetProgressDlg() == nullptr;
    if (bOwnWindow)
        ShowProgress(true);
    AddProgressText(QStringLiteral("Running \"%1\".").arg(program.fileName()));
    bool bStopped = false;
    // Each wait lasts at most 50 ms, after which the Stop button is looked at again; the loop ends
    // as soon as the child does.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(kStopPollMs))
    {
        // The return value 2 is taken as Stop. The negative id below sends the signal to the whole
        // group, and SIGKILL leaves the programs no chance to complete their output.
        if (SetProgress(0, 0) != 2)
            continue;
        ::kill(static_cast<pid_t>(-group), SIGKILL);
        // Waits for the killed child to be collected, which also makes the loop condition false.
        process.waitForFinished(-1);
        bStopped = true;
    }
    if (bOwnWindow)
        ShowProgress(false);
    // The exit code is not looked at: a program that ended by itself counts as Finished, and its
    // report has to tell the rest.
    return bStopped ? EResult::Stopped : EResult::Finished;
}

// ---- The validators -------------------------------------------------------------------------------------

CValidators::CValidators(ReportRunner runReport, FileOpener openFile)
    : m_runReport(std::move(runReport)), m_openFile(std::move(openFile))
{
}

QString CValidators::ZedValReportPath()
{
    return WithSlash(TheAppCore().m_strTempFolder) + QStringLiteral("zvreport.xml");
}

QString CValidators::NlsReportFolder(const QString& baseName)
{
    return WithSlash(TheAppCore().m_strTempFolder) + QStringLiteral("nlsreports/") + baseName;
}

int CValidators::RunZedVal(CLektoDoc& doc, CDTBook3Package* package) const
{
    if (!package)
        package = doc.m_pPackage.get();
    if (!package)
        return doc.m_errors.GetSize();
    SaveBook(doc, package);
    const QString reportPath = ZedValReportPath();
    // An earlier report must not be mistaken for the result of this run.
    QFile::remove(reportPath);
    const QString packagePath = AbsolutePath(package->GetPath());
    SValidatorCommand command = CommandOf(kZedValProgram, kZedValArguments,
                                          QStringLiteral(".:jing.jar:ZedSuite.jar:ZedVal.jar:"), reportPath);
    // Appended after the splitting, so a path with spaces stays one argument.
    command.arguments.append(packagePath);
    command.environment.insert(QStringLiteral("bookpath"), packagePath);
    command.strOutputPath = reportPath;
    TraceCommand(command);
    int error = 0;
    const SValidatorCommand::EResult result = command.Run(error);
    if (result == SValidatorCommand::EResult::NotFound)
    {
        Finished(result, error);
        return 0;
    }
    // Once the program has started, the old messages no longer apply, even if it was stopped;
    // after a failed start they stay in the list.
    if (result != SValidatorCommand::EResult::NotStarted)
        doc.m_errors.RemoveAll();
    if (!Finished(result, error))
        return doc.m_errors.GetSize();

    // Without a report runner these stay empty, so the document ends up with no messages and index
    // -1.
    CVxErrorInfoList messages;
    int current = -1;
    if (m_runReport)
        m_runReport(reportPath, messages, current);
    // The list goes in before the index, which refers to the new messages.
    doc.m_errors = messages;
    doc.SetErrorIndex(current);
    if (doc.m_errors.GetSize() > 0)
    {
        doc.ShowView(kViewKindSource);
        doc.UpdateAllViews(nullptr, HintWithCommand(kHintXmlSource, kCmdGotoValidationMessage));
    }
    return doc.m_errors.GetSize();
}

void CValidators::RunNlsValidators(CLektoDoc& doc, CDTBook3Package* package) const
{
    if (!package)
        package = doc.m_pPackage.get();
    if (!package)
        return;
    TraceLog(QStringLiteral("Running NLS Validators.\n"));
    SaveBook(doc, package);
    const QString packagePath = AbsolutePath(package->GetPath());
    // "/b/Book.OPF" gives "Book", which names the report folder, the disk-check file and the
    // report itself.
    QString baseName = GetFileNamePart(packagePath);
    if (baseName.endsWith(QLatin1String(".opf"), Qt::CaseInsensitive))
        baseName.chop(4);
    if (!QFileInfo(NormalizeSeparators(ReadSetting(kNlsValidatorsProgram))).isFile())
    {
        MessageBoxById(kIdsNotFound);
        return;
    }
    QString identifier, idAttribute;
    package->GetIdentifier(identifier, idAttribute);
    // Other books are left without a message; the comparison is case-sensitive.
    if (!identifier.contains(QLatin1String("us-nls")))
        return;
    const QString reportFolder = NlsReportFolder(baseName);
    if (!QDir().mkpath(reportFolder))
    {
        ThePrompt().Ask(QStringLiteral("Error, failed to create the report folder \"%1\".").arg(reportFolder),
                        EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    // Trailing slashes are cut, "/b/x/" becoming "/b/x", but a lone "/" is kept.
    QString bookPath = GetFolderPart(packagePath);
    while (bookPath.size() > 1 && bookPath.endsWith(QLatin1Char('/')))
        bookPath.chop(1);
    SValidatorCommand command =
        CommandOf(kNlsValidatorsProgram, kNlsValidatorsArguments,
                  QStringLiteral(".:jing.jar:ZedSuite.jar:ZedVal.jar:NLSEXT.jar"), reportFolder);
    command.environment.insert(QStringLiteral("bookpath"), bookPath);
    command.environment.insert(QStringLiteral("dtbbasename"), baseName);
    TraceCommand(command);
    int error = 0;
    const SValidatorCommand::EResult result = command.Run(error);
    if (result == SValidatorCommand::EResult::Finished || result == SValidatorCommand::EResult::Stopped)
        doc.m_errors.RemoveAll();
    if (!Finished(result, error))
        return;

    // The disk-check file of the book, in a folder of the book's folder named after it.
    const QString checkFolder = WithSlash(bookPath) + baseName + QLatin1Char('/');
    const QString checkPath = checkFolder + baseName + QStringLiteral(".md5");
    // Removed first, so that no older check file remains when the new one cannot be written.
    QFile::remove(checkPath);
    CNlsMd5 check;
    // Set before AddFolder, as AddFile shortens the names against this path's folder. A failure in
    // this part is shown, but the report page is still made.
    check.SetPath(checkPath);
    if (!QDir().mkpath(checkFolder))
        ThePrompt().Ask(QStringLiteral("Error, failed to create the folder \"%1\".").arg(checkFolder),
                        EPromptButtons::Ok, EPromptIcon::Error);
    else if (check.AddFolder(checkFolder, identifier); !check.UnreadableFiles().isEmpty())
        ThePrompt().Ask(
            QStringLiteral("Error, the disk-check file \"%1\" was not written: \"%2\" could not be "
                           "read.")
                .arg(checkPath, check.UnreadableFiles().constFirst()),
            EPromptButtons::Ok, EPromptIcon::Error);
    else
        check.Save(checkPath);

    // The report as a page; a report that is missing or not XML gives a page that says nothing.
    QString html = QStringLiteral("<html\n");
    const QString xmlPath = reportFolder + QLatin1Char('/') + baseName + QStringLiteral(".xml");
    CXmlDomDoc report;
    if (IsWellFormedXmlFile(xmlPath) && report.Load(xmlPath))
        html = report.TransformNode(WithSlash(TheAppCore().m_strCommonDataFolder) +
                                    QStringLiteral("res/nvr2html.xsl"));
    const QString htmlPath = reportFolder + QStringLiteral("/report.html");
    QFile page(htmlPath);
    if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) || page.write(html.toUtf8()) < 0)
        return;
    // Closed before the viewer starts, so that buffered text has reached the file.
    page.close();
    if (m_openFile)
        m_openFile(htmlPath);
}

void CValidators::ValidateBuiltCopy(CLektoDoc& doc) const
{
    const QString destination =
        ResolveBuildDestination(doc.m_bstrBookFolder, doc.m_buildInfo.m_strDestination);
    if (destination.isEmpty())
        return;
    const QStringList packages =
        QDir(destination).entryList({QStringLiteral("*.opf")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (packages.isEmpty())
        return;
    // Being a separate object from the document's package, the copy does not cause SaveBook to
    // save the book.
    CDTBook3Package copy;
    if (!copy.Load(destination + packages.constFirst()))
        return;
    if (RunZedVal(doc, &copy) == 0)
        RunNlsValidators(doc, &copy);
}

bool OpenWithDesktopViewer(const QString& path)
{
    // True means that the opener was started, not that the file was shown.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}
