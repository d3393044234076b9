/*
 * Tests the edits that change a document's audio and the clips that point into it: cut, paste,
 * moving clip bounds, selecting, finding heading audio and starting new audio files. The fixture
 * builds a one-SMIL book in a temporary folder, loads its a.wav into the main buffer and makes one
 * par current. Each test then sets a position or selection through the audio control, calls the
 * document, and compares the clips held by the SMIL file, the heading and the NCX title. The audio
 * goes through the fake engine, which can be told to fail a given call.
 */
#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/nav/highlite.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

namespace
{

// 8 kHz mono keeps long test audio small.
const SAudioFormat kSmallFormat{8000, 16, 1};

// Begin and end of a clip in ms. ParSpan returns {-1, -1} for a clip that is not there.
struct SSpan
{
    int nBegin;
    int nEnd;
};

class CDocEditTest : public CDocFolderTest
{
protected:
    void SetUp() override
    {
        // The folder and the base fixture's document come first. The hook asks for m_pDoc at each
        // call, so it follows the tests that replace the document for each table row.
        CDocFolderTest::SetUp();
        // The book is the active one: the audio control writes audio inside its folder only.
        TheAppCore().SetActiveBookHook([this] { return m_pDoc.get(); },
                                       [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
    }
    void TearDown() override
    {
        // The hook holds this fixture, so it is taken out before the document and the fixture go
        // away.
        TheAppCore().SetActiveBookHook(nullptr, nullptr);
        CDocTest::TearDown();
    }

    // A book in the folder: the package, a.smil with the pars given (all in a.wav), a.wav of ms loaded into
    // the main buffer, an NCX with a root and one heading; the par of the id is current.
    void MakeBook(const QString& pars, int audioMs, const QString& currentPar)
    {
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), QString::fromUtf8(kDc11Package)));
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("a.smil"),
                          SmilText(QStringLiteral("<seq id=\"s1\">") + pars + QStringLiteral("</seq>"))));
        // QFile::copy does not overwrite, so a second book in the same folder fails to copy and
        // uses the a.wav already there. Tests that need audio of another length remove the file
        // first.
        ASSERT_TRUE(QFile::copy(WriteToneWav(QStringLiteral("edit-tone.wav"), audioMs, kSmallFormat),
                                m_strFolder + QStringLiteral("a.wav")) ||
                    QFileInfo::exists(m_strFolder + QStringLiteral("a.wav")));
        ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.opf")));
        m_pDoc->m_pSmil = std::make_unique<CSmil>();
        // The fragment after '#' picks the current par, whose clips the next line loads into the
        // document's list.
        ASSERT_GT(m_pDoc->m_pSmil->Open(m_strFolder + QStringLiteral("a.smil#") + currentPar), 0);
        m_pDoc->m_pSmil->GetAudioList(m_pDoc->m_pSmil->GetCurrentNode(), m_pDoc->m_clips, -1);
        m_pDoc->m_nClip = 0;
        m_pDoc->m_pNcx = std::make_unique<CDTBook3NCX>();
        auto root = std::make_unique<CNavPoint>();
        root->m_bstrId = QStringLiteral("root");
        m_pDoc->m_navMap.SetRootNavPoint(std::move(root));
        auto heading = std::make_unique<CNavPoint>();
        heading->m_bstrId = QStringLiteral("h1");
        heading->m_bInNcx = true;
        // The nav map owns the heading. The pointer is good only as long as this document, and
        // each MakeBook call sets it again.
        m_pHeading = m_pDoc->m_navMap.AppendNavPoint(std::move(heading));
        m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
        // This record only carries the path and buffer number for the load; the document's own
        // clips are in m_clips.
        AUDIOINFO clip;
        clip.m_bstrSrc = Audio(QStringLiteral("a.wav"));
        clip.m_nBuffer = m_pDoc->m_nMainBuffer;
        ASSERT_TRUE(theAudioCtl.LoadClip(&clip));
        m_pDoc->m_bHasAudio = true;
    }

    QString Audio(const QString& name) const { return m_strFolder + name; }

    AUDIOINFO Clip(const QString& file, SSpan span) const
    {
        AUDIOINFO clip;
        clip.m_bstrSrc = Audio(file);
        clip.m_nClipBegin = span.nBegin;
        clip.m_nClipEnd = span.nEnd;
        return clip;
    }

    SSpan ParSpan(const QString& id, int index = 0)
    {
        // The clips are read from the SMIL tree, not from the document's m_clips, so a test sees
        // what an edit wrote to the file's nodes.
        CAudioInfoList list;
        m_pDoc->m_pSmil->GetAudioList(m_pDoc->m_pSmil->GetParNode(id), list, -1);
        if (index >= list.GetSize())
            return {-1, -1};
        return {list.GetAt(index)->m_nClipBegin, list.GetAt(index)->m_nClipEnd};
    }

    CNavPoint* m_pHeading = nullptr;
    CRecordingPrompt m_prompt;
};

