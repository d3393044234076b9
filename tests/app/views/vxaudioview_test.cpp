/*
 * Checks an audio view's playback, navigation, recording, key and settings behaviour against a
 * document and a fake audio engine whose clock moves only when a test advances it. The fixture
 * builds the view on the document, and MakeBook fills in the clips and has the view load one by
 * sending a hint. Tests then act through document hints or direct calls on the view, advance the
 * clock and call OnTimer by hand, so no real time passes. Results are read from the view's texts,
 * the document's transport and clip index, the engine's positions and the stored settings.
 */
#include "app/views/vxaudioview.h"

#include "document/audio/audioctl.h"
#include "tests/app/accessiblenames.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/appcore.h"
#include "model/common/profilekeys.h"
#include "model/nav/navpoint.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/document/book/doctestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// A document of three pars over one generated WAV (1000 ms each), with the audio view on it. Play and Stop
// reach the document as its router would turn them into hints.
class VxAudioViewTest : public CDocTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because the view is constructed from the document, and the
        // WAV must exist before a book refers to it.
        CDocTest::SetUp();
        m_strWav = WriteToneWav(QStringLiteral("a.wav"), 3000);
        m_pView = std::make_unique<CVxAudioView>(*m_pDoc, theAudioCtl);
        m_pView->SetModifierQuery([this] { return m_modifiers; });
        // Ids other than Play and Stop are only recorded here. A test that needs another command
        // to take effect must install its own sink, as RecordingPutsBackAutoAdvance does.
        m_pView->SetCommandSink(
            [this](int id)
            {
                m_sent.push_back(id);
                if (id == AudioViewCmd::kPlay)
                    m_pDoc->UpdateAllViews(nullptr, kHintPlay);
                else if (id == AudioViewCmd::kStop)
                    m_pDoc->UpdateAllViews(nullptr, kHintStop);
            });
    }
    void TearDown() override
    {
        // The view was built on *m_pDoc, so it is destroyed before the base fixture's teardown
        // runs.
        m_pView.reset();
        CDocTest::TearDown();
    }

    // Appends to the clips already in the document, so a test that calls it again must empty the
    // list first. With i = 1 the clip is par2 and covers 1000 to 2000 ms. More than three pars
    // would reach past the end of the 3000 ms WAV.
    void MakeBook(int pars = 3)
    {
        for (int i = 0; i < pars; ++i)
        {
            auto clip = std::make_unique<AUDIOINFO>();
            clip->m_bstrSrc = m_strWav;
            clip->m_bstrSmilId = QStringLiteral("par%1").arg(i + 1);
            clip->m_nClipBegin = i * 1000;
            clip->m_nClipEnd = (i + 1) * 1000;
            // One file holds the whole book, so a clip's place in the book equals its begin in the
            // file.
            clip->m_nPosition = i * 1000;
            m_pDoc->m_clips.Add(std::move(clip));
        }
        m_pDoc->m_nClip = 0;
        m_pDoc->m_nTotalTime = pars * 1000;
        m_pDoc->m_bComplete = true;
        m_pDoc->m_bHasAudio = true;
        m_pDoc->m_bAutoAdvance = true;
        m_pDoc->m_bAutoSync = true;
        // Sent after the fields are set: with m_bComplete still false the view would forget its
        // clip instead of loading it.
        m_pDoc->UpdateAllViews(nullptr, kHintAudioClip);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_GE(m_pDoc->m_nMainBuffer, 0);
    }

    // Runs the playback timer on the manual clock until the transport stops; the number of ticks.
    int PlayToIdle(int maxTicks = 1000)
    {
        int ticks = 0;
        while (m_pView->IsTimerRunning() && ticks < maxTicks)
        {
            m_pEngine->Clock().Advance(CVxAudioView::kTimerPeriodMs);
            m_pView->OnTimer();
            ++ticks;
        }
        return ticks;
    }

    // MakeBook reads this when it is called, so a test can put another file here first, as
    // RecordMergeTable does for each row.
    QString m_strWav;
    std::unique_ptr<CVxAudioView> m_pView;
    std::vector<int> m_sent;
    Qt::KeyboardModifiers m_modifiers = Qt::NoModifier;
};

