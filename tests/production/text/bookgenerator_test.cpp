// A book generated around a dtbook text: the files and their links, the walk over levels and elements,
// pages, images and the identifier.
#include "production/text/bookgenerator.h"

#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/profilekeys.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/package/manifestlist.h"
#include "model/records/customtest.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "tests/production/text/generatortestutil.h"

#include <QDir>

namespace
{

// Reads back what a generation left in the current document. A test that replaces m_pDoc has to
// generate again before it uses these helpers.
class CBookGeneratorTest : public CGeneratorTest
{
protected:
    // Index 0 is the root, so the levels of the text start at 1. The result is used without a null
    // check; the number of points that the generation returns shows which indexes exist.
    CNavPoint* Point(int index) const { return m_pDoc->m_navMap.GetNavPointAt(index); }
    CXmlNode SmilElement(const QString& id) const
    {
        return m_pDoc->m_pSmil->FindElementByAttribute("id", id);
    }
};

TEST_F(CBookGeneratorTest, TheSmallTextBecomesABookOfOneLevel)
{
    // The folder holds nothing but the text, which the file list at the end of the test relies on.
    const QString folder = m_strFolder + QStringLiteral("b/");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        WriteDtbook(folder + QStringLiteral("t.xml"),
                    QStringLiteral("<bodymatter><level1><h1>One</h1><p>A.</p></level1></bodymatter>")));
    // The generation returns the number of nav points with the root among them: the root and one
    // level1 make 2.
    EXPECT_EQ(Generate(folder + QStringLiteral("t.xml")), 2);

    // The three new files take the folder and base name of the text and differ only in their
    // extension. These are the paths they would be saved under.
    EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), folder + QStringLiteral("t.opf"));
    EXPECT_EQ(m_pDoc->m_pSmil->GetPath(), folder + QStringLiteral("t.smil"));
    EXPECT_EQ(m_pDoc->m_pNcx->GetPath(), folder + QStringLiteral("t.ncx"));
    CSmil& smil = *m_pDoc->m_pSmil;
    const CXmlNode main = SmilElement(QStringLiteral("main-sequence"));
    ASSERT_FALSE(main.IsNull());
    const CXmlNode level = smil.FirstChildElement(main, "seq");
    // One id ties three things together: the level's seq, its "navRef" and the nav point checked
    // further down are all np_0001.
    EXPECT_EQ(smil.GetAttribute(level, QStringLiteral("id")), QStringLiteral("np_0001"));
    EXPECT_EQ(smil.GetAttribute(level, QStringLiteral("navRef")), QStringLiteral("np_0001"));
    EXPECT_EQ(Pars(), (QStringList{QStringLiteral("h1=h1_0001"), QStringLiteral("p=p_0001")}));
    const CXmlNode first = smil.FirstChildElement(level, "par");
    // Pars are numbered through the whole book, while ids in the text are numbered for each
    // element name. The heading and the paragraph are therefore h1_0001 and p_0001, but par_0001
    // and par_0002.
    EXPECT_EQ(smil.GetAttribute(first, QStringLiteral("id")), QStringLiteral("par_0001"));
    EXPECT_EQ(smil.GetAttribute(smil.FirstChildElement(first, "text"), QStringLiteral("src")),
              QStringLiteral("t.xml#h1_0001"));
    // The link runs both ways: the par's text element names the heading, and the heading's
    // "smilref" names the par.
    EXPECT_EQ(TextAttribute(QStringLiteral("h1_0001"), QStringLiteral("smilref")),
              QStringLiteral("t.smil#par_0001"));
    EXPECT_EQ(TextAttribute(QStringLiteral("p_0001"), QStringLiteral("smilref")),
              QStringLiteral("t.smil#par_0002"));

    ASSERT_EQ(m_pDoc->m_navMap.GetNavPointAt(1)->m_bstrId, QStringLiteral("np_0001"));
    const CNavPoint* point = Point(1);
    // The label keeps the blank that ends a text, while the package title made from the same
    // heading further down has none.
    EXPECT_EQ(point->m_label.m_bstrText, QStringLiteral("One "));
    EXPECT_EQ(point->m_nLevel, 1);
    EXPECT_TRUE(point->m_bInNcx);
    // In a book without page numbers the point names the seq of its level. The test of page
    // numbers shows the other case, where it names a par.
    EXPECT_EQ(point->m_bstrContent, QStringLiteral("t.smil#np_0001"));
    EXPECT_EQ(Point(0)->m_bstrContent, QStringLiteral("t.smil#main-sequence"));
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), Point(0));

    // The package: its own files, the spine, the title and the identifier made of it.
    CDTBook3Package& package = *m_pDoc->m_pPackage;
    EXPECT_EQ(package.GetAttribute(package.GetManifestItem(QStringLiteral("opf")), QStringLiteral("href")),
              QStringLiteral("t.opf"));
    EXPECT_EQ(package.GetAttribute(package.GetManifestItem(QStringLiteral("text")), QStringLiteral("href")),
              QStringLiteral("t.xml"));
    EXPECT_EQ(package.GetAttribute(package.GetManifestItem(QStringLiteral("ncx")), QStringLiteral("href")),
              QStringLiteral("t.ncx"));
    // The manifest keeps bare file names, but a spine item comes back as a full path.
    EXPECT_EQ(package.GetSpineItem(kPosFirst), folder + QStringLiteral("t.smil"));
    EXPECT_EQ(package.GetMultimediaType(), QStringLiteral("textNCX"));
    // The text has no doctitle, so the first heading gives the title, and the title in turn gives
    // the identifier.
    EXPECT_EQ(package.GetTitle(), QStringLiteral("One"));
    QString uid;
    QString uidElement;
    EXPECT_TRUE(package.GetIdentifier(uid, uidElement));
    EXPECT_EQ(uid, QStringLiteral("One"));
    EXPECT_EQ(uidElement, QStringLiteral("uid"));
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("One"));
    // Nothing was written: the folder holds the text alone.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("t.xml")});
}