void ExpectSpan(const AUDIOINFO& clip, SSpan span, const char* what)
{
    EXPECT_EQ(clip.m_nClipBegin, span.nBegin) << what;
    EXPECT_EQ(clip.m_nClipEnd, span.nEnd) << what;
}

} // namespace

// A Cut of 2000..4000 ms of a.wav: the title, heading and SMIL clips of the file move by the part of the cut
// before them; a clip of another file stays.
TEST_F(CDocEditTest, CutMovesEveryClipOfTheFileBehindTheSelection)
{
    // The cut takes out 2000..4000. A clip of 1000..3000 loses its last 1000 ms and ends at 2000.
    // One of 3000..6000 loses its first 1000 ms, so it begins where the cut was, at 2000, and ends
    // at 6000 - 2000 = 4000. One wholly inside shrinks to nothing at 2000.
    const struct
    {
        const char* name;
        const char* file;
        SSpan before;
        SSpan after;
    } rows[] = {
        {"before", "a.wav", {0, 1000}, {0, 1000}},
        {"overlapping its start", "a.wav", {1000, 3000}, {1000, 2000}},
        {"covering the title's start", "a.wav", {3000, 6000}, {2000, 4000}},
        {"inside the selection", "a.wav", {2500, 3500}, {2000, 2000}},
        {"after", "a.wav", {5000, 6000}, {3000, 4000}},
        {"another file", "b.wav", {5000, 6000}, {5000, 6000}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new document for each row, since the cut changes clips, total time and buffer.
        m_pDoc = std::make_unique<CLektoDoc>();
        const QString file = QString::fromLatin1(row.file);
        MakeBook(
            QStringLiteral("<par id=\"p1\"><audio src=\"%1\" clipBegin=\"%2ms\" clipEnd=\"%3ms\"/></par>")
                .arg(file)
                .arg(row.before.nBegin)
                .arg(row.before.nEnd),
            8000, QStringLiteral("p1"));
        const AUDIOINFO clip = Clip(file, row.before);
        // The title, the heading and the par all start with the same clip, so one row checks the
        // three places that hold clips.
        m_pDoc->m_pNcx->SetTitle(QStringLiteral("Title"), &clip);
        m_pHeading->m_label.m_audio = clip;
        const int total = m_pDoc->m_pPackage->GetTotalTimeMs();
        theAudioCtl.SetSelection(m_pDoc->m_nMainBuffer, 2000, 4000, false);
        // Answers left from the row before are dropped; the cut asks before it deletes.
        m_prompt.Clear();
        m_prompt.Answer(EPromptAnswer::Yes);

        // The return value is the length removed in ms.
        EXPECT_EQ(m_pDoc->DeleteSelectedAudio(), 2000);
        // The heading keeps even a clip of zero length, 2000..2000 for the row inside the
        // selection.
        ExpectSpan(m_pHeading->m_label.m_audio, row.after, "heading");
        // The title and the SMIL file keep no clip of zero length: the audio they pointed to is gone.
        const bool bGone = row.after.nBegin == row.after.nEnd;
        AUDIOINFO title;
        m_pDoc->m_pNcx->GetTitleAudio(title);
        // A title whose audio is gone reads back as 0..0, while a par without audio gives -1 from
        // ParSpan.
        ExpectSpan(title, bGone ? SSpan{0, 0} : row.after, "title");
        const SSpan par = ParSpan(QStringLiteral("p1"));
        EXPECT_EQ(par.nBegin, bGone ? -1 : row.after.nBegin) << "SMIL clip";
        EXPECT_EQ(par.nEnd, bGone ? -1 : row.after.nEnd) << "SMIL clip";
        // The total falls by the whole 2000 ms in each row, also when the clip lies in another
        // file, because it follows the audio that was removed and not the clips that moved.
        EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTimeMs(), total - 2000);
        EXPECT_EQ(m_pDoc->m_nTotalTime, total - 2000);
        EXPECT_FALSE(theAudioCtl.HasSelection(m_pDoc->m_nMainBuffer));
    }
}

