/*
 * Imports plain text and HTML into a CBookText and checks the book that comes out. A test writes
 * its bytes to a temporary folder, or serves them over local HTTP, passes the path or address to
 * ImportRawText, ImportHtml or Open, checks the result code and then queries the tree by XPath.
 * Where messages matter, a CRecordingPrompt is set up before the import and read after it. The
 * last tests compare the time taken at growing sizes, to keep the imports from slowing down out of
 * proportion.
 */
#include "model/text/booktext.h"

#include "model/common/appcore.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/xml/xmlnode.h"
#include "tests/platform/net/testservers.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace
{
class BookTextImport : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test writes to a folder that
    // was not made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Takes bytes and not a string, so that each test decides the encoding itself. A second call
    // with the same name replaces the content, which lets table rows share one file. The file is
    // closed on return, so the import reads it complete.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The local names of the elements an expression selects, in document order.
    static QStringList Names(CBookText& text, const QString& xpath)
    {
        CXmlNodeList nodes;
        text.SelectNodes(xpath, nodes);
        QStringList names;
        for (const CXmlNode& node : nodes)
            names << text.GetLocalName(node);
        return names;
    }

    // Gives one entry for each selected node, an empty one where the attribute is missing, so that
    // positions in the list match the nodes in document order.
    static QStringList Attributes(CBookText& text, const QString& xpath, const QString& name)
    {
        CXmlNodeList nodes;
        text.SelectNodes(xpath, nodes);
        QStringList values;
        for (const CXmlNode& node : nodes)
            values << text.GetAttribute(node, name);
        return values;
    }

    // Runs of white space become single spaces, so expected texts need not follow the line breaks
    // and indents of the tree.
    static QString Text(CBookText& text, const QString& xpath)
    {
        CXmlNode node;
        text.SelectSingleNode(xpath, node);
        return text.GetText(node).simplified();
    }

    QTemporaryDir m_dir;
};

// The title is always there and becomes the book's doctitle. What a test adds to the head comes
// after it.
QByteArray Html(const QByteArray& body, const QByteArray& head = QByteArray())
{
    return "<html><head><title>Imported</title>" + head + "</head><body>" + body + "</body></html>";
}
} // namespace

TEST_F(BookTextImport, PlainTextBecomesParagraphsUnderOneHeadingInALevel)
{
    struct Row
    {
        const char* name;
        QByteArray bytes;
        QStringList paragraphs;
    };
    QByteArray utf16 = QByteArray("\xff\xfe", 2);
    for (const QChar ch : QStringLiteral("Title\r\n\r\nFirst paragraph\r\n\r\nSecond paragraph\r\n"))
    {
        // Low byte first, to agree with the byte order mark FF FE: the T of "Title", U+0054, is
        // written as 54 00.
        utf16.append(static_cast<char>(ch.unicode() & 0xff));
        utf16.append(static_cast<char>(ch.unicode() >> 8));
    }
    // A blank line ends a paragraph whichever line ends make it: in "Head\r\rone\nstill
    // one\n\r\ntwo" the two \r part Head from one, the single \n only joins "one still one", and
    // \n\r\n parts off two. An indented line starts a paragraph without a blank line before it.
    const Row rows[] = {
        {"utf-16le with a byte order mark",
         utf16,
         {QStringLiteral("Title"), QStringLiteral("First paragraph"), QStringLiteral("Second paragraph")}},
        {"utf-8 keeps an accented letter",
         "Caf\xc3\xa9\n\nCr\xc3\xa8me br\xc3\xbbl\xc3\xa9\n",
         {QStringLiteral("Caf\u00e9"), QStringLiteral("Cr\u00e8me br\u00fbl\u00e9")}},
        {"mixed line ends and a joined line",
         "Head\r\rone\nstill one\n\r\ntwo\r\n",
         {QStringLiteral("Head"), QStringLiteral("one still one"), QStringLiteral("two")}},
        {"blank and indented lines",
         "Head\n   \n\nfirst\n  indented starts a paragraph\n",
         {QStringLiteral("Head"), QStringLiteral("first"), QStringLiteral("indented starts a paragraph")}},
        {"markup characters",
         "Fish & chips\n\na < b > c\n",
         {QStringLiteral("Fish chips"), QStringLiteral("a < b > c")}},
    };
    for (const Row& row : rows)
    {
        CBookText text;
        ASSERT_EQ(text.ImportRawText(Write(QStringLiteral("raw.txt"), row.bytes)), 1) << row.name;
        CXmlNodeList paragraphs;
        text.SelectNodes(QStringLiteral("//p"), paragraphs);
        QStringList found;
        QStringList ids;
        for (const CXmlNode& p : paragraphs)
        {
            found << text.GetText(p).simplified();
            ids << text.GetAttribute(p, QStringLiteral("id"));
        }
        EXPECT_EQ(found, row.paragraphs) << row.name;
        QStringList expectedIds;
        // Paragraph ids count from 1 with four digits, p_0001, p_0002 and on. A gap or a number
        // used twice fails the comparison.
        for (int i = 1; i <= row.paragraphs.size(); ++i)
            expectedIds << QStringLiteral("p_%1").arg(i, 4, 10, QLatin1Char('0'));
        EXPECT_EQ(ids, expectedIds) << row.name;
        // The first paragraph serves twice: its text becomes the heading, and it also stays as the
        // first p, which is why it is in the list above.
        EXPECT_EQ(Text(text, QStringLiteral("//h1")), row.paragraphs.first()) << row.name;
        EXPECT_EQ(Attributes(text, QStringLiteral("//level1"), QStringLiteral("id")),
                  QStringList{QStringLiteral("level1_0001")})
            << row.name;
        // The heading has to come first in its level, before the paragraphs.
        EXPECT_EQ(Names(text, QStringLiteral("//level1/*")).first(), QStringLiteral("h1")) << row.name;
        // The import leaves the current node on the heading, whose number has no leading zeros,
        // unlike those of the level and the paragraphs.
        EXPECT_EQ(text.GetAttribute(text.GetCurrentNode(), QStringLiteral("id")), QStringLiteral("h1_1"))
            << row.name;
    }
}

