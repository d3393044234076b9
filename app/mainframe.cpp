#include "app/mainframe.h"

#include "app/childframe.h"
#include "app/commands.h"
#include "app/joystick.h"
#include "app/lektoapp.h"
#include "app/lockkeys.h"
#include "app/mountwatcher.h"
#include "app/openrequest.h"
#include "app/recentfilelist.h"
#include "app/statusannouncement.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "document/speech/speechengine.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/progress.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QComboBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

namespace
{
CSpeechEngine* g_pAppSpeech = nullptr;

// Refresh period of the toolbar and the indicators while the program is idle, in milliseconds.
constexpr int kIdleUpdateMs = 250;
// The audio engine's notification, passed on to the audio view.
constexpr int kEngineNotify = 8004;

// A joystick's or remote controller's press means "now": one made while a long operation (a build) works on
// the book behind the progress window is dropped, not played back when the window hides.
bool DroppedWhileBusy(const char* source)
{
    if (!IsProgressBusy())
        return false;
    TraceLog(QStringLiteral("%1 ignored: a long operation is running.\n").arg(QLatin1String(source)));
    return true;
}

void UpdateAction(CMainFrame& frame, QAction* action)
{
    const int id = ActionCommand(action);
    if (id <= 0)
        return;
    const SCmdState state = frame.QueryCommand(id);
    action->setEnabled(state.bEnabled);
    if (state.bChecked)
        action->setCheckable(true);
    if (action->isCheckable())
        action->setChecked(state.bChecked);
}

// Input after which what the toolbar and the panes show may have changed, once it is handled: a key (a
// modifier alone waits for the key it goes with), the end of a click (a button takes it on its release), the
// wheel (which turns a box). Each other event would cost a refresh and change nothing.
bool MayChangeCommandStates(const QEvent& event)
{
    switch (event.type())
    {
    case QEvent::KeyPress:
        switch (static_cast<const QKeyEvent&>(event).key())
        {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return false;
        default:
            return true;
        }
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// A key an open menu takes as the letter of an item: one character typed without Ctrl or Meta.
bool IsMenuLetter(const QKeyEvent& event)
{
    const QString text = event.text();
    return text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace() &&
           !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

// What self voicing says for a control that takes the focus: its accessible name, else its own text.
QString WidgetSpeechText(const QWidget* widget)
{
    if (!widget)
        return {};
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (widget->isWindow())
        return widget->windowTitle();
    return {};
}
} // namespace

CSpeechEngine& AppSpeech()
{
    return g_pAppSpeech ? *g_pAppSpeech : theSpeechEngine;
}

void SetAppSpeech(CSpeechEngine* engine)
{
    g_pAppSpeech = engine;
}

CMainFrame::CMainFrame()
{
    setObjectName(QStringLiteral("CVXProducerMainWnd"));
    setWindowTitle(QStringLiteral("Voxtrel Verozara"));
    m_pMdiArea = new QMdiArea(this);
    // A screen reader names the area after what it holds.
    m_pMdiArea->setAccessibleName(QStringLiteral("Book Views"));
    setCentralWidget(m_pMdiArea);
    setAcceptDrops(true);
    SetMenu(kMenuNoBook);
    // The current child frame, not the active one: that is null whenever another program is in front.
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this,
            [this] { SetMenu(m_pMdiArea->currentSubWindow() ? kMenuBook : kMenuNoBook); });
}

CMainFrame::~CMainFrame()
{
    // The child windows close while the base class goes: they must no longer reach this half-gone object.
    m_pMdiArea->disconnect(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->disconnect(this);
    qApp->removeEventFilter(this);
    if (&TheDocFrame() == this)
    {
        SetDocFrame(nullptr);
        TheAppCore().SetActiveBookHook({}, {});
    }
    TraceLog(QStringLiteral("Destroying mainframe window.\n"));
    TraceLog(QStringLiteral("OK.\n"));
    TraceLog(QStringLiteral("Destroying main frame window class.\n"));
    TraceLog(QStringLiteral("OK.\n"));
}

bool CMainFrame::LoadFrame()
{
    TraceLog(QStringLiteral("Creating toolbar.\n"));
    m_pToolBar = addToolBar(QStringLiteral("Standard"));
    m_pToolBar->setObjectName(QStringLiteral("toolbar142"));
    m_pToolBar->setIconSize(QSize(17, 15));
    for (const int id : ToolbarButtons())
    {
        if (id == 0)
        {
            m_pToolBar->addSeparator();
            continue;
        }
        // The button's text is its accessible name; the tip shows on hover.
        QAction* action = m_pToolBar->addAction(CommandName(id));
        action->setData(id);
        action->setToolTip(CommandToolTip(id));
        action->setStatusTip(CommandPrompt(id));
        connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    }
    // The button that opens the buttons a narrow window cannot show has no text of its own.
    if (auto* more = m_pToolBar->findChild<QAbstractButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("More Buttons"));
    QStatusBar* bar = statusBar();
    m_pAnnouncement = new CStatusAnnouncement(bar);
    const QString indicators[] = {LoadString(kPaneAutoAdvance), LoadString(kPaneAutoSync),
                                  QStringLiteral("CAP"), QStringLiteral("NUM"), QStringLiteral("SCRL")};
    for (int i = 0; i < 5; ++i)
    {
        m_pIndicators[i] = new QLabel(bar);
        // Each pane is as wide as its text, shown or not; the lock-key panes stay blank where the window
        // system does not report the lock keys.
        m_pIndicators[i]->setMinimumWidth(m_pIndicators[i]->fontMetrics().horizontalAdvance(indicators[i]) +
                                          8);
        m_pIndicators[i]->setProperty("vxIndicator", indicators[i]);
        bar->addPermanentWidget(m_pIndicators[i]);
    }

    SetDocFrame(this);
    // The active book of the whole program is the document of the current child frame.
    TheAppCore().SetActiveBookHook([this] { return ActiveDocument(); },
                                   [](const CLektoDoc& book) { return book.m_bstrBookFolder; });
    qApp->installEventFilter(this);
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, &CMainFrame::UpdateIdle);
    idle->start(kIdleUpdateMs);
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
            &CMainFrame::RefreshAfterInput);

    m_pOpenRequests = new COpenRequestServer([this](const QString& path) { OpenFile(path); }, this);
    m_pOpenRequests->Listen();
    m_pMountWatcher = new CMountWatcher({}, this);
    connect(m_pMountWatcher, &CMountWatcher::Arrived, this, &CMainFrame::OnMountArrived);
    connect(m_pMountWatcher, &CMountWatcher::Removed, this, &CMainFrame::OnMountRemoved);
    connect(m_pMountWatcher, &CMountWatcher::Checked, this, &CMainFrame::OnMountsChecked);
    m_pMountWatcher->Start();

    // A joystick, when one is there, is polled every 50 ms; its messages and commands go to the active view.
    std::unique_ptr<CJoystickSource> joystick =
        m_openJoystick ? m_openJoystick() : std::unique_ptr<CJoystickSource>(CDeviceJoystick::Open());
    m_pJoystick = std::make_unique<CJoystickPoll>(
        std::move(joystick),
        [this](int message)
        {
            if (!DroppedWhileBusy("Joystick message"))
                SendToActiveView(message);
        },
        [this](int command)
        {
            if (GetActiveView() && !DroppedWhileBusy("Joystick command"))
                RouteCommand(command);
        });
    if (m_pJoystick->Start())
    {
        m_pJoystickTimer = new QTimer(this);
        connect(m_pJoystickTimer, &QTimer::timeout, this, [this] { m_pJoystick->OnTick(); });
        m_pJoystickTimer->start(CJoystickPoll::kTickMs);
    }
    // The audio engine's remote-controller keys and notifications arrive posted, on this thread.
    if (CAudioCtl* audio = theApp ? theApp->m_components.audioCtl : nullptr)
    {
        connect(audio, &CAudioCtl::RemoteKey, this, [this](int keyCode) { OnRemoteKey(keyCode); });
        connect(audio, &CAudioCtl::EngineNotify, this, [this](int value) { OnEngineEvent(value); });
    }

    TraceLog(QStringLiteral("Starting TTS.\n"));
    if (theApp && theApp->m_components.startSpeechEngine && !theApp->m_components.startSpeechEngine())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    return true;
}

// ---- Menus
// ---------------------------------------------------------------------------------------------------

void CMainFrame::SetMenu(int menuId)
{
    if (menuId == m_nMenu)
        return;
    m_nMenu = menuId;
    m_nOpenMenus = 0;
    m_bMenuOpen = false;
    BuildMenuBar(*menuBar(), menuId);
    for (QAction* top : menuBar()->actions())
        if (top->menu())
            HookMenu(top->menu());
}

void CMainFrame::HookMenu(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { OnMenuShown(menu); });
    connect(menu, &QMenu::aboutToHide, this, &CMainFrame::OnMenuHidden);
    connect(menu, &QMenu::hovered, this, &CMainFrame::OnMenuHovered);
    connect(menu, &QMenu::triggered, this,
            [this](QAction* action)
            {
                if (const int id = ActionCommand(action); id > 0 && action->isEnabled())
                    RouteCommand(id);
            });
    for (QAction* action : menu->actions())
        if (action->menu())
        {
            // A sub-menu's items are triggered through it and also reach the parent's triggered signal;
            // only the parent menu's connection runs them.
            QMenu* sub = action->menu();
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { OnMenuShown(sub); });
            connect(sub, &QMenu::aboutToHide, this, &CMainFrame::OnMenuHidden);
            connect(sub, &QMenu::hovered, this, &CMainFrame::OnMenuHovered);
        }
}

