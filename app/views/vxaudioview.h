#pragma once

#include "app/childframe.h"
#include "app/cmdtarget.h"
#include "document/book/dochost.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class CAudioCtl;
class CLektoDoc;
class QLabel;
class QListWidget;
class QProgressBar;
struct AUDIOINFO;

// Command ids the audio view sends or carries out (the router and the document know them by the same number).
namespace AudioViewCmd
{
constexpr int kGoToClipStartA = 32950; // Home
constexpr int kGoToClipStartB = 32951; // Ctrl+Home
constexpr int kGoToClipEndA = 32952;   // End
constexpr int kGoToClipEndB = 32953;   // Ctrl+End
constexpr int kNewNavPoint = 32932;    // "&New nav point" (level 1); 32933 to 32937 start levels 2 to 6
constexpr int kStartParagraph = 32938;
constexpr int kStartSpecial = 32939;
constexpr int kStartPage = 32940;
constexpr int kPreviousPage = 32958;
constexpr int kNextPage = 32959;
constexpr int kGotoPage = 32960;
constexpr int kNextMark = 32962;
constexpr int kPriorMark = 32963;
constexpr int kPriorParagraph = 32965;
constexpr int kNextParagraph = 32968;
constexpr int kStartSelection = 32980; // "Start Selection\t&["
constexpr int kClearSelection = 32982; // "Clear Selection\tCtrl+Shift+C"
constexpr int kEndSelection = 32989;   // "End Selection\t&]"
constexpr int kSetBookMark = 33001;    // "&Set Book Mark"
constexpr int kAutoAdvance = 33012;    // "Automatically Advance &SMIL"
constexpr int kAudioBack = 32083;      // "AudioBack"
constexpr int kAudioStart = 33081;     // "Audio Start"
constexpr int kAudioEnd = 33082;       // "Audio End"
constexpr int kAudioForward = 33084;   // "Audio Forward"
constexpr int kStopTransport = 33101;
constexpr int kPlay = 33102;
constexpr int kStop = 33103;
constexpr int kSlowDown = 33109;
constexpr int kSpeedUp = 33110;
constexpr int kVolumeDown = 33111;
constexpr int kVolumeUp = 33112;
constexpr int kPriorPauseFirst = 33121; // F11, Ctrl+F11, Alt+F11
constexpr int kPriorPauseLast = 33123;
constexpr int kNextPauseFirst = 33124; // F12, Ctrl+F12, Alt+F12
constexpr int kNextPauseLast = 33126;
constexpr int kDefaultVolume = 33130;
constexpr int kDefaultSpeed = 33131;
constexpr int kSkipBack = 33151;
constexpr int kSkipForward = 33152;
constexpr int kScrubBack = 33153;
constexpr int kScrubForward = 33154;
constexpr int kRecord = 33159;
constexpr int kInsertSilence = 33162; // "&Insert Silence\tCtrl+/"
constexpr int kRecordInsert = 33167;
constexpr int kSelfVoicing = 33201;
constexpr int kEditCopy = 57634;
constexpr int kEditCut = 57635;
constexpr int kEditFind = 57636;
constexpr int kEditPaste = 57637;
constexpr int kEditUndo = 57643;
} // namespace AudioViewCmd

// Messages the main frame passes to the audio view.
namespace AudioViewMsg
{
constexpr int kEngineNotify = 8004;
constexpr int kRemotePlay = 8005;
constexpr int kRemoteRewind = 8006;
constexpr int kRemoteStop = 8007;
constexpr int kRemoteRecord = 8008;
constexpr int kRemoteNextParagraph = 8009;
} // namespace AudioViewMsg

