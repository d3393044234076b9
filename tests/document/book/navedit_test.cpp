// Nav point editing on a small book made in a temporary folder: each edit is followed by the checks every
// edited book must pass (references resolve, levels and order hold, the saved NCX and SMIL validate).

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/ncx/readingorder.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/document/book/doctestutil.h"
#include "tests/document/book/smallbook.h"
#include "tests/model/ncx/ncxchecks.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <vector>

namespace
{
const SAudioFormat kNavEditFormat{8000, 16, 1};

const QString kNavEditUid = QStringLiteral("BOOK-41");
const QString kNavEditTitle = QStringLiteral("Nav edits");

QString NavEditPackage()
{
    return SmallBookPackage({kNavEditTitle,
                             kNavEditUid,
                             QStringLiteral("audioNCX"),
                             QStringLiteral("audio,text"),
                             QStringLiteral("0:00:20.000"),
                             {QStringLiteral("a.smil")},
                             {QStringLiteral("a.wav")},
                             QStringLiteral("book.xml"),
                             QString()});
}

// Two sections of one par each: h1 at p1 (0 to 10 s), h2 at p2 (10 to 20 s).
QString NavEditSmil()
{
    return SmallBookSmil(
        kNavEditUid,
        QStringLiteral(
            R"(<par id="p1"><text src="book.xml#t1"/><audio src="a.wav" clipBegin="0:00:00.000" clipEnd="0:00:10.000"/></par>
<par id="p2"><text src="book.xml#t2"/><audio src="a.wav" clipBegin="0:00:10.000" clipEnd="0:00:20.000"/></par>
)"));
}

QString NavEditNcx()
{
    return SmallBookNcx(
        kNavEditUid, kNavEditTitle, QString(),
        QStringLiteral(
            R"(<navPoint id="h1" class="h1" playOrder="1"><navLabel><text>One</text></navLabel><content src="a.smil#p1"/></navPoint>
<navPoint id="h2" class="h1" playOrder="2"><navLabel><text>Two</text></navLabel><content src="a.smil#p2"/></navPoint>
)"));
}

QString NavEditText()
{
    return SmallBookText(
        kNavEditUid,
        QStringLiteral(R"(<h1 id="t1" smilref="a.smil#p1">One</h1><p id="t2" smilref="a.smil#p2">Two</p>)"));
}

// Records the hints the document sends.
class CHintRecorder : public CDocView
{
public:
    explicit CHintRecorder(CLektoDoc& doc) : m_doc(doc) { m_doc.AddView(this); }
    ~CHintRecorder() override { m_doc.RemoveView(this); }
    void OnUpdate(CDocView*, quint32 hint, void*) override { hints.push_back(hint); }
    int GetViewKind() const override { return kViewKindAudio; }
    int GetOpenViewBit() const override { return 0; }
    bool Sent(quint32 hint) const { return std::find(hints.begin(), hints.end(), hint) != hints.end(); }
    std::vector<quint32> hints;

private:
    CLektoDoc& m_doc;
};

class CNavEditTest : public CDocFolderTest
{
protected:
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        TheAppCore().SetActiveBookHook([this]() { return m_pDoc.get(); },
                                       [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
        TheAppCore().m_nPendingNavigation = 0;
        ASSERT_TRUE(WriteTextFile(File("book.opf"), NavEditPackage()));
        ASSERT_TRUE(WriteTextFile(File("book.ncx"), NavEditNcx()));
        ASSERT_TRUE(WriteTextFile(File("a.smil"), NavEditSmil()));
        ASSERT_TRUE(WriteTextFile(File("book.xml"), NavEditText()));
        ASSERT_TRUE(
            QFile::copy(WriteToneWav(QStringLiteral("navedit.wav"), 20000, kNavEditFormat), File("a.wav")));
        Open();
    }
    void TearDown() override
    {
        m_pRecorder.reset();
        TheAppCore().SetActiveBookHook(nullptr, nullptr);
        TheAppCore().m_nPendingNavigation = 0;
        CDocFolderTest::TearDown();
    }
    QString File(const char* name) const { return m_strFolder + QString::fromLatin1(name); }
    void Open()
    {
        m_pRecorder.reset();
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAutoPlay = false;
        ASSERT_TRUE(m_pDoc->OpenBook(File("book.opf")))
            << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
        m_pRecorder = std::make_unique<CHintRecorder>(*m_pDoc);
        m_prompt.Clear();
    }
    void Save() { ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString(); }
    CNavPoint* Point(const QString& id) const { return m_pDoc->m_navMap.GetNavPointById(id); }
    // The par of the id current, with the play position at ms in its file.
    void PlayAt(const QString& parId, int ms)
    {
        ASSERT_GT(m_pDoc->NavigateSmilByRef(File("a.smil#") + parId), 0);
        ASSERT_GE(m_pDoc->m_nMainBuffer, 0);
        theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, ms);
        ASSERT_EQ(theAudioCtl.GetPosition(m_pDoc->m_nMainBuffer), ms);
    }
    std::vector<std::pair<int, int>> Clips(const QString& parId)
    {
        CAudioInfoList list;
        m_pDoc->m_pSmil->GetAudioList(m_pDoc->m_pSmil->GetParNode(parId), list, -1);
        std::vector<std::pair<int, int>> spans;
        for (const auto& clip : list)
            spans.emplace_back(clip->m_nClipBegin, clip->m_nClipEnd);
        return spans;
    }
    QString NewestParId(const CNavPoint* point) const
    {
        return point ? point->GetContentFragment() : QString();
    }

    // The checks of an edited book: in memory, every point's content and every navRef resolves and each point
    // sits one level below its parent; saved, the files validate and the NCX's playOrder follows the reading
    // order of its navPoints.
    void ExpectSound()
    {
        CSmil& smil = *m_pDoc->m_pSmil;
        QSet<QString> ids;
        for (int i = 0; i < m_pDoc->m_navMap.GetSize(); ++i)
        {
            const CNavPoint* point = m_pDoc->m_navMap.GetNavPointAt(i);
            ids.insert(point->m_bstrId);
            if (point == m_pDoc->m_navMap.GetRootNavPoint())
                continue;
            SCOPED_TRACE(point->m_bstrId.toStdString());
            ASSERT_NE(point->m_pParent, nullptr);
            EXPECT_EQ(point->m_nLevel, point->m_pParent->m_nLevel + 1);
            CXmlNode node;
            EXPECT_TRUE(
                smil.SelectSingleNode(QStringLiteral("//*[@id='%1']").arg(point->GetContentFragment()), node))
                << point->m_bstrContent.toStdString();
        }
        CXmlNodeList referring;
        smil.SelectNodes(QStringLiteral("//*[@navRef]"), referring);
        for (const CXmlNode& node : referring)
            EXPECT_TRUE(ids.contains(smil.GetAttribute(node, QStringLiteral("navRef"))))
                << smil.GetAttribute(node, QStringLiteral("navRef")).toStdString();
        Save();
        for (const char* name : {"book.opf", "book.ncx", "a.smil", "book.xml"})
            EXPECT_EQ(ValidationErrors(File(name)), "") << name;
        CDTBook3Package package;
        ASSERT_TRUE(package.Load(File("book.opf")));
        CReadingOrder order;
        order.AppendSpine(package);
        EXPECT_EQ(Joined(PlayOrderFaults(File("book.ncx"), order)), "");
        int last = 0;
        for (const SPlayItem& item : PlayItems(File("book.ncx")))
            if (item.name == QLatin1String("navPoint"))
            {
                EXPECT_GE(item.playOrder, last) << item.id.toStdString();
                last = item.playOrder;
            }
    }
    int NcxNavPoints() const
    {
        int count = 0;
        for (const SPlayItem& item : PlayItems(File("book.ncx")))
            count += item.name == QLatin1String("navPoint") ? 1 : 0;
        return count;
    }
    QByteArray Bytes(const char* name) const { return ReadFileBytes(File(name)); }

    CRecordingPrompt m_prompt;
    std::unique_ptr<CHintRecorder> m_pRecorder;
};

} // namespace

TEST_F(CNavEditTest, AHeadingOneLevelDownIsTheFirstChildAndTwoLevelsDownIsRefused)
{
    WriteRawSetting(kDefaultLevel2, QStringLiteral("h2"));
    PlayAt(QStringLiteral("p1"), 3000);
    ASSERT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point(QStringLiteral("h1")));
    const int before = m_pDoc->m_navMap.GetSize();
    m_pDoc->OnCommand(kCmdNewLevel1 + 1);
    CNavPoint* made = m_pDoc->m_navMap.GetCurrentNavPoint();
    ASSERT_NE(made, Point(QStringLiteral("h1")));
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), before + 1);
    EXPECT_EQ(made->m_pParent, Point(QStringLiteral("h1")));
    EXPECT_EQ(Point(QStringLiteral("h1"))->m_pFirstChild, made);
    EXPECT_EQ(made->m_nLevel, 2);
    EXPECT_TRUE(made->m_bInNcx);
    EXPECT_EQ(made->m_bstrClass, QStringLiteral("h2"));
    // A heading is labelled with its level's name and its number on that level, not with its id.
    EXPECT_EQ(made->m_bstrId, QStringLiteral("np_%1").arg(before + 1));
    EXPECT_EQ(made->m_label.m_bstrText, QStringLiteral("h2 1"));
    EXPECT_TRUE(m_pRecorder->Sent(kHintNavTree | kHintNavPoint | kHintWaveform));
    ExpectSound();
    EXPECT_EQ(NcxNavPoints(), 3);

    // Two levels below the level-1 heading: message 2040, and nothing changes in any file.
    Open();
    PlayAt(QStringLiteral("p1"), 1500); // inside what is left of p1 (0 to 3000)
    const int saved = m_pDoc->m_navMap.GetSize();
    const QByteArray ncx = Bytes("book.ncx");
    const QByteArray smil = Bytes("a.smil");
    const QByteArray text = Bytes("book.xml");
    m_pDoc->OnCommand(kCmdNewLevel1 + 2);
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_EQ(m_prompt.Texts()[0], LoadString(2040));
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), saved);
    Save();
    EXPECT_EQ(Bytes("book.ncx"), ncx);
    EXPECT_EQ(Bytes("a.smil"), smil);
    EXPECT_EQ(Bytes("book.xml"), text);
}