int CMainFrame::TrackContextMenu(int menuId, const QPoint& globalPos)
{
    QMenu menu(this);
    BuildContextMenu(menu, menuId);
    connect(&menu, &QMenu::aboutToShow, this, [this, &menu] { OnMenuShown(&menu); });
    connect(&menu, &QMenu::aboutToHide, this, &CMainFrame::OnMenuHidden);
    connect(&menu, &QMenu::hovered, this, &CMainFrame::OnMenuHovered);
    const QAction* chosen = menu.exec(globalPos);
    const int id = ActionCommand(chosen);
    if (id > 0 && chosen->isEnabled())
        RouteCommand(id);
    return id;
}

void CMainFrame::ListWindows(QMenu* menu)
{
    for (QAction* action : menu->actions())
        if (action->property("vxWindowItem").toBool())
        {
            menu->removeAction(action);
            action->deleteLater();
        }
    const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList();
    if (windows.isEmpty())
        return;
    menu->addSeparator()->setProperty("vxWindowItem", true);
    int number = 1;
    for (QMdiSubWindow* window : windows)
    {
        QAction* item = menu->addAction(QStringLiteral("&%1 %2").arg(number++).arg(window->windowTitle()));
        item->setProperty("vxWindowItem", true);
        item->setCheckable(true);
        item->setChecked(window == m_pMdiArea->currentSubWindow());
        connect(item, &QAction::triggered, this,
                [this, window = QPointer<QMdiSubWindow>(window)]
                {
                    if (window)
                        m_pMdiArea->setActiveSubWindow(window);
                });
    }
}