TEST_F(BookTextImport, AFileThatDoesNotOpenGivesZero)
{
    CBookText text;
    EXPECT_EQ(text.ImportRawText(m_dir.filePath(QStringLiteral("missing.txt"))), 0);
    EXPECT_EQ(text.ImportHtml(m_dir.filePath(QStringLiteral("missing.html"))), 0);
}

TEST_F(BookTextImport, HeadingsBecomeNestedLevels)
{
    struct Row
    {
        const char* name;
        QByteArray body;
        QString bodymatter;  // local names of the tree below bodymatter, nesting in brackets
        QString frontmatter; // the same below frontmatter (the page's title is its doctitle)
    };
    // Every heading ends up in a level of its rank (dtbook has no place for it elsewhere): a heading that
    // skips a rank takes the one below the heading before it, and what comes before the first heading is a
    // level of the front matter. A level left with its heading alone gets an empty paragraph.
    const Row rows[] = {
        {"two chapters, one with a section", "<h1>A</h1><p>a</p><h2>B</h2><p>b</p><h1>C</h1><p>c</p>",
         QStringLiteral("level1[h1 p level2[h2 p]] level1[h1 p]"), QStringLiteral("doctitle")},
        {"a skipped rank", "<h1>A</h1><h3>deep</h3><p>x</p><h2>B</h2><h4>deeper</h4>",
         QStringLiteral("level1[h1 level2[h2 p] level2[h2 level3[h3 p]]]"), QStringLiteral("doctitle")},
        {"a first heading below rank 1", "<h2>A</h2><p>a</p>", QStringLiteral("level1[h1 p]"),
         QStringLiteral("doctitle")},
        {"content before the first heading", "<p>intro</p><h1>A</h1><p>a</p>", QStringLiteral("level1[h1 p]"),
         QStringLiteral("doctitle level1[p]")},
    };
    // The skipped rank, traced: h1 opens level1, and h3 comes straight after it, so it becomes h2
    // in a level2 with its paragraph x. The real h2 opens a second level2, and h4 below it becomes
    // h3 in a level3. That last level has only its heading, so it gets the empty p.
    for (const Row& row : rows)
    {
        CBookText text;
        ASSERT_GT(text.ImportHtml(Write(QStringLiteral("levels.html"), Html(row.body))), 0) << row.name;
        CXmlNode bodymatter;
        ASSERT_TRUE(text.SelectSingleNode(QStringLiteral("//bodymatter"), bodymatter)) << row.name;
        // Writes a tree as one line, such as "level1[h1 p]". It goes down only into elements whose
        // names start with "level", so what a paragraph or heading contains does not show. It is a
        // std::function because the lambda has to call itself by name.
        std::function<QString(const CXmlNode&)> shape = [&](const CXmlNode& parent)
        {
            QStringList parts;
            for (CXmlNode child = text.GetFirstChildElement(parent); child;
                 child = text.GetNextSiblingElement(child))
            {
                const QString name = text.GetLocalName(child);
                parts << (name.startsWith(QStringLiteral("level"))
                              ? name + QLatin1Char('[') + shape(child) + QLatin1Char(']')
                              : name);
            }
            return parts.join(QLatin1Char(' '));
        };
        EXPECT_EQ(shape(bodymatter), row.bodymatter) << row.name;
        CXmlNode frontmatter;
        ASSERT_TRUE(text.SelectSingleNode(QStringLiteral("//frontmatter"), frontmatter)) << row.name;
        EXPECT_EQ(shape(frontmatter), row.frontmatter) << row.name;
    }
}

