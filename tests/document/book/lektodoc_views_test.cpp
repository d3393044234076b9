/*
 * Checks how the document manages its views by kind: finding, activating, creating and closing
 * them, and the menu and indicator states that go with them. It also checks that CNavTreeHold
 * delays tree hints during long operations. A CFakeDocView built with the document as its first
 * argument is in the document's view list at once, while one built with a kind alone needs
 * AddView. The frame fake records which views are to be activated or created and supplies the
 * active view that the menu checks are compared with.
 */
#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "platform/audio/mp3settings.h"
#include "tests/document/book/doctestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QDir>

#include <optional>

#include <gtest/gtest.h>

namespace
{

// Adds to CDocTest a main buffer in either format, since the wave view depends on it, and a short
// way to ask for a command's state.
class CViewsTest : public CDocTest
{
protected:
    // A main buffer holding a WAV, or with bMp3 the same tone encoded as MP3.
    void LoadMain(bool bMp3)
    {
        const QString wav = WriteToneWav(QStringLiteral("views-main.wav"), 1000);
        m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
        ASSERT_EQ(theAudioCtl.Load(m_pDoc->m_nMainBuffer, wav, 0), 1);
        if (!bMp3)
            return;
        SMp3Settings settings;
        ASSERT_TRUE(theAudioCtl.GetEncoderSettings(settings));
        const QString mp3 =
            QDir(MakeTestFolder(QStringLiteral("views-mp3"))).filePath(QStringLiteral("main.mp3"));
        // The MP3 is encoded from the WAV in the buffer, so the WAV has to be loaded first even
        // when only the MP3 is wanted; the result then replaces it in the same buffer.
        theAudioCtl.EncodeMp3(m_pDoc->m_nMainBuffer, mp3, settings);
        ASSERT_EQ(theAudioCtl.Load(m_pDoc->m_nMainBuffer, mp3, 0), 1);
        ASSERT_FALSE(theAudioCtl.IsPcmBuffer(m_pDoc->m_nMainBuffer));
    }
    SCmdState StateOf(int command)
    {
        // A new state starts enabled and unchecked, so a handler that leaves it alone yields
        // exactly that.
        SCmdState state;
        EXPECT_TRUE(m_pDoc->OnUpdateCommand(command, state));
        return state;
    }
};

// A long operation holds the tree changes back from the views: while a hold lives, a tree hint reaches no
// view (what else the hint carries does); the end of the last hold tells the tree once when a change was
// held, and an end "untold" tells nothing (its caller tells the whole tree itself). Each step of a row is
// one letter: H and h make the outer and the inner hold, T sends the tree hint, P the tree and point hint,
// E and e end the outer and the inner hold, U and u end them untold, X destroys the outer hold.
TEST_F(CViewsTest, ATreeChangeHeldBackReachesTheViewsOnceWhenTheLastHoldEnds)
{
    // The digits line up with the steps. In HPE the point hint passes at P and the tree hint waits
    // for E, giving 010 and 001. In HhTuE the inner untold end does not discard the change,
    // because the outer hold still has to report it. In HhTEe the outer hold ends first and the
    // inner one reports, so the last to end counts, not the outermost. In HTUT nothing is left
    // over from the untold change, and the second T passes straight through.
    const struct
    {
        const char* steps;
        const char* trees;  // the tree hints the view got at each step
        const char* points; // the nav point hints the view got at each step
    } rows[] = {
        {"T", "1", "0"},
        {"HTE", "001", "000"},
        {"HE", "00", "00"},
        {"HTU", "000", "000"},
        {"HTTTE", "00001", "00000"},
        {"HPE", "001", "010"},
        {"HTX", "001", "000"},
        {"HhTeE", "00001", "00000"},
        {"HhTuE", "00001", "00000"},
        {"HhTeU", "00000", "00000"},
        {"HhTEe", "00001", "00000"},
        {"HTUT", "0001", "0000"},
    };
    m_pDoc->m_bAlive = true;
    CFakeDocView view(kViewKindAudio);
    m_pDoc->AddView(&view);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.steps);
        // Optionals let a step end a hold while the object lives on, or destroy it without ending
        // it first, as X does.
        std::optional<CLektoDoc::CNavTreeHold> outer;
        std::optional<CLektoDoc::CNavTreeHold> inner;
        QString trees;
        QString points;
        for (const char* step = row.steps; *step; ++step)
        {
            // Cleared at each step, so a digit counts only the hints that this step caused.
            view.m_updates.clear();
            switch (*step)
            {
            case 'H':
                outer.emplace(*m_pDoc);
                break;
            case 'h':
                inner.emplace(*m_pDoc);
                break;
            case 'T':
                m_pDoc->UpdateAllViews(nullptr, kHintNavTree);
                break;
            case 'P':
                m_pDoc->UpdateAllViews(nullptr, kHintNavTree | kHintNavPoint);
                break;
            case 'E':
                outer->End();
                break;
            case 'e':
                inner->End();
                break;
            case 'U':
                outer->EndUntold();
                break;
            case 'u':
                inner->EndUntold();
                break;
            case 'X':
                outer.reset();
                break;
            default:
                FAIL() << "unknown step " << *step;
            }
            trees += QString::number(view.CountHint(kHintNavTree));
            points += QString::number(view.CountHint(kHintNavPoint));
        }
        EXPECT_EQ(trees, QLatin1String(row.trees));
        EXPECT_EQ(points, QLatin1String(row.points));
        // A hold ended already ends nothing more as it goes.
        view.m_updates.clear();
        outer.reset();
        inner.reset();
        EXPECT_TRUE(view.m_updates.empty());
    }
    m_pDoc->RemoveView(&view);
}

} // namespace

