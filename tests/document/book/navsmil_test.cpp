/*
 * Tests the moves through a small book of three SMIL files, par by par and clip by clip, along
 * with the preview of the join between two phrases. The fixture writes the book into a temporary
 * folder, loads it through the real loader and attaches a view that records updates. A test goes
 * to a par with GoTo, which also empties that record, then makes its move and compares the
 * returned result, the place Where reads back, the clip index and the updates. The expected
 * numbers come from the clip times written in SetUp.
 */
#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/dochost.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/nav/navpoint.h"
#include "model/smil/smil.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QFile>

#include <gtest/gtest.h>

namespace
{

// Times carry the "ms" suffix, so the numbers given here are the ones the tests compare with
// m_nClipBegin and m_nClipEnd.
QString Clip(const QString& src, int beginMs, int endMs)
{
    return QStringLiteral("<audio src=\"%1\" clipBegin=\"%2ms\" clipEnd=\"%3ms\"/>")
        .arg(src)
        .arg(beginMs)
        .arg(endMs);
}

// A par of several clips, and attributes of its own (navRef, customTest).
QString ParOf(const QString& id, const QStringList& clips, const QString& attributes = QString())
{
    // The three-argument arg fills all markers in one pass, so a percent sign inside a clip or
    // attribute is not taken for a marker. The id is used twice, for the par and for the fragment
    // of its text reference.
    return QStringLiteral("<par id=\"%1\" %2><text src=\"t.xml#%1\"/><seq>%3</seq></par>\n")
        .arg(id, attributes, clips.join(QString()));
}

// A par with customTest="note" is off while this default holds, which is what makes a step pass
// over it.
constexpr const char* kNoteTest = "<customAttributes><customTest id=\"note\" defaultState=\"false\" "
                                  "override=\"visible\"/></customAttributes>";

// Ctrl as the tests set it, so that no real keyboard state decides a result.
class CKeys : public CDocKeyState
{
public:
    bool IsCtrlDown() const override { return m_bCtrl; }
    bool m_bCtrl = false;
};

// The small package's three SMIL files: a (a par of three clips, a par of one, a par of two, one far into
// the file), b (a note switched off by default between two pars) and c (one par).
class CNavSmilTest : public CDocTest
{
protected:
    void SetUp() override
    {
        CDocTest::SetUp();
        m_pDir = MakeTestDir();
        m_strFolder = m_pDir->path() + QLatin1Char('/');
        const QString a = QStringLiteral("a.wav");
        // Layout of a.wav in ms: p1 0-3000 in three clips, p2 3000-4000, p3 4000-6000 in two
        // clips, p4 10000-20000. p1 and p3 serve the moves between clips; p4 is long enough for
        // the boundary preview to take only its last 5000 ms.
        ASSERT_TRUE(WriteTextFile(
            m_strFolder + QStringLiteral("a.smil"),
            SmilText(QStringLiteral("<seq id=\"s1\">") +
                     ParOf(QStringLiteral("p1"), {Clip(a, 0, 1000), Clip(a, 1000, 2000), Clip(a, 2000, 3000)},
                           QStringLiteral("navRef=\"n1\"")) +
                     ParOf(QStringLiteral("p2"), {Clip(a, 3000, 4000)}) +
                     ParOf(QStringLiteral("p3"), {Clip(a, 4000, 5000), Clip(a, 5000, 6000)}) +
                     ParOf(QStringLiteral("p4"), {Clip(a, 10000, 20000)}) + QStringLiteral("</seq>"))));
        const QString b = QStringLiteral("b.wav");
        // p1 runs 12000 ms from 500, so a preview of its beginning is cut short and does not start
        // at zero. The note par has audio of its own, so only its customTest sets it apart from
        // its neighbours.
        ASSERT_TRUE(WriteTextFile(
            m_strFolder + QStringLiteral("b.smil"),
            SmilText(QStringLiteral("<seq id=\"s1\">") + ParOf(QStringLiteral("p1"), {Clip(b, 500, 12500)}) +
                         ParOf(QStringLiteral("note"), {Clip(b, 12500, 13000)},
                               QStringLiteral("customTest=\"note\"")) +
                         ParOf(QStringLiteral("p3"), {Clip(b, 13000, 14000)}) + QStringLiteral("</seq>"),
                     QLatin1String(kNoteTest))));
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("c.smil"),
                          SmilText(QStringLiteral("<seq id=\"s1\">") +
                                   ParOf(QStringLiteral("p1"), {Clip(QStringLiteral("c.wav"), 0, 250)}) +
                                   QStringLiteral("</seq>"))));
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), QString::fromUtf8(kDc11Package)));
        ASSERT_TRUE(WriteEmptyNcx(m_strFolder + QStringLiteral("book.ncx")));
        m_pDoc->m_nFileKind = kFileKindOpf;
        // The loader reads from disk, so the SMIL files, the package and the NCX must all be
        // written by now. No audio file is: the clips name recordings that do not exist unless a
        // test adds them.
        ASSERT_TRUE(m_pDoc->LoadBook(m_strFolder + QStringLiteral("book.opf")));
        // The loader made the root point.
        CNavPoint* root = m_pDoc->m_navMap.GetRootNavPoint();
        ASSERT_NE(root, nullptr);
        // Nothing here deletes the point; after AddNavPoint it is left to the map.
        auto* point = new CNavPoint;
        // The id that navRef="n1" on the first par of a.smil refers to.
        point->m_bstrId = QStringLiteral("n1");
        point->m_nLevel = 1;
        ASSERT_NE(m_pDoc->m_navMap.AddNavPoint(point, root), nullptr);
        m_pDoc->m_navMap.SetCurrentNavPoint(nullptr);
        // Attached only after the load, so the view records nothing of it.
        m_pDoc->AddView(&m_view);
        SetDocKeyState(&m_keys);
    }
    void TearDown() override
    {
        // The key state and the document hold plain pointers to members of this fixture. Both are
        // taken back before the members are destroyed, and the view while m_pDoc can still be
        // used, so before the base class tears down.
        SetDocKeyState(nullptr);
        m_pDoc->RemoveView(&m_view);
        CDocTest::TearDown();
    }
    QString Where() const
    {
        // Reads the loaded SMIL file and its current node, not a remembered reference, so
        // "a.smil#p2" proves both the right file and the right par.
        return GetFileNamePart(m_pDoc->m_pSmil->GetPath()) + QLatin1Char('#') +
               m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    }
    // Moves to the par of a reference ("b.smil#p1").
    void GoTo(const QString& ref)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on from
        // the old place with the old updates.
        ASSERT_TRUE(m_pDoc->NavigateSmilByRef(ref));
        // Counts in a test then cover only the moves made after GoTo.
        m_view.m_updates.clear();
    }

    // A member because QTemporaryDir by default removes its folder when destroyed, and the book
    // must stay on disk for the whole test, as moves open other SMIL files.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFolder;
    CFakeDocView m_view{kViewKindAudio};
    CKeys m_keys;
};