TEST_F(VxAudioViewTest, BookPlaysFromTheFirstParToTheEndAndStops)
{
    MakeBook();
    m_pDoc->UpdateAllViews(nullptr, kHintPlay);
    EXPECT_EQ(m_pView->GetStateText(), QStringLiteral("Playing"));
    EXPECT_TRUE(m_pView->IsTimerRunning());
    // Starts with the clip current at Play and grows only when the index changes, so the expected
    // 0, 1, 2 proves that no par was skipped, repeated or visited out of order.
    std::vector<int> clipsSeen{m_pDoc->GetClipIndex()};
    int ticks = 0;
    // The limit of 1000 ticks turns a transport that never stops into a failed test instead of a
    // hang.
    while (m_pView->IsTimerRunning() && ticks++ < 1000)
    {
        // The clock moves before the tick, so that OnTimer finds one more period of audio played.
        m_pEngine->Clock().Advance(CVxAudioView::kTimerPeriodMs);
        m_pView->OnTimer();
        if (m_pDoc->GetClipIndex() != clipsSeen.back())
            clipsSeen.push_back(m_pDoc->GetClipIndex());
    }
    EXPECT_EQ(clipsSeen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m_pView->GetStateText(), QStringLiteral("Idle"));
    EXPECT_EQ(m_pDoc->m_nTransport, kTransportStateIdle);
    EXPECT_FALSE(m_pView->IsTimerRunning());
    // About three seconds of clock for three seconds of audio.
    EXPECT_GE(ticks, 140);
    // The two limits depend on kTimerPeriodMs: 3000 ms in 140 to 170 ticks means a period of
    // roughly 18 to 21 ms. A different period needs new limits.
    EXPECT_LE(ticks, 170);
    // The clip list is refilled when the par changes, not on every tick.
    EXPECT_LT(m_pView->GetClipListFills(), 10);
}

// Text, speech and an active text view are all present, so the playback mode alone decides the
// outcome: only the speech-only mode leaves this view idle.
TEST_F(VxAudioViewTest, WithTheTextViewActiveABookWithAudioPlaysItsAudio)
{
    MakeBook();
    m_pDoc->m_bHasText = true;
    m_pDoc->m_bAllowTts = true;
    m_pView->SetTextViewActiveQuery([] { return true; });
    const struct
    {
        const char* name;
        int nMode;
        bool bPlays;
    } rows[] = {
        {"audio with speech where none", kPlaybackAudioWithTts, true},
        {"audio only", kPlaybackAudioOnly, true},
        {"speech chosen", kPlaybackTtsOnly, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc->m_nPlaybackMode = row.nMode;
        m_pDoc->UpdateAllViews(nullptr, kHintPlay);
        EXPECT_EQ(m_pView->GetStateText(), row.bPlays ? QStringLiteral("Playing") : QStringLiteral("Idle"));
        // The timer keeps playing it.
        m_pEngine->Clock().Advance(CVxAudioView::kTimerPeriodMs);
        m_pView->OnTimer();
        EXPECT_EQ(m_pDoc->m_nTransport == kTransportStatePlaying, row.bPlays);
        // Returns the transport to idle, so that a row cannot pass on the state left by the row
        // before it.
        m_pDoc->UpdateAllViews(nullptr, kHintStop);
    }
}

// Puts the position on the clip's end and runs one tick, which must either move to the next par or
// stop. It stops when auto advance is off, and also when it is on but no par follows.
TEST_F(VxAudioViewTest, ClipEndTable)
{
    struct SRow
    {
        const char* name;
        bool bAutoAdvance;
        int nStartClip;
        bool bKeepsPlaying;
        int nClipAfter;
    } rows[] = {
        {"advance on, first par", true, 0, true, 1},
        {"advance off, first par", false, 0, false, 0},
        {"advance on, last par", true, 2, false, 2},
    };
    MakeBook();
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The index is set before the hint, since the hint is what makes the view take up the new
        // current clip.
        m_pDoc->m_nClip = row.nStartClip;
        m_pDoc->UpdateAllViews(nullptr, kHintAudioClip);
        m_pDoc->m_bAutoAdvance = row.bAutoAdvance;
        m_pDoc->UpdateAllViews(nullptr, kHintPlay);
        ASSERT_TRUE(m_pView->IsTimerRunning());
        AUDIOINFO* clip = m_pView->GetCurrentClip();
        ASSERT_NE(clip, nullptr);
        theAudioCtl.SetPosition(clip->m_nBuffer, clip->m_nClipEnd);
        m_pEngine->Clock().Advance(CVxAudioView::kTimerPeriodMs);
        m_pView->OnTimer();
        EXPECT_EQ(m_pView->IsTimerRunning(), row.bKeepsPlaying);
        EXPECT_EQ(m_pDoc->GetClipIndex(), row.nClipAfter);
        // The first row is still playing at this point; the next row must start from a stopped
        // transport.
        m_pView->StopTransport();
    }
}

