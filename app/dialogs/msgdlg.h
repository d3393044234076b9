#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The modal message dialog of XML parse errors: a scrolling, read-only text and OK. Opening it plays the
// negative notification sound.
class CMsgDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CMsgDlg(QWidget* parent = nullptr);

    // The message shown; set before the dialog runs.
    QString m_strMessage;

    QPlainTextEdit* TextBox() const { return m_pText; }
    QPushButton* OkButton() const { return m_pOk; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* m_pText = nullptr;
    QPushButton* m_pOk = nullptr;
    bool m_bInitialised = false;
};