TEST_F(BookTextImport, ListsAndImagesTakeTheirBookForms)
{
    CBookText text;
    const QByteArray body =
        "<h1>A</h1>"
        "<ul class=\"toc\"><li>one<ol type=\"a\" start=\"3\"><li>inner</li></ol></li></ul>"
        "<p><img src=\"map.png\" alt=\"Map of the area\"/> <img src=\"x.png\"/></p>";
    ASSERT_GT(text.ImportHtml(Write(QStringLiteral("lists.html"), Html(body))), 0);
    EXPECT_TRUE(Names(text, QStringLiteral("//ul | //ol")).isEmpty());
    // Both kinds of HTML list become a list element, and the old element name moves into its type
    // attribute.
    EXPECT_EQ(Attributes(text, QStringLiteral("//list"), QStringLiteral("type")),
              (QStringList{QStringLiteral("ul"), QStringLiteral("ol")}));
    EXPECT_EQ(Attributes(text, QStringLiteral("//list"), QStringLiteral("class")),
              (QStringList{QStringLiteral("toc"), QString()}));
    // As type now tells ul from ol, the numbering style that HTML keeps in type is found in enum.
    // The unordered list has none and gives an empty entry.
    EXPECT_EQ(Attributes(text, QStringLiteral("//list"), QStringLiteral("enum")),
              (QStringList{QString(), QStringLiteral("a")}));
    EXPECT_EQ(Attributes(text, QStringLiteral("//list"), QStringLiteral("start")),
              (QStringList{QString(), QStringLiteral("3")}));
    // The inner list is still inside the item it came from, not beside it.
    EXPECT_EQ(Names(text, QStringLiteral("//list/li/list/li")), QStringList{QStringLiteral("li")});

    // Each image is followed by a prodnote that takes its alt text. The second image has no alt
    // and still gets one, left empty, so the pairs stay regular.
    EXPECT_EQ(Names(text, QStringLiteral("//imggroup/*")),
              (QStringList{QStringLiteral("img"), QStringLiteral("prodnote"), QStringLiteral("img"),
                           QStringLiteral("prodnote")}));
    EXPECT_EQ(Text(text, QStringLiteral("(//prodnote)[1]")), QStringLiteral("Map of the area"));
    EXPECT_EQ(Text(text, QStringLiteral("(//prodnote)[2]")), QString());
    EXPECT_TRUE(Names(text, QStringLiteral("//p/img")).isEmpty());
}