TEST_F(VxAudioViewTest, EmptyClipStopsTheTransport)
{
    MakeBook();
    m_pDoc->UpdateAllViews(nullptr, kHintPlay);
    ASSERT_EQ(m_pDoc->m_nTransport, kTransportStatePlaying);
    // Clip 0 begins at 0, so its end becomes 0 too and it has no length. The hint that follows
    // reaches the view in mid-play, and the transport must stop at once, without waiting for a
    // tick.
    m_pDoc->m_clips.GetAt(0)->m_nClipEnd = m_pDoc->m_clips.GetAt(0)->m_nClipBegin;
    m_pDoc->UpdateAllViews(nullptr, kHintAudioClip);
    EXPECT_EQ(m_pDoc->m_nTransport, kTransportStateIdle);
    EXPECT_FALSE(m_pView->IsTimerRunning());
}

TEST_F(VxAudioViewTest, NavTreeAndNavPointHintsChangeNothing)
{
    MakeBook();
    ASSERT_NE(m_pView->GetCurrentClip(), nullptr);
    // An incomplete document makes any other hint forget the clip; exactly 0x1 and 0x10 never get that far.
    m_pDoc->m_bComplete = false;
    m_pView->OnUpdate(nullptr, kHintNavPoint, nullptr);
    m_pView->OnUpdate(nullptr, kHintNavTree, nullptr);
    EXPECT_NE(m_pView->GetCurrentClip(), nullptr);
    // The two hints together make 0x11, which equals neither value. The view compares the whole
    // hint rather than testing bits, so this one goes through and the clip is dropped.
    m_pView->OnUpdate(nullptr, kHintNavPoint | kHintNavTree, nullptr);
    EXPECT_EQ(m_pView->GetCurrentClip(), nullptr);
}

TEST_F(VxAudioViewTest, TimesAndProgressOfALongBook)
{
    MakeBook(1);
    m_pDoc->m_nTotalTime = 4000000;
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, shown as 01:02:03 with the odd milliseconds cut
    // off. The bar counts tenths of a second: 3723004 / 100 gives 37230, and the total of 4000000
    // gives 40000.
    m_pDoc->m_clips.GetAt(0)->m_nPosition = 3723004;
    m_pView->UpdateClip();
    EXPECT_EQ(m_pView->GetCurrentTimeText(), QStringLiteral("01:02:03"));
    EXPECT_EQ(m_pView->GetTotalTimeText(), QStringLiteral("01:06:40"));
    EXPECT_EQ(m_pView->GetProgressValue(), 37230);
    EXPECT_EQ(m_pView->GetProgressMaximum(), 40000);
}

