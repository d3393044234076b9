// Structure from audio marks, marks matched with text and the clip time edits, on small books made in a
// temporary folder over WAV files whose marks the engine wrote.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/document/book/cliptimesbook.h"
#include "tests/document/book/doctestutil.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Tests share one order: write the WAV files, write the book over them, Open it, then PlayAt a par
// so that the document has a current clip and a main buffer to work on. Mark positions are in
// samples and clip times in milliseconds, with 8 samples to the millisecond.
class CClipTimesTest : public CDocFolderTest
{
protected:
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        // The hook asks the fixture for the document at call time, so it gives null before Open
        // and follows each document that a later Open puts in place.
        TheAppCore().SetActiveBookHook([this]() { return m_pDoc.get(); },
                                       [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
        // The app core is shared between tests, so a navigation left pending by an earlier one
        // must not act on the book opened here.
        TheAppCore().m_nPendingNavigation = 0;
        // The expected par lists name headings h1 and h2, so the two levels are fixed here instead
        // of resting on whatever the settings hold.
        WriteRawSetting(kDefaultLevel1, QStringLiteral("h1"));
        WriteRawSetting(kDefaultLevel2, QStringLiteral("h2"));
    }
    void TearDown() override
    {
        // The document is destroyed while the hook and the base fixture's set-up still stand. The
        // hook captures this fixture, so it has to be cleared before the fixture goes.
        m_pDoc.reset();
        TheAppCore().SetActiveBookHook(nullptr, nullptr);
        CDocFolderTest::TearDown();
    }
    QString File(const char* name) const { return m_strFolder + QString::fromLatin1(name); }
    // The book's files; the audio files are written by the caller.
    void WriteBook(const QString& smilBody, const QString& ncxPoints, const QString& textBody,
                   const QString& titleAudio = QString(), int totalMs = 6000)
    {
        // An ASSERT in a helper ends only the helper: the failure is recorded and the calling test
        // goes on with its next statement. The same holds for Open and PlayAt.
        ASSERT_TRUE(WriteClipTimesBook(m_strFolder, smilBody, ncxPoints, textBody, titleAudio, totalMs));
    }
    void Open()
    {
        // The new document is constructed before the assignment destroys the old one, so in tests
        // that loop over rows two documents exist for a moment.
        m_pDoc = std::make_unique<CLektoDoc>();
        // With automatic play off, the play position is the one the test sets through PlayAt.
        m_pDoc->m_bAutoPlay = false;
        ASSERT_TRUE(m_pDoc->OpenBook(File("book.opf")))
            << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
        // Messages from opening are dropped, so a test that compares the prompt's texts sees only
        // those its own action caused.
        m_prompt.Clear();
    }
    // Makes the par current and sets the position in its audio file, not in its clip: 1500 in a
    // par holding 1000-2000 is the middle of that clip. The par must have audio, as a main buffer
    // is required.
    void PlayAt(const QString& parId, int ms)
    {
        ASSERT_GT(m_pDoc->NavigateSmilByRef(File("a.smil#") + parId), 0);
        ASSERT_GE(m_pDoc->m_nMainBuffer, 0);
        theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, ms);
    }
    // The summary lists each par with its clips in milliseconds, and empty brackets for a par
    // without audio. In p1[b:0-1000 1000-1500] the first clip is in b.wav and the second in a.wav.
    QString Pars() const { return ParsSummary(*m_pDoc); }
    int Main() const { return m_pDoc->m_nMainBuffer; }
    // The search range starts and ends at the same sample, so only a mark exactly there is found.
    // FindMark answers with the type of the mark, hence the comparison with the type asked for.
    bool HasMarkAt(quint32 type, int64_t sample) const
    {
        return theAudioCtl.FindMark(Main(), type, sample, sample, true, true) == static_cast<int64_t>(type);
    }

    // Collects the messages shown during a test, both for comparing them and for explaining a
    // failed open or save.
    CRecordingPrompt m_prompt;
};
} // namespace

// ---- Structure from marks ---------------------------------------------------------------------------------