TEST_F(CDocEditTest, ACutTheEngineRefusesMovesNoClip)
{
    MakeBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 5000, 6000), 8000, QStringLiteral("p1"));
    const int total = m_pDoc->m_pPackage->GetTotalTimeMs();
    theAudioCtl.SetSelection(m_pDoc->m_nMainBuffer, 2000, 4000, false);
    // A compressed buffer's edit fails in the engine.
    m_pEngine->Force(QStringLiteral("DeleteSelection"), kAudioErrBufferBusy);
    m_prompt.Answer(EPromptAnswer::Yes);
    EXPECT_LE(m_pDoc->DeleteSelectedAudio(), 0);
    // The first prompt is the question, the second the report of the failure, which is why the
    // text is looked for at index 1.
    ASSERT_EQ(m_prompt.Asked().size(), 2u);
    EXPECT_TRUE(m_prompt.Asked()[1].text.startsWith(QStringLiteral("No audio deleted...\nfile: ")));
    EXPECT_TRUE(m_prompt.Asked()[1].text.contains(QStringLiteral("Clip begin: 2000\nClip end: 4000\n")));
    EXPECT_EQ(ParSpan(QStringLiteral("p1")).nBegin, 5000);
    EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTimeMs(), total);

    // No: nothing is asked of the engine.
    m_pEngine->Unforce(QStringLiteral("DeleteSelection"));
    // The count restarts here so that the zero below speaks only for the attempt that was
    // declined.
    m_pEngine->ResetCalls();
    theAudioCtl.SetSelection(m_pDoc->m_nMainBuffer, 2000, 4000, false);
    m_prompt.Answer(EPromptAnswer::No);
    EXPECT_EQ(m_pDoc->DeleteSelectedAudio(), 0);
    EXPECT_EQ(m_pEngine->Calls(QStringLiteral("DeleteSelection")), 0);
}

