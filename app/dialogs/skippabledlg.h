#pragma once

#include "model/records/customtest.h"

#include <QDialog>

class QListWidget;

// "Optional Content": which skippable structures of the current SMIL file play. A selected line plays, an
// unselected one is skipped; OK makes each test's default state its line's selection. The caller fills
// m_tests and writes them back after OK.
class CSkippableDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CSkippableDlg(QWidget* parent = nullptr);
    ~CSkippableDlg() override;

    // The lines from the tests: a title each, selected when the test plays by default.
    void OnInitDialog();
    void accept() override;

    QListWidget* List() const { return m_pList; }

    CCustomTestList m_tests;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QListWidget* m_pList = nullptr;
    bool m_bInitialised = false;
};