// The second row covers the word forms: one takes the singular, as in "1 second", and zero takes
// the plural, as in "0 hours".
TEST_F(VxAudioViewTest, TheTimeIsSpokenAsOneSentence)
{
    MakeBook(1);
    const struct
    {
        int nTotal;
        int nPosition;
        const char* spoken;
    } rows[] = {
        {4000000, 3723004, "1 hour, 2 minutes and 3 seconds of 1 hour, 6 minutes and 40 seconds."},
        {61000, 1000, "0 hours, 0 minutes and 1 second of 0 hours, 1 minute and 1 second."},
    };
    for (const auto& row : rows)
    {
        m_pDoc->m_nTotalTime = row.nTotal;
        m_pDoc->m_clips.GetAt(0)->m_nPosition = row.nPosition;
        m_pView->UpdateClip();
        // Emptied for each row, so that comparing with a one-element list also proves the time is
        // spoken in a single call.
        m_fakes.speech.m_spoken.clear();
        m_pView->SpeakTime();
        EXPECT_EQ(m_fakes.speech.m_spoken, QStringList{QString::fromLatin1(row.spoken)}) << row.spoken;
    }
}

TEST_F(VxAudioViewTest, EveryControlHasAName)
{
    m_pView->show();
    EXPECT_EQ(UnnamedControls(m_pView.get()), QStringList());
}

TEST_F(VxAudioViewTest, ClipListLine)
{
    MakeBook(1);
    // The line gives times to the millisecond, so 1500 becomes 00:00:01.500, and a source without
    // its folder. The only clip is also the current one, hence selected row 0.
    m_pDoc->m_clips.GetAt(0)->m_nClipBegin = 1500;
    m_pDoc->m_clips.GetAt(0)->m_nClipEnd = 3000;
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    m_pView->UpdateClipList();
    EXPECT_EQ(m_pView->GetClipLines(), QStringList{QStringLiteral("00:00:01.500 - 00:00:03.000 a.wav")});
    EXPECT_EQ(m_pView->GetSelectedClipRow(), 0);
}

TEST_F(VxAudioViewTest, PickingAClipWhilePlayingMovesThePositionToIt)
{
    MakeBook();
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    m_pView->UpdateClipList();
    m_pDoc->UpdateAllViews(nullptr, kHintPlay);
    m_pView->OnSelchangeNavList(2);
    EXPECT_EQ(m_pDoc->GetClipIndex(), 2);
    EXPECT_EQ(theAudioCtl.GetPosition(m_pDoc->m_nMainBuffer), 2000);
    // One more tick shows that the pick lasts: playback goes on from 2000 ms inside clip 2 and
    // does not fall back to the par that was playing.
    m_pEngine->Clock().Advance(CVxAudioView::kTimerPeriodMs);
    m_pView->OnTimer();
    EXPECT_EQ(m_pDoc->GetClipIndex(), 2);
}

TEST_F(VxAudioViewTest, SpeedStaysWithinItsRange)
{
    // Speed moves in steps of 100 between 0 and 1200, so fourteen presses are more than the range
    // holds and the surplus ones must change nothing.
    for (int i = 0; i < 14; ++i)
        m_pView->SpeedUp();
    EXPECT_EQ(m_pView->GetSpeed(), 1200);
    m_pView->SlowDown();
    EXPECT_EQ(m_pView->GetSpeed(), 1100);
    for (int i = 0; i < 14; ++i)
        m_pView->SlowDown();
    EXPECT_EQ(m_pView->GetSpeed(), 0);
    // Moves the speed off 0 first; otherwise DefaultSpeed would have nothing to reset.
    m_pView->SpeedUp();
    m_pView->DefaultSpeed();
    EXPECT_EQ(m_pView->GetSpeed(), 0);
}

