/*
 * Draws one audio buffer as a waveform with its marks, selection and play cursor, and turns mouse
 * actions into signals. The picture comes from copies of the audio control's state, which Refresh
 * reads again and which must be renewed after an edit of the buffer. The visible part is a first
 * frame and a number of frames per column; SetView changes both and ClampView keeps them within
 * the audio. Paint draws from a cache of column peaks that FillColumns rebuilds when the view or
 * the buffer changes. A timer follows playback and selections made elsewhere.
 */
#include "app/views/wavewidget.h"

#include "document/audio/audioctl.h"
#include "platform/audio/waveformpeaks.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace
{
// The mark types in the order of the letters of SetMarksToShow.
constexpr uint32_t kShownTypes[] = {0x20,  0x40,   0x80,   0x100,  0x200, 0x400,
                                    0x800, 0x1000, 0x2000, 0x4000, 0x1,   0x10000};
constexpr uint32_t kAllMarks = 0x3FFFFFF;
// The play cursor follows playback this often, ms.
constexpr int kFollowMs = 40;
// Zoom steps and the deepest zoom (one frame per column).
constexpr int kZoomFactor = 2;
const QColor kWaveColour(40, 90, 160);
const QColor kSelectionColour(255, 220, 120);
const QColor kMarkColour(180, 40, 40);
const QColor kCursorColour(0, 0, 0);
// Columns of at least a block of the engine's waveform summary start and end on its block edges, so that the
// summary alone draws them and no samples are read.
constexpr int64_t kBlockFrames = CPeakSummary::kBlockFrames;

// Rounds to the nearest whole block and leaves finer zooms alone. If a block were 256 frames, 600
// would become 512 and 640 would become 768.
int64_t BlockAligned(int64_t framesPerColumn)
{
    if (framesPerColumn < kBlockFrames)
        return framesPerColumn;
    return (framesPerColumn + kBlockFrames / 2) / kBlockFrames * kBlockFrames;
}
} // namespace

CWaveWidget::CWaveWidget(CAudioCtl& audio, QWidget* parent) : QWidget(parent), m_audio(audio)
{
    setObjectName(QStringLiteral("waveform"));
    setAccessibleName(tr("Waveform"));
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(100, 60);
    // Qt no longer clears the background with this set, so Paint has to fill its whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_followTimer.setInterval(kFollowMs);
    connect(&m_followTimer, &QTimer::timeout, this, &CWaveWidget::FollowPlayback);
    // Runs for the widget's whole life; a tick returns at once while there is nothing to show.
    m_followTimer.start();
}

CWaveWidget::~CWaveWidget() = default;

void CWaveWidget::SetBuffer(int id)
{
    const bool bOther = id != m_nBuffer;
    m_nBuffer = id;
    // Comes before the zoom, which needs the new buffer's length. The same id again keeps the zoom
    // and just reads the data anew.
    Refresh();
    if (bOther)
        ZoomToAll();
}

void CWaveWidget::SetMarksToShow(const QString& letters)
{
    m_strLetters = letters;
    ReadMarks();
    update();
}

// A true result also guarantees a rate and a length above zero, which the conversions and drawing
// build on.
bool CWaveWidget::IsShowable() const
{
    return m_nBuffer >= 0 && m_nRate > 0 && m_nFrames > 0;
}

void CWaveWidget::Refresh()
{
    // Zeroed first, so that a missing or non-PCM buffer leaves the widget not showable.
    m_nRate = 0;
    m_nFrames = 0;
    if (m_nBuffer >= 0 && m_audio.IsPcmBuffer(m_nBuffer))
    {
        m_nFrames = m_audio.GetLengthSamples(m_nBuffer);
        // The rate from the conversion itself, so that frames and ms agree with the engine's.
        m_nRate = static_cast<int>(m_audio.MsToSamples(m_nBuffer, 1000));
    }
    // IsShowable depends on the rate and length read just above, so this cannot move up.
    m_nCursorMs = IsShowable() ? m_audio.GetPosition(m_nBuffer) : 0;
    ReadSelection();
    // Makes the cached columns invalid: an edit can change samples while length and view stay the
    // same, which FillColumns would not notice.
    m_nColumnsBuffer = -1;
    ReadMarks();
    // The buffer may have become shorter than the part in view.
    ClampView();
    update();
}

