// Pages, navigation lists, text labels and the mapping of nav points to SMIL elements.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "model/common/helpers.h"
#include "tests/model/smil/smiltestutil.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/smil/smil.h"
#include "tests/document/book/doctestutil.h"
#include "tests/document/book/pagestestutil.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QSet>

#include <gtest/gtest.h>

namespace
{

// Fixture for the page, nav list and mapping tests. A test builds a small map, page list or SMIL
// file through the helpers, calls one document method, and reads the result straight from the
// document's members. References have the form file#id, and the same string ties a nav point, a
// page and a SMIL element together, so a test's strings must agree exactly where a match is
// wanted.
class CDocPagesTest : public CDocBookTest
{
protected:
    // a.smil (open, par p1 with a.wav 0-300 ms) and b.smil (par q1 with b.wav 100-600 ms), each the target of
    // a heading under the root of an empty NCX: m_pH1 and m_pH2.
    bool OpenTwoSmilFilesWithAHeadingEach()
    {
        // b.smil is only written to disk, so the document must load it itself when it reaches the
        // second heading. A failed write returns false before the headings are made, which is why
        // callers assert on the result.
        if (!WriteTextFile(m_strFolder + QStringLiteral("b.smil"),
                           SmilText(QStringLiteral("<seq id=\"s2\">") +
                                    ParXml(QStringLiteral("q1"), QStringLiteral("b.wav"), 100, 600) +
                                    QStringLiteral("</seq>"))))
            return false;
        OpenSmil(QStringLiteral("<seq id=\"s1\">") +
                 ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 300) + QStringLiteral("</seq>"));
        m_pDoc->m_pNcx = std::make_unique<CDTBook3NCX>();
        CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
        // Both headings refer to a seq, not to a par, so their audio can only be found by going on
        // to the par inside: 0-300 for s1 and 100-600 for s2.
        m_pH1 = AddPoint(m_pDoc->m_navMap, root, QStringLiteral("h1"), QStringLiteral("a.smil#s1"), QString(),
                         true);
        m_pH2 = AddPoint(m_pDoc->m_navMap, root, QStringLiteral("h2"), QStringLiteral("b.smil#s2"), QString(),
                         true);
        return m_pDoc->m_pSmil != nullptr;
    }

    // Both stay null until OpenTwoSmilFilesWithAHeadingEach has got past its file write.
    CNavPoint* m_pH1 = nullptr;
    CNavPoint* m_pH2 = nullptr;
};

// UpdatePageMap gives each point the id of the last page passed before it. A page-number point
// gets the page before its own, and only then does its page become the current one.
TEST_F(CDocPagesTest, ReLinkWalkNamesThePageBeforeEachPageNumberPoint)
{
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    CNavPoint* h1 =
        AddPoint(m_pDoc->m_navMap, root, QStringLiteral("h1"), QStringLiteral("a.smil#h1"), QString(), true);
    CNavPoint* pa =
        AddPoint(m_pDoc->m_navMap, h1, QStringLiteral("pa"), QStringLiteral("a.smil#pA"), kPageNum);
    CNavPoint* x1 = AddPoint(m_pDoc->m_navMap, h1, QStringLiteral("x1"), QStringLiteral("a.smil#x1"));
    // Page B keeps its place through a point that is no page-number point.
    CNavPoint* xb = AddPoint(m_pDoc->m_navMap, h1, QStringLiteral("xb"), QStringLiteral("a.smil#pB"));
    // pc shows the order of the two steps: it still gets A, and the change to C is first seen on
    // y.
    CNavPoint* pc =
        AddPoint(m_pDoc->m_navMap, h1, QStringLiteral("pc"), QStringLiteral("a.smil#pC"), kPageNum);
    CNavPoint* y = AddPoint(m_pDoc->m_navMap, h1, QStringLiteral("y"), QStringLiteral("a.smil#y"));
    AddPage(m_pDoc->m_pageMap, QStringLiteral("A"), QStringLiteral("a.smil#pA"));
    AddPage(m_pDoc->m_pageMap, QStringLiteral("B"), QStringLiteral("a.smil#pB"));
    AddPage(m_pDoc->m_pageMap, QStringLiteral("C"), QStringLiteral("a.smil#pC"));
    // A point in the middle of the map is made current, so that a walk which moved the current
    // point and did not put it back would show up at the end.
    m_pDoc->m_navMap.SetCurrentNavPoint(x1);

    // In map order the references come out as: pa empty, x1 A, xb A, pc A, y C. B never appears,
    // because xb lacks the page-number class and so does not start a page.
    m_pDoc->UpdatePageMap();

    EXPECT_EQ(pa->m_bstrPageRef, QString());
    EXPECT_EQ(x1->m_bstrPageRef, QStringLiteral("A"));
    EXPECT_EQ(xb->m_bstrPageRef, QStringLiteral("A"));
    EXPECT_EQ(pc->m_bstrPageRef, QStringLiteral("A"));
    EXPECT_EQ(y->m_bstrPageRef, QStringLiteral("C"));
    // The page also gets a reference back into the map, to the heading its point lies under.
    EXPECT_EQ(m_pDoc->m_pageMap.GetAt(0)->m_bstrMapRef, QStringLiteral("h1"));
    // B is kept although no page-number point names it: one point with the same reference is
    // enough to save a page from being pruned.
    EXPECT_EQ(m_pDoc->m_pageMap.GetSize(), 3);
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), x1);
}