TEST_F(VxAudioViewTest, VolumeStoresWhatTheEngineAccepted)
{
    for (int i = 0; i < 3; ++i)
        m_pView->VolumeUp();
    // Each press adds 2000, so three ask for 6000, but the stored value stops at kVolumeMax if
    // that is lower. Storing the uncapped figure would make the next press down start too high and
    // possibly change nothing audible.
    const QString top = QString::number(std::min(6000, kVolumeMax));
    EXPECT_EQ(ReadRawSetting(kLeftVolume), top);
    EXPECT_EQ(ReadRawSetting(kRightVolume), top);
    // The first press down is heard at once.
    m_pView->VolumeDown();
    EXPECT_EQ(ReadRawSetting(kLeftVolume), QString::number(std::min(6000, kVolumeMax) - 2000));
    m_pView->DefaultVolume();
    EXPECT_EQ(ReadRawSetting(kLeftVolume), QStringLiteral("0"));
    EXPECT_EQ(ReadRawSetting(kRightVolume), QStringLiteral("0"));
}

TEST_F(VxAudioViewTest, DefaultLayoutHintWritesTheAudioRectangle)
{
    m_pView->OnUpdate(nullptr, kHintDefaultLayout, nullptr);
    const CViewRect rect = ReadViewRect(QStringLiteral("Audio"));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 4500);
    EXPECT_EQ(rect.right, 9900);
    EXPECT_EQ(rect.bottom, 9100);
}

TEST_F(VxAudioViewTest, ClosingHintSetsTheAudioViewBit)
{
    // Cleared first, so the bit can only come from the closing hint. The check masks with
    // kViewAudio and ignores other bits.
    m_pDoc->m_nOpenViews = 0;
    m_pView->OnUpdate(nullptr, kHintClosing, nullptr);
    EXPECT_EQ(m_pDoc->m_nOpenViews & kViewAudio, kViewAudio);
}

