// The dtbook text document: opening and saving, the current element, finding by id and by text, element
// text, merging and deleting (also of the current element), pre conversion, line-break repair, title and
// authors, and the sample book's dtbook.

#include "model/common/prompt.h"
#include "model/text/booktext.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/model/text/texttestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{
// Chapters with nested levels, texts with and without SMIL references, a sentence without id.
const QString kBook = QStringLiteral(R"(    <frontmatter>
      <doctitle id="t" smilref="s.smil#t">Book Title</doctitle>
      <docauthor id="au1">Ann Author</docauthor>
      <docauthor id="au2"> </docauthor>
      <docauthor id="au3">Bo Writer</docauthor>
    </frontmatter>
    <bodymatter>
      <level1 id="l1">
        <h1 id="h1" smilref="s.smil#h1"><sent id="s1">Chapter One</sent></h1>
        <p id="p1" smilref="s.smil#p1">A</p>
        <level2 id="l2">
          <h2 id="h2">Section</h2>
          <p id="p3">C <em id="em1">emph</em> tail</p>
          <p id="empty"/>
          <level3 id="l3">
            <h3 id="h3">Deep</h3>
            <p id="p4" smilref="s.smil#p4">Chapter in deep</p>
          </level3>
        </level2>
      </level1>
      <level1 id="l1b">
        <h1 id="h1b" smilref="s.smil#h1b">Chapter Two</h1>
        <p id="p5"><sent id="s5" smilref="s.smil#s5">text five</sent></p>
        <p id="p6"><sent smilref="s.smil#s6">sentence without id</sent></p>
        <p id="p7">chapter without reference</p>
        <p id="p8" smilref="s.smil#p8">last chapter words</p>
      </level1>
    </bodymatter>)");

// The message recorder m_prompt and the folder m_folder come from the base class. GoogleTest
// builds a new fixture object for each test, but the cases of a loop inside one test share it.
class BookTextTest : public CTextTest
{
protected:
    // Inside the fixture this name hides the free Id of the SMIL helpers, which takes a CSmil, so
    // the tests can use the same short call for a text document.
    QString Id(CBookText& text, const CXmlNode& node) { return IdOf(text, node); }
};

TEST_F(BookTextTest, NewTextHoldsTheTemplateWithoutRearmatter)
{
    CBookText text;
    EXPECT_EQ(text.GetPath(), QStringLiteral("#8529"));
    // Filling a new document from the template does not count as an edit.
    EXPECT_FALSE(text.IsModified());
    CXmlNode node;
    EXPECT_EQ(text.SelectSingleNode(QStringLiteral("/dtbook/book/bodymatter"), node), 1);
    // SelectSingleNode returns 0 when nothing matches and 1 when it has set the node, so the
    // return value is what tells the two apart.
    EXPECT_EQ(text.SelectSingleNode(QStringLiteral("//rearmatter"), node), 0);
    EXPECT_EQ(text.GetAttribute(text.GetDocumentElement(), QStringLiteral("version")),
              QStringLiteral("2005-2"));
    // A template-built text has no file to be saved to.
    EXPECT_EQ(text.SaveText(QString()), 0);
}