// The first page-number point has no page in the list. Pairing points and pages by position would
// use up A on it and leave pa without a match, so the walk has to look pages up by reference.
TEST_F(CDocPagesTest, PageNumberPointWithoutPageLeavesLaterPagesMatching)
{
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("lost"), QStringLiteral("a.smil#gone"), kPageNum);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("pa"), QStringLiteral("a.smil#pA"), kPageNum);
    CNavPoint* after = AddPoint(m_pDoc->m_navMap, root, QStringLiteral("after"), QStringLiteral("a.smil#z"));
    AddPage(m_pDoc->m_pageMap, QStringLiteral("A"), QStringLiteral("a.smil#pA"));

    m_pDoc->UpdatePageMap();

    EXPECT_EQ(after->m_bstrPageRef, QStringLiteral("A"));
}

// Pages whose reference matches no point are dropped. The comparison ignores the folder, so
// "ch1.smil#p3" matches "smil/ch1.smil#p3", but the rest must be equal as a whole.
TEST_F(CDocPagesTest, PruneComparesWholeReferences)
{
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("p12"), QStringLiteral("smil/ch1.smil#p12"), kPageNum);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("p3"), QStringLiteral("smil/ch1.smil#p3"), kPageNum);
    // "ch1.smil#p1" is the beginning of "ch1.smil#p12", so a plain substring search would wrongly
    // find a point for this page and keep it.
    AddPage(m_pDoc->m_pageMap, QStringLiteral("gone"), QStringLiteral("ch1.smil#p1"));
    AddPage(m_pDoc->m_pageMap, QStringLiteral("kept"), QStringLiteral("ch1.smil#p3"));
    m_pDoc->m_pageMap.m_nCurrent = 1;

    m_pDoc->UpdatePageMap();

    ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 1);
    EXPECT_EQ(m_pDoc->m_pageMap.GetAt(0)->m_bstrId, QStringLiteral("kept"));
    EXPECT_EQ(m_pDoc->m_pageMap.m_nCurrent, 1);
}

// The SMIL file and the NCX declare the page-number custom test only while the book has pages, so
// UpdatePageMap has to add it as well as take it away.
TEST_F(CDocPagesTest, PageNumCustomTestFollowsTheMap)
{
    OpenSmil(ParXml(QStringLiteral("pA"), QStringLiteral("a.wav"), 200, 900));
    m_pDoc->m_pNcx = std::make_unique<CDTBook3NCX>();
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("pa"), QStringLiteral("a.smil#pA"), kPageNum);
    AddPage(m_pDoc->m_pageMap, QStringLiteral("A"), QStringLiteral("a.smil#pA"));

    // The second call must find the custom test already there. Adding it blindly would give two
    // entries with the same id.
    m_pDoc->UpdatePageMap();
    m_pDoc->UpdatePageMap();
    CCustomTestList tests;
    m_pDoc->m_pSmil->ReadCustomTests(tests);
    ASSERT_EQ(tests.GetSize(), 1);
    EXPECT_EQ(tests.GetAt(0).GetId(), kPageNum);
    EXPECT_EQ(tests.GetAt(0).GetTitle(), QStringLiteral("pages"));
    EXPECT_EQ(tests.GetAt(0).GetDefaultState(), 1);
    // The page's missing label audio comes from its par.
    const AUDIOINFO& audio = m_pDoc->m_pageMap.GetAt(0)->m_label.m_audio;
    EXPECT_EQ(audio.m_nClipBegin, 200);
    EXPECT_EQ(audio.m_nClipEnd, 900);

    // With the page list empty, the same call must remove the custom test from both files,
    // although the page-number point is still in the map.
    m_pDoc->m_pageMap.DeleteAll();
    m_pDoc->UpdatePageMap();
    // The list is emptied first, so that whatever it holds afterwards comes from the second read
    // alone.
    tests.RemoveAll();
    m_pDoc->m_pSmil->ReadCustomTests(tests);
    EXPECT_EQ(tests.FindById(kPageNum), -1);
    CCustomTestList ncxTests;
    m_pDoc->m_pNcx->ReadCustomTests(ncxTests);
    EXPECT_EQ(ncxTests.FindById(kPageNum), -1);
}

