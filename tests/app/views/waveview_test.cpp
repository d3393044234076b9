// The waveform view and its window, offscreen, on a small book over a WAV file whose marks the engine wrote.

#include "app/views/waveview.h"

#include "app/views/wavewidget.h"
#include "bench/threadreads.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/document/book/cliptimesbook.h"
#include "tests/document/book/doctestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// One par p1 with the clip 1000 to 5000 ms of an 8000 ms file: silence to 4000 ms, a tone after it.
class CWaveViewTest : public CDocFolderTest
{
protected:
    // The steps depend on each other: the WAV and the book must exist before OpenBook, p1 must be
    // current before its clip is fetched, and the clip needs its buffer and mark type before
    // SetClipMarks. The view comes last, over a document that is already positioned.
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        // The first lambda reads m_pDoc at each call, so the hook gives null until the document is
        // made below.
        TheAppCore().SetActiveBookHook([this]() { return m_pDoc.get(); },
                                       [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
        ASSERT_TRUE(WriteClipTimesWav(m_strFolder + QStringLiteral("a.wav"), {{4000, 0}, {4000, 440}}, {}));
        ASSERT_TRUE(WriteClipTimesBook(m_strFolder,
                                       ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 1000, 5000) +
                                           ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 5000, 8000),
                                       ClipTimesNavPoint(QStringLiteral("h1"), QStringLiteral("p1")),
                                       QString()));
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAutoPlay = false;
        ASSERT_TRUE(m_pDoc->OpenBook(m_strFolder + QStringLiteral("book.opf")));
        // This makes p1 the current par, so GetClip(kPosCurrent) below returns the clip from 1000
        // to 5000 ms.
        ASSERT_GT(m_pDoc->NavigateSmilByRef(m_strFolder + QStringLiteral("a.smil#p1")), 0);
        // The clip's begin and end marks, as a recording or an edit leaves them.
        AUDIOINFO* clip = m_pDoc->GetClip(kPosCurrent);
        ASSERT_NE(clip, nullptr);
        clip->m_nBuffer = m_pDoc->m_nMainBuffer;
        clip->m_dwMarkType = 0x20;
        theAudioCtl.SetClipMarks(clip);
        m_pView = std::make_unique<CWaveView>(*m_pDoc, theAudioCtl);
        m_pView->resize(800, 200);
        // The sink only records command ids and runs nothing, so a test that wants the effect has
        // to call OnCmdMsg itself.
        m_pView->SetCommandSink([this](int id) { m_sent.push_back(id); });
        ASSERT_TRUE(m_pView->OnInitialUpdate());
        // Drops messages raised while the book was opened, so that a test sees just its own.
        m_prompt.Clear();
    }
    // The view goes before the document it refers to, and the hook is cleared because its lambda
    // captured this fixture.
    void TearDown() override
    {
        m_pView.reset();
        m_pDoc.reset();
        TheAppCore().SetActiveBookHook(nullptr, nullptr);
        CDocFolderTest::TearDown();
    }
    // Keeps the summary's text up to the first space, for example "p1[1000-5000]", so the checks
    // say nothing about p2.
    QString Clip() { return ParsSummary(*m_pDoc).section(QLatin1Char(' '), 0, 0); }
    // The type is tested as a bit mask, so a mark that carries further bits still matches. The
    // place has to match to the exact frame, after the same conversion from milliseconds that the
    // buffer uses.
    bool ShowsMarkAt(quint32 type, int ms)
    {
        const int64_t frame = theAudioCtl.MsToSamples(m_pDoc->m_nMainBuffer, ms);
        const auto& marks = m_pView->Wave()->ShownMarks();
        return std::any_of(marks.begin(), marks.end(),
                           [&](const CWaveWidget::SShownMark& m)
                           { return (m.type & type) && m.frame == frame; });
    }

    CRecordingPrompt m_prompt;
    std::unique_ptr<CWaveView> m_pView;
    std::vector<int> m_sent;
};
} // namespace