TEST_F(CClipTimesTest, MarksBecomeNavPointsParsPagesAndClips)
{
    // A mark at sample 8000 starts a clip at 1000 ms. The clip before it ends 2 ms earlier when
    // both stay in one par (998) and 1 ms earlier when the mark starts a new par (999). The last
    // clip ends at 5999, 1 ms short of the 6000 ms file.
    struct SRow
    {
        const char* name;
        std::vector<SClipMark> marks;
        const char* pars;
        // The root and the point of the par the book came with count too.
        int points;
    } rows[] = {
        {"no marks: a level-1 heading at 0", {}, "p1[] h1[0-5999]", 3},
        {"generic marks only split the par's audio",
         {{0x1, 0}, {0x1, 8000}, {0x1, 20000}},
         "p1[0-998 1000-2498 2500-5999]",
         2},
        {"a page mark then a generic mark gives a page and a paragraph",
         {{0x20, 0}, {0x2000, 8000}, {0x1, 24000}},
         "p1[] h1[0-999] pagenum[1000-2999] p[3000-5999]",
         5},
        {"a level-3 mark under a level-1 heading is dropped",
         {{0x20, 0}, {0x80, 16000}},
         "p1[] h1[0-5999]",
         3},
        {"an end mark closes the clip", {{0x1, 0}, {0x4000, 16000}, {0x1, 24000}}, "p1[0-1998 3000-5999]", 2},
    };
    for (const SRow& row : rows)
    {
        // The rows reuse the same file names, so the files are rewritten while the previous row's
        // document is still the open one; Open then replaces it.
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteClipTimesWav(File("a.wav"), {{6000, 440}}, row.marks));
        WriteBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 6000), QString(), QString());
        Open();
        PlayAt(QStringLiteral("p1"), 0);
        AUDIOINFO* clip = m_pDoc->GetClip(kPosCurrent);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(m_pDoc->BuildFromAudioMarks(clip), 1);
        EXPECT_EQ(Pars(), QString::fromLatin1(row.pars));
        // In the page row the five points are the root, the point of p1 and one each for the
        // heading, the page and the paragraph.
        EXPECT_EQ(m_pDoc->m_navMap.GetSize(), row.points);
        // The row is picked by the start of its name, so renaming it would silently skip the page
        // checks.
        if (QByteArray(row.name).startsWith("a page"))
        {
            ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 1);
            const CPagePoint* page = m_pDoc->m_pageMap.GetAt(0);
            // The page label runs up to the next mark, 1000-3000, while the page's par ends 1 ms
            // earlier at 2999.
            EXPECT_EQ(page->m_label.m_audio.m_nClipBegin, 1000);
            EXPECT_EQ(page->m_label.m_audio.m_nClipEnd, 3000);
            EXPECT_EQ(page->m_nValue, 1);
        }
        // The rebuilt structure must also be fit to save, not only look right in memory.
        EXPECT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(m_pDoc->BuildFromAudioMarks(nullptr), 0);
}

// The distance counts from the last mark that stays: 16150 is only 90 samples after 16060 but 150
// after 16000, so it survives once 16060 is gone. Its 2018.75 ms round to 2019, and the clip
// before it ends 2 ms earlier at 2017.
TEST_F(CClipTimesTest, MarksCloserThanAHundredSamplesAreDeletedBeyondTheFirstHundred)
{
    ASSERT_TRUE(WriteClipTimesWav(File("a.wav"), {{6000, 440}},
                                  {{0x1, 20}, {0x1, 80}, {0x1, 16000}, {0x1, 16060}, {0x1, 16150}}));
    WriteBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 6000), QString(), QString());
    Open();
    PlayAt(QStringLiteral("p1"), 0);
    ASSERT_EQ(m_pDoc->BuildFromAudioMarks(m_pDoc->GetClip(kPosCurrent)), 1);
    // 20 and 80 both count (the clip between them is too short to keep); 16060 is deleted, so the clip from
    // 16000 (2000 ms) runs to 16150 (2018.75 ms), which counts.
    EXPECT_EQ(Pars(), QStringLiteral("p1[10-1998 2000-2017 2019-5999]"));
    // The mark is gone from the buffer itself, not merely passed over while the clips are made.
    EXPECT_FALSE(HasMarkAt(0x1, 16060));
}

