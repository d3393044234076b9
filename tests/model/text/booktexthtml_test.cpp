// The text views' HTML: which part of the book goes into the segment, the transform chosen by the version
// and kept, the stylesheet link, the debug copies, and the installed transform on the sample book.

#include "model/common/appcore.h"
#include "model/common/logfile.h"
#include "model/common/prompt.h"
#include "model/text/booktext.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/model/text/texttestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{
// Most of the tests below wrap this in a dtbook with DtbookText. It offers a level nested three
// deep, a paragraph straight under bodymatter, a note beside the rearmatter's level, and an id
// that holds a double and a single quote once the parser has read it.
const QString kHtmlBook = QStringLiteral(R"(    <frontmatter>
      <doctitle id="t">Book Title</doctitle>
      <level1 id="f1"><p id="fp">Foreword</p></level1>
    </frontmatter>
    <bodymatter>
      <p id="loose">Outside any level</p>
      <level1 id="l1">
        <h1 id="h1">One</h1>
        <level2 id="l2">
          <h2 id="h2">Two</h2>
          <level3 id="l3">
            <h3 id="h3">Three</h3>
            <p id="p3">Deep <em id="em3">text</em></p>
          </level3>
        </level2>
      </level1>
      <level1 id="l1b">
        <h1 id="h1b">Other</h1>
        <p id="q&quot;'x">Quoted id</p>
      </level1>
    </bodymatter>
    <rearmatter>
      <level1 id="r1"><p id="rp">Rear</p></level1>
      <note id="n1"><p id="np">Note text</p></note>
    </rearmatter>)");

// A transform that names itself and the segment's root namespace, and writes the stylesheet link.
QString MarkerTransform(const QString& marker)
{
    // Text output puts the marker at the very start of the result, so a test can tell by
    // startsWith which transform ran. A document without a namespace shows as empty brackets, as
    // in "old []". The marker is pasted in as it stands, so it must hold no characters that XML
    // would read as markup.
    return QStringLiteral(
               "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
               "<xsl:output method=\"text\"/><xsl:template match=\"/\">") +
           marker +
           QStringLiteral(" [<xsl:value-of select=\"namespace-uri(/*)\"/>] \"twk_base.css\"</xsl:template>"
                          "</xsl:stylesheet>");
}

// The data folder is a setting of the whole program. The fixture notes it before each test, so
// that MakeDataFolder can point it elsewhere and the next test still finds the installed one.
class BookTextHtmlTest : public CTextTest
{
protected:
    void SetUp() override
    {
        CTextTest::SetUp();
        m_installed = TheAppCore().m_strCommonDataFolder;
    }
    // The framework runs this after a failed ASSERT too, so a test that stops early does not leave
    // its own folder behind as the setting.
    void TearDown() override { TheAppCore().m_strCommonDataFolder = m_installed; }
    // A data folder of its own whose res/ holds the given files (name, text).
    QString MakeDataFolder(const QString& name, const QList<QPair<QString, QString>>& files)
    {
        // The slash at the end belongs to the value: paths are built by appending "res/" straight
        // to the folder.
        const QString folder = m_folder + name + QLatin1Char('/');
        // The res folder is made even for an empty file list, so that a test can put its files
        // there later.
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("res")));
        for (const auto& [file, text] : files)
            Write(name + QStringLiteral("/res/") + file, text);
        // The setting stays on this folder until the next call or TearDown. A test that needs the
        // installed files after this must take them from m_installed.
        TheAppCore().m_strCommonDataFolder = folder;
        return folder;
    }

    QString m_installed;
};

