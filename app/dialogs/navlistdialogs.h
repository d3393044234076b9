#pragma once

#include "app/dialogs/labelpreview.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class CNavList;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;

// The small dialogs of the navigation lists: the type and label of a new list, the value, label and
// auto-number flag of one target, and the pick dialog with which the navigation-list commands go to a
// target. Each takes its values in fields the caller sets and reads after OK.

// "Edit Nav List Info": the element type of a new list (one of the names the caller offers) and its label.
class CNavListInfoDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CNavListInfoDlg(QWidget* parent = nullptr);
    ~CNavListInfoDlg() override;

    void accept() override;

    QComboBox* TypeList() const { return m_pType; }
    QLineEdit* LabelEdit() const { return m_pLabel; }

    // The chosen type's position in m_arrTypes; -1 none.
    int m_nIndex = -1;
    QString m_strLabel;
    QStringList m_arrTypes;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_pType = nullptr;
    QLineEdit* m_pLabel = nullptr;
};

// "Edit Nav Target Info": one target's auto-number flag, value and label.
class CNavTargetInfoDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CNavTargetInfoDlg(QWidget* parent = nullptr);
    ~CNavTargetInfoDlg() override;

    void accept() override;

    QCheckBox* AutoNumberCheck() const { return m_pAutoNumber; }
    QSpinBox* ValueEdit() const { return m_pValue; }
    QLineEdit* LabelEdit() const { return m_pLabel; }

    QString m_strLabel;
    // 0 means none.
    int m_nValue = 0;
    bool m_bAutoNumber = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* m_pAutoNumber = nullptr;
    QSpinBox* m_pValue = nullptr;
    QLineEdit* m_pLabel = nullptr;
};

// The pick dialog of a navigation list: its targets by label, each target's label audio previewed when it
// is selected (the first one too). "Go To" ends with OK and the caller goes to the target of m_nIndex.
class CNavListDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CNavListDlg(QWidget* parent = nullptr);
    // Stops the audio control and releases the preview's buffer.
    ~CNavListDlg() override;

    void OnInitDialog();
    // Stops the audio control and previews the selected target's label audio.
    void OnSelchangeList();
    void accept() override;
    void done(int result) override;

    QListWidget* List() const { return m_pList; }
    const CLabelPreview& Preview() const { return m_preview; }

    // The target selected first (below 0: the first) and, after OK, the one chosen; -1 none.
    int m_nIndex = -1;
    // The list shown; set by the caller, not owned.
    const CNavList* m_pNavList = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QListWidget* m_pList = nullptr;
    CLabelPreview m_preview;
    bool m_bInitialised = false;
};