// The rows run in order on one clip, so each starts from what the accepted rows before it left.
// "The end later" makes the clip 1000-6000, which is why the clamped row after it is measured
// against 00:00:06.000. Inserting or reordering rows changes the expected texts.
TEST_F(CWaveViewTest, AMarkDraggedChangesTheClipOrIsRefusedAndStaysInPlace)
{
    struct SRow
    {
        const char* name;
        // 0x20 is the begin mark and 0x10000 the end mark.
        quint32 type;
        int oldMs;
        int newMs;
        const char* clip;
        // Null means the move is accepted and no message may appear.
        const char* message;
    } rows[] = {
        {"the end before the begin", 0x10000, 5000, 500, "p1[1000-5000]",
         "Error, Cannot move this mark because 00:00:00.500 is before the clip beginning, 00:00:01.000.\n"},
        {"the end onto the begin", 0x10000, 5000, 1000, "p1[1000-5000]",
         "Error, Cannot move this mark because 00:00:01.000 is before the clip beginning, 00:00:01.000.\n"},
        {"the begin past the end", 0x20, 1000, 5500, "p1[1000-5000]",
         "Error, Cannot move this mark because 00:00:05.500 comes after the clip end, 00:00:05.000.\n"},
        {"the end later", 0x10000, 5000, 6000, "p1[1000-6000]", nullptr},
        {"the begin past the file's end is clamped and refused", 0x20, 1000, 9000, "p1[1000-6000]",
         "Error, Cannot move this mark because 00:00:08.000 comes after the clip end, 00:00:06.000.\n"},
        {"the begin earlier", 0x20, 1000, 400, "p1[400-6000]", nullptr},
    };
    // Two limits are worth noting. An end dropped exactly on the begin, 1000 on 1000, is refused
    // like one before it. A begin dropped at 9000 ms is first cut to the file's length, so the
    // message names 00:00:08.000 and not 00:00:09.000.
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_prompt.Clear();
        m_pView->OnMarkMoved(row.type, row.oldMs, row.newMs);
        EXPECT_EQ(Clip(), QString::fromLatin1(row.clip));
        if (row.message)
        {
            // This has to be an ASSERT, because the next line indexes the first text.
            ASSERT_EQ(m_prompt.Texts().size(), 1);
            EXPECT_EQ(m_prompt.Texts()[0], QString::fromLatin1(row.message));
            // Nothing moved: the mark is shown where it was.
            EXPECT_TRUE(ShowsMarkAt(row.type, row.oldMs));
        }
        else
        {
            EXPECT_TRUE(m_prompt.Texts().isEmpty());
            EXPECT_TRUE(ShowsMarkAt(row.type, row.newMs));
            // Without this check, a mark that was copied to the new place instead of moved would
            // pass.
            EXPECT_FALSE(ShowsMarkAt(row.type, row.oldMs));
        }
    }
}

