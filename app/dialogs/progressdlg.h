#pragma once

#include "model/common/progress.h"

#include <QDialog>

class QListWidget;
class QProgressBar;
class QPushButton;

// The progress window on screen: a list of message rows, a progress bar and a Stop button. Shown without
// a parent and application-modal, so the other windows take no input while an operation runs, and Stop
// still works inside each step.
class CProgressDlg : public QDialog, public CProgressWindow
{
    Q_OBJECT
public:
    explicit CProgressDlg(QWidget* parent = nullptr, const QString& logPath = QString());
    ~CProgressDlg() override;

    void ShowWindow(bool show) override;

    QListWidget* MessageList() const { return m_pList; }
    QProgressBar* ProgressBar() const { return m_pBar; }
    QPushButton* StopButton() const { return m_pStop; }

protected:
    void RowsChanged(int added, bool droppedFirst) override;
    void BarChanged() override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc and the window's cancel both come here: they set the cancel flag and leave the window open.
    void reject() override;

private:
    QListWidget* m_pList = nullptr;
    QProgressBar* m_pBar = nullptr;
    QPushButton* m_pStop = nullptr;
};

// Makes ShowProgress show this dialog instead of the headless form.
void InstallProgressDialog();
