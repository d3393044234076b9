#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// A dialog that only takes one line of text, OK and Cancel: the caller fills the text, runs it, and after OK
// reads what was typed; the dialog interprets nothing. The text shows selected, so typing replaces it.
class CTextEntryDlg : public QDialog
{
    Q_OBJECT
public:
    // The title, the label of the field and the most characters it takes (0: no limit).
    CTextEntryDlg(const QString& title, const QString& label, int maxLength, QWidget* parent = nullptr);

    QString m_strText;

    QLineEdit* TextEdit() const { return m_pEdit; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_pEdit = nullptr;
};

// Go To Page: the label of the page to go to.
class CGotoPageDlg : public CTextEntryDlg
{
    Q_OBJECT
public:
    explicit CGotoPageDlg(QWidget* parent = nullptr);
};

// Go To Time: a book time, absolute or relative ("+" or "-" in front), at most 15 characters.
class CGotoTimeDlg : public CTextEntryDlg
{
    Q_OBJECT
public:
    static constexpr int kMaxLength = 15;
    explicit CGotoTimeDlg(QWidget* parent = nullptr);
};