// Shows that the current node alone decides the segment. Inside a level it is the whole outermost
// level: from p3, three levels down, it is l1 with all it holds, but not its neighbour l1b.
// Outside a level it is the whole matter, so "loose" brings both l1 and l1b.
TEST_F(BookTextHtmlTest, SegmentTable)
{
    struct SCase
    {
        const char* name;
        const char* current; // null: no current node
        bool bFilled;
        QStringList held;   // ids the segment holds
        QStringList absent; // ids it does not hold
    } cases[] = {
        {"level3 in level2 in level1",
         "p3",
         true,
         {"l1", "l2", "l3", "p3", "em3"},
         {"l1b", "loose", "t", "f1", "r1"}},
        {"bodymatter outside a level", "loose", true, {"loose", "l1", "l1b"}, {"t", "r1"}},
        {"frontmatter outside a level", "t", true, {"t", "f1"}, {"l1", "r1"}},
        {"frontmatter level", "fp", true, {"f1", "fp"}, {"t", "l1"}},
        {"rearmatter level", "rp", true, {"r1", "rp"}, {"n1", "l1", "t"}},
        {"rearmatter outside a level", "np", true, {"r1", "n1", "np"}, {"l1", "t"}},
        {"no current node", nullptr, false, {}, {"l1", "t"}},
    };
    // One text serves all the rows, so a segment must not change its source: a level moved out
    // instead of copied would be absent in a later row.
    CBookText text;
    OpenText(text,
             DtbookText(kHtmlBook, QStringLiteral("<meta id=\"m\" name=\"dc:Title\" content=\"Test\"/>")));
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        text.SetCurrentNode(c.current ? ElementById(text, QLatin1String(c.current)) : CXmlNode());
        CBookText segment;
        // A new text has to bring a document of its own for the segment to be written into.
        // Without one the length stays 0, and the rows that expect a filled segment fail.
        const int length = segment.HasDocument() ? text.GetDocumentSegment(segment) : 0;
        EXPECT_EQ(length > 0, c.bFilled);
        for (const QString& id : c.held)
            EXPECT_FALSE(ElementById(segment, id).IsNull()) << id.toStdString();
        for (const QString& id : c.absent)
            EXPECT_TRUE(ElementById(segment, id).IsNull()) << id.toStdString();
        // The checks that follow look up the current node by its id, which the row without a
        // current node does not have.
        if (!c.bFilled)
            continue;
        EXPECT_FALSE(ElementById(segment, QStringLiteral("m")).IsNull()) << "the head is copied";
        // The segment's current node is the copy of the source's, found again by its id.
        EXPECT_EQ(IdOf(segment, segment.GetCurrentNode()), QLatin1String(c.current));
        // A level goes into the matter it came from, and the segment stays one dtbook of one book.
        CXmlNodeList books;
        EXPECT_EQ(segment.SelectNodes(QStringLiteral("/dtbook/book"), books), 1);
        const CXmlNode copied = ElementById(segment, QLatin1String(c.current));
        CXmlNode matter;
        // Of all the ancestors only the matter has book as its parent. For p3 the path passes over
        // level3, level2 and level1 and gives bodymatter alone, hence the count of 1.
        EXPECT_EQ(segment.SelectSingleNode(QStringLiteral("ancestor::*[parent::book]"), matter, copied), 1);
        CXmlNode original;
        text.SelectSingleNode(QStringLiteral("ancestor::*[parent::book]"), original, text.GetCurrentNode());
        EXPECT_EQ(segment.GetLocalName(matter), text.GetLocalName(original));
        // The copy must keep its namespace as well as its name, because a transform that matches
        // by namespace would pass over elements without it.
        EXPECT_EQ(segment.GetNamespaceUri(copied), QStringLiteral("http://www.daisy.org/z3986/2005/dtbook/"));
    }
    // The segment's rearmatter is the segment's own: new texts still have none.
    CBookText fresh;
    CXmlNode rear;
    EXPECT_EQ(fresh.SelectSingleNode(QStringLiteral("//rearmatter"), rear), 0);
}

TEST_F(BookTextHtmlTest, TextWithoutMatterGivesNothing)
{
    CBookText text;
    OpenText(text, QStringLiteral("<dtbook version=\"2005-2\"><p id=\"x\">No book</p></dtbook>"));
    text.SetCurrentNode(ElementById(text, QStringLiteral("x")));
    // The current node is set, so the 0 below comes from the book that is not there and not from a
    // missing node.
    ASSERT_FALSE(text.GetCurrentNode().IsNull());
    // Filled beforehand to show that a call which gives nothing also empties the caller's string.
    QString html = QStringLiteral("old");
    EXPECT_EQ(text.GetBookHtml(html), 0);
    EXPECT_TRUE(html.isEmpty());
}

