#include "app/childframe.h"
#include "app/commands.h"
#include "app/joystick.h"
#include "app/lektoapp.h"
#include "app/mainframe.h"
#include "app/mountwatcher.h"
#include "app/openrequest.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/nav/pagemap.h"
#include "model/nav/pagepoint.h"
#include "platform/audio/fakeaudioengine.h"
#include "platform/speech/recordingspeechbackend.h"
#include "tests/app/accessiblenames.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace
{
// A folder of the test run, kept as it is (an open-request socket path must stay short).
QString FrameTestFolder(const QString& name)
{
    const QString path = TestRunDir() + QStringLiteral("/") + name;
    QDir().mkpath(path);
    return path;
}

constexpr int kCmdAutoSyncId = 33013; // handled by the document, and by the test view while it is active
constexpr int kCmdGenerateId = kCmdGenerateAudio; // "&Generate Audio from Text", the test view's as well
constexpr int kTestViewKind = 3;

// A view of the audio kind that records what reaches it and answers 33013 itself.
class CTestView : public QWidget, public CDocView, public CCmdTarget, public CFrameMessageTarget
{
public:
    explicit CTestView(CLektoDoc& doc) : m_doc(doc) { m_doc.AddView(this); }
    ~CTestView() override { m_doc.RemoveView(this); }
    void OnUpdate(CDocView*, quint32 hint, void*) override { hints.push_back(hint); }
    int GetViewKind() const override { return kTestViewKind; }
    int GetOpenViewBit() const override { return 0; }
    int OnFrameMessage(int message) override
    {
        messages.push_back(message);
        return 0;
    }
    bool OnCmdMsg(int id) override
    {
        routed.push_back(id);
        if (id != kCmdAutoSyncId && id != kCmdScrubEnd && id != kCmdGenerateId)
            return false;
        commands.push_back(id);
        return true;
    }
    bool OnUpdateCmdUI(int id, SCmdState&) override
    {
        return id == kCmdAutoSyncId || id == kCmdScrubEnd || id == kCmdGenerateId;
    }

    CLektoDoc& m_doc;
    std::vector<quint32> hints;
    std::vector<int> commands;
    // Every command routed to the view, handled or not, and the frame's messages.
    std::vector<int> routed;
    std::vector<int> messages;
};

// Every dialog of the document is there (none is shown by these tests).
class CAllDocDialogs : public CDocDialogs
{
public:
    bool HasDialog(int) const override { return true; }
    bool RunGotoPage(QString&) override
    {
        ++m_nGotoPageShown;
        if (m_whileGotoPageShown)
            m_whileGotoPageShown();
        return false;
    }
    int m_nGotoPageShown = 0;
    // What happens while Go To Page is up (the dialog's own event loop).
    std::function<void()> m_whileGotoPageShown;
};

class MainFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDocDialogs(&m_dialogs);
        auto engine = std::make_unique<CFakeAudioEngine>();
        theAudioCtl.AttachEngine(std::move(engine));
        theAudioCtl.SetTempFolder(FrameTestFolder(QStringLiteral("frame-engine")));
        ASSERT_EQ(theAudioCtl.InitEngine(), 1);
        m_app = std::make_unique<CLektoApp>();
        m_app->m_components.audioCtl = &theAudioCtl;
        m_app->m_hooks.forgetBooksUnder = [this](const QString& root) { forgotten << root; };
        m_app->m_hooks.discArrived = [this](const QString& root) { arrived << root; };
        CChildFrame::SetViewFactory(kTestViewKind, [](int, CLektoDoc& doc) { return new CTestView(doc); });
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(m_frame->LoadFrame());
        m_frame->resize(1000, 800);
        m_frame->show();
        m_doc = std::make_unique<CLektoDoc>();
    }

    void TearDown() override
    {
        m_frame.reset();
        m_doc.reset();
        CChildFrame::SetViewFactory(kTestViewKind, {});
        m_app.reset();
        theAudioCtl.DetachEngine();
        SetDocDialogs(nullptr);
    }

    // Opens a frame of the kind for the test book and makes it the active one.
    CChildFrame* OpenFrame(int kind)
    {
        EXPECT_TRUE(m_frame->CreateViewFrame(*m_doc, kind));
        auto* child = qobject_cast<CChildFrame*>(m_frame->MdiArea()->subWindowList().constLast());
        m_frame->MdiArea()->setActiveSubWindow(child);
        return child;
    }

    CTestView* ViewOf(CChildFrame* child) { return dynamic_cast<CTestView*>(child->GetActiveView()); }

    // A frame of the test view on a book of three pages, and the toolbar's Prior Page with its button.
    struct SPagedBook
    {
        CChildFrame* child = nullptr;
        QAction* prior = nullptr;
        QWidget* button = nullptr;
    };
    SPagedBook OpenPagedBook()
    {
        SPagedBook book;
        book.child = OpenFrame(kTestViewKind);
        for (int i = 0; i < 3; ++i)
            m_doc->m_pageMap.Add(std::make_unique<CPagePoint>());
        for (QAction* action : m_frame->m_pToolBar->actions())
            if (action->data().toInt() == kCmdPreviousPage)
                book.prior = action;
        book.button = book.prior ? m_frame->m_pToolBar->widgetForAction(book.prior) : nullptr;
        return book;
    }

    // Sends a key press (and its release) to a widget of the main window, as the window system would.
    bool Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = m_frame->MdiArea();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        press.setAccepted(false);
        QApplication::sendEvent(target, &press);
        const bool consumed = press.isAccepted();
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &release);
        return consumed;
    }

    std::unique_ptr<CLektoApp> m_app;
    CAllDocDialogs m_dialogs;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CLektoDoc> m_doc;
    QStringList forgotten;
    QStringList arrived;
};

QMenu* TopMenu(QMenuBar* bar, const QString& title)
{
    for (QAction* action : bar->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}
} // namespace

TEST(KeyTable, KeysSendTheirTableCommands)
{
    struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int command;
    } cases[] = {
        {Qt::Key_P, Qt::ControlModifier, 32940}, // listed twice: never 57607
        {Qt::Key_F4, Qt::NoModifier, 33103},
        {Qt::Key_F11, Qt::NoModifier, 33121},
        {Qt::Key_F12, Qt::NoModifier, 33124},
        {Qt::Key_Delete, Qt::NoModifier, 57635},
        {Qt::Key_F5, Qt::ControlModifier, 33011},
        {Qt::Key_Escape, Qt::NoModifier, 33103},
        {Qt::Key_Escape, Qt::AltModifier, 0},
        {Qt::Key_BracketLeft, Qt::NoModifier, 32980},
        // The shifted bracket key gives a brace on a US keyboard: still the bracket key's entry.
        {Qt::Key_BraceLeft, Qt::ControlModifier | Qt::ShiftModifier, 33081},
        {Qt::Key_BracketLeft, Qt::ControlModifier | Qt::ShiftModifier, 33081},
        {Qt::Key_Comma, Qt::ControlModifier, 33085},
        {Qt::Key_QuoteLeft, Qt::ControlModifier, 32938},
        {Qt::Key_1, Qt::ControlModifier, 32932},
        {Qt::Key_L, Qt::ControlModifier | Qt::AltModifier, 33260},
        {Qt::Key_F1, Qt::KeypadModifier, 32789},
        {Qt::Key_Q, Qt::ControlModifier, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(MatchAccelerator(c.key, c.modifiers), c.command);
    }
}

TEST(KeyTable, PromptsAndToolTipsSplitAtTheLineBreak)
{
    EXPECT_EQ(CommandPrompt(33103), QStringLiteral("Stop the audio playback or recording."));
    EXPECT_EQ(CommandToolTip(33103), QStringLiteral("Stop"));
    EXPECT_EQ(CommandPrompt(32964), QStringLiteral("Go to the previous logical phrase."));
    EXPECT_TRUE(CommandToolTip(32964).isEmpty());
    EXPECT_TRUE(CommandPrompt(33011).isEmpty());
}

