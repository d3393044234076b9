// The Settings commands, their dialogs and the About box, on a temporary profile.
#include "app/childframe.h"
#include "app/commands.h"
#include "app/dialogs/aboutdlg.h"
#include "app/dialogs/audioadvanceddlg.h"
#include "app/dialogs/autosavedlg.h"
#include "app/dialogs/waveformatdlg.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "app/views/navlistview.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/support/docfakes.h"
#include "tests/support/testsupport.h"

#include <QComboBox>
#include <QCheckBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QSettings>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{
// The factory registration, CreateViewFrame and GetViewKind must agree on this number, or the
// frame would not get the hint view.
constexpr int kSettingsViewKind = 3;

// A view of a book's frame that records the hints it is sent.
class CHintView : public QWidget, public CDocView
{
public:
    // The view registers itself with the document and its destructor calls back into it, so the
    // document has to outlive the view.
    explicit CHintView(CLektoDoc& doc) : m_doc(doc) { m_doc.AddView(this); }
    ~CHintView() override { m_doc.RemoveView(this); }
    void OnUpdate(CDocView*, quint32 hint, void*) override { hints.push_back(hint); }
    int GetViewKind() const override { return kSettingsViewKind; }
    int GetOpenViewBit() const override { return 0; }
    // Tests compare this running total before and after a command; the hints are not cleared in
    // between.
    int Count(quint32 hint) const { return static_cast<int>(std::count(hints.begin(), hints.end(), hint)); }

    CLektoDoc& m_doc;
    std::vector<quint32> hints;
};

// Two controllers: one read from an input device, one that needs a serial port.
class CControllerEngine : public CFakeAudioEngine
{
public:
    // The two lists run in parallel: names[i] has the kind kinds[i]. The dialog puts its "no
    // controller" entry first, so Jog Dial is index 0 here but index 1 in the combo box.
    AudioResult ListRemoteControllers(QStringList& names, std::vector<int>& kinds) override
    {
        names << QStringLiteral("Jog Dial") << QStringLiteral("Serial Shuttle");
        kinds.push_back(0);
        kinds.push_back(CAudioAdvancedDlg::kSerialKind);
        return kAudioOk;
    }
};

// Reads the stored text itself, without the defaults that ReadSetting would supply. An absent
// value and an empty one both come back as an empty string; pass present to tell them apart.
QString Raw(const char* name, bool* present = nullptr)
{
    const QString key = QString::fromLatin1(kProfileSettings) + QLatin1Char('/') + QString::fromLatin1(name);
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("twk"),
                       QStringLiteral("Voxtrel Verozara"));
    if (present)
        *present = settings.contains(key);
    return settings.value(key).toString();
}