TEST_F(BookTextTest, OpenChoosesLoadOrImportByName)
{
    // bImport tells which way the name has to lead: through the HTML import, which gives the text
    // a new path, or through a plain load, which keeps the path.
    struct SCase
    {
        const char* name;
        bool bImport;
    } cases[] = {{"Story.HTML", true}, {"notes.htm", true}, {"page.xhtml", true}, {"book.xml", false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the cases, so messages of an earlier one would otherwise make
        // the check for no messages fail here.
        m_prompt.Clear();
        // Each case writes the same dtbook source, so the name alone decides between import and
        // load. Story.HTML shows that the ending is recognised in capitals too. The base names
        // differ, so no import meets an existing XML file and has to ask.
        const QString path = Write(QLatin1String(c.name), DtbookText(kBook));
        CBookText text;
        const int result = text.Open(path);
        if (c.bImport)
        {
            // Imported: the text takes "<name>.xml" beside the HTML file, its letter case kept.
            EXPECT_GT(result, 0);
            EXPECT_TRUE(m_prompt.Texts().isEmpty());
            QString base = path;
            // Cutting at the last dot turns Story.HTML into Story, to which .xml is added; the
            // capital S has to survive.
            base.truncate(base.lastIndexOf(QLatin1Char('.')));
            EXPECT_EQ(text.GetPath(), base + QStringLiteral(".xml"));
        }
        else
        {
            EXPECT_GT(result, 0);
            EXPECT_TRUE(m_prompt.Texts().isEmpty());
            EXPECT_EQ(text.GetPath(), QFileInfo(path).absoluteFilePath());
            EXPECT_FALSE(text.IsModified());
        }
    }
}

TEST_F(BookTextTest, AFailedImportSaysSo)
{
    // The file is never written, so the import fails at reading. Open returns 0 and gives one
    // message, which holds the path twice: in the line about the import and in the line with the
    // reason.
    const QString path = m_folder + QStringLiteral("missing.html");
    CBookText text;
    EXPECT_EQ(text.Open(path), 0);
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_EQ(m_prompt.Texts().front(), QStringLiteral("ERROR! Failed to import HTML from '") + path +
                                            QStringLiteral("'.\nCannot read '") + path +
                                            QStringLiteral("': the file does not exist."));
}

TEST_F(BookTextTest, ImportedTextPathKeepsCaseAndAsksBeforeReplacing)
{
    // With no Story.xml in the folder the name is free and no question is asked.
    EXPECT_EQ(CBookText::ImportedTextPath(m_folder + QStringLiteral("Story.HTML")),
              m_folder + QStringLiteral("Story.xml"));
    EXPECT_TRUE(m_prompt.Texts().isEmpty());

    // Both the plain name and the first numbered one are taken now, so that a refused replacement
    // has to look further than Story-2.xml.
    Write(QStringLiteral("Story.xml"), QStringLiteral("<old/>"));
    Write(QStringLiteral("Story-2.xml"), QStringLiteral("<old/>"));
    // The answer is set before the call that asks. No leads to the first free number: Story-2.xml
    // exists, so the result is Story-3.xml.
    m_prompt.Answer(EPromptAnswer::No);
    EXPECT_EQ(CBookText::ImportedTextPath(m_folder + QStringLiteral("Story.HTML")),
              m_folder + QStringLiteral("Story-3.xml"));
    // Yes gives the plain name back although the file exists.
    m_prompt.Answer(EPromptAnswer::Yes);
    EXPECT_EQ(CBookText::ImportedTextPath(m_folder + QStringLiteral("Story.HTML")),
              m_folder + QStringLiteral("Story.xml"));
    // Three calls, two questions: the first call found a free name, and passing over Story-2.xml
    // did not raise a question of its own.
    EXPECT_EQ(m_prompt.Texts().size(), 2);
}

TEST_F(BookTextTest, FindNodeById)
{
    CBookText text;
    OpenText(text, DtbookText(kBook));
    struct SCase
    {
        const char* name;
        const char* current; // null: no current node
        const char* id;
        const char* expected; // the id of the element found; null: none
    } cases[] = {
        {"forward from the current element", "h1", "p3", "p3"},
        {"behind the current element", "p8", "p1", "p1"},
        {"without a current element", nullptr, "p4", "p4"},
        {"a level gives its first child element", nullptr, "l2", "h2"},
        {"a level inside the current element's level", "h1", "l3", "h3"},
        {"unknown id", "h1", "nothing", nullptr},
        {"quotes cannot change the expression", "h1", "\"] | //*[@id=\"p1", nullptr},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One document serves all cases, so each sets its own start; a null node clears the one
        // left by the case before.
        text.SetCurrentNode(c.current ? ElementById(text, QLatin1String(c.current)) : CXmlNode());
        const CXmlNode found = text.FindNodeById(QString::fromUtf8(c.id));
        if (c.expected)
            EXPECT_EQ(Id(text, found), QLatin1String(c.expected));
        else
            EXPECT_TRUE(found.IsNull());
    }
}

TEST_F(BookTextTest, FindNodeByIdOnLevelheading)
{
    CBookText text;
    // This source uses the element names level and levelhd where kBook has level1 and h1.
    OpenText(text, Dtbook110Text(
                       QStringLiteral("<bodymatter>\n<level id=\"lv\">\n<levelhd id=\"lh\">Head</levelhd>\n"
                                      "<p id=\"q\">x</p>\n</level>\n</bodymatter>"),
                       QStringLiteral("<title>T</title>")));
    // A heading is found by its own id, while the id of its level gives the level's first child
    // element, which is the same heading.
    EXPECT_EQ(Id(text, text.FindNodeById(QStringLiteral("lh"))), QStringLiteral("lh"));
    EXPECT_EQ(Id(text, text.FindNodeById(QStringLiteral("lv"))), QStringLiteral("lh"));
}

TEST_F(BookTextTest, CurrentNodeIsTheElementOfAnId)
{
    CBookText text;
    OpenText(text, DtbookText(kBook));
    text.SetCurrentNode(ElementById(text, QStringLiteral("p3")));
    EXPECT_EQ(Id(text, text.GetCurrentNode()), QStringLiteral("p3"));
    // The text of an element includes that of its descendants: "C ", "emph" and " tail" are joined
    // in document order.
    EXPECT_EQ(text.GetCurrentText(), QStringLiteral("C emph tail"));
    // A level does not become current itself. As with FindNodeById, its first child element takes
    // its place, here the heading h1b.
    text.SetCurrentNode(ElementById(text, QStringLiteral("l1b")));
    EXPECT_EQ(Id(text, text.GetCurrentNode()), QStringLiteral("h1b"));

    CXmlNode withoutId;
    ASSERT_EQ(text.SelectSingleNode(QStringLiteral("//sent[not(@id)]"), withoutId), 1);
    // An element without id is not accepted here: the current node, h1b until now, becomes null
    // and the current text empty. FindText differs, as it can make such an element current when
    // that carries a SMIL reference.
    text.SetCurrentNode(withoutId);
    EXPECT_TRUE(text.GetCurrentNode().IsNull());
    EXPECT_TRUE(text.GetCurrentText().isEmpty());

    // The sentence s1 has no smilref of its own, so the reference comes from the heading h1 around
    // it. For p3 neither the paragraph nor the levels above it have one, and the result is empty.
    EXPECT_EQ(text.GetSmilRef(ElementById(text, QStringLiteral("s1"))), QStringLiteral("s.smil#h1"));
    EXPECT_EQ(text.GetSmilRef(ElementById(text, QStringLiteral("p3"))), QString());
    // Moving the current element and reading references are not edits.
    EXPECT_FALSE(text.IsModified());
}

TEST_F(BookTextTest, FindText)
{
    CBookText text;
    OpenText(text, DtbookText(kBook));
    // The result tells whether a hit was found, currentAfter where the document then stands. The
    // two are independent: a hit can leave the current element as it was.
    struct SCase
    {
        const char* name;
        const char* current; // null: none
        const char* search;
        bool bForward;
        bool bMatchCase;
        int result;
        const char* currentAfter; // the id of the current element afterwards; "" none
    } cases[] = {
        {"case ignored", nullptr, "CHAPTER", true, false, 1, "h1"},
        {"case matched", nullptr, "CHAPTER", true, true, 0, ""},
        {"forward from the current element", "h1", "chapter", true, false, 1, "p4"},
        {"backward takes the nearest hit", "s5", "chapter", false, false, 1, "h1b"},
        {"a hit without reference leaves the current element", "p6", "chapter", true, false, 1, "p6"},
        {"nothing after the last hit", "p8", "chapter", true, false, 0, "p8"},
    };
    // In the first case the hit lies in s1, but h1 carries the reference and becomes current. From
    // h1 its own text is skipped, so p4 is next. Backward from s5 the nearest hit is h1b, not p4.
    // From p6 the hit is p7, which has no reference, so the result is 1 and p6 stays. From p8 its
    // own "chapter" does not count, and the result is 0.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        text.SetCurrentNode(c.current ? ElementById(text, QLatin1String(c.current)) : CXmlNode());
        // The empty second argument means that no SMIL reference is given, so the search starts
        // from the current element, or from the top when there is none.
        EXPECT_EQ(text.FindText(QLatin1String(c.search), QString(), c.bForward, c.bMatchCase), c.result);
        EXPECT_EQ(Id(text, text.GetCurrentNode()), QLatin1String(c.currentAfter));
    }
}

