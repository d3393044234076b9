#include "app/dialogs/docdialogs.h"

#include "app/dialogs/bookmarklistdlg.h"
#include "app/dialogs/pageinfodlg.h"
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

bool CAppDocDialogs::HasDialog(int dialogId) const
{
    switch (dialogId)
    {
    case kDlgGotoPage:
    case kDlgGotoTime:
    case kDlgBookmarkList:
    case kDlgPageInfo:
        return true;
    default:
        return false;
    }
}
