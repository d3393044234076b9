/*
 * Runs the dialogs that the document asks for and carries values between them and the caller. The
 * methods with values to return fill a local dialog, run it and write back only after Accepted, so
 * Cancel leaves the caller's variables as they were. Each dialog goes through Parent and Run,
 * where the optional m_parent and m_run take the place of the active window and of exec().
 */
#include "app/dialogs/docdialogs.h"

#include "app/dialogs/aboutbookdlg.h"
#include "app/dialogs/bookmarklistdlg.h"
#include "app/dialogs/metadatasheet.h"
#include "app/dialogs/navlistdialogs.h"
#include "app/dialogs/newbookdlg.h"
#include "app/dialogs/pageinfodlg.h"
#include "app/dialogs/propertiessheet.h"
#include "app/dialogs/skippabledlg.h"
#include "app/dialogs/textentrydlg.h"
#include "document/book/docids.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"

#include <QApplication>
#include <QFileDialog>
#include <QRegularExpression>

// Turns a filter string of description and pattern pairs, split by "|", into Qt's form. "Books
// (*.opf;*.html)|*.opf;*.html||" becomes the single entry "Books (*.opf *.html)": the empty
// description after the first pair ends the loop. A description without a pattern after it is
// dropped.
QStringList QtNameFilters(const QString& filter)
{
    QStringList filters;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2)
    {
        if (parts.at(i).isEmpty())
            break;
        QString text = parts.at(i);
        // Qt reads the patterns from the parentheses, so a bracketed list at the end of the
        // description is cut before the real one is added. Brackets elsewhere in the text stay.
        text.remove(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)\\s*$")));
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters.append(text + QStringLiteral(" (") + patterns.simplified() + QLatin1Char(')'));
    }
    return filters;
}

QWidget* CAppDocDialogs::Parent() const
{
    return m_parent ? m_parent() : QApplication::activeWindow();
}

// A function in m_run must return a QDialog result code, since the callers compare it with
// QDialog::Accepted.
int CAppDocDialogs::Run(QDialog& dialog) const
{
    return m_run ? m_run(dialog) : dialog.exec();
}

bool CAppDocDialogs::RunPageInfo(CLektoDoc& doc, CPageMap& pageMap)
{
    (void)doc;
    // The dialog gets the caller's page map itself, not a copy made here, and nothing is written
    // back after it closes.
    CPageInfoDlg dialog(Parent(), pageMap);
    return Run(dialog) == QDialog::Accepted;
}

bool CAppDocDialogs::RunGotoTime(QString& text)
{
    CGotoTimeDlg dialog(Parent());
    dialog.m_strText = text;
    if (Run(dialog) != QDialog::Accepted)
        return false;
    text = dialog.m_strText;
    return true;
}

bool CAppDocDialogs::RunGotoPage(QString& label)
{
    CGotoPageDlg dialog(Parent());
    dialog.m_strText = label;
    if (Run(dialog) != QDialog::Accepted)
        return false;
    label = dialog.m_strText;
    return true;
}

bool CAppDocDialogs::RunBookmarkList(QMap<int, QString>& lines, int& key)
{
    CBookmarkListDlg dialog(Parent());
    dialog.m_lines = lines;
    dialog.m_nKey = key;
    if (Run(dialog) != QDialog::Accepted)
        return false;
    lines = dialog.m_lines;
    key = dialog.m_nKey;
    return true;
}

// A Sheet type needs a constructor taking the data and a parent, and a Store that writes into the
// same data. Store runs only after Accepted.
template <class Sheet, class Data> bool CAppDocDialogs::RunSheet(Data& data) const
{
    Sheet sheet(data, Parent());
    if (Run(sheet) != QDialog::Accepted)
        return false;
    sheet.Store(data);
    return true;
}

bool CAppDocDialogs::RunMetaData(SMetaDataSheet& data)
{
    return RunSheet<CMetaDataSheet>(data);
}

bool CAppDocDialogs::RunProperties(SPropertiesData& data)
{
    return RunSheet<CPropertiesSheet>(data);
}

