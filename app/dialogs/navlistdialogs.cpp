/*
 * Holds two small edit dialogs and a pick dialog for navigation lists. The edit dialogs copy their
 * public members into the controls when shown and back in accept, so cancelling leaves the members
 * as they were. The pick dialog lists the labels of a navigation list and plays the audio clip of
 * the selected one. Its rows stand in the same order as the list's targets, so a row number is
 * also the target's index. Closing it by either button passes through done, which ends the
 * preview.
 */
#include "app/dialogs/navlistdialogs.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/nav/navlist.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace
{
// accept is virtual, so connecting the base class's function still runs the dialog's own accept,
// which stores the controls.
QDialogButtonBox* OkCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
} // namespace

// ---- Edit Nav List Info -----------------------------------------------------------------------------------

CNavListInfoDlg::CNavListInfoDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Edit Nav List Info"));
    m_pLabel = new QLineEdit(this);
    m_pType = new QComboBox(this);
    auto* form = new QFormLayout;
    form->addRow(tr("Nav &Label:"), m_pLabel);
    form->addRow(tr("&Type"), m_pType);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

CNavListInfoDlg::~CNavListInfoDlg() = default;

void CNavListInfoDlg::showEvent(QShowEvent* event)
{
    // Emptied first, so that showing the dialog again does not list the types twice.
    m_pType->clear();
    m_pType->addItems(m_arrTypes);
    // An index outside the list selects nothing: with three types, 3 and -1 both give -1.
    m_pType->setCurrentIndex(m_nIndex >= 0 && m_nIndex < m_pType->count() ? m_nIndex : -1);
    m_pLabel->setText(m_strLabel);
    QDialog::showEvent(event);
}

void CNavListInfoDlg::accept()
{
    m_nIndex = m_pType->currentIndex();
    m_strLabel = m_pLabel->text();
    QDialog::accept();
}

// ---- Edit Nav Target Info ---------------------------------------------------------------------------------

CNavTargetInfoDlg::CNavTargetInfoDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Edit Nav Target Info"));
    m_pAutoNumber = new QCheckBox(tr("&Auto-number"), this);
    m_pValue = new QSpinBox(this);
    // A spin box stops at 99 unless told otherwise and would cut larger values down. A negative
    // value is shown as 0.
    m_pValue->setRange(0, std::numeric_limits<int>::max());
    m_pLabel = new QLineEdit(this);
    auto* form = new QFormLayout;
    form->addRow(m_pAutoNumber);
    form->addRow(tr("&Value:"), m_pValue);
    form->addRow(tr("Nav &Label:"), m_pLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

CNavTargetInfoDlg::~CNavTargetInfoDlg() = default;

void CNavTargetInfoDlg::showEvent(QShowEvent* event)
{
    m_pAutoNumber->setChecked(m_bAutoNumber);
    m_pValue->setValue(m_nValue);
    m_pLabel->setText(m_strLabel);
    QDialog::showEvent(event);
}

void CNavTargetInfoDlg::accept()
{
    m_bAutoNumber = m_pAutoNumber->isChecked();
    m_nValue = m_pValue->value();
    m_strLabel = m_pLabel->text();
    QDialog::accept();
}

// ---- The pick dialog --------------------------------------------------------------------------------------

CNavListDlg::CNavListDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Book Marks"));
    m_pList = new QListWidget(this);
    auto* buttons = new QDialogButtonBox(this);
    auto* goTo = buttons->addButton(tr("&Go To"), QDialogButtonBox::AcceptRole);
    goTo->setDefault(true);
    buttons->addButton(tr("&Cancel"), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pList);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNavListDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pList, &QListWidget::currentRowChanged, this, [this] { OnSelchangeList(); });
}

// Covers a dialog destroyed without passing through done: playback is stopped if the preview still
// holds a buffer.
CNavListDlg::~CNavListDlg()
{
    if (m_preview.GetBuffer() >= 0)
        theAudioCtl.Stop();
}

void CNavListDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CNavListDlg::OnInitDialog()
{
    m_bInitialised = true;
    {
        // Clearing, filling and selecting would each send currentRowChanged and could start a
        // preview. With the signals blocked, the single call after this block starts it.
        const QSignalBlocker block(m_pList);
        m_pList->clear();
        if (m_pNavList)
            for (const CNavTarget& target : *m_pNavList)
                m_pList->addItem(target.m_label.m_bstrText);
        if (m_pList->count() == 0)
            return;
        // A negative index selects the first row and one past the end the last: with five rows, 9
        // becomes 4.
        m_pList->setCurrentRow(m_nIndex < 0 ? 0 : std::min(m_nIndex, m_pList->count() - 1));
    }
    // The first selection is previewed like every later one.
    OnSelchangeList();
}

void CNavListDlg::OnSelchangeList()
{
    // Stops the previous clip before any of the returns below, so moving to a target without audio
    // brings silence.
    theAudioCtl.Stop();
    const int row = m_pList->currentRow();
    if (!m_pNavList || row < 0 || row >= m_pNavList->GetSize())
        return;
    const AUDIOINFO& clip = m_pNavList->GetAt(row).m_label.m_audio;
    if (clip.GetDuration() == 0)
        return;
    // Speech is stopped first, so that it does not sound over the clip.
    TheDocSpeech().Stop();
    m_preview.Play(clip);
}

void CNavListDlg::accept()
{
    // Stays -1 when no row is current, as in an empty list, so the caller must check it before
    // using it as an index.
    m_nIndex = m_pList->currentRow();
    QDialog::accept();
}

void CNavListDlg::done(int result)
{
    // The window goes: its preview stops and its buffer is let go.
    theAudioCtl.Stop();
    // Released only after playback has stopped, so the buffer is no longer being played when it
    // goes.
    m_preview.Release();
    QDialog::done(result);
}