// Paste of 1000 ms at 2500 ms, inside the first of the current par's two clips: that clip grows, the par
// keeps its second clip, later clips and the heading of the file move, the title audio of another file stays.
TEST_F(CDocEditTest, PasteGrowsTheClipAtTheInsertionPointAndMovesLaterClips)
{
    MakeBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 2000) +
                 QStringLiteral(
                     "<par id=\"p2\"><seq><audio src=\"a.wav\" clipBegin=\"2000ms\" clipEnd=\"3000ms\"/>"
                     "<audio src=\"a.wav\" clipBegin=\"3000ms\" clipEnd=\"4000ms\"/></seq></par>") +
                 ParXml(QStringLiteral("p3"), QStringLiteral("a.wav"), 5000, 6000),
             8000, QStringLiteral("p2"));
    // p2 is the current par, so both of its clips have to be in the document's list before the
    // paste.
    ASSERT_EQ(m_pDoc->m_clips.GetSize(), 2);
    const AUDIOINFO title = Clip(QStringLiteral("b.wav"), {5000, 6000});
    m_pDoc->m_pNcx->SetTitle(QStringLiteral("Title"), &title);
    m_pHeading->m_label.m_audio = Clip(QStringLiteral("a.wav"), {5000, 6000});
    const int total = m_pDoc->m_pPackage->GetTotalTimeMs();

    SCmdState state;
    m_pDoc->OnUpdateCommand(kCmdEditPaste, state);
    EXPECT_FALSE(state.bEnabled) << "empty clipboard";
    // Pasting with an empty clipboard does nothing and returns 0, apart from the command being
    // disabled.
    EXPECT_EQ(m_pDoc->PasteAudio(), 0);
    // Copying the first second fills the clipboard with 1000 ms. The position is set after that,
    // as the paste goes in where the buffer stands.
    theAudioCtl.SetSelection(m_pDoc->m_nMainBuffer, 0, 1000, false);
    ASSERT_TRUE(theAudioCtl.CopyToClipboard(m_pDoc->m_nMainBuffer));
    m_pDoc->OnUpdateCommand(kCmdEditPaste, state);
    EXPECT_TRUE(state.bEnabled);
    theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, 2500);

    // 2500 lies in the clip 2000..3000, which grows to 2000..4000. The second clip moves from
    // 3000..4000 to 4000..5000, and p3 from 5000 to 6000. p1 ends at 2000, before the insertion
    // point, and stays as it is.
    EXPECT_EQ(m_pDoc->PasteAudio(), 1000);
    const SSpan first = ParSpan(QStringLiteral("p1"));
    EXPECT_EQ(first.nEnd, 2000);
    const SSpan grown = ParSpan(QStringLiteral("p2"), 0);
    EXPECT_EQ(grown.nBegin, 2000);
    EXPECT_EQ(grown.nEnd, 4000);
    const SSpan second = ParSpan(QStringLiteral("p2"), 1);
    EXPECT_EQ(second.nBegin, 4000);
    EXPECT_EQ(second.nEnd, 5000);
    EXPECT_EQ(ParSpan(QStringLiteral("p3")).nBegin, 6000);
    ExpectSpan(m_pHeading->m_label.m_audio, {6000, 7000}, "heading of the same file");
    AUDIOINFO after;
    m_pDoc->m_pNcx->GetTitleAudio(after);
    ExpectSpan(after, {5000, 6000}, "title of another file");
    EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTimeMs(), total + 1000);
    EXPECT_EQ(m_pDoc->m_nTotalTime, total + 1000);
}

TEST_F(CDocEditTest, AudioStartAndEndMoveTheCurrentClipsBounds)
{
    MakeBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 2000, 3000), 8000, QStringLiteral("p1"));
    // Each row starts from the clip 2000..3000. Audio End sets the end to the position and Audio
    // Start the begin, also beyond the old bounds. An end at 1500 would come before the begin, so
    // both bounds become 1500.
    const struct
    {
        const char* name;
        int nCommand;
        int nPosition;
        SSpan after;
    } rows[] = {
        {"Audio End inside", kCmdAudioEnd, 2500, {2000, 2500}},
        {"Audio Start inside", kCmdAudioStart, 2200, {2200, 3000}},
        {"Audio End after the end", kCmdAudioEnd, 3500, {2000, 3500}},
        {"Audio Start before the begin", kCmdAudioStart, 1000, {1000, 3000}},
        // A clip of zero length at the position; the SMIL file keeps no audio that short.
        {"Audio End before the begin", kCmdAudioEnd, 1500, {1500, 1500}},
    };
    for (const auto& row : rows)
    {
        // The command edits the current clip, so the list is put back to 2000..3000 before each
        // row; otherwise a row would start from the bounds left by the one before.
        m_pDoc->m_clips.DeleteAll();
        m_pDoc->m_clips.AddCopy(Clip(QStringLiteral("a.wav"), {2000, 3000}));
        m_pDoc->m_nClip = 0;
        theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, row.nPosition);
        AUDIOINFO* current = m_pDoc->GetClip(kPosCurrent);
        ASSERT_TRUE(current);
        const AUDIOINFO before = *current;
        m_pDoc->OnCommand(row.nCommand);
        const SSpan par = ParSpan(QStringLiteral("p1"));
        // The zero-length clip is dropped from the par, so the lookup finds nothing and gives -1.
        if (row.after.nBegin == row.after.nEnd)
            EXPECT_EQ(par.nBegin, -1) << row.name;
        else
        {
            EXPECT_EQ(par.nBegin, row.after.nBegin) << row.name;
            EXPECT_EQ(par.nEnd, row.after.nEnd) << row.name;
        }
        EXPECT_EQ(before.m_nClipBegin, 2000);
    }
}

