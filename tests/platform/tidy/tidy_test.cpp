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

// Texts whose tags nest shallowly but whose repairs make the component build a tree that deepens with every
// repetition (an end tag of an element the component closed already is ignored; an unclosed inline element
// is opened again in each new paragraph): each is refused with its message, and the next ordinary text is
// cleaned as before. A tree that deepens by a level a repetition is stopped as it passes the depth allowed,
// within a second of work; inline elements opened again cost work with the square of their number in a tree
// no deeper, or larger at once, than an ordinary page's (a page that leaves its font open in each of a few
// hundred paragraphs is built the same way), so only the time budget stops them.
TEST_F(TidyTest, RepairsThatGrowWithoutEndAreStopped)
{
    const QString deeper = QStringLiteral("more than %1 levels deep").arg(CTidy::kMaxRepairedDepth);
    const struct
    {
        const char* name;
        QString text;
        bool bDepth;    // stopped by the depth of its tree, else by its time
        double limitMs; // the processor time it may take at most
    } cases[] = {
        // The message says the depth stopped them; the bound shows they did not run on towards the time budget
        // these texts would have (over five seconds). A release build stops each well within a second; the
        // sanitizer build on a busy machine took up to three.
        {"DivInsideParagraph", QStringLiteral("<p><div>x</p>").repeated(100000), true, 4500.0},
        {"DivInsideBold", QStringLiteral("<b><div>x</b>").repeated(100000), true, 4500.0},
        // The budget of a text this small is a few seconds of processor time.
        {"FontAroundParagraphs", Repeated("<font><p>", 2000, "x"), false, 15000.0},
    };
    for (const auto& c : cases)
    {
        const double start = ThreadCpuMilliseconds();
        EXPECT_TRUE(m_tidy.CleanUp(c.text).isEmpty()) << c.name;
        EXPECT_TRUE(m_tidy.Messages().contains(QStringLiteral("stopped")))
            << c.name << ": " << m_tidy.Messages().toStdString();
        EXPECT_EQ(m_tidy.Messages().contains(deeper), c.bDepth)
            << c.name << ": " << m_tidy.Messages().toStdString();
        EXPECT_LT(ThreadCpuMilliseconds() - start, c.limitMs) << c.name;
    }
    const QString cleaned = m_tidy.CleanUp(QStringLiteral("<html><body><h1>T</h1><p>x</body></html>"));
    EXPECT_TRUE(cleaned.contains(QStringLiteral("<h1>T</h1>"))) << cleaned.toStdString();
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