void CMainFrame::ListRecentFiles(QMenu* menu)
{
    QAction* placeholder = nullptr;
    for (QAction* action : menu->actions())
        if (action->property("vxRecentItem").toBool())
        {
            menu->removeAction(action);
            action->deleteLater();
        }
        else if (ActionCommand(action) == kCmdRecentFileFirst)
            placeholder = action;
    if (!placeholder)
        return;
    const CRecentFileList* list = theApp ? theApp->m_pRecentFileList.get() : nullptr;
    const int count =
        list ? std::min<int>(list->Files().size(), kCmdRecentFileLast - kCmdRecentFileFirst + 1) : 0;
    // Without recent files the placeholder shows, greyed by its state.
    placeholder->setVisible(count == 0);
    for (int i = 0; i < count; ++i)
    {
        auto* item = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(list->GetDisplayName(i)), menu);
        item->setData(kCmdRecentFileFirst + i);
        item->setStatusTip(list->Files().at(i));
        item->setProperty("vxRecentItem", true);
        menu->insertAction(placeholder, item);
    }
}

void CMainFrame::OnMenuShown(QMenu* menu)
{
    if (menu->title() == QLatin1String("&Window") && m_nMenu == kMenuBook)
        ListWindows(menu);
    if (menu->title() == QLatin1String("&File"))
        ListRecentFiles(menu);
    for (QAction* action : menu->actions())
        UpdateAction(*this, action);
    ++m_nOpenMenus;
    if (!m_bMenuOpen)
        StopActiveBook();
    m_bMenuOpen = true;
    if (g_bSelfVoicing)
        AppSpeech().SelfVoice(menu->title());
}

void CMainFrame::OnMenuHidden()
{
    if (m_nOpenMenus > 0)
        --m_nOpenMenus;
    if (m_nOpenMenus == 0)
        m_bMenuOpen = false;
}