TEST_F(CDocEditTest, SelectionFollowsStartAndEndWithinOneFile)
{
    MakeBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 1000, 5000), 8000, QStringLiteral("p1"));
    theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, 3000);
    // With no selection yet, extending the end starts one at the clip's begin: 1000 up to the
    // position, 3000.
    EXPECT_TRUE(m_pDoc->ExtendSelectionEnd());
    ASSERT_TRUE(m_pDoc->m_pSelection);
    EXPECT_EQ(m_pDoc->m_pSelection->GetStartPosition(), 1000);
    EXPECT_EQ(m_pDoc->m_pSelection->GetEndPosition(), 3000);
    theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, 3500);
    // A start at 3500 would lie behind the end at 3000, so it is refused and the selection stays
    // as it was.
    EXPECT_FALSE(m_pDoc->ExtendSelectionStart()) << "would run backwards";
    theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, 2000);
    EXPECT_TRUE(m_pDoc->ExtendSelectionStart());
    EXPECT_EQ(m_pDoc->m_pSelection->GetStartPosition(), 2000);

    // Copy takes the record's bounds and clears the selection.
    EXPECT_TRUE(m_pDoc->CopyAudio());
    EXPECT_FALSE(m_pDoc->m_pSelection);
    // The selection ran from 2000 to 3000 when it was copied, so the paste measures 1000 ms.
    EXPECT_EQ(theAudioCtl.PasteAndMeasure(m_pDoc->m_nMainBuffer), 1000);

    // Select All over the current clip; without a clip nothing, and the command is disabled.
    SCmdState state;
    // The return value says that the command is known; whether it can be used is in the state.
    // With no clips it is still known, but disabled.
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdSelectAll, state));
    EXPECT_TRUE(state.bEnabled);
    m_pDoc->OnCommand(kCmdSelectAll);
    ASSERT_TRUE(m_pDoc->m_pSelection);
    EXPECT_EQ(m_pDoc->m_pSelection->GetEndPosition(), 5000);
    m_pDoc->ClearSelection();
    m_pDoc->m_clips.DeleteAll();
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdSelectAll, state));
    EXPECT_FALSE(state.bEnabled);
    m_pDoc->OnCommand(kCmdSelectAll);
    EXPECT_FALSE(m_pDoc->m_pSelection);
    EXPECT_FALSE(m_pDoc->ExtendSelectionEnd());
}

// One entry per command: OnCommand and OnUpdateCommand each take the first entry of an id, so a second
// entry would answer for only one of them.
TEST(CDocCommandMap, EveryCommandHasOneEntry)
{
    std::set<int> ids;
    // insert() reports false in second when the id is already in the set, so a repeated command
    // fails with its number.
    for (const CLektoDoc::SDocCommand& command : CLektoDoc::GetCommandMap())
        EXPECT_TRUE(ids.insert(command.nId).second) << "command " << command.nId;
}

