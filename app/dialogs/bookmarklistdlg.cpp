/*
 * Shows a map of keyed lines in a sorted list and lets the user delete lines or choose one. The
 * map is the master copy: the list is rebuilt from it when the dialog is shown and after a
 * removal, and each row carries its map key, since sorted rows do not follow the order of the
 * keys. The key goes in and out through m_nKey, where 0 stands for no line.
 */
#include "app/dialogs/bookmarklistdlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CBookmarkListDlg::CBookmarkListDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Book Marks"));
    setModal(true);
    m_pList = new QListWidget(this);
    m_pList->setSortingEnabled(true);
    m_pList->setAccessibleName(tr("Book Marks"));
    m_pList->installEventFilter(this);
    auto* buttons = new QDialogButtonBox(this);
    m_pGoTo = buttons->addButton(tr("&Go To"), QDialogButtonBox::ActionRole);
    m_pRemove = buttons->addButton(tr("&Remove"), QDialogButtonBox::ActionRole);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    // Enter presses OK, which closes without a key. The two action buttons give up auto-default so
    // that they do not become the default when they get the focus.
    ok->setDefault(true);
    m_pGoTo->setAutoDefault(false);
    m_pRemove->setAutoDefault(false);
    connect(m_pGoTo, &QPushButton::clicked, this, &CBookmarkListDlg::OnGoTo);
    connect(m_pRemove, &QPushButton::clicked, this, &CBookmarkListDlg::OnRemove);
    connect(ok, &QPushButton::clicked, this, &CBookmarkListDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList, 1);
    layout->addWidget(buttons);
    resize(560, 260);
}

void CBookmarkListDlg::Fill()
{
    m_pList->clear();
    // Each line carries its own key from the moment it is added: two equal lines keep two keys.
    for (auto it = m_lines.cbegin(); it != m_lines.cend(); ++it)
    {
        auto* item = new QListWidgetItem(it.value());
        item->setData(Qt::UserRole, it.key());
        // A screen reader says the line's parts apart, without its tabs and its dash.
        QStringList parts;
        for (const QString& part : it.value().split(QLatin1Char('\t')))
            if (const QString word = part.trimmed(); !word.isEmpty() && word != QLatin1String("-"))
                parts << word;
        item->setData(Qt::AccessibleTextRole, parts.join(QStringLiteral(", ")));
        m_pList->addItem(item);
    }
}

int CBookmarkListDlg::SelectedKey() const
{
    // A current row can exist without being selected, so both are tested before its key counts.
    const QListWidgetItem* item = m_pList->currentRow() >= 0 ? m_pList->currentItem() : nullptr;
    return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : 0;
}

void CBookmarkListDlg::showEvent(QShowEvent* event)
{
    Fill();
    int row = m_pList->count() > 0 ? 0 : -1;
    if (m_nKey != 0)
    {
        // A key the map does not hold selects nothing.
        row = -1;
        // The loop stops at the first match, because row is no longer negative then.
        for (int i = 0; i < m_pList->count() && row < 0; ++i)
            if (m_pList->item(i)->data(Qt::UserRole).toInt() == m_nKey)
                row = i;
    }
    m_pList->setCurrentRow(row);
    m_pList->setFocus();
    QDialog::showEvent(event);
}

void CBookmarkListDlg::OnRemove()
{
    const int key = SelectedKey();
    if (key == 0)
        return;
    // The row is read before Fill, which clears the list and its current row.
    const int row = m_pList->currentRow();
    m_lines.remove(key);
    Fill();
    // With row 4 of 5 removed, min(4, 3) selects row 3. When the last line goes, min(0, -1) gives
    // -1 and nothing is selected.
    m_pList->setCurrentRow(std::min(row, m_pList->count() - 1));
}

void CBookmarkListDlg::OnGoTo()
{
    m_nKey = SelectedKey();
    QDialog::accept();
}

void CBookmarkListDlg::accept()
{
    // Clears a key the caller passed in to preselect a line, which would otherwise read as a
    // choice.
    m_nKey = 0;
    QDialog::accept();
}

bool CBookmarkListDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pList && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
    {
        OnRemove();
        // The key press is used up here, so the list does not handle Delete as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