// Runs the real application and main frame over a fake audio engine and an emptied profile
// section. A test normally sets up an answer with AnswerWith, sends a command through the frame,
// then checks the profile with Raw, the recorded messages or the engine's call counts. The frame,
// the application and the engine are taken down in that order.
class SettingsCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the application is built as well as in TearDown, so values left by a run
        // that broke off cannot pass for defaults.
        ClearSettings();
        auto engine = std::make_unique<CControllerEngine>();
        // Ownership moves to theAudioCtl on the next line; this plain pointer is kept for counting
        // calls and must not be used after DetachEngine.
        m_pEngine = engine.get();
        theAudioCtl.AttachEngine(std::move(engine));
        theAudioCtl.SetTempFolder(TestRunDir() + QStringLiteral("/settings-engine"));
        ASSERT_EQ(theAudioCtl.InitEngine(), 1);
        m_app = std::make_unique<CLektoApp>();
        m_app->m_components.audioCtl = &theAudioCtl;
        m_app->LoadVersionInfo();
        // Has to be registered before OpenBook asks the frame for a view of this kind.
        CChildFrame::SetViewFactory(kSettingsViewKind,
                                    [](int, CLektoDoc& doc) { return new CHintView(doc); });
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(m_frame->LoadFrame());
        m_frame->show();
    }

    void TearDown() override
    {
        // The frame goes first: its hint views call RemoveView on their document when destroyed,
        // and that document was created by the application.
        m_frame.reset();
        CChildFrame::SetViewFactory(kSettingsViewKind, {});
        m_app.reset();
        // theAudioCtl outlives the test, while a chooser may hold references to the test's local
        // variables.
        theAudioCtl.SetWaveFormatChooser(nullptr);
        theAudioCtl.DetachEngine();
        ClearSettings();
    }

    static void ClearSettings()
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("twk"),
                           QStringLiteral("Voxtrel Verozara"));
        // Removing a group name from QSettings removes every key beneath it, so the whole section
        // goes at once.
        settings.remove(QString::fromLatin1(kProfileSettings));
    }

    // A book of the application's own, shown in a frame of the hint view that is made the active one.
    CLektoDoc& OpenBook()
    {
        // The document comes from the application and only a reference is handed out; the caller
        // does not delete it.
        CLektoDoc* doc = m_app->CreateBookDocument();
        EXPECT_NE(doc, nullptr);
        EXPECT_TRUE(m_frame->CreateViewFrame(*doc, kSettingsViewKind));
        // The list is in order of creation by default, so its last entry is the frame just made.
        // Commands reach the book through the active frame, hence the explicit activation.
        m_frame->MdiArea()->setActiveSubWindow(m_frame->MdiArea()->subWindowList().constLast());
        return *doc;
    }

    CHintView* ActiveHintView() const
    {
        // Null if the active view is of another class. A child frame must be active, since its
        // pointer is used unchecked.
        return dynamic_cast<CHintView*>(m_frame->ActiveChildFrame()->GetActiveView());
    }

    // The next dialog of the commands is shown, handed to the function and ended by it; its result.
    template <typename Dialog> void AnswerWith(std::function<void(Dialog&)> answer)
    {
        // Replaces the step that would run the dialog and wait for a user. The function stays
        // installed until the next AnswerWith, so it also serves later commands, and whatever the
        // answer captures by reference must still exist when they run.
        m_app->m_runSettingsDlg = [answer](QDialog& dialog)
        {
            auto* typed = dynamic_cast<Dialog*>(&dialog);
            EXPECT_NE(typed, nullptr);
            dialog.show();
            if (typed)
                answer(*typed);
            // An answer that does not call accept therefore counts as Cancel; the tests of Cancel
            // rely on this. It also ends a dialog whose accept was refused.
            if (dialog.isVisible())
                dialog.reject();
            return dialog.result();
        };
    }

    // The two recorders are declared before the application and the frame, so they are destroyed
    // after them.
    CRecordingPrompt m_prompt;
    CRecordingDocSpeech m_speech;
    CFakeAudioEngine* m_pEngine = nullptr;
    std::unique_ptr<CLektoApp> m_app;
    std::unique_ptr<CMainFrame> m_frame;
};
} // namespace

// ---- Yes/no toggles ------------------------------------------------------------------------------------

TEST_F(SettingsCommands, EachToggleFlipsItsValueAndItsCheckMark)
{
    // value is the name under which the setting is stored, and bDefault is what an empty profile
    // must read as.
    struct SRow
    {
        int nCommand;
        const char* value;
        bool bDefault;
    };
    const SRow rows[] = {
        {kCmdAutoAdvance, "Auto Advance", true},
        {kCmdSentences, "Sentences", false},
        {kCmdAutomarkImportedAudio, "Automark on Audio Insert", false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.value);
        // Queried before anything is stored, so the check mark can only show the default.
        SCmdState state = m_frame->QueryCommand(row.nCommand);
        EXPECT_TRUE(state.bEnabled);
        EXPECT_EQ(state.bChecked, row.bDefault);
        ASSERT_TRUE(m_frame->RouteCommand(row.nCommand));
        // The first toggle has to write the opposite of the default. Auto Advance starts as true,
        // so "no" is stored and the mark goes off; the second toggle brings it back.
        EXPECT_EQ(Raw(row.value), row.bDefault ? QStringLiteral("no") : QStringLiteral("yes"));
        EXPECT_EQ(m_frame->QueryCommand(row.nCommand).bChecked, !row.bDefault);
        ASSERT_TRUE(m_frame->RouteCommand(row.nCommand));
        EXPECT_EQ(m_frame->QueryCommand(row.nCommand).bChecked, row.bDefault);
    }
}