// ---- Heading audio ----------------------------------------------------------------------------------------

// The heading of a par of a.wav (clip 0..2000 ms, audio of the row's length) cut at its next mark.
TEST_F(CDocEditTest, HeadingAudioIsCutAtTheNextMarkWithinAMinute)
{
    // The heading ends at the mark if that comes within 60000 ms, as at 30000. A mark at 70000 is
    // too late, so the end is 60000, the same as with no mark in 80 s of audio. Audio of 20 s ends
    // the heading at its own length.
    const struct
    {
        const char* name;
        int nAudioMs;
        int nMarkMs; // 0: none
        int nEnd;
    } rows[] = {
        {"mark at 30 s", 90000, 30000, 30000},
        {"mark at 70 s", 90000, 70000, 60000},
        {"no mark, 80 s of audio", 80000, 0, 60000},
        {"no mark, short audio", 20000, 0, 20000},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc = std::make_unique<CLektoDoc>();
        // The rows need audio of different lengths, and MakeBook would keep an a.wav that is
        // already there.
        QFile::remove(m_strFolder + QStringLiteral("a.wav"));
        MakeBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, row.nAudioMs), row.nAudioMs,
                 QStringLiteral("p1"));
        if (row.nMarkMs)
        {
            ASSERT_TRUE(theAudioCtl.SetMark(m_pDoc->m_nMainBuffer, 0x1, row.nMarkMs, false));
            // The mark is saved as well as set, so the file on disk carries it and not just the
            // main buffer.
            ASSERT_TRUE(theAudioCtl.SaveBuffer(m_pDoc->m_nMainBuffer, true));
        }
        m_pHeading->m_bstrId = QStringLiteral("h1");
        // This link ties the heading to par p1, whose audio it takes. The title clip passed below
        // goes to the root nav point instead.
        m_pHeading->m_bstrContent = QStringLiteral("a.smil#p1");
        const AUDIOINFO title = Clip(QStringLiteral("a.wav"), {0, 500});
        m_pDoc->MapHeadingAudio(m_pDoc->m_pPackage.get(), m_pDoc->m_pSmil.get(), &m_pDoc->m_navMap, &title);
        ExpectSpan(m_pDoc->m_navMap.GetRootNavPoint()->m_label.m_audio, {0, 500}, "root");
        ExpectSpan(m_pHeading->m_label.m_audio, {0, row.nEnd}, "heading");
    }
}

TEST_F(CDocEditTest, ExtractedHeadingKeepsItsEndForAMarkNearIt)
{
    // The par runs to 3000. A mark at 1200 cuts it there, but one at 2950 is only 50 ms from the
    // end and is passed over, so the clip keeps its full length.
    const struct
    {
        const char* name;
        int nMarkMs;
        int nEnd;
    } rows[] = {
        {"mark inside", 1200, 1200},
        {"mark within 100 ms of the end", 2950, 3000},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc = std::make_unique<CLektoDoc>();
        QFile::remove(m_strFolder + QStringLiteral("a.wav"));
        MakeBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 3000), 5000, QStringLiteral("p1"));
        ASSERT_TRUE(theAudioCtl.SetMark(m_pDoc->m_nMainBuffer, 0x4000, row.nMarkMs, false));
        ASSERT_TRUE(theAudioCtl.SaveBuffer(m_pDoc->m_nMainBuffer, true));
        AUDIOINFO clip;
        // The method returns the end of the extracted clip. The type asked for, 0x4001, includes
        // the bit 0x4000 of the mark set above.
        EXPECT_EQ(m_pDoc->ExtractHeadingAudio(m_pDoc->m_pSmil.get(), clip, 0x4001), row.nEnd);
        EXPECT_EQ(clip.m_nBuffer, -1) << "the scratch buffer is closed";
    }
}

// ---- New audio files --------------------------------------------------------------------------------------

