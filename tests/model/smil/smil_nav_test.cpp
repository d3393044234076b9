// Moves from par to par, look-ups by id, clip and media queries, and the working attributes.

#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "model/records/textinfo.h"
#include "model/smil/smil.h"
#include "tests/model/smil/smiltestutil.h"

#include <gtest/gtest.h>

namespace
{
// Nested sections: a seq per heading, a note seq inside, a par holding a seq of two clips, a comment.
QString NestedBody()
{
    return QStringLiteral("<seq id=\"main\">") + QStringLiteral("<seq id=\"h1\" class=\"section\">") +
           Par(QStringLiteral("p1"), 0, 1000) + QStringLiteral("<!-- a comment between pars -->") +
           Par(QStringLiteral("np_1"), 1000, 2000) +
           QStringLiteral("<seq id=\"note1\" class=\"note\" customTest=\"note\">") +
           Par(QStringLiteral("np_12"), 2000, 3000) + QStringLiteral("</seq>") +
           QStringLiteral("<par id=\"p4\"><text id=\"t4\" src=\"t.xml#p4\"/><seq id=\"clips\">"
                          "<audio src=\"a.mp3\" clipBegin=\"3000ms\" clipEnd=\"3500ms\"/>"
                          "<audio src=\"b.mp3\" clipBegin=\"0ms\" clipEnd=\"700ms\"/></seq></par>") +
           QStringLiteral("</seq>") + QStringLiteral("<seq id=\"h2\">") +
           QStringLiteral("<seq id=\"empty\"/><seq id=\"inner\">") + Par(QStringLiteral("p5"), 4200, 5000) +
           QStringLiteral("</seq>") + Par(QStringLiteral("p6"), 5000, 6000) + QStringLiteral("</seq></seq>");
}

class SmilNavTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = MakeTestDir();
        m_path = m_dir->path() + QStringLiteral("/nav.smil");
        ASSERT_TRUE(WriteTextFile(m_path, SmilText(NestedBody(), QString(), QStringLiteral("0:00:00"))));
        ASSERT_GT(m_smil.Open(m_path), 1);
    }
    void GoTo(const QString& id) { ASSERT_EQ(Id(m_smil, m_smil.SetCurrentNode(m_smil.GetParNode(id))), id); }

    CRecordingPrompt m_prompt;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    CSmil m_smil;
};

TEST_F(SmilNavTest, WalksThroughNestedSectionsBothWays)
{
    const QStringList order = {QStringLiteral("p1"), QStringLiteral("np_1"), QStringLiteral("np_12"),
                               QStringLiteral("p4"), QStringLiteral("p5"),   QStringLiteral("p6")};
    QStringList forward;
    for (CXmlNode par = m_smil.GetCurrentNode(); par; par = m_smil.SetCurrentNode(m_smil.GetNextParNode()))
        forward.append(Id(m_smil, par));
    EXPECT_EQ(forward, order);
    // From the last par of the last seq of the body nothing follows.
    EXPECT_TRUE(m_smil.GetNextParNode().IsNull());

    QStringList backward;
    for (CXmlNode par = m_smil.GetCurrentNode(); par;
         par = m_smil.SetCurrentNode(m_smil.GetPreviousParNode()))
        backward.prepend(Id(m_smil, par));
    EXPECT_EQ(backward, order);
    EXPECT_FALSE(m_smil.IsModified());
}