// Ids are unique only within one SMIL file. Here the loaded a.smil and the page's b.smil both use
// par_0001, and a lookup by id alone would give page B the 700 ms clip of the wrong file.
TEST_F(CDocPagesTest, PageAudioComesOnlyFromTheLoadedFile)
{
    OpenSmil(ParXml(QStringLiteral("par_0001"), QStringLiteral("a.wav"), 200, 900));
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("pb"), QStringLiteral("b.smil#par_0001"), kPageNum);
    AddPage(m_pDoc->m_pageMap, QStringLiteral("B"), QStringLiteral("b.smil#par_0001"));

    m_pDoc->UpdatePageMap();

    // A duration of 0 means that the label was left without audio.
    EXPECT_EQ(m_pDoc->m_pageMap.GetAt(0)->m_label.m_audio.GetDuration(), 0);
}

// Setting "(none)" on a page-number par undoes the page everywhere at once: the entry in the page
// list, the class and the custom test on the par.
TEST_F(CDocPagesTest, TextLabelNoneOnAPageNumberRemovesThePage)
{
    OpenSmil(ParXml(QStringLiteral("pA"), QStringLiteral("a.wav"), 0, 500, QStringLiteral("pagenum")) +
                 ParXml(QStringLiteral("pB"), QStringLiteral("a.wav"), 500, 900, QStringLiteral("pagenum")),
             QStringLiteral("<customAttributes><customTest id=\"pagenum\" defaultState=\"true\"/>"
                            "</customAttributes>"));
    m_pDoc->m_pNcx = std::make_unique<CDTBook3NCX>();
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("pa"), QStringLiteral("a.smil#pA"), kPageNum);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("pb"), QStringLiteral("a.smil#pB"), kPageNum);
    AddPage(m_pDoc->m_pageMap, QStringLiteral("A"), QStringLiteral("a.smil#pA"))->m_label.m_bstrText =
        QStringLiteral("1");
    AddPage(m_pDoc->m_pageMap, QStringLiteral("B"), QStringLiteral("a.smil#pB"))->m_label.m_bstrText =
        QStringLiteral("2");
    const CXmlNode pa = m_pDoc->m_pSmil->FindElementByAttribute("id", QStringLiteral("pA"));
    // ParXml sets only the class, so the custom test attribute is added by hand to let the test
    // see that both are removed.
    m_pDoc->m_pSmil->SetAttribute(pa, QStringLiteral("customTest"), kPageNum);

    m_pDoc->SetTextLabel(QStringLiteral("pA"), QStringLiteral("(none)"));

    ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 1);
    EXPECT_EQ(m_pDoc->m_pageMap.GetAt(0)->m_bstrId, QStringLiteral("B"));
    // Page labels follow their position: B was "2" and becomes "1" once A is gone.
    EXPECT_EQ(m_pDoc->m_pageMap.GetAt(0)->m_label.m_bstrText, QStringLiteral("1"));
    EXPECT_FALSE(m_pDoc->m_pSmil->HasAttribute(pa, QStringLiteral("class")));
    EXPECT_FALSE(m_pDoc->m_pSmil->HasAttribute(pa, QStringLiteral("customTest")));
    // The page list belongs to the NCX, so removing a page must mark the NCX as changed, not just
    // the SMIL file.
    EXPECT_TRUE(m_pDoc->m_pNcx->IsModified());
}

// The reverse of removing a page: the point n2 already has the page-number class but no page, and
// labelling its par creates one with the par's reference.
TEST_F(CDocPagesTest, TextLabelPageNumberPlacesAPageAtTheElement)
{
    OpenSmil(ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 500) +
                 ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 500, 900),
             QStringLiteral("<customAttributes><customTest id=\"pagenum\" defaultState=\"true\"/>"
                            "</customAttributes>"));
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("n2"), QStringLiteral("a.smil#p2"), kPageNum);
    CFakeDocView view;
    m_pDoc->AddView(&view);

    m_pDoc->SetTextLabel(QStringLiteral("p2"), kPageNum);

    ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 1);
    EXPECT_EQ(m_pDoc->m_pageMap.GetAt(0)->m_bstrContent, QStringLiteral("a.smil#p2"));
    const CXmlNode p2 = m_pDoc->m_pSmil->FindElementByAttribute("id", QStringLiteral("p2"));
    EXPECT_EQ(m_pDoc->m_pSmil->GetAttribute(p2, QStringLiteral("class")), kPageNum);
    EXPECT_EQ(m_pDoc->m_pSmil->GetAttribute(p2, QStringLiteral("customTest")), kPageNum);
    // Views are told once for the whole operation, although the class, the custom test and the
    // page list all change.
    EXPECT_EQ(view.CountHint(0x80B60020u), 1);

    // Unknown ids and a null class change nothing.
    const QString before = m_pDoc->m_pSmil->GetXml();
    m_pDoc->SetTextLabel(QStringLiteral("missing"), QStringLiteral("note"));
    m_pDoc->SetTextLabel(QStringLiteral("p1"), QString());
    EXPECT_EQ(m_pDoc->m_pSmil->GetXml(), before);
    // The document belongs to the fixture and outlives this local view, so the view must be taken
    // off before it goes out of scope.
    m_pDoc->RemoveView(&view);
}

