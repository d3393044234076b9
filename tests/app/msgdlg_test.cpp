/*
 * Checks how CDialogPrompt puts a prompt on screen: an error report with an OK button must come up
 * as a CMsgDlg and play one sound, a yes/no question as some other modal widget. Ask does not
 * return until its dialog is answered, so each test queues a zero timer before calling it. The
 * timer's lambda runs inside the dialog's own event loop, looks at the active modal widget and
 * clicks a button, and Ask then returns the answer that goes with that button.
 */
#include "app/dialogs/dialogprompt.h"
#include "app/dialogs/msgdlg.h"

#include "model/common/helpers.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <vector>

TEST(MsgDlg, AParseErrorReportShowsTheMessageDialogWithTheNegativeSound)
{
    // Collects the sound ids handed to the player, so that the test can compare the whole list and
    // would notice a second sound.
    std::vector<int> played;
    SetSoundPlayer(
        [&played](int id)
        {
            played.push_back(id);
            return true;
        });
    CDialogPrompt prompt;
    QString shown;
    bool readOnly = false;
    QString title;
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* dialog = qobject_cast<CMsgDlg*>(QApplication::activeModalWidget());
                           ASSERT_NE(dialog, nullptr);
                           shown = dialog->TextBox()->toPlainText();
                           readOnly = dialog->TextBox()->isReadOnly();
                           title = dialog->windowTitle();
                           dialog->OkButton()->click();
                       });
    const QString report = QStringLiteral("Error parsing a.smil:\n\nbad tag\nAt 3:7\n<par");
    EXPECT_EQ(prompt.Ask(report, EPromptButtons::Ok, EPromptIcon::Error, QStringLiteral("Voxtrel Message")),
              EPromptAnswer::Ok);
    // The player's lambda holds a reference to the local vector, so it is taken out before that
    // vector goes out of scope.
    SetSoundPlayer(nullptr);
    EXPECT_EQ(shown, report);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(title, QStringLiteral("Voxtrel Message"));
    EXPECT_EQ(played, std::vector<int>{kWaveOffSound});
}

TEST(MsgDlg, OtherPromptsAreMessageBoxesWithTheirAnswers)
{
    CDialogPrompt prompt;
    QTimer::singleShot(0,
                       []
                       {
                           QWidget* box = QApplication::activeModalWidget();
                           ASSERT_NE(box, nullptr);
                           // qobject_cast gives null for a widget of another class, so null here
                           // means the question did not take the CMsgDlg path.
                           EXPECT_EQ(qobject_cast<CMsgDlg*>(box), nullptr);
                           // A button's text may carry the '&' that marks its shortcut key, so it
                           // is dropped first: "&No" and "No" both match.
                           for (QPushButton* button : box->findChildren<QPushButton*>())
                               if (button->text().remove(QLatin1Char('&')) == QStringLiteral("No"))
                                   button->click();
                       });
    EXPECT_EQ(
        prompt.Ask(QStringLiteral("Save changes?"), EPromptButtons::YesNo, EPromptIcon::Question, QString()),
        EPromptAnswer::No);
}