TEST_F(CNavEditTest, AParagraphSplitsTheClipAtThePlayPosition)
{
    PlayAt(QStringLiteral("p1"), 3000);
    m_pDoc->OnCommand(kCmdNewParagraph);
    const CNavPoint* made = m_pDoc->m_navMap.GetCurrentNavPoint();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_label.m_bstrText, QStringLiteral("paragraph"));
    EXPECT_EQ(made->m_bstrClass, QStringLiteral("p"));
    EXPECT_FALSE(made->m_bInNcx);
    EXPECT_EQ(made->m_nLevel, 2);
    EXPECT_EQ(Clips(QStringLiteral("p1")), (std::vector<std::pair<int, int>>{{0, 3000}}));
    EXPECT_EQ(Clips(NewestParId(made)), (std::vector<std::pair<int, int>>{{3000, 10000}}));
    const int buffer = m_pDoc->m_nMainBuffer;
    EXPECT_EQ(theAudioCtl.FindMark(buffer, 0x800, 2990, 3010), 0x800);
    EXPECT_EQ(theAudioCtl.FindMark(buffer, 0x10000, 9990, 10010), 0x10000);
    ExpectSound();
    EXPECT_EQ(NcxNavPoints(), 2);
}

// Where no audio can be split off (at the very end of the audio, at the start of a clip), the mark is made
// all the same in a book with text: its par holds the text reference of the current element, so no empty par
// (which the SMIL DTD rejects) is saved and the narrator's mark is not lost.
TEST_F(CNavEditTest, AMarkWithNoAudioToSplitOffTakesTheCurrentTextReference)
{
    struct
    {
        const char* name;
        int command;
        const char* par;
        int position;
        const char* text;
    } rows[] = {
        {"a paragraph 40 ms before the end of the audio", kCmdNewParagraph, "p2", 19960, "book.xml#t2"},
        {"a heading 40 ms before the end of the audio", kCmdNewLevel1, "p2", 19960, "book.xml#t2"},
        {"a page at the very start of its par's clip", kCmdNewPage, "p1", 0, "book.xml#t1"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Open();
        PlayAt(QString::fromLatin1(row.par), row.position);
        const int before = m_pDoc->m_navMap.GetSize();
        const auto clips = Clips(QString::fromLatin1(row.par));
        m_pDoc->OnCommand(row.command);
        EXPECT_EQ(m_pDoc->m_navMap.GetSize(), before + 1);
        const CNavPoint* made = m_pDoc->m_navMap.GetCurrentNavPoint();
        ASSERT_NE(made, nullptr);
        CSmil& smil = *m_pDoc->m_pSmil;
        CXmlNode text;
        ASSERT_TRUE(smil.SelectSingleNode(
            QStringLiteral("//par[@navRef='%1']/text").arg(made->m_bstrId), text));
        EXPECT_EQ(smil.GetAttribute(text, QStringLiteral("src")), QString::fromLatin1(row.text));
        EXPECT_EQ(m_pDoc->m_pageMap.GetSize(), row.command == kCmdNewPage ? 1 : 0);
        // The audio stays where it was.
        EXPECT_EQ(Clips(QString::fromLatin1(row.par)), clips);
        ExpectSound();
    }
}

// A point whose par would come before the play position (at the root) is still refused: nothing changes.
TEST_F(CNavEditTest, AMarkAtTheRootBeforeThePlayPositionIsRefused)
{
    for (const int command : {kCmdNewLevel1, kCmdNewParagraph})
    {
        SCOPED_TRACE(command);
        Open();
        PlayAt(QStringLiteral("p1"), 3000);
        m_pDoc->m_navMap.SetCurrentNavPoint(m_pDoc->m_navMap.GetRootNavPoint());
        const CNavPoint* current = m_pDoc->m_navMap.GetCurrentNavPoint();
        Save();
        const QByteArray ncx = Bytes("book.ncx");
        const QByteArray smil = Bytes("a.smil");
        const int before = m_pDoc->m_navMap.GetSize();
        const QString trace = TraceOf([&] { m_pDoc->OnCommand(command); });
        EXPECT_TRUE(trace.contains(QStringLiteral("The new par would come before the play position.\n")))
            << trace.toStdString();
        EXPECT_EQ(m_pDoc->m_navMap.GetSize(), before);
        EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), current);
        EXPECT_EQ(Clips(QStringLiteral("p1")), (std::vector<std::pair<int, int>>{{0, 10000}}));
        ExpectSound();
        EXPECT_EQ(Bytes("book.ncx"), ncx);
        EXPECT_EQ(Bytes("a.smil"), smil);
    }
}