TEST_F(CDocEditTest, NewAudioFileNumbersSkipTheManifestAndTheDisk)
{
    MakeBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000), 2000, QStringLiteral("p1"));
    m_pDoc->m_bAutoSave = true;
    // Number 0001 is taken only in the manifest and 0002 only on disk, so the next free name,
    // 0003, is found only if both are checked.
    m_pDoc->AddAudioToManifest(m_strFolder + QStringLiteral("rec-0001.wav"));
    ASSERT_TRUE(WriteFileBytes(m_strFolder + QStringLiteral("rec-0002.wav"), QByteArray("RIFF")));
    const int oldBuffer = m_pDoc->m_nMainBuffer;
    // The loaded file has unsaved changes: they are saved before the buffer goes.
    theAudioCtl.SetBufferChanged(oldBuffer, true);
    const int buffer = m_pDoc->StartNewAudioFile(QStringLiteral("rec"));
    ASSERT_GE(buffer, 0);
    EXPECT_EQ(theAudioCtl.GetBufferPath(buffer), m_strFolder + QStringLiteral("rec-0003.wav"));
    // The engine may give the new buffer the old one's number, so an old number still in use is
    // accepted when it is the new buffer's.
    EXPECT_FALSE(theAudioCtl.HasBuffer(oldBuffer) && oldBuffer != buffer) << "the old buffer is closed";
    EXPECT_FALSE(m_pDoc->m_pPackage->GetItemIdByHref(QStringLiteral("rec-0003.wav")).isEmpty());
    EXPECT_FALSE(m_pDoc->m_pPackage->GetItemIdByHref(QStringLiteral("a.wav")).isEmpty());

    // The old audio could not be saved: no new file, the buffer kept.
    theAudioCtl.SetBufferChanged(buffer, true);
    m_pEngine->Force(QStringLiteral("SaveBuffer"), kAudioErrFileNotFound);
    // Both answers are forced, so that the buffer has something to save and the save fails. The
    // call then returns -1, and the main buffer stays so that the unsaved audio is not lost.
    m_pEngine->Force(QStringLiteral("IsModified"), kAudioOk);
    EXPECT_EQ(m_pDoc->StartNewAudioFile(QStringLiteral("rec")), -1);
    EXPECT_EQ(m_pDoc->m_nMainBuffer, buffer);
}

TEST_F(CDocEditTest, WithoutAutoSaveTheRecordingTakesThePackagesName)
{
    MakeBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000), 2000, QStringLiteral("p1"));
    // With auto-save off the file takes the plain name without a number, BOOK.wav, and goes into
    // the manifest as audio/x-wav.
    m_pDoc->m_bAutoSave = false;
    m_pDoc->m_pPackage->SetPath(m_strFolder + QStringLiteral("BOOK.OPF"));
    const int buffer = m_pDoc->StartNewAudioFile(QStringLiteral("BOOK"));
    ASSERT_GE(buffer, 0);
    EXPECT_EQ(theAudioCtl.GetBufferPath(buffer), m_strFolder + QStringLiteral("BOOK.wav"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetMediaType(QStringLiteral("BOOK.wav")), QStringLiteral("audio/x-wav"));

    // An earlier recording of that name is loaded into the new buffer, not replaced by an empty one.
    theAudioCtl.CloseBuffer(m_pDoc->m_nMainBuffer);
    m_pDoc->m_nMainBuffer = -1;
    // The copy succeeds only if BOOK.wav does not exist, so this also shows that starting the
    // recording left no file on disk.
    ASSERT_TRUE(QFile::copy(m_strFolder + QStringLiteral("a.wav"), m_strFolder + QStringLiteral("BOOK.wav")));
    const int again = m_pDoc->StartNewAudioFile(QStringLiteral("BOOK"));
    ASSERT_GE(again, 0);
    // 2000 ms is the length of the copied a.wav; a new, empty buffer would not have it.
    EXPECT_EQ(theAudioCtl.GetLength(again), 2000);
}