TEST_F(SettingsCommands, AutoAdvanceWithoutABookIsSpokenOnlyWhileStatusMessagesAreAllowed)
{
    ASSERT_TRUE(m_frame->RouteCommand(kCmdAutoAdvance));
    // The name and the new state are spoken as two separate texts.
    EXPECT_EQ(m_speech.m_spoken, (QStringList{QStringLiteral("Auto advance"), QStringLiteral("Off")}));
    EXPECT_EQ(Raw("Auto Advance"), QStringLiteral("no"));

    m_speech.m_spoken.clear();
    // Turning the messages off silences the speech only: the setting still flips, from "no" back
    // to "yes".
    WriteSetting(kAllowMsaa, false);
    ASSERT_TRUE(m_frame->RouteCommand(kCmdAutoAdvance));
    EXPECT_TRUE(m_speech.m_spoken.isEmpty());
    EXPECT_EQ(Raw("Auto Advance"), QStringLiteral("yes"));
}

TEST_F(SettingsCommands, WithABookOpenTheDocumentAnswersAutoAdvanceAndSentences)
{
    CLektoDoc& doc = OpenBook();
    CHintView* view = ActiveHintView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(doc.m_bAutoAdvance);
    // Only the document's handlers tell the book's views that a setting changed.
    ASSERT_TRUE(m_frame->RouteCommand(kCmdAutoAdvance));
    // The document keeps its own copy of the setting, which has to change together with the stored
    // one.
    EXPECT_FALSE(doc.m_bAutoAdvance);
    EXPECT_EQ(Raw("Auto Advance"), QStringLiteral("no"));
    ASSERT_TRUE(m_frame->RouteCommand(kCmdSentences));
    EXPECT_EQ(Raw("Sentences"), QStringLiteral("yes"));
    // One hint for each of the two commands.
    EXPECT_EQ(view->Count(kHintSettings), 2);
    // Automark is the application's alone.
    ASSERT_TRUE(m_frame->RouteCommand(kCmdAutomarkImportedAudio));
    // Still 2: this command stores its value without sending the hint.
    EXPECT_EQ(view->Count(kHintSettings), 2);
    EXPECT_EQ(Raw("Automark on Audio Insert"), QStringLiteral("yes"));
}

// ---- Shuttle Settings ----------------------------------------------------------------------------------

TEST_F(SettingsCommands, AFreshProfileShowsTheShuttleDefaultsAndOkStoresThemForTheOpenBook)
{
    CLektoDoc& doc = OpenBook();
    // The document starts with a value different from the 15000 stored on OK, so the check at the
    // end proves that OK reached it.
    ASSERT_EQ(doc.m_nFrSkipInterval, 500);
    // A stored value that is not a number reads as its default.
    TheAppCore().WriteProfileString(QString::fromLatin1(kProfileSettings), QStringLiteral("Scrub Skip Play"),
                                    QStringLiteral("fast"));
    QStringList shown;
    bool portEnabled = true;
    QString controller;
    AnswerWith<CAudioAdvancedDlg>(
        [&](CAudioAdvancedDlg& dialog)
        {
            // The fields in the order of the checks below: FR skip interval and play, scrub skip
            // interval and play, pre/post roll.
            for (int id : {1116, 1117, 1119, 1120, 1231})
                shown << dialog.Edit(id)->text();
            controller = dialog.m_cbController->currentText();
            portEnabled = dialog.m_cbPort->isEnabled();
            dialog.accept();
        });
    // Leaves out the calls made during set-up, so the counts belong to the command alone.
    m_pEngine->ResetCalls();
    ASSERT_TRUE(m_frame->RouteCommand(kCmdShuttle));

    // The fourth text is 50 although "fast" is stored, since an unreadable number falls back to
    // its default.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("15"), QStringLiteral("15"), QStringLiteral("20"),
                                  QStringLiteral("50"), QStringLiteral("2")}));
    EXPECT_EQ(controller, QString::fromLatin1(CAudioAdvancedDlg::kNoController));
    // With no controller chosen there is nothing to connect to a port.
    EXPECT_FALSE(portEnabled);
    // The two FR fields are stored as a thousand times what is shown, 15 becoming 15000. The scrub
    // and roll values are stored as typed.
    EXPECT_EQ(Raw("FR Skip Interval"), QStringLiteral("15000"));
    EXPECT_EQ(Raw("FR Skip Play"), QStringLiteral("15000"));
    EXPECT_EQ(Raw("Scrub Skip Interval"), QStringLiteral("20"));
    EXPECT_EQ(Raw("Scrub Skip Play"), QStringLiteral("50"));
    EXPECT_EQ(Raw("Pre/Post Roll Interval"), QStringLiteral("2"));
    EXPECT_EQ(Raw("Remote Controller Name"), QString::fromLatin1(CAudioAdvancedDlg::kNoController));
    EXPECT_EQ(m_pEngine->Calls(QStringLiteral("SetPrePostRoll")), 1);
    // The open book takes the new values at once, in the stored unit, without being reopened.
    EXPECT_EQ(doc.m_nFrSkipInterval, 15000);
    EXPECT_EQ(doc.m_nFrSkipPlay, 15000);
    EXPECT_EQ(doc.m_nScrubSkipPlay, 50);
    EXPECT_TRUE(m_prompt.Texts().isEmpty()) << qPrintable(m_prompt.Texts().join(QLatin1Char('|')));
}