TEST_F(CViewsTest, ShowViewActivatesAnOpenKindAndCreatesAMissingOne)
{
    CFakeDocView text(*m_pDoc, kViewKindText);
    CFakeDocView contents(*m_pDoc, kViewKindContents);
    EXPECT_EQ(m_pDoc->FindView(kViewKindContents), &contents);
    EXPECT_EQ(m_pDoc->FindView(kViewKindBraille), nullptr);

    // An open view of the kind is activated and no second one is created.
    EXPECT_EQ(m_pDoc->ShowView(kViewKindContents), 1);
    EXPECT_EQ(m_fakes.frame.m_activated, std::vector<CDocView*>{&contents});
    EXPECT_TRUE(m_fakes.frame.m_createdKinds.empty());

    ASSERT_TRUE(m_pDoc->OnCommand(kCmdViewBraille));
    ASSERT_TRUE(m_pDoc->OnCommand(kCmdViewNavLists));
    EXPECT_EQ(m_fakes.frame.m_createdKinds, (std::vector<int>{kViewKindBraille, kViewKindNavLists}));
    // Kinds outside the known range also return 1, so the return value does not tell whether
    // anything happened. The list of created kinds, still 2 long, does.
    EXPECT_EQ(m_pDoc->ShowView(7), 1);
    EXPECT_EQ(m_pDoc->ShowView(-1), 1);
    EXPECT_EQ(m_fakes.frame.m_createdKinds.size(), 2u);
}

TEST_F(CViewsTest, TheWaveViewNeedsUncompressedAudio)
{
    LoadMain(true);
    // The refusal shows only in the empty creation list, as the call returns 1 here too.
    EXPECT_EQ(m_pDoc->ShowView(kViewKindWave), 1);
    EXPECT_TRUE(m_fakes.frame.m_createdKinds.empty());
    EXPECT_FALSE(StateOf(kCmdViewWave).bEnabled);

    LoadMain(false);
    // The active view is of the source kind, so the wave command is enabled by the PCM buffer but
    // not checked, and ShowView must create a wave view instead of activating this one.
    CFakeDocView wave(*m_pDoc, kViewKindSource);
    m_fakes.frame.m_pActiveView = &wave;
    EXPECT_TRUE(StateOf(kCmdViewWave).bEnabled);
    EXPECT_FALSE(StateOf(kCmdViewWave).bChecked);
    m_pDoc->ShowView(kViewKindWave);
    EXPECT_EQ(m_fakes.frame.m_createdKinds, std::vector<int>{kViewKindWave});
}