TEST_F(CClipTimesTest, MarkupUsingAudioMarksBuildsFromTheCurrentClip)
{
    // A locked book refuses with 2058; a par without audio leaves the command disabled and doing nothing.
    const struct
    {
        const char* name;
        bool bLocked;
        bool bAudio;
        bool bEnabled;
        const char* pars;
    } rows[] = {
        {"built from the marks", false, true, true, "p1[] h1[0-999] pagenum[1000-2999] p[3000-5999]"},
        {"locked", true, true, true, "p1[0-6000]"},
        {"no current clip", false, false, false, "p1[]"},
    };
    // One recording serves the three rows, as none of them saves the book.
    ASSERT_TRUE(WriteClipTimesWav(File("a.wav"), {{6000, 440}}, {{0x20, 0}, {0x2000, 8000}, {0x1, 24000}}));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        WriteBook(row.bAudio ? ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 6000)
                             : QStringLiteral("<par id=\"p1\"/>\n"),
                  QString(), QString());
        Open();
        // PlayAt insists on a main buffer, which a par without audio does not give.
        if (row.bAudio)
            PlayAt(QStringLiteral("p1"), 0);
        // The lock is set only after opening and navigating, so it bears on the command alone.
        m_pDoc->m_bLocked = row.bLocked;
        SCmdState state;
        ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdMarkupUsingAudioMarks, state));
        // A locked book still shows the command as enabled; the refusal comes with a message when
        // the command runs. Only the lack of a current clip disables it.
        EXPECT_EQ(state.bEnabled, row.bEnabled);
        EXPECT_EQ(m_pDoc->OnMarkupUsingAudioMarks(), !row.bLocked && row.bAudio);
        // In the locked row p1 keeps its end at 6000, where a rebuild would have left 5999.
        EXPECT_EQ(Pars(), QString::fromLatin1(row.pars));
        EXPECT_EQ(m_prompt.Texts(), row.bLocked ? QStringList{LoadString(kIdsBookLocked)} : QStringList());
        m_prompt.Clear();
    }
}

// ---- Writing clip times -----------------------------------------------------------------------------------

TEST_F(CClipTimesTest, ApplyClipTimesMovesTheLaterClipsOfTheFileAndWithInsertedAudioItsLabels)
{
    // The edit moves the end of p2, 1000-2000. With +100 it ends at 2100 and p3 becomes 2100-3100;
    // p1 lies before the edit and p4 is in another file, so both stay. The labels at 1500 and 2500
    // move by 100 only when audio is inserted and keep their times when it is deleted.
    struct SRow
    {
        const char* name;
        int shift;
        const char* pars;
        int titleBegin;
        int labelBegin;
    } rows[] = {
        {"audio inserted", 100, "p1[0-1000] p2[1000-2100] p3[2100-3100] p4[b:0-1000]", 2600, 1600},
        {"audio deleted", -100, "p1[0-1000] p2[1000-1900] p3[1900-2900] p4[b:0-1000]", 2500, 1500},
    };
    ASSERT_TRUE(WriteClipTimesWav(File("a.wav"), {{4000, 440}}, {}));
    ASSERT_TRUE(WriteClipTimesWav(File("b.wav"), {{1000, 440}}, {}));
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        WriteBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000) +
                      ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 1000, 2000) +
                      ParXml(QStringLiteral("p3"), QStringLiteral("a.wav"), 2000, 3000) +
                      ParXml(QStringLiteral("p4"), QStringLiteral("b.wav"), 0, 1000),
                  ClipTimesNavPoint(
                      QStringLiteral("h1"), QStringLiteral("p1"),
                      QStringLiteral("<audio src=\"a.wav\" clipBegin=\"1500ms\" clipEnd=\"1600ms\"/>")),
                  QString(), QStringLiteral("<audio src=\"a.wav\" clipBegin=\"2500ms\" clipEnd=\"2600ms\"/>"),
                  4000);
        Open();
        PlayAt(QStringLiteral("p2"), 1500);
        // The new end goes into a copy, so the document's own clip still has the old times when
        // ApplyClipTimes is called.
        AUDIOINFO changed = *m_pDoc->GetClip(kPosCurrent);
        changed.m_nClipEnd += row.shift;
        EXPECT_EQ(m_pDoc->ApplyClipTimes(&changed, row.shift), 1);
        EXPECT_EQ(Pars(), QString::fromLatin1(row.pars));
        EXPECT_EQ(m_pDoc->m_titleAudio.m_nClipBegin, row.titleBegin);
        EXPECT_EQ(m_pDoc->m_navMap.GetNavPointById(QStringLiteral("h1"))->m_label.m_audio.m_nClipBegin,
                  row.labelBegin);
        // The pars hold 3000 ms of a.wav and 1000 ms of b.wav, and only the length of p2 changes,
        // so the total changes by the shift once, however many clips moved.
        EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTimeMs(), 4000 + row.shift);
        // Rewriting the later pars must leave the edited par as the current one.
        EXPECT_EQ(m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id")),
                  QStringLiteral("p2"));
        ASSERT_TRUE(m_pDoc->OnSave());
        AUDIOINFO title;
        // The title's clip is read back from the saved NCX, which shows that the shift reached the
        // file as well as the document.
        CDTBook3NCX ncx;
        ASSERT_TRUE(ncx.Load(File("book.ncx")));
        ncx.GetTitleAudio(title);
        EXPECT_EQ(title.m_nClipBegin, row.titleBegin);
    }
}

