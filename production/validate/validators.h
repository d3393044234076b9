#pragma once

#include "model/common/profilekeys.h"
#include "model/records/vxerrorinfo.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class CDTBook3Package;
class CLektoDoc;

// The outside validators are programs of their own, each a command line of the profile: the program and
// its arguments (split as a shell would split them, but never run by one). ZedVal gets the package path as
// one more argument; the NLS validators get none. What they need besides goes into their environment only.
inline constexpr const char* kProfileValidators = "Validators";
inline constexpr CStringSetting kZedValProgram{kProfileValidators, "ZedVal Program",
                                               "/opt/ZedValPlus/zv200/zedval.sh"};
inline constexpr CStringSetting kZedValArguments{kProfileValidators, "ZedVal Arguments", ""};
inline constexpr CStringSetting kNlsValidatorsProgram{
    kProfileValidators, "NLS Validators Program", "/opt/ZedValPlus/nlsbph/validators/vx_run_validators.sh"};
inline constexpr CStringSetting kNlsValidatorsArguments{kProfileValidators, "NLS Validators Arguments", ""};

// One run of an outside program: started with an argument list in its own folder, its standard output
// written to a file, waited for in the progress window, whose Stop ends it and every process it started.
struct SValidatorCommand
{
    QString strProgram;
    QStringList arguments;
    // Variables set for the child only, over the program's own environment.
    QProcessEnvironment environment;
    // Empty: standard output is discarded.
    QString strOutputPath;

    enum class EResult
    {
        Finished,
        // The program is not there (message 2059).
        NotFound,
        // It is there but did not start (message 2038 with nError).
        NotStarted,
        // Stop was pressed; the child was ended.
        Stopped,
    };
    EResult Run(int& nError) const;
};

// ZedVal and the NLS validators on a book's package or on its distribution copy, and what becomes of their
// reports: ZedVal's goes through the report runner into the document's validation list, after which the
// source view shows the current message; the NLS validators' becomes "report.html", opened in the desktop's
// viewer.
class CValidators
{
public:
    // Shows the report of a ZedVal run ("zvreport.xml") and gives back its messages and the index chosen
    // (-1 none).
    using ReportRunner =
        std::function<void(const QString& reportPath, CVxErrorInfoList& messages, int& current)>;
    // Opens a file with the desktop's viewer; false when it cannot.
    using FileOpener = std::function<bool(const QString& path)>;

    CValidators(ReportRunner runReport, FileOpener openFile);

    // ZedVal on a package (null: the document's own). The number of messages in the document's list after.
    int RunZedVal(CLektoDoc& doc, CDTBook3Package* package) const;
    // The NLS validators on a package of an NLS book (null: the document's own): the disk-check file beside
    // the book, then the report opened.
    void RunNlsValidators(CLektoDoc& doc, CDTBook3Package* package) const;
    // The first package file of the build's destination folder: ZedVal, and the NLS validators when ZedVal
    // found nothing. Nothing without a package there.
    void ValidateBuiltCopy(CLektoDoc& doc) const;

    // The report files in the private temporary work folder.
    static QString ZedValReportPath();
    static QString NlsReportFolder(const QString& baseName);

private:
    ReportRunner m_runReport;
    FileOpener m_openFile;
};

// Opens a file with the desktop's viewer ("xdg-open" with the path as its one argument).
bool OpenWithDesktopViewer(const QString& path);
