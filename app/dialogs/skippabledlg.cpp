/*
 * Shows one list line per entry of m_tests and turns the lines' selection into the entries'
 * default states. The list is filled on the first show, so m_tests has to be complete before then.
 * Line n stands for test n throughout, and m_tests changes only in accept, so Cancel leaves it as
 * it was.
 */
#include "app/dialogs/skippabledlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

CSkippableDlg::CSkippableDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Optional Content"));
    m_pList = new QListWidget(this);
    // Space toggles the line under the cursor; the arrows move without changing what is selected.
    m_pList->setSelectionMode(QAbstractItemView::MultiSelection);
    auto* label = new QLabel(tr("&Selected items will be played, unselected items will be skipped."), this);
    label->setWordWrap(true);
    label->setBuddy(m_pList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_pList);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSkippableDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CSkippableDlg::~CSkippableDlg() = default;

void CSkippableDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CSkippableDlg::OnInitDialog()
{
    // Showing the dialog again keeps the lines and the user's selection, because showEvent skips
    // the fill once this is set.
    m_bInitialised = true;
    m_pList->clear();
    for (const CCustomTest& test : m_tests)
    {
        auto* line = new QListWidgetItem(test.GetTitle(), m_pList);
        // Selecting works only because the constructor above already put the line into the list;
        // an item outside a list has no selection to change.
        line->setSelected(test.GetDefaultState() != 0);
    }
    // NoUpdate places the cursor on the first line without altering whether that line is selected.
    if (m_pList->count() > 0)
        m_pList->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

void CSkippableDlg::accept()
{
    for (int n = 0; n < m_pList->count() && n < m_tests.GetSize(); ++n)
        m_tests.ElementAt(n).SetDefaultState(m_pList->item(n)->isSelected() ? 1 : 0);
    QDialog::accept();
}
