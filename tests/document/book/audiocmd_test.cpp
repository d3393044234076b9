#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/records/audioinfo.h"
#include "tests/document/book/doctestutil.h"
#include "tests/support/docfakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct SAudioCommandCase
{
    int nId;
    bool bPlaying;
    // The hints the views get, in order.
    std::vector<quint32> hints;
};

// Stop and play are the document's own; the rest reach the views as the clip hint with the id, followed by
// play while playing, or by the phrase for the moves below Skip Back while idle; scrub and record are never
// followed by either.
const SAudioCommandCase kCases[] = {
    {33101, true, {kHintStop}},
    {33103, true, {kHintStop}},
    {33102, false, {kHintPlay}},
    {33110, true, {HintWithCommand(kHintAudioClip, 33110), kHintPlay}},
    {33121, false, {HintWithCommand(kHintAudioClip, 33121), kHintPlayPhrase}},
    {33152, false, {HintWithCommand(kHintAudioClip, 33152)}},
    {33153, true, {HintWithCommand(kHintAudioClip, 33153)}},
    {33159, true, {HintWithCommand(kHintAudioClip, 33159)}},
};
} // namespace

TEST_F(CDocTest, AudioCommandsStopPlayOrHandTheIdToTheViews)
{
    m_pDoc->m_bComplete = true;
    m_pDoc->m_clips.Add(std::make_unique<AUDIOINFO>());
    for (const SAudioCommandCase& c : kCases)
    {
        SCOPED_TRACE(c.nId);
        CFakeDocView view(*m_pDoc, kViewKindAudio);
        m_pDoc->m_nTransport = c.bPlaying ? kTransportStatePlaying : kTransportStateIdle;
        EXPECT_TRUE(m_pDoc->OnCommand(c.nId));
        std::vector<quint32> hints;
        for (const CFakeDocView::SUpdate& update : view.m_updates)
            hints.push_back(update.nHint);
        EXPECT_EQ(hints, c.hints);
    }
}

TEST_F(CDocTest, AudioCommandsTheDocumentCannotCarryOutStayDisabled)
{
    SCmdState state;
    // Insert Silence is the audio view's alone.
    EXPECT_FALSE(m_pDoc->OnUpdateCommand(33162, state));
    // The clip-edge shifts are the document's, and need a current clip.
    for (const int id : {33155, 33156, 33157, 33158})
    {
        ASSERT_TRUE(m_pDoc->OnUpdateCommand(id, state)) << id;
        EXPECT_FALSE(state.bEnabled) << id;
    }
    EXPECT_TRUE(m_pDoc->OnUpdateCommand(33103, state));
    EXPECT_TRUE(state.bEnabled);
}

TEST_F(CDocTest, TheCommandsTheDocumentRunsAreKnownToHaveAHandler)
{
    // The main frame disables a command the document enables but has no handler for: each family the
    // document runs itself must say so, whether its state comes from a map entry or from the family.
    const struct
    {
        int nId;
        bool bHandled;
    } rows[] = {
        {kCmdNewLevel1, true},
        {kCmdNewLevel1 + 5, true},
        {kCmdNewParagraph, true},
        {kCmdNewPage, true},
        {33102, true},
        {kCmdTightenClipTimes, true},
        // Their map entries answer the state only; the navigate family runs them.
        {kCmdGotoPage, true},
        {kCmdNextPage, true},
        {kCmdPreviousPage, true},
        {kCmdNextMark, true},
        {kCmdPriorMark, true},
        {kCmdBookmarkList, true},
        {33999, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CLektoDoc::HasCommandHandler(row.nId), row.bHandled) << row.nId;
    // A state-only entry the document cannot run would leave its menu item enabled and dead.
    for (const CLektoDoc::SDocCommand& command : CLektoDoc::GetCommandMap())
    {
        if (!command.pRun)
            EXPECT_TRUE(CLektoDoc::HasCommandHandler(command.nId)) << command.nId;
    }
}