TEST_F(CClipTimesTest, AudioBackAndForwardMoveTheBoundaryToThePlayPosition)
{
    // Back gives the part before the play position to the par before, forward the part after it to
    // the next par. At 1500 in p2, 1000-2000, back lets p1 grow to 1500. If p1 ends in b.wav its
    // clip cannot be extended, so 1000-1500 is added as a second clip.
    struct SRow
    {
        const char* name;
        bool bPriorInB;
        int command;
        const char* par;
        int position;
        const char* pars;
    } rows[] = {
        {"back into a par of the same file", false, kCmdAudioBack, "p2", 1500,
         "p1[0-1500] p2[1500-2000] p3[2000-3000]"},
        {"back into a par of another file appends a clip", true, kCmdAudioBack, "p2", 1500,
         "p1[b:0-1000 1000-1500] p2[1500-2000] p3[2000-3000]"},
        {"forward into the next par", false, kCmdAudioForward, "p2", 1500,
         "p1[0-1000] p2[1000-1500] p3[1500-3000]"},
        // At the book's edges no par takes the audio: the clip keeps it.
        {"back in the first par", false, kCmdAudioBack, "p1", 500, "p1[0-1000] p2[1000-2000] p3[2000-3000]"},
        {"forward in the last par", false, kCmdAudioForward, "p3", 2500,
         "p1[0-1000] p2[1000-2000] p3[2000-3000]"},
    };
    ASSERT_TRUE(WriteClipTimesWav(File("a.wav"), {{4000, 440}}, {}));
    ASSERT_TRUE(WriteClipTimesWav(File("b.wav"), {{1000, 440}}, {}));
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        WriteBook((row.bPriorInB ? ParXml(QStringLiteral("p1"), QStringLiteral("b.wav"), 0, 1000)
                                 : ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000)) +
                      ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 1000, 2000) +
                      ParXml(QStringLiteral("p3"), QStringLiteral("a.wav"), 2000, 3000),
                  ClipTimesNavPoint(QStringLiteral("h1"), QStringLiteral("p1")), QString());
        Open();
        PlayAt(QString::fromLatin1(row.par), row.position);
        SCmdState state;
        // The command is enabled and reports success at the book's edges too; there only the
        // unchanged pars show that nothing moved.
        ASSERT_TRUE(m_pDoc->OnUpdateCommand(row.command, state));
        EXPECT_TRUE(state.bEnabled);
        ASSERT_TRUE(m_pDoc->OnCommand(row.command));
        EXPECT_EQ(Pars(), QString::fromLatin1(row.pars));
    }
}

// ---- Nudging and tightening -------------------------------------------------------------------------------