// The text view sits between the two lists, so closing the first must not make the walk over the
// views skip or stop before the second. Closed views also leave the document's list.
TEST_F(CViewsTest, CloseViewsClosesOnlyThatKind)
{
    CFakeDocView lists1(*m_pDoc, kViewKindNavLists);
    CFakeDocView text(*m_pDoc, kViewKindText);
    CFakeDocView lists2(*m_pDoc, kViewKindNavLists);
    EXPECT_EQ(m_pDoc->CloseViews(kViewKindNavLists), 1);
    EXPECT_TRUE(lists1.m_bClosed && lists2.m_bClosed);
    EXPECT_FALSE(text.m_bClosed);
    EXPECT_EQ(m_pDoc->GetViews(), std::vector<CDocView*>{&text});
    // No view has this kind; the call still returns 1 and closes nothing.
    EXPECT_EQ(m_pDoc->CloseViews(9), 1);
    EXPECT_FALSE(text.m_bClosed);
}

TEST_F(CViewsTest, ViewMenuStatesFollowTheBookAndTheActiveView)
{
    CFakeDocView text(*m_pDoc, kViewKindText);
    CFakeDocView audio(*m_pDoc, kViewKindAudio);
    struct SRow
    {
        const char* name;
        bool bHasText;
        bool bHasAudio;
        CDocView* pActive;
        bool bActiveChild;
        int nCommand;
        bool bEnabled;
        bool bChecked;
    };
    // The check mark follows the kind of the active view, so braille is enabled but unchecked
    // while the text view is active. Without text the text command is disabled, but without audio
    // the audio command keeps its default state. A missing active child frame disables the audio
    // command even when the book has audio.
    const SRow rows[] = {
        {"text without text", false, false, &text, true, kCmdViewText, false, false},
        {"text, text active", true, false, &text, true, kCmdViewText, true, true},
        {"braille, text active", true, false, &text, true, kCmdViewBraille, true, false},
        {"audio without audio is left as it is", false, false, &audio, true, kCmdViewAudio, true, false},
        {"audio, audio active", false, true, &audio, true, kCmdViewAudio, true, true},
        {"audio without an active child frame", false, true, nullptr, false, kCmdViewAudio, false, false},
        {"contents, text active", false, false, &text, true, kCmdViewContents, true, false},
        {"generate audio needs text", false, false, nullptr, true, kCmdGenerateAudio, false, false},
        {"select all without a clip", false, false, nullptr, true, kCmdSelectAll, false, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The rows share one document, so each sets both flags and the frame's answers anew and
        // does not depend on the row before.
        m_pDoc->m_bHasText = row.bHasText;
        m_pDoc->m_bHasAudio = row.bHasAudio;
        m_fakes.frame.m_pActiveView = row.pActive;
        m_fakes.frame.m_bActiveChildFrame = row.bActiveChild;
        const SCmdState state = StateOf(row.nCommand);
        EXPECT_EQ(state.bEnabled, row.bEnabled);
        EXPECT_EQ(state.bChecked, row.bChecked);
    }
}

TEST_F(CViewsTest, IndicatorsFollowAutoSyncAndAutoAdvance)
{
    CFakeDocView view(*m_pDoc, kViewKindAudio);
    EXPECT_TRUE(m_pDoc->IsIndicatorEnabled(kPaneAutoSync));
    EXPECT_TRUE(m_pDoc->IsIndicatorEnabled(kPaneAutoAdvance));
    // Both settings start switched on; each command turns its own off and sends one settings hint,
    // which makes 2.
    m_pDoc->OnCommand(kCmdAutoSync);
    m_pDoc->OnCommand(kCmdAutoAdvance);
    EXPECT_EQ(view.CountHint(kHintSettings), 2);
    EXPECT_FALSE(m_pDoc->IsIndicatorEnabled(kPaneAutoSync));
    EXPECT_FALSE(m_pDoc->IsIndicatorEnabled(kPaneAutoAdvance));
    // An unknown pane counts as off.
    EXPECT_FALSE(m_pDoc->IsIndicatorEnabled(1234));

    m_pDoc->OnCommand(kCmdRestoreDefaultLayout);
    ASSERT_FALSE(view.m_updates.empty());
    // The earlier settings hints are still recorded, so only the last update belongs to this
    // command.
    EXPECT_EQ(view.m_updates.back().nHint, kHintDefaultLayout);
}
