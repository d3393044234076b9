#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The program's find dialog: modeless and find only ("Find what", "Match case", the direction Up or Down,
// "Find Next" and "Cancel"). It belongs to the view that opened it (its owner) and hands that view every
// Find Next; the view searches and decides whether the dialog stays open. At most one exists at a time for
// the whole program (see FindDialog below), whichever view opened it.
class CFindDlg : public QDialog
{
    Q_OBJECT
public:
    // One Find Next: the text as typed, the direction chosen (true: down) and the case choice.
    struct SRequest
    {
        QString text;
        bool bDown = true;
        bool bMatchCase = false;
    };
    using FindNext = std::function<void(const SRequest&)>;

    // The owner is the dialog's parent: closing or destroying the owner's window takes the dialog with it.
    // Without bMatchCaseShown the "Match case" box is hidden (for an owner whose search has no case choice).
    CFindDlg(QWidget* owner, const QString& text, bool bDown, FindNext onFindNext,
             bool bMatchCaseShown = true);

    QString FindWhat() const;
    bool SearchDown() const;
    bool MatchCase() const;
    QWidget* Owner() const { return m_pOwner; }

    QLineEdit* TextEdit() const { return m_pText; }
    QRadioButton* UpButton() const { return m_pUp; }
    QRadioButton* DownButton() const { return m_pDown; }
    QCheckBox* MatchCaseBox() const { return m_pMatchCase; }
    QPushButton* FindNextButton() const { return m_pFindNext; }

private:
    void OnFindNext();

    QPointer<QWidget> m_pOwner;
    FindNext m_onFindNext;
    QLineEdit* m_pText = nullptr;
    QRadioButton* m_pUp = nullptr;
    QRadioButton* m_pDown = nullptr;
    QCheckBox* m_pMatchCase = nullptr;
    QPushButton* m_pFindNext = nullptr;
};

// The one application-wide slot of the find dialog, shared by the text, contents and XML source views.
namespace FindDialog
{
// The program's start-up installs the dialog; until then (and after Uninstall) no view opens it and the Find
// commands stay disabled.
void Install();
void Uninstall();
bool IsInstalled();
// The open dialog; null when none is open.
CFindDlg* Current();
bool IsOpen();
// Opens the dialog for the owner with the text and direction preset and shows it. Nothing happens (false)
// when a find dialog is already open, whoever owns it, or when the dialog is not installed.
bool Open(QWidget* owner, const QString& text, bool bDown, CFindDlg::FindNext onFindNext,
          bool bMatchCaseShown = true);
// Closes the open dialog and empties the slot; nothing without one.
void Close();
// Closes the open dialog only when the owner opened it (a view closing takes its own dialog only).
void CloseFor(const QWidget* owner);
} // namespace FindDialog