// UpdateNavList adds a target for a point of the list's class that has none, at the place the
// point has in the map. n2 lies between n1 and n3, so its target goes to index 1 instead of the
// end.
TEST_F(CDocPagesTest, NewTargetLandsBetweenItsNeighbours)
{
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("n1"), QStringLiteral("a.smil#n1"),
             QStringLiteral("note"));
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("n2"), QStringLiteral("a.smil#n2"),
             QStringLiteral("note"));
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("n3"), QStringLiteral("a.smil#n3"),
             QStringLiteral("note"));
    CNavList list = NoteList({QStringLiteral("n1"), QStringLiteral("n3")});

    m_pDoc->UpdateNavList(list, m_pDoc->m_navMap);

    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(list.GetAt(0).m_bstrId, QStringLiteral("T_n1"));
    EXPECT_EQ(list.GetAt(1).m_bstrContent, QStringLiteral("a.smil#n2"));
    // Label and value are the target's position counted from 1, so index 1 gives "2" and 2.
    EXPECT_EQ(list.GetAt(1).m_label.m_bstrText, QStringLiteral("2"));
    EXPECT_EQ(list.GetAt(1).m_nValue, 2);
    EXPECT_EQ(list.GetAt(1).m_bstrClass, QStringLiteral("note"));
    // Only the start of the id is checked, as the rest is generated. The targets made by NoteList
    // are told apart by their T_ prefix.
    EXPECT_TRUE(list.GetAt(1).m_bstrId.startsWith(QStringLiteral("note")));
    EXPECT_EQ(list.GetAt(2).m_bstrId, QStringLiteral("T_n3"));
}

// Two of the three targets go, each for its own reason: n2 has a point, but of class sidebar, and
// "gone" has no point at all.
TEST_F(CDocPagesTest, TargetOfAPointOfAnotherClassIsRemoved)
{
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("n1"), QStringLiteral("a.smil#n1"),
             QStringLiteral("note"));
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("n2"), QStringLiteral("a.smil#n2"),
             QStringLiteral("sidebar"));
    CNavList list = NoteList({QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("gone")});

    m_pDoc->UpdateNavList(list, m_pDoc->m_navMap);

    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetAt(0).m_bstrId, QStringLiteral("T_n1"));
}

// A document holds one nav list per class. Offering a second one for "note" leaves the document's
// own list as it was.
TEST_F(CDocPagesTest, AddNavListForAClassWithAListAddsNothing)
{
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("n1"), QStringLiteral("a.smil#n1"),
             QStringLiteral("note"));
    m_pDoc->m_navLists.Add(NoteList({}));
    CFakeDocView view;
    m_pDoc->AddView(&view);
    CNavList list = NoteList({});

    m_pDoc->AddNavList(list);

    // The caller's list is passed by reference and is filled from the map even though it is not
    // added, so it now holds a target for n1.
    EXPECT_EQ(list.GetSize(), 1);
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), 1);
    EXPECT_EQ(m_pDoc->m_navLists.GetAt(0).GetSize(), 0);
    // The views get their hint even when no list was added.
    EXPECT_EQ(view.CountHint(kHintNavLists), 1);

    // A list of a new class is copied in.
    CNavList sidebars;
    // The class alone decides whether a list counts as new.
    sidebars.m_bstrClass = QStringLiteral("sidebar");
    m_pDoc->AddNavList(sidebars);
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), 2);
    m_pDoc->RemoveView(&view);
}

TEST_F(CDocPagesTest, RemoveNavListAsksFirst)
{
    m_pDoc->m_pNcx = std::make_unique<CDTBook3NCX>();
    m_pDoc->m_navLists.Add(NoteList({}));
    CRecordingPrompt prompt;
    // The answer has to be set before the call, because RemoveNavList asks while it runs.
    prompt.Answer(EPromptAnswer::No);
    m_pDoc->RemoveNavList(0);
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), 1);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    // The question names the list by its class, so the user can see which one would be lost.
    EXPECT_TRUE(prompt.Asked()[0].text.contains(QStringLiteral("remove the note nav list")));

    prompt.Answer(EPromptAnswer::Yes);
    // Only one list exists, so index 3 is out of range and must do no harm. The valid call after
    // it then removes the list.
    m_pDoc->RemoveNavList(3);
    m_pDoc->RemoveNavList(0);
    EXPECT_EQ(m_pDoc->m_navLists.GetSize(), 0);
    EXPECT_TRUE(m_pDoc->m_pNcx->IsModified());
}