void CMainFrame::OnMenuHovered(QAction* action)
{
    const int id = ActionCommand(action);
    if (id > 0)
        statusBar()->showMessage(CommandPrompt(id));
    if (g_bSelfVoicing && action)
        AppSpeech().SelfVoice(action->text());
}

void CMainFrame::UpdateToolBar()
{
    if (m_pToolBar)
        for (QAction* action : m_pToolBar->actions())
            UpdateAction(*this, action);
}

void CMainFrame::UpdateIdle()
{
    UpdateCommandStates();
    SLockKeys keys;
    const bool known = ReadLockKeys(keys);
    const bool on[3] = {keys.bCaps, keys.bNum, keys.bScroll};
    for (int i = 0; i < 3; ++i)
        if (QLabel* pane = m_pIndicators[2 + i])
            pane->setText(known && on[i] ? pane->property("vxIndicator").toString() : QString());
}

void CMainFrame::RefreshAfterInput()
{
    if (!m_bStatesStale)
        return;
    m_bStatesStale = false;
    // The lock keys are asked of the window server: they stay with the timed refresh, which costs no round
    // trip per key.
    UpdateCommandStates();
}

void CMainFrame::UpdateCommandStates()
{
    if (!m_bMenuOpen)
        SetMenu(m_pMdiArea->currentSubWindow() ? kMenuBook : kMenuNoBook);
    UpdateToolBar();
    const int indicatorPanes[2] = {kPaneAutoAdvance, kPaneAutoSync};
    const CLektoDoc* doc = ActiveDocument();
    for (int i = 0; i < 2; ++i)
        if (m_pIndicators[i])
        {
            // The document's own flag decides the pane (a move may switch auto advance off while the
            // setting stays on): shown while it is on.
            const bool on = doc && doc->IsIndicatorEnabled(indicatorPanes[i]);
            m_pIndicators[i]->setText(on ? m_pIndicators[i]->property("vxIndicator").toString() : QString());
        }
    // The title names the book in use, so that a window list and a screen reader tell which one it is.
    const QString bookTitle = doc ? doc->GetBookTitle().simplified() : QString();
    const QString title = bookTitle.isEmpty() ? QStringLiteral("Voxtrel Verozara")
                                              : bookTitle + QStringLiteral(" - Voxtrel Verozara");
    if (windowTitle() != title)
        setWindowTitle(title);
}

// ---- Routing
// -------------------------------------------------------------------------------------------------

CChildFrame* CMainFrame::ActiveChildFrame() const
{
    return qobject_cast<CChildFrame*>(m_pMdiArea->currentSubWindow());
}

CLektoDoc* CMainFrame::ActiveDocument() const
{
    const CChildFrame* child = ActiveChildFrame();
    return child ? child->GetDocument() : nullptr;
}

void CMainFrame::FinishBookMappings()
{
    if (!m_pMdiArea)
        return;
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(window))
            if (CLektoDoc* doc = child->GetDocument(); doc && doc->IsSpineMappingPending())
                doc->FinishSpineMapping();
}

bool CMainFrame::RouteCommand(int id)
{
    FinishBookMappings();
    const bool bHandled = RouteToTargets(id);
    // Marked once it is done: a dialog the command ran may have had the states refreshed while it was up,
    // before the command went on with what the dialog gave.
    m_bStatesStale = true;
    return bHandled;
}

bool CMainFrame::RouteToTargets(int id)
{
    CChildFrame* child = ActiveChildFrame();
    if (child)
    {
        if (auto* view = dynamic_cast<CCmdTarget*>(child->GetActiveView()); view && view->OnCmdMsg(id))
            return true;
        if (CLektoDoc* doc = child->GetDocument(); doc && doc->OnCommand(id))
            return true;
        if (child->OnCmdMsg(id))
            return true;
    }
    if (OnCmdMsg(id))
        return true;
    if (auto* app = dynamic_cast<CCmdTarget*>(theApp); app && app->OnCmdMsg(id))
        return true;
    return false;
}