TEST_F(BookTextTest, FindTextGoesOnFromAReferenceWithoutId)
{
    CBookText text;
    OpenText(text, DtbookText(kBook));
    // The search starts at s5, just before the sentence without id, which has to be the first hit.
    text.SetCurrentNode(ElementById(text, QStringLiteral("s5")));
    ASSERT_EQ(text.FindText(QStringLiteral("without id"), QString(), true, false), 1);
    // The sentence carrying the reference is current although it has no id ...
    EXPECT_EQ(text.GetSmilRef(text.GetCurrentNode()), QStringLiteral("s.smil#s6"));
    EXPECT_EQ(text.GetCurrentText(), QStringLiteral("sentence without id"));
    // ... so that the next search goes on from there rather than from the top.
    ASSERT_EQ(text.FindText(QStringLiteral("words"), QString(), true, false), 1);
    EXPECT_EQ(Id(text, text.GetCurrentNode()), QStringLiteral("p8"));
    // Backward from p8 the word is met in "Chapter Two", which shows that p8 had become the start.
    ASSERT_EQ(text.FindText(QStringLiteral("two"), QString(), false, false), 1);
    EXPECT_EQ(Id(text, text.GetCurrentNode()), QStringLiteral("h1b"));
    // A given SMIL reference names the element the search starts from.
    ASSERT_EQ(text.FindText(QStringLiteral("chapter"), QStringLiteral("s.smil#h1"), true, false), 1);
    // The result tells the two starts apart. From the current h1b the next hit would be p7, which
    // has no reference, and h1b would stay current; from h1 the next one is p4.
    EXPECT_EQ(Id(text, text.GetCurrentNode()), QStringLiteral("p4"));
}