bool CAppDocDialogs::RunOptionalContent(CCustomTestList& tests)
{
    CSkippableDlg dialog(Parent());
    dialog.m_tests = tests;
    if (Run(dialog) != QDialog::Accepted)
        return false;
    tests = dialog.m_tests;
    return true;
}

void CAppDocDialogs::RunAboutBook(const SAboutBookData& data)
{
    CAboutBookDlg dialog(data, Parent());
    Run(dialog);
}

bool CAppDocDialogs::RunNavList(const CNavList& list, int& target)
{
    CNavListDlg dialog(Parent());
    // The dialog holds a pointer to the caller's list, which is enough because the dialog ends
    // with this call.
    dialog.m_pNavList = &list;
    dialog.m_nIndex = target;
    if (Run(dialog) != QDialog::Accepted)
        return false;
    target = dialog.m_nIndex;
    return true;
}

// Answers by id whether this class can show a dialog. An id missing from the cases gives false
// even if a Run method exists for it, so the two must be kept in step.
bool CAppDocDialogs::HasDialog(int dialogId) const
{
    switch (dialogId)
    {
    case kDlgGotoPage:
    case kDlgGotoTime:
    case kDlgBookmarkList:
    case kDlgPageInfo:
    case kDlgNavList:
    case kDlgAboutBook:
    case kDlgNewBook:
    case kDlgOptionalContent:
    case kDlgMetaData:
    case kDlgProperties:
    case kDlgSaveFile:
    case kDlgOpenBookFile:
        return true;
    default:
        return false;
    }
}

bool CAppDocDialogs::RunNewBook(SNewBookData& data)
{
    CNewBookDlg dialog(Parent());
    dialog.m_strTitle = data.strTitle;
    dialog.m_strIdentifier = data.strUid;
    dialog.m_strBaseName = data.strBaseName;
    // The shared books folder is only a starting value for the dialog: after Cancel, an empty
    // data.strFolder is still empty.
    dialog.m_strFolder = data.strFolder.isEmpty() ? TheAppCore().GetSharedBooksFolder() : data.strFolder;
    dialog.m_nBookType = data.nBookType;
    if (Run(dialog) != QDialog::Accepted)
        return false;
    data.strTitle = dialog.m_strTitle;
    data.strUid = dialog.m_strIdentifier;
    data.strBaseName = dialog.m_strBaseName;
    data.strFolder = dialog.m_strFolder;
    data.nBookType = dialog.m_nBookType;
    return true;
}

// On entry strPath supplies only the starting folder and strFileName the suggested name. On
// success strPath holds the full chosen path, while strFileName keeps the suggestion.
bool CAppDocDialogs::RunSaveFile(SSaveFileData& data)
{
    QFileDialog dialog(Parent());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(QtNameFilters(data.strFilter));
    // One leading dot is dropped, so ".xml" and "xml" both give the suffix "xml".
    QString suffix = data.strDefaultExtension;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    const QString folder = GetFolderPart(data.strPath);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!data.strFileName.isEmpty())
        dialog.selectFile(data.strFileName);
    // constFirst needs a list that is not empty, so acceptance without a file counts as Cancel.
    if (Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    data.strPath = dialog.selectedFiles().constFirst();
    return true;
}

// The path serves both ways: its folder is where the dialog starts, and the chosen file replaces
// it on success. With no folder in it, Qt's own starting directory applies.
bool CAppDocDialogs::RunOpenBookFile(const QString& filter, const QString& defaultExtension, QString& path)
{
    QFileDialog dialog(Parent());
    dialog.setWindowTitle(QStringLiteral("Open"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile limits the choice to one file that is already there, so taking the first
    // selected file loses nothing.
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The program's own dialog matches the name filters in any letter case ("NCC.HTML").
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(QtNameFilters(filter));
    dialog.setDefaultSuffix(defaultExtension);
    const QString folder = GetFolderPart(path);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().constFirst();
    return true;
}