TEST_F(BookTextHtmlTest, TransformChosenByVersionAndKept)
{
    // Both transforms are there at once, so the marker shows a choice: version 2005-2 takes
    // dtb2005html.xsl, while 1.1.0 and a text without a version take dtb2html.xsl.
    MakeDataFolder(QStringLiteral("data"), {{QStringLiteral("dtb2005html.xsl"), MarkerTransform("new")},
                                            {QStringLiteral("dtb2html.xsl"), MarkerTransform("old")}});
    const QString book110 =
        QStringLiteral("<bodymatter><level1 id=\"l\"><p id=\"p\">x</p></level1></bodymatter>");
    struct SCase
    {
        const char* name;
        QString xml;
        const char* expected;
    } cases[] = {
        {"2005-2", DtbookText(book110), "new [http://www.daisy.org/z3986/2005/dtbook/]"},
        {"1.1.0", Dtbook110Text(book110, QStringLiteral("<title>T</title>")), "old []"},
        {"no version", Dtbook110Text(book110, QStringLiteral("<title>T</title>"), QString()), "old []"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBookText text;
        OpenText(text, c.xml);
        text.SetCurrentNode(ElementById(text, QStringLiteral("p")));
        QString html;
        EXPECT_GT(text.GetBookHtml(html), 0);
        EXPECT_TRUE(html.startsWith(QLatin1String(c.expected))) << html.toStdString();
    }
    // A second call after the version changed keeps the transform of the first.
    CBookText text;
    OpenText(text, DtbookText(book110));
    text.SetCurrentNode(ElementById(text, QStringLiteral("p")));
    QString html;
    text.GetBookHtml(html);
    OpenText(text, Dtbook110Text(book110, QStringLiteral("<title>T</title>")));
    text.SetCurrentNode(ElementById(text, QStringLiteral("p")));
    text.GetBookHtml(html);
    // Each half proves something: "new" comes from the transform kept since the first call, and
    // the empty brackets show that the second document, which has no namespace, was the one
    // transformed.
    EXPECT_TRUE(html.startsWith(QLatin1String("new []"))) << html.toStdString();
}

TEST_F(BookTextHtmlTest, MissingTransformGivesNothingAndIsLoadedLater)
{
    const QString folder = MakeDataFolder(QStringLiteral("empty"), {});
    CBookText text;
    OpenText(text, DtbookText(kHtmlBook));
    text.SetCurrentNode(ElementById(text, QStringLiteral("p3")));
    QString html;
    EXPECT_EQ(text.GetBookHtml(html), 0);
    EXPECT_TRUE(html.isEmpty());
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("res/dtb2005html.xsl"), MarkerTransform("late")));
    // The same object succeeds once the file is there, so a failed load must not be remembered as
    // the kept transform.
    EXPECT_GT(text.GetBookHtml(html), 0);
    EXPECT_TRUE(html.startsWith(QLatin1String("late"))) << html.toStdString();
}

TEST_F(BookTextHtmlTest, StylesheetLinkResolvesFromAnyFolder)
{
    // Taken from m_installed, as the loop below moves the program's data folder away.
    const QString installed = m_installed + QStringLiteral("res/");
    ASSERT_TRUE(QFileInfo::exists(installed + QStringLiteral("dtb2005html.xsl")))
        << "installed transforms missing in " << installed.toStdString();
    // These names hold characters with a meaning in a URL: a bare # would start a fragment and cut
    // the path short, and a bare % would start an escape.
    for (const QString& name : {QStringLiteral("Program Data"), QStringLiteral("a b#c%d")})
    {
        SCOPED_TRACE(name.toStdString());
        const QString folder = MakeDataFolder(name, {});
        for (const QString& file : {QStringLiteral("dtb2005html.xsl"), QStringLiteral("twk_base.css")})
            ASSERT_TRUE(QFile::copy(installed + file, folder + QStringLiteral("res/") + file));
        CBookText text;
        OpenText(text, DtbookText(kHtmlBook));
        text.SetCurrentNode(ElementById(text, QStringLiteral("p3")));
        QString html;
        ASSERT_GT(text.GetBookHtml(html), 0);
        const QRegularExpression link(QStringLiteral("<link [^>]*href=\"([^\"]*)\""));
        const QRegularExpressionMatch match = link.match(html);
        ASSERT_TRUE(match.hasMatch()) << html.toStdString();
        EXPECT_TRUE(html.contains(QLatin1String("type=\"text/css\"")));
        const QString href = match.captured(1);
        EXPECT_TRUE(href.contains(QLatin1String("%20"))) << href.toStdString();
        EXPECT_FALSE(href.contains(QLatin1Char(' ')));
        // Turning the link back into a path must give the very file in this data folder, which
        // holds only if each special character was escaped once and not twice.
        EXPECT_EQ(QUrl(href).toLocalFile(), folder + QStringLiteral("res/twk_base.css"))
            << href.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QUrl(href).toLocalFile()));
        // A quote right before the file name would be a link left relative, which works only from
        // the folder of the stylesheet.
        EXPECT_FALSE(html.contains(QLatin1String("\"twk_base.css")));
    }
}