// A command of -1 marks a key that the view handles, returning true, while sending nothing, as
// Delete does here. The two calls after the loop cover keys it leaves unhandled.
TEST_F(VxAudioViewTest, KeysSendTheirCommands)
{
    struct SRow
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int command;
    } rows[] = {
        {"V self voicing", Qt::Key_V, Qt::NoModifier, AudioViewCmd::kSelfVoicing},
        {"Left skip back", Qt::Key_Left, Qt::NoModifier, AudioViewCmd::kSkipBack},
        {"Down next phrase", Qt::Key_Down, Qt::NoModifier, AudioViewCmd::kNextPauseFirst},
        {"Ctrl+Down next paragraph", Qt::Key_Down, Qt::ControlModifier, AudioViewCmd::kNextParagraph},
        {"1 new nav point", Qt::Key_1, Qt::NoModifier, 32932},
        {"4 level 4", Qt::Key_4, Qt::NoModifier, 32935},
        {"` paragraph", Qt::Key_QuoteLeft, Qt::NoModifier, 32938},
        {"P page", Qt::Key_P, Qt::NoModifier, 32940},
        {"B bookmark", Qt::Key_B, Qt::NoModifier, 33001},
        {"Delete cut", Qt::Key_Delete, Qt::NoModifier, -1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_sent.clear();
        EXPECT_TRUE(m_pView->HandleKey(row.key, row.modifiers));
        EXPECT_EQ(m_sent, row.command < 0 ? std::vector<int>{} : std::vector<int>{row.command});
    }
    EXPECT_FALSE(m_pView->HandleKey(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(m_pView->HandleKey(Qt::Key_Z, Qt::NoModifier));
}

TEST_F(VxAudioViewTest, SkipBackInTheFirstParGoesToTheClipBeginAndKeepsAutoPlay)
{
    MakeBook();
    // Both values are tried because a skip that always left auto play on, or always off, would
    // pass with one of them.
    for (bool autoPlay : {true, false})
    {
        SCOPED_TRACE(autoPlay);
        m_pDoc->m_bAutoPlay = autoPlay;
        theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, 200);
        m_pView->SkipBack();
        EXPECT_EQ(m_pDoc->GetClipIndex(), 0);
        EXPECT_EQ(m_pDoc->m_bAutoPlay, autoPlay);
        EXPECT_TRUE(m_pDoc->m_bAutoAdvance);
        m_pView->StopTransport();
        // The clock has not moved since the skip, so the position is exactly the clip's begin, 0,
        // and no longer 200.
        EXPECT_EQ(theAudioCtl.GetPosition(m_pDoc->m_nMainBuffer), 0);
    }
}

TEST_F(VxAudioViewTest, PauseSearchPutsBackAutoPlayAndAutoAdvance)
{
    MakeBook();
    // The first and last pars are the ends of the book, where a search in one direction has no
    // further par to go to; the flags must come back there as well.
    for (int clip : {0, 2})
    {
        m_pDoc->m_nClip = clip;
        m_pDoc->UpdateAllViews(nullptr, kHintAudioClip);
        m_pDoc->m_bAutoPlay = true;
        m_pDoc->m_bAutoAdvance = true;
        m_pView->NextPause();
        EXPECT_TRUE(m_pDoc->m_bAutoPlay);
        EXPECT_TRUE(m_pDoc->m_bAutoAdvance);
        m_pView->PriorPause();
        EXPECT_TRUE(m_pDoc->m_bAutoPlay);
        EXPECT_TRUE(m_pDoc->m_bAutoAdvance);
    }
}
// Record over and Record Insert on the current par, stopped after the recorded length: N ms of the old
// audio after the record end are removed (over only), and the clip end moves by the net change D.
TEST_F(VxAudioViewTest, RecordMergeTable)
{
    // nRemoved is the smaller of the take's length and what was left of the clip, and nShift is
    // the rest of the take. Recording 800 ms over clip 1 from 1500 leaves 500 ms up to its end at
    // 2000, so 500 are removed and the end moves by 300. An insert removes nothing and shifts by
    // the whole take.
    struct SRow
    {
        const char* name;
        bool bInsert;
        int nClip;
        int nStartMs;
        int nRecordMs;
        int nRemoved;
        int nShift;
    } rows[] = {
        {"over, ends inside the clip", false, 1, 1500, 300, 300, 0},
        {"over, ends after the clip end", false, 1, 1500, 800, 500, 300},
        {"over, near the buffer end", false, 2, 2900, 500, 100, 400},
        {"insert, inside the clip", true, 1, 1500, 300, 0, 300},
        {"insert, after the clip end", true, 1, 1500, 800, 0, 800},
    };
    // No pre-roll: the clock runs the take alone.
    TheAppCore().WriteProfileString(QStringLiteral("Settings"), QStringLiteral("Pre/Post Roll Interval"),
                                    QStringLiteral("0"));
    // Takes no value of its own, so the setting has to be written before this call.
    theAudioCtl.SetPrePostRoll();
    m_pEngine->Clock().SetInputLevel(0.25f);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc->m_clips.RemoveAll();
        // The ids par1 to par3 recur in each row's book, so an id left from the previous row would
        // also match a clip of the new one.
        m_pDoc->m_bstrPositionedClipId.clear();
        // The row's index in the name gives each take a fresh 3000 ms file, untouched by the
        // recording before it.
        m_strWav = WriteToneWav(QStringLiteral("rec-%1.wav").arg(&row - rows), 3000);
        MakeBook();
        // Record refuses to start without a nav point other than the root, so each book gets one
        // at level 1.
        m_pDoc->m_navMap.SetRootNavPoint(std::make_unique<CNavPoint>());
        auto* point = new CNavPoint;
        point->m_nLevel = 1;
        ASSERT_NE(m_pDoc->m_navMap.AddNavPoint(point, m_pDoc->m_navMap.GetRootNavPoint()), nullptr);
        m_pDoc->m_pSmil = std::make_unique<CSmil>();
        m_pDoc->m_nClip = row.nClip;
        m_pDoc->UpdateAllViews(nullptr, kHintAudioClip);
        const int main = m_pDoc->m_nMainBuffer;
        theAudioCtl.SetPosition(main, row.nStartMs);
        // Read before recording, because stopping the take moves the clip end and changes the
        // buffer length.
        const int clipEnd = m_pDoc->m_clips.GetAt(row.nClip)->m_nClipEnd;
        const int lengthBefore = theAudioCtl.GetLength(main);

        ASSERT_TRUE(m_pView->Record(row.bInsert));
        EXPECT_EQ(m_pView->GetStateText(), QStringLiteral("Recording"));
        // The timer's total (in tenths, the bar's range) grows only by what the take adds to the book: a take
        // over the clip adds only what runs past the clip's old end.
        for (int ms = 100; ms <= row.nRecordMs; ms += 100)
        {
            m_pEngine->Clock().Advance(100);
            m_pView->OnTimer();
            // For the 800 ms take over clip 1, added stays 0 up to 500 ms and reaches 300 at the
            // end, so the bar's maximum goes from 30 to 33.
            const int added = row.bInsert ? ms : std::max(0, ms - (clipEnd - row.nStartMs));
            EXPECT_NEAR(m_pView->GetProgressMaximum(), (3000 + added) / 100, 1) << ms;
        }
        // Some takes have run past the clip's old end by now; that must not end them, only
        // StopTransport does.
        ASSERT_TRUE(m_pView->IsTimerRunning());
        m_pView->StopTransport();

        EXPECT_EQ(m_pView->GetStateText(), QStringLiteral("Idle"));
        // The buffer grows by the take less what was removed, so adding nRemoved gives the take's
        // real length: 300 + 500 = 800. The clip end is then checked exactly against this measured
        // length, while the nominal length is allowed 25 ms of difference.
        const int recorded = theAudioCtl.GetLength(main) - lengthBefore + row.nRemoved;
        EXPECT_NEAR(recorded, row.nRecordMs, 25);
        EXPECT_EQ(m_pDoc->m_clips.GetAt(row.nClip)->m_nClipEnd, clipEnd + recorded - row.nRemoved);
        EXPECT_NEAR(recorded - row.nRemoved, row.nShift, 25);
        // The next row loads its own file; this one's take is not kept.
        theAudioCtl.SetBufferChanged(main, false);
    }
}