// At the root (the contents view's root item selected) a heading goes before everything, so nothing is split
// off into its par: it is made while recording, and the recording fills it.
TEST_F(CNavEditTest, AHeadingAtTheRootGoesFirstIntoTheTopSeq)
{
    PlayAt(QStringLiteral("p1"), 0);
    m_pDoc->m_navMap.SetCurrentNavPoint(m_pDoc->m_navMap.GetRootNavPoint());
    m_pDoc->m_nTransport = kTransportStateRecording;
    m_pDoc->OnCommand(kCmdNewLevel1);
    m_pDoc->m_nTransport = kTransportStateIdle;
    const CNavPoint* made = m_pDoc->m_navMap.GetCurrentNavPoint();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_nLevel, 1);
    EXPECT_EQ(m_pDoc->m_navMap.GetRootNavPoint()->m_pFirstChild, made);
    CSmil& smil = *m_pDoc->m_pSmil;
    const CXmlNode seq = smil.GetFirstChildElement(smil.GetTopContainer());
    EXPECT_EQ(smil.GetAttribute(seq, QStringLiteral("id")), made->GetContentFragment());
    const CXmlNode par = smil.GetFirstChildElement(seq);
    EXPECT_EQ(smil.GetAttribute(par, QStringLiteral("navRef")), made->m_bstrId);
    // Nothing is split off p1: the new par comes before it.
    EXPECT_EQ(Clips(QStringLiteral("p1")), (std::vector<std::pair<int, int>>{{0, 10000}}));
    EXPECT_EQ(Clips(smil.GetAttribute(par, QStringLiteral("id"))), (std::vector<std::pair<int, int>>{}));
    // What the audio view records goes into the current par: stand in for it with a clip of a file of its
    // own.
    ASSERT_EQ(smil.GetCurrentNode(), par);
    AUDIOINFO recorded;
    recorded.m_bstrSrc =
        QFileInfo(WriteToneWav(QStringLiteral("recorded.wav"), 1000, kNavEditFormat)).fileName();
    recorded.m_nClipBegin = 0;
    recorded.m_nClipEnd = 1000;
    smil.SetAudioInfo(par, recorded);
    ExpectSound();
    EXPECT_EQ(NcxNavPoints(), 3);
}