TEST_F(CNavSmilTest, NextInsideAParOfThreeClipsMovesToTheNextClipAndKeepsThePar)
{
    GoTo(QStringLiteral("a.smil#p1"));
    ASSERT_EQ(m_pDoc->m_clips.GetSize(), 3);
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosNext), kNavSmilClip);
    EXPECT_EQ(m_pDoc->GetClipIndex(), 1);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p1"));
    // Checked after a single move; the record is not emptied between moves, so later ones could
    // add to these counts.
    EXPECT_EQ(m_view.CountHint(kHintAudioClip | kHintWaveform), 1);
    EXPECT_EQ(m_view.CountHint(kHintXmlSource), 1);
    // From the last clip the move leaves the par.
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosNext), kNavSmilClip);
    // The clip index went 0, 1, 2; with no fourth clip, this step enters p2 and the index starts
    // again at 0.
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosNext), kNavSmilPar);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p2"));
    EXPECT_EQ(m_pDoc->GetClipIndex(), 0);
}

TEST_F(CNavSmilTest, PriorIntoAParOfTwoClipsLandsOnItsLastClipAtItsBegin)
{
    m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
    GoTo(QStringLiteral("a.smil#p4"));
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosPrior), kNavSmilPar);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p3"));
    EXPECT_EQ(m_pDoc->GetClipIndex(), 1);
    // p3 has the clips 4000-5000 and 5000-6000. Going back enters at index 1, so the begin is
    // 5000, neither the start of the par nor its end at 6000.
    EXPECT_EQ(m_pDoc->GetClip(kPosCurrent)->m_nClipBegin, 5000);
}