// A top-level seq with no point (mapped under the root), a seq the NCX has, a "pagenum" par and a par
// without class.
QString MappingBody()
{
    // p1 is the first par of s1, so a heading that refers to s1 can stand for it. pg1 and p2 come
    // later in the same seq and need points of their own.
    return QStringLiteral("<seq id=\"top\">") +
           ParXml(QStringLiteral("intro"), QStringLiteral("a.wav"), 0, 100) +
           QStringLiteral("</seq><seq id=\"s1\">") +
           ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 100, 200, QStringLiteral("h1")) +
           ParXml(QStringLiteral("pg1"), QStringLiteral("a.wav"), 200, 300, kPageNum) +
           ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 300, 400) + QStringLiteral("</seq>");
}

// Mapping writes into each par a navRef with the id of its nav point, and makes the points that
// are missing. A par with a page also gets a pageRef.
TEST_F(CDocPagesTest, SmilMapGivesEveryParAPointWithUniqueIds)
{
    OpenSmil(MappingBody());
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("h1"), QStringLiteral("a.smil#s1"), QString(), true);
    AddPage(m_pDoc->m_pageMap, QStringLiteral("page_1"), QStringLiteral("a.smil#pg1"))->m_label.m_bstrText =
        QStringLiteral("7");
    // A complete book gets no tree hint from the mapping; IncompleteBookIsToldTheTreeChanged
    // covers the other case.
    m_pDoc->m_bComplete = true;
    m_pDoc->m_navMap.SetCurrentNavPoint(root);
    CFakeDocView view;
    m_pDoc->AddView(&view);

    // The three new points are for intro, pg1 and p2. p1 needs none, as it shares the point h1 of
    // its seq.
    EXPECT_EQ(m_pDoc->UpdateSmilMap(m_pDoc->m_pSmil.get()), 3);
    // The references written into the pars do not count as an edit, so merely mapping a file never
    // causes it to be saved.
    EXPECT_FALSE(m_pDoc->m_pSmil->IsModified());
    EXPECT_EQ(view.CountHint(kHintNavTree), 0);
    CSmil& smil = *m_pDoc->m_pSmil;
    // Reads one attribute of the element with the given id. It holds a reference to the loaded
    // SMIL object, so it must not be used after another file is loaded.
    auto attr = [&smil](const char* id, const char* name)
    {
        return smil.GetAttribute(smil.FindElementByAttribute("id", QString::fromLatin1(id)),
                                 QString::fromLatin1(name));
    };
    EXPECT_EQ(attr("p1", "navRef"), QStringLiteral("h1"));
    CNavPoint* intro = m_pDoc->m_navMap.GetNavPointById(attr("intro", "navRef"));
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->m_pParent, root);
    EXPECT_EQ(intro->m_label.m_bstrText, QStringLiteral("Segment"));
    EXPECT_TRUE(intro->m_bstrId.startsWith(QStringLiteral("seg_")));
    CNavPoint* page = m_pDoc->m_navMap.GetNavPointById(attr("pg1", "navRef"));
    ASSERT_NE(page, nullptr);
    // The name of a page's point is built from the page's label text, here "7", and not from its
    // id page_1.
    EXPECT_EQ(page->m_label.m_bstrText, QStringLiteral("page 7"));
    EXPECT_EQ(page->m_pParent->m_bstrId, QStringLiteral("h1"));
    EXPECT_EQ(attr("pg1", "pageRef"), QStringLiteral("page_1"));
    CNavPoint* p2 = m_pDoc->m_navMap.GetNavPointById(attr("p2", "navRef"));
    ASSERT_NE(p2, nullptr);
    // New points keep the order of the pars, so the point for p2 follows the one for pg1 under h1.
    EXPECT_EQ(p2->m_pPrevSibling, page);
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), root);

    // Mapped again nothing is new; after a removal the new point's id is still unique.
    EXPECT_EQ(m_pDoc->UpdateSmilMap(m_pDoc->m_pSmil.get()), 0);
    // The par intro still carries the id of the removed point in its navRef. Mapping must notice
    // that no such point exists any more and make a new one.
    m_pDoc->m_navMap.RemoveNavPoint(intro);
    EXPECT_EQ(m_pDoc->UpdateSmilMap(m_pDoc->m_pSmil.get()), 1);
    QSet<QString> ids;
    // Ids are compared in lower case, so two that differ only in case count as a clash. The set is
    // then smaller than the map.
    for (int i = 0; i < m_pDoc->m_navMap.GetSize(); ++i)
        ids.insert(m_pDoc->m_navMap.GetNavPointAt(i)->m_bstrId.toLower());
    EXPECT_EQ(ids.size(), m_pDoc->m_navMap.GetSize());
    EXPECT_FALSE(m_pDoc->m_pSmil->IsModified());
    m_pDoc->RemoveView(&view);
}