TEST_F(BookTextTest, SetElementTextChangesTheFirstTextOnly)
{
    CBookText text;
    OpenText(text, DtbookText(kBook));
    const CXmlNode p3 = ElementById(text, QStringLiteral("p3"));
    // The paragraph holds "C ", the em element and " tail". Only the first text node is replaced,
    // so the inline element and the text after it survive.
    text.SetElementText(QStringLiteral("New "), p3);
    EXPECT_EQ(text.GetTextContent(p3), QStringLiteral("New emph tail"));
    EXPECT_EQ(text.GetNodeName(text.GetFirstChildElement(p3)), QStringLiteral("em"));
    EXPECT_TRUE(text.IsModified());

    const CXmlNode empty = ElementById(text, QStringLiteral("empty"));
    // This element has no text node to change, so one has to be made.
    text.SetElementText(QStringLiteral("filled"), empty);
    EXPECT_EQ(text.GetTextContent(empty), QStringLiteral("filled"));

    text.SetCurrentNode(ElementById(text, QStringLiteral("p1")));
    // Without a node argument the change goes to the current element.
    text.SetElementText(QStringLiteral("current"));
    EXPECT_EQ(text.GetCurrentText(), QStringLiteral("current"));
}

// Paragraphs laid out as books are, so that blank text lies between them.
const QString kMergeBook = QStringLiteral(R"(    <bodymatter>
      <level1 id="l1">
        <h1 id="h1"><sent id="hs">Heading</sent></h1>
        <p id="a">A</p>
        <p id="b">B</p>
        <p id="c">C</p>
        <h2 id="h2">Next</h2>
      </level1>
    </bodymatter>)");