TEST_F(CNavSmilTest, ReadingAloudMovesByWholePars)
{
    GoTo(QStringLiteral("a.smil#p1"));
    // The one difference from the clip test above: from the same first clip of p1, Next now skips
    // the clips at 1000 and 2000 and reports a par move.
    m_pDoc->m_nTransport2 = 1;
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosNext), kNavSmilPar);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p2"));
}

TEST_F(CNavSmilTest, BookBoundariesAndTheEndsOfTheSpine)
{
    struct SRow
    {
        const char* from;
        int code;
        int result;
        const char* to;
        bool bBoundary;
        bool bCuePlayed;
    };
    // The rows share one document, so a flag left standing would show: the first row sets both,
    // the third expects both clear. Code 12 makes no move and sets neither flag, yet the stop hint
    // is expected as at the ends of the book, because the last check ties it to kNavSmilNone.
    const SRow rows[] = {
        // The beginning-of-book cue that plays sets the cue flag too.
        {"a.smil#p1", kPosPrior, kNavSmilNone, "a.smil#p1", true, true},
        {"c.smil#p1", kPosNext, kNavSmilNone, "c.smil#p1", false, true},
        {"c.smil#p1", kPosFirst, kNavSmilPar, "a.smil#p1", false, false},
        {"a.smil#p2", kPosLast, kNavSmilPar, "c.smil#p1", false, false},
        {"b.smil#p1", kPosPrior, kNavSmilPar, "a.smil#p4", false, false},
        {"a.smil#p4", kPosNext, kNavSmilPar, "b.smil#p1", false, false},
        {"a.smil#p2", 12, kNavSmilNone, "a.smil#p2", false, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(QStringLiteral("%1 by %2").arg(QLatin1String(row.from)).arg(row.code).toStdString());
        GoTo(QLatin1String(row.from));
        EXPECT_EQ(m_pDoc->NavigateSmil(row.code), row.result);
        EXPECT_EQ(Where(), QLatin1String(row.to));
        EXPECT_EQ(m_pDoc->m_bBoundary, row.bBoundary);
        EXPECT_EQ(m_pDoc->m_bCuePlayed, row.bCuePlayed);
        // The cue stops the views as well.
        EXPECT_EQ(m_view.CountHint(kHintStop) > 0, row.result == kNavSmilNone);
    }
}

TEST_F(CNavSmilTest, FirstSelectsTheNavPointAgainEvenWhenCurrent)
{
    GoTo(QStringLiteral("a.smil#p2"));
    // The par's own point (the loader maps every par to one) is current.
    ASSERT_NE(m_pDoc->m_navMap.GetCurrentNavPoint(), nullptr);
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosFirst), kNavSmilPar);
    EXPECT_EQ(m_view.CountHint(kHintNavPoint), 1);
    // Emptied so that the zero below belongs to kPosCurrent alone: staying on the par sends no nav
    // point update, while kPosFirst sent one.
    m_view.m_updates.clear();
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosCurrent), kNavSmilPar);
    EXPECT_EQ(m_view.CountHint(kHintNavPoint), 0);
}

TEST_F(CNavSmilTest, StepsPassOverContentSwitchedOffByDefault)
{
    GoTo(QStringLiteral("b.smil#p1"));
    // p1 has a single clip, so this step already leaves the par, and the note's 12500-13000 is
    // skipped both on the way forward and back.
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosNext), kNavSmilPar);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p3"));
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosPrior), kNavSmilPar);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p1"));
    // A move by reference stays on it.
    GoTo(QStringLiteral("b.smil#note"));
    EXPECT_EQ(Where(), QStringLiteral("b.smil#note"));
}

