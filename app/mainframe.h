#pragma once

#include "app/cmdtarget.h"
#include "document/book/dochost.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <set>

class CChildFrame;
class CJoystickPoll;
class CJoystickSource;
class CLektoDoc;
class CMountWatcher;
class COpenRequestServer;
class CSpeechEngine;
class CStatusAnnouncement;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;

// The speech engine the frame and the application speak through (theSpeechEngine unless a test gave another).
CSpeechEngine& AppSpeech();
void SetAppSpeech(CSpeechEngine* engine);

// The main window: a multiple-document frame whose client area holds the books' child frames. It carries the
// menus (142 without a book, 143 while a book window is active), the toolbar and the status bar, routes every
// command (RouteCommand), applies the key table before the focused widget, answers open requests of other
// processes and watches for discs. It is the document's frame interface.
class CMainFrame : public QMainWindow, public CDocFrame, public CCmdTarget
{
    Q_OBJECT

public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the toolbar and status bar, starts the speech engine (when it does not start, the frame asks the
    // event loop to quit, status 1, as soon as it runs), installs the key filter and the frame interface, and
    // starts the open-request socket and the disc watch. False when the frame could not be made.
    bool LoadFrame();
    QMdiArea* MdiArea() const { return m_pMdiArea; }

    // ---- Command routing: the active view, its document, the active child frame, this frame, the
    // application; the first with a handler answers.
    // Runs the command; false when no target on the route handles it.
    bool RouteCommand(int id);
    // Completes the map of every open book still mapped from the event loop after its open.
    void FinishBookMappings();
    // The command's state; a command no target handles is disabled.
    SCmdState QueryCommand(int id);
    // The key table's command for a key, run when enabled; true when the key sent a command.
    bool TranslateAccelerator(int key, Qt::KeyboardModifiers modifiers);
    // Whether a target after the document (child frame, main frame, application) runs the command; traces
    // each command found without one, once.
    bool HasHandlerAfterDocument(int id);

    // Shows the first pop-up of a context menu resource (144, 147, 8609, 8610, 8619, 8620) at a screen
    // position, with its items' states from the route, and routes the chosen command. The chosen command, 0
    // when the menu was dismissed.
    int TrackContextMenu(int menuId, const QPoint& globalPos);

    // The first frame of a new book document (its contents view), made the current one: the document is
    // the active book from then on. False when no frame could be made.
    bool OpenDocumentFrame(CLektoDoc& doc);
    // Closes every child frame of the document at once (before the document goes).
    void CloseDocumentFrames(const CLektoDoc& doc);

    CChildFrame* ActiveChildFrame() const;
    CLektoDoc* ActiveDocument() const;
    // The menu resource on the menu bar (142 or 143).
    int CurrentMenu() const { return m_nMenu; }

    // ---- CDocFrame
    bool HasMainWindow() const override { return true; }
    void SetMessageText(const QString& text) override;
    void AnnounceMessageText(const QString& text) override;
    void SendCommand(int commandId) override;
    bool CreateViewFrame(CLektoDoc& doc, int kind) override;
    void ActivateView(CDocView* view) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    CDocView* GetActiveView() const override;
    bool HasActiveChildFrame() const override { return ActiveChildFrame() != nullptr; }
    void CloseViewFrame(CDocView* view) override;

    // ---- CCmdTarget: Help Topics, Use Notification Sounds, the toolbar and status bar, cascade and tile,
    // Exit, and the always-enabled Open File and Open Book.
    bool OnCmdMsg(int id) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;

    void OnHelpTopics();
    void OnUseNotificationSounds();
    // The disc watch's events: an arrival counts only while this window is active; a removal always.
    void OnMountArrived(const QString& root);
    void OnMountRemoved(const QString& root);
    // After each look at the mounts: while a book in volumes waits for another volume, the application
    // looks for that volume's folder (CLektoApp::OpenWaitedVolume). Not while a long operation, a menu or a
    // modal window is up; the wait is the user's own, so another window in front does not stop it.
    void OnMountsChecked();
    // Refreshes the toolbar and the indicator panes (every 250 ms, for what changes by itself: playback, the
    // lock keys).
    void UpdateIdle();
    // The toolbar's buttons enabled and checked as their commands stand.
    void UpdateToolBar();

    // ---- Joystick, remote controller and engine messages
    // A remote controller's or shuttle's key: the command of an even code goes to the active view (nothing
    // without one); odd codes are ignored, and so is every key while the progress window is shown (as are
    // the joystick's presses). 0.
    int OnRemoteKey(int keyCode);
    // The engine's notification goes on, posted, to the first audio view of the active document; while the
    // progress window is shown it waits (one for all that come) until the window hides. 0.
    int OnEngineEvent(int value);
    // Sends a message to the active view when it takes messages; nothing without an active view.
    void SendToActiveView(int message);
    // Where LoadFrame reads the joystick (set before it; /dev/input/js* when unset).
    std::function<std::unique_ptr<CJoystickSource>()> m_openJoystick;
    // The joystick poll, and its 50 ms timer (running only while a joystick is there).
    std::unique_ptr<CJoystickPoll> m_pJoystick;
    QTimer* m_pJoystickTimer = nullptr;

    // A menu item is selected in an open menu (read by the audio transport view).
    bool m_bMenuOpen = false;
    QToolBar* m_pToolBar = nullptr;
    // Panes after the message pane: "ADV", "SYNC", "CAP", "NUM", "SCRL".
    QLabel* m_pIndicators[5] = {};
    // The message pane's announcements, which a screen reader speaks as they show.
    CStatusAnnouncement* m_pAnnouncement = nullptr;
    COpenRequestServer* m_pOpenRequests = nullptr;
    CMountWatcher* m_pMountWatcher = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SetMenu(int menuId);
    void HookMenu(QMenu* menu);
    void OnMenuShown(QMenu* menu);
    // The Window menu lists the open child frames after its own items.
    void ListWindows(QMenu* menu);
    // The File menu lists the recent files in place of its placeholder item.
    void ListRecentFiles(QMenu* menu);
    void OnMenuHidden();
    void OnMenuHovered(QAction* action);
    void StopActiveBook();
    void OpenFile(const QString& path);
    bool PreTranslateKey(QObject* watched, QKeyEvent* event);
    // The active child frame's view when the widget is inside it, else null.
    QWidget* FocusedView(QWidget* widget) const;
    void SelfVoiceWidget(QWidget* widget);
    // The route of RouteCommand: the first target with a handler runs the command.
    bool RouteToTargets(int id);
    // The menu bar, the toolbar, the book's panes and the title as the commands and the active book stand.
    void UpdateCommandStates();
    // Once the event loop is about to wait after input or a command, what they may have changed follows at
    // once rather than at the next timed refresh; nothing when neither came since the last one.
    void RefreshAfterInput();

    // Input or a command came since the last refresh.
    bool m_bStatesStale = false;

    QMdiArea* m_pMdiArea = nullptr;
    int m_nMenu = 0;
    int m_nOpenMenus = 0;
    int m_nWaitCursors = 0;
    // The key event seen last: one event reaches the filter again as it passes up to each parent widget.
    // Events are made in the same place one after the other and a fast chord gives its keys one time stamp,
    // so the key, its modifiers and the kind of event tell a new key from the same one passed on.
    struct SKeySeen
    {
        const QEvent* pEvent = nullptr;
        quint64 nTime = 0;
        int nType = 0;
        int nKey = 0;
        int nModifiers = 0;
        quint32 nScanCode = 0;
        bool bAutoRepeat = false;
        bool operator==(const SKeySeen&) const = default;
    };
    SKeySeen m_lastKey;
    // An engine notification waits for the progress window to hide.
    bool m_bEngineEventWaiting = false;
    // The commands traced as having no handler.
    std::set<int> m_tracedInert;
};