TEST_F(SettingsCommands, AShuttleValueOutOfRangeKeepsTheDialogOpenAndStoresNoValue)
{
    struct SRow
    {
        int nId;
        const char* text;
        const char* range;
    };
    // The numbers lie just beyond a limit: 0 and 6001 for 1 to 6000, 9 and 1001 for 10 to 1000, 31
    // for 0 to 30. Text that is no number gets the same range message.
    const SRow rows[] = {
        {1116, "0", "between 1 and 6000"},  {1117, "6001", "between 1 and 6000"},
        {1119, "9", "between 10 and 1000"}, {1120, "1001", "between 10 and 1000"},
        {1231, "31", "between 0 and 30"},   {1116, "ten", "between 1 and 6000"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.text);
        // Each row expects exactly one message, so those of the row before must go.
        m_prompt.Clear();
        bool stayedOpen = false;
        AnswerWith<CAudioAdvancedDlg>(
            [&](CAudioAdvancedDlg& dialog)
            {
                dialog.Edit(row.nId)->setText(QString::fromLatin1(row.text));
                dialog.accept();
                // Has to be read inside the answer, because AnswerWith rejects the dialog as soon
                // as the answer returns. The focus must be on the field at fault.
                stayedOpen = dialog.isVisible() && dialog.focusWidget() == dialog.Edit(row.nId);
            });
        ASSERT_TRUE(m_frame->RouteCommand(kCmdShuttle));
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(m_prompt.Texts().size(), 1);
        EXPECT_TRUE(m_prompt.Texts().first().contains(QLatin1String(row.range)))
            << qPrintable(m_prompt.Texts().first());
        // None of the five may be stored, not even the four that were valid, so all fields have to
        // be checked before the first is written.
        for (const char* name : {"FR Skip Interval", "FR Skip Play", "Scrub Skip Interval", "Scrub Skip Play",
                                 "Pre/Post Roll Interval"})
        {
            bool present = true;
            Raw(name, &present);
            EXPECT_FALSE(present) << name;
        }
    }
}