// Between two mappings the map is edited: a par wrapped in a seq of its point's id, a point removed. The
// second mapping finds the wrapped point under its new reference and makes no point twice.
TEST_F(CDocPagesTest, MappingAgainFollowsTheMapAsEdited)
{
    OpenSmil(MappingBody());
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    AddPoint(m_pDoc->m_navMap, root, QStringLiteral("h1"), QStringLiteral("a.smil#s1"), QString(), true);
    m_pDoc->m_bComplete = true;
    m_pDoc->m_navMap.SetCurrentNavPoint(root);
    ASSERT_EQ(m_pDoc->UpdateSmilMap(m_pDoc->m_pSmil.get()), 3);
    CSmil& smil = *m_pDoc->m_pSmil;
    CNavPoint* p2 = m_pDoc->m_navMap.GetNavPointById(
        smil.GetAttribute(smil.FindElementByAttribute("id", QStringLiteral("p2")), QStringLiteral("navRef")));
    ASSERT_NE(p2, nullptr);

    // Wrapping changes the point's reference from the par p2 to the new seq. A second mapping that
    // looked only for "a.smil#p2" would miss the point and make another.
    m_pDoc->WrapParInSeq(p2);
    ASSERT_EQ(p2->m_bstrContent, QStringLiteral("a.smil#") + p2->m_bstrId);
    // Counted after the wrapping, so that both later mappings can be checked against the same
    // number.
    const int points = m_pDoc->m_navMap.GetSize();
    m_pDoc->m_navMap.SetCurrentNavPoint(root);
    EXPECT_EQ(m_pDoc->UpdateSmilMap(m_pDoc->m_pSmil.get()), 0);
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), points);
    const QString wrapped = p2->m_bstrId;
    EXPECT_EQ(
        smil.GetAttribute(smil.FindElementByAttribute("id", QStringLiteral("p2")), QStringLiteral("navRef")),
        wrapped);

    // Without its point the seq gets one of its own.
    m_pDoc->m_navMap.RemoveNavPoint(p2);
    m_pDoc->m_navMap.SetCurrentNavPoint(root);
    // The return value does not include a point made for a seq: it is 0 here, yet the map is back
    // to the size it had before p2 was removed.
    EXPECT_EQ(m_pDoc->UpdateSmilMap(m_pDoc->m_pSmil.get()), 0);
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), points);
    // The par now refers to the seq's new point, whose id differs from the removed one, although
    // the seq itself still bears the old id.
    EXPECT_NE(
        smil.GetAttribute(smil.FindElementByAttribute("id", QStringLiteral("p2")), QStringLiteral("navRef")),
        wrapped);
}

TEST_F(CDocPagesTest, IncompleteBookIsToldTheTreeChanged)
{
    OpenSmil(MappingBody());
    MakeRoot(m_pDoc->m_navMap);
    m_pDoc->m_navMap.SetCurrentNavPoint(m_pDoc->m_navMap.GetRootNavPoint());
    CFakeDocView view;
    m_pDoc->AddView(&view);
    // Set after the file is opened and just before the mapping, as the flag decides whether the
    // views hear of new points. Several are made here, but the hint comes once.
    m_pDoc->m_bComplete = false;
    m_pDoc->UpdateSmilMap(m_pDoc->m_pSmil.get());
    EXPECT_EQ(view.CountHint(kHintNavTree), 1);
    m_pDoc->RemoveView(&view);
}

// The point np_9 first refers to the par p2. Afterwards a seq with the id np_9 surrounds that par
// and the point refers to the seq.
TEST_F(CDocPagesTest, WrapParInSeqMovesTheParIntoASeqOfThePointsId)
{
    OpenSmil(QStringLiteral("<seq id=\"s1\">") +
             ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 100) +
             ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 100, 200) + QStringLiteral("</seq>"));
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    CNavPoint* point = AddPoint(m_pDoc->m_navMap, root, QStringLiteral("np_9"), QStringLiteral("a.smil#p2"));

    m_pDoc->WrapParInSeq(point);

    CSmil& smil = *m_pDoc->m_pSmil;
    const CXmlNode par = smil.FindElementByAttribute("id", QStringLiteral("p2"));
    ASSERT_FALSE(par.IsNull());
    const CXmlNode seq = smil.GetParentNode(par);
    EXPECT_EQ(smil.GetLocalName(seq), QStringLiteral("seq"));
    EXPECT_EQ(smil.GetAttribute(seq, QStringLiteral("id")), QStringLiteral("np_9"));
    // The seq takes the par's old place, directly after p1, so the reading order stays the same.
    EXPECT_EQ(smil.GetAttribute(smil.GetPreviousSiblingElement(seq), QStringLiteral("id")),
              QStringLiteral("p1"));
    EXPECT_EQ(point->m_bstrContent, QStringLiteral("a.smil#np_9"));
    // Still two pars: p2 was moved into the seq and not copied.
    EXPECT_EQ(smil.ElementsNamed("par").size(), 2);
}

