#pragma once

#include "app/views/lektoview.h"

#include <QTimer>

// The spoken text view (view kind 0): the HTML text view that reads the current element aloud through the
// speech engine while the book plays in it (or the book has no audio), highlights each word as the engine
// says it, moves on to the next par when the element is done, and has speech speed and volume commands of
// its own. Its reading state is the document's second transport state.
class CVxTxtView : public CLektoView
{
    Q_OBJECT

public:
    // The reading timer's id while it runs, and its period in ms.
    static constexpr int kReadTimerId = 8064;
    static constexpr int kReadTimerMs = 200;
    static constexpr const char* kLayoutName = "Text";

    CVxTxtView(CLektoDoc& doc, CSpeechEngine& speech, QWidget* parent = nullptr);
    ~CVxTxtView() override;

    // Registers the view for kind 0 with the child frames.
    static void Register();

    void OnInitialUpdate() override;
    void UpdateCurrentElement() override;
    void SetPlayState(int state) override;
    int GetPlayState() const override;
    void SaveViewPosition() override;
    void RestoreViewPosition() override;
    void ShowCurrentElement();
    // One tick of the reading timer.
    void OnTimer();
    // Word progress: the engine is saying the word at the UTF-16 offset of the spoken text.
    void OnWordBoundary(int offset);
    void SlowDown() { StepRate(-1); }
    void SpeedUp() { StepRate(1); }
    void VolumeDown() { StepVolume(-1); }
    void VolumeUp() { StepVolume(1); }

    bool OnCmdMsg(int id) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;

    bool IsReadTimerRunning() const { return m_readTimer.isActive(); }
    int WordBegin() const { return m_nWordBegin; }
    int WordEnd() const { return m_nWordEnd; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StartReadTimer(int ms);
    bool SpeechCommandsApply() const;
    void StepRate(int direction);
    void StepVolume(int direction);
    // One step of the engine's rate or volume (read by get, written by set) up (direction 1) or down (-1).
    template <class Get, class Set> void StepSpeechSetting(int direction, Get get, Set set);

    QTimer m_readTimer;
    int m_nPlayState = 0;
    // Document position of the first character of the spoken text.
    int m_nSpeechBase = 0;
};

// Gives a text view made for a child frame its seams: it is active while its frame is the active one, it
// keeps its frame's rectangle under the layout name, and its initial update runs once it is in its frame.
void ConnectTextViewToFrame(CLektoView* view, const QString& layoutName);