TEST_F(SettingsCommands, ThePortListServesOnlySerialControllersAndTheChoiceIsStoredAndOpened)
{
    // A shortened name in other letter case, which still has to find "Serial Shuttle".
    WriteSetting(kRemoteControllerName, QStringLiteral("serial"));
    QString chosen;
    bool serialPort = false;
    bool noControllerPort = true;
    AnswerWith<CAudioAdvancedDlg>(
        [&](CAudioAdvancedDlg& dialog)
        {
            // The stored name selects the first controller it begins, ignoring case.
            chosen = dialog.m_cbController->currentText();
            serialPort = dialog.m_cbPort->isEnabled();
            // Entry 0 is "no controller" and entry 1 is Jog Dial. The port box must follow every
            // change of the selection, not just the one made on opening.
            dialog.m_cbController->setCurrentIndex(0);
            noControllerPort = dialog.m_cbPort->isEnabled();
            dialog.m_cbController->setCurrentIndex(1);
            dialog.accept();
        });
    m_pEngine->ResetCalls();
    ASSERT_TRUE(m_frame->RouteCommand(kCmdShuttle));
    EXPECT_EQ(chosen, QStringLiteral("Serial Shuttle"));
    EXPECT_TRUE(serialPort);
    EXPECT_FALSE(noControllerPort);
    EXPECT_EQ(Raw("Remote Controller Name"), QStringLiteral("Jog Dial"));
    // A controller read from an input device keeps no port, even where serial ports exist.
    EXPECT_EQ(Raw("Remote Controller Port"), QString());
    // OK both stores the choice and tries to open it, once.
    EXPECT_EQ(m_pEngine->Calls(QStringLiteral("OpenRemoteController")), 1);
    // No such device is connected here: the user is told why it did not open.
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(m_prompt.Texts().first().contains(QStringLiteral("Jog Dial")))
        << qPrintable(m_prompt.Texts().first());

    // Cancel opens the stored controller again and stores nothing.
    m_prompt.Clear();
    // Neither change may survive, as this answer never accepts. A stored 30 would show up as
    // 30000.
    AnswerWith<CAudioAdvancedDlg>(
        [](CAudioAdvancedDlg& dialog)
        {
            dialog.m_cbController->setCurrentIndex(0);
            dialog.Edit(1116)->setText(QStringLiteral("30"));
        });
    m_pEngine->ResetCalls();
    ASSERT_TRUE(m_frame->RouteCommand(kCmdShuttle));
    EXPECT_EQ(Raw("Remote Controller Name"), QStringLiteral("Jog Dial"));
    // Opened again although nothing was changed.
    EXPECT_EQ(m_pEngine->Calls(QStringLiteral("OpenRemoteController")), 1);
    // The same controller gave a message after OK, but on Cancel none is expected.
    EXPECT_TRUE(m_prompt.Texts().isEmpty());
    EXPECT_EQ(Raw("FR Skip Interval"), QStringLiteral("15000"));
}

// ---- Auto Save Settings --------------------------------------------------------------------------------

