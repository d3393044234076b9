#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;

// The Auto Save Settings dialog: whether recording on a par without audio starts a new audio file, and the
// deepest heading level (1 to 6) that does. The command fills the fields before and stores them after OK.
class CAutoSaveDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAutoSaveDlg(QWidget* parent = nullptr);
    ~CAutoSaveDlg() override;

    QComboBox* m_cbLevel = nullptr;
    bool m_bAutoSave = false;
    // The position chosen in the level list ("1" at 0); -1 for none.
    int m_nLevelIndex = -1;

    // The check box (tests).
    QCheckBox* AutoSaveBox() const { return m_pAutoSave; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* m_pAutoSave = nullptr;
};