TEST_F(BookTextImport, PreCleaningKeepsTheBodyText)
{
    struct Row
    {
        const char* name;
        QByteArray html;
        QString expected; // the text of the book
        QString absent;   // a text that must be gone
    };
    // Each row is aimed at one way for cleaning by text search to go wrong. A removal of xmlns up
    // to the next > would eat words of the third row. In the last row the byte E9 followed by a
    // tag is not valid UTF-8, so the letter comes out right only through a single-byte charset
    // like the one declared.
    const Row rows[] = {
        {"two scripts", Html("<h1>A</h1><script>var x;</script><script>y()</script><p>kept</p>"),
         QStringLiteral("A kept"), QStringLiteral("var")},
        {"upper-case script", Html("<h1>A</h1><SCRIPT>alert(1)</SCRIPT><p>kept</p>"),
         QStringLiteral("A kept"), QStringLiteral("alert")},
        {"xmlns in body text", Html("<h1>A</h1><p>The xmlns attribute > names a namespace.</p>"),
         QStringLiteral("A The xmlns attribute > names a namespace."), QString()},
        {"comment before the html", "\xef\xbb\xbf<!-- saved -->" + Html("<h1>A</h1><p>x</p>"),
         QStringLiteral("A x"), QStringLiteral("saved")},
        {"meta charset utf-8", Html("<h1>Caf\xc3\xa9</h1>", "<meta charset=\"utf-8\"/>"),
         QStringLiteral("Caf\u00e9"), QString()},
        {"meta charset windows-1252",
         Html("<h1>Caf\xe9</h1>",
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"),
         QStringLiteral("Caf\u00e9"), QString()},
    };
    for (const Row& row : rows)
    {
        CBookText text;
        ASSERT_GT(text.ImportHtml(Write(QStringLiteral("clean.html"), row.html)), 0) << row.name;
        // Read from bodymatter, so the page title "Imported" in the front matter is not part of
        // the comparison.
        const QString book = Text(text, QStringLiteral("//bodymatter")).simplified();
        EXPECT_EQ(book, row.expected) << row.name;
        // Rows that name no unwanted text skip this, because an empty string counts as contained
        // in any other.
        if (!row.absent.isEmpty())
        {
            // Searched in the whole document and not just in the body, so a script or comment
            // moved elsewhere is noticed as well.
            EXPECT_FALSE(text.GetXml().contains(row.absent)) << row.name;
        }
    }
}

TEST_F(BookTextImport, AnUnterminatedScriptStaysWithWhatFollows)
{
    CBookText text;
    // Takes up a message if the import gives one. Refusing the page and importing it both pass
    // here.
    CRecordingPrompt prompt;
    const QByteArray html = Html("<h1>A</h1><p>before</p><script>never ended <p>after</p>");
    // Whatever the clean-up makes of it, the text before the script is imported and nothing crashes.
    if (text.ImportHtml(Write(QStringLiteral("open.html"), html)) > 0)
    {
        EXPECT_TRUE(Text(text, QStringLiteral("//bodymatter")).contains(QStringLiteral("before")));
    }
}

TEST_F(BookTextImport, EveryElementOfTheBookGetsAnIdAndExistingIdsStay)
{
    CBookText text;
    const QByteArray body = "<h1 id=\"start\">A</h1><p>one<br/>two <em>em</em></p><div><p id=\"mine\">x</p>"
                            "<table><tr><td>cell</td></tr></table></div><h2>B</h2><p>b</p>";
    ASSERT_GT(text.ImportHtml(Write(QStringLiteral("ids.html"), Html(body))), 0);
    CXmlNodeList elements;
    // Covers what lies below book, front matter included, but neither the head nor book itself.
    text.SelectNodes(QStringLiteral("//book//*"), elements);
    ASSERT_FALSE(elements.empty());
    for (const CXmlNode& element : elements)
    {
        // A line break is the one element allowed to go without an id.
        if (text.GetLocalName(element) == QStringLiteral("br"))
            continue;
        EXPECT_FALSE(text.GetAttribute(element, QStringLiteral("id")).isEmpty())
            << text.GetLocalName(element).toStdString();
    }
    // The id must still be on the element with the same text: an id that was kept but moved
    // elsewhere would fail.
    EXPECT_EQ(Text(text, QStringLiteral("//*[@id='start']")), QStringLiteral("A"));
    EXPECT_EQ(Text(text, QStringLiteral("//*[@id='mine']")), QStringLiteral("x"));
    // The book differs from any saved file after an import, so it has to count as changed.
    EXPECT_TRUE(text.IsModified());
}

TEST_F(BookTextImport, AChunkedHttpBodyImportsWhole)
{
    // A proxy set in the environment would otherwise get the request, and it cannot be relied on
    // to reach a server on this machine.
    qputenv("no_proxy", "127.0.0.1,localhost");
    QByteArray body = "<h1>Remote</h1>";
    for (int i = 0; i < 400; ++i)
        body += "<p>paragraph " + QByteArray::number(i) + "</p>";
    const QByteArray html = Html(body);
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n";
    // Pieces of 97 bytes fall without regard to tags, so many of them end inside one. Reading the
    // body chunk by chunk without joining it would break the markup. The last piece is shorter, as
    // mid stops at the end of the data.
    for (qsizetype at = 0; at < html.size(); at += 97)
    {
        const QByteArray chunk = html.mid(at, 97);
        // The size line of a chunk is hexadecimal, so a full piece of 97 bytes is announced as 61.
        reply += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    // A chunk of size zero ends the body.
    reply += "0\r\n\r\n";
    CTestHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Add("/book.html", reply);

    CBookText text;
    ASSERT_GT(text.ImportHtml(server.Url(QStringLiteral("/book.html"))), 0);
    CXmlNodeList paragraphs;
    // The exact count shows a lost or repeated chunk, and the text of the last paragraph shows
    // that the end arrived.
    EXPECT_EQ(text.SelectNodes(QStringLiteral("//p"), paragraphs), 400);
    EXPECT_EQ(Text(text, QStringLiteral("(//p)[last()]")), QStringLiteral("paragraph 399"));
}

TEST_F(BookTextImport, TheProgressWindowHearsOfEachStage)
{
    // The scope has to be open before the import starts and still be open when the rows are read,
    // since the window belongs to it.
    CProgressScope scope;
    ASSERT_NE(scope.Window(), nullptr);
    CBookText text;
    ASSERT_GT(text.ImportHtml(Write(QStringLiteral("progress.html"), Html("<h1>A</h1><p>x</p>"))), 0);
    const QStringList rows = scope.Window()->GetRows();
    EXPECT_TRUE(rows.contains(QStringLiteral("Importing and converting HTML")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Adding \"level\" sections.")));
    EXPECT_TRUE(rows.contains(QStringLiteral("OK. HTML document loaded and converted.")));
}

// What is no regular file is refused at once with the reason, whichever import reads it: a FIFO would hold
// the import for ever and a device feed it without end.
TEST_F(BookTextImport, OnlyRegularFilesAreImported)
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.txt"));
    // Nothing ever writes to this pipe, so a plain open for reading would wait here without end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString htmlFifo = m_dir.filePath(QStringLiteral("pipe.html"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(htmlFifo).constData(), 0600), 0);
    const struct
    {
        const char* name;
        QString path;
        bool bHtml;
        const char* cause;
    } cases[] = {
        {"TextFromAFifo", fifo, false, "FIFO (named pipe), not a regular file"},
        {"TextFromAnEndlessDevice", QStringLiteral("/dev/zero"), false, "a device, not a regular file"},
        {"HtmlFromAFifo", htmlFifo, true, "FIFO (named pipe), not a regular file"},
        {"TextFromAFolder", m_dir.path(), false, "it is a folder"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        CRecordingPrompt prompt;
        CBookText text;
        // Processor time, not time on the clock: it catches an import that keeps reading the
        // endless device, and a busy machine does not make it fail. A wait on the pipe uses no
        // processor time and would show as a test that never ends.
        const double start = ThreadCpuMilliseconds();
        EXPECT_EQ(row.bHtml ? text.Open(row.path) : text.ImportRawText(row.path), 0);
        EXPECT_LT(ThreadCpuMilliseconds() - start, 2000.0);
        // Exactly one message for each refusal. The test stops here otherwise, because front()
        // must not be called on an empty list.
        ASSERT_EQ(prompt.Texts().size(), 1);
        EXPECT_TRUE(prompt.Texts().front().contains(row.path)) << prompt.Texts().front().toStdString();
        EXPECT_TRUE(prompt.Texts().front().contains(QLatin1String(row.cause)))
            << prompt.Texts().front().toStdString();
    }
}

// Characters XML cannot hold are replaced: the text imports with all its paragraphs, never as an empty book
// that passes for a success.
TEST_F(BookTextImport, CharactersXmlCannotHoldAreReplaced)
{
    // The first two characters are U+FFFE and U+FFFF, which XML 1.0 rules out, and each becomes
    // U+FFFD. The last is U+1F642, which XML allows. It takes two units in a QString, so a check
    // of single units that refused surrogates would wrongly replace it.
    CRecordingPrompt prompt;
    CBookText text;
    ASSERT_EQ(
        text.ImportRawText(Write(QStringLiteral("odd.txt"),
                                 "Title \xef\xbf\xbe\n\nmiddle \xef\xbf\xbf end\n\nlast \xf0\x9f\x99\x82\n")),
        1);
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join('\n').toStdString();
    CXmlNodeList paragraphs;
    text.SelectNodes(QStringLiteral("//p"), paragraphs);
    QStringList found;
    for (const CXmlNode& p : paragraphs)
        found << text.GetText(p).simplified();
    EXPECT_EQ(found, QStringList({QStringLiteral("Title \uFFFD"), QStringLiteral("middle \uFFFD end"),
                                  QStringLiteral("last \U0001F642")}));
}

// A failed clean-up says what went wrong in words, never with the markup of the file.
TEST_F(BookTextImport, AFailedCleanUpIsToldInWords)
{
    // Fifty thousand open elements go far beyond the 1000 levels the message speaks of, and the
    // text at the bottom stands for content that a message must not repeat.
    const QByteArray deep = Html(QByteArray("<div>").repeated(50000) + "<b>secret markup</b>");
    const QString path = Write(QStringLiteral("deep.html"), deep);
    CRecordingPrompt prompt;
    CBookText text;
    EXPECT_EQ(text.Open(path), 0);
    ASSERT_EQ(prompt.Texts().size(), 1);
    const QString message = prompt.Texts().front();
    EXPECT_TRUE(message.startsWith(QStringLiteral("ERROR! Failed to import HTML from '") + path))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("more than 1000 levels deep"))) << message.toStdString();
    // One angle bracket is enough to show that markup got into the message.
    EXPECT_FALSE(message.contains(QLatin1Char('<'))) << message.toStdString();
}