TEST_F(CClipTimesTest, ShiftMovesTheNearerEdgeWithinTheFileAndPlaysIt)
{
    // The clip is 1000-5000, so its middle is 3000. A position below that moves the begin, and
    // play starts at the new begin. From the middle on the end moves, and play starts 2000 ms
    // before the new end, as with 5100 and 3100. In the last row the begin would pass the end and
    // is held at 4989, leaving 11 ms.
    struct SRow
    {
        const char* name;
        int position;
        int step;
        int begin;
        int end;
        int playFrom;
    } rows[] = {
        {"before the middle the begin moves", 2000, -20, 980, 5000, 980},
        {"at the middle the end moves", 3000, 100, 1000, 5100, 3100},
        {"the begin stops at the file's start", 1500, -5000, 0, 5000, 0},
        {"the end stops at the file's end", 4500, 5000, 1000, 6000, 4000},
        {"the clip keeps more than the shortest clip a par holds", 1500, 9000, 4989, 5000, 4989},
    };
    ASSERT_TRUE(WriteClipTimesWav(File("a.wav"), {{6000, 440}}, {}));
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        WriteBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 1000, 5000),
                  ClipTimesNavPoint(QStringLiteral("h1"), QStringLiteral("p1")), QString());
        Open();
        PlayAt(QStringLiteral("p1"), row.position);
        // The calls made by opening and positioning are cleared, so the count below covers the
        // shift alone.
        m_pEngine->ResetCalls();
        EXPECT_EQ(m_pDoc->ShiftClipEdge(row.step > 0, row.step), 1);
        EXPECT_EQ(Pars(), QStringLiteral("p1[%1-%2]").arg(row.begin).arg(row.end));
        EXPECT_EQ(m_pEngine->Calls(QStringLiteral("SetPlayRange")), 1);
        EXPECT_EQ(theAudioCtl.IsPlaying(Main()), true);
        // Playback is already running when the position is read, so the window reaches much
        // further after the expected start than before it.
        EXPECT_GE(theAudioCtl.GetPosition(Main()), row.playFrom - 5);
        EXPECT_LE(theAudioCtl.GetPosition(Main()), row.playFrom + 2000);
        // The audio control is shared by the rows, so playback has to end before the next row
        // rewrites the file and opens the book again.
        theAudioCtl.Stop();
    }
    // A par with text but no audio has no edge to move, and the call answers 0. PlayAt is left out
    // because it would demand a buffer.
    WriteBook(QStringLiteral("<par id=\"p1\"><text src=\"book.xml#t1\"/></par>\n"), QString(),
              QStringLiteral("<p id=\"t1\">Text</p>"));
    Open();
    EXPECT_EQ(m_pDoc->ShiftClipEdge(true, 100), 0);
}

// The begin of p1 at 990 is 5 ms from its mark and that of q1 at 1010 is 6 ms from its own, so
// both move from either side towards the tone at 1000. The begin of p2 at 2500 is far from any
// mark and stays.
TEST_F(CClipTimesTest, TightenMovesBeginsOntoTheSoundAtAMarkAndKeepsEveryFile)
{
    // a.wav: silence to 1000 ms, then tone; a level-1 mark at 995 ms. b.wav the same with the mark at 1004
    // ms.
    ASSERT_TRUE(WriteClipTimesWav(File("a.wav"), {{1000, 0}, {3000, 440}}, {{0x20, 995 * 8}}));
    ASSERT_TRUE(WriteClipTimesWav(File("b.wav"), {{1000, 0}, {3000, 440}}, {{0x20, 1004 * 8}}));
    WriteBook(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 990, 2000) +
                  ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 2500, 4000),
              ClipTimesNavPoint(QStringLiteral("h1"), QStringLiteral("p1")), QString());
    // A second SMIL file in the spine.
    ASSERT_TRUE(WriteTextFile(
        File("b.smil"), ClipTimesSmil(ParXml(QStringLiteral("q1"), QStringLiteral("b.wav"), 1010, 4000))));
    // The package written by WriteBook knows only a.smil, so it is replaced before opening. The
    // edits match exact text: if the wording of ClipTimesPackage changes, replace does nothing and
    // b.smil drops out of the book.
    QString package = ClipTimesPackage(0);
    package.replace(
        QStringLiteral("<item id=\"smil_a\""),
        QStringLiteral(
            "<item id=\"smil_b\" href=\"b.smil\" media-type=\"application/smil\"/>\n<item id=\"smil_a\""));
    package.replace(QStringLiteral("<itemref idref=\"smil_a\"/>"),
                    QStringLiteral("<itemref idref=\"smil_a\"/><itemref idref=\"smil_b\"/>"));
    ASSERT_TRUE(WriteTextFile(File("book.opf"), package));
    Open();
    PlayAt(QStringLiteral("p1"), 1200);
    SCmdState state;
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdTightenClipTimes, state));
    ASSERT_TRUE(m_pDoc->OnCommand(kCmdTightenClipTimes));
    // The begins within 10 ms of a mark move onto the sound; p2 has no mark near its begin.
    const QString pars = Pars();
    EXPECT_TRUE(pars.startsWith(QStringLiteral("p1[99"))) << pars.toStdString();
    EXPECT_TRUE(pars.endsWith(QStringLiteral("p2[2500-4000]"))) << pars.toStdString();
    ASSERT_TRUE(m_pDoc->OnSave());
    // b.smil is not the file that was navigated to, so reading it back from disk shows that the
    // command covers the whole spine and that its change is kept.
    CSmil other;
    ASSERT_GT(other.Open(File("b.smil")), 0);
    AUDIOINFO q1;
    other.GetNodeAudioInfo(other.GetParNode(QStringLiteral("q1")), q1);
    // The range holds the start of the tone at 1000 but not the old begin of 1010, so a begin that
    // did not move fails.
    EXPECT_GE(q1.m_nClipBegin, 995);
    EXPECT_LE(q1.m_nClipBegin, 1005);
    CSmil first;
    ASSERT_GT(first.Open(File("a.smil")), 0);
    AUDIOINFO p1;
    first.GetNodeAudioInfo(first.GetParNode(QStringLiteral("p1")), p1);
    // The total must follow the new begins in both files: p1 up to 2000, the 1500 ms of p2, and q1
    // up to 4000. With both begins at 1000 that would be 5500.
    EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTimeMs(),
              (2000 - p1.m_nClipBegin) + 1500 + (4000 - q1.m_nClipBegin));
}