TEST_F(SmilNavTest, NextParFromOtherNodes)
{
    struct SRow
    {
        const char* name;
        const char* from; // an element id
        const char* next;
    };
    const SRow rows[] = {
        // The last par of a seq with a following sibling: that sibling, entered when it is a seq.
        {"LastParOfNoteSeq", "np_12", "p4"},
        {"SeqIsEntered", "h1", "p5"},
        {"EmptySeqIsPassed", "empty", "p5"},
        {"ClipSeqInsideAPar", "clips", "p5"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CXmlNode from;
        ASSERT_TRUE(
            m_smil.SelectSingleNode(QStringLiteral("//*[@id='%1']").arg(QLatin1String(row.from)), from));
        m_smil.SetCurrentNode(from);
        EXPECT_EQ(Id(m_smil, m_smil.GetNextParNode()), QString::fromLatin1(row.next));
    }
}

// A seq entered from the par before it: its first child among audio, text and par decides.
TEST(SmilNextPar, EnteredSeqGivesItsFirstParOrItself)
{
    struct SRow
    {
        const char* name;
        const char* second; // the seq after the one holding "p1"
        const char* next;
    };
    const SRow rows[] = {
        {"ParThenAudio",
         "<seq id=\"s2\"><par id=\"p2\"><audio src=\"a.mp3\" clipBegin=\"1s\" clipEnd=\"2s\"/></par>"
         "<audio src=\"a.mp3\" clipBegin=\"2s\" clipEnd=\"3s\"/></seq>",
         "p2"},
        {"AudioThenPar",
         "<seq id=\"s2\"><audio src=\"a.mp3\" clipBegin=\"2s\" clipEnd=\"3s\"/>"
         "<par id=\"p2\"><audio src=\"a.mp3\" clipBegin=\"1s\" clipEnd=\"2s\"/></par></seq>",
         "s2"},
        {"NestedSeqThenPar",
         "<seq id=\"s2\"><seq id=\"s3\"><par id=\"p3\"><text src=\"t.xml#c\"/></par></seq>"
         "<par id=\"p2\"><text src=\"t.xml#b\"/></par></seq>",
         "p3"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto dir = MakeTestDir();
        const QString path = dir->path() + QStringLiteral("/next.smil");
        ASSERT_TRUE(WriteTextFile(path, SmilText(QStringLiteral("<seq id=\"s1\">") +
                                                 Par(QStringLiteral("p1"), 0, 1000) +
                                                 QStringLiteral("</seq>") + QString::fromUtf8(row.second))));
        CSmil smil;
        ASSERT_GT(smil.Open(path), 1);
        ASSERT_EQ(Id(smil, smil.GetCurrentNode()), QStringLiteral("p1"));
        EXPECT_EQ(Id(smil, smil.GetNextParNode()), QString::fromUtf8(row.next));
    }
}

TEST_F(SmilNavTest, ParNodeLookups)
{
    struct SRow
    {
        const char* name;
        const char* id;
        const char* par;
    };
    const SRow rows[] = {
        {"WholeIdOnly", "np_1", "np_1"}, {"LongerId", "np_12", "np_12"},
        {"PrefixOfNoId", "np_", ""},     {"SeqGivesFirstPar", "h2", "p5"},
        {"TextGivesItsPar", "t4", "p4"}, {"Missing", "missing", ""},
        {"BeforeCurrent", "p1", "p1"},   {"ClipSeqIsReturnedAsIs", "clips", "clips"},
    };
    GoTo(QStringLiteral("p4"));
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Id(m_smil, m_smil.GetParNode(QString::fromLatin1(row.id))), QString::fromLatin1(row.par));
    }
    EXPECT_TRUE(m_smil.GetParNode(QString()).IsNull());
    // Quotes in an id select nothing else.
    EXPECT_TRUE(m_smil.GetParNode(QStringLiteral("p1\"] | //*[@id=\"p4")).IsNull());
    EXPECT_FALSE(m_smil.IsModified());
}

TEST_F(SmilNavTest, ClipsTextsAndMediaKinds)
{
    GoTo(QStringLiteral("p4"));
    CAudioInfoList clips;
    ASSERT_EQ(m_smil.GetAudioList(CXmlNode(), clips), 1);
    ASSERT_EQ(clips.GetSize(), 2);
    EXPECT_EQ(clips[1]->m_nClipEnd, 700);
    EXPECT_EQ(clips[1]->m_bstrSmilId, QStringLiteral("p4"));
    EXPECT_EQ(clips[1]->m_nPosition, 3500);
    EXPECT_TRUE(clips[1]->m_bstrSrc.endsWith(QStringLiteral("/b.mp3")));

    CTextInfoList texts;
    ASSERT_EQ(m_smil.GetTextList(texts, QStringLiteral("/book/")), 1);
    EXPECT_EQ(texts[0]->m_bstrSrc, QStringLiteral("/book/t.xml"));
    EXPECT_EQ(texts[0]->m_bstrId, QStringLiteral("p4"));

    EXPECT_EQ(m_smil.GetPreviousClipEnd(), 3000);

    // Clips found by their file and a position.
    const QString a = clips[0]->m_bstrSrc;
    struct SRow
    {
        const char* name;
        int position;
        int markType;
        const char* par;
    };
    const SRow rows[] = {
        {"NearBegin", 1004, 0x1, "np_1"},       {"TooFarFromBegin", 1006, 0x1, ""},
        {"NearEnd", 2995, 0x10000, "np_12"},    {"InsideAnyType", 4500, -1, "p5"},
        {"InsideClipSeqOfPar", 3200, -1, "p4"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Id(m_smil, m_smil.GetParNodeByAudioFilePosition(a.toUpper(), row.position, row.markType)),
                  QString::fromLatin1(row.par));
    }

    CXmlNode seq;
    ASSERT_TRUE(m_smil.SelectSingleNode(QStringLiteral("//seq[@id='empty']"), seq));
    EXPECT_EQ(m_smil.GetMediaKinds(seq), 0);
    EXPECT_EQ(m_smil.GetMediaKinds(m_smil.GetCurrentNode()), 3);
    EXPECT_EQ(m_smil.GetMediaKinds(), 3);
    EXPECT_EQ(Id(m_smil, m_smil.GetLastParOrAudio()), QStringLiteral("p6"));
    EXPECT_EQ(Id(m_smil, m_smil.GetTopContainer()), QStringLiteral("main"));
}

