#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <vector>

class QTabWidget;
class QTreeWidget;

// One page of a property sheet: it keeps its values in fields of its own and copies them to and from its
// controls. The caller sets the fields before the sheet is shown and reads them after OK; a page never
// writes the book.
class CPropertyPage : public QWidget
{
    Q_OBJECT
public:
    explicit CPropertyPage(QWidget* parent = nullptr);

    // Runs once, before the page is first shown: the controls are loaded from the fields and the lists
    // filled.
    virtual void OnInitDialog() { LoadControls(); }
    // The fields into the controls, and back.
    virtual void LoadControls() = 0;
    virtual void StoreControls() = 0;
    // Asked when the sheet ends with OK, after every page stored its controls: the control of a value the
    // page refuses, after telling the user why (the sheet then stays open with that control focused); null
    // when every value is accepted.
    virtual QWidget* CheckFields() { return nullptr; }

    bool IsInitialised() const { return m_bInitialised; }
    void EnsureInitialised();

private:
    bool m_bInitialised = false;
};

// A modal sheet of pages, one tab each, with OK and Cancel. OK stores every page's controls in its fields;
// a page that refuses its values keeps the sheet open on that page. Cancel stores nothing.
class QDialogButtonBox;

class CPropertySheet : public QDialog
{
    Q_OBJECT
public:
    explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr);

    // The sheet owns the page; the tab shows the title.
    void AddPage(CPropertyPage* page, const QString& title);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    QTabWidget* Tabs() const { return m_pTabs; }
    // Shows the page's tab and initialises the page when it was not yet.
    void SetActivePage(CPropertyPage* page);

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    // Tab walks the page tab, the shown page's fields in reading order, then OK and Cancel, and back to
    // the page tab; Shift+Tab the other way.
    bool focusNextPrevChild(bool next) override;

private:
    // The stops of that walk, in its order.
    std::vector<QWidget*> TabStops() const;

    QTabWidget* m_pTabs = nullptr;
    QDialogButtonBox* m_pButtons = nullptr;
    std::vector<CPropertyPage*> m_pages;
};

// A list of rows with a column per value, as the list pages show their entries: no tree decoration, whole
// rows selected one at a time, the header naming the columns.
QTreeWidget* MakeRowList(QWidget* parent, const QStringList& columns);
// The index of the list's current row; -1 when it has none.
int CurrentRow(const QTreeWidget* list);
// Makes the row current and selected; -1 (or a list without rows) leaves no row current.
void SetCurrentRow(QTreeWidget* list, int row);
// The row a selection takes in a list of count rows: past the end the last row, below 0 the first, -1 when
// the list is empty.
int ClampRow(int row, int count);