bool CWaveWidget::ReadSelection()
{
    int begin = 0;
    int end = 0;
    // A failed read counts as no selection, whatever it left in the two variables. The result
    // tells FollowPlayback whether a repaint is needed.
    if (!IsShowable() || !m_audio.HasSelection(m_nBuffer) ||
        !m_audio.GetSelection(m_nBuffer, begin, end, false))
        begin = end = 0;
    const bool bChanged = begin != m_nSelBegin || end != m_nSelEnd;
    m_nSelBegin = begin;
    m_nSelEnd = end;
    return bChanged;
}

void CWaveWidget::ReadMarks()
{
    m_marks.clear();
    if (!IsShowable())
        return;
    // Marks without a letter are left out here, so they are neither drawn nor caught by the mouse.
    for (const auto& [type, frame] : m_audio.ListMarks(m_nBuffer, kAllMarks, 0, m_nFrames))
        if (!LetterOf(type).isNull())
            m_marks.push_back({type, frame});
}

// A letter's place in the string selects its type: with "123456pz90se", type 0x40 shows as 2 and
// 0x10000 as e. A blank hides its type, a shorter string hides the types past its end, and of
// several bits the first with a letter wins.
QChar CWaveWidget::LetterOf(uint32_t type) const
{
    for (size_t i = 0; i < std::size(kShownTypes) && i < static_cast<size_t>(m_strLetters.size()); ++i)
        if ((type & kShownTypes[i]) && m_strLetters.at(static_cast<qsizetype>(i)) != QLatin1Char(' '))
            return m_strLetters.at(static_cast<qsizetype>(i));
    return QChar();
}

// ---- Zoom and positions -----------------------------------------------------------------------------------