TEST_F(BookTextTest, MergeTable)
{
    // Direction 1 merges the source into the text before it, 0 into the element after it. A result
    // of 0 means that there was nothing to merge with; the target is then the source itself, whose
    // text must be as before.
    struct SCase
    {
        const char* name;
        const char* source;
        int direction;
        int result;
        const char* target;     // the id of the element that holds the text afterwards
        const char* targetText; // its text content afterwards
    } cases[] = {
        {"back joins with one blank", "b", 1, 1, "a", "A B"},
        {"forward into an element of the same name", "a", 0, 1, "b", "AB"},
        {"forward into another element", "c", 0, 1, "h2", "CNext"},
        {"back with no text before", "h1", 1, 0, "h1", "Heading"},
        {"forward with no element after", "h2", 0, 0, "h2", "Next"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Saved and opened again: the file carries the line breaks between the elements.
        CBookText original;
        OpenText(original, DtbookText(kMergeBook));
        const QString path = m_folder + QStringLiteral("merge.xml");
        ASSERT_EQ(original.SaveText(path), 1);
        // A precondition of the cases below: the blank text between the paragraphs must really be
        // in the file, or the merge would not have to pass over it. Either form of line break will
        // do.
        ASSERT_TRUE(ReadTextFile(path).contains(QStringLiteral("</p>\r\n        <p id=\"b\">")) ||
                    ReadTextFile(path).contains(QStringLiteral("</p>\n        <p id=\"b\">")));

        CBookText text;
        ASSERT_GT(text.Open(path), 0);
        const CXmlNode source = ElementById(text, QLatin1String(c.source));
        // Back, b goes into a with a blank between them, "A B". Forward, a goes into b with none,
        // "AB". The paragraph c and the heading h2 have different names, so c moves whole into h2,
        // which then reads "CNext".
        EXPECT_EQ(text.MergeText(CXmlNode(), source, c.direction), c.result);
        // A merge that was refused must not mark the text as changed.
        EXPECT_EQ(text.IsModified(), c.result == 1);
        EXPECT_EQ(text.GetTextContent(ElementById(text, QLatin1String(c.target))),
                  QLatin1String(c.targetText));
        if (c.result == 1)
        {
            // Saving and loading once more checks that the merged text reaches the file in the
            // same form, not only the tree in memory.
            ASSERT_EQ(text.SaveText(path), 1);
            CBookText reloaded;
            ASSERT_GT(reloaded.Open(path), 0);
            EXPECT_EQ(reloaded.GetTextContent(ElementById(reloaded, QLatin1String(c.target))),
                      QLatin1String(c.targetText));
            // SelectNodes returns the number of matches, so an element left behind or doubled by
            // the merge would show up in the count.
            CXmlNodeList sources;
            const int count = reloaded.SelectNodes(
                QStringLiteral("//*[@id=\"") + QLatin1String(c.source) + QStringLiteral("\"]"), sources);
            // Only a source that moved whole into another element is still there, inside it.
            EXPECT_EQ(count, QLatin1String(c.target) == QLatin1String("h2") ? 1 : 0);
        }
        else
            EXPECT_FALSE(ElementById(text, QLatin1String(c.source)).IsNull());
    }
}

TEST_F(BookTextTest, MergeForwardIntoAnotherElementMakesTheSourceItsFirstChild)
{
    CBookText text;
    OpenText(text, DtbookText(kMergeBook));
    ASSERT_EQ(text.MergeText(CXmlNode(), ElementById(text, QStringLiteral("c")), 0), 1);
    const CXmlNode h2 = ElementById(text, QStringLiteral("h2"));
    // The source comes before the heading's own text, which is why that heading reads "CNext" in
    // the table above.
    EXPECT_EQ(Id(text, text.GetFirstChild(h2)), QStringLiteral("c"));
}

// Removing the current element, or what holds it, leaves no current node in a detached tree: every later
// read, search and rendering works on the text as it is (run under AddressSanitizer).
TEST_F(BookTextTest, EditsOfTheCurrentElementMoveOrClearIt)
{
    struct SCase
    {
        const char* name;
        const char* current;
        const char* source; // merged (direction) or, with direction -1, deleted by id
        int direction;
        const char* currentAfter; // "" none
    } cases[] = {
        {"merge back of the current element", "b", "b", 1, "a"},
        {"merge forward of the current element", "a", "a", 0, "b"},
        {"merge of the element holding the current one", "hs", "h1", 0, "hs"},
        {"merge forward moving the current element whole", "c", "c", 0, "c"},
        {"delete of the current element", "b", "b", -1, ""},
        {"delete of the level holding the current element", "hs", "l1", -1, ""},
        {"delete elsewhere", "a", "c", -1, "a"},
    };
    // When the current element is dissolved by a merge, the one that took its text becomes
    // current: a for b backward, b for a forward. When it is moved whole, alone or inside its
    // parent, it stays current: c goes into h2, and hs goes along with h1 into the paragraph a. A
    // deletion leaves no current element if that was removed, and does not touch it otherwise.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBookText text;
        OpenText(text, DtbookText(kMergeBook));
        text.SetCurrentNode(ElementById(text, QLatin1String(c.current)));
        // The start has to be in place first, or the check after the edit would say nothing about
        // the move.
        ASSERT_EQ(Id(text, text.GetCurrentNode()), QLatin1String(c.current));
        // Deleting by a level's id removes the level's first child element, so l1 takes away h1
        // and with it the current sentence hs.
        if (c.direction < 0)
            text.DeleteNodeById(QLatin1String(c.source));
        else
            ASSERT_EQ(text.MergeText(CXmlNode(), ElementById(text, QLatin1String(c.source)), c.direction), 1);
        EXPECT_EQ(Id(text, text.GetCurrentNode()), QLatin1String(c.currentAfter));
        // An element that was taken out of the tree on its own would have no parent any more.
        if (!text.GetCurrentNode().IsNull())
        {
            EXPECT_TRUE(text.GetParentNode(text.GetCurrentNode()));
        }
        // The results of these calls are not compared: reading, searching and rendering only have
        // to get through the edited tree without touching a removed node.
        text.GetCurrentText();
        text.FindNodeById(QStringLiteral("h2"));
        text.FindText(QStringLiteral("next"), QString(), true, false);
        QString html;
        text.GetBookHtml(html);
        EXPECT_TRUE(text.IsModified());
    }
}