TEST_F(CBookGeneratorTest, MetadataComesFromTheDefaults)
{
    WriteDefaultSettings();
    WriteSetting(kDefaultPublisher, QStringLiteral("Tactile Press"));
    WriteSetting(kDefaultRights, QStringLiteral("Reserved"));
    WriteSetting(kDefaultVerozara, QStringLiteral("Reading Room"));
    WriteSetting(kDefaultLevel1, QStringLiteral("chapter"));
    // Three points: the root, the level1 and the level2 inside it.
    ASSERT_EQ(
        GenerateFrom(QStringLiteral("<frontmatter><doctitle>My  Long Book</doctitle>"
                                    "<docauthor>Ann Author</docauthor><docauthor>Ben Author</docauthor>"
                                    "</frontmatter><bodymatter><level1><h1>A</h1><level2><h2>B</h2><p>b</p>"
                                    "</level2></level1></bodymatter>")),
        3);
    CDTBook3Package& package = *m_pDoc->m_pPackage;
    // A dtbook 2005 text makes a Z39.86-2005 book, whatever the "Defaults" format says.
    EXPECT_EQ(package.GetFormat(), QStringLiteral("ANSI/NISO Z39.86-2005"));
    EXPECT_EQ(package.GetLanguage(), QStringLiteral("en"));
    EXPECT_EQ(package.GetPublisher(), QStringLiteral("Tactile Press"));
    EXPECT_EQ(package.GetRights(), QStringLiteral("Reserved"));
    EXPECT_EQ(package.GetProducer(), QStringLiteral("Reading Room"));
    // Only the presence of a date is checked, since this test sets none itself.
    EXPECT_FALSE(package.GetDcElement(QStringLiteral("dc:Date")).isEmpty());
    EXPECT_EQ(package.GetTitle(), QStringLiteral("My  Long Book"));
    QStringList names;
    QStringList roles;
    package.GetCreators(names, roles);
    // Each docauthor becomes a creator of its own with the role "aut", in the order of the text.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ann Author"), QStringLiteral("Ben Author")}));
    EXPECT_EQ(roles, (QStringList{QStringLiteral("aut"), QStringLiteral("aut")}));
    // Every blank becomes an underscore, one for one, so the two blanks after "My" give two
    // underscores. The title itself keeps both blanks.
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("My__Long_Book"));
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("My  Long Book"));
    // Every level takes the class of "Level1"; the NCX records the depth reached.
    EXPECT_EQ(Point(1)->m_bstrClass, QStringLiteral("chapter"));
    EXPECT_EQ(Point(2)->m_bstrClass, QStringLiteral("chapter"));
    EXPECT_EQ(Point(2)->m_nLevel, 2);
    EXPECT_EQ(Point(2)->m_pParent, Point(1));
    EXPECT_EQ(m_pDoc->m_pNcx->GetDepth(), 2);
    // The level2's seq lies inside its level1's.
    CSmil& smil = *m_pDoc->m_pSmil;
    // Nesting is checked in the SMIL file as well as in the nav map, because the two are separate
    // structures that must agree.
    EXPECT_EQ(smil.GetAttribute(smil.GetParentElement(SmilElement(QStringLiteral("np_0002"))),
                                QStringLiteral("id")),
              QStringLiteral("np_0001"));
}

// What the text's head declares is the book's; "Defaults" fills only what it leaves out, and the format is
// always the one of the version the book is written in.
TEST_F(CBookGeneratorTest, TheHeadsMetadataWinsOverTheDefaults)
{
    WriteDefaultSettings();
    WriteSetting(kDefaultPublisher, QStringLiteral("Tactile Press"));
    // Both this language and the format below are set to lose: the head's en-US replaces the
    // first, and the version of the text decides the second.
    WriteSetting(kDefaultLanguage, QStringLiteral("sv"));
    WriteSetting(kDefaultFormat, QStringLiteral("ANSI/NISO Z39.86-2002"));
    const QString path = m_strFolder + QStringLiteral("t.xml");
    // The doctitle and docauthor differ from the head's title and creator, so each expected value
    // shows which source it came from.
    ASSERT_TRUE(WriteDtbook(
        path,
        QStringLiteral("<frontmatter><doctitle>Short</doctitle><docauthor>Text Author</docauthor>"
                       "</frontmatter><bodymatter><level1><h1>A</h1><p>a</p></level1></bodymatter>"),
        QStringLiteral("<meta name=\"dc:Title\" content=\"The Long Title\"/>"
                       "<meta name=\"dc:Creator\" content=\"Head Author\"/>"
                       "<meta name=\"DC:LANGUAGE\" content=\"en-US\"/>"
                       "<meta name=\"dc:Date\" content=\"1992-03-23\"/>"
                       "<meta name=\"dc:Format\" content=\"ANSI/NISO Z39.86-2002\"/>"
                       "<meta name=\"dc:Subject\" content=\"Songs\"/>"
                       "<meta name=\"dc:Subject\" content=\"Lyrics\"/>"
                       "<meta name=\"dtb:uid\" content=\"F00000\"/>"
                       "<meta name=\"dc:Identifier\" content=\"not-the-uid\"/>")));
    ASSERT_EQ(Generate(path), 2);
    CDTBook3Package& package = *m_pDoc->m_pPackage;
    // The head names the language in capitals and it is still found. "dtb:uid" is preferred to the
    // head's "dc:Identifier", and the publisher, which the head leaves out, is the one from the
    // settings.
    const struct
    {
        const char* name;
        const char* value;
    } rows[] = {
        {"dc:Title", "The Long Title"},
        {"dc:Creator", "Head Author"},
        {"dc:Language", "en-US"},
        {"dc:Date", "1992-03-23"},
        {"dc:Format", "ANSI/NISO Z39.86-2005"},
        {"dc:Publisher", "Tactile Press"},
        {"dc:Identifier", "F00000"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(package.GetDcElement(QLatin1String(row.name)), QLatin1String(row.value)) << row.name;
    QStringList names;
    QStringList roles;
    package.GetCreators(names, roles);
    // The head's creator replaces the docauthor in the package instead of joining it.
    EXPECT_EQ(names, QStringList{QStringLiteral("Head Author")});
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("F00000"));
    // The NCX and the window show the text's own title and author.
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("Short"));
    const CXmlNodeList authors = m_pDoc->m_pNcx->ElementsNamed("docAuthor");
    ASSERT_EQ(authors.size(), 1);
    EXPECT_EQ(m_pDoc->m_pNcx->GetText(authors[0]).trimmed(), QStringLiteral("Head Author"));
}

