#include "platform/tidy/tidy.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>

namespace
{
using XmlDocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// The cleaned text parsed as UTF-8 bytes with whatever encoding its declaration names: no network, no DTD,
// no entity expansion. Collects every parser message; a well-formed text gives none.
struct SParsed
{
    XmlDocPtr doc{nullptr, &xmlFreeDoc};
    QStringList errors;
};

void CollectError(void* context, const xmlError* error)
{
    static_cast<QStringList*>(context)->append(
        QStringLiteral("line %1: %2").arg(error->line).arg(QString::fromUtf8(error->message).trimmed()));
}

SParsed ParseXml(const QString& text)
{
    SParsed parsed;
    const QByteArray bytes = text.toUtf8();
    xmlSetStructuredErrorFunc(&parsed.errors, reinterpret_cast<xmlStructuredErrorFunc>(&CollectError));
    parsed.doc.reset(xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), "cleaned.html", nullptr,
                                   XML_PARSE_NONET));
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    return parsed;
}

// The string value of an XPath expression over the document.
QString XPathString(xmlDoc* doc, const char* expression)
{
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc),
                                                                             &xmlXPathFreeContext);
    const QByteArray wrapped = QByteArray("string(") + expression + ")";
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(wrapped.constData()), context.get()),
        &xmlXPathFreeObject);
    if (!result || !result->stringval)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(result->stringval));
}

// The settings file as the build tree holds it: share/voxtrel above the test program, where an installed
// program finds it too.
QString ConfigPath()
{
    QDir dir(QCoreApplication::applicationDirPath());
    do
    {
        const QString candidate = dir.filePath(QStringLiteral("share/voxtrel/tidy.cnf"));
        if (QFileInfo::exists(candidate))
            return candidate;
    } while (dir.cdUp());
    return QString();
}

QString WriteConfig(const QTemporaryDir& dir, const char* name, const QByteArray& settings)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(settings);
    return path;
}

class TidyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tidy.IsCreated());
        ASSERT_FALSE(ConfigPath().isEmpty()) << "tidy.cnf not found in share/voxtrel of the build tree";
        ASSERT_TRUE(m_tidy.LoadConfig(ConfigPath())) << m_tidy.Messages().toStdString();
    }

    // Cleans html, expects XML without a DOCTYPE that parses cleanly, and returns the parsed document.
    XmlDocPtr CleanAndParse(const QString& html)
    {
        const QString cleaned = m_tidy.CleanUp(html);
        EXPECT_FALSE(cleaned.isEmpty()) << m_tidy.Messages().toStdString();
        EXPECT_FALSE(cleaned.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive))
            << cleaned.toStdString();
        SParsed parsed = ParseXml(cleaned);
        EXPECT_TRUE(parsed.doc != nullptr);
        EXPECT_TRUE(parsed.errors.isEmpty()) << parsed.errors.join(QLatin1Char('\n')).toStdString() << "\n"
                                             << cleaned.toStdString();
        return std::move(parsed.doc);
    }

    CTidy m_tidy;
};
} // namespace

