#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <vector>

class CAudioCtl;
class QPainter;

// The waveform window: the audio of one PCM buffer of the audio control drawn from the engine's peak summary
// (no samples are read once it is built), with the play cursor, the selection and the marks. It reports what
// the user does (a click moves the cursor, a drag selects, a mark dragged, the context menu) as signals and
// changes nothing in the book itself: a mark drag is only proposed, and the marks shown are the engine's, so
// a drag the owner refuses snaps back at the next Refresh. Compressed buffers and no buffer show nothing.
class CWaveWidget : public QWidget
{
    Q_OBJECT

public:
    // A mark within this many pixels of a press is picked up for dragging.
    static constexpr int kMarkGrabPixels = 4;

    explicit CWaveWidget(CAudioCtl& audio, QWidget* parent = nullptr);
    ~CWaveWidget() override;

    // The buffer shown (-1 none); another buffer shows its whole length. The same buffer keeps the zoom.
    void SetBuffer(int id);
    int GetBuffer() const { return m_nBuffer; }
    // The mark types shown, one letter each, in the order 0x20, 0x40, 0x80, 0x100, 0x200, 0x400 (headings),
    // 0x800 (paragraph), 0x1000 (special), 0x2000 (page), 0x4000 (end of clip), 0x1 (generic), 0x10000
    // (clip end): a letter other than a space shows the type labelled with it.
    void SetMarksToShow(const QString& letters);
    // Reads the length, the marks and the selection again and drops the drawn columns (after the audio or
    // its marks changed, or a proposed drag was decided).
    void Refresh();

    // ---- Zoom and scrolling: frames per pixel column, first frame at the left edge ----
    // From a block of the engine's waveform summary per column on, both are whole blocks (frames per column
    // rounded to the nearest, the first frame down), so that zooming and scrolling there read no samples.
    void ZoomToAll();
    void ZoomIn();
    void ZoomOut();
    void SetView(int64_t firstFrame, int64_t framesPerColumn);
    int64_t GetFirstFrame() const { return m_nFirstFrame; }
    int64_t GetFramesPerColumn() const { return m_nFramesPerColumn; }
    // A pixel column to ms in the file and back (columns left of 0 or past the length are clamped).
    int PixelToMs(int x) const;
    int MsToPixel(int ms) const;

    // Draws the waveform, selection, marks and cursor into the area (the widget's paint does this).
    void Paint(QPainter& painter, const QRect& area);
    // The column minimums and maximums of the view now (-1..1), read from the engine's summary; reused
    // while the view, the buffer and its length stay the same.
    const std::vector<float>& ColumnMins();
    const std::vector<float>& ColumnMaxs();

    // The cursor as the widget shows it, ms.
    int GetCursorMs() const { return m_nCursorMs; }
    // A mark as shown: its type mask and position in frames.
    struct SShownMark
    {
        uint32_t type;
        int64_t frame;
    };
    const std::vector<SShownMark>& ShownMarks() const { return m_marks; }

signals:
    // A mark of the type was dragged from the old to the new position (ms).
    void MarkDragged(quint32 type, int oldMs, int newMs);
    void ContextMenuWanted(const QPoint& globalPos);
    // The cursor moved: bUser true when the user moved it (a click). Following playback is not reported: the
    // owner stops playback on a report that is not the user's.
    void CursorMoved(bool bUser);
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool IsShowable() const;
    // The zoom that shows the whole length.
    int64_t WidestFramesPerColumn() const;
    int64_t MsToFrames(int ms) const;
    int FramesToMs(int64_t frames) const;
    int64_t PixelToFrame(int x) const;
    int FrameToPixel(int64_t frame) const;
    void ClampView();
    void ReadMarks();
    // Reads the buffer's selection; true when it differs from the one shown.
    bool ReadSelection();
    void FillColumns();
    // The letter shown for a mark's type, 0 when it is not shown.
    QChar LetterOf(uint32_t type) const;
    // The index in m_marks of a shown mark within reach of the pixel column; -1 none.
    int MarkNear(int x) const;
    // While playing, the cursor follows the play position; the selection shown follows the buffer's.
    void FollowPlayback();

    CAudioCtl& m_audio;
    int m_nBuffer = -1;
    int m_nRate = 0;
    int64_t m_nFrames = 0;
    int64_t m_nFirstFrame = 0;
    int64_t m_nFramesPerColumn = 1;
    int m_nCursorMs = 0;
    int m_nSelBegin = 0;
    int m_nSelEnd = 0;
    QString m_strLetters;
    std::vector<SShownMark> m_marks;

    // The columns drawn last and the view they belong to.
    std::vector<float> m_mins;
    std::vector<float> m_maxs;
    int64_t m_nColumnsFirst = -1;
    int64_t m_nColumnsPerColumn = 0;
    int64_t m_nColumnsFrames = -1;
    int m_nColumnsBuffer = -1;

    // A press: -1 nothing, else the pixel it began at; a mark picked up (its index) or a selection.
    int m_nPressX = -1;
    int m_nDragMark = -1;
    int m_nDragX = 0;
    bool m_bSelecting = false;
    QTimer m_followTimer;
};
