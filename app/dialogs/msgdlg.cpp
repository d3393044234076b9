/*
 * Shows a text in a read-only box with a default OK button. The caller sets m_strMessage
 * beforehand; the first show event copies it into the box and plays the sound.
 */
#include "app/dialogs/msgdlg.h"

#include "model/common/helpers.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CMsgDlg::CMsgDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Voxtrel Message"));
    setModal(true);
    m_pText = new QPlainTextEdit(this);
    m_pText->setReadOnly(true);
    m_pText->setAccessibleName(QStringLiteral("Message"));
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText, 1);
    layout->addLayout(buttons);
    resize(470, 300);
}

void CMsgDlg::showEvent(QShowEvent* event)
{
    // A window can get several show events, for instance when it is restored after being
    // minimised. The flag keeps the sound to the first; a message set later is not picked up.
    if (!m_bInitialised)
    {
        m_bInitialised = true;
        m_pText->setPlainText(m_strMessage);
        PlayOffSound();
    }
    QDialog::showEvent(event);
}