SCmdState CMainFrame::QueryCommand(int id)
{
    SCmdState state;
    CChildFrame* child = ActiveChildFrame();
    if (child)
    {
        if (auto* view = dynamic_cast<CCmdTarget*>(child->GetActiveView());
            view && view->OnUpdateCmdUI(id, state))
            return state;
        if (CLektoDoc* doc = child->GetDocument(); doc && doc->OnUpdateCommand(id, state))
        {
            // An entry that only answers the state needs a handler further on the route; without one the
            // command would do nothing.
            if (state.bEnabled && !CLektoDoc::HasCommandHandler(id) && !HasHandlerAfterDocument(id))
                state.bEnabled = false;
            return state;
        }
        if (child->OnUpdateCmdUI(id, state))
            return state;
    }
    if (OnUpdateCmdUI(id, state))
        return state;
    if (auto* app = dynamic_cast<CCmdTarget*>(theApp); app && app->OnUpdateCmdUI(id, state))
        return state;
    return SCmdState{false, false};
}

bool CMainFrame::HasHandlerAfterDocument(int id)
{
    SCmdState scratch;
    CChildFrame* child = ActiveChildFrame();
    if ((child && child->OnUpdateCmdUI(id, scratch)) || OnUpdateCmdUI(id, scratch))
        return true;
    if (auto* app = dynamic_cast<CCmdTarget*>(theApp); app && app->OnUpdateCmdUI(id, scratch))
        return true;
    if (m_tracedInert.insert(id).second)
        TraceLog(QStringLiteral("Command %1 has no handler: disabled.\n").arg(id));
    return false;
}

bool CMainFrame::TranslateAccelerator(int key, Qt::KeyboardModifiers modifiers)
{
    const int id = MatchAccelerator(key, modifiers);
    if (id == 0 || !QueryCommand(id).bEnabled)
        return false;
    RouteCommand(id);
    return true;
}

bool CMainFrame::OnCmdMsg(int id)
{
    switch (id)
    {
    case kCmdHelpTopics:
        OnHelpTopics();
        return true;
    case kCmdUseSounds:
        OnUseNotificationSounds();
        return true;
    case kCmdViewToolbar:
        if (m_pToolBar)
            m_pToolBar->setVisible(!m_pToolBar->isVisible());
        return true;
    case kCmdViewStatusBar:
        statusBar()->setVisible(!statusBar()->isVisible());
        return true;
    case kCmdWindowCascade:
        m_pMdiArea->cascadeSubWindows();
        return true;
    case kCmdWindowTile:
        m_pMdiArea->tileSubWindows();
        return true;
    case kCmdAppExit:
        close();
        return true;
    default:
        return false;
    }
}

bool CMainFrame::OnUpdateCmdUI(int id, SCmdState& state)
{
    switch (id)
    {
    case kCmdHelpTopics:
    case kCmdAppExit:
    case kCmdWindowCascade:
    case kCmdWindowTile:
        return true;
    case kCmdUseSounds:
        state.bChecked = AreSoundsEnabled();
        return true;
    case kCmdViewToolbar:
        state.bChecked = m_pToolBar && !m_pToolBar->isHidden();
        return true;
    case kCmdViewStatusBar:
        state.bChecked = !statusBar()->isHidden();
        return true;
    case kCmdFileOpen:
        // The new document asks for the file: without the file dialog the command would only stop the book.
        state.bEnabled = TheDocDialogs().HasDialog(kDlgOpenBookFile);
        return true;
    case kCmdOpenBook:
        // Always enabled here; the application answers the command itself.
        state.bEnabled = true;
        return true;
    default:
        return false;
    }
}

// ---- Handlers
// ------------------------------------------------------------------------------------------------

void CMainFrame::StopActiveBook()
{
    if (CLektoDoc* doc = ActiveDocument())
        doc->UpdateAllViews(nullptr, kHintStop);
}

void CMainFrame::OnHelpTopics()
{
    QString file;
    if (CLektoDoc* doc = ActiveDocument())
    {
        StopActiveBook();
        // The package's help file, resolved inside the book folder (empty when it points outside it).
        file = doc->GetHelpFile();
    }
    if (file.isEmpty())
    {
        const QString folder = theApp ? theApp->m_strProgramFolder : QCoreApplication::applicationDirPath();
        file = folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
               LoadString(kIdsHelpPage);
    }
    // Without a help file the page made from the menus is shown, written to the program's private folder.
    if (FileExists(file) != 1 && !TheAppCore().m_strTempFolder.isEmpty())
    {
        const QString made =
            WithSlash(TheAppCore().m_strTempFolder) + LoadString(kIdsHelpPage) + QStringLiteral(".html");
        QFile page(made);
        if (page.open(QIODevice::WriteOnly | QIODevice::Truncate) && page.write(MenuHelpHtml().toUtf8()) >= 0)
            file = made;
    }
    AppSpeech().ShowHelp(file, QString());
}

