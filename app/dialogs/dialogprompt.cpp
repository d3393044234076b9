/*
 * Puts a question or report to the user and returns the button chosen, translating the prompt's
 * enums into their QMessageBox counterparts and the pressed button back. Ask blocks until the
 * window is closed and uses the active window as parent. A button set added to the prompt needs a
 * case in ButtonsOf, and a new kind of button also one in AnswerOf, or it is taken for Ok.
 */
#include "app/dialogs/dialogprompt.h"

#include "app/dialogs/msgdlg.h"

#include <QApplication>
#include <QMessageBox>

namespace
{
const QString kMessageCaption = QStringLiteral("Voxtrel Message");

QMessageBox::StandardButtons ButtonsOf(EPromptButtons buttons)
{
    switch (buttons)
    {
    case EPromptButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case EPromptButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case EPromptButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case EPromptButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case EPromptButtons::AbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case EPromptButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(EPromptIcon icon)
{
    switch (icon)
    {
    case EPromptIcon::Information:
        return QMessageBox::Information;
    case EPromptIcon::Warning:
        return QMessageBox::Warning;
    case EPromptIcon::Error:
        return QMessageBox::Critical;
    case EPromptIcon::Question:
        return QMessageBox::Question;
    case EPromptIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Ok has no case of its own and comes from the default. Closing an OkCancel box with Escape
// arrives here as Cancel, because Qt reports its escape button.
EPromptAnswer AnswerOf(int button)
{
    switch (button)
    {
    case QMessageBox::Cancel:
        return EPromptAnswer::Cancel;
    case QMessageBox::Abort:
        return EPromptAnswer::Abort;
    case QMessageBox::Retry:
        return EPromptAnswer::Retry;
    case QMessageBox::Ignore:
        return EPromptAnswer::Ignore;
    case QMessageBox::Yes:
        return EPromptAnswer::Yes;
    case QMessageBox::No:
        return EPromptAnswer::No;
    default:
        break;
    }
    return EPromptAnswer::Ok;
}
} // namespace

EPromptAnswer CDialogPrompt::Ask(const QString& text, EPromptButtons buttons, EPromptIcon icon,
                                 const QString& caption)
{
    // Both conditions matter: the message dialog's result is not read and the answer is fixed at
    // Ok, so a Yes/No question with this caption still needs the message box. The icon is ignored
    // on this path.
    if (caption == kMessageCaption && buttons == EPromptButtons::Ok)
    {
        CMsgDlg dialog(QApplication::activeWindow());
        dialog.m_strMessage = text;
        dialog.exec();
        return EPromptAnswer::Ok;
    }
    QMessageBox box(IconOf(icon), caption.isEmpty() ? QStringLiteral("Voxtrel Verozara") : caption, text,
                    ButtonsOf(buttons), QApplication::activeWindow());
    return AnswerOf(box.exec());
}