// ---- Marks matched with text ------------------------------------------------------------------------------

namespace
{
// Adds a book with text, where the pars already exist and the marks only have to be shared out
// among them, in contrast to the tests above that build pars from marks.
class CSyncTest : public CClipTimesTest
{
protected:
    // Pars h1, p, p, h2 of a text book, every par holding the whole recording at first.
    void WriteTextBook(const std::vector<SClipMark>& marks)
    {
        ASSERT_TRUE(WriteClipTimesWav(File("a.wav"), {{8000, 440}}, marks));
        QString body;
        const char* classes[] = {"h1", "p", "p", "h2"};
        // Only the first par gets an audio element; the others start with text alone, so empty
        // brackets in a result mean that the par was given nothing.
        for (int i = 0; i < 4; ++i)
            body +=
                QStringLiteral("<par id=\"p%1\" class=\"%2\"><text src=\"book.xml#t%1\"/>%3</par>\n")
                    .arg(i + 1)
                    .arg(QString::fromLatin1(classes[i]))
                    .arg(i == 0
                             ? QStringLiteral("<audio src=\"a.wav\" clipBegin=\"0ms\" clipEnd=\"8000ms\"/>")
                             : QString());
        // The helper writes its point with class h1, so the point of p4 is changed to h2 to agree
        // with its par and its heading in the text.
        WriteBook(
            body,
            ClipTimesNavPoint(QStringLiteral("n1"), QStringLiteral("p1")) +
                ClipTimesNavPoint(QStringLiteral("n4"), QStringLiteral("p4")).replace("\"h1\"", "\"h2\""),
            QStringLiteral(
                "<h1 id=\"t1\">One</h1><p id=\"t2\">A</p><p id=\"t3\">B</p><h2 id=\"t4\">Two</h2>"));
        Open();
        // Going to p1 loads the recording, and with it the marks that the matching works through.
        PlayAt(QStringLiteral("p1"), 0);
    }
};
} // namespace

