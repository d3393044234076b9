/*
 * Checks that a speech engine reaches its settings dialog and help window through the windows
 * object registered with it. Each test builds the engine on a recording backend, makes the windows
 * object from that engine and registers it with SetWindows() before asking for a window. The
 * results are then read from the widgets, the engine and, for the settings, the profile.
 */
#include "app/dialogs/speechsettingsdlg.h"
#include "app/dialogs/speechwindows.h"

#include "document/speech/speechengine.h"
#include "model/common/appcore.h"
#include "platform/speech/recordingspeechbackend.h"
#include "tests/support/speechbackendfactory.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSlider>
#include <QTextBrowser>
#include <QTimer>

TEST(SpeechWindows, SettingsGoBackToTheEngineAndTheProfile)
{
    CRecordingSpeechBackend* backend = nullptr;
    CSpeechEngine engine(BackendMadeInto(backend));
    CAppSpeechWindows windows(engine);
    engine.SetWindows(&windows);
    engine.SetRate(-3);
    engine.SetVolume(70);
    int shownRate = 0;
    int shownVolume = 0;
    // ShowSettingsDialog() does not return until the dialog closes, so the steps that read, change
    // and accept it are queued first.
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* dialog =
                               qobject_cast<CSpeechSettingsDlg*>(QApplication::activeModalWidget());
                           ASSERT_NE(dialog, nullptr);
                           shownRate = dialog->RateSlider()->value();
                           shownVolume = dialog->VolumeSlider()->value();
                           // Both new values differ from the ones set on the engine, so the checks
                           // below cannot pass on old values.
                           dialog->RateSlider()->setValue(12);
                           dialog->VolumeSlider()->setValue(55);
                           dialog->accept();
                       });
    engine.ShowSettingsDialog(nullptr);
    EXPECT_EQ(shownRate, -3);
    EXPECT_EQ(shownVolume, 70);
    EXPECT_EQ(engine.GetRate(), 12);
    EXPECT_EQ(engine.GetVolume(), 55);
    EXPECT_EQ(TheAppCore().GetProfileInt(QStringLiteral("Speech"), QStringLiteral("Rate"), 0), 12);
    EXPECT_EQ(TheAppCore().GetProfileInt(QStringLiteral("Speech"), QStringLiteral("Volume"), 0), 55);
}

TEST(SpeechWindows, HelpShowsTheFileAtItsTopic)
{
    CSpeechEngine engine([] { return std::make_unique<CRecordingSpeechBackend>(); });
    CAppSpeechWindows windows(engine);
    engine.SetWindows(&windows);
    // A path of over 255 bytes goes whole.
    QString folder = TestRunDir() + QStringLiteral("/hjälp");
    // Three names of 100 letters with their slashes add 303 characters, over 255 by themselves,
    // while each single name stays short enough for common file systems.
    for (int i = 0; i < 3; ++i)
        folder += QLatin1Char('/') + QString(100, QLatin1Char(char('a' + i)));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/help.html");
    ASSERT_TRUE(WriteFileBytes(path, "<html><body><h1 id=\"start\">Help</h1><p>Text.</p></body></html>"));
    engine.ShowHelp(path, QStringLiteral("start"));
    ASSERT_NE(windows.HelpWindow(), nullptr);
    EXPECT_TRUE(windows.HelpWindow()->isVisible());
    // The URL keeps file and topic apart: toLocalFile() gives the decoded path, with its non-ASCII
    // letter, and fragment() gives the topic.
    EXPECT_EQ(windows.HelpWindow()->source().toLocalFile(), path);
    EXPECT_EQ(windows.HelpWindow()->source().fragment(), QStringLiteral("start"));
    EXPECT_TRUE(windows.HelpWindow()->toPlainText().contains(QStringLiteral("Text.")));
}