TEST_F(CWaveViewTest, DraggingAMarkWithTheMouseProposesItToTheView)
{
    CWaveWidget& wave = *m_pView->Wave();
    wave.resize(800, 200);
    wave.SetView(0, theAudioCtl.MsToSamples(m_pDoc->m_nMainBuffer, 10)); // 10 ms a column
    // With frame 0 at the left edge, 5000 ms falls at about column 500 and 6000 ms at about column
    // 600, both inside the 800 columns, so the whole drag stays in the window.
    const int from = wave.MsToPixel(5000);
    const int to = wave.MsToPixel(6000);
    // Sends one event straight to the widget and returns when it has been handled. The buttons
    // argument is the state after the event, hence the left button for press and move and none for
    // the release.
    const auto send = [&](QEvent::Type type, int x, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(x, 100), QPointF(x, 100), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&wave, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    // The report is queued: the clip changes once events are handled.
    EXPECT_EQ(Clip(), QStringLiteral("p1[1000-5000]"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Clip(), QStringLiteral("p1[1000-6000]"));
}

// Only the row with bNotUser false and bActive true may move the document; either condition
// failing leaves it on p1.
TEST_F(CWaveViewTest, ACursorReportThatIsNotTheUsersOrWhileAnotherViewIsActiveOnlyStops)
{
    struct SRow
    {
        const char* name;
        bool bNotUser;
        bool bActive;
        const char* par;
    } rows[] = {
        {"not the user's", true, true, "p1"},
        {"another view active", false, false, "p1"},
        {"the user's in the active view", false, true, "p2"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Every row starts again from p1, so its result does not depend on the row before.
        ASSERT_GT(m_pDoc->NavigateSmilByRef(m_strFolder + QStringLiteral("a.smil#p1")), 0);
        m_pView->SetActiveQuery([&row] { return row.bActive; });
        // 6000 ms lies in p2, which runs from 5000 to 8000, so following the report would show as
        // a change from p1 to p2.
        theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, 6000);
        m_pView->OnWavePositionChanged(row.bNotUser);
        EXPECT_EQ(m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id")),
                  QString::fromLatin1(row.par));
    }
}

TEST_F(CWaveViewTest, StartAndEndSelectionSelectTheStretchInTheBufferAndTheWindow)
{
    // "[" at 1500 ms and "]" at 3000 ms: Cut, Copy and Set Selection as Clip work on the buffer's selection.
    const int main = m_pDoc->m_nMainBuffer;
    theAudioCtl.SetPosition(main, 1500);
    // The key only has to send the command to the sink; the selection itself is started by the
    // OnCmdMsg call that follows.
    ASSERT_TRUE(m_pView->HandleKey(Qt::Key_BracketLeft, Qt::NoModifier));
    ASSERT_EQ(m_sent, std::vector<int>{kCmdStartSelection});
    EXPECT_TRUE(m_pView->OnCmdMsg(kCmdStartSelection));
    theAudioCtl.SetPosition(main, 3000);
    EXPECT_TRUE(m_pView->OnCmdMsg(kCmdEndSelection));
    int begin = 0;
    int end = 0;
    ASSERT_TRUE(theAudioCtl.HasSelection(main));
    ASSERT_TRUE(theAudioCtl.GetSelection(main, begin, end, false));
    EXPECT_EQ(begin, 1500);
    EXPECT_EQ(end, 3000);
    SCmdState state;
    // The update query shows that the document, and not just the audio buffer, sees the selection
    // and enables the command.
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdSelectionAsClip, state));
    EXPECT_TRUE(state.bEnabled);
    // The window shows it, and a selection made elsewhere (Select All of its menu) once its timer ran.
    CWaveWidget& wave = *m_pView->Wave();
    wave.ZoomToAll();
    // Paints the window into an image and reads one pixel in row 2 at the given time. The times
    // used, 700, 2000, 2900 and 4500, keep clear of the clip marks at 1000 and 5000 and of the
    // selection's edges at 1500 and 3000.
    const auto shown = [&wave](int ms)
    {
        QImage image(wave.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        wave.Paint(painter, image.rect());
        painter.end();
        return image.pixelColor(wave.MsToPixel(ms), 2);
    };
    // 2000 ms lies inside 1500 to 3000, so its colour serves as the reference; no colour value is
    // written into the test.
    const QColor selected = shown(2000);
    EXPECT_NE(shown(700), selected);
    EXPECT_EQ(shown(2900), selected);
    EXPECT_NE(shown(4500), selected);
    m_pDoc->OnSelectAll();
    QElapsedTimer timer;
    timer.start();
    // Events must be handled here or the window's timer could not fire. The loop gives up after
    // five seconds, and the check after it then reports the failure.
    while (shown(4500) != selected && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(shown(4500), selected);
}

TEST_F(CWaveViewTest, PeaksOfTheSignalAtTwoZoomsAndPixelsToMsAndBack)
{
    CWaveWidget& wave = *m_pView->Wave();
    wave.resize(800, 200);
    wave.ZoomToAll();
    // 8000 ms in 800 columns: silence in the first half, the tone at 0.5 in the second.
    const std::vector<float>& maxs = wave.ColumnMaxs();
    ASSERT_EQ(maxs.size(), 800u);
    // A column covers 10 ms, so the tone starts at column 400. Columns 390 to 409 are left out,
    // because one near the change may hold both silence and tone.
    EXPECT_LT(*std::max_element(maxs.begin(), maxs.begin() + 390), 0.01f);
    for (size_t x = 410; x < 800; ++x)
        ASSERT_NEAR(maxs[x], 0.5f, 0.02f) << x;
    // Zoomed in to 8 frames a column, far less than a cycle of the tone: the columns follow the sine.
    const int buffer = m_pDoc->m_nMainBuffer;
    // 6000 ms is well inside the tone, so the columns have a changing signal to follow.
    const int64_t first = theAudioCtl.MsToSamples(buffer, 6000);
    wave.SetView(first, 8);
    const std::vector<float> mins = wave.ColumnMins();
    const std::vector<float> zoomed = wave.ColumnMaxs();
    std::vector<float> samples(8 * 800);
    int64_t count = static_cast<int64_t>(samples.size());
    ASSERT_EQ(theAudioCtl.GetEngine()->ReadFrames(buffer, first, samples.data(), count), kAudioOk);
    for (size_t x = 0; x < 800; ++x)
    {
        // Column x covers frames 8x to 8x + 7 counted from the first one shown; column 1, for
        // example, covers 8 to 15. The end iterator begin + 8 is exclusive.
        const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(8 * x);
        ASSERT_NEAR(zoomed[x], *std::max_element(begin, begin + 8), 1e-3) << x;
        ASSERT_NEAR(mins[x], *std::min_element(begin, begin + 8), 1e-3) << x;
    }
    // Exact round trips in both directions need columns about one millisecond wide: 6000 ms is
    // column 0 and 6799 ms is column 799. Another zoom or sample rate would make several columns
    // share a millisecond, or the reverse.
    for (const int ms : {6000, 6001, 6250, 6799})
        EXPECT_EQ(wave.PixelToMs(wave.MsToPixel(ms)), ms) << ms;
    for (const int x : {0, 1, 399, 799})
        EXPECT_EQ(wave.MsToPixel(wave.PixelToMs(x)), x) << x;
}

TEST_F(CWaveViewTest, TheWindowFollowsTheMainBufferAndACompressedBufferGetsNone)
{
    EXPECT_EQ(m_pView->Wave()->GetBuffer(), m_pDoc->m_nMainBuffer);
    int other = theAudioCtl.CreateBuffer();
    ASSERT_EQ(theAudioCtl.Load(other, WriteToneWav(QStringLiteral("other.wav"), 2000), 0), 1);
    // The swap puts the new buffer into the document and keeps the original id in the local
    // variable, so the same swap later restores it before the other buffer is closed.
    std::swap(other, m_pDoc->m_nMainBuffer);
    m_pDoc->UpdateAllViews(nullptr, kHintWaveform);
    EXPECT_EQ(m_pView->Wave()->GetBuffer(), m_pDoc->m_nMainBuffer);
    std::swap(other, m_pDoc->m_nMainBuffer);
    theAudioCtl.CloseBuffer(other);

    // A view made over a compressed file closes at once.
    const QString mp3 = m_strFolder + QStringLiteral("c.mp3");
    // Needs the lame tool on the machine; the test stops here if the MP3 cannot be made.
    ASSERT_TRUE(RunTool(QStringLiteral("lame"),
                        {QStringLiteral("--quiet"), WriteToneWav(QStringLiteral("c.wav"), 500), mp3}));
    int compressed = theAudioCtl.CreateBuffer();
    ASSERT_EQ(theAudioCtl.Load(compressed, mp3, 0), 1);
    std::swap(compressed, m_pDoc->m_nMainBuffer);
    CWaveView view(*m_pDoc, theAudioCtl);
    EXPECT_FALSE(view.OnInitialUpdate());
    std::swap(compressed, m_pDoc->m_nMainBuffer);
    theAudioCtl.CloseBuffer(compressed);
}

TEST_F(CWaveViewTest, ZoomingAndScrollingReadNoSamplesOnceTheSummaryIsBuilt)
{
    // A minute at 22.05 kHz: about 1654 frames a column at the widest of 800 columns.
    int id = theAudioCtl.CreateBuffer();
    ASSERT_EQ(theAudioCtl.Load(
                  id, WriteToneWav(QStringLiteral("minute.wav"), 60000, SAudioFormat{22050, 16, 1}), 0),
              1);
    // This widget stands alone, without a view or document, so no other code asks it for columns
    // while reads are counted.
    CWaveWidget wave(theAudioCtl);
    wave.resize(800, 200);
    wave.SetBuffer(id);
    // The widest view builds the summary: the file is read once.
    ASSERT_NEAR(wave.ColumnMaxs()[400], 0.5f, 0.02f);
    const int64_t widest = wave.GetFramesPerColumn();
    // The engine's own threads read the file on their own; this thread's reads are the window's.
    const int64_t first = ThreadReadCalls();
    // Asking for the count costs reads of its own. The difference between two calls in a row is
    // that cost, and later checks allow for it.
    const int64_t looking = ThreadReadCalls() - first;
    const int64_t before = ThreadReadCalls();
    if (before < 0)
        GTEST_SKIP() << "/proc/thread-self/io does not count this thread's reads";
    std::vector<int64_t> zooms{widest};
    // Stops at the first zoom below 512 frames a column, since half of that would be under 256.
    // The columns are requested after each step so that their work falls inside the counted
    // stretch.
    while (wave.GetFramesPerColumn() / 2 >= 256)
    {
        wave.ZoomIn();
        wave.ColumnMins();
        // Scrolls by a third of 1000 columns, about 333 of the 800; at 256 frames a column that is
        // 85333 frames.
        wave.SetView(wave.GetFirstFrame() + 1000 * wave.GetFramesPerColumn() / 3, wave.GetFramesPerColumn());
        wave.ColumnMins();
        zooms.push_back(wave.GetFramesPerColumn());
    }
    while (wave.GetFramesPerColumn() < widest)
    {
        wave.ZoomOut();
        wave.ColumnMins();
    }
    EXPECT_EQ(ThreadReadCalls() - before, looking)
        << "zooms (frames per column) " << ::testing::PrintToString(zooms);
    // The list begins with the widest zoom, so three entries prove that the loop took at least two
    // steps.
    EXPECT_GE(zooms.size(), 3u);
    EXPECT_EQ(zooms.back(), 256);
    EXPECT_EQ(wave.GetFramesPerColumn(), widest);
    // The samples are still read where a column is narrower than the summary's blocks.
    while (wave.GetFramesPerColumn() >= 256)
        wave.ZoomIn();
    wave.ColumnMins();
    // Two counts were taken since "before", the one in the check above and this one, so idle code
    // would give exactly twice the cost of looking. Anything more is sample reading.
    EXPECT_GT(ThreadReadCalls() - before, 2 * looking);
    // The widget lets go of the buffer before it is closed.
    wave.SetBuffer(-1);
    theAudioCtl.CloseBuffer(id);
}