// The book's files are of the version of its text: 2005 around a dtbook 2005, 2002 around a dtbook 1.1.0.
TEST_F(CBookGeneratorTest, TheBookIsOfTheVersionOfItsText)
{
    // Both texts share this body, so the differences in the results come from the version of the
    // text around it.
    const QString body = QStringLiteral("<bodymatter><level1><h1>A</h1><p>a</p></level1></bodymatter>");
    const QString old = m_strFolder + QStringLiteral("old.xml");
    ASSERT_TRUE(WriteTextFile(old, QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE dtbook PUBLIC "
                                                  "\"-//NISO//DTD dtbook v1.1.0//EN\" \"dtbook110.dtd\">\n"
                                                  "<dtbook version=\"1.1.0\"><head/><book>") +
                                       body + QStringLiteral("</book></dtbook>\n")));
    const QString modern = m_strFolder + QStringLiteral("new.xml");
    ASSERT_TRUE(WriteDtbook(modern, body));
    const struct
    {
        QString path;
        const char* format;
        const char* ncxNamespace;
        const char* smilNamespace;
        const char* textType;
    } rows[] = {
        {old, "ANSI/NISO Z39.86-2002", "", "", "text/xml"},
        {modern, "ANSI/NISO Z39.86-2005", "http://www.daisy.org/z3986/2005/ncx/",
         "http://www.w3.org/2001/SMIL20/", "application/x-dtbook+xml"},
    };
    // Both rows generate into the same document, the 2002 text first. The second pass therefore
    // also shows that nothing of the older version stays behind.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.format);
        ASSERT_EQ(Generate(row.path), 2);
        CDTBook3Package& package = *m_pDoc->m_pPackage;
        EXPECT_EQ(package.GetFormat(), QLatin1String(row.format));
        // The manifest item is looked up by its file name without the folder, the form in which
        // the manifest lists it.
        EXPECT_EQ(package.GetMediaType(GetFileNamePart(row.path)), QLatin1String(row.textType));
        EXPECT_EQ(m_pDoc->m_pNcx->GetNamespaceUri(m_pDoc->m_pNcx->GetDocumentElement()),
                  QLatin1String(row.ncxNamespace));
        EXPECT_EQ(m_pDoc->m_pSmil->GetNamespaceUri(m_pDoc->m_pSmil->GetDocumentElement()),
                  QLatin1String(row.smilNamespace));
    }
}

// A level of the front matter without a heading is labelled with the doctitle.
TEST_F(CBookGeneratorTest, AFrontMatterLevelWithoutHeadingTakesTheDoctitle)
{
    // Three points: the root, the front matter's level and the body's level.
    ASSERT_EQ(GenerateFrom(QStringLiteral("<frontmatter><doctitle>The Book</doctitle><level1><p>Intro.</p>"
                                          "</level1></frontmatter><bodymatter><level1><p>No heading.</p>"
                                          "</level1></bodymatter>")),
              3);
    // Trimmed because a label made from the text can end in a blank. The fixed label below is
    // compared as it is.
    EXPECT_EQ(Point(1)->m_label.m_bstrText.trimmed(), QStringLiteral("The Book"));
    // Outside the front matter a level without heading says so.
    EXPECT_EQ(Point(2)->m_label.m_bstrText, QStringLiteral("(NO HEADING TEXT)"));
}

