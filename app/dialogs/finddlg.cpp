/*
 * Shows a modeless find dialog that does no searching itself: each Find Next packs text, direction
 * and case choice into a request and calls the function its opener supplied. The functions in the
 * FindDialog namespace keep one dialog at a time in a shared slot, and Open works only after
 * Install. Finishing the dialog in whatever way empties the slot first and deletes the dialog
 * later, so another can be opened straight away.
 */
#include "app/dialogs/finddlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CFindDlg::CFindDlg(QWidget* owner, const QString& text, bool bDown, FindNext onFindNext, bool bMatchCaseShown)
    : QDialog(owner), m_pOwner(owner), m_onFindNext(std::move(onFindNext))
{
    setWindowTitle(tr("Find"));
    setModal(false);
    auto* whatLabel = new QLabel(tr("Fi&nd what:"), this);
    m_pText = new QLineEdit(text, this);
    m_pText->setAccessibleName(tr("Find what"));
    whatLabel->setBuddy(m_pText);
    // A hidden box stays unticked unless code ticks it, so MatchCase answers false for such an
    // owner.
    m_pMatchCase = new QCheckBox(tr("Match &case"), this);
    if (!bMatchCaseShown)
        m_pMatchCase->hide();
    auto* direction = new QGroupBox(tr("Direction"), this);
    m_pUp = new QRadioButton(tr("&Up"), direction);
    m_pDown = new QRadioButton(tr("&Down"), direction);
    (bDown ? m_pDown : m_pUp)->setChecked(true);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(m_pUp);
    directionLayout->addWidget(m_pDown);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    // The action role keeps a click from accepting the dialog, so it stays open between searches;
    // as the default button it also answers Return in the edit.
    m_pFindNext = buttons->addButton(tr("&Find Next"), QDialogButtonBox::ActionRole);
    m_pFindNext->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // The preset text was set before the connection below exists, so the first state is worked out
    // by hand.
    m_pFindNext->setEnabled(!text.isEmpty());
    connect(m_pText, &QLineEdit::textChanged, this,
            [this](const QString& typed) { m_pFindNext->setEnabled(!typed.isEmpty()); });
    connect(m_pFindNext, &QPushButton::clicked, this, &CFindDlg::OnFindNext);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* what = new QHBoxLayout;
    what->addWidget(whatLabel);
    what->addWidget(m_pText, 1);
    auto* options = new QHBoxLayout;
    options->addWidget(m_pMatchCase);
    options->addWidget(direction);
    auto* fields = new QVBoxLayout;
    fields->addLayout(what);
    fields->addLayout(options);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addWidget(buttons);
    m_pText->selectAll();
    m_pText->setFocus();
}

QString CFindDlg::FindWhat() const
{
    return m_pText->text();
}

bool CFindDlg::SearchDown() const
{
    return m_pDown->isChecked();
}

bool CFindDlg::MatchCase() const
{
    return m_pMatchCase->isChecked();
}

void CFindDlg::OnFindNext()
{
    if (FindWhat().isEmpty() || !m_onFindNext)
        return;
    // The owner may close the dialog from inside its search: the request is a copy, and nothing of the
    // dialog is touched afterwards.
    const SRequest request{FindWhat(), SearchDown(), MatchCase()};
    // The function is copied too: if the search destroys the dialog, m_onFindNext goes with it
    // while the call is still running.
    const FindNext onFindNext = m_onFindNext;
    onFindNext(request);
}

// ---- The application-wide slot ----------------------------------------------------------------------------

namespace
{
bool g_bFindDialogInstalled = false;
// Emptied as soon as the dialog finishes (before its deferred deletion), and by Qt when its owner goes.
QPointer<CFindDlg> g_pFindDialog;
} // namespace

namespace FindDialog
{
void Install()
{
    g_bFindDialogInstalled = true;
}

void Uninstall()
{
    // Closing does not look at the installed flag, but it comes first so that no dialog outlives
    // the installation.
    Close();
    g_bFindDialogInstalled = false;
}

bool IsInstalled()
{
    return g_bFindDialogInstalled;
}

CFindDlg* Current()
{
    return g_pFindDialog.data();
}

bool IsOpen()
{
    return !g_pFindDialog.isNull();
}

bool Open(QWidget* owner, const QString& text, bool bDown, CFindDlg::FindNext onFindNext,
          bool bMatchCaseShown)
{
    // An open dialog is left as it is; the new text and direction are not passed to it.
    if (!g_bFindDialogInstalled || IsOpen())
        return false;
    auto* dialog = new CFindDlg(owner, text, bDown, std::move(onFindNext), bMatchCaseShown);
    g_pFindDialog = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog]
                     {
                         // After Close the slot is already empty and may hold a newer dialog,
                         // which must not be cleared here.
                         if (g_pFindDialog == dialog)
                             g_pFindDialog = nullptr;
                         dialog->deleteLater();
                     });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return true;
}

void Close()
{
    if (CFindDlg* dialog = g_pFindDialog.data())
    {
        // reject emits finished, whose handler then finds the slot empty and only schedules the
        // deletion.
        g_pFindDialog = nullptr;
        dialog->reject();
    }
}

void CloseFor(const QWidget* owner)
{
    // The comparison is by pointer, so another view's dialog stays open.
    if (CFindDlg* dialog = g_pFindDialog.data(); dialog && dialog->Owner() == owner)
        Close();
}
} // namespace FindDialog