TEST_F(BookTextTest, DeleteNodeById)
{
    CBookText text;
    OpenText(text, DtbookText(kBook));
    text.DeleteNodeById(QStringLiteral("l2")); // a level's id removes its first child element
    EXPECT_TRUE(ElementById(text, QStringLiteral("h2")).IsNull());
    EXPECT_FALSE(ElementById(text, QStringLiteral("l2")).IsNull());
    // Only the heading went; the level and the paragraphs beside the heading are kept.
    EXPECT_FALSE(ElementById(text, QStringLiteral("p3")).IsNull());
    EXPECT_TRUE(text.IsModified());
    // The flag is cleared so that the next call can be judged by itself: an unknown id removes
    // nothing and must not set it again.
    text.SetModified(false);
    text.DeleteNodeById(QStringLiteral("nothing"));
    EXPECT_FALSE(text.IsModified());
}

TEST_F(BookTextTest, PreBecomesLinesKeepingItsAttributes)
{
    CBookText text;
    OpenText(text, DtbookText(QStringLiteral(
                       "<bodymatter><level1 id=\"l\"><pre id=\"pre1\" smilref=\"s.smil#pre\" "
                       "xml:lang=\"fr\">x\ny\n<code id=\"c1\">z</code></pre></level1></bodymatter>")));
    // The pre element is converted while the file is opened, and that alone does not mark the text
    // as modified.
    EXPECT_FALSE(text.IsModified());
    CXmlNode node;
    EXPECT_EQ(text.SelectSingleNode(QStringLiteral("//pre"), node), 0);
    // The div takes over the id, the reference and the language, so what points to the old element
    // still finds its text. The class keeps the name of the element it replaces.
    const CXmlNode div = ElementById(text, QStringLiteral("pre1"));
    EXPECT_EQ(text.GetLocalName(div), QStringLiteral("div"));
    EXPECT_EQ(text.GetAttribute(div, QStringLiteral("class")), QStringLiteral("pre"));
    EXPECT_EQ(text.GetAttribute(div, QStringLiteral("smilref")), QStringLiteral("s.smil#pre"));
    EXPECT_EQ(text.GetAttribute(div, QStringLiteral("xml:lang")), QStringLiteral("fr"));
    // The new element must be in the dtbook namespace; one made without it would not be a dtbook
    // element.
    EXPECT_EQ(text.GetNamespaceUri(div), QStringLiteral("http://www.daisy.org/z3986/2005/dtbook/"));

    CXmlNodeList children;
    // The query is relative to the div and takes its direct children. The text "x", break, "y",
    // break, then code gives three: a line for x, a line for y and a div for the code element.
    ASSERT_EQ(text.SelectNodes(QStringLiteral("*"), children, div), 3);
    EXPECT_EQ(text.GetLocalName(children[0]), QStringLiteral("line"));
    EXPECT_EQ(text.GetTextContent(children[0]), QStringLiteral("x\n"));
    EXPECT_EQ(text.GetLocalName(children[1]), QStringLiteral("line"));
    // The line before a nested element ends without its break, while the line before another line
    // keeps it.
    EXPECT_EQ(text.GetTextContent(children[1]), QStringLiteral("y"));
    // The nested code element is treated like the pre: a div with the old name as its class and
    // the old id, and its text "z" in a line inside it.
    EXPECT_EQ(text.GetLocalName(children[2]), QStringLiteral("div"));
    EXPECT_EQ(text.GetAttribute(children[2], QStringLiteral("class")), QStringLiteral("code"));
    EXPECT_EQ(IdOf(text, children[2]), QStringLiteral("c1"));
    const CXmlNode codeLine = text.GetFirstChildElement(children[2]);
    EXPECT_EQ(text.GetLocalName(codeLine), QStringLiteral("line"));
    EXPECT_EQ(text.GetTextContent(codeLine), QStringLiteral("z"));
}