// Which elements get a par, in reading order ("class=element id"), and how many nav points the book has.
TEST_F(CBookGeneratorTest, ElementsAndTheirPars)
{
    struct SRow
    {
        const char* name;
        const char* content;
        // Counts the root too, so a text in which no level is visited still gives 1.
        int nPoints;
        // The number behind a name counts ids issued for that element name, so h1_0001 and p_0001
        // can both occur in one book.
        QStringList pars;
    };
    const QString h1 = QStringLiteral("h1=h1_0001");
    // Rows with a page number show how far an element is split. A table is one par until a pagenum
    // sits inside it; then its cells get pars, and the text beside the number in a cell is wrapped
    // in a span. In the row on kept ids, p_0001 is already in the text, so the next paragraph that
    // needs an id gets p_0002, and the blank paragraph between them uses up no number.
    const SRow rows[] = {
        {"a level2 directly below bodymatter is not visited",
         "<bodymatter><level2><h2>Two</h2><p>x</p></level2></bodymatter>",
         1,
         {}},
        {"text directly in a level gets no par, the same text in a div a span of its own",
         "<bodymatter><level1><h1>H</h1>Loose text<div>In a div</div></level1></bodymatter>",
         2,
         {h1, QStringLiteral("span=span__0001")}},
        {"a table without a page number is one par",
         "<bodymatter><level1><h1>H</h1><table><tr><td>a</td><td>b</td></tr></table></level1></bodymatter>",
         2,
         {h1, QStringLiteral("table=table_0001")}},
        {"a table holding a page number is descended into, its head and rows too",
         "<bodymatter><level1><h1>H</h1><table><thead><tr><th>T</th></tr></thead><tr><td>a</td></tr>"
         "<tr><td>b<pagenum page=\"normal\">3</pagenum></td></tr></table></level1></bodymatter>",
         2,
         {h1, QStringLiteral("th=th_0001"), QStringLiteral("td=td_0001"), QStringLiteral("span=span__0001"),
          QStringLiteral("pagenum=pagenum_0001")}},
        {"rear matter is read like body matter",
         "<bodymatter><level1><h1>B</h1></level1></bodymatter>"
         "<rearmatter><level1><h1>R</h1><p>r</p></level1></rearmatter>",
         3,
         {h1, QStringLiteral("h1=h1_0002"), QStringLiteral("p=p_0001")}},
        {"ids in the text are kept and never issued again; an element without text gets no par",
         "<bodymatter><level1><h1>H</h1><p id=\"p_0001\">A</p><p id=\"empty\"/><p>   </p><p>B</p>"
         "<imggroup><img src=\"a.png\" alt=\"\"/></imggroup></level1></bodymatter>",
         2,
         {h1, QStringLiteral("p=p_0001"), QStringLiteral("p=p_0002")}},
        {"a levelhd is the heading of its level, with its par",
         "<bodymatter><level><levelhd>Generic</levelhd><p>x</p></level></bodymatter>",
         2,
         {QStringLiteral("levelhd=levelhd_0001"), QStringLiteral("p=p_0001")}},
        {"nested levels follow the text's order",
         "<bodymatter><level1><h1>A</h1><level2><h2>B</h2><p>b</p></level2><p>after</p></level1></"
         "bodymatter>",
         3,
         {h1, QStringLiteral("h2=h2_0001"), QStringLiteral("p=p_0001"), QStringLiteral("p=p_0002")}},
        {"a list is a seq of its items, a nested list a seq inside it",
         "<bodymatter><level1><h1>H</h1><list type=\"pl\"><li>one</li><li>two<list type=\"pl\"><li>inner</li>"
         "</list></li></list></level1></bodymatter>",
         2,
         {h1, QStringLiteral("li=li_0001"), QStringLiteral("li=li_0002"), QStringLiteral("li=li_0003")}},
        {"a text without matter is a book of the root alone", "", 1, {}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh document for each row. An identifier left in the document would be taken as one
        // given by the caller and kept for the next book.
        m_pDoc = std::make_unique<CLektoDoc>();
        EXPECT_EQ(GenerateFrom(QString::fromUtf8(row.content)), row.nPoints);
        EXPECT_EQ(Pars(), row.pars);
        // The root exists and is the first point even when the text holds no level.
        EXPECT_EQ(m_pDoc->m_navMap.GetRootNavPoint(), Point(0));
    }
}

// What each kind of element links to: "<SMIL element>.<class>[<customTest>]" of the time container its
// "smilref" names ("" without a "smilref"), and the link a reference's par holds ("-> <id>"). A book
// narrated from its text must link every list, table and skippable structure to a time container of its
// own, and mark each skippable structure's with its custom test.
TEST_F(CBookGeneratorTest, ListsTablesAndSkippableStructuresLinkToTimeContainersOfTheirOwn)
{
    // One row holds a fragment for the inside of a level1, the links expected from chosen elements
    // and the custom tests expected in the book.
    struct SRow
    {
        const char* name;
        const char* content;
        // Element id -> what its "smilref" names.
        std::vector<std::pair<const char*, const char*>> links;
        // The order counts and is not the reading order: in the second row the note reference
        // comes before the page number, yet "pagenum" is expected first.
        QStringList tests;
    };
    // The rows rest on one rule: an element holding something that needs its own time container
    // can no longer be a single par. A paragraph with a note reference loses its "smilref" and the
    // reference gets one. A note of plain text is a par, but a note with a page number in it is a
    // seq with pars inside. References may be written "#n" or "t.xml#n" and come before their
    // note, so the link also has to work for a target further on in the text.
    const SRow rows[] = {
        {"a note reference is a par of its own that links to its note's par",
         "<p id=\"p\">Sing<noteref id=\"r\" idref=\"#n\">1</noteref> along.</p>"
         "<note id=\"n\"><p>A note.</p></note>",
         {{"p", ""}, {"r", "par.noteref[noteref] -> n"}, {"n", "par.note[note]"}},
         {QStringLiteral("noteref"), QStringLiteral("note")}},
        {"a reference deep inside lines and sentences, to a note with a page number in it",
         "<linegroup id=\"g\"><line id=\"l\"><sent id=\"s\">One<noteref id=\"r\" "
         "idref=\"t.xml#n\">2</noteref>"
         "</sent></line></linegroup><note id=\"n\"><p id=\"np\">Said.</p><pagenum id=\"pg\" page=\"normal\">4"
         "</pagenum></note>",
         {{"g", ""},
          {"s", ""},
          {"r", "par.noteref[noteref] -> n"},
          {"n", "seq.note[note]"},
          {"np", "par.p[]"},
          {"pg", "par.pagenum[pagenum]"}},
         {QStringLiteral("pagenum"), QStringLiteral("noteref"), QStringLiteral("note")}},
        {"a reference to nothing the book reads has no link",
         "<p>See<noteref id=\"r\" idref=\"#gone\">3</noteref></p>",
         {{"r", "par.noteref[noteref]"}},
         {QStringLiteral("noteref")}},
        {"an annotation and its reference, a line number",
         "<p>A<annoref id=\"ar\" idref=\"#an\">word</annoref>.</p><annotation id=\"an\">Meaning.</annotation>"
         "<linegroup><line><linenum id=\"ln\">10</linenum>A line.</line></linegroup>",
         {{"ar", "par.annoref[] -> an"},
          {"an", "par.annotation[annotation]"},
          {"ln", "par.linenum[linenum]"}},
         {QStringLiteral("annotation"), QStringLiteral("linenum")}},
        {"optional sidebars and producer's notes are skippable, required ones are read as text",
         "<sidebar id=\"so\" render=\"optional\"><p>Aside.</p></sidebar>"
         "<sidebar id=\"sr\" render=\"required\"><p>Must.</p></sidebar>"
         "<imggroup id=\"ig\"><img src=\"a.png\" alt=\"\"/><prodnote id=\"po\" render=\"optional\">A picture."
         "</prodnote></imggroup><prodnote id=\"pr\" render=\"required\">Read me.</prodnote>",
         {{"so", "par.sidebar[sidebar]"},
          {"sr", "par.sidebar-required[]"},
          {"ig", ""},
          {"po", "par.prodnote[prodnote]"},
          {"pr", "par.prodnote-required[]"}},
         {QStringLiteral("sidebar"), QStringLiteral("prodnote")}},
        {"a list names its seq; an item holding a reference is read child by child",
         "<list id=\"l\" type=\"pl\"><li id=\"a\">one</li><li id=\"b\">two<noteref id=\"r\" idref=\"#n\">1"
         "</noteref></li></list><note id=\"n\"><p>N.</p></note>",
         {{"l", "seq.list[]"}, {"a", "par.li[]"}, {"b", ""}, {"r", "par.noteref[noteref] -> n"}},
         {QStringLiteral("noteref"), QStringLiteral("note")}},
        {"a table is one par, or a seq of its own when it holds a page number",
         "<table id=\"t1\"><tr><td>a</td></tr></table>"
         "<table id=\"t2\"><tr><td>b<pagenum page=\"normal\">5</pagenum></td></tr></table>",
         {{"t1", "par.table[]"}, {"t2", "seq.table[]"}},
         {QStringLiteral("pagenum")}},
        {"a list or a table inside an element that is otherwise one par",
         "<blockquote id=\"q\"><p>Said:</p><list id=\"l\" type=\"pl\"><li>this</li></list></blockquote>"
         "<table id=\"t\"><tr><td><list id=\"tl\" type=\"pl\"><li>in a cell</li></list></td></tr></table>"
         "<list id=\"o\" type=\"pl\"><li id=\"i\">with a table<table id=\"it\"><tr><td>x</td></tr></table>"
         "</li></list>",
         {{"q", ""},
          {"l", "seq.list[]"},
          {"t", "seq.table[]"},
          {"tl", "seq.list[]"},
          {"o", "seq.list[]"},
          {"i", ""},
          {"it", "par.table[]"}},
         {}},
        {"a note without text gets no par and its test goes again",
         "<p>Text.</p><note id=\"n\"> </note>",
         {{"n", ""}},
         {}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc = std::make_unique<CLektoDoc>();
        // The heading in front gives the level its label and its first par, so the result is the
        // root and one level in every row.
        ASSERT_EQ(GenerateFrom(QStringLiteral("<bodymatter><level1><h1>H</h1>") +
                               QString::fromUtf8(row.content) + QStringLiteral("</level1></bodymatter>")),
                  2);
        CSmil& smil = *m_pDoc->m_pSmil;
        // What the element of an id links to, as the table writes it.
        const auto linkOf = [&](const QString& id)
        {
            // An element without a "smilref" gives an empty result, which is what the table
            // expects of elements that are split into their parts.
            const QString ref = TextAttribute(id, QStringLiteral("smilref"));
            QString found;
            if (!ref.isEmpty())
            {
                EXPECT_TRUE(ref.startsWith(QLatin1String("t.smil#"))) << ref.toStdString();
                // The part behind the '#' is the id of the time container in the SMIL file.
                const CXmlNode target = SmilElement(ref.section(QLatin1Char('#'), 1));
                found = smil.GetLocalName(target) + QLatin1Char('.') +
                        smil.GetAttribute(target, QStringLiteral("class")) + QLatin1Char('[') +
                        smil.GetAttribute(target, QStringLiteral("customTest")) + QLatin1Char(']');
                // Only the par of a reference whose target was found holds a link. Without one,
                // the result ends after the bracket, as in the row of the reference to "#gone".
                if (const CXmlNode link = smil.FirstChildElement(target, "a"))
                {
                    EXPECT_EQ(smil.GetAttribute(link, QStringLiteral("external")), QStringLiteral("false"));
                    // The link names the time container of what the reference refers to, in this file.
                    const QString href = smil.GetAttribute(link, QStringLiteral("href"));
                    // The link stays within the SMIL file and so has no file name, while a
                    // "smilref" in the text has one. That is why "t.smil" is put in front of it
                    // for the comparison below.
                    EXPECT_TRUE(href.startsWith(QLatin1Char('#'))) << href.toStdString();
                    EXPECT_TRUE(SmilElement(href.mid(1))) << href.toStdString();
                    QString referred;
                    // Goes through the whole text in document order to find the element that
                    // points at the same time container. This turns the generated par id back into
                    // the id used in the table, so the rows need not know how pars are numbered.
                    // If several elements named the container, the last would be reported.
                    for (CXmlNode x = m_pDoc->m_pText->GetDocumentElement(); x;
                         x = m_pDoc->m_pText->GetNextElement(x))
                        if (m_pDoc->m_pText->GetAttribute(x, QStringLiteral("smilref")) ==
                            QStringLiteral("t.smil") + href)
                            referred = m_pDoc->m_pText->GetAttribute(x, QStringLiteral("id"));
                    found += QStringLiteral(" -> ") + referred;
                }
            }
            return found;
        };
        // As generated, and after the file's tests were written again, as every save writes them.
        for (const bool bWrittenAgain : {false, true})
        {
            SCOPED_TRACE(bWrittenAgain ? "tests written again" : "as generated");
            if (bWrittenAgain)
            {
                CCustomTestList tests = smil.m_tests;
                smil.WriteCustomTests(tests);
            }
            for (const auto& [id, expected] : row.links)
                EXPECT_EQ(linkOf(QLatin1String(id)), QLatin1String(expected)) << id;
        }
        // Each test a structure uses is declared in the SMIL file and the NCX, and only those.
        QStringList declared;
        for (int i = 0; i < smil.m_tests.GetSize(); ++i)
            declared.append(smil.m_tests.GetAt(i).GetId());
        EXPECT_EQ(declared, row.tests);
        // Read back from the NCX itself into a list of its own, so the check does not lean on the
        // SMIL file's list.
        CCustomTestList ncxTests;
        m_pDoc->m_pNcx->ReadCustomTests(ncxTests);
        QStringList inNcx;
        for (int i = 0; i < ncxTests.GetSize(); ++i)
            inNcx.append(ncxTests.GetAt(i).GetId());
        EXPECT_EQ(inNcx, row.tests);
    }
}

TEST_F(CBookGeneratorTest, WhiteSpaceOfAPrettyPrintedTextStaysTextAndGetsNoPar)
{
    ASSERT_EQ(
        GenerateFrom(QStringLiteral("\n  <bodymatter>\n    <level1>\n      <h1>H</h1>\n      <div>\n"
                                    "        <p>One.</p>\n      </div>\n    </level1>\n  </bodymatter>\n")),
        2);
    EXPECT_EQ(Pars(), (QStringList{QStringLiteral("h1=h1_0001"), QStringLiteral("p=p_0001")}));
    const QString xml = m_pDoc->m_pText->GetXml();
    // Loose text in a div gets a span, as another test shows, so the line breaks and blanks around
    // the paragraph would show up here if they were treated as text.
    EXPECT_EQ(xml.count(QStringLiteral("<span")), 0) << xml.toStdString();
    // The indentation between the div and the paragraph is still there; the only change at this
    // place is the new id.
    EXPECT_TRUE(xml.contains(QStringLiteral("<div>\n        <p id=\"p_0001\""))) << xml.toStdString();
}

TEST_F(CBookGeneratorTest, AnItemWithAListOfItsOwnKeepsItsTextInADiv)
{
    ASSERT_EQ(
        GenerateFrom(QStringLiteral("<bodymatter><level1><h1>H</h1><list type=\"pl\"><li id=\"outer\">two"
                                    "<list type=\"pl\"><li>inner</li></list></li></list></level1>"
                                    "</bodymatter>")),
        2);
    CBookText& text = *m_pDoc->m_pText;
    // The id "outer" was on the li in the text and is found on the div now: it moves together with
    // the words it stands for. The li stays around both the div and the inner list.
    const CXmlNode div = TextElement(QStringLiteral("outer"));
    EXPECT_TRUE(text.IsElementNamed(div, "div"));
    // Only the item's own words are in the div. The inner list stays outside it, otherwise "inner"
    // would belong to two pars.
    EXPECT_EQ(text.GetTextContent(div), QStringLiteral("two "));
    EXPECT_TRUE(text.IsElementNamed(text.GetParentElement(div), "li"));
    EXPECT_FALSE(text.HasAttribute(text.GetParentElement(div), QStringLiteral("smilref")));
    // The heading has par_0001, so the item's own text is the second par, ahead of the inner item.
    EXPECT_EQ(text.GetAttribute(div, QStringLiteral("smilref")), QStringLiteral("t.smil#par_0002"));
    CSmil& smil = *m_pDoc->m_pSmil;
    CXmlNodeList lists;
    smil.SelectNodes(QStringLiteral("//seq[@class='list']"), lists);
    ASSERT_EQ(lists.size(), 2);
    // The inner seq lies directly in the outer one, not in the par of the item's text, since a par
    // cannot hold the pars of another list in sequence.
    EXPECT_EQ(smil.GetParentElement(lists[1]), lists[0]);
}

TEST_F(CBookGeneratorTest, PageNumbersBecomePagesWithTheirCustomTest)
{
    // Three points: the root, the front matter's level and the body's level. The four page numbers
    // add none.
    ASSERT_EQ(GenerateFrom(
                  QStringLiteral("<frontmatter><level1><h1>F</h1><pagenum page=\"front\">iv</pagenum>"
                                 "</level1></frontmatter><bodymatter><level1><h1>B</h1>"
                                 "<pagenum page=\"normal\">12</pagenum><pagenum page=\"normal\">xii</pagenum>"
                                 "<pagenum>7</pagenum><p>text</p></level1></bodymatter>")),
              3);
    struct SPage
    {
        const char* label;
        const char* type;
        int value;
        int autoNumber;
    };
    // Page 12 is a plain number and keeps its value. The normal page "xii" has no such number, so
    // it gets the one after the page before it, 12 + 1 = 13, and is marked as numbered
    // automatically. The front page "iv" keeps 0 and no mark.
    const SPage expected[] = {
        {"iv", "front", 0, 0},
        {"12", "normal", 12, 0},
        {"xii", "normal", 13, 1},
        {"7", "normal", 0, 0},
    };
    // Must hold before the loop, which reads four pages by index.
    ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(expected[i].label);
        const CPagePoint* page = m_pDoc->m_pageMap.GetAt(i);
        EXPECT_EQ(page->m_label.m_bstrText, QLatin1String(expected[i].label));
        EXPECT_EQ(page->m_bstrType, QLatin1String(expected[i].type));
        EXPECT_EQ(page->m_nValue, expected[i].value);
        EXPECT_EQ(page->m_bAutoNumber, expected[i].autoNumber);
        // Each page names the nav point of the level it stands in: the first page lies in the
        // front matter's level, np_0001, the other three in the body's, np_0002.
        EXPECT_EQ(page->m_bstrMapRef, QStringLiteral("np_000%1").arg(i == 0 ? 1 : 2));
    }
    // The custom test is declared in the SMIL file and the NCX and marks every page-number par.
    CSmil& smil = *m_pDoc->m_pSmil;
    ASSERT_EQ(smil.m_tests.GetSize(), 1);
    EXPECT_EQ(smil.m_tests.GetAt(0).GetId(), QStringLiteral("pagenum"));
    EXPECT_EQ(smil.m_tests.GetAt(0).GetTitle(), QStringLiteral("Page Numbers"));
    CCustomTestList ncxTests;
    m_pDoc->m_pNcx->ReadCustomTests(ncxTests);
    ASSERT_EQ(ncxTests.GetSize(), 1);
    EXPECT_EQ(ncxTests.GetAt(0).GetId(), QStringLiteral("pagenum"));
    // Counted because the loop alone would also pass if no par had the class. The total must equal
    // the number of pages.
    int marked = 0;
    for (const CXmlNode& par : smil.ElementsNamed("par"))
        if (smil.GetAttribute(par, QStringLiteral("class")) == QLatin1String("pagenum"))
        {
            EXPECT_EQ(smil.GetAttribute(par, QStringLiteral("customTest")), QStringLiteral("pagenum"));
            ++marked;
        }
    EXPECT_EQ(marked, 4);
    // With pages, each level's point names the first par of its seq.
    EXPECT_EQ(Point(1)->m_bstrContent, QStringLiteral("t.smil#par_0001"));
}

TEST_F(CBookGeneratorTest, ImagesAreListedOnceWithTheirRegisteredType)
{
    // Seven img elements give five manifest items. The second "pics/a.jpg" is the same file again,
    // and "dir.v2/noext" has no extension, the dot being in the folder's name. Capitals in an
    // extension do not matter for the type, but the path keeps them. The test creates none of
    // these files, so the type comes from the name alone.
    ASSERT_EQ(
        GenerateFrom(QStringLiteral("<bodymatter><level1><h1>H</h1>"
                                    "<imggroup><img src=\"pics/a.jpg\" alt=\"a\"/></imggroup>"
                                    "<imggroup><img src=\"pics/a.jpg\" alt=\"again\"/></imggroup>"
                                    "<imggroup><img src=\"B.PNG\" alt=\"b\"/><img src=\"c.Gif\" alt=\"c\"/>"
                                    "<img src=\"d.svg\" alt=\"d\"/><img src=\"e.tiff\" alt=\"e\"/>"
                                    "<img src=\"dir.v2/noext\" alt=\"f\"/></imggroup>"
                                    "</level1></bodymatter>")),
        2);
    CManifestList manifest;
    m_pDoc->m_pPackage->GetManifest(manifest);
    QStringList images;
    // The manifest also lists the book's own files; the id prefix picks out the images, and their
    // numbers show the order in which they were met.
    for (const CManifestItem& row : manifest)
        if (row.m_strId.startsWith(QLatin1String("image")))
            images.append(row.m_strId + QLatin1Char(' ') + row.m_strHref + QLatin1Char(' ') +
                          row.m_strMediaType);
    EXPECT_EQ(images, (QStringList{QStringLiteral("image_0001 pics/a.jpg image/jpeg"),
                                   QStringLiteral("image_0002 B.PNG image/png"),
                                   QStringLiteral("image_0003 c.Gif image/gif"),
                                   QStringLiteral("image_0004 d.svg image/svg+xml"),
                                   QStringLiteral("image_0005 e.tiff image/tiff")}));
}

TEST_F(CBookGeneratorTest, EarlierSmilReferencesOfTheTextAreForgotten)
{
    // The two old references cover both outcomes: the doctitle gets no par, so its reference has
    // to disappear, and the heading's has to be replaced by the new one.
    ASSERT_EQ(GenerateFrom(
                  QStringLiteral("<frontmatter><doctitle smilref=\"old.smil#t1\">T</doctitle></frontmatter>"
                                 "<bodymatter><level1><h1 id=\"h\" smilref=\"old.smil#x\">H</h1>"
                                 "</level1></bodymatter>")),
              2);
    const QString xml = m_pDoc->m_pText->GetXml();
    EXPECT_FALSE(xml.contains(QStringLiteral("old.smil"))) << xml.toStdString();
    EXPECT_EQ(TextAttribute(QStringLiteral("h"), QStringLiteral("smilref")),
              QStringLiteral("t.smil#par_0001"));
    // The text was changed in memory only, so it has to count as modified.
    EXPECT_TRUE(m_pDoc->m_pText->IsModified());
}

TEST_F(CBookGeneratorTest, ATextWithoutTitleIsNamedAfterItsFile)
{
    // With neither doctitle nor heading, the base name of t.xml is the last source for the title
    // and the identifier. The label of a level without heading is not taken for a title.
    ASSERT_EQ(GenerateFrom(QStringLiteral("<bodymatter><level1><p>no heading</p></level1></bodymatter>")), 2);
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("t"));
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("t"));
    EXPECT_EQ(Point(1)->m_label.m_bstrText, QStringLiteral("(NO HEADING TEXT)"));
}

