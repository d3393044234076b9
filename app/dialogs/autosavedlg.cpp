/*
 * Moves two settings between the public fields and a check box and level list. Showing the dialog
 * loads the widgets from the fields, so the caller sets the fields before that. Only OK copies the
 * widgets back, and Cancel leaves the fields as they were.
 */
#include "app/dialogs/autosavedlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

CAutoSaveDlg::CAutoSaveDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Auto Save Settings"));
    m_pAutoSave = new QCheckBox(tr("&Auto Save"), this);
    m_cbLevel = new QComboBox(this);
    for (int level = 1; level <= 6; ++level)
        m_cbLevel->addItem(QString::number(level));
    auto* form = new QFormLayout;
    form->addRow(m_pAutoSave);
    form->addRow(tr("&Level: "), m_cbLevel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAutoSaveDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

CAutoSaveDlg::~CAutoSaveDlg() = default;

void CAutoSaveDlg::showEvent(QShowEvent* event)
{
    m_pAutoSave->setChecked(m_bAutoSave);
    // A stored level outside 1 to 6 selects nothing.
    m_cbLevel->setCurrentIndex(m_nLevelIndex >= 0 && m_nLevelIndex < m_cbLevel->count() ? m_nLevelIndex : -1);
    QDialog::showEvent(event);
}

void CAutoSaveDlg::accept()
{
    m_bAutoSave = m_pAutoSave->isChecked();
    // The position is one below the level shown: level 3 is stored as 2, an empty choice as -1.
    m_nLevelIndex = m_cbLevel->currentIndex();
    QDialog::accept();
}