TEST_F(TidyTest, CleansHtmlIntoXmlThatParsesWithoutADtd)
{
    const struct
    {
        const char* name;
        QString html;
        const char* xpath;
        QString text;
    } cases[] = {
        {"no doctype, named entities and non-ASCII text",
         QStringLiteral(
             "<HTML><HEAD><TITLE>Caf&eacute;</TITLE></HEAD><BODY>"
             "<H1 ID=top>Caf&eacute; &amp; cr&egrave;me&nbsp;&copy; &#8212; 日本語 Ωμέγα 🙂</H1>"
             "<P>unclosed<P id=second>a &lt; b, &bogus; and &#x263A;</BODY></HTML>"),
         "//*[@id='top']", QStringLiteral("Café & crème\u00a0© — 日本語 Ωμέγα 🙂")},
        {"unknown entity and bare ampersand", QStringLiteral("<p id=second>Tom & Jerry &bogus; &#x263A;</p>"),
         "//*[@id='second']", QStringLiteral("Tom & Jerry &bogus; ☺")},
        {"fragment without html, head or body", QStringLiteral("<h1 id=a>One<p id=b>Two<p>Three"),
         "//*[@id='b']", QStringLiteral("Two")},
        {"uppercase tags, unquoted attributes, empty elements",
         QStringLiteral(
             "<HTML><BODY><DIV CLASS=page-normal ID=p1>12</DIV><BR><IMG SRC=a.png><HR></BODY></HTML>"),
         "//*[@class='page-normal']/@id", QStringLiteral("p1")},
        {"script with markup characters",
         QStringLiteral("<html><head><script>if (a < b && c > d) x();</script></head>"
                        "<body><p id=s>after</p></body></html>"),
         "//*[@id='s']", QStringLiteral("after")},
        {"comment with a double dash", QStringLiteral("<p id=c>before<!-- a -- b -->after</p>"),
         "//*[@id='c']", QStringLiteral("beforeafter")},
        {"XML declaration naming another encoding than the text's",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<html><head><meta "
                        "http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>"
                        "<body><h1 id=\"h\">Smörgåsbord é</h1></body></html>"),
         "//*[@id='h']", QStringLiteral("Smörgåsbord é")},
        {"DAISY 2.02 ncc with an XML declaration and a DOCTYPE",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Book</title>"
                        "<meta name=\"ncc:narrator\" content=\"Inläst\" /></head><body>"
                        "<h1 class=\"title\" id=\"h1\"><a href=\"a.smil#t1\">Första kapitlet</a></h1>"
                        "<span class=\"page-normal\" id=\"pg1\"><a href=\"a.smil#t2\">1</a></span>"
                        "</body></html>"),
         "//*[@id='h1']/*/@href", QStringLiteral("a.smil#t1")},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        const XmlDocPtr doc = CleanAndParse(row.html);
        if (doc)
        {
            EXPECT_EQ(XPathString(doc.get(), row.xpath), row.text);
        }
    }
}