// The audio transport view: plays the document's current clip through the audio control, follows the play
// position with a 20 ms timer (the record position while recording), moves the document to the next par at
// each clip end, records over or into the current clip and carries out the transport commands the document
// forwards as hints. It holds no book data: the clip is the document's current clip and the transport state
// lives in the document.
class CVxAudioView : public QWidget,
                     public CDocView,
                     public CCmdTarget,
                     public CFrameMessageTarget,
                     public CKeyTarget,
                     public CFrameLayoutSeams
{
    Q_OBJECT

public:
    // The playback timer's id while it runs, and its period in ms.
    static constexpr int kTimerId = 8060;
    static constexpr int kTimerPeriodMs = 20;
    // The layout name of the view's frame rectangle.
    static constexpr const char* kLayoutName = "Audio";

    // The view adds itself to the document's views and removes itself when destroyed.
    explicit CVxAudioView(CLektoDoc& doc, CAudioCtl& audio, QWidget* parent = nullptr);
    ~CVxAudioView() override;

    // ---- CDocView ----
    void OnUpdate(CDocView* sender, quint32 hint, void* hintObject) override;
    int GetViewKind() const override { return 3; }
    int GetOpenViewBit() const override;

    // ---- CCmdTarget: the view's own commands on the route ----
    bool OnCmdMsg(int id) override { return OnCommand(id); }
    // The view's keys, before the frame's shortcuts: HandleKey, and Space (with its modifiers) for play.
    bool PreTranslateViewKey(int key, int modifiers) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;

    // ---- CFrameMessageTarget: the main frame's messages 8004 to 8009 ----
    int OnFrameMessage(int message) override { return OnMessage(message); }

    // Registers the view for kind 3 with the child frames: the view made there asks the main window which
    // view is active and whether a menu is open, and saves its place through its frame.
    static void Register();

    // ---- Seams the application (and tests) install ----
    // Where commands go: the main frame's router (TheDocFrame().SendCommand when none is set).
    void SetCommandSink(std::function<void(int)> sink) { m_commandSink = std::move(sink); }
    // Whether this view is the main window's active view, whether the active view is the spoken text view,
    // and whether a menu is open. Without a query: active, not the text view, no menu.
    void SetActiveQuery(std::function<bool()> query) { m_isActive = std::move(query); }
    void SetTextViewActiveQuery(std::function<bool()> query) { m_isTextViewActive = std::move(query); }
    void SetMenuOpenQuery(std::function<bool()> query) { m_isMenuOpen = std::move(query); }
    // The modifier keys held now (the keyboard's state when none is set).
    void SetModifierQuery(std::function<Qt::KeyboardModifiers()> query) { m_modifiers = std::move(query); }

    // Start Selection (bEnd false) or End Selection: the document's selection record takes the play position
    // as its start or end, and the main buffer selects the record's stretch. Shared with the waveform view.
    static void ExtendSelection(CLektoDoc& doc, CAudioCtl& audio, bool bEnd);

    // ---- Operations ----
    void OnInitialUpdate();
    // One tick of the playback timer.
    void OnTimer();
    bool TrackPlayback();
    void StartPlayback();
    void StopTransport();
    bool Record(bool bInsert);
    void UpdateClip();
    void UpdateTimes();
    void UpdateClipList();
    void UpdateSelectionText();
    void GoToClipStart();
    void GoToClipEnd();
    void NextPause();
    void PriorPause();
    void SkipBack();
    void SkipForward();
    // After a skip, playback goes on, or a short stretch from the position is heard.
    void PlayOnAfterSkip(bool wasPlaying, int position);
    void ScrubBack();
    void ScrubForward();
    void PlayPhrase();
    void PlaySelection();
    void TogglePlay(Qt::KeyboardModifiers modifiers);
    void SpeakTime();
    void SpeedUp();
    void SlowDown();
    void DefaultSpeed();
    void VolumeUp();
    void VolumeDown();
    void DefaultVolume();
    void OnInsertSilence();
    // A key of the keyboard (Qt key code); true when the view consumed it.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    // The view's own commands (selection, copy, cut, paste, find, insert silence); false for others.
    bool OnCommand(int id);
    // Messages 8004 to 8009 of the main frame; result 0.
    int OnMessage(int message);
    // The clip list's selection changed to the row.
    void OnSelchangeNavList(int row);
    void SetTransportState(int state);

    // ---- What the form shows ----
    QString GetCurrentTimeText() const { return m_strCurrentTime; }
    QString GetTotalTimeText() const { return m_strTotalTime; }
    QString GetStateText() const { return m_strState; }
    QString GetSelectionText() const { return m_strSelection; }
    int GetProgressValue() const;
    int GetProgressMaximum() const;
    QStringList GetClipLines() const;
    int GetSelectedClipRow() const;
    int GetSpeed() const { return m_nSpeed; }
    bool IsTimerRunning() const { return m_nTimerId != 0; }
    AUDIOINFO* GetCurrentClip() const { return m_pCurrentClip; }
    // How many times the clip list was refilled (a tick refills it only when the par changes).
    int GetClipListFills() const { return m_nClipListFills; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SendCommand(int id);
    // Sends the command after stopping the audio control.
    void StopAndSend(int id);
    bool IsActiveAudioView() const;
    bool IsTextViewActive() const;
    Qt::KeyboardModifiers Modifiers() const;
    void StartTimer();
    void KillTimer();
    // UpdateTimes with the clip buffer's position already read; the book's total is read again only when
    // asked (or never shown yet).
    void UpdateTimes(int position, bool bReadTotal);
    // The book's total time (ms), read from the package.
    int BookTotal();
    // Ms of old audio after a take ending at end (ms in the main buffer) that the stop replaces: recording
    // over the current clip replaces as much as it added; inserting, replacing a selection, none.
    int ReplacedByTake(int end) const;
    // Ms the take being recorded adds to the book if it ends at the position: what it added to the main
    // buffer less what its stop replaces.
    int TakeGrowth(int position) const;
    void PushTexts();
    // Drops the current clip once the document no longer holds it; every entry into the view begins here.
    void ForgetLeftClip();
    // The pause level and search distance of the modifier keys held.
    void PauseLevel(int& level, int& distanceMs) const;
    void WriteVolume(int left, int right);
    // The "off" or "on" sound, or the other-volume prompt when a volume navigation is pending.
    void PromptOrSound(bool bOff);
    bool IsVolumePending() const;

    CLektoDoc& m_doc;
    CAudioCtl& m_audio;

    QLabel* m_pTotalTime = nullptr;
    QLabel* m_pCurrentTime = nullptr;
    QLabel* m_pState = nullptr;
    QLabel* m_pSelection = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QListWidget* m_pClipList = nullptr;
    QTimer m_timer;

    QString m_strCurrentTime;
    QString m_strTotalTime;
    QString m_strState;
    QString m_strSelection;
    // Id of the SMIL node for which the clip list was last filled.
    QString m_strLastParId;
    // The part being recorded; owned.
    std::unique_ptr<AUDIOINFO> m_pRecordClip;
    // Main buffer length in ms when the recording started.
    int m_nRecordStartLength = 0;
    // The book's total (ms) when the take started.
    int m_nRecordStartTotal = 0;
    // The user's "Auto Advance" before recording switched it off (-1 none to put back).
    int m_nAutoAdvanceBeforeRecord = -1;
    // A take was ended for a mark while the capture goes on: the next Record continues it in the new par
    // without restarting the device, so that no recorded frame is lost.
    bool m_bCaptureKept = false;
    // Where that take ended (ms in the main buffer) and the buffer's length then.
    int m_nKeptPosition = 0;
    int m_nKeptLength = 0;
    int m_nSilenceLength = 100;
    // Margin at clip ends, ms.
    int m_nTolerance = 100;
    int m_nViewBuffer = -1;
    // The document's current clip; not owned.
    AUDIOINFO* m_pCurrentClip = nullptr;
    // 0 to 1200 in steps of 100.
    int m_nSpeed = 0;
    int m_nTimerId = 0;
    int m_nLastTotal = -1;
    int m_nLastSecond = 0;
    int m_nClipListFills = 0;
    // Set while the view fills or selects in the clip list itself (not the user's pick).
    bool m_bFillingList = false;

    std::function<void(int)> m_commandSink;
    std::function<bool()> m_isActive;
    std::function<bool()> m_isTextViewActive;
    std::function<bool()> m_isMenuOpen;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
};