TEST_F(CNavSmilTest, AParWhoseAudioCannotBeLoadedIsPassedOverAndTraced)
{
    // a.wav and c.wav are speech-length tones; b.wav is missing, so every par of b.smil is unavailable.
    ASSERT_TRUE(
        QFile::copy(WriteToneWav(QStringLiteral("nav-a.wav"), 21000), m_strFolder + QStringLiteral("a.wav")));
    ASSERT_TRUE(
        QFile::copy(WriteToneWav(QStringLiteral("nav-c.wav"), 1000), m_strFolder + QStringLiteral("c.wav")));
    // Tests that leave this flag and the buffer alone can stop on pars without audio; the steps
    // below must load it and pass over what fails.
    m_pDoc->m_bComplete = true;
    m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
    GoTo(QStringLiteral("a.smil#p4"));
    int result = kNavSmilNone;
    // The result comes out through the captured reference, since TraceOf itself returns the trace
    // text.
    const QString trace = TraceOf([&] { result = m_pDoc->NavigateSmil(kPosNext); });
    EXPECT_EQ(result, kNavSmilPar);
    EXPECT_EQ(Where(), QStringLiteral("c.smil#p1"));
    EXPECT_TRUE(trace.contains(QStringLiteral("Audio of par \"p1\" not loaded; passing over it.\n")))
        << qPrintable(trace);
    EXPECT_TRUE(trace.contains(QStringLiteral("Audio of par \"p3\" not loaded; passing over it.\n")));
    // Passing over all of b.smil still finds a par in c.smil, so it does not count as reaching the
    // end of the book.
    EXPECT_FALSE(m_pDoc->m_bCuePlayed);
    // Back over them the same way; a move by reference still stops on such a par.
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosPrior), kNavSmilPar);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p4"));
    GoTo(QStringLiteral("b.smil#p1"));
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p1"));
}

TEST_F(CNavSmilTest, CtrlMovesOnlyWhileCtrlIsHeld)
{
    // Neither the first nor the last par of the book, so a move in either direction would change
    // the place.
    GoTo(QStringLiteral("b.smil#p3"));
    m_pDoc->GoToFirstIfCtrl();
    m_pDoc->GoToLastIfCtrl();
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p3"));
    m_keys.m_bCtrl = true;
    m_pDoc->GoToLastIfCtrl();
    EXPECT_EQ(Where(), QStringLiteral("c.smil#p1"));
    m_pDoc->GoToFirstIfCtrl();
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p1"));
}

TEST_F(CNavSmilTest, BoundaryPreviewPlaysBothSidesOfTheFileChangeAndLeavesTheDocument)
{
    GoTo(QStringLiteral("a.smil#p3"));
    const int spineIndex = m_pDoc->m_nSpineIndex;
    AUDIOINFO a;
    AUDIOINFO b;
    // From p3 going forward, the join is the one after p4: a is the last 5000 ms of p4 (20000 -
    // 5000 = 15000), b the first 5000 ms of b.smil's p1 (500 + 5000 = 5500).
    ASSERT_TRUE(m_pDoc->GetPhraseBoundaryPreview(true, a, b));
    EXPECT_TRUE(a.m_bstrSrc.endsWith(QStringLiteral("a.wav")));
    EXPECT_EQ(a.m_nClipBegin, 15000);
    EXPECT_EQ(a.m_nClipEnd, 20000);
    EXPECT_TRUE(b.m_bstrSrc.endsWith(QStringLiteral("b.wav")));
    EXPECT_EQ(b.m_nClipBegin, 500);
    EXPECT_EQ(b.m_nClipEnd, 5500);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p3"));
    EXPECT_EQ(m_pDoc->m_nSpineIndex, spineIndex);
    // Two clips are p3's own list; p4 and b.smil's p1, which the preview looked at, have one each.
    EXPECT_EQ(m_pDoc->m_clips.GetSize(), 2);
    EXPECT_TRUE(m_view.m_updates.empty());

    // Backward from b's first par: the same join.
    GoTo(QStringLiteral("b.smil#p1"));
    // The direction does not swap the outputs: a stays the side that plays first, b the side after
    // the join.
    ASSERT_TRUE(m_pDoc->GetPhraseBoundaryPreview(false, a, b));
    EXPECT_EQ(a.m_nClipBegin, 15000);
    EXPECT_EQ(b.m_nClipBegin, 500);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p1"));
}

TEST_F(CNavSmilTest, BoundaryPreviewAtTheBookEndPlaysNothingAndKeepsThePlace)
{
    GoTo(QStringLiteral("c.smil#p1"));
    AUDIOINFO a;
    AUDIOINFO b;
    EXPECT_FALSE(m_pDoc->GetPhraseBoundaryPreview(true, a, b));
    EXPECT_EQ(Where(), QStringLiteral("c.smil#p1"));
    // Unlike kPosNext from this same par, which plays the end cue, looking for a preview leaves
    // the cue flag clear.
    EXPECT_FALSE(m_pDoc->m_bCuePlayed);
    m_pDoc->PreviewPhraseBoundary(true);
    EXPECT_EQ(m_view.CountHint(kHintStop), 1);
    EXPECT_EQ(Where(), QStringLiteral("c.smil#p1"));
}

} // namespace