TEST_F(CDocPagesTest, SeqPointsMoveToTheirFirstPar)
{
    OpenSmil(QStringLiteral("<seq id=\"s1\">") +
             ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 100) + QStringLiteral("</seq>"));
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    CNavPoint* h1 =
        AddPoint(m_pDoc->m_navMap, root, QStringLiteral("h1"), QStringLiteral("a.smil#s1"), QString(), true);
    // This works the opposite way to WrapParInSeq: a point that refers to a seq is moved to the
    // first par in it, here from s1 to p1.
    m_pDoc->MapNavPointsToSeq(m_pDoc->m_navMap, m_pDoc->m_pSmil.get());
    EXPECT_EQ(h1->m_bstrContent, QStringLiteral("a.smil#p1"));
}

// A main buffer holding a tone, with a current clip of it.
class CDocSelectionTest : public CDocBookTest
{
protected:
    // The base class has to run first, since everything below uses the document it sets up.
    void SetUp() override
    {
        CDocBookTest::SetUp();
        m_strTone = WriteToneWav(QStringLiteral("pages-tone.wav"), 2000);
        m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
        // Load returns 1 on success. A fatal failure in SetUp keeps the test body from running on
        // an empty buffer.
        ASSERT_EQ(theAudioCtl.Load(m_pDoc->m_nMainBuffer, m_strTone, 0), 1);
        auto clip = std::make_unique<AUDIOINFO>();
        clip->m_bstrSrc = m_strTone;
        // The clip ends at 1500 in a tone of length 2000, so it covers only a part of the buffer.
        clip->m_nClipBegin = 0;
        clip->m_nClipEnd = 1500;
        // The list takes over ownership, so clip is empty from here on. Index 0 then selects it as
        // the current clip.
        m_pDoc->m_clips.Add(std::move(clip));
        m_pDoc->m_nClip = 0;
        m_pDoc->m_pNcx = std::make_unique<CDTBook3NCX>();
        // Cleared last, so that a set flag in a test can only come from the command under test.
        m_pDoc->m_pNcx->SetModified(false);
    }
    QString m_strTone;
};

TEST_F(CDocSelectionTest, SelectionAsPageNumberSetsTheLabelAndMarksTheNcx)
{
    AddPage(m_pDoc->m_pageMap, QStringLiteral("A"), QStringLiteral("a.smil#pA"));
    m_pDoc->m_pageMap.m_nCurrent = 0;

    // Without a selection nothing happens.
    ASSERT_TRUE(m_pDoc->OnCommand(kCmdSelectionAsPage));
    EXPECT_EQ(m_pDoc->m_pageMap.GetAt(0)->m_label.m_audio.GetDuration(), 0);
    EXPECT_FALSE(m_pDoc->m_pNcx->IsModified());
    SCmdState state;
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdSelectionAsPage, state));
    EXPECT_FALSE(state.bEnabled);

    // The update handler looks at the selection each time it is asked, so the same state object
    // turns from disabled to enabled.
    theAudioCtl.SetSelection(m_pDoc->m_nMainBuffer, 300, 800, false);
    ASSERT_TRUE(m_pDoc->OnUpdateCommand(kCmdSelectionAsPage, state));
    EXPECT_TRUE(state.bEnabled);
    ASSERT_TRUE(m_pDoc->OnCommand(kCmdSelectionAsPage));
    const AUDIOINFO& audio = m_pDoc->m_pageMap.GetAt(0)->m_label.m_audio;
    // The selection's limits become the clip unchanged, 300 to 800, together with the buffer and
    // its path.
    EXPECT_EQ(audio.m_nClipBegin, 300);
    EXPECT_EQ(audio.m_nClipEnd, 800);
    EXPECT_EQ(audio.m_nBuffer, m_pDoc->m_nMainBuffer);
    EXPECT_EQ(audio.m_bstrSrc, theAudioCtl.GetBufferPath(m_pDoc->m_nMainBuffer));
    EXPECT_TRUE(m_pDoc->m_pNcx->IsModified());
    // The selection is used up by the command, so running it again would not set the same range a
    // second time.
    EXPECT_FALSE(theAudioCtl.HasSelection(m_pDoc->m_nMainBuffer));
}