void CMainFrame::OnUseNotificationSounds()
{
    EnableSounds(!AreSoundsEnabled());
}

// Opening a file, a disc that arrives and one that goes each replace or close the book in use: while a long
// operation (a build, an import) works on it behind the progress window, they wait until the window hides.
void CMainFrame::OpenFile(const QString& path)
{
    RunWhenNotBusy(
        [path]
        {
            if (theApp && theApp->m_hooks.openDocumentFile)
                theApp->m_hooks.openDocumentFile(path);
        });
}

void CMainFrame::OnMountArrived(const QString& root)
{
    if (!isActiveWindow() && !IsProgressBusy())
        return;
    RunWhenNotBusy(
        [root]
        {
            if (theApp && theApp->m_hooks.discArrived)
                theApp->m_hooks.discArrived(root);
        });
}

void CMainFrame::OnMountRemoved(const QString& root)
{
    RunWhenNotBusy(
        [root]
        {
            if (theApp && theApp->m_hooks.forgetBooksUnder)
                theApp->m_hooks.forgetBooksUnder(root);
        });
}

void CMainFrame::OnMountsChecked()
{
    if (TheAppCore().m_nPendingNavigation == 0 || IsProgressBusy() || m_bMenuOpen ||
        QApplication::activeModalWidget())
        return;
    if (theApp)
        theApp->OpenWaitedVolume();
}

// ---- Joystick, remote controller and engine messages
// ----------------------------------------------------------------------

int CMainFrame::OnRemoteKey(int keyCode)
{
    if (!GetActiveView() || DroppedWhileBusy("Remote key"))
        return 0;
    if (const int command = RemoteKeyCommand(keyCode))
        RouteCommand(command);
    return 0;
}

int CMainFrame::OnEngineEvent(int value)
{
    // News of the engine's state, not a press: during a long operation it waits for the end, and however
    // many come meanwhile they make one.
    if (IsProgressBusy())
    {
        if (!m_bEngineEventWaiting)
        {
            m_bEngineEventWaiting = true;
            RunWhenNotBusy(
                [frame = QPointer<CMainFrame>(this), value]
                {
                    if (!frame)
                        return;
                    frame->m_bEngineEventWaiting = false;
                    frame->OnEngineEvent(value);
                });
        }
        return 0;
    }
    const CLektoDoc* doc = ActiveDocument();
    if (!doc)
        return 0;
    for (CDocView* view : doc->GetViews())
    {
        if (view->GetViewKind() != kViewKindAudio)
            continue;
        auto* target = dynamic_cast<CFrameMessageTarget*>(view);
        auto* widget = dynamic_cast<QWidget*>(view);
        // Posted: it arrives after what runs now, and not at all once the view is gone.
        if (target && widget)
            QMetaObject::invokeMethod(
                widget, [target] { target->OnFrameMessage(kEngineNotify); }, Qt::QueuedConnection);
        break;
    }
    return 0;
}

void CMainFrame::SendToActiveView(int message)
{
    if (auto* target = dynamic_cast<CFrameMessageTarget*>(GetActiveView()))
        target->OnFrameMessage(message);
    m_bStatesStale = true;
}

// ---- CDocFrame
// -----------------------------------------------------------------------------------------------

void CMainFrame::SetMessageText(const QString& text)
{
    m_pAnnouncement->Withdraw();
    statusBar()->showMessage(text);
}

void CMainFrame::AnnounceMessageText(const QString& text)
{
    m_pAnnouncement->Announce(text);
}

void CMainFrame::SendCommand(int commandId)
{
    RouteCommand(commandId);
}

bool CMainFrame::CreateViewFrame(CLektoDoc& doc, int kind)
{
    if (!ViewKindTitle(kind) && kind != 5)
        return false;
    auto* child = new CChildFrame(&doc);
    m_pMdiArea->addSubWindow(child);
    child->SwitchView(kind, doc);
    child->show();
    return true;
}

bool CMainFrame::OpenDocumentFrame(CLektoDoc& doc)
{
    if (!CreateViewFrame(doc, kViewKindContents))
        return false;
    m_pMdiArea->setActiveSubWindow(m_pMdiArea->subWindowList().constLast());
    return ActiveDocument() == &doc;
}

