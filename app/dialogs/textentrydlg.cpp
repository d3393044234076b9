/*
 * Provides a dialog around a single line edit, loaded from m_strText at each show and stored back
 * only by accept. The two derived dialogs add no behaviour; they just supply title, label and
 * length limit.
 */
#include "app/dialogs/textentrydlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CTextEntryDlg::CTextEntryDlg(const QString& title, const QString& label, int maxLength, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    auto* caption = new QLabel(label, this);
    m_pEdit = new QLineEdit(this);
    // Zero or less leaves the line edit at its built-in limit.
    if (maxLength > 0)
        m_pEdit->setMaxLength(maxLength);
    caption->setBuddy(m_pEdit);
    // The shortcut marker and outer spaces are dropped from the spoken name: "&Page Number: "
    // becomes "Page Number:".
    m_pEdit->setAccessibleName(QString(label).remove(QLatin1Char('&')).trimmed());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTextEntryDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_pEdit);
    layout->addWidget(buttons);
}

void CTextEntryDlg::showEvent(QShowEvent* event)
{
    // Text typed before a Cancel is discarded at the next show, since m_strText still holds the
    // earlier value. A text longer than the limit is cut here.
    m_pEdit->setText(m_strText);
    m_pEdit->selectAll();
    m_pEdit->setFocus();
    QDialog::showEvent(event);
}

void CTextEntryDlg::accept()
{
    m_strText = m_pEdit->text();
    QDialog::accept();
}

CGotoPageDlg::CGotoPageDlg(QWidget* parent) : CTextEntryDlg(tr("Go To Page"), tr("&Page Number: "), 0, parent)
{
}

CGotoTimeDlg::CGotoTimeDlg(QWidget* parent)
    : CTextEntryDlg(tr("Go To Time"), tr("&Enter time (absolute or relative):"), kMaxLength, parent)
{
}
