/*
 * Displays a validation report as a list of lines with a detail text and summary labels. The first
 * show loads the report from m_strReportPath, so the path must be set before that. Selecting a
 * line looks up its message through the index stored in the item, records it in m_nCurrent and
 * replaces the detail text. RunValidationReport carries out the whole sequence and hands the
 * messages and the index to the caller.
 */
#include "app/dialogs/zverrordlg.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CZVErrorDlg::CZVErrorDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("ValidationReport"));
    setModal(true);
    m_pList = new QListWidget(this);
    m_pList->setAccessibleName(tr("Messages"));
    m_pDetail = new QPlainTextEdit(this);
    m_pDetail->setReadOnly(true);
    m_pDetail->setAccessibleName(tr("Detail"));
    // Read-only text still takes the keyboard, so that a screen reader's user can read it line by line.
    m_pDetail->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_pTitle = new QLabel(this);
    m_pIdentifier = new QLabel(this);
    m_pTime = new QLabel(this);
    m_pErrorCount = new QLabel(this);
    for (QLabel* label : {m_pTitle, m_pIdentifier, m_pTime, m_pErrorCount})
        label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_pTitle->setAccessibleName(tr("Title:"));
    m_pIdentifier->setAccessibleName(tr("Book ID:"));
    m_pTime->setAccessibleName(tr("Time:"));
    m_pErrorCount->setAccessibleName(tr("Error Count:"));
    auto* header = new QFormLayout;
    header->addRow(tr("Title:"), m_pTitle);
    header->addRow(tr("Book ID:"), m_pIdentifier);
    header->addRow(tr("Time:"), m_pTime);
    header->addRow(tr("Error Count:"), m_pErrorCount);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // The selection, not the current row: a list that takes the focus gets a current row but selects nothing.
    connect(m_pList, &QListWidget::itemSelectionChanged, this, &CZVErrorDlg::OnSelectionChanged);
    auto* layout = new QVBoxLayout(this);
    // The list and the detail text share the height in the ratio 3 to 2; the header and buttons
    // are given no stretch.
    layout->addWidget(m_pList, 3);
    layout->addWidget(m_pDetail, 2);
    layout->addLayout(header);
    layout->addWidget(buttons);
    resize(620, 520);
}

void CZVErrorDlg::LoadReport()
{
    m_report.Load(m_strReportPath);
    m_messages = m_report.m_messages;
    // An index chosen in an earlier report would mean nothing in the newly loaded messages.
    m_nCurrent = -1;
    {
        // Filling the list selects nothing yet.
        const QSignalBlocker blocker(m_pList);
        // Only the list widget's own signals are blocked. Its model is a separate object, so the
        // view still follows the changes, and the blocker ends with this scope.
        m_pList->clear();
        for (int row = 0; row < m_report.m_lines.size(); ++row)
        {
            auto* item = new QListWidgetItem(m_report.m_lines[row]);
            // Each item keeps the message index that belongs to its line, so the selection handler
            // need not assume that row and message numbers agree.
            item->setData(Qt::UserRole, m_report.RecordOfLine(row));
            m_pList->addItem(item);
        }
    }
    // The report's own detail text stands here until a selected message replaces it.
    m_pDetail->setPlainText(m_report.m_strDetail);
    m_pTitle->setText(m_report.m_strTitle);
    m_pIdentifier->setText(m_report.m_strIdentifier);
    m_pTime->setText(m_report.m_strTime);
    m_pErrorCount->setText(m_report.m_strErrorCount);
    // Keeps showEvent from reading the report again, which would drop the user's choice. A direct
    // call of LoadReport still reloads.
    m_bLoaded = true;
}

void CZVErrorDlg::OnSelectionChanged()
{
    const QList<QListWidgetItem*> selected = m_pList->selectedItems();
    const int index = selected.isEmpty() ? -1 : selected.constFirst()->data(Qt::UserRole).toInt();
    // With nothing selected, or a line whose index fits no message, the previous choice and its
    // detail stay. m_nCurrent therefore does not return to -1 when a selection is cleared.
    if (index < 0 || index >= m_messages.GetSize())
        return;
    m_nCurrent = index;
    m_pDetail->setPlainText(
        m_messages[index].Describe().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void CZVErrorDlg::showEvent(QShowEvent* event)
{
    if (!m_bLoaded)
        LoadReport();
    // The arrow keys work on the messages at once. Taking the focus selects nothing, so m_nCurrent
    // stays -1 until the user picks a line.
    m_pList->setFocus();
    QDialog::showEvent(event);
}

void CZVErrorDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // "Go to Code" has no action here: the source view goes to the chosen message once the dialog closes.
    QMenu menu(this);
    QAction* gotoCode = menu.addAction(tr("&Go to Code"));
    gotoCode->setEnabled(false);
    menu.exec(event->globalPos());
}

void RunValidationReport(QWidget* parent, const QString& reportPath, CVxErrorInfoList& messages, int& current)
{
    CZVErrorDlg dialog(parent);
    dialog.m_strReportPath = reportPath;
    // The result of exec is not needed: closing by OK or by Escape both return what was loaded and
    // chosen. Loading happens inside this call, through showEvent, so the messages can be copied
    // only afterwards.
    dialog.exec();
    messages = dialog.m_messages;
    current = dialog.m_nCurrent;
}