int64_t CWaveWidget::WidestFramesPerColumn() const
{
    const int columns = std::max(1, width());
    // Rounded up, so that no frames are left over: at 800 columns, 100000 frames need 125 per
    // column and 100001 need 126, before any rounding to blocks.
    const int64_t per = std::max<int64_t>(1, (m_nFrames + columns - 1) / columns);
    // Rounded up to whole blocks, so that the whole length still fits.
    return per < kBlockFrames ? per : (per + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
}

void CWaveWidget::ZoomToAll()
{
    SetView(0, WidestFramesPerColumn());
}

void CWaveWidget::ZoomIn()
{
    // Around the cursor when it is in view, else around the middle.
    const int64_t cursor = MsToFrames(m_nCursorMs);
    const int64_t per = BlockAligned(std::max<int64_t>(1, m_nFramesPerColumn / kZoomFactor));
    const int x = FrameToPixel(cursor);
    const int64_t anchor = x >= 0 && x < width() ? cursor : PixelToFrame(width() / 2);
    const int anchorX = x >= 0 && x < width() ? x : width() / 2;
    // Keeps the anchor in its column. Below block size, with frame 30000 in column 300 and the new
    // step 50, the view starts at 15000, and (30000 - 15000) / 50 is 300 again.
    SetView(anchor - per * anchorX, per);
}

void CWaveWidget::ZoomOut()
{
    // Never wider than the whole buffer needs, so zooming out ends where ZoomToAll begins.
    const int64_t per = std::min(WidestFramesPerColumn(), BlockAligned(m_nFramesPerColumn * kZoomFactor));
    const int64_t middle = PixelToFrame(width() / 2);
    SetView(middle - per * (width() / 2), per);
}

void CWaveWidget::SetView(int64_t firstFrame, int64_t framesPerColumn)
{
    m_nFramesPerColumn = BlockAligned(std::max<int64_t>(1, framesPerColumn));
    m_nFirstFrame = firstFrame;
    ClampView();
    update();
}

void CWaveWidget::ClampView()
{
    const int64_t shown = m_nFramesPerColumn * std::max(1, width());
    // Keeps the window filled where the audio is long enough: 10000 frames with 8000 shown can
    // start at 2000 at most. Audio that fits entirely starts at 0.
    m_nFirstFrame = std::clamp<int64_t>(m_nFirstFrame, 0, std::max<int64_t>(0, m_nFrames - shown));
    // Block-sized columns lie on block edges only if the start does too, so it is moved down to
    // one.
    if (m_nFramesPerColumn >= kBlockFrames)
        m_nFirstFrame -= m_nFirstFrame % kBlockFrames;
}

// Rounded as the audio control converts, so that a mark set at a time is drawn where the engine holds it.
int64_t CWaveWidget::MsToFrames(int ms) const
{
    // At 44100 Hz, 7 ms are 308.7 frames and become 309. Negative times count as 0.
    return static_cast<int64_t>(static_cast<double>(std::max(0, ms)) / 1000.0 * m_nRate + 0.5);
}

int CWaveWidget::FramesToMs(int64_t frames) const
{
    if (m_nRate <= 0)
        return 0;
    // The half rounds to the nearest ms, so the 309 frames of 7 ms at 44100 Hz give 7 again. The
    // cap keeps very long audio within an int.
    return static_cast<int>(std::min<double>(
        static_cast<double>(std::max<int64_t>(0, frames)) / m_nRate * 1000.0 + 0.5, INT32_MAX));
}

int64_t CWaveWidget::PixelToFrame(int x) const
{
    // Multiplied in 64 bits, as a wide column times a pixel can exceed an int. Pixels beyond the
    // audio give its end.
    return std::clamp<int64_t>(m_nFirstFrame + static_cast<int64_t>(x) * m_nFramesPerColumn, 0, m_nFrames);
}

int CWaveWidget::FrameToPixel(int64_t frame) const
{
    // Places far out of view are held at -1 or at half the int range, which leaves room to add
    // small pixel offsets without overflow.
    return static_cast<int>(
        std::clamp<int64_t>((frame - m_nFirstFrame) / m_nFramesPerColumn, -1, INT32_MAX / 2));
}

int CWaveWidget::PixelToMs(int x) const
{
    return FramesToMs(PixelToFrame(x));
}

int CWaveWidget::MsToPixel(int ms) const
{
    return FrameToPixel(MsToFrames(ms));
}

// ---- Drawing ----------------------------------------------------------------------------------------------

void CWaveWidget::FillColumns()
{
    const int count = std::max(1, width());
    // The columns are kept while buffer, start, zoom, length and width are all unchanged, so
    // moving the cursor costs no new peaks.
    if (m_nColumnsBuffer == m_nBuffer && m_nColumnsFirst == m_nFirstFrame &&
        m_nColumnsPerColumn == m_nFramesPerColumn && m_nColumnsFrames == m_nFrames &&
        static_cast<int>(m_mins.size()) == count)
        return;
    m_mins.assign(static_cast<size_t>(count), 0.0f);
    m_maxs.assign(static_cast<size_t>(count), 0.0f);
    // Only the columns that hold audio are asked for: past the end there is nothing.
    const int64_t left = std::max<int64_t>(0, m_nFrames - m_nFirstFrame);
    // A partly filled last column counts: 1000 frames left at 300 per column need 4. The columns
    // after it stay at zero.
    const int filled =
        static_cast<int>(std::min<int64_t>(count, (left + m_nFramesPerColumn - 1) / m_nFramesPerColumn));
    if (IsShowable() && filled > 0 &&
        !m_audio.GetPeaks(m_nBuffer, m_nFirstFrame, m_nFramesPerColumn, filled, m_mins.data(), m_maxs.data()))
    {
        // After a failure the columns are flat, not half filled. The cache key is stored all the
        // same, so the peaks are not asked for again until the view or the buffer changes.
        std::fill(m_mins.begin(), m_mins.end(), 0.0f);
        std::fill(m_maxs.begin(), m_maxs.end(), 0.0f);
    }
    m_nColumnsBuffer = m_nBuffer;
    m_nColumnsFirst = m_nFirstFrame;
    m_nColumnsPerColumn = m_nFramesPerColumn;
    m_nColumnsFrames = m_nFrames;
}

const std::vector<float>& CWaveWidget::ColumnMins()
{
    // Brings the columns up to date first, so a caller need not have painted before.
    FillColumns();
    return m_mins;
}

const std::vector<float>& CWaveWidget::ColumnMaxs()
{
    FillColumns();
    return m_maxs;
}

void CWaveWidget::Paint(QPainter& painter, const QRect& area)
{
    // Background, selection, waveform, marks and cursor are drawn in this order, so that each
    // stays visible on top of those before it.
    painter.fillRect(area, palette().base());
    if (!IsShowable())
        return;
    FillColumns();
    const int height = area.height();
    const int middle = area.top() + height / 2;
    const float half = static_cast<float>(height) / 2.0f;
    if (m_nSelEnd > m_nSelBegin)
    {
        const int x0 = std::max(area.left(), MsToPixel(m_nSelBegin));
        const int x1 = std::min(area.right(), MsToPixel(m_nSelEnd));
        if (x1 >= x0)
            painter.fillRect(QRect(x0, area.top(), x1 - x0 + 1, height), kSelectionColour);
    }
    // A column is a rectangle one pixel wide, from its largest sample down to its smallest: filled, not
    // stroked, as a solid fill is the painter's quickest path.
    const int first = std::max(0, area.left());
    const int last = std::min(static_cast<int>(m_mins.size()) - 1, area.right());
    for (int x = first; x <= last; ++x)
    {
        const auto index = static_cast<size_t>(x);
        // Pixels count downwards, so the largest sample gives the top. With a height of 200, a
        // peak of 0.5 gives 50 and a low of -0.25 gives 125.
        const int top = middle - static_cast<int>(m_maxs[index] * half);
        const int bottom = middle - static_cast<int>(m_mins[index] * half);
        // The extra pixel keeps silence visible as a line along the middle.
        painter.fillRect(x, top, 1, bottom - top + 1, kWaveColour);
    }
    painter.setPen(kMarkColour);
    for (size_t i = 0; i < m_marks.size(); ++i)
    {
        // A mark being dragged is drawn at the mouse, while its stored frame stays as it was until
        // the document changes it.
        const int x = static_cast<int>(i) == m_nDragMark ? m_nDragX : FrameToPixel(m_marks[i].frame);
        if (x < area.left() || x > area.right())
            continue;
        painter.drawLine(x, area.top(), x, area.bottom());
        painter.drawText(x + 2, area.top() + painter.fontMetrics().ascent(),
                         QString(LetterOf(m_marks[i].type)));
    }
    const int cursor = MsToPixel(m_nCursorMs);
    if (cursor >= area.left() && cursor <= area.right())
    {
        painter.setPen(kCursorColour);
        painter.drawLine(cursor, area.top(), cursor, area.bottom());
    }
}

void CWaveWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter, rect());
}

void CWaveWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A wider window shows more frames, so the old start may now lie too far to the right.
    ClampView();
}

// ---- The user's actions -----------------------------------------------------------------------------------

int CWaveWidget::MarkNear(int x) const
{
    int best = -1;
    // One more than the reach, so that a mark exactly kMarkGrabPixels away still counts. Of
    // equally near marks the first in the list wins.
    int bestDistance = kMarkGrabPixels + 1;
    for (size_t i = 0; i < m_marks.size(); ++i)
    {
        const int distance = std::abs(FrameToPixel(m_marks[i].frame) - x);
        if (distance < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    return best;
}

void CWaveWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !IsShowable())
        return QWidget::mousePressEvent(event);
    setFocus();
    // A value of 0 or more also means that the button is down; the move and release handlers test
    // it and the release sets it back to -1.
    m_nPressX = event->position().toPoint().x();
    m_nDragMark = MarkNear(m_nPressX);
    m_nDragX = m_nPressX;
    m_bSelecting = false;
}

void CWaveWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_nPressX < 0)
        return QWidget::mouseMoveEvent(event);
    // A drag outside the window counts as one at its edge.
    const int x = std::clamp(event->position().toPoint().x(), 0, std::max(0, width() - 1));
    if (m_nDragMark >= 0)
        m_nDragX = x;
    else if (std::abs(x - m_nPressX) > 2 || m_bSelecting)
    {
        // Up to two pixels of movement still count as a click. Once selecting has begun it goes
        // on, even when the mouse returns to where it was pressed.
        m_bSelecting = true;
        // The smaller pixel gives the begin, so dragging to the left works too. The audio control
        // is not told until the release.
        m_nSelBegin = PixelToMs(std::min(x, m_nPressX));
        m_nSelEnd = PixelToMs(std::max(x, m_nPressX));
    }
    update();
}

void CWaveWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_nPressX < 0 || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int x = std::clamp(event->position().toPoint().x(), 0, std::max(0, width() - 1));
    m_nPressX = -1;
    if (m_nDragMark >= 0)
    {
        const SShownMark mark = m_marks[static_cast<size_t>(m_nDragMark)];
        m_nDragMark = -1;
        // Compared in pixels: a mark dropped on its own column has not moved, and converting that
        // column to a time would shift it slightly.
        if (x != FrameToPixel(mark.frame))
            emit MarkDragged(mark.type, FramesToMs(mark.frame), PixelToMs(x));
        update();
        return;
    }
    if (m_bSelecting)
    {
        m_bSelecting = false;
        // Stored before the signal, so that whoever receives it finds the new selection in the
        // audio control.
        m_audio.SetSelection(m_nBuffer, m_nSelBegin, m_nSelEnd, false);
        emit SelectionChanged();
        update();
        return;
    }
    m_nCursorMs = PixelToMs(x);
    // Likewise set before the signal, since the receiver reads the position from the audio
    // control.
    m_audio.SetPosition(m_nBuffer, m_nCursorMs);
    emit CursorMoved(true);
    update();
}

void CWaveWidget::wheelEvent(QWheelEvent* event)
{
    // One notch of a common wheel is 120; smaller turns give no step and are not added up.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    // With Ctrl each notch is one zoom step. Without it a notch scrolls an eighth of the width,
    // towards the start when positive: 800 columns of 10 frames move by 1000 frames.
    if (event->modifiers() & Qt::ControlModifier)
    {
        for (int i = 0; i < std::abs(steps); ++i)
            steps > 0 ? ZoomIn() : ZoomOut();
    }
    else
        SetView(m_nFirstFrame - steps * m_nFramesPerColumn * width() / 8, m_nFramesPerColumn);
    event->accept();
}

void CWaveWidget::contextMenuEvent(QContextMenuEvent* event)
{
    emit ContextMenuWanted(event->globalPos());
}

void CWaveWidget::FollowPlayback()
{
    if (!IsShowable())
        return;
    // A selection made or cleared elsewhere (Select All, a command that uses it up) shows here too; the
    // user's own drag shows what it selects until it ends.
    if (!m_bSelecting && ReadSelection())
        update();
    // While stopped the cursor is not followed, so a position set elsewhere shows after the next
    // Refresh.
    if (!m_audio.IsPlaying(m_nBuffer))
        return;
    const int ms = m_audio.GetPosition(m_nBuffer);
    if (ms == m_nCursorMs)
        return;
    // Worked out before the new time is stored, because the strip at the old place must be
    // repainted to remove the line.
    const int oldX = MsToPixel(m_nCursorMs);
    m_nCursorMs = ms;
    const int x = MsToPixel(ms);
    // A cursor that runs out of view turns the page.
    if (x >= width())
        SetView(MsToFrames(ms), m_nFramesPerColumn);
    else
    {
        // Two strips of three pixels are enough for a moving cursor and spare a repaint of the
        // whole waveform on each tick.
        update(QRect(oldX - 1, 0, 3, height()));
        update(QRect(x - 1, 0, 3, height()));
    }
}