TEST_F(MainFrameTest, ACommandWithoutItsHandlerOrItsDialogIsDisabledAndLeavesItsKey)
{
    OpenFrame(kTestViewKind);
    // Three pages, the middle one current: there is a page before and after it.
    for (int i = 0; i < 3; ++i)
        m_doc->m_pageMap.Add(std::make_unique<CPagePoint>());
    m_doc->m_pageMap.m_nCurrent = 1;
    struct Row
    {
        int id;
        bool bDocumentEnables;
        bool bEnabled;
    } rows[] = {
        // The document answers the state of Go to Page in its map and runs it with the navigate commands.
        {kCmdGotoPage, true, true},
        {kCmdBookmarkList, false, false},
        // Handlers of the document's own.
        {kCmdPageInfo, true, true},
        {kCmdAutoAdvance, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.id);
        SCmdState state;
        ASSERT_TRUE(m_doc->OnUpdateCommand(row.id, state));
        EXPECT_EQ(state.bEnabled, row.bDocumentEnables);
        EXPECT_EQ(m_frame->QueryCommand(row.id).bEnabled, row.bEnabled);
    }
    // Its key runs it: the document shows the Go to Page dialog. The toolbar's page buttons are enabled and
    // run it too.
    EXPECT_TRUE(Press(Qt::Key_G, Qt::ControlModifier));
    EXPECT_EQ(m_dialogs.m_nGotoPageShown, 1);
    m_frame->UpdateIdle();
    QAction* button = nullptr;
    for (QToolBar* bar : m_frame->findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
        {
            if (action->data().toInt() == kCmdNextPage || action->data().toInt() == kCmdPreviousPage)
            {
                EXPECT_TRUE(action->isEnabled()) << action->data().toInt();
            }
            if (action->data().toInt() == kCmdGotoPage)
                button = action;
        }
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    button->trigger();
    EXPECT_EQ(m_dialogs.m_nGotoPageShown, 2);

    // Without the program's dialogs the commands that would show one are disabled.
    SetDocDialogs(nullptr);
    for (const int id : {kCmdPageInfo, kCmdSaveAs, kCmdMetaData, kCmdProperties, kCmdAboutBook, kCmdFileOpen})
        EXPECT_FALSE(m_frame->QueryCommand(id).bEnabled) << id;
    EXPECT_TRUE(m_frame->QueryCommand(kCmdAutoAdvance).bEnabled);
    SetDocDialogs(&m_dialogs);
}

TEST_F(MainFrameTest, AToolbarClickMeetsItsButtonAsTheCommandStandsNotAsTheLastRefreshLeftIt)
{
    const auto [child, prior, button] = OpenPagedBook();
    ASSERT_NE(button, nullptr);
    struct Row
    {
        int refreshedAt;
        int clickedAt;
        bool bRouted;
    } rows[] = {
        // Go To Page from the first page to the last: the button the refresh left disabled takes the click.
        {0, 2, true},
        // Back on the first page: the button the refresh left enabled has nothing to go to.
        {2, 0, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.refreshedAt);
        m_doc->m_pageMap.m_nCurrent = row.refreshedAt;
        m_frame->UpdateIdle();
        EXPECT_EQ(prior->isEnabled(), row.refreshedAt > 0);
        m_doc->m_pageMap.m_nCurrent = row.clickedAt;
        ViewOf(child)->routed.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(std::count(ViewOf(child)->routed.begin(), ViewOf(child)->routed.end(), kCmdPreviousPage),
                  row.bRouted ? 1 : 0);
    }
}

TEST_F(MainFrameTest, TheToolbarFollowsInputAndCommandsOnceTheEventLoopWaitsAndNothingElse)
{
    const auto [child, prior, button] = OpenPagedBook();
    ASSERT_NE(button, nullptr);
    // The timed refresh is held off: only the refresh after input can show a change here.
    int timed = 0;
    for (QTimer* timer : m_frame->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (timer->interval() == 250)
        {
            timer->stop();
            ++timed;
        }
    ASSERT_EQ(timed, 1);
    // Runs the event loop until it would wait (once).
    const auto untilTheLoopWaits = []
    {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    };
    struct Row
    {
        const char* name;
        std::function<void()> input;
        bool bFollows;
    } rows[] = {
        // A change with neither input nor a command waits for the timed refresh.
        {"nothing", [] {}, false},
        {"a key the program does not take", [this] { Press(Qt::Key_F20); }, true},
        {"Shift alone, before the key it goes with", [this] { Press(Qt::Key_Shift, Qt::ShiftModifier); },
         false},
        {"a click beside the toolbar", [this] { QTest::mouseClick(m_frame->statusBar(), Qt::LeftButton); },
         true},
        {"a command", [this] { m_frame->RouteCommand(kCmdAutoSyncId); }, true},
        {"a joystick message", [this] { m_frame->SendToActiveView(1); }, true},
        // The toolbar's or the menu's Go To Page: the states are refreshed while its dialog is up, on the
        // first page, and the move comes after.
        {"a command that ran a dialog",
         [&]
         {
             m_dialogs.m_whileGotoPageShown = [&]
             {
                 m_doc->m_pageMap.m_nCurrent = 0;
                 untilTheLoopWaits();
                 m_doc->m_pageMap.m_nCurrent = 2;
             };
             m_frame->RouteCommand(kCmdGotoPage);
             m_dialogs.m_whileGotoPageShown = {};
         },
         true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_doc->m_pageMap.m_nCurrent = 0;
        m_frame->UpdateIdle();
        untilTheLoopWaits();
        ASSERT_FALSE(prior->isEnabled());
        // The move the input makes (Go To Page from the first page to the last).
        m_doc->m_pageMap.m_nCurrent = 2;
        row.input();
        EXPECT_FALSE(prior->isEnabled()) << "refreshed before the input was handled";
        untilTheLoopWaits();
        EXPECT_EQ(prior->isEnabled(), row.bFollows);
        // A screen reader reads the same.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->state().disabled, !row.bFollows);
    }
    EXPECT_EQ(ViewOf(child)->messages, std::vector<int>{1});
}

TEST_F(MainFrameTest, AFastChordIsNotTakenForTheModifierBeforeIt)
{
    OpenFrame(kTestViewKind);
    m_doc->m_pageMap.Add(std::make_unique<CPagePoint>());
    m_doc->m_pageMap.m_nCurrent = 0;
    // The window system gives the keys of a fast chord one time stamp, and each event is made where the one
    // before it was.
    std::optional<QKeyEvent> event;
    const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
    {
        event.emplace(type, key, modifiers);
        event->setTimestamp(5000);
        event->setAccepted(false);
        QApplication::sendEvent(m_frame->MdiArea(), &*event);
        return event->isAccepted();
    };
    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE(round);
        send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier));
        EXPECT_EQ(m_dialogs.m_nGotoPageShown, round);
        send(QEvent::KeyRelease, Qt::Key_G, Qt::ControlModifier);
        send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    }
}