// A program without its import transform (its installed data missing) says which file it could not read.
TEST_F(BookTextImport, AMissingTransformIsNamed)
{
    const QString installed = TheAppCore().m_strCommonDataFolder;
    // The slash at the end is needed because the transform's path is made by appending to this
    // value. The folder has no res folder in it, so the transform cannot be found.
    const QString empty = m_dir.filePath(QStringLiteral("no-installed-data/"));
    ASSERT_TRUE(QDir().mkpath(empty));
    TheAppCore().m_strCommonDataFolder = empty;
    const QString path = Write(QStringLiteral("plain.html"), Html("<p>Some text</p>"));
    CRecordingPrompt prompt;
    CBookText text;
    EXPECT_EQ(text.Open(path), 0);
    // Put back before the first ASSERT after the import, which could leave the test early and pass
    // the empty folder on to the tests that follow.
    TheAppCore().m_strCommonDataFolder = installed;
    ASSERT_EQ(prompt.Texts().size(), 1);
    EXPECT_TRUE(prompt.Texts().front().contains(empty + QStringLiteral("res/impXhtml2005.xsl")))
        << prompt.Texts().front().toStdString();
}

// Removing the scripts costs time in proportion to the text, however many there are.
TEST_F(BookTextImport, ManyScriptsAreRemovedInTimeInProportion)
{
    // The scripts go into the head and the body stays the same, so only the number of scripts
    // changes between runs. A failed ASSERT in here leaves the lambda, not the whole test.
    const auto import = [this](int scripts)
    {
        const QByteArray html =
            Html("<h1>A</h1><p>kept</p>", QByteArray("<script>var x = 1;</script>").repeated(scripts));
        CBookText text;
        ASSERT_GT(text.ImportHtml(Write(QStringLiteral("scripts.html"), html)), 0);
        EXPECT_FALSE(text.GetXml().contains(QStringLiteral("var x")));
    };
    // When the count doubles, work in proportion takes about 2 times as long and quadratic work
    // about 4 times. A limit of 3 lies between them and leaves room for uneven timing.
    EXPECT_LT(DoublingRatio(import, 10000, 2), 3.0);
}

// A plain text is imported in time in proportion to its length: paragraphs and short lines alike.
TEST_F(BookTextImport, APlainTextIsImportedInTimeInProportion)
{
    // The first unit gives a new paragraph each time, so it loads the building of the tree. The
    // second has no blank lines, so all of its lines join into one paragraph that keeps growing,
    // where copying the text again for each line would be quadratic.
    for (const QByteArray& unit : {QByteArray("A paragraph of a few words.\n\n"), QByteArray("line\n")})
    {
        const auto import = [&](int count)
        {
            CBookText text;
            ASSERT_EQ(text.ImportRawText(Write(QStringLiteral("plain.txt"), unit.repeated(count))), 1);
        };
        EXPECT_LT(DoublingRatio(import, 20000, 2), 3.0) << unit.constData();
    }
}
