#include "app/dialogs/propertysheet.h"

#include "model/common/helpers.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStackedWidget>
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
    // The pages' area is named after the page it shows: a screen reader entering a page says which it is.
    auto* area = m_pTabs->findChild<QStackedWidget*>();
    connect(m_pTabs, &QTabWidget::currentChanged, this,
            [this, area](int index)
            {
                if (area)
                    area->setAccessibleName(SpokenText(m_pTabs->tabText(index)));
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
    QDialog::showEvent(event);
}

std::vector<QWidget*> CPropertySheet::TabStops() const
{
    std::vector<QWidget*> stops{m_pTabs->tabBar()};
    // The shown page's own controls in the order the page makes them, which is its reading order. A
    // control of another window (a combo box's list, in a popup of its own once a screen reader has asked
    // for it) or one that hands its focus to another is no stop of its own.
    if (QWidget* page = m_pTabs->currentWidget())
        for (QWidget* widget : page->findChildren<QWidget*>())
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->window() == this &&
                widget->isVisible() && widget->isEnabled())
                stops.push_back(widget);
    for (QDialogButtonBox::StandardButton which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel})
        if (QPushButton* button = m_pButtons->button(which); button && button->isEnabled())
            stops.push_back(button);
    return stops;
}

bool CPropertySheet::focusNextPrevChild(bool next)
{
    // The toolkit's own chain of tab stops runs through every page made after the buttons, and a change to
    // it at one control (setTabOrder) can split it into rings that never come back to the page tab: the
    // sheet walks its stops itself.
    const std::vector<QWidget*> stops = TabStops();
    auto at = stops.end();
    for (QWidget* widget = QApplication::focusWidget(); widget && at == stops.end();
         widget = widget->parentWidget())
        at = std::find(stops.begin(), stops.end(), widget);
    if (at == stops.end())
        return QDialog::focusNextPrevChild(next);
    const size_t count = stops.size();
    const size_t index = static_cast<size_t>(at - stops.begin());
    stops[next ? (index + 1) % count : (index + count - 1) % count]->setFocus(next ? Qt::TabFocusReason
                                                                                   : Qt::BacktabFocusReason);
    return true;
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