TEST_F(BookTextHtmlTest, InstalledTransformKeepsIdsAndQuotedIdsAreSafe)
{
    CBookText text;
    OpenText(text, DtbookText(kHtmlBook));
    // The id holds both kinds of quote, and an XPath 1.0 literal has no way to escape its own, so
    // this id cannot simply be put between quotes in an expression.
    text.SetCurrentNode(ElementById(text, QStringLiteral("q\"'x")));
    ASSERT_EQ(IdOf(text, text.GetCurrentNode()), QStringLiteral("q\"'x"));
    QString html;
    ASSERT_GT(text.GetBookHtml(html), 0);
    for (const char* id : {"l1b", "h1b"})
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"") + QLatin1String(id) + QLatin1Char('"'))) << id;
    // The whole element is compared, so an extra attribute or a namespace declaration on the
    // heading fails here too.
    EXPECT_TRUE(html.contains(QLatin1String("<h1 id=\"h1b\">Other</h1>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QLatin1String("Quoted id")));
    // This word is in l1, while the segment of the quoted id is l1b alone.
    EXPECT_FALSE(html.contains(QLatin1String("Deep")));
    EXPECT_TRUE(html.contains(QLatin1String("<title>Test Book</title>")));
}

TEST_F(BookTextHtmlTest, DebugCopiesOnlyWhileTracing)
{
    const QString temp = TheAppCore().m_strTempFolder;
    ASSERT_FALSE(temp.isEmpty());
    CBookText text;
    OpenText(text, DtbookText(kHtmlBook));
    text.SetCurrentNode(ElementById(text, QStringLiteral("p3")));
    for (int trace : {0, 1})
    {
        SCOPED_TRACE(trace);
        // Old copies are removed in each round, or a file from an earlier run would look like one
        // written now.
        QFile::remove(temp + QStringLiteral("text.xml"));
        QFile::remove(temp + QStringLiteral("text.html"));
        g_bTrace = trace;
        QString html;
        const int length = text.GetBookHtml(html);
        // Switched off before the checks, so that tracing does not stay on for other tests
        // whatever they find.
        g_bTrace = 0;
        EXPECT_GT(length, 0);
        EXPECT_EQ(QFileInfo::exists(temp + QStringLiteral("text.xml")), trace == 1);
        EXPECT_EQ(QFileInfo::exists(temp + QStringLiteral("text.html")), trace == 1);
        if (trace)
        {
            EXPECT_EQ(ReadTextFile(temp + QStringLiteral("text.html")), html);
        }
    }
}

TEST_F(BookTextHtmlTest, SampleDtbookHtmlKeepsEveryIdOfItsSegment)
{
    VX_REQUIRE_FIXTURES();
    CBookText text;
    ASSERT_GT(text.Open(FixtureBookPath(QStringLiteral("z3986-dontworry/07-dtbook.xml"))), 0);
    for (const char* current : {"dtb2", "dtb9", "dtb22"})
    {
        SCOPED_TRACE(current);
        text.SetCurrentNode(ElementById(text, QLatin1String(current)));
        ASSERT_EQ(IdOf(text, text.GetCurrentNode()), QLatin1String(current));
        CBookText segment;
        ASSERT_GT(text.GetDocumentSegment(segment), 0);
        // Ids below book only: the head and the book element itself are not asked for.
        CXmlNodeList withIds;
        ASSERT_GT(segment.SelectNodes(QStringLiteral("/dtbook/book//*[@id]"), withIds), 0);
        QString html;
        ASSERT_GT(text.GetBookHtml(html), 0);
        for (const CXmlNode& node : withIds)
        {
            const QString id = IdOf(segment, node);
            // The space before id keeps an attribute whose name merely ends in "id" from passing
            // as a match.
            EXPECT_TRUE(html.contains(QStringLiteral(" id=\"") + id + QLatin1Char('"'))) << id.toStdString();
        }
    }
    // The rearmatter's notes too.
    CXmlNode note;
    ASSERT_EQ(text.SelectSingleNode(QStringLiteral("//rearmatter//*[@id]"), note), 1);
    text.SetCurrentNode(note);
    QString html;
    EXPECT_GT(text.GetBookHtml(html), 0);
    EXPECT_TRUE(html.contains(QStringLiteral(" id=\"") + IdOf(text, note) + QLatin1Char('"')));
}
} // namespace
