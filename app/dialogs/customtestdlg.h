#pragma once

#include "app/dialogs/propertysheet.h"
#include "model/records/customtest.h"

#include <QString>

class CDTBTagSet;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The page "SMIL Custom Tests": the skippable structures of the book, each an element name of the tag table
// with a title, a default state and whether the book keeps a navigation list of it. The caller fills
// m_tests (with the flags of the lists the book has) and applies them after OK.
class CCustomTestDlg : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CCustomTestDlg(QWidget* parent = nullptr);

    void OnInitDialog() override;
    void LoadControls() override;
    void StoreControls() override;

    // The handlers of the controls.
    // The test of the chosen id with the typed title and flags replaces the test of that id, or is appended
    // when there is none; nothing without an id or a title.
    void OnAddUpdate();
    void OnRemove();
    // A line was selected: its test is shown.
    void OnSelchangeTests();
    // An id was chosen: the test of that id, when there is one, is selected and shown.
    void OnSelchangeId();

    QTreeWidget* List() const { return m_pList; }
    QComboBox* IdList() const { return m_pId; }
    QLineEdit* NameEdit() const { return m_pName; }
    QCheckBox* PlayByDefaultCheck() const { return m_pPlayByDefault; }
    QCheckBox* CreateNavListCheck() const { return m_pCreateNavList; }
    QPushButton* AddUpdateButton() const { return m_pAddUpdate; }
    QPushButton* RemoveButton() const { return m_pRemove; }

    bool m_bPlayByDefault = true;
    QString m_strName;
    // Position in the id list; -1 none.
    int m_nIdIndex = -1;
    bool m_bCreateNavList = false;
    CCustomTestList m_tests;
    // The document's table of text container elements; null when not given (the id list stays empty).
    const CDTBTagSet* m_pTags = nullptr;

private:
    // The lines again from the tests; the selected line stays selected while there is one at its place,
    // else the first line is (no line when none was selected).
    void FillList();
    // Selects the line without showing its test again.
    void SelectLine(int row);

    QTreeWidget* m_pList = nullptr;
    QComboBox* m_pId = nullptr;
    QLineEdit* m_pName = nullptr;
    QCheckBox* m_pPlayByDefault = nullptr;
    QCheckBox* m_pCreateNavList = nullptr;
    QPushButton* m_pAddUpdate = nullptr;
    QPushButton* m_pRemove = nullptr;
};