TEST_F(CNavEditTest, ANewParagraphWhileRecordingSplitsAndRecordsOn)
{
    PlayAt(QStringLiteral("p1"), 3000);
    m_pDoc->m_nTransport = kTransportStateRecording;
    m_pRecorder->hints.clear();
    const QString trace = TraceOf([&] { m_pDoc->OnCommand(kCmdNewParagraph); });
    EXPECT_TRUE(m_pRecorder->Sent(kHintStop));
    EXPECT_TRUE(trace.contains(QStringLiteral("Continuing to record.\n")));
    EXPECT_TRUE(m_pRecorder->Sent(HintWithCommand(kHintAudioClip, kCmdAudioRecord)));
    EXPECT_EQ(Clips(QStringLiteral("p1")), (std::vector<std::pair<int, int>>{{0, 3000}}));

    // At the end of the audio nothing is split off: the point is made all the same, as the recording goes
    // on into its par, and the position stays at the end.
    Open();
    PlayAt(QStringLiteral("p2"), 19960);
    m_pDoc->m_nTransport = kTransportStateRecording;
    const int before = m_pDoc->m_navMap.GetSize();
    m_pDoc->OnCommand(kCmdNewLevel1);
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), before + 1);
    EXPECT_EQ(Clips(QStringLiteral("p2")), (std::vector<std::pair<int, int>>{{10000, 20000}}));
    EXPECT_EQ(theAudioCtl.GetPosition(m_pDoc->m_nMainBuffer), theAudioCtl.GetLength(m_pDoc->m_nMainBuffer));
    m_pDoc->m_nTransport = kTransportStateIdle;
}