// The identifier is the title's, unless another book of the shelf has it: the shelf keeps each book's marks
// under its identifier alone, so two books of one identifier would share (and overwrite) their marks.
TEST_F(CBookGeneratorTest, TheIdentifierIsUniqueOnTheShelf)
{
    // The path this book's own package will have. A shelf entry with this path is the book itself;
    // "other" has the same file name in another folder and is a different book.
    const QString package = m_strFolder + QStringLiteral("t.opf");
    const QString other = m_strFolder + QStringLiteral("elsewhere/t.opf");
    struct SRow
    {
        const char* name;
        std::vector<std::pair<QString, QString>> shelf; // identifier and package of each entry
        const char* uid;
        // Only an entry that belongs to this very book is taken off the shelf; entries of other
        // books stay.
        int nEntriesLeft;
    };
    // The number added to a taken identifier starts at 2 and goes up until it is free: with
    // My_Book and My_Book_2 on the shelf, the book becomes My_Book_3. The entry of My_Book_2 has
    // no package path and still counts as another book.
    const SRow rows[] = {
        {"an empty shelf", {}, "My_Book", 0},
        {"another book of the identifier", {{QStringLiteral("My_Book"), other}}, "My_Book_2", 1},
        {"two others",
         {{QStringLiteral("My_Book"), other}, {QStringLiteral("My_Book_2"), QString()}},
         "My_Book_3",
         2},
        {"this book's own entry, whose marks go", {{QStringLiteral("My_Book"), package}}, "My_Book", 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CBookShelf shelf;
        for (const auto& [uid, path] : row.shelf)
        {
            auto item = std::make_unique<CBookShelfItem>();
            item->m_bstrTitle = QStringLiteral("My Book");
            item->m_bstrUid = uid;
            item->m_bstrPath = path;
            shelf.InsertItemAtTop(std::move(item));
        }
        // The application only borrows the shelf, which is a local of this pass. The pointer has
        // to be cleared before the pass ends, or it would point at a destroyed object.
        m_fakes.application.m_pBookShelf = &shelf;
        // A new document has no identifier yet. Reusing the last one would pass its identifier on
        // as given, and the title would not be used.
        m_pDoc = std::make_unique<CLektoDoc>();
        // The text has a doctitle but no level, so the root is the only point. A failed EXPECT
        // lets the pass go on to clear the shelf pointer; a failed ASSERT would leave the test
        // before that.
        EXPECT_EQ(GenerateFrom(QStringLiteral("<frontmatter><doctitle>My Book</doctitle></frontmatter>")), 1);
        EXPECT_EQ(m_pDoc->m_bstrUid, QLatin1String(row.uid));
        EXPECT_EQ(shelf.GetItemCount(), row.nEntriesLeft);
        m_fakes.application.m_pBookShelf = nullptr;
    }

    // The marks the shelf file keeps for a book taken off it belong to that book too.
    CBookShelf shelf;
    // The set is marked as removed but its identifier still counts as taken, so the new book moves
    // on to the number 2.
    ASSERT_TRUE(
        shelf.LoadXml(QStringLiteral("<bookshelf><searchPaths/><collection><bookmarkSet uid=\"My_Book\" "
                                     "removed=\"yes\"><title>My Book</title></bookmarkSet></collection>"
                                     "</bookshelf>")));
    m_fakes.application.m_pBookShelf = &shelf;
    m_pDoc = std::make_unique<CLektoDoc>();
    EXPECT_EQ(GenerateFrom(QStringLiteral("<frontmatter><doctitle>My Book</doctitle></frontmatter>")), 1);
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("My_Book_2"));
    m_fakes.application.m_pBookShelf = nullptr;
}

TEST_F(CBookGeneratorTest, AnIdentifierTheCallerGaveIsKept)
{
    // Set before the generation, which uses it in place of one made from the title. It is still
    // brought into the form of an identifier: the blank becomes an underscore.
    m_pDoc->m_bstrUid = QStringLiteral("isbn 978");
    ASSERT_EQ(GenerateFrom(QStringLiteral("<frontmatter><doctitle>Title</doctitle></frontmatter>")), 1);
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("isbn_978"));
}

} // namespace
