/*
 * Lets the user choose a remote controller and its port and edit five whole-number settings held
 * in members. The first show closes the controller in use, reads the saved names and fills the
 * lists; OK then opens the chosen controller and Cancel the one named in the members. The index in
 * the controller list also selects the entry in m_controllerKinds, so names and kinds have to stay
 * parallel. The audio control may be null, and then no device is listed, opened or closed.
 */
#include "app/dialogs/audioadvanceddlg.h"

#include "document/audio/audioctl.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
// The edits in their order: control id, label, range, member.
struct SShuttleEdit
{
    int nId;
    const char* label;
    // Both bounds are inclusive; ExchangeEdits checks against them and quotes them in its message.
    int nMin;
    int nMax;
    // Lets one loop show and store each row's value without naming the member.
    int CAudioAdvancedDlg::*pMember;
};
// A row's position is also its index in m_pEdits, so the constructor, Edit, OnInitDialog and
// ExchangeEdits must all walk this table.
constexpr SShuttleEdit kShuttleEdits[] = {
    {1116, "&Skip interval for fast forward and reverse (seconds):", 1, 6000,
     &CAudioAdvancedDlg::m_nFrSkipInterval},
    {1117, "Play &interval for fast forward and reverse (seconds):", 1, 6000,
     &CAudioAdvancedDlg::m_nFrSkipPlay},
    {1119, "S&kip interval for scrub (ms):", 10, 1000, &CAudioAdvancedDlg::m_nScrubSkipInterval},
    {1120, "Play i&nterval for scrub (ms):", 10, 1000, &CAudioAdvancedDlg::m_nScrubSkipPlay},
    {1231, "Interval for Pre/Post &Roll (0 to 30 seconds):", 0, 30, &CAudioAdvancedDlg::m_nPrePostRoll},
};

// The item whose text begins with the text, ignoring case (an empty text matches the first item); else
// the first item, -1 for an empty list.
int SelectByPrefix(QComboBox* combo, const QString& text)
{
    const int found = combo->findText(text, Qt::MatchStartsWith);
    // A saved name that is no longer listed gives -1 from findText and so falls back to item 0.
    const int index = found >= 0 ? found : (combo->count() > 0 ? 0 : -1);
    combo->setCurrentIndex(index);
    return index;
}
} // namespace