TEST_F(CNavEditTest, ALockedBookOrANewPointWithoutAParChangesNothing)
{
    PlayAt(QStringLiteral("p1"), 3000);
    const int before = m_pDoc->m_navMap.GetSize();
    m_pDoc->m_bLocked = true;
    for (const int command : {kCmdNewParagraph, kCmdNewLevel1, kCmdNavPointDown})
    {
        m_prompt.Clear();
        m_pDoc->OnCommand(command);
        ASSERT_EQ(m_prompt.Texts().size(), 1) << command;
        EXPECT_EQ(m_prompt.Texts()[0], LoadString(kIdsBookLocked));
    }
    m_pDoc->m_bLocked = false;
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), before);
    EXPECT_EQ(Clips(QStringLiteral("p1")), (std::vector<std::pair<int, int>>{{0, 10000}}));
    // With no current par there is nowhere to put a paragraph's par: refused, and no point without content
    // is left behind.
    m_pDoc->m_pSmil->ClearBody();
    ASSERT_TRUE(m_pDoc->m_pSmil->GetCurrentNode().IsNull());
    m_pDoc->m_navMap.SetCurrentNavPoint(Point(QStringLiteral("h1")));
    m_pDoc->OnCommand(kCmdNewParagraph);
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), before);
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point(QStringLiteral("h1")));
}