void CMainFrame::CloseDocumentFrames(const CLektoDoc& doc)
{
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
        if (auto* child = qobject_cast<CChildFrame*>(window); child && child->GetDocument() == &doc)
            delete child;
}

void CMainFrame::ActivateView(CDocView* view)
{
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
    {
        auto* child = qobject_cast<CChildFrame*>(window);
        if (child && child->GetActiveDocView() == view)
        {
            if (m_pMdiArea->currentSubWindow() != child)
                m_pMdiArea->setActiveSubWindow(child);
            return;
        }
    }
}

CDocView* CMainFrame::GetActiveView() const
{
    const CChildFrame* child = ActiveChildFrame();
    return child ? child->GetActiveDocView() : nullptr;
}

void CMainFrame::CloseViewFrame(CDocView* view)
{
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
    {
        auto* child = qobject_cast<CChildFrame*>(window);
        if (child && child->GetActiveDocView() == view)
        {
            // At once, so the view has left its document's list when this returns.
            delete child;
            return;
        }
    }
}

void CMainFrame::BeginWaitCursor()
{
    if (m_nWaitCursors++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMainFrame::EndWaitCursor()
{
    if (m_nWaitCursors > 0 && --m_nWaitCursors == 0)
        QApplication::restoreOverrideCursor();
}

// ---- Events
// --------------------------------------------------------------------------------------------------

namespace
{
// The enabled, shown button of the view whose mnemonic is the Alt+letter of the key: a focused view's own
// letters come before the menu bar's.
QAbstractButton* ViewMnemonicButton(QWidget* view, const QKeyEvent& event)
{
    if (!view || event.modifiers() != Qt::AltModifier || event.key() < Qt::Key_0 || event.key() > Qt::Key_Z)
        return nullptr;
    const QKeySequence key(QKeyCombination(Qt::AltModifier, Qt::Key(event.key())));
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isEnabled() && QKeySequence::mnemonic(button->text()) == key)
            return button;
    return nullptr;
}
} // namespace

static void NameForScreenReader(QWidget& widget)
{
    if (!widget.accessibleName().isEmpty())
    {
        // The list a named combo box drops down is named as the box.
        if (auto* box = qobject_cast<QComboBox*>(&widget); box && box->view()->accessibleName().isEmpty())
            box->view()->setAccessibleName(box->accessibleName());
        return;
    }
    if (auto* bar = qobject_cast<QScrollBar*>(&widget))
    {
        // Qt leaves a scroll bar nameless.
        bar->setAccessibleName(bar->orientation() == Qt::Vertical ? QStringLiteral("Vertical scroll bar")
                                                                  : QStringLiteral("Horizontal scroll bar"));
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&widget))
    {
        // A text that starts or ends with a blank is shown as it is and said without the blank.
        const QString text = button->text();
        if (!text.isEmpty() && text.trimmed() != text)
            button->setAccessibleName(SpokenText(text).trimmed());
        return;
    }
    if (widget.isWindow() || qobject_cast<QLabel*>(&widget))
        return;
    // A control is named by the label in front of it, without the label's blanks and colon (Qt names a
    // list by nothing and a field by the label's text as it is, "Title: "); the list a combo box drops
    // down is named as the box.
    QWidget* window = widget.window();
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->buddy() == &widget)
        {
            QString name = SpokenText(label->text()).trimmed();
            if (name.endsWith(QLatin1Char(':')))
                name.chop(1);
            if (name.isEmpty())
                break;
            widget.setAccessibleName(name);
            if (auto* box = qobject_cast<QComboBox*>(&widget))
                box->view()->setAccessibleName(name);
            break;
        }
}

QWidget* CMainFrame::FocusedView(QWidget* widget) const
{
    CChildFrame* child = ActiveChildFrame();
    if (!widget || !child || !child->isAncestorOf(widget))
        return nullptr;
    return child->GetActiveView();
}