TEST_F(SmilNavTest, WorkingAttributesAreInheritedAndNoEdit)
{
    CXmlNode h1;
    CXmlNode p1;
    CXmlNode p4;
    ASSERT_TRUE(m_smil.SelectSingleNode(QStringLiteral("//seq[@id='h1']"), h1));
    ASSERT_TRUE(m_smil.SelectSingleNode(QStringLiteral("//par[@id='p1']"), p1));
    ASSERT_TRUE(m_smil.SelectSingleNode(QStringLiteral("//par[@id='p4']"), p4));
    m_smil.SetAttribute(h1, QStringLiteral("navRef"), QStringLiteral("nav-h1"));
    m_smil.SetAttribute(p1, QStringLiteral("pageRef"), QStringLiteral("page-1"));
    m_smil.SetAttribute(p1, QStringLiteral("bookmark"), QStringLiteral("3"));
    m_smil.SetAttribute(p4, QStringLiteral("bookmark"), QStringLiteral("4"));
    EXPECT_FALSE(m_smil.IsModified()) << "working attributes are not edits";

    struct SRow
    {
        const char* name;
        const char* at;
        const char* navRef;
        const char* pageRef;
        int prior;
        int next;
    };
    const SRow rows[] = {
        {"OwnAttributes", "p1", "nav-h1", "page-1", -1, 4},
        {"FromAncestorAndBefore", "np_12", "nav-h1", "page-1", 3, 4},
        {"BeforeInAnotherSection", "p5", "nav-h1", "page-1", 4, -1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        GoTo(QString::fromLatin1(row.at));
        EXPECT_EQ(m_smil.GetNavRef(), QString::fromLatin1(row.navRef));
        EXPECT_EQ(m_smil.GetPageRef(), QString::fromLatin1(row.pageRef));
        EXPECT_EQ(m_smil.GetPriorBookmark(), row.prior);
        EXPECT_EQ(m_smil.GetNextBookmark(), row.next);
    }
    m_smil.RemoveAttribute(p4, QStringLiteral("bookmark"));
    EXPECT_FALSE(m_smil.IsModified());
    m_smil.SetAttribute(p4, QStringLiteral("class"), QStringLiteral("x"));
    EXPECT_TRUE(m_smil.IsModified()) << "other attributes are edits";
}

TEST_F(SmilNavTest, SkippedStructures)
{
    m_smil.m_tests.RemoveAll();
    CCustomTest note;
    note.SetId(QStringLiteral("note"));
    note.SetDefaultState(0);
    m_smil.m_tests.Add(note);
    CCustomTest sidebar;
    sidebar.SetId(QStringLiteral("sidebar"));
    m_smil.m_tests.Add(sidebar);

    CXmlNode inNote;
    ASSERT_TRUE(m_smil.SelectSingleNode(QStringLiteral("//par[@id='np_12']"), inNote));
    EXPECT_EQ(m_smil.IsSkipped(inNote), 1) << "a par inside a seq whose test is off";
    EXPECT_EQ(m_smil.IsSkipped(m_smil.GetCurrentNode()), 0);
    EXPECT_EQ(m_smil.IsTestOff(QStringLiteral("note")), 1);
    EXPECT_EQ(m_smil.IsTestOff(QStringLiteral("sidebar")), 0);
    EXPECT_EQ(m_smil.IsTestOff(QString()), 0);

    // An inner structure whose test is off is skipped inside an outer one that is on.
    CXmlNode h1;
    ASSERT_TRUE(m_smil.SelectSingleNode(QStringLiteral("//seq[@id='h1']"), h1));
    m_smil.SetAttribute(h1, QStringLiteral("customTest"), QStringLiteral("sidebar"));
    EXPECT_EQ(m_smil.IsSkipped(inNote), 1);
    EXPECT_EQ(m_smil.IsSkipped(m_smil.GetCurrentNode()), 0);
    // The last test of an id decides.
    note.SetDefaultState(1);
    m_smil.m_tests.Add(note);
    EXPECT_EQ(m_smil.IsSkipped(inNote), 0);
}

TEST(SmilNoContainer, FirstLeafContainerReportsAFileWithoutSeqOrPar)
{
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    const QString path = dir->path() + QStringLiteral("/bare.smil");
    ASSERT_TRUE(WriteTextFile(path, SmilText(QStringLiteral("<text src=\"t.xml#a\"/>"))));
    CSmil smil;
    EXPECT_GT(smil.Open(path), 1);
    EXPECT_TRUE(smil.GetCurrentNode().IsNull());
    ASSERT_EQ(prompt.Texts().size(), 1);
    EXPECT_EQ(prompt.Texts()[0], QStringLiteral("Error, failed to get top-level seq.\n"));
    EXPECT_TRUE(smil.GetNextParNode().IsNull());
    EXPECT_TRUE(smil.GetPreviousParNode().IsNull());
    EXPECT_EQ(smil.GetNavRef(), QString());
    EXPECT_EQ(smil.GetPriorBookmark(), -1);
    CTextInfoList texts;
    EXPECT_EQ(smil.GetTextList(texts, QString()), 0);
}

} // namespace
