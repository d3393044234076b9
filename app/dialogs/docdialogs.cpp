#include "app/dialogs/docdialogs.h"

#include "app/dialogs/aboutbookdlg.h"
#include "app/dialogs/bookmarklistdlg.h"
#include "app/dialogs/metadatasheet.h"
#include "app/dialogs/navlistdialogs.h"
#include "app/dialogs/pageinfodlg.h"
#include "app/dialogs/propertiessheet.h"
#include "app/dialogs/skippabledlg.h"
#include "app/dialogs/textentrydlg.h"
#include "document/book/docids.h"

#include <QApplication>

QWidget* CAppDocDialogs::Parent() const
{
    return m_parent ? m_parent() : QApplication::activeWindow();
}

int CAppDocDialogs::Run(QDialog& dialog) const
{
    return m_run ? m_run(dialog) : dialog.exec();
}

bool CAppDocDialogs::RunPageInfo(CLektoDoc& doc, CPageMap& pageMap)
{
    (void)doc;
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
    dialog.m_pNavList = &list;
    dialog.m_nIndex = target;
    if (Run(dialog) != QDialog::Accepted)
        return false;
    target = dialog.m_nIndex;
    return true;
}

bool CAppDocDialogs::HasDialog(int dialogId) const
{
    switch (dialogId)
    {
    case kDlgGotoPage:
    case kDlgGotoTime:
    case kDlgBookmarkList:
    case kDlgPageInfo:
    case kDlgNavList:
        return true;
    default:
        return false;
    }
}