TEST_F(TidyTest, TheSettingsThatMakeXmlHoldWhateverTheConfigurationSays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path =
        WriteConfig(dir, "contrary.cnf",
                    "output-xhtml: no\noutput-html: yes\nnumeric-entities: no\nchar-encoding: latin1\n");
    ASSERT_TRUE(m_tidy.LoadConfig(path)) << m_tidy.Messages().toStdString();

    const XmlDocPtr doc = CleanAndParse(QStringLiteral("<p id=x>na&iuml;ve&nbsp;caf&eacute; 日本</p>"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(XPathString(doc.get(), "//*[@id='x']"), QStringLiteral("naïve\u00a0café 日本"));
}

TEST_F(TidyTest, SetOptionChangesTheDocumentType)
{
    const QString html = QStringLiteral("<p>text</p>");
    m_tidy.SetOption(QStringLiteral("strict"));
    EXPECT_TRUE(m_tidy.CleanUp(html).contains(QLatin1String("<!DOCTYPE")));
    m_tidy.SetOption(QStringLiteral("omit"));
    EXPECT_FALSE(m_tidy.CleanUp(html).contains(QLatin1String("<!DOCTYPE")));
}

TEST(TidyConfigTest, ReportsAConfigurationItCannotUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* name;
        QString path;
        const char* message;
    } cases[] = {
        {"missing file", dir.path() + QStringLiteral("/none.cnf"), "does not exist"},
        {"unknown setting after quiet", WriteConfig(dir, "unknown.cnf", "quiet: yes\nno-such-setting: yes\n"),
         "no-such-setting"},
        {"bad value after quiet", WriteConfig(dir, "value.cnf", "quiet: yes\nwrap: lots\n"),
         "cannot be used"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        CTidy tidy;
        EXPECT_FALSE(tidy.LoadConfig(row.path));
        EXPECT_TRUE(tidy.Messages().contains(QLatin1String(row.message))) << tidy.Messages().toStdString();
        // The defaults still give XML without a document type.
        const QString cleaned = tidy.CleanUp(QStringLiteral("<p>caf&eacute;</p>"));
        EXPECT_FALSE(cleaned.contains(QLatin1String("<!DOCTYPE")));
        EXPECT_TRUE(ParseXml(cleaned).errors.isEmpty()) << cleaned.toStdString();
    }
}

TEST_F(TidyTest, CleansTheHtmlFilesOfTheSampleBooksKeepingTheirHeadings)
{
    VX_REQUIRE_FIXTURES();
    int files = 0;
    QDirIterator it(FixtureBooksDir(), {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files,
                    QDirIterator::Subdirectories);
    const QRegularExpression heading(QStringLiteral("<h[1-6][\\s>]"),
                                     QRegularExpression::CaseInsensitiveOption);
    while (it.hasNext())
    {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        const XmlDocPtr doc = CleanAndParse(html);
        ASSERT_TRUE(doc);
        EXPECT_EQ(XPathString(doc.get(),
                              "count(//*[local-name()='h1' or local-name()='h2' or local-name()='h3' "
                              "or local-name()='h4' or local-name()='h5' or local-name()='h6'])"),
                  QString::number(html.count(heading)));
        ++files;
    }
    EXPECT_GT(files, 0);
}

namespace
{
QString Repeated(const char* open, int count, const char* middle = "x", const char* close = "")
{
    return QString::fromLatin1(open).repeated(count) + QString::fromLatin1(middle) +
           QString::fromLatin1(close).repeated(count);
}
} // namespace

// Markup nested past the limit is refused before the component sees it, with a message, at once: libtidy
// recurses once per level and would overflow the stack. Markup that only looks deep to a naive count of its
// tags (ends HTML lets out, empty elements) is cleaned.
TEST_F(TidyTest, DeepNestingIsRefusedBeforeTheComponentSeesIt)
{
    const int limit = CTidy::kMaxNestingDepth;
    // More tags than the limit, which a count of start tags alone would take for nesting.
    const int many = limit + 500;
    const struct
    {
        const char* name;
        QString html;
        bool bRefused;
    } cases[] = {
        {"HundredThousandDivs", Repeated("<div>", 100000, "x", "</div>"), true},
        {"NestedLists", Repeated("<ul><li>", 50000, "x", "</li></ul>"), true},
        {"InlineElements", Repeated("<b>", 100000, "x", "</b>"), true},
        {"TagsRunTogether",
         QStringLiteral("<body>") + QStringLiteral("<div").repeated(100000) + QStringLiteral(">x</body>"),
         true},
        {"UnclosedInline", QStringLiteral("<p>") + QStringLiteral("<font>").repeated(limit + 1), true},
        {"OneOverTheLimit", QStringLiteral("<html><body>") + Repeated("<div>", limit - 1), true},
        {"AtTheLimit", QStringLiteral("<html><body>") + Repeated("<div>", limit - 2, "x", "</div>"), false},
        // The component adds a list around every item: its tree half as deep again as the text writes.
        {"ItemsOutsideListsAtTheLimit",
         QStringLiteral("<html><body>") + Repeated("<div><li>", (limit - 2) / 2, "x", "</li></div>"), false},
        {"TablesAtTheLimit",
         QStringLiteral("<html><body>") +
             Repeated("<table><tr><td>", (limit - 2) / 3, "x", "</td></tr></table>"),
         false},
        {"UnclosedParagraphs", QStringLiteral("<body>") + QStringLiteral("<p>text").repeated(many), false},
        {"UnclosedListItems",
         QStringLiteral("<ul>") + QStringLiteral("<li><b>bold</b> item").repeated(many) +
             QStringLiteral("</ul>"),
         false},
        {"UnclosedCells",
         QStringLiteral("<table>") + QStringLiteral("<tr><td>a<td>b<th>c").repeated(many) +
             QStringLiteral("</table>"),
         false},
        {"UnclosedDefinitions", QStringLiteral("<dl>") + QStringLiteral("<dt>term<dd>meaning").repeated(many),
         false},
        {"EmptyElements",
         QStringLiteral("<p>") + QStringLiteral("a<br><img src=a.png><hr><span/>").repeated(many), false},
        {"InlineLeftOpenInItems",
         QStringLiteral("<ul>") + QStringLiteral("<li><i>a <b>b").repeated(many) + QStringLiteral("</ul>"),
         false},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        const double start = ThreadCpuMilliseconds();
        const QString cleaned = m_tidy.CleanUp(row.html);
        if (row.bRefused)
        {
            EXPECT_TRUE(cleaned.isEmpty());
            EXPECT_TRUE(m_tidy.Messages().contains(QStringLiteral("more than 1000 levels deep")))
                << m_tidy.Messages().toStdString();
            EXPECT_LT(ThreadCpuMilliseconds() - start, 2000.0);
        }
        else
            EXPECT_FALSE(cleaned.isEmpty()) << m_tidy.Messages().toStdString();
    }
}

// The cost of nested inline elements grows with their number, not with its square: refused past the limit,
// cleaned in time proportional to the text below it.
TEST_F(TidyTest, NestedInlineElementsCostTimeInProportion)
{
    const auto refused = [this](int count)
    { EXPECT_TRUE(m_tidy.CleanUp(Repeated("<b>", count, "x", "</b>")).isEmpty()); };
    EXPECT_LT(DoublingRatio(refused, 50000), 3.0);
    // Headings each holding 500 nested inline elements: the component's own work, which grows with the
    // square of the depth, stays bounded per heading.
    const auto cleaned = [this](int headings)
    {
        const QString heading =
            QStringLiteral("<h1>") + Repeated("<i><b>", 250, "x", "</b></i>") + QStringLiteral("</h1>");
        EXPECT_FALSE(m_tidy.CleanUp(QStringLiteral("<body>") + heading.repeated(headings)).isEmpty());
    };
    EXPECT_LT(DoublingRatio(cleaned, 10), 3.0);
}

namespace
{
// A page of ordinary, sloppy paragraphs (each left open, with inline markup and a link).
QString OrdinaryParagraphs(int count)
{
    return QStringLiteral("<html><head><title>T</title></head><body>") +
           QStringLiteral("<p>Ordinary text of a paragraph, with <b>bold</b> and <i>italic</i> words and a "
                          "<a href=\"x.html\">link</a>.\n")
               .repeated(count) +
           QStringLiteral("</body></html>");
}
} // namespace

// Texts whose tags nest shallowly but whose repairs make the component build far more than they write: an
// unclosed font element is opened again inside every later paragraph or list item, so the tree (and the
// work) grows with the square of the text; an end tag of an element the component closed already is
// ignored, so the tree deepens by a level a repetition. Each is refused with its message in a part of the
// work of an ordinary megabyte page cleaned in the same test (where only the time budget stopped the
// first kind, after about five such pages' work), however long the text and wherever in it the repairs
// begin. Texts of the same shapes whose repairs stay in proportion to the text are cleaned; those whose
// tags alone nest too deeply are refused before the component sees them. The next ordinary text is
// cleaned as before.
TEST_F(TidyTest, RepairsThatGrowWithoutEndAreStopped)
{
    double start = ThreadCpuMilliseconds();
    ASSERT_FALSE(m_tidy.CleanUp(OrdinaryParagraphs(10000)).isEmpty()) << m_tidy.Messages().toStdString();
    const double ordinaryMs = ThreadCpuMilliseconds() - start;

    const QRegularExpression built(
        QStringLiteral("it was stopped at byte (\\d+), where its repairs had outgrown the text read"));
    const QString deeper = QStringLiteral("levels deep");
    const QString longHead = OrdinaryParagraphs(10000).chopped(14);
    enum EOutcome
    {
        kBuilt,   // stopped by what its repairs built
        kDeeper,  // stopped by the depth of its tree, or refused for the nesting of its tags
        kCleaned, // cleaned
    };
    const struct
    {
        const char* name;
        QString text;
        EOutcome outcome;
        double ratio; // the most work it may take, in ordinary pages' work; 0 for no bound
    } cases[] = {
        {"FontAroundParagraphs500", Repeated("<font><p>", 500, "x"), kBuilt, 1.5},
        {"FontAroundParagraphs2000", Repeated("<font><p>", 2000, "x"), kBuilt, 1.5},
        {"FontAroundParagraphs10000", Repeated("<font><p>", 10000, "x"), kBuilt, 1.5},
        // The ordinary page is cleaned up to the repairs, which are then stopped as soon.
        {"FontAroundParagraphsAfterALongPage", longHead + Repeated("<font><p>", 2000, "x"), kBuilt, 2.5},
        {"FontLeftOpenInEachParagraph",
         QStringLiteral("<body>") + QStringLiteral("<p><font face=\"Arial\">Paragraph text").repeated(2000),
         kBuilt, 1.5},
        {"FontAroundListItems", QStringLiteral("<ul>") + QStringLiteral("<font><li>item").repeated(2000),
         kBuilt, 1.5},
        {"DivInsideParagraph", QStringLiteral("<p><div>x</p>").repeated(100000), kDeeper, 2.5},
        {"DivInsideBold", QStringLiteral("<b><div>x</b>").repeated(100000), kDeeper, 2.5},
        {"FontAroundDivisions", QStringLiteral("<font><div>x").repeated(2000), kDeeper, 0.1},
        {"FontAroundHeadings", QStringLiteral("<font><h2>x</h2>").repeated(2000), kDeeper, 0.1},
        {"TablesInsideLinks", QStringLiteral("<a><table>").repeated(10000), kDeeper, 0.1},
        {"DivInsideParagraph2000", QStringLiteral("<p><div>x</p>").repeated(2000), kCleaned, 0},
        {"FontsInsideLinks", QStringLiteral("<a href=\"y\"><font><p>x").repeated(2000), kCleaned, 0},
        {"BoldAroundParagraphs", QStringLiteral("<b><p>x").repeated(10000), kCleaned, 0},
        {"InlineElementsAroundParagraphs", QStringLiteral("<i><b><p>x").repeated(10000), kCleaned, 0},
        {"SpanAroundParagraphs", QStringLiteral("<span><p>x").repeated(10000), kCleaned, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        start = ThreadCpuMilliseconds();
        const QString cleaned = m_tidy.CleanUp(c.text);
        const double ms = ThreadCpuMilliseconds() - start;
        const QString messages = m_tidy.Messages();
        EXPECT_EQ(cleaned.isEmpty(), c.outcome != kCleaned) << messages.toStdString();
        const QRegularExpressionMatch match = built.match(messages);
        EXPECT_EQ(match.hasMatch(), c.outcome == kBuilt) << messages.toStdString();
        EXPECT_EQ(messages.contains(deeper), c.outcome == kDeeper) << messages.toStdString();
        if (c.outcome != kCleaned)
            EXPECT_TRUE(messages.endsWith(QStringLiteral("so it is not cleaned."))) << messages.toStdString();
        if (match.hasMatch() && c.text.startsWith(longHead))
            EXPECT_GT(match.captured(1).toLongLong(), longHead.size());
        if (c.ratio > 0)
            EXPECT_LT(ms, ordinaryMs * c.ratio) << ms << " ms, an ordinary page " << ordinaryMs << " ms";
    }
    const QString cleaned = m_tidy.CleanUp(QStringLiteral("<html><body><h1>T</h1><p>x</body></html>"));
    EXPECT_TRUE(cleaned.contains(QStringLiteral("<h1>T</h1>"))) << cleaned.toStdString();
}

// Ordinary pages, sloppy ones and a large one included, are cleaned whole: every paragraph, item and cell
// they write is in the result, whatever their repairs (unclosed paragraphs, items and cells, misnested and
// stray inline elements and end tags, a font left open across paragraphs, a font left open in each of a
// hundred paragraphs).
TEST_F(TidyTest, OrdinarySloppyPagesAreCleanedWhole)
{
    const QString paragraph = QStringLiteral(
        "<p>Ordinary text of a paragraph, with <b>bold</b> and <i>italic</i> words and a <a href=\"x.html\">"
        "link</a>.\n");
    const QString section =
        QStringLiteral("<h2>Section</h2>\n") + paragraph.repeated(100) + QStringLiteral("<table>") +
        QStringLiteral("<tr><td>one<td>two <b>three</b>").repeated(10) + QStringLiteral("</table><ul>") +
        QStringLiteral("<li>item <i>one").repeated(10) + QStringLiteral("</ul>") +
        QStringLiteral("<p><b>bold <i>both</b> italic</i> tail</span></div>\n").repeated(5);
    QString large = QStringLiteral("<html><head><title>Large</title></head><body>");
    int sections = 0;
    while (large.size() < 5 * 1024 * 1024)
    {
        large += section;
        ++sections;
    }
    const struct
    {
        const char* name;
        QString text;
        int paragraphs;
        int items;
        int cells;
    } cases[] = {
        {"ManyParagraphs", OrdinaryParagraphs(10000), 10000, 0, 0},
        {"UnclosedParagraphs", QStringLiteral("<body>") + QStringLiteral("<p>Some text here").repeated(20000),
         20000, 0, 0},
        {"UnclosedItems",
         QStringLiteral("<ul>") + QStringLiteral("<li><b>bold</b> item text").repeated(20000) +
             QStringLiteral("</ul>"),
         0, 20000, 0},
        {"UnclosedCells",
         QStringLiteral("<table>") + QStringLiteral("<tr><td>a<td>b<td>c").repeated(10000) +
             QStringLiteral("</table>"),
         0, 0, 30000},
        {"MisnestedInline",
         QStringLiteral("<body>") +
             QStringLiteral("<p><b>bold <i>both</b> italic</i> tail</p>\n").repeated(20000),
         20000, 0, 0},
        {"StrayEndTags",
         QStringLiteral("<body>") + QStringLiteral("<p>text</span></div></b> more</p>\n").repeated(20000),
         20000, 0, 0},
        {"InlineLeftOpenInItems",
         QStringLiteral("<ul>") + QStringLiteral("<li><i>a <b>b").repeated(5000) + QStringLiteral("</ul>"), 0,
         5000, 0},
        {"FontLeftOpenAcrossParagraphs",
         QStringLiteral("<body><font face=\"Arial\">") + QStringLiteral("<p>Paragraph text").repeated(1000),
         1000, 0, 0},
        {"FontLeftOpenInEachParagraph",
         QStringLiteral("<body>") + QStringLiteral("<p><font face=\"Arial\">Paragraph text").repeated(100),
         100, 0, 0},
        {"LargePage", large, sections * 105, sections * 10, sections * 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const XmlDocPtr doc = CleanAndParse(c.text);
        ASSERT_TRUE(doc);
        EXPECT_EQ(XPathString(doc.get(), "count(//*[local-name()='p'])"), QString::number(c.paragraphs));
        EXPECT_EQ(XPathString(doc.get(), "count(//*[local-name()='li'])"), QString::number(c.items));
        EXPECT_EQ(XPathString(doc.get(), "count(//*[local-name()='td'])"), QString::number(c.cells));
    }
}

// An element with a crowd of attributes is refused at once, before the component's quadratic work; an
// element with as many as a real page gives, and '=' signs in text, are cleaned.
TEST_F(TidyTest, AnElementWithTooManyAttributesIsRefusedAtOnce)
{
    QString crowd = QStringLiteral("<html><body><p");
    for (int i = 0; i < 200000; ++i)
        crowd += QStringLiteral(" a%1=\"x\"").arg(i);
    crowd += QStringLiteral(">x</p></body></html>");
    const double start = ThreadCpuMilliseconds();
    EXPECT_TRUE(m_tidy.CleanUp(crowd).isEmpty());
    EXPECT_TRUE(m_tidy.Messages().contains(QStringLiteral("more than 1000 attributes")))
        << m_tidy.Messages().toStdString();
    EXPECT_LT(ThreadCpuMilliseconds() - start, 1000.0);

    QString many = QStringLiteral("<html><body><p");
    for (int i = 0; i < 50; ++i)
        many += QStringLiteral(" data-a%1=\"x\"").arg(i);
    many +=
        QStringLiteral(">") + QStringLiteral("a=b ").repeated(5000) + QStringLiteral("</p></body></html>");
    EXPECT_FALSE(m_tidy.CleanUp(many).isEmpty()) << m_tidy.Messages().toStdString();
}