TEST_F(CSyncTest, EachMarkGivesTheMatchingParItsStretch)
{
    // In these rows 0x20 fits the h1, 0x40 the h2 and 0x1 a paragraph. In the first row the mark
    // at 8030 is only 30 samples after 8000 and takes no par, so five marks fill four pars. Each
    // clip ends 2 ms before the next mark, and the last runs to the full 8000.
    struct SRow
    {
        const char* name;
        std::vector<SClipMark> marks;
        // 1 when the marks were worked through, -1 when a heading mark met a heading of another
        // level.
        int result;
        const char* pars;
        // Counted against the map as it was just after opening; only a paragraph made by the run
        // adds a point.
        int newPoints;
    } rows[] = {
        {"h1, p, p, h2: each par to the next mark, the last to the end",
         {{0x20, 0}, {0x1, 8000}, {0x1, 8030}, {0x1, 24000}, {0x40, 40000}},
         1,
         "p1[0-998] p2[1000-2998] p3[3000-4998] p4[5000-8000]",
         0},
        {"a level-1 mark at a paragraph skips the paragraphs",
         {{0x20, 0}, {0x40, 8000}},
         1,
         "p1[0-998] p2[] p3[] p4[1000-8000]",
         0},
        {"an end mark closes the clip 2 ms before it",
         {{0x20, 0}, {0x4000, 8000}, {0x1, 16000}, {0x1, 24000}, {0x40, 40000}},
         1,
         "p1[0-998] p2[2000-2998] p3[3000-4998] p4[5000-8000]",
         0},
        {"a heading of another level stops the run, the pars before keep their audio",
         {{0x20, 0}, {0x1, 8000}, {0x1, 24000}, {0x20, 40000}},
         -1,
         "p1[0-998] p2[1000-2998] p3[3000-4998] p4[]",
         0},
        {"a paragraph mark at a heading makes a paragraph after the par matched last",
         {{0x20, 0}, {0x1, 8000}, {0x1, 24000}, {0x800, 32000}, {0x40, 40000}},
         1,
         "p1[0-998] p2[1000-2998] p3[3000-3998] p[4000-4998] p4[5000-8000]",
         1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        WriteTextBook(row.marks);
        const int points = m_pDoc->m_navMap.GetSize();
        EXPECT_EQ(m_pDoc->SynchronizeAudioMarks(), row.result);
        if (row.pars)
        {
            EXPECT_EQ(Pars(), QString::fromLatin1(row.pars));
        }
        EXPECT_EQ(m_pDoc->m_navMap.GetSize(), points + row.newPoints);
        if (row.result < 0)
        {
            // The run stops at the first mismatch, so there is one message. It names the level of
            // the text's heading first, then that of the mark.
            ASSERT_EQ(m_prompt.Texts().size(), 1);
            EXPECT_EQ(m_prompt.Texts()[0], LoadString(2035)
                                               .replace(QStringLiteral("%1"), QStringLiteral("h2"))
                                               .replace(QStringLiteral("%2"), QStringLiteral("h1")));
        }
        if (QByteArray(row.name).startsWith("an end mark"))
        {
            // The recording had no mark here: the run itself sets one of type 0x10000 at sample
            // 7984, the 998 ms where the clip before the end mark was closed.
            EXPECT_TRUE(HasMarkAt(0x10000, 998 * 8));
        }
    }
}

// The same command that builds new pars for a book without text must here fill the existing ones
// and add none.
TEST_F(CSyncTest, MarkupUsingAudioMarksMatchesABookWithTextWithTheMarks)
{
    WriteTextBook({{0x20, 0}, {0x1, 8000}, {0x1, 24000}, {0x40, 40000}});
    ASSERT_TRUE(m_pDoc->OnCommand(kCmdMarkupUsingAudioMarks));
    EXPECT_EQ(Pars(), QStringLiteral("p1[0-998] p2[1000-2998] p3[3000-4998] p4[5000-8000]"));
}

TEST_F(CSyncTest, ANavPointWithoutAParIsPassedOver)
{
    // There is one paragraph mark for two paragraphs. As the point of p2 leads nowhere, the mark
    // at 1000 goes to p3, and p4 starts at the heading mark at 2000.
    WriteTextBook({{0x20, 0}, {0x1, 8000}, {0x40, 16000}});
    // The first paragraph's point names a par the file does not hold.
    for (int i = 0; i < m_pDoc->m_navMap.GetSize(); ++i)
        if (m_pDoc->m_navMap.GetNavPointAt(i)->GetContentFragment() == QLatin1String("p2"))
            m_pDoc->m_navMap.GetNavPointAt(i)->m_bstrContent = QStringLiteral("a.smil#gone");
    // The content was written straight into the point, so the map has to be told that it changed.
    m_pDoc->m_navMap.NoteChanged();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(m_pDoc->SynchronizeAudioMarks(), 1);
    // The limit is generous and concerns only a run that gets stuck for long on the point without
    // a par.
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(Pars(), QStringLiteral("p1[0-998] p2[] p3[1000-1998] p4[2000-8000]"));
}