TEST_F(SettingsCommands, AutoSaveOffersOneToSixAndStoresTheChoice)
{
    struct SRow
    {
        const char* stored; // null: absent
        int nShown;         // the position selected, -1 none
        int nChoose;        // the position chosen before OK, -1 none
        const char* level;  // stored afterwards
    };
    // Level n sits at position n - 1, so "6" selects position 5 and an absent value selects
    // position 0, level 1. 0 and 7 have no position: nothing is selected, and OK without a choice
    // leaves them stored. The last row starts from 7 too, but picks position 1 and so stores 2.
    const SRow rows[] = {
        {nullptr, 0, 3, "4"}, {"6", 5, 5, "6"}, {"0", -1, -1, "0"}, {"7", -1, -1, "7"}, {"7", -1, 1, "2"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.stored ? row.stored : "absent");
        // Also removes the "no" that the previous row stored for Auto Save, so the box starts from
        // its default again.
        ClearSettings();
        if (row.stored)
            TheAppCore().WriteProfileString(QString::fromLatin1(kProfileSettings),
                                            QStringLiteral("Auto Save Level"),
                                            QString::fromLatin1(row.stored));
        QStringList offered;
        // currentIndex never returns -2, so an answer that did not run cannot be taken for "none
        // selected".
        int shown = -2;
        bool checked = false;
        AnswerWith<CAutoSaveDlg>(
            [&](CAutoSaveDlg& dialog)
            {
                for (int i = 0; i < dialog.m_cbLevel->count(); ++i)
                    offered << dialog.m_cbLevel->itemText(i);
                shown = dialog.m_cbLevel->currentIndex();
                checked = dialog.AutoSaveBox()->isChecked();
                // An index of -1 clears the selection, which is how a row leaves the level
                // unchosen.
                dialog.m_cbLevel->setCurrentIndex(row.nChoose);
                // The box starts checked, so unchecking it proves that its state is written and
                // not just the default.
                dialog.AutoSaveBox()->setChecked(false);
                dialog.accept();
            });
        ASSERT_TRUE(m_frame->RouteCommand(kCmdAutoSave));
        EXPECT_EQ(offered, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                        QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")}));
        EXPECT_EQ(shown, row.nShown);
        EXPECT_TRUE(checked);
        EXPECT_EQ(Raw("Auto Save"), QStringLiteral("no"));
        EXPECT_EQ(ReadSetting(kAutoSaveLevel), QString::fromLatin1(row.level).toInt());
    }

    // Cancel writes nothing.
    ClearSettings();
    // Position 2 is chosen but never accepted, and the profile was emptied just before, so both
    // names must still be absent.
    AnswerWith<CAutoSaveDlg>([](CAutoSaveDlg& dialog) { dialog.m_cbLevel->setCurrentIndex(2); });
    ASSERT_TRUE(m_frame->RouteCommand(kCmdAutoSave));
    bool present = true;
    Raw("Auto Save Level", &present);
    EXPECT_FALSE(present);
    Raw("Auto Save", &present);
    EXPECT_FALSE(present);
}

// ---- Default Wave Format -------------------------------------------------------------------------------

TEST_F(SettingsCommands, DefaultWaveFormatWritesTheThreeValuesBackWhateverTheDialogAnswers)
{
    // Without a dialog the command would show nothing.
    EXPECT_FALSE(m_frame->QueryCommand(kCmdDefaultWaveFormat).bEnabled);

    std::vector<int> offered;
    // The chooser edits the three values in place. It leaves the size alone, so 16 must come back
    // unchanged beside the new rate and channel count.
    theAudioCtl.SetWaveFormatChooser(
        [&](int& size, int& rate, int& channels)
        {
            offered = {size, rate, channels};
            rate = 22050;
            channels = 2;
        });
    ASSERT_TRUE(m_frame->QueryCommand(kCmdDefaultWaveFormat).bEnabled);
    ASSERT_TRUE(m_frame->RouteCommand(kCmdDefaultWaveFormat));
    // An empty profile offers the defaults: 16, 44100 and one channel.
    EXPECT_EQ(offered, (std::vector<int>{16, 44100, 1}));
    EXPECT_EQ(Raw("Sample Size"), QStringLiteral("16"));
    EXPECT_EQ(Raw("Sample Rate"), QStringLiteral("22050"));
    EXPECT_EQ(Raw("Channels"), QStringLiteral("2"));

    // A dialog that changes nothing (Cancel) still has the values written.
    theAudioCtl.SetWaveFormatChooser([](int&, int&, int&) {});
    // Written behind the dialog's back: the command has to read the profile afresh, and the rate
    // of 22050 remains from the first run.
    WriteSetting(kSampleSize, 24);
    ASSERT_TRUE(m_frame->RouteCommand(kCmdDefaultWaveFormat));
    EXPECT_EQ(Raw("Sample Size"), QStringLiteral("24"));
    EXPECT_EQ(Raw("Sample Rate"), QStringLiteral("22050"));

    // Without an engine the values go back unchanged.
    ClearSettings();
    // The section was emptied just before, so finding 44100 and 1 in it proves that the defaults
    // were really written, not merely read.
    m_app->m_components.audioCtl = nullptr;
    ASSERT_TRUE(m_frame->RouteCommand(kCmdDefaultWaveFormat));
    EXPECT_EQ(Raw("Sample Rate"), QStringLiteral("44100"));
    EXPECT_EQ(Raw("Channels"), QStringLiteral("1"));
}

// Needs no fixture: the dialog works only on its three public values. They are set before show,
// which fills the boxes from them, and are changed by accept.
TEST(WaveFormatDialog, OffersTheEngineFormatsKeepsAnUnlistedOneAndChangesOnlyOnOk)
{
    CWaveFormatDlg dialog;
    dialog.m_nSampleSize = 16;
    dialog.m_nSampleRate = 12000;
    dialog.m_nChannels = 1;
    dialog.show();
    // A rate the engine records at but the list lacks is offered in its place among the others.
    EXPECT_EQ(dialog.SampleRateBox()->currentData().toInt(), 12000);
    // The entry just before 12000 is 11025, so the extra rate is sorted in and not added at the
    // end.
    EXPECT_EQ(dialog.SampleRateBox()->itemData(dialog.SampleRateBox()->currentIndex() - 1).toInt(), 11025);
    EXPECT_EQ(dialog.SampleSizeBox()->currentData().toInt(), 16);
    EXPECT_EQ(dialog.ChannelsBox()->count(), 2);
    dialog.accept();
    // OK with an untouched selection must hand back the unlisted rate and not a neighbour.
    EXPECT_EQ(dialog.m_nSampleRate, 12000);

    CWaveFormatDlg changed;
    changed.show();
    // The boxes carry the numbers as item data, so the entries are found by value and not by their
    // visible text or position.
    changed.SampleSizeBox()->setCurrentIndex(changed.SampleSizeBox()->findData(24));
    changed.SampleRateBox()->setCurrentIndex(changed.SampleRateBox()->findData(48000));
    changed.ChannelsBox()->setCurrentIndex(changed.ChannelsBox()->findData(2));
    changed.accept();
    EXPECT_EQ(changed.m_nSampleSize, 24);
    EXPECT_EQ(changed.m_nSampleRate, 48000);
    EXPECT_EQ(changed.m_nChannels, 2);

    // A format the engine cannot record with is not offered; OK keeps it.
    CWaveFormatDlg invalid;
    invalid.m_nSampleSize = 12;
    invalid.show();
    // Unlike the unlisted rate, a size of 12 is not added to its box, which is left with no
    // selection. accept must then keep the member as it was.
    EXPECT_EQ(invalid.SampleSizeBox()->currentIndex(), -1);
    EXPECT_EQ(invalid.SampleSizeBox()->findData(12), -1);
    invalid.accept();
    EXPECT_EQ(invalid.m_nSampleSize, 12);
}

// ---- Font ----------------------------------------------------------------------------------------------

TEST_F(SettingsCommands, FontSendsTheSettingsHintToTheOpenBookWhoseListsTakeIt)
{
    CLektoDoc& doc = OpenBook();
    CHintView* view = ActiveHintView();
    ASSERT_NE(view, nullptr);
    // Built before the command runs, since it takes the new font only when the hint reaches it.
    CNavListView lists(doc);
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(21);

    // Cancel keeps the font and tells nobody.
    const QFont before = m_app->m_font;
    // The font is picked but the dialog not accepted, so AnswerWith turns this into Cancel.
    AnswerWith<QFontDialog>([&](QFontDialog& dialog) { dialog.setCurrentFont(chosen); });
    ASSERT_TRUE(m_frame->RouteCommand(kCmdFont));
    EXPECT_EQ(m_app->m_font, before);
    // The zero here is what lets the count of 1 below stand for the accepted dialog alone.
    EXPECT_EQ(view->Count(kHintSettings), 0);

    AnswerWith<QFontDialog>(
        [&](QFontDialog& dialog)
        {
            dialog.setCurrentFont(chosen);
            dialog.accept();
        });
    ASSERT_TRUE(m_frame->RouteCommand(kCmdFont));
    EXPECT_EQ(m_app->m_font.pointSize(), 21);
    EXPECT_EQ(view->Count(kHintSettings), 1);
    // Both lists must have taken the font from the hint; nobody sets it on them directly.
    EXPECT_EQ(lists.ListList()->font(), m_app->m_font);
    EXPECT_EQ(lists.TargetList()->font(), m_app->m_font);
    EXPECT_EQ(AppDisplayFont(), m_app->m_font);
}

// ---- About ---------------------------------------------------------------------------------------------

TEST_F(SettingsCommands, AboutShowsTheFileVersionAndTheEngineLine)
{
    // Filled inside the answer, because the labels can be read only while the dialog exists.
    QString fileVersion;
    QString productName;
    QString engine;
    AnswerWith<CAboutDlg>(
        [&](CAboutDlg& dialog)
        {
            fileVersion = dialog.Label(CAboutDlg::kFileVersionId)->text();
            productName = dialog.Label(CAboutDlg::kProductNameId)->text();
            engine = dialog.Label(CAboutDlg::kEngineInfoId)->text();
            dialog.accept();
        });
    ASSERT_TRUE(m_frame->QueryCommand(kCmdAppAbout).bEnabled);
    ASSERT_TRUE(m_frame->RouteCommand(kCmdAppAbout));
    EXPECT_EQ(fileVersion, m_app->m_strFileVersion);
    // Three dots mean a version of four parts, such as 1.2.3.4.
    EXPECT_EQ(fileVersion.count(QLatin1Char('.')), 3);
    EXPECT_EQ(productName, QStringLiteral("Voxtrel Verozara"));
    EXPECT_EQ(engine, theAudioCtl.GetEngineInfo());
    EXPECT_FALSE(engine.isEmpty());

    // The answer installed above runs a second time and overwrites the three texts. Without audio
    // control the engine line turns empty, while the version, which comes from the application,
    // stays.
    m_app->m_components.audioCtl = nullptr;
    ASSERT_TRUE(m_frame->RouteCommand(kCmdAppAbout));
    EXPECT_EQ(engine, QString());
    EXPECT_EQ(fileVersion, m_app->m_strFileVersion);
}

TEST(AboutDialog, TheVersionTextsShowOnlyWhenAllFourAreThere)
{
    // The leading spaces in the product name and the file version are deliberate: the rows expect
    // both texts without them.
    const CVersionBlock whole{{QStringLiteral("ProductName"), QStringLiteral("  Voxtrel Verozara")},
                              {QStringLiteral("LegalCopyright"), QStringLiteral("Copyright (C) twk")},
                              {QStringLiteral("ProductVersion"), QStringLiteral("1.2")},
                              {QStringLiteral("FileVersion"), QStringLiteral(" 1.2.3.4")}};
    CVersionBlock noProductVersion = whole;
    noProductVersion.remove(QStringLiteral("ProductVersion"));
    CVersionBlock noCopyright = whole;
    noCopyright.remove(QStringLiteral("LegalCopyright"));
    struct SRow
    {
        const char* name;
        // No value stands for a version block that could not be had at all, as opposed to one that
        // lacks an entry.
        std::optional<CVersionBlock> block;
        const char* product;
        const char* version;
    };
    // One missing entry blanks the product and the version too, though both are present in the
    // block: it is all four or nothing.
    const SRow rows[] = {
        {"whole block", whole, "Voxtrel Verozara", "1.2.3.4"},
        {"no product version", noProductVersion, "", ""},
        {"no copyright", noCopyright, "", ""},
        {"no block", std::nullopt, "", ""},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CAboutDlg dialog;
        dialog.m_strEngineInfo = QStringLiteral("engine line");
        // Set before show, which is when the labels must have their texts.
        dialog.m_versionBlock = row.block;
        dialog.show();
        EXPECT_EQ(dialog.Label(CAboutDlg::kProductNameId)->text(), QString::fromLatin1(row.product));
        EXPECT_EQ(dialog.Label(CAboutDlg::kFileVersionId)->text(), QString::fromLatin1(row.version));
        EXPECT_EQ(dialog.Label(CAboutDlg::kCopyrightId)->text().isEmpty(), *row.product == '\0');
        // The engine line does not depend on the version block and shows in every row.
        EXPECT_EQ(dialog.Label(CAboutDlg::kEngineInfoId)->text(), QStringLiteral("engine line"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Voxtrel"));
    }
}

// ---- Commands that reach their handlers ----------------------------------------------------------------

TEST_F(SettingsCommands, SetSpeechAndTheUpdateCheckAreEnabledOnlyWithWhatTheyNeed)
{
    // The fixture leaves both commands without what they need, so they start out disabled.
    EXPECT_FALSE(m_frame->QueryCommand(kCmdSetSpeech).bEnabled);
    EXPECT_FALSE(m_frame->QueryCommand(kCmdCheckForUpdates).bEnabled);
    int checks = 0;
    // Setting the hook is enough to enable the command. The count then shows that the command runs
    // it exactly once.
    m_app->m_hooks.checkForUpdates = [&] { ++checks; };
    ASSERT_TRUE(m_frame->QueryCommand(kCmdCheckForUpdates).bEnabled);
    ASSERT_TRUE(m_frame->RouteCommand(kCmdCheckForUpdates));
    EXPECT_EQ(checks, 1);
    // These need no open book, since none has been created in this test.
    for (int id : {kCmdDefaultMetadata, kCmdShuttle, kCmdAutoSave, kCmdFont, kCmdAppAbout})
        EXPECT_TRUE(m_frame->QueryCommand(id).bEnabled) << id;
}