TEST_F(MainFrameTest, NoBookShowsMenu142AndDocumentKeysDoNothing)
{
    EXPECT_EQ(m_frame->CurrentMenu(), kMenuNoBook);
    EXPECT_EQ(TopMenu(m_frame->menuBar(), QStringLiteral("&Edit")), nullptr);
    // Lock Book is the document's: without a book it is disabled and its key is not taken.
    EXPECT_FALSE(m_frame->QueryCommand(33260).bEnabled);
    EXPECT_FALSE(Press(Qt::Key_L, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_TRUE(m_frame->QueryCommand(kCmdFileOpen).bEnabled);
    EXPECT_TRUE(m_frame->QueryCommand(kCmdOpenBook).bEnabled);

    EXPECT_EQ(TheAppCore().GetActiveBook(), nullptr);
    OpenFrame(4);
    EXPECT_EQ(m_frame->CurrentMenu(), kMenuBook);
    EXPECT_EQ(TheAppCore().GetActiveBook(), m_doc.get());
    EXPECT_NE(TopMenu(m_frame->menuBar(), QStringLiteral("&Edit")), nullptr);
    EXPECT_TRUE(m_frame->QueryCommand(33260).bEnabled);
}

TEST_F(MainFrameTest, ACommandOfViewAndDocumentGoesToTheActiveView)
{
    CChildFrame* audio = OpenFrame(kTestViewKind);
    CTestView* view = ViewOf(audio);
    ASSERT_NE(view, nullptr);
    SCmdState before;
    ASSERT_TRUE(m_doc->OnUpdateCommand(kCmdAutoSyncId, before));

    EXPECT_TRUE(Press(Qt::Key_F5, Qt::ShiftModifier));
    EXPECT_EQ(view->commands, std::vector<int>{kCmdAutoSyncId});
    SCmdState after;
    m_doc->OnUpdateCommand(kCmdAutoSyncId, after);
    EXPECT_EQ(after.bChecked, before.bChecked);

    // Another view active: the document answers.
    OpenFrame(4);
    EXPECT_TRUE(Press(Qt::Key_F5, Qt::ShiftModifier));
    EXPECT_EQ(view->commands.size(), 1u);
    m_doc->OnUpdateCommand(kCmdAutoSyncId, after);
    EXPECT_NE(after.bChecked, before.bChecked);
}

TEST_F(MainFrameTest, AnUnhandledCommandIsDisabledAndItsKeyInert)
{
    CChildFrame* audio = OpenFrame(kTestViewKind);
    EXPECT_FALSE(m_frame->QueryCommand(33011).bEnabled);
    EXPECT_FALSE(Press(Qt::Key_F5, Qt::ControlModifier));
    EXPECT_FALSE(m_frame->RouteCommand(33011));
    EXPECT_TRUE(ViewOf(audio)->commands.empty());
}

TEST_F(MainFrameTest, EscStopsTheActiveBookUnlessAltIsHeld)
{
    CChildFrame* audio = OpenFrame(kTestViewKind);
    CTestView* view = ViewOf(audio);
    EXPECT_TRUE(Press(Qt::Key_Escape));
    ASSERT_EQ(view->hints.size(), 1u);
    EXPECT_EQ(view->hints[0], kHintStop);
    // The Ctrl key's release ends scrubbing in the active view.
    EXPECT_EQ(view->commands, std::vector<int>{});
    Press(Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(view->commands, std::vector<int>{kCmdScrubEnd});

    view->hints.clear();
    EXPECT_FALSE(Press(Qt::Key_Escape, Qt::AltModifier));
    EXPECT_TRUE(view->hints.empty());
}

TEST_F(MainFrameTest, EscWithoutABookReachesTheKeyTable)
{
    // 33103 has no handler without a book, so the key is not taken and nothing stops.
    EXPECT_FALSE(Press(Qt::Key_Escape));
}

TEST_F(MainFrameTest, KeysOfOtherWindowsAreLeftAlone)
{
    CChildFrame* audio = OpenFrame(kTestViewKind);
    QLineEdit other; // a window of its own, as a dialog is
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::ShiftModifier);
    QApplication::sendEvent(&other, &press);
    EXPECT_TRUE(ViewOf(audio)->commands.empty());
}

// While a menu is open a letter picks its item: no key of the frame's table runs, wherever the key arrives.
TEST_F(MainFrameTest, KeysWhileAMenuIsOpenAreTheMenus)
{
    CChildFrame* audio = OpenFrame(kTestViewKind);
    CTestView* view = ViewOf(audio);
    QMenu* tools = TopMenu(m_frame->menuBar(), QStringLiteral("&Tools"));
    ASSERT_NE(tools, nullptr);
    tools->popup(m_frame->mapToGlobal(QPoint(10, 10)));
    ASSERT_EQ(QApplication::activePopupWidget(), tools);
    EXPECT_FALSE(Press(Qt::Key_F5, Qt::ShiftModifier));
    EXPECT_TRUE(view->commands.empty());
    tools->hide();
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(Press(Qt::Key_F5, Qt::ShiftModifier));
    EXPECT_EQ(view->commands, std::vector<int>{kCmdAutoSyncId});
}

// A menu opened from the menu bar by keyboard leaves the focus on the bar: a letter typed then is still the
// open menu's, not the key another menu shows beside its item ("G" beside Goto Page).
TEST_F(MainFrameTest, ALetterInAMenuOpenedFromTheBarPicksItsItem)
{
    CChildFrame* audio = OpenFrame(kTestViewKind);
    CTestView* view = ViewOf(audio);
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    m_frame->menuBar()->setFocus(Qt::ShortcutFocusReason);
    QMenu* tools = TopMenu(m_frame->menuBar(), QStringLiteral("&Tools"));
    ASSERT_NE(tools, nullptr);
    tools->popup(m_frame->mapToGlobal(QPoint(10, 10)));
    ASSERT_EQ(QApplication::activePopupWidget(), tools);
    ASSERT_EQ(QApplication::focusWidget(), m_frame->menuBar());
    QTest::keyClick(tools, Qt::Key_G);
    EXPECT_EQ(view->commands, std::vector<int>{kCmdGenerateId});
    EXPECT_EQ(m_dialogs.m_nGotoPageShown, 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(MainFrameTest, OpeningAMenuStopsTheBookAndSetsMenuOpen)
{
    CChildFrame* audio = OpenFrame(kTestViewKind);
    CTestView* view = ViewOf(audio);
    QMenu* audioMenu = TopMenu(m_frame->menuBar(), QStringLiteral("&Audio"));
    ASSERT_NE(audioMenu, nullptr);
    emit audioMenu->aboutToShow();
    EXPECT_TRUE(m_frame->m_bMenuOpen);
    EXPECT_EQ(view->hints, std::vector<quint32>{kHintStop});
    // The items' states come from the route: Insert Silence has no handler here, Show Meter is the
    // document's.
    for (QAction* action : audioMenu->actions())
    {
        if (ActionCommand(action) == 33162)
        {
            EXPECT_FALSE(action->isEnabled());
        }
        if (ActionCommand(action) == 33160)
        {
            EXPECT_TRUE(action->isEnabled());
        }
    }
    emit audioMenu->aboutToHide();
    EXPECT_FALSE(m_frame->m_bMenuOpen);
}

TEST_F(MainFrameTest, UseNotificationSoundsSwitchesTheSettingAndItsCheckMark)
{
    const bool before = AreSoundsEnabled();
    EXPECT_EQ(m_frame->QueryCommand(kCmdUseSounds).bChecked, before);
    ASSERT_TRUE(m_frame->RouteCommand(kCmdUseSounds));
    EXPECT_EQ(AreSoundsEnabled(), !before);
    EXPECT_EQ(m_frame->QueryCommand(kCmdUseSounds).bChecked, !before);
    m_frame->RouteCommand(kCmdUseSounds);
    EXPECT_EQ(AreSoundsEnabled(), before);
}

TEST_F(MainFrameTest, StatusPanesFollowTheDocumentAndLeaveUnreportedLockKeysBlank)
{
    OpenFrame(4);
    m_frame->UpdateIdle();
    SCmdState sync;
    m_doc->OnUpdateCommand(kCmdAutoSyncId, sync);
    EXPECT_EQ(m_frame->m_pIndicators[1]->text(), sync.bChecked ? QStringLiteral("SYNC") : QString());
    m_frame->RouteCommand(kCmdAutoSyncId);
    m_frame->UpdateIdle();
    EXPECT_EQ(m_frame->m_pIndicators[1]->text(), sync.bChecked ? QString() : QStringLiteral("SYNC"));
    // Offscreen there is no X server to report the lock keys.
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(m_frame->m_pIndicators[i]->text().isEmpty());
}

TEST_F(MainFrameTest, TheWindowMenuListsTheOpenFrames)
{
    OpenFrame(kTestViewKind);
    OpenFrame(4);
    QMenu* window = TopMenu(m_frame->menuBar(), QStringLiteral("&Window"));
    ASSERT_NE(window, nullptr);
    for (int shown = 0; shown < 2; ++shown)
    {
        emit window->aboutToShow();
        emit window->aboutToHide();
    }
    QStringList texts;
    for (QAction* action : window->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Cascade"), QStringLiteral("&Tile"),
                                  QStringLiteral("&Restore Default Layout"), QStringLiteral("&1 Audio"),
                                  QStringLiteral("&2 Contents")}));
}

TEST_F(MainFrameTest, MountsAreArrivalsOnlyWhileActiveAndRemovalsAlways)
{
    QByteArray table = "proc /proc proc rw 0 0\n/dev/sda1 / ext4 rw 0 0\n";
    CMountWatcher watcher([&] { return table; });
    QObject::connect(&watcher, &CMountWatcher::Arrived, m_frame.get(), &CMainFrame::OnMountArrived);
    QObject::connect(&watcher, &CMountWatcher::Removed, m_frame.get(), &CMainFrame::OnMountRemoved);
    watcher.Check();

    table += "/dev/sr0 /media/user/BOOK\\040ONE iso9660 ro 0 0\n/dev/sdb1 /mnt/data ext4 rw 0 0\n";
    QLineEdit other; // another window in front
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    watcher.Check();
    EXPECT_TRUE(arrived.isEmpty());

    table = "/dev/sda1 / ext4 rw 0 0\n";
    watcher.Check();
    EXPECT_EQ(forgotten, QStringList{QStringLiteral("/media/user/BOOK ONE")});

    QApplication::setActiveWindow(m_frame.get());
    table += "/dev/sdc1 /run/media/user/STICK vfat rw 0 0\n";
    watcher.Check();
    EXPECT_EQ(arrived, QStringList{QStringLiteral("/run/media/user/STICK")});
}

TEST_F(MainFrameTest, DiscsThatComeAndGoDuringALongOperationWaitForItsEnd)
{
    QByteArray table = "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /media/user/OLD iso9660 ro 0 0\n";
    CMountWatcher watcher([&] { return table; });
    QObject::connect(&watcher, &CMountWatcher::Arrived, m_frame.get(), &CMainFrame::OnMountArrived);
    QObject::connect(&watcher, &CMountWatcher::Removed, m_frame.get(), &CMainFrame::OnMountRemoved);
    watcher.Check();

    // The progress window is in front while the operation works on the book.
    ASSERT_NE(ShowProgress(true), nullptr);
    table = "/dev/sda1 / ext4 rw 0 0\n/dev/sdc1 /run/media/user/NEW vfat rw 0 0\n";
    watcher.Check();
    QCoreApplication::processEvents();
    EXPECT_TRUE(arrived.isEmpty());
    EXPECT_TRUE(forgotten.isEmpty());

    ShowProgress(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(arrived, QStringList{QStringLiteral("/run/media/user/NEW")});
    EXPECT_EQ(forgotten, QStringList{QStringLiteral("/media/user/OLD")});
}

TEST_F(MainFrameTest, TheDocumentSeesTheActiveViewAndClosesItsFrame)
{
    EXPECT_FALSE(m_frame->HasActiveChildFrame());
    EXPECT_EQ(m_frame->GetActiveView(), nullptr);
    CChildFrame* audio = OpenFrame(kTestViewKind);
    CDocView* view = audio->GetActiveDocView();
    EXPECT_TRUE(m_frame->HasActiveChildFrame());
    EXPECT_EQ(m_frame->GetActiveView(), view);
    ASSERT_EQ(m_doc->GetViews().size(), 1u);
    m_frame->CloseViewFrame(view);
    EXPECT_TRUE(m_doc->GetViews().empty());
    EXPECT_TRUE(m_frame->MdiArea()->subWindowList().isEmpty());
}

TEST_F(MainFrameTest, SwitchingToTheSameKindOnlyRenames)
{
    CChildFrame* child = OpenFrame(kTestViewKind);
    QWidget* view = child->GetActiveView();
    EXPECT_EQ(child->windowTitle(), QStringLiteral("Audio"));
    child->SwitchView(kTestViewKind, *m_doc);
    EXPECT_EQ(child->GetActiveView(), view);
    child->SwitchView(0, *m_doc);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("Text"));
    EXPECT_EQ(child->GetActiveDocView()->GetViewKind(), 0);
    child->SwitchView(5, *m_doc); // the waveform frame keeps its title
    EXPECT_EQ(child->windowTitle(), QStringLiteral("Text"));
    child->SwitchView(7, *m_doc);
    EXPECT_EQ(child->GetActiveDocView()->GetViewKind(), 5);
}

// A view a frame no longer shows still refers to its document: it goes with the frame at the latest, which
// goes before the document does, never after it.
TEST_F(MainFrameTest, AViewSwitchedOutGoesWithItsFrame)
{
    CChildFrame* child = OpenFrame(kTestViewKind);
    const QPointer<QWidget> old = child->GetActiveView();
    child->SwitchView(0, *m_doc);
    ASSERT_FALSE(old.isNull());
    EXPECT_FALSE(old->isVisible());
    m_frame->CloseDocumentFrames(*m_doc);
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(m_doc->GetViews().empty());
}

// Keys typed into a view, as the window system delivers them: the shortcuts of the child frame's own menu
// are served before the key press. Ctrl+W is the waveform view's key, not that menu's Close.
TEST_F(MainFrameTest, CtrlWInAViewShowsTheWaveformViewAndTheFrameStays)
{
    m_doc->m_nMainBuffer = theAudioCtl.CreateBuffer();
    ASSERT_EQ(theAudioCtl.Load(m_doc->m_nMainBuffer, WriteToneWav(QStringLiteral("frame-wave.wav"), 1000), 0),
              1);
    ASSERT_TRUE(theAudioCtl.IsPcmBuffer(m_doc->m_nMainBuffer));
    QApplication::setActiveWindow(m_frame.get());
    QPointer<CChildFrame> audio = OpenFrame(kTestViewKind);
    audio->GetActiveView()->setFocus();
    // Through the window, as the window system delivers keys: the shortcuts first, then the key press.
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_FALSE(audio.isNull());
    ASSERT_TRUE(audio->isVisible());
    EXPECT_EQ(ViewOf(audio)->routed, std::vector<int>{kCmdViewWave});
    const QList<QMdiSubWindow*> frames = m_frame->MdiArea()->subWindowList();
    ASSERT_EQ(frames.size(), 2);
    auto* wave = qobject_cast<CChildFrame*>(frames.constLast());
    ASSERT_NE(wave->GetActiveDocView(), nullptr);
    EXPECT_EQ(wave->GetActiveDocView()->GetViewKind(), kViewKindWave);

    // The platform's other Close keys still close the frame they are typed in.
    const QKeySequence ctrlF4(Qt::ControlModifier | Qt::Key_F4);
    if (!QKeySequence::keyBindings(QKeySequence::Close).contains(ctrlF4))
        GTEST_SKIP() << "Ctrl+F4 is no Close key on this platform";
    m_frame->MdiArea()->setActiveSubWindow(audio);
    audio->GetActiveView()->setFocus();
    QTest::keyClick(m_frame->windowHandle(), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(audio.isNull() || !audio->isVisible());
}

// Kinds whose own view is not built yet still answer their bit of "Views", so a close keeps the user's
// choice.
TEST_F(MainFrameTest, PlaceholderViewsKeepTheirBitOfViews)
{
    const struct
    {
        int kind;
        int bit;
    } rows[] = {{0, 0x1}, {1, 0x8}, {2, 0x4}, {4, 0x10}, {5, 0x20}, {6, 0}};
    for (const auto& row : rows)
    {
        CChildFrame* child = OpenFrame(row.kind);
        ASSERT_NE(child->GetActiveDocView(), nullptr) << row.kind;
        EXPECT_EQ(child->GetActiveDocView()->GetViewKind(), row.kind);
        EXPECT_EQ(child->GetActiveDocView()->GetOpenViewBit(), row.bit) << row.kind;
        m_frame->CloseViewFrame(child->GetActiveDocView());
    }
}

TEST_F(MainFrameTest, LayoutSavedAndRestoredThroughTheProfile)
{
    CChildFrame* child = OpenFrame(kTestViewKind);
    const QString name = QStringLiteral("Audio");
    // Without stored values: 33 %..99 % by 0 %..45 %.
    child->RestoreViewPosition(name);
    const QSize client = m_frame->MdiArea()->viewport()->size();
    EXPECT_EQ(child->geometry(), LayoutToRect(kViewRectDefault, client));
    const QRect restored = child->geometry();
    // Saving and restoring without a move gives back the same rectangle.
    child->SaveViewPosition(name);
    EXPECT_EQ(ReadViewRect(name).left, 3300);
    child->move(5, 5);
    child->RestoreViewPosition(name);
    EXPECT_EQ(child->geometry(), restored);

    // Dragged partly out to the left: that side saves 0.
    child->move(-40, 20);
    child->SaveViewPosition(name);
    EXPECT_EQ(ReadViewRect(name).left, 0);
}

TEST(ViewLayout, SaveAndRestoreAreStableOverFrameSizes)
{
    const QSize sizes[] = {{640, 480}, {1000, 800}, {1366, 700}, {1920, 1017}, {3840, 2100}, {101, 100}};
    const QRect rects[] = {{0, 0, 50, 40}, {10, 37, 333, 211}, {90, 90, 11, 10}};
    for (const QSize& client : sizes)
        for (const QRect& asked : rects)
        {
            const QRect rect(asked.x() * client.width() / 100, asked.y() * client.height() / 100,
                             asked.width() * client.width() / 400, asked.height() * client.height() / 400);
            SCOPED_TRACE(client.width());
            CViewRect layout{};
            ASSERT_TRUE(RectToLayout(rect, client, layout));
            EXPECT_EQ(LayoutToRect(layout, client), rect);
            CViewRect again{};
            ASSERT_TRUE(RectToLayout(LayoutToRect(layout, client), client, again));
            EXPECT_EQ(again.left, layout.left);
            EXPECT_EQ(again.bottom, layout.bottom);
        }
}

TEST(ViewLayout, TinyClientAreasSaveNothingAndStoredValuesAreClamped)
{
    CViewRect layout{1, 2, 3, 4};
    EXPECT_FALSE(RectToLayout(QRect(0, 0, 10, 10), QSize(0, 600), layout));
    EXPECT_FALSE(RectToLayout(QRect(0, 0, 10, 10), QSize(800, 40), layout));
    EXPECT_EQ(layout.left, 1);
    EXPECT_EQ(LayoutToRect({-500, 0, 25000, 4500}, QSize(1000, 800)), QRect(0, 0, 1000, 360));
}

TEST(OpenRequest, FramesAreReadByTheirLength)
{
    const auto frame = [](quint32 tag, quint32 length, const QByteArray& data)
    {
        QByteArray bytes(8, '\0');
        for (int i = 0; i < 4; ++i)
        {
            bytes[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
            bytes[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        }
        return bytes + data;
    };
    struct
    {
        QByteArray bytes;
        SOpenRequest::EState state;
        QString path;
    } cases[] = {
        {frame(57601, 1, QByteArray(1, '\0')), SOpenRequest::kOpen, QString()},
        {frame(57601, 4, "a/bc"), SOpenRequest::kOpen, QStringLiteral("a/bc")}, // unterminated
        {frame(57601, 2, "a/bc"), SOpenRequest::kOpen, QStringLiteral("a/")},   // never past the length
        {frame(57601, 10, "a/bc"), SOpenRequest::kIncomplete, QString()},
        {frame(57601, 0x10001, QByteArray(8, 'x')), SOpenRequest::kRefused, QString()},
        {frame(1234, 5, "book"), SOpenRequest::kRefused, QString()},
        {QByteArray("\x01\xE1\0", 3), SOpenRequest::kIncomplete, QString()},
        {MakeOpenRequest(QStringLiteral("/b/ök.opf#id7")), SOpenRequest::kOpen,
         QStringLiteral("/b/ök.opf#id7")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const SOpenRequest request = ParseOpenRequest(c.bytes);
        EXPECT_EQ(request.state, c.state);
        EXPECT_EQ(request.path, c.path);
    }
}

namespace
{
// Sends bytes to the server over the real socket and waits for its answer byte; -1 when none came.
int Ask(const QString& path, const QByteArray& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000))
        return -2;
    socket.write(bytes);
    socket.flush();
    QElapsedTimer timer;
    timer.start();
    while (socket.bytesAvailable() == 0 && socket.state() == QLocalSocket::ConnectedState &&
           timer.elapsed() < 3000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        socket.waitForReadyRead(10);
    }
    const QByteArray answer = socket.readAll();
    return answer.isEmpty() ? -1 : answer.at(0);
}

// The paths opened once the server's queued opens ran (an open follows its answer from the event loop).
QStringList OpenedAfterEvents(const QStringList& opened, int expected)
{
    QElapsedTimer timer;
    timer.start();
    while (opened.size() < expected && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return opened;
}
} // namespace

TEST(OpenRequest, TheServerAnswersOverTheSocket)
{
    const QString folder = FrameTestFolder(QStringLiteral("open-requests"));
    const QString path = folder + QStringLiteral("/voxtrel-open");
    // A leftover socket file nobody listens on is replaced.
    ASSERT_TRUE(WriteFileBytes(path, "stale"));
    QStringList opened;
    COpenRequestServer server([&](const QString& p) { opened << p; });
    ASSERT_TRUE(server.Listen(path));

    EXPECT_EQ(Ask(path, MakeOpenRequest(QString())), 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(Ask(path, MakeOpenRequest(QStringLiteral("/books/a.opf"), 1234)), 0);
    QByteArray oversize = MakeOpenRequest(QString(70000, QLatin1Char('x')));
    EXPECT_EQ(Ask(path, oversize), 0);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(Ask(path, MakeOpenRequest(QStringLiteral("/books/p.opf#id3"))), 1);
    EXPECT_EQ(OpenedAfterEvents(opened, 1), QStringList{QStringLiteral("/books/p.opf#id3")});

    // A second server at the live socket leaves it to the first.
    COpenRequestServer second([](const QString&) {});
    EXPECT_FALSE(second.Listen(path));
}

// A flood that takes every descriptor of the process makes the accept fail: the server rests instead of
// spinning, answers the waiting request once descriptors are free again, and goes on listening.
TEST(OpenRequest, TheServerOutlivesARunOutOfDescriptors)
{
    const QString folder = FrameTestFolder(QStringLiteral("open-flood"));
    const QString path = folder + QStringLiteral("/voxtrel-open");
    QStringList opened;
    COpenRequestServer server([&](const QString& p) { opened << p; });
    ASSERT_TRUE(server.Listen(path));

    // A real wait for the half second without descriptors (processEvents with a time limit returns at once
    // when nothing is pending, and a loop over it would measure its own spinning). It is used once before the
    // flood: the sanitizer's first check of a type needs a descriptor.
    QEventLoop rest;
    ASSERT_FALSE(rest.isRunning());

    // The client's socket exists before the descriptors run out; connecting it needs none.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int highest = ::dup(client);
    ASSERT_GE(highest, 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers{highest};
    for (int fd = ::dup(client); fd >= 0; fd = ::dup(client))
        fillers.push_back(fd);
    const bool bExhausted = errno == EMFILE;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const bool bConnected =
        ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const QByteArray request = MakeOpenRequest(QStringLiteral("/books/during-the-flood.opf"));
    const bool bWritten =
        bConnected && ::write(client, request.constData(), static_cast<size_t>(request.size())) ==
                          static_cast<ssize_t>(request.size());
    // Half a second without descriptors: the accepts fail, and the server does not spin on them.
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = ThreadCpuMilliseconds();
    QTimer::singleShot(500, &rest, &QEventLoop::quit);
    rest.exec();
    const double cpuUsed = ThreadCpuMilliseconds() - cpuStart;
    for (const int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(bExhausted);
    ASSERT_TRUE(bConnected);
    ASSERT_TRUE(bWritten);
    EXPECT_LT(cpuUsed, 250.0);

    // The waiting request is answered and carried out.
    char answer = 0;
    timer.restart();
    while (timer.elapsed() < 10000 && ::recv(client, &answer, 1, MSG_DONTWAIT) != 1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ::close(client);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(OpenedAfterEvents(opened, 1), QStringList{QStringLiteral("/books/during-the-flood.opf")});
    // And the server still listens.
    EXPECT_EQ(Ask(path, MakeOpenRequest(QStringLiteral("/books/after.opf"))), 1);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(server.SocketPath(), path);
}

// An open that takes longer than a connection may live (a message box answered late, a slow book), with a
// second request arriving meanwhile: both are answered at once, both are opened, and no connection is touched
// after its time ran out (under the sanitizers a write to a freed socket fails the test).
TEST(OpenRequest, AnOpenLongerThanTheConnectionsTimeIsAnsweredFirst)
{
    const QString folder = FrameTestFolder(QStringLiteral("open-slow"));
    const QString path = folder + QStringLiteral("/voxtrel-open");
    QStringList opened;
    bool bSecondAsked = false;
    int answerDuringOpen = -3;
    COpenRequestServer server(
        [&](const QString& p)
        {
            opened << p;
            if (bSecondAsked)
                return;
            bSecondAsked = true;
            // The second request is answered while the first open still waits.
            answerDuringOpen = Ask(path, MakeOpenRequest(QStringLiteral("/books/second.opf")));
            QEventLoop wait;
            QTimer::singleShot(7000, &wait, &QEventLoop::quit);
            wait.exec();
        });
    ASSERT_TRUE(server.Listen(path));
    EXPECT_EQ(Ask(path, MakeOpenRequest(QStringLiteral("/books/slow.opf"))), 1);
    EXPECT_EQ(OpenedAfterEvents(opened, 2),
              (QStringList{QStringLiteral("/books/slow.opf"), QStringLiteral("/books/second.opf")}));
    EXPECT_EQ(answerDuringOpen, 1);
    EXPECT_EQ(Ask(path, MakeOpenRequest(QStringLiteral("/books/after.opf"))), 1);
}

TEST_F(MainFrameTest, SelfVoicingTwiceEndsOffAndHoveredItemsAreSpokenWhileOn)
{
    CRecordingSpeechBackend* backend = nullptr;
    CSpeechEngine engine(
        [&]
        {
            auto recording = std::make_unique<CRecordingSpeechBackend>();
            backend = recording.get();
            return recording;
        });
    SetAppSpeech(&engine);
    ASSERT_EQ(g_bSelfVoicing, 0);

    ASSERT_TRUE(m_frame->RouteCommand(kCmdSelfVoicing));
    EXPECT_TRUE(ReadSetting(kAllowMsaa));
    EXPECT_TRUE(m_frame->QueryCommand(kCmdSelfVoicing).bChecked);
    EXPECT_TRUE(engine.IsSelfVoicingActive());

    backend->Clear();
    QMenu* settings = TopMenu(m_frame->menuBar(), QStringLiteral("Settin&gs"));
    ASSERT_NE(settings, nullptr);
    emit settings->hovered(settings->actions().first());
    bool spoken = false;
    for (const auto& call : backend->Calls())
        spoken = spoken || call.text1.contains(QStringLiteral("Automatically Advance SMIL"));
    EXPECT_TRUE(spoken);

    ASSERT_TRUE(m_frame->RouteCommand(kCmdSelfVoicing));
    EXPECT_FALSE(ReadSetting(kAllowMsaa));
    EXPECT_EQ(g_bSelfVoicing, 0);
    EXPECT_FALSE(m_frame->QueryCommand(kCmdSelfVoicing).bChecked);
    SetAppSpeech(nullptr);
}

// ---- Joystick, remote controller and engine messages
// --------------------------------------------------------

namespace
{
// Joystick states read one after the other; the last one again once they run out. A state of buttons -1
// fails the read.
class CScriptedJoystick : public CJoystickSource
{
public:
    explicit CScriptedJoystick(std::vector<SJoystickState>* states) : m_pStates(states) {}
    bool Read(SJoystickState& state) override
    {
        if (m_pStates->empty())
            return false;
        state = m_pStates->front();
        if (m_pStates->size() > 1)
            m_pStates->erase(m_pStates->begin());
        return state.dwButtons != 0xFFFFFFFFu;
    }
    std::vector<SJoystickState>* m_pStates;
};

// The poll over scripted states; what it sends, messages as they are and commands as -id, in order.
struct SPollRun
{
    std::vector<SJoystickState> states{SJoystickState{}};
    std::vector<int> sent;
    CJoystickPoll poll{std::make_unique<CScriptedJoystick>(&states),
                       [this](int message) { sent.push_back(message); },
                       [this](int command) { sent.push_back(-command); }};
    void Ticks(int count, SJoystickState state)
    {
        states = {state};
        for (int i = 0; i < count; ++i)
            poll.OnTick();
    }
    int Count(int message) const { return static_cast<int>(std::count(sent.begin(), sent.end(), message)); }
};

constexpr SJoystickState kIdle{32768, 0};
constexpr SJoystickState kButton(int n)
{
    return SJoystickState{32768, 1u << (n - 1)};
}
} // namespace

TEST(JoystickPoll, ButtonTwoHeldRepeatsEveryHundredMillisecondsUntilButtonThree)
{
    SPollRun run;
    ASSERT_TRUE(run.poll.Start());
    run.Ticks(1, kButton(2));
    run.Ticks(20, kButton(2));
    EXPECT_EQ(run.Count(CJoystickPoll::kButton2Held), 10);
    run.Ticks(1, SJoystickState{32768, (1u << 1) | (1u << 2)});
    EXPECT_EQ(run.Count(CJoystickPoll::kButton3), 1);
    const int held = run.Count(CJoystickPoll::kButton2Held);
    run.Ticks(10, SJoystickState{32768, (1u << 1) | (1u << 2)});
    EXPECT_EQ(run.Count(CJoystickPoll::kButton2Held), held);
    // A release of button 2 ends a hold as well.
    run.Ticks(1, kIdle);
    run.Ticks(1, kButton(2));
    EXPECT_TRUE(run.poll.IsButton2Held());
    run.Ticks(1, kIdle);
    EXPECT_FALSE(run.poll.IsButton2Held());
}

TEST(JoystickPoll, ButtonsActOncePerPressAndButtonFourShowsTheAudioViewFirst)
{
    SPollRun run;
    ASSERT_TRUE(run.poll.Start());
    run.Ticks(3, kButton(1));
    run.Ticks(1, kIdle);
    run.Ticks(2, kButton(1));
    EXPECT_EQ(run.sent, (std::vector<int>{8005, 8005}));
    run.sent.clear();
    run.Ticks(2, kButton(4));
    EXPECT_EQ(run.sent, (std::vector<int>{-32803, 8008}));
}

TEST(JoystickPoll, TheStickLeftForTwoPollsSendsOnceAndReArmsAfterTwoPollsOut)
{
    SPollRun run;
    ASSERT_TRUE(run.poll.Start());
    const SJoystickState left{1000, 0};
    run.Ticks(1, left);
    EXPECT_EQ(run.Count(CJoystickPoll::kStickLeft), 0);
    run.Ticks(5, left);
    EXPECT_EQ(run.Count(CJoystickPoll::kStickLeft), 1);
    // One poll out is not enough to arm it again.
    run.Ticks(1, kIdle);
    run.Ticks(3, left);
    EXPECT_EQ(run.Count(CJoystickPoll::kStickLeft), 1);
    run.Ticks(2, kIdle);
    run.Ticks(2, left);
    EXPECT_EQ(run.Count(CJoystickPoll::kStickLeft), 2);
}

TEST(JoystickPoll, AReadThatFailsEndsTheHoldAndNoJoystickMeansNoPoll)
{
    SPollRun run;
    ASSERT_TRUE(run.poll.Start());
    run.Ticks(2, kButton(2));
    ASSERT_TRUE(run.poll.IsButton2Held());
    // Unplugged with the button down: no release will ever be read.
    run.Ticks(1, SJoystickState{32768, 0xFFFFFFFFu});
    EXPECT_FALSE(run.poll.IsButton2Held());
    const int held = run.Count(CJoystickPoll::kButton2Held);
    run.Ticks(20, SJoystickState{32768, 0xFFFFFFFFu});
    EXPECT_EQ(run.Count(CJoystickPoll::kButton2Held), held);

    SPollRun broken;
    broken.states = {SJoystickState{32768, 0xFFFFFFFFu}};
    EXPECT_FALSE(broken.poll.Start());
    CJoystickPoll none(
        nullptr, [](int) {}, [](int) {});
    EXPECT_FALSE(none.Start());
}

TEST(DeviceJoystick, ReadsTheQueuedEventsAndFailsOnceTheDeviceIsGone)
{
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::unique_ptr<CDeviceJoystick> joystick = CDeviceJoystick::Adopt(fds[0]);
    ASSERT_NE(joystick, nullptr);
    const auto send = [&](quint8 type, quint8 number, qint16 value)
    {
        js_event event{};
        event.type = type;
        event.number = number;
        event.value = value;
        ASSERT_EQ(::write(fds[1], &event, sizeof event), static_cast<ssize_t>(sizeof event));
    };
    SJoystickState state;
    // Nothing queued yet: the centred state.
    ASSERT_TRUE(joystick->Read(state));
    EXPECT_EQ(state.nX, 32768);
    send(JS_EVENT_AXIS | JS_EVENT_INIT, 0, 0);
    send(JS_EVENT_BUTTON, 1, 1);
    send(JS_EVENT_AXIS, 0, -32767);
    send(JS_EVENT_AXIS, 1, 500);
    ASSERT_TRUE(joystick->Read(state));
    EXPECT_EQ(state.dwButtons, 0x2u);
    EXPECT_EQ(state.nX, 1);
    send(JS_EVENT_BUTTON, 1, 0);
    ASSERT_TRUE(joystick->Read(state));
    EXPECT_EQ(state.dwButtons, 0u);
    ::close(fds[1]);
    EXPECT_FALSE(joystick->Read(state));
}

TEST(RemoteKeys, EvenCodesSendTheirCommandsAndOddOrUnknownOnesNothing)
{
    const std::pair<int, int> rows[] = {{256, 33102}, {257, 0},     {258, 33103}, {264, 33159}, {282, 32932},
                                        {348, 32957}, {350, 32956}, {352, 32954}, {354, 32955}, {514, 33153},
                                        {536, 33154}, {544, 33151}, {560, 33152}, {284, 0},     {-2, 0}};
    for (const auto& [code, command] : rows)
        EXPECT_EQ(RemoteKeyCommand(code), command) << code;
}

TEST_F(MainFrameTest, RemoteKeysAndJoystickMessagesReachTheActiveViewOnly)
{
    // No child frame: dropped.
    EXPECT_EQ(m_frame->OnRemoteKey(256), 0);
    m_frame->SendToActiveView(CJoystickPoll::kButton1);
    // No joystick on this machine: no poll timer.
    EXPECT_EQ(m_frame->m_pJoystickTimer, nullptr);

    CTestView* view = ViewOf(OpenFrame(kTestViewKind));
    ASSERT_NE(view, nullptr);
    m_frame->OnRemoteKey(350);
    m_frame->OnRemoteKey(351);
    EXPECT_EQ(view->routed, std::vector<int>{32956});
    m_frame->SendToActiveView(CJoystickPoll::kButton3);
    EXPECT_EQ(view->messages, std::vector<int>{CJoystickPoll::kButton3});
    EXPECT_EQ(m_doc->m_nNavLevel, 1);
}

TEST_F(MainFrameTest, EngineNotificationsArrivePostedAtTheAudioViewOfTheActiveBook)
{
    m_frame->OnEngineEvent(5);
    CTestView* audio = ViewOf(OpenFrame(kTestViewKind));
    ASSERT_NE(audio, nullptr);
    OpenFrame(4);
    m_frame->OnEngineEvent(5);
    EXPECT_TRUE(audio->messages.empty());
    QApplication::processEvents();
    EXPECT_EQ(audio->messages, std::vector<int>{8004});
}

// A build works on the book behind the progress window: a joystick or remote press made meanwhile is dropped,
// not played back when the window hides, and the engine's notifications wait for the end as one.
TEST_F(MainFrameTest, PressesDuringALongOperationAreDroppedAndEngineNewsWaitsForItsEnd)
{
    std::vector<SJoystickState> states{kIdle};
    m_frame.reset();
    m_frame = std::make_unique<CMainFrame>();
    m_frame->m_openJoystick = [&states] { return std::make_unique<CScriptedJoystick>(&states); };
    ASSERT_TRUE(m_frame->LoadFrame());
    ASSERT_NE(m_frame->m_pJoystickTimer, nullptr);
    CTestView* view = ViewOf(OpenFrame(kTestViewKind));
    ASSERT_NE(view, nullptr);
    const auto press = [&](SJoystickState state)
    {
        states = {state};
        m_frame->m_pJoystick->OnTick();
        states = {kIdle};
        m_frame->m_pJoystick->OnTick();
    };
    const auto settle = []
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };

    ASSERT_NE(ShowProgress(true), nullptr);
    press(kButton(1));
    press(kButton(4));
    m_frame->OnRemoteKey(350);
    m_frame->OnEngineEvent(5);
    m_frame->OnEngineEvent(6);
    settle();
    EXPECT_TRUE(view->messages.empty());
    EXPECT_TRUE(view->routed.empty());
    ShowProgress(false);
    settle();
    EXPECT_EQ(view->messages, std::vector<int>{8004});
    EXPECT_TRUE(view->routed.empty());

    // Once it has ended, presses act at once.
    press(kButton(1));
    m_frame->OnRemoteKey(350);
    EXPECT_EQ(view->messages, (std::vector<int>{8004, CJoystickPoll::kButton1}));
    EXPECT_EQ(view->routed, std::vector<int>{32956});
    // The scripted joystick reads states of this test.
    m_frame.reset();
}

TEST_F(MainFrameTest, EveryControlAndMenuItemHasANameAndEveryKeyIsItsItemsShortcut)
{
    EXPECT_EQ(UnnamedControls(m_frame.get()), QStringList());
    for (const int menuId : {kMenuNoBook, kMenuBook})
    {
        QMenuBar bar;
        BuildMenuBar(bar, menuId);
        EXPECT_EQ(UnnamedControls(&bar), QStringList()) << menuId;
        std::vector<QAction*> actions;
        for (const QMenu* menu : bar.findChildren<QMenu*>())
            for (QAction* action : menu->actions())
                actions.push_back(action);
        // The key after the tab is the item's shortcut, which a screen reader says apart from the name.
        for (const SMenuRow& row : MenuRows(menuId))
        {
            if (row.nId <= 0 || !row.text)
                continue;
            const QString text = QString::fromUtf8(row.text);
            const qsizetype tab = text.indexOf(QLatin1Char('\t'));
            if (tab < 0 || text.mid(tab + 1).contains(QLatin1Char('&')))
                continue;
            bool bFound = false;
            for (const QAction* action : actions)
                if (ActionCommand(action) == row.nId && action->text() == text.left(tab))
                {
                    bFound = true;
                    EXPECT_FALSE(action->shortcut().isEmpty()) << row.text;
                }
            EXPECT_TRUE(bFound) << row.text;
        }
    }
}

// The letter after the "&" of a menu text (the key part after a tab counts, "Start Selection\t&["); 0
// without.
QChar MenuLetter(const QString& text)
{
    const QKeySequence mnemonic = QKeySequence::mnemonic(text);
    if (mnemonic.isEmpty())
        return QChar();
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i] == QLatin1Char('&') && text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toUpper();
    return QChar();
}

TEST(MenuLetters, EveryItemOfEveryMenuHasALetterOfItsOwn)
{
    QStringList problems;
    for (const int menuId : {kMenuNoBook, kMenuBook, kMenuAudioContext, kMenuWaveContext, kMenuTextContext,
                             kMenuNavContext, kMenuCodeContext, kMenuZedvalContext})
    {
        QMenuBar bar;
        QMenu context;
        std::vector<QMenu*> menus;
        if (menuId == kMenuNoBook || menuId == kMenuBook)
        {
            BuildMenuBar(bar, menuId);
            for (QMenu* menu : bar.findChildren<QMenu*>())
                menus.push_back(menu);
        }
        else
        {
            BuildContextMenu(context, menuId);
            menus.push_back(&context);
        }
        for (const QMenu* menu : menus)
        {
            QMap<QChar, QString> letters;
            for (const QAction* action : menu->actions())
            {
                // The grey place of the recent files, which the list of files replaces, runs nothing.
                if (action->isSeparator() || ActionCommand(action) == kCmdRecentFileFirst)
                    continue;
                const QChar letter = MenuLetter(action->text());
                if (letter.isNull())
                    problems << menu->title() + QStringLiteral(" > ") + action->text() +
                                    QStringLiteral(": none");
                else if (letters.contains(letter))
                    problems << menu->title() + QStringLiteral(" > ") + action->text() +
                                    QStringLiteral(": ") + letter + QStringLiteral(" also of ") +
                                    letters[letter];
                letters[letter] = action->text();
            }
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST(MenuLetters, SelfVoicingIsInBothSettingsMenus)
{
    for (const int menuId : {kMenuNoBook, kMenuBook})
    {
        bool bFound = false;
        for (const SMenuRow& row : MenuRows(menuId))
            bFound = bFound || row.nId == kCmdSelfVoicing;
        EXPECT_TRUE(bFound) << menuId;
    }
}

// A view with buttons whose letters the menu bar has too (Audio, Edit).
class CButtonView : public CTestView
{
public:
    explicit CButtonView(CLektoDoc& doc) : CTestView(doc)
    {
        auto* layout = new QVBoxLayout(this);
        m_pAdd = new QPushButton(QStringLiteral(" &Add List"), this);
        m_pEdit = new QPushButton(QStringLiteral("&Edit Item"), this);
        m_pField = new QLineEdit(this);
        layout->addWidget(m_pAdd);
        layout->addWidget(m_pEdit);
        layout->addWidget(m_pField);
    }
    QPushButton* m_pAdd = nullptr;
    QPushButton* m_pEdit = nullptr;
    QLineEdit* m_pField = nullptr;
};

TEST_F(MainFrameTest, AFocusedViewsButtonLettersComeBeforeTheMenuBars)
{
    CChildFrame::SetViewFactory(kTestViewKind, [](int, CLektoDoc& doc) { return new CButtonView(doc); });
    CChildFrame* child = OpenFrame(kTestViewKind);
    auto* view = dynamic_cast<CButtonView*>(child->GetActiveView());
    ASSERT_NE(view, nullptr);
    int added = 0;
    int edited = 0;
    QObject::connect(view->m_pAdd, &QPushButton::clicked, [&added] { ++added; });
    QObject::connect(view->m_pEdit, &QPushButton::clicked, [&edited] { ++edited; });
    view->m_pField->setFocus();
    QApplication::processEvents();
    const auto alt = [view](Qt::Key key)
    {
        // What the window system delivers: the shortcut override, then (when it was not taken by a
        // shortcut) the key press to the focused widget.
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::AltModifier);
        override.setAccepted(false);
        QApplication::sendEvent(view->m_pField, &override);
        QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier);
        QApplication::sendEvent(view->m_pField, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::AltModifier);
        QApplication::sendEvent(view->m_pField, &release);
        return override.isAccepted();
    };
    EXPECT_TRUE(alt(Qt::Key_A));
    EXPECT_TRUE(alt(Qt::Key_E));
    // A letter no button of the view has is left to the menu bar.
    EXPECT_FALSE(alt(Qt::Key_N));
    QElapsedTimer timer;
    timer.start();
    while ((added == 0 || edited == 0) && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(edited, 1);
    // The button's name is said without the blank its text starts with.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->m_pAdd)->text(QAccessible::Name),
              QStringLiteral("Add List"));
    m_frame.reset();
}

TEST_F(MainFrameTest, ScrollBarsBoxesAndListsAreNamedWhenTheyFirstShow)
{
    QDialog dialog(m_frame.get());
    auto* layout = new QFormLayout(&dialog);
    auto* kind = new QComboBox(&dialog);
    kind->addItems({QStringLiteral("audioNCX"), QStringLiteral("textNCX")});
    auto* list = new QListWidget(&dialog);
    for (int i = 0; i < 200; ++i)
        list->addItem(QString::number(i));
    auto* kindLabel = new QLabel(QStringLiteral("Book &Type:"), &dialog);
    kindLabel->setBuddy(kind);
    auto* listLabel = new QLabel(QStringLiteral("&Manifest List:"), &dialog);
    listLabel->setBuddy(list);
    auto* title = new QLineEdit(&dialog);
    auto* titleLabel = new QLabel(QStringLiteral("&Title: "), &dialog);
    titleLabel->setBuddy(title);
    layout->addRow(titleLabel, title);
    layout->addRow(kindLabel, kind);
    layout->addRow(listLabel, list);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(kind->accessibleName(), QStringLiteral("Book Type"));
    EXPECT_EQ(kind->view()->accessibleName(), QStringLiteral("Book Type"));
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Manifest List"));
    // A field is named by its label without the label's blank.
    EXPECT_EQ(title->accessibleName(), QStringLiteral("Title"));
    EXPECT_EQ(list->verticalScrollBar()->accessibleName(), QStringLiteral("Vertical scroll bar"));
    EXPECT_EQ(list->horizontalScrollBar()->accessibleName(), QStringLiteral("Horizontal scroll bar"));
    EXPECT_EQ(UnnamedControls(&dialog), QStringList());
}

TEST_F(MainFrameTest, TheWindowTitleNamesTheActiveBook)
{
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Voxtrel Verozara"));
    m_doc->m_bstrTitle = QStringLiteral("Don't Worry");
    OpenFrame(kTestViewKind);
    QElapsedTimer timer;
    timer.start();
    while (m_frame->windowTitle() == QStringLiteral("Voxtrel Verozara") && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(m_frame->windowTitle(), QStringLiteral("Don't Worry - Voxtrel Verozara"));
}
