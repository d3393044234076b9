#include "app/dialogs/propertysheet.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

CPropertyPage::CPropertyPage(QWidget* parent) : QWidget(parent) {}

void CPropertyPage::EnsureInitialised()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    OnInitDialog();
}

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    m_pTabs = new QTabWidget(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pButtons = buttons;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPropertySheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A page is made ready when its tab is first shown, as the user reaches it.
    connect(m_pTabs, &QTabWidget::currentChanged, this,
            [this](int index)
            {
                if (auto* page = qobject_cast<CPropertyPage*>(m_pTabs->widget(index)))
                    page->EnsureInitialised();
            });
}

void CPropertySheet::AddPage(CPropertyPage* page, const QString& title)
{
    m_pages.push_back(page);
    m_pTabs->addTab(page, title);
}

void CPropertySheet::SetActivePage(CPropertyPage* page)
{
    page->EnsureInitialised();
    m_pTabs->setCurrentWidget(page);
}

void CPropertySheet::showEvent(QShowEvent* event)
{
    // Every page is ready before the sheet shows, so that a page the user never opens stores the values it
    // was given.
    for (CPropertyPage* page : m_pages)
        page->EnsureInitialised();
    OrderTabs();
    QDialog::showEvent(event);
}

void CPropertySheet::OrderTabs()
{
    QWidget* prior = m_pTabs->tabBar();
    auto follow = [&prior](QWidget* next)
    {
        QWidget::setTabOrder(prior, next);
        prior = next;
    };
    for (CPropertyPage* page : m_pages)
        for (QWidget* widget : page->findChildren<QWidget*>())
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && !widget->isWindow())
                follow(widget);
    follow(m_pButtons->button(QDialogButtonBox::Ok));
    follow(m_pButtons->button(QDialogButtonBox::Cancel));
}

void CPropertySheet::accept()
{
    for (CPropertyPage* page : m_pages)
    {
        page->EnsureInitialised();
        page->StoreControls();
    }
    for (CPropertyPage* page : m_pages)
        if (QWidget* refused = page->CheckFields())
        {
            m_pTabs->setCurrentWidget(page);
            refused->setFocus(Qt::OtherFocusReason);
            return;
        }
    QDialog::accept();
}

QTreeWidget* MakeRowList(QWidget* parent, const QStringList& columns)
{
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    list->header()->setStretchLastSection(true);
    return list;
}

int CurrentRow(const QTreeWidget* list)
{
    QTreeWidgetItem* item = list->currentItem();
    return item ? list->indexOfTopLevelItem(item) : -1;
}

void SetCurrentRow(QTreeWidget* list, int row)
{
    if (row < 0 || row >= list->topLevelItemCount())
    {
        list->setCurrentItem(nullptr);
        list->clearSelection();
        return;
    }
    list->setCurrentItem(list->topLevelItem(row));
}

int ClampRow(int row, int count)
{
    if (count <= 0)
        return -1;
    return std::clamp(row, 0, count - 1);
}