TEST_F(CNavEditTest, DeletingAPointTakesItsChildrenAndTheirPars)
{
    PlayAt(QStringLiteral("p1"), 3000);
    m_pDoc->OnCommand(kCmdNewLevel1 + 1);
    CNavPoint* child = m_pDoc->m_navMap.GetCurrentNavPoint();
    ASSERT_EQ(child->m_pParent, Point(QStringLiteral("h1")));
    const QString childPar = child->m_bstrId;
    m_pDoc->OnCommand(kCmdNewParagraph);
    const QString grandchild = m_pDoc->m_navMap.GetCurrentNavPoint()->GetContentFragment();
    ASSERT_TRUE(m_pDoc->NavigateNcx(Point(QStringLiteral("h1"))));
    m_pRecorder->hints.clear();
    EXPECT_EQ(m_pDoc->ConfirmRemoveNavPoint(), 1);
    EXPECT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_EQ(Point(QStringLiteral("h1")), nullptr);
    EXPECT_EQ(Point(childPar), nullptr);
    for (const QString& id : {QStringLiteral("p1"), childPar, grandchild})
    {
        CXmlNode gone;
        EXPECT_FALSE(m_pDoc->m_pSmil->SelectSingleNode(QStringLiteral("//*[@id='%1']").arg(id), gone))
            << id.toStdString();
    }
    EXPECT_TRUE(m_pRecorder->Sent(kHintNavTree | kHintWaveform));
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point(QStringLiteral("h2")));
    ExpectSound();
    EXPECT_EQ(NcxNavPoints(), 1);

    // The root is never removed; No removes nothing.
    m_pDoc->m_navMap.SetCurrentNavPoint(m_pDoc->m_navMap.GetRootNavPoint());
    EXPECT_EQ(m_pDoc->ConfirmRemoveNavPoint(), 0);
    ASSERT_TRUE(m_pDoc->NavigateNcx(Point(QStringLiteral("h2"))));
    m_prompt.Answer(EPromptAnswer::No);
    EXPECT_EQ(m_pDoc->ConfirmRemoveNavPoint(), 0);
    EXPECT_NE(Point(QStringLiteral("h2")), nullptr);
}

TEST_F(CNavEditTest, NavPointDownWithoutAPreviousSiblingKeepsTheMap)
{
    ASSERT_TRUE(m_pDoc->NavigateNcx(Point(QStringLiteral("h1"))));
    const QByteArray ncx = Bytes("book.ncx");
    m_pRecorder->hints.clear();
    m_pDoc->OnCommand(kCmdNavPointDown);
    EXPECT_EQ(Point(QStringLiteral("h1"))->m_nLevel, 1);
    EXPECT_EQ(Point(QStringLiteral("h2"))->m_nLevel, 1);
    EXPECT_TRUE(m_pRecorder->Sent(kHintNavTree));
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point(QStringLiteral("h1")));
    EXPECT_TRUE(m_pDoc->m_pSmil->IsModified());
    // h2 down becomes h1's last child; up again restores the map.
    ASSERT_TRUE(m_pDoc->NavigateNcx(Point(QStringLiteral("h2"))));
    m_pDoc->OnCommand(kCmdNavPointDown);
    EXPECT_EQ(Point(QStringLiteral("h2"))->m_pParent, Point(QStringLiteral("h1")));
    EXPECT_EQ(Point(QStringLiteral("h2"))->m_nLevel, 2);
    ExpectSound();
    m_pDoc->OnCommand(kCmdNavPointUp);
    EXPECT_EQ(Point(QStringLiteral("h2"))->m_pParent, m_pDoc->m_navMap.GetRootNavPoint());
    ExpectSound();
}

TEST_F(CNavEditTest, MergeForwardAnsweredNoChangesNothing)
{
    PlayAt(QStringLiteral("p1"), 0);
    ASSERT_EQ(m_pDoc->m_currentText.m_bstrId, QStringLiteral("t1"));
    // The files as this program writes them, to compare with a save after the refused merge.
    Save();
    const QByteArray ncx = Bytes("book.ncx");
    const QByteArray smil = Bytes("a.smil");
    const QByteArray text = Bytes("book.xml");
    const int before = m_pDoc->m_navMap.GetSize();
    m_prompt.Answer(EPromptAnswer::No);
    m_pDoc->OnCommand(kCmdMergeForward);
    EXPECT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), before);
    Save();
    EXPECT_EQ(Bytes("book.ncx"), ncx);
    EXPECT_EQ(Bytes("a.smil"), smil);
    EXPECT_EQ(Bytes("book.xml"), text);
}