TEST_F(CDocSelectionTest, SelectionAsHeadingWithoutSelectionRepointsAndPlays)
{
    CNavPoint* root = MakeRoot(m_pDoc->m_navMap);
    CNavPoint* h1 =
        AddPoint(m_pDoc->m_navMap, root, QStringLiteral("h1"), QStringLiteral("a.smil#s1"), QString(), true);
    // A source other than the main buffer's file, so that the change of path can be seen.
    h1->m_label.m_audio.m_bstrSrc = QStringLiteral("/elsewhere.wav");
    h1->m_label.m_audio.m_nClipEnd = 400;
    m_pDoc->m_navMap.SetCurrentNavPoint(h1);
    m_pEngine->ResetCalls();

    m_pDoc->OnSetSelectionAsHeading();

    EXPECT_EQ(h1->m_label.m_audio.m_bstrSrc, theAudioCtl.GetBufferPath(m_pDoc->m_nMainBuffer));
    // Without a selection only the source changes; the old end of 400 is kept.
    EXPECT_EQ(h1->m_label.m_audio.m_nClipEnd, 400);
    EXPECT_TRUE(m_pDoc->m_pNcx->IsModified());

    // A point with no heading, page or target: nothing is re-pointed.
    CNavPoint* loose = AddPoint(m_pDoc->m_navMap, root, QStringLiteral("x"), QStringLiteral("a.smil#x"),
                                QStringLiteral("note"));
    loose->m_label.m_audio.m_bstrSrc = QStringLiteral("/kept.wav");
    m_pDoc->m_navMap.SetCurrentNavPoint(loose);
    m_pDoc->OnSetSelectionAsHeading();
    EXPECT_EQ(loose->m_label.m_audio.m_bstrSrc, QStringLiteral("/kept.wav"));
}

// The command visits the headings one after the other and loads the SMIL file of each. Going from
// h1 to h2 replaces a.smil, so its unsaved edit has to be written out before that.
TEST_F(CDocPagesTest, HeadingAudioKeepsTheChangesOfTheFileItLeaves)
{
    ASSERT_TRUE(OpenTwoSmilFilesWithAHeadingEach());
    CNavPoint* h1 = m_pH1;
    CNavPoint* h2 = m_pH2;
    m_pDoc->m_navMap.SetCurrentNavPoint(h1);
    // An edit of a.smil that is not yet saved.
    const CXmlNode p1 = m_pDoc->m_pSmil->FindElementByAttribute("id", QStringLiteral("p1"));
    m_pDoc->m_pSmil->SetAttribute(p1, QStringLiteral("class"), QStringLiteral("edited"));

    m_pDoc->OnCommand(kCmdAssociateHeadings);

    EXPECT_EQ(h1->m_label.m_audio.m_nClipEnd, 300);
    EXPECT_EQ(h2->m_label.m_audio.m_nClipBegin, 100);
    EXPECT_EQ(h2->m_label.m_audio.m_nClipEnd, 600);
    // The file loaded last stays loaded, although the current nav point is still h1 in a.smil.
    EXPECT_EQ(GetFileNamePart(m_pDoc->m_pSmil->GetPath()), QStringLiteral("b.smil"));
    // Read from disk, because the edited a.smil is no longer the document's loaded file.
    EXPECT_TRUE(
        ReadTextFile(m_strFolder + QStringLiteral("a.smil")).contains(QStringLiteral("class=\"edited\"")));
    EXPECT_TRUE(m_pDoc->m_pNcx->IsModified());
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), h1);
}

// A locked book may not be written, so the edit cannot be saved on leaving a.smil. The changed
// SMIL object is kept in memory under its path instead.
TEST_F(CDocPagesTest, HeadingAudioOfALockedBookKeepsTheEditAsideAndWritesNothing)
{
    ASSERT_TRUE(OpenTwoSmilFilesWithAHeadingEach());
    CNavPoint* h2 = m_pH2;
    // Path and bytes are taken now, as the command replaces the loaded file with b.smil.
    const QString aPath = m_pDoc->m_pSmil->GetPath();
    const QByteArray aBefore = ReadFileBytes(aPath);
    const CXmlNode p1 = m_pDoc->m_pSmil->FindElementByAttribute("id", QStringLiteral("p1"));
    m_pDoc->m_pSmil->SetAttribute(p1, QStringLiteral("class"), QStringLiteral("edited"));
    m_pDoc->m_bLocked = true;

    m_pDoc->OnCommand(kCmdAssociateHeadings);

    // The lock stops the writing to disk, not the command: the headings still get their audio in
    // memory.
    EXPECT_EQ(h2->m_label.m_audio.m_nClipEnd, 600);
    // The locked book's file is as it was; the edit waits aside for the file to be read again.
    EXPECT_EQ(ReadFileBytes(aPath), aBefore);
    const CSmil* kept = m_pDoc->FindKeptSmil(aPath);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(
        kept->GetAttribute(kept->FindElementByAttribute("id", QStringLiteral("p1")), QStringLiteral("class")),
        QStringLiteral("edited"));
    // Reading the file again must return the kept object. The file on disk lacks the edit, so
    // "edited" can only come from there.
    ASSERT_TRUE(m_pDoc->ReadSmil(aPath));
    EXPECT_EQ(
        m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->FindElementByAttribute("id", QStringLiteral("p1")),
                                      QStringLiteral("class")),
        QStringLiteral("edited"));
}

} // namespace