// Only builds the controls; the lists and values arrive with the first show.
CAudioAdvancedDlg::CAudioAdvancedDlg(CAudioCtl* audioCtl, QWidget* parent)
    : QDialog(parent), m_pAudioCtl(audioCtl)
{
    setWindowTitle(tr("Shuttle Settings"));
    m_cbController = new QComboBox(this);
    m_cbPort = new QComboBox(this);
    auto* form = new QFormLayout;
    form->addRow(tr("&Controller:"), m_cbController);
    form->addRow(tr("&Port:"), m_cbPort);
    for (size_t n = 0; n < std::size(kShuttleEdits); ++n)
    {
        m_pEdits[n] = new QLineEdit(this);
        form->addRow(tr(kShuttleEdits[n].label), m_pEdits[n]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAudioAdvancedDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CAudioAdvancedDlg::reject);
    // The signal also fires when code changes the selection, which is why OnInitDialog blocks it.
    connect(m_cbController, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeController(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

CAudioAdvancedDlg::~CAudioAdvancedDlg() = default;

QLineEdit* CAudioAdvancedDlg::Edit(int controlId) const
{
    for (size_t n = 0; n < std::size(kShuttleEdits); ++n)
        if (kShuttleEdits[n].nId == controlId)
            return m_pEdits[n];
    return nullptr;
}

// The set-up must run once: addItems appends, so a second run would list every entry twice.
void CAudioAdvancedDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
    {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

void CAudioAdvancedDlg::OnInitDialog()
{
    // The controller in use lets go of its device while the user chooses; OK or Cancel opens one again.
    if (m_pAudioCtl)
        m_pAudioCtl->CloseRemoteController();
    // Kept in members so that reject can open the saved controller again.
    m_strController = ReadSetting(kRemoteControllerName);
    m_strPort = ReadSetting(kRemoteControllerPort);
    // Names and kinds start with one matching entry each, the choice of no controller, which is
    // all that is offered without an audio control.
    m_controllerNames = QStringList{QString::fromLatin1(kNoController)};
    m_controllerKinds = {0};
    m_portNames.clear();
    if (m_pAudioCtl)
    {
        m_pAudioCtl->ListRemoteControllers(m_controllerNames, m_controllerKinds);
        m_pAudioCtl->ListComPorts(m_portNames);
    }
    {
        // The selection is set below, once both lists are filled.
        const QSignalBlocker block(m_cbController);
        m_cbController->addItems(m_controllerNames);
    }
    m_cbPort->addItems(m_portNames);
    {
        // Blocked again so that the handler runs once, by the direct call below. That call is
        // needed anyway: selecting the item that is already current sends no signal.
        const QSignalBlocker block(m_cbController);
        m_nControllerIndex = SelectByPrefix(m_cbController, m_strController);
    }
    m_nPortIndex = SelectByPrefix(m_cbPort, m_strPort);
    OnSelchangeController();
    for (size_t n = 0; n < std::size(kShuttleEdits); ++n)
        m_pEdits[n]->setText(QString::number(this->*kShuttleEdits[n].pMember));
}

// Enables the port list only for a serial controller. accept reads that enabled state to decide
// whether a port is kept, so it has to follow every change of selection.
void CAudioAdvancedDlg::OnSelchangeController()
{
    const int index = m_cbController->currentIndex();
    m_nControllerIndex = index;
    // The index is -1 when nothing is selected, so it is checked before the cast; an index without
    // a kind counts as not serial.
    const bool bSerial = index >= 0 && static_cast<size_t>(index) < m_controllerKinds.size() &&
                         m_controllerKinds[static_cast<size_t>(index)] == kSerialKind;
    m_cbPort->setEnabled(bSerial);
}

// Stores the edits into their members, stopping at the first one refused, which gets the focus
// with its text selected. For the scrub skip interval (10 to 1000), " 250 " is trimmed and stored
// as 250, while "5" is out of range and "12.5" or an empty text is no integer.
bool CAudioAdvancedDlg::ExchangeEdits()
{
    for (size_t n = 0; n < std::size(kShuttleEdits); ++n)
    {
        const SShuttleEdit& edit = kShuttleEdits[n];
        bool ok = false;
        const int value = m_pEdits[n]->text().trimmed().toInt(&ok);
        if (!ok || value < edit.nMin || value > edit.nMax)
        {
            ThePrompt().Ask(tr("Please enter an integer between %1 and %2.").arg(edit.nMin).arg(edit.nMax),
                            EPromptButtons::Ok, EPromptIcon::Warning);
            m_pEdits[n]->setFocus();
            m_pEdits[n]->selectAll();
            return false;
        }
        this->*edit.pMember = value;
    }
    return true;
}

// The choice is saved before the controller is opened, so a failed opening neither undoes it nor
// keeps the dialog open. Only a refused number does the latter.
void CAudioAdvancedDlg::accept()
{
    m_nControllerIndex = m_cbController->currentIndex();
    m_nPortIndex = m_cbPort->currentIndex();
    m_strController = m_cbController->currentText();
    // A port means a serial controller to the engine: one that reads an input device keeps none, or it
    // could never be opened again.
    m_strPort = m_cbPort->isEnabled() ? m_cbPort->currentText() : QString();
    WriteSetting(kRemoteControllerName, m_strController);
    WriteSetting(kRemoteControllerPort, m_strPort);
    if (m_pAudioCtl)
    {
        QString error;
        // A negative result means failure. It is reported only for an index above 0, so the first
        // entry never raises a message.
        if (m_pAudioCtl->OpenRemoteController(m_strController, m_strPort, &error) < 0 &&
            m_nControllerIndex > 0)
            ThePrompt().Ask(error, EPromptButtons::Ok, EPromptIcon::Warning);
    }
    if (ExchangeEdits())
        QDialog::accept();
}

// Before the first show nothing was closed and no names were read, so there is nothing to open
// again. The result is not looked at, so cancelling shows no message.
void CAudioAdvancedDlg::reject()
{
    if (m_pAudioCtl && m_bInitialised)
        m_pAudioCtl->OpenRemoteController(m_strController, m_strPort);
    QDialog::reject();
}
