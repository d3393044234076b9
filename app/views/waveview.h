#pragma once

#include "app/childframe.h"
#include "app/cmdtarget.h"
#include "document/book/dochost.h"

#include <QWidget>

#include <functional>

class CAudioCtl;
class CLektoDoc;
class CWaveWidget;

// The waveform view (kind 5): hosts the waveform window over the document's main buffer and turns what the
// user does there into document actions. A click moves the document to the par at that place, a selection
// becomes the document's audio selection, and a clip-begin or clip-end mark dragged changes the clip's
// times (refused with a message when the clip would end before it begins). It follows the main buffer:
// another file loaded, or a recording into a new one, is what it shows next.
class CWaveView : public QWidget,
                  public CDocView,
                  public CCmdTarget,
                  public CKeyTarget,
                  public CFrameLayoutSeams
{
    Q_OBJECT

public:
    static constexpr const char* kLayoutName = "Wave";
    // Which marks the waveform shows, one letter per type (see CWaveWidget::SetMarksToShow).
    static constexpr const char* kMarksShown = "123456pz90se";

    explicit CWaveView(CLektoDoc& doc, CAudioCtl& audio, QWidget* parent = nullptr);
    ~CWaveView() override;

    // ---- CDocView ----
    void OnUpdate(CDocView* sender, quint32 hint, void* hintObject) override;
    int GetViewKind() const override;
    int GetOpenViewBit() const override;

    // ---- CCmdTarget and CKeyTarget ----
    bool OnCmdMsg(int id) override;
    bool OnUpdateCmdUI(int id, SCmdState& state) override;
    bool PreTranslateViewKey(int key, int modifiers) override;

    // Registers the view for kind 5 with the child frames.
    static void Register();

    // Shows the main buffer; false (the view's frame closes) without a PCM main buffer.
    bool OnInitialUpdate();

    // ---- What the waveform window reports (queued) ----
    // A mark of the type dragged from the old to the new position, ms.
    void OnMarkMoved(quint32 type, int oldMs, int newMs);
    void OnWaveContextMenu(const QPoint& globalPos);
    // bNotUser: the cursor moved without the user (then playback only stops).
    void OnWavePositionChanged(bool bNotUser);
    void OnWaveSelectionChanged();
    // A key (Qt key code); true when the view took it.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    void TogglePlay();

    CWaveWidget* Wave() const { return m_pWave; }

    // ---- Seams the application (and tests) install ----
    // Where commands go (TheDocFrame().SendCommand when none is set).
    void SetCommandSink(std::function<void(int)> sink) { m_commandSink = std::move(sink); }
    // Whether this view is the main window's active view (true without a query).
    void SetActiveQuery(std::function<bool()> query) { m_isActive = std::move(query); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The frame is titled with the current clip's audio file; opening with no clip, "Wave View".
    void UpdateFrameTitle(bool bOpening);
    void SendCommand(int id);
    void FollowMainBuffer();

    CLektoDoc& m_doc;
    CAudioCtl& m_audio;
    CWaveWidget* m_pWave = nullptr;
    std::function<void(int)> m_commandSink;
    std::function<bool()> m_isActive;
};