TEST_F(VxAudioViewTest, RecordingPutsBackAutoAdvance)
{
    MakeBook();
    m_pDoc->m_navMap.SetRootNavPoint(std::make_unique<CNavPoint>());
    auto* point = new CNavPoint;
    point->m_nLevel = 1;
    m_pDoc->m_navMap.AddNavPoint(point, m_pDoc->m_navMap.GetRootNavPoint());
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    // The document's command switches "Auto Advance" off and stores it.
    m_pView->SetCommandSink(
        [this](int id)
        {
            m_sent.push_back(id);
            if (id == AudioViewCmd::kAutoAdvance)
            {
                m_pDoc->m_bAutoAdvance = !m_pDoc->m_bAutoAdvance;
                WriteSetting(kAutoAdvance, m_pDoc->m_bAutoAdvance);
            }
        });
    ASSERT_TRUE(m_pView->Record(false));
    EXPECT_FALSE(m_pDoc->m_bAutoAdvance);
    m_pEngine->Clock().Advance(200);
    m_pView->StopTransport();
    EXPECT_TRUE(m_pDoc->m_bAutoAdvance);
    // The sink stored the switched-off value when recording began, so putting back only the
    // document's flag would leave the setting off.
    EXPECT_TRUE(ReadSetting(kAutoAdvance));
}

TEST_F(VxAudioViewTest, RecordNeedsANavPointOtherThanTheRoot)
{
    MakeBook();
    // First refusal: the nav map has no points at all.
    EXPECT_FALSE(m_pView->Record(false));
    m_pDoc->m_navMap.SetRootNavPoint(std::make_unique<CNavPoint>());
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    m_pDoc->m_navMap.AddNavPoint(new CNavPoint, m_pDoc->m_navMap.GetRootNavPoint());
    // Second refusal: another point exists, but the root is the current one, and that is what
    // counts.
    m_pDoc->m_navMap.SetCurrentNavPoint(m_pDoc->m_navMap.GetRootNavPoint());
    EXPECT_FALSE(m_pView->Record(false));
    EXPECT_EQ(m_pDoc->m_nTransport, kTransportStateIdle);
}
} // namespace