bool CMainFrame::PreTranslateKey(QObject* watched, QKeyEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys of the main window only: not of a dialog, a menu or any other window of its own. While a menu
    // (or another pop-up) is open its keys are its own wherever they arrive: a letter picks its item.
    if (!widget || widget->window() != this || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return false;
    const SKeySeen seen{event,
                        event->timestamp(),
                        int(event->type()),
                        event->key(),
                        int(event->modifiers()),
                        event->nativeScanCode(),
                        event->isAutoRepeat()};
    if (seen == m_lastKey)
        return false;
    m_lastKey = seen;

    if (event->type() == QEvent::KeyRelease)
    {
        // The end of a scrub is the view's and the document's: each ends what it started.
        if (event->key() == Qt::Key_Control && !event->isAutoRepeat())
            if (CChildFrame* child = ActiveChildFrame())
            {
                if (auto* view = dynamic_cast<CCmdTarget*>(child->GetActiveView()))
                    view->OnCmdMsg(kCmdScrubEnd);
                if (CLektoDoc* doc = child->GetDocument())
                    doc->OnCommand(kCmdScrubEnd);
            }
        return false;
    }
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & Qt::AltModifier) && ActiveDocument())
    {
        StopActiveBook();
        if (CAudioCtl* audio = theApp ? theApp->m_components.audioCtl : nullptr)
            audio->Stop();
        event->accept();
        return true;
    }
    if (QAbstractButton* button = ViewMnemonicButton(FocusedView(widget), *event))
    {
        button->setFocus(Qt::ShortcutFocusReason);
        button->animateClick();
        event->accept();
        return true;
    }
    // Keys go to the active view first, then to the shortcuts of the frame; a key the view keeps for its
    // focused editor goes to neither.
    if (CChildFrame* child = ActiveChildFrame(); child && child->isAncestorOf(widget))
        if (auto* keys = dynamic_cast<CKeyTarget*>(child->GetActiveView()))
        {
            if (keys->KeepsKey(event->key(), int(event->modifiers())))
                return false;
            if (keys->PreTranslateViewKey(event->key(), int(event->modifiers())))
            {
                event->accept();
                return true;
            }
        }
    if (!TranslateAccelerator(event->key(), event->modifiers()))
        return false;
    event->accept();
    return true;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        // What the user does next may need a book's whole map: one still being mapped after its open is
        // completed before the input reaches its window.
        FinishBookMappings();
        break;
    default:
        break;
    }
    if (MayChangeCommandStates(*event))
        m_bStatesStale = true;
    // A press on the toolbar meets its buttons as the commands stand now: the idle refresh may not yet have
    // enabled a button whose command a move just made possible (Prior Page after Go To Page from the first
    // page), and a disabled button would swallow the click.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && m_pToolBar && (widget == m_pToolBar || m_pToolBar->isAncestorOf(widget)))
            UpdateToolBar();
    switch (event->type())
    {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return PreTranslateKey(watched, static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride:
        // A letter typed while a menu is open picks that menu's item. The keys the menus show beside their
        // items ("G" beside Goto Page) must not take it: Qt would match them through the menu bar, which
        // keeps the focus while a menu opened from it by keyboard is up, so Alt+T then G did not reach
        // Generate Audio from Text.
        if (qobject_cast<QMenu*>(QApplication::activePopupWidget()) &&
            IsMenuLetter(*static_cast<QKeyEvent*>(event)))
        {
            event->accept();
            return true;
        }
        // A letter of the focused view's own buttons is the view's, not the menu bar's: the key press that
        // follows comes to PreTranslateKey, which presses the button.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this &&
                                                            !QApplication::activePopupWidget() &&
                                                            ViewMnemonicButton(FocusedView(widget),
                                                                               *static_cast<QKeyEvent*>(event)))
        {
            event->accept();
            return true;
        }
        break;
    case QEvent::Polish:
        if (auto* widget = qobject_cast<QWidget*>(watched))
            NameForScreenReader(*widget);
        break;
    case QEvent::FocusIn:
        if (g_bSelfVoicing)
            SelfVoiceWidget(qobject_cast<QWidget*>(watched));
        break;
    case QEvent::WindowActivate:
        if (g_bSelfVoicing)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow())
                AppSpeech().SelfVoice(widget->windowTitle());
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::SelfVoiceWidget(QWidget* widget)
{
    const QString text = WidgetSpeechText(widget);
    if (!text.isEmpty())
        AppSpeech().SelfVoice(text);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    TraceLog(QStringLiteral("CMainFrame::OnClose\n"));
    // Exit, the window's close button and a logout all come here: the application may keep the program
    // running (the user cancelled while audio was busy).
    if (theApp && !theApp->SaveAllModified())
    {
        event->ignore();
        return;
    }
    // The program ends: a book still being cleaned is not opened.
    if (theApp)
        theApp->DropPendingOpen();
    QMainWindow::closeEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            OpenFile(url.toLocalFile());
    event->acceptProposedAction();
}