TEST_F(BookTextTest, FixBreaks)
{
    CBookText text;
    OpenText(text, DtbookText(QStringLiteral(R"(    <bodymatter>
      <level1 id="l">
        <p id="first"><br id="br1"/>text after</p>
        <p id="para">para <em id="e">end</em></p>
        <div id="d">
          <br id="br2"/>
        </div>
      </level1>
    </bodymatter>)")));
    // Two breaks that have to end differently: br1 has text after it in its own paragraph and
    // stays there. br2 is alone in the div d, so it moves to the end of the text before it, which
    // is "end" inside the em element e and not directly in the paragraph.
    text.FixBreaks(text.GetDocumentElement());
    EXPECT_EQ(Id(text, text.GetParentNode(ElementById(text, QStringLiteral("br1")))),
              QStringLiteral("first"));
    const CXmlNode br2 = ElementById(text, QStringLiteral("br2"));
    EXPECT_EQ(Id(text, text.GetParentNode(br2)), QStringLiteral("e"));
    EXPECT_EQ(text.GetNodeValue(text.GetPreviousSibling(br2)), QStringLiteral("end"));
    // The div holds no element once its break has moved away.
    EXPECT_TRUE(text.GetFirstChildElement(ElementById(text, QStringLiteral("d"))).IsNull());
}

TEST_F(BookTextTest, TitleAndAuthors)
{
    {
        CBookText text;
        OpenText(text, DtbookText(kBook));
        EXPECT_EQ(text.GetTitle(), QStringLiteral("Book Title"));
        QStringList names;
        QStringList roles;
        // Three docauthor elements, two authors: the one that holds just a blank is left out. None
        // of them names a role, and each gets "aut".
        EXPECT_EQ(text.GetAuthors(names, roles), 2);
        EXPECT_EQ(names, QStringList({QStringLiteral("Ann Author"), QStringLiteral("Bo Writer")}));
        EXPECT_EQ(roles, QStringList({QStringLiteral("aut"), QStringLiteral("aut")}));
    }
    {
        // The head's title changes, not a title inside a citation; a doctitle is made in the frontmatter.
        CBookText text;
        OpenText(text,
                 Dtbook110Text(QStringLiteral("<frontmatter>\n<docauthor>X</docauthor>\n</frontmatter>\n"
                                              "<bodymatter><p><cite><title>Other</title></cite></p>"
                                              "</bodymatter>"),
                               QStringLiteral("<title>Old</title>")));
        // There is no doctitle in this source, so the title is read from the head.
        EXPECT_EQ(text.GetTitle(), QStringLiteral("Old"));
        text.SetTitle(QStringLiteral("New"), QStringLiteral("s.smil#t"));
        CXmlNode node;
        ASSERT_EQ(text.SelectSingleNode(QStringLiteral("/dtbook/head/title"), node), 1);
        EXPECT_EQ(text.GetTextContent(node), QStringLiteral("New"));
        ASSERT_EQ(text.SelectSingleNode(QStringLiteral("//cite/title"), node), 1);
        EXPECT_EQ(text.GetTextContent(node), QStringLiteral("Other"));
        const CXmlNode doctitle = ElementById(text, QStringLiteral("title"));
        EXPECT_EQ(text.GetNodeName(doctitle), QStringLiteral("doctitle"));
        // The new doctitle comes first in the frontmatter, before the docauthor that was already
        // there.
        EXPECT_EQ(text.GetFirstChild(text.GetParentNode(doctitle)), doctitle);
        EXPECT_EQ(text.GetAttribute(doctitle, QStringLiteral("smilref")), QStringLiteral("s.smil#t"));
        EXPECT_EQ(text.GetTitle(), QStringLiteral("New"));
        EXPECT_TRUE(text.IsModified());
        // The second call finds the doctitle made by the first and changes it in place. As no
        // reference is given this time, the old smilref is removed rather than kept.
        text.SetTitle(QStringLiteral("Newer"));
        EXPECT_FALSE(text.HasAttribute(doctitle, QStringLiteral("smilref")));
    }
    {
        // The template's frontmatter is empty: nothing is made there.
        CBookText text;
        text.SetTitle(QStringLiteral("New"));
        CXmlNode node;
        EXPECT_EQ(text.SelectSingleNode(QStringLiteral("//doctitle"), node), 0);
        // A call that changes nothing must leave the document unmodified.
        EXPECT_FALSE(text.IsModified());
    }
}

TEST_F(BookTextTest, SampleDtbookOpensSavesAndStaysValid)
{
    VX_REQUIRE_FIXTURES();
    CBookText text;
    ASSERT_GT(text.Open(FixtureBookPath(QStringLiteral("z3986-dontworry/07-dtbook.xml"))), 0);
    EXPECT_FALSE(text.IsModified());
    EXPECT_EQ(text.GetTitle(), QStringLiteral("Don't Worry, Be Happy"));
    // Starting from a known element makes the expected hit definite; HAPPY is written in capitals
    // because the search ignores letter case.
    text.SetCurrentNode(ElementById(text, QStringLiteral("dtb9")));
    ASSERT_EQ(text.FindText(QStringLiteral("HAPPY"), QString(), true, false), 1);
    EXPECT_EQ(text.GetSmilRef(text.GetCurrentNode()), QStringLiteral("speechgen0002.smil#tcp12"));

    // The copy goes into the test's folder, so the sample book itself is not overwritten.
    const QString saved = m_folder + QStringLiteral("07-dtbook.xml");
    ASSERT_EQ(text.SaveText(saved), 1);
    CXmlDomDoc check;
    // The content kind is set before the load. A dtbook mixes text and elements in its paragraphs.
    check.SetContentKind(EXmlContent::Mixed);
    EXPECT_GT(check.Load(saved, kXmlLoadValidate | kXmlLoadResolveExternals), 0)
        << m_prompt.Texts().join('\n').toStdString();
    // The recorder was not cleared on the way, so this covers opening, searching and saving as
    // well as the validating load.
    EXPECT_TRUE(m_prompt.Texts().isEmpty());
}
} // namespace
