#pragma once

#include "model/records/vxerrorinfo.h"
#include "production/validate/zvreport.h"

#include <QDialog>
#include <QString>

class QLabel;
class QListWidget;
class QPlainTextEdit;

// The Validation Report: the messages of a ZedVal report one per line ("file\tline\tdetail"), the full text
// of the chosen one below them, and the report's title, identifier, time and error count. The caller sets the
// report path, runs the dialog and takes the message list and the chosen index (-1 while none was chosen).
class CZVErrorDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CZVErrorDlg(QWidget* parent = nullptr);

    QString m_strReportPath;
    CVxErrorInfoList m_messages;
    int m_nCurrent = -1;

    // Reads the report into the list and the texts.
    void LoadReport();
    // A line was selected: its message becomes the current one and its description the detail.
    void OnSelectionChanged();

    QListWidget* List() const { return m_pList; }
    QPlainTextEdit* Detail() const { return m_pDetail; }
    QLabel* TitleLabel() const { return m_pTitle; }
    QLabel* IdentifierLabel() const { return m_pIdentifier; }
    QLabel* TimeLabel() const { return m_pTime; }
    QLabel* ErrorCountLabel() const { return m_pErrorCount; }

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CZedValReport m_report;
    bool m_bLoaded = false;
    QListWidget* m_pList = nullptr;
    QPlainTextEdit* m_pDetail = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pIdentifier = nullptr;
    QLabel* m_pTime = nullptr;
    QLabel* m_pErrorCount = nullptr;
};

// Runs the dialog over a report, modal on a parent, and gives back its messages and chosen index.
void RunValidationReport(QWidget* parent, const QString& reportPath, CVxErrorInfoList& messages,
                         int& current);
