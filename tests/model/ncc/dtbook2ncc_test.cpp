/*
 * Feeds small ncc.html books to CDTBook2NCC and checks the navigation tree, the page map and the
 * book data it reads from them. Ncc wraps a head and a body into a document, WriteFile or a
 * loopback server offers it, and one Load call fills the maps, returning 0 on failure. Messages
 * are caught by a CRecordingPrompt, which works by existing and is not passed to the reader. Later
 * tests cover short and chunked network reads, refused files with their reasons, and how time
 * grows with the size of the markup.
 */
#include "model/ncc/dtbook2ncc.h"

#include "model/common/helpers.h"
#include "model/common/prompt.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/records/audioinfo.h"
#include "tests/platform/net/testservers.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace
{
// Writes the bytes untouched, so a test decides the encoding itself. A file of the same name is
// overwritten, and the QFile closes on return, before a reader opens the path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Declares no character set, so tests with accented letters depend on how the reader judges the
// bytes. The fixed title element "t" is not what GetTitle gives: with kBookHead the answer is the
// heading's "The Book".
QByteArray Ncc(const QByteArray& head, const QByteArray& body)
{
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title>" +
           head + "</head><body>\n" + body + "\n</body></html>\n";
}

// The tree below a point as "id[child,child[...]]", ids of the headings as read.
QString Shape(const CNavPoint* point)
{
    QString text = point->m_bstrId;
    if (!point->m_pFirstChild)
        return text;
    text += QLatin1Char('[');
    // Follows the first child and then its siblings, and recurses into each, so the text keeps
    // document order. The point passed in must not be null.
    for (const CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
    {
        text += Shape(child);
        if (child->m_pNextSibling)
            text += QLatin1Char(',');
    }
    return text + QLatin1Char(']');
}

// One body for two tests. It has a page before the first heading, an h2 before the first h1, a
// doubled blank in the title, a rel on one link, an h4 directly after an h2, three kinds of spans
// that are not pages, and page numbers that jump from ii to 201. Moving a line changes the page
// and heading references both tests expect.
const QByteArray kBookBody = R"(<span class="page-front" id="pi"><a href="a.smil#pi">i</a></span>
<h2 id="early"><a href="a.smil#early">Early</a></h2>
<h1 class="title" id="t"><a href="a.smil#t">The  Book</a></h1>
<span class="page-front" id="pii"><a href="a.smil#pii">ii</a></span>
<h1 id="one"><a href="a.smil#one">One</a></h1>
<h2 id="one1"><a href="a.smil#one1">One.1</a></h2>
<h3 id="one11"><a href="a.smil#one11" rel="3">One.1.1</a></h3>
<p>Text between the headings</p><!-- a comment -->
<h2 id="one2"><a href="a.smil#one2">One.2</a></h2>
<span class="sidebar" id="sb"><a href="a.smil#sb">Aside</a></span>
<span class="page-normal" id="p201"><a href="a.smil#p201">201</a></span>
<h4 id="deep"><a href="a.smil#deep">Deep</a></h4>
<span class="noteref" id="nr"><a href="a.smil#nr">1</a></span>
<span class="prodnote" id="pn"><a href="a.smil#pn">Note</a></span>
<span class="page-normal" id="p202"><a href="b.smil#p202">202</a></span>)";

// "2 of 3" makes 2 the volume of headings that carry no rel of their own. There is no dc:title, so
// the title has to come from the body.
const QByteArray kBookHead = R"(<meta name="dc:identifier" content="ID-1"/>
<meta name="ncc:setInfo" content="2 of 3"/><meta name="ncc:totalTime" content="1:02:03"/>)";

// GoogleTest builds a fresh fixture for each test, so maps and messages start empty there. Within
// one test they are shared by its Load calls.
class NccTest : public ::testing::Test
{
protected:
    CRecordingPrompt m_prompt;
    QTemporaryDir m_dir;
    CNavMap m_navMap;
    CPageMap m_pageMap;
};

TEST_F(NccTest, HeadingsHangUnderTheNearestShallowerOne)
{
    CDTBook2NCC ncc;
    ASSERT_NE(ncc.Load(WriteFile(m_dir, "ncc.html", Ncc(kBookHead, kBookBody)), &m_navMap, &m_pageMap), 0)
        << m_prompt.Texts().join('\n').toStdString();
    // The title element is the root; an h2 before any h1 hangs under it; the h4 under the second h2.
    EXPECT_EQ(Shape(m_navMap.GetRootNavPoint()),
              QStringLiteral("_root[early,t,one[one1[one11],one2[deep]]]"));
    // Seven headings and the root: the title heading serves as the root's label and also stays in
    // the tree as the point "t".
    EXPECT_EQ(m_navMap.GetSize(), 8);
    EXPECT_EQ(m_navMap.GetRootNavPoint()->m_label.m_bstrText, QStringLiteral("The Book"));

    // pageRef is the last page met before the heading: "one" comes after pii, and "deep" after
    // p201. Sidebar, noteref and prodnote spans do not count, or "deep" would refer to sb. "early"
    // and "t" share pi because no page lies between them.
    const struct
    {
        const char* id;
        int level;
        const char* pageRef;
        int volume;
        const char* content;
    } rows[] = {
        {"early", 2, "pi", 2, "a.smil#early"}, // after the first page
        {"t", 1, "pi", 2, "a.smil#t"},          {"one", 1, "pii", 2, "a.smil#one"},
        {"one11", 3, "pii", 3, "a.smil#one11"}, // its own rel wins over the set information
        {"one2", 2, "pii", 2, "a.smil#one2"},   {"deep", 4, "p201", 2, "a.smil#deep"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.id);
        const CNavPoint* point = m_navMap.GetNavPointById(QString::fromLatin1(row.id));
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->m_nLevel, row.level);
        EXPECT_EQ(point->m_bstrPageRef, QString::fromLatin1(row.pageRef));
        EXPECT_EQ(point->m_nVolume, row.volume);
        EXPECT_EQ(point->m_bstrContent, QString::fromLatin1(row.content));
        EXPECT_TRUE(point->m_bInNcx);
    }
    // The last heading read stays the current one.
    EXPECT_EQ(m_navMap.GetCurrentNavPoint()->m_bstrId, QStringLiteral("deep"));
}

TEST_F(NccTest, PagesKeepTheirLabelsAndNumbers)
{
    // mapRef mirrors the headings' pageRef: it names the last heading before the page, or "_root"
    // when there is none, as for pi. The value comes from the count for the roman labels, 1 and 2,
    // and from the label itself for 201 and 202.
    CDTBook2NCC ncc;
    ASSERT_NE(ncc.Load(WriteFile(m_dir, "ncc.html", Ncc(kBookHead, kBookBody)), &m_navMap, &m_pageMap), 0);
    // Sidebar, noteref and prodnote spans are no pages; a volume starting at page 201 keeps 201.
    const struct
    {
        const char* id;
        const char* label;
        int value;
        const char* type;
        const char* mapRef;
        const char* content;
    } rows[] = {
        {"pi", "i", 1, "page-front", "_root", "a.smil#pi"},
        {"pii", "ii", 2, "page-front", "t", "a.smil#pii"},
        {"p201", "201", 201, "page-normal", "one2", "a.smil#p201"},
        {"p202", "202", 202, "page-normal", "deep", "b.smil#p202"},
    };
    // Has to stop the test on a mismatch, since the loop indexes both the map and the rows up to
    // 4.
    ASSERT_EQ(m_pageMap.GetSize(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(rows[i].id);
        const CPagePoint* page = m_pageMap.GetAt(i);
        EXPECT_EQ(page->m_bstrId, QString::fromLatin1(rows[i].id));
        EXPECT_EQ(page->m_label.m_bstrText, QString::fromLatin1(rows[i].label));
        EXPECT_EQ(page->m_nValue, rows[i].value);
        EXPECT_EQ(page->m_bstrType, QString::fromLatin1(rows[i].type));
        EXPECT_EQ(page->m_bstrMapRef, QString::fromLatin1(rows[i].mapRef));
        EXPECT_EQ(page->m_bstrContent, QString::fromLatin1(rows[i].content));
        EXPECT_EQ(page->m_nVolume, 0); // no rel, and pages take no set information
    }
    EXPECT_EQ(m_pageMap.m_nCurrent, 3);
    // Load has set the positions too: the first normal page keeps its number 201, while the front
    // pages before it count backwards and end at 0.
    EXPECT_EQ(m_pageMap.GetAt(2)->m_nPosition, 201);
    EXPECT_EQ(m_pageMap.GetAt(1)->m_nPosition, 0);

    EXPECT_EQ(ncc.GetSetInfo(), 2);
    EXPECT_EQ(ncc.GetTotalTime(), QStringLiteral("1:02:03"));
    EXPECT_EQ(ncc.GetIdentifier(), QStringLiteral("ID-1"));
    // Without a dc:title the first h1 gives the title, the text of its link included.
    EXPECT_EQ(ncc.GetTitle(), QStringLiteral("The Book"));
}

TEST_F(NccTest, HeadingBeforeAnyPageTakesTheNextPage)
{
    // "a" has no page before it, so it takes the first one that follows, px; the sidebar in
    // between is passed over. "b" has px behind it and gets the same reference in the ordinary
    // way. The page in turn refers to "a", the last heading before it.
    const QByteArray body = R"(<h1 class="title" id="t"><a href="a.smil#t">Book</a></h1>
<h1 id="a"><a href="a.smil#a">A</a></h1>
<span class="sidebar" id="sb">Aside</span>
<span class="page-special" id="px">x</span>
<h1 id="b"><a href="a.smil#b">B</a></h1>)";
    CDTBook2NCC ncc;
    ASSERT_NE(ncc.Load(WriteFile(m_dir, "ncc.html", Ncc("", body)), &m_navMap, &m_pageMap), 0);
    EXPECT_EQ(m_navMap.GetNavPointById(QStringLiteral("a"))->m_bstrPageRef, QStringLiteral("px"));
    EXPECT_EQ(m_navMap.GetNavPointById(QStringLiteral("b"))->m_bstrPageRef, QStringLiteral("px"));
    ASSERT_EQ(m_pageMap.GetSize(), 1);
    EXPECT_EQ(m_pageMap.GetAt(0)->m_bstrMapRef, QStringLiteral("a"));
}

TEST_F(NccTest, WithoutTitleOrBodyTheTreeFails)
{
    // An h2 alone gives no title for the root, so Load with maps returns 0 although the file can
    // be read. The same heading loads when no maps are given. A fresh reader per file keeps one
    // result from reaching the next.
    CDTBook2NCC ncc;
    EXPECT_EQ(
        ncc.Load(WriteFile(m_dir, "a.html", Ncc("", "<h2 id='x'>X</h2><p>p</p>")), &m_navMap, &m_pageMap), 0);
    // Without maps only the file counts.
    CDTBook2NCC noMaps;
    EXPECT_NE(noMaps.Load(WriteFile(m_dir, "b.html", Ncc("", "<h2 id='x'>X</h2>")), nullptr, nullptr), 0);
    CDTBook2NCC missing;
    EXPECT_EQ(missing.Load(m_dir.filePath("none.html"), &m_navMap, &m_pageMap), 0);
    CDTBook2NCC empty;
    EXPECT_EQ(empty.Load(WriteFile(m_dir, "c.html", ""), &m_navMap, &m_pageMap), 0);
}

TEST_F(NccTest, IdentifierSpellings)
{
    // The prefix and the name are accepted in several spellings. Where NCC:Identifier stands
    // before dc:identifier, the first, "f", is the result; a head with neither leaves the
    // identifier empty.
    const struct
    {
        const char* head;
        const char* expected;
    } rows[] = {
        {R"(<meta name="dc:identifier" content="a"/>)", "a"},
        {R"(<meta name="DC:Identifier" content="b"/>)", "b"},
        {R"(<meta name="DC:identifier" content="c"/>)", "c"},
        {R"(<meta name="NCC:identifier" content="d"/>)", "d"},
        {R"(<meta name="ncc:identifier" content="e"/>)", "e"},
        {R"(<meta name="NCC:Identifier" content="f"/><meta name="dc:identifier" content="g"/>)", "f"},
        {R"(<meta name="dc:creator" content="h"/>)", ""},
    };
    // Gives each row a file of its own, n1.html onwards. The maps are left out because the head
    // alone matters here.
    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.head);
        CDTBook2NCC ncc;
        ASSERT_NE(ncc.Load(WriteFile(m_dir, QStringLiteral("n%1.html").arg(++n),
                                     Ncc(row.head, "<h1 id='t'>T</h1>")),
                           nullptr, nullptr),
                  0);
        EXPECT_EQ(ncc.GetIdentifier(), QString::fromUtf8(row.expected));
    }
}

TEST_F(NccTest, Windows1252BytesKeepTheirLetters)
{
    // In Windows-1252 the byte E9 is an e with acute and 96 an en dash; in ISO 8859-1 the latter
    // would be a control character. E9 followed by a blank is not valid UTF-8, so the text cannot
    // be read as that either.
    CDTBook2NCC ncc;
    ASSERT_NE(
        ncc.Load(WriteFile(m_dir, "ncc.html", Ncc("", "<h1 class='title' id='t'>Caf\xE9 \x96 Bar</h1>")),
                 &m_navMap, &m_pageMap),
        0);
    EXPECT_EQ(ncc.GetTitle(), QStringLiteral("Caf\u00E9 \u2013 Bar"));
}

// Sends each reply in pieces of a few bytes with pauses between them, so that every read of the client
// comes back short.
class CTrickleHttpServer : public CLoopbackServer
{
public:
    // Start is called here and not in the base, when Answer already resolves to this class, and
    // Stop in this destructor, while it still does. Left to the base destructor, Stop would come
    // after this part of the object is gone.
    CTrickleHttpServer() : CLoopbackServer("http") { Start(); }
    ~CTrickleHttpServer() override { Stop(); }

protected:
    void Answer(int connection) override
    {
        QByteArray line;
        // Reads the request up to the blank line that ends its headers and ignores what it asks
        // for: any request gets the reply stored under "/ncc.html".
        while (ReadLine(connection, line) && !line.isEmpty())
        {
        }
        QByteArray reply;
        if (!Find("/ncc.html", reply))
            return;
        // The last piece may be shorter than 7 bytes. Shutting down the sending side after the
        // loop is what tells the client that the reply is complete, as it has no length.
        for (qsizetype at = 0; at < reply.size(); at += 7)
        {
            const QByteArray piece = reply.mid(at, 7);
            // MSG_NOSIGNAL turns a connection closed by the client into a failed send; without it
            // SIGPIPE would end the test program. A send that takes fewer bytes also gives up.
            if (::send(connection, piece.constData(), piece.size(), MSG_NOSIGNAL) != piece.size())
                return;
            // Gives the client time to read a piece before the next one arrives; sent without a
            // pause, the pieces could reach it joined together.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        ::shutdown(connection, SHUT_WR);
    }
};

// The letter is written as its two UTF-8 bytes. The heading "end" stands last on purpose: it is
// missing if a reader stops early.
const QByteArray kCafeNcc = Ncc("<meta name=\"dc:title\" content=\"Caf\xC3\xA9\"/>",
                                "<h1 class=\"title\" id=\"t\"><a href=\"a.smil#t\">Caf\xC3\xA9</a></h1>\n"
                                "<span class=\"page-normal\" id=\"p1\">1</span>\n"
                                "<h1 id=\"end\"><a href=\"a.smil#end\">The last heading</a></h1>");

// Builds a whole HTTP reply with the body in chunks of 50 bytes, each led by its length in
// hexadecimal. A body of 120 bytes gives the lengths 32, 32 and 14, then the 0 that ends it. The
// loop makes no empty chunk, which would end the body too soon. Chunk borders fall anywhere, also
// inside a tag.
QByteArray Chunked(const QByteArray& body)
{
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n"
                       "Connection: close\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += 50)
    {
        const QByteArray piece = body.mid(at, 50);
        reply += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return reply + "0\r\n\r\n";
}

// Shared by both network tests. A failed ASSERT leaves this function but not the test that called
// it.
void ExpectWholeCafeBook(CDTBook2NCC& ncc, CNavMap& navMap, CPageMap& pageMap)
{
    EXPECT_EQ(ncc.GetTitle(), QStringLiteral("Caf\u00E9"));
    EXPECT_EQ(navMap.GetRootNavPoint()->m_label.m_bstrText, QStringLiteral("Caf\u00E9"));
    // The heading after the last chunk boundary is there: nothing was cut.
    ASSERT_NE(navMap.GetNavPointById(QStringLiteral("end")), nullptr);
    EXPECT_EQ(navMap.GetNavPointById(QStringLiteral("end"))->m_label.m_bstrText,
              QStringLiteral("The last heading"));
    EXPECT_EQ(pageMap.GetSize(), 1);
}

TEST_F(NccTest, ChunkedHttpBodyIsReadToTheEnd)
{
    CTestHttpServer server;
    ASSERT_TRUE(server.IsListening());
    server.Add("/book/ncc.html", Chunked(kCafeNcc));
    CDTBook2NCC ncc;
    ASSERT_NE(ncc.Load(server.Url(QStringLiteral("/book/ncc.html")), &m_navMap, &m_pageMap), 0)
        << m_prompt.Texts().join('\n').toStdString();
    ExpectWholeCafeBook(ncc, m_navMap, m_pageMap);
    EXPECT_EQ(ncc.GetPath(), server.Url(QStringLiteral("/book/ncc.html")));
}

TEST_F(NccTest, ShortReadsAreReadToTheEnd)
{
    CTrickleHttpServer server;
    ASSERT_TRUE(server.IsListening());
    // No Content-Length at all: the end of the stream ends the file.
    server.Add("/ncc.html",
               "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n" + kCafeNcc);
    CDTBook2NCC ncc;
    ASSERT_NE(ncc.Load(server.Url(QStringLiteral("/ncc.html")), &m_navMap, &m_pageMap), 0)
        << m_prompt.Texts().join('\n').toStdString();
    ExpectWholeCafeBook(ncc, m_navMap, m_pageMap);
}

TEST_F(NccTest, UnreachableAddressFailsWithTheSessionMessage)
{
    // Opening a listener yields a port that was free a moment ago, and closing it makes a
    // connection there fail at once, without relying on a fixed port number.
    int port = 0;
    const int fd = ListenOnLoopback(port);
    ASSERT_GE(fd, 0);
    ::close(fd); // nothing listens there any more
    CDTBook2NCC ncc;
    EXPECT_EQ(ncc.Load(QStringLiteral("http://127.0.0.1:%1/ncc.html").arg(port), &m_navMap, &m_pageMap), 0);
    EXPECT_TRUE(m_prompt.Texts().join('\n').contains(QStringLiteral("ERROR! Opening internet session.")));
}

// ResolvePath works on the string it is given: 1 means the address is usable, and a full https
// address comes back unchanged. A scheme it does not know gives 0.
TEST(NccAddresses, HttpsIsAKnownScheme)
{
    CRecordingPrompt prompt;
    QString secure = QStringLiteral("https://example.org/book/ncc.html");
    EXPECT_EQ(ResolvePath(secure), 1);
    EXPECT_EQ(secure, QStringLiteral("https://example.org/book/ncc.html"));
    QString unknown = QStringLiteral("gopher://example.org/book/ncc.html");
    EXPECT_EQ(ResolvePath(unknown), 0);
}

TEST(NccSampleBooks, ReadWithTheirHeadingsAndPages)
{
    VX_REQUIRE_FIXTURES();
    // Both books must give the same results, so the second one's faults may not change what is
    // read.
    for (const char* book : {"d202-dontworry", "d202-dontworry-invalid"})
    {
        SCOPED_TRACE(book);
        CNavMap navMap;
        CPageMap pageMap;
        CDTBook2NCC ncc;
        ASSERT_NE(ncc.Load(FixtureBookPath(QString::fromLatin1(book) + QStringLiteral("/ncc.html")), &navMap,
                           &pageMap),
                  0);
        // The title heading is the root and the first h1; seven headings in all, two of them h2.
        EXPECT_EQ(navMap.GetSize(), 8);
        const CNavPoint* root = navMap.GetRootNavPoint();
        EXPECT_EQ(root->m_label.m_bstrText, QStringLiteral("Don't Worry, Be Happy"));
        EXPECT_EQ(root->m_bstrContent, QStringLiteral("speechgen0001.smil#doctitle"));
        // Of the eight points one is the root and two are h2 under other headings, which leaves
        // five directly below the root.
        int children = 0;
        for (const CNavPoint* child = root->m_pFirstChild; child; child = child->m_pNextSibling)
            ++children;
        EXPECT_EQ(children, 5);
        // Both books hold noteref spans only: no pages.
        EXPECT_EQ(pageMap.GetSize(), 0);
        // This title differs from the root's label, so here it does not come from the title
        // heading.
        EXPECT_EQ(ncc.GetTitle(), QStringLiteral("Don't Worry, Be Happy Lyrics"));
        EXPECT_EQ(ncc.GetIdentifier(), QStringLiteral("F00000"));
        EXPECT_EQ(ncc.GetSetInfo(), 1);
        AUDIOINFO clip;
        ncc.GetTitleAudio(clip);
        EXPECT_TRUE(clip.m_bstrSrc.endsWith(QStringLiteral("speechgen0001.mp3")))
            << clip.m_bstrSrc.toStdString();
        EXPECT_EQ(clip.m_nClipBegin, 0);
        EXPECT_EQ(clip.m_nClipEnd, 2658);
    }
}
} // namespace

// An ncc.html that is a FIFO, or that nests its markup past the clean-up's limit, is refused at once with a
// message that says why: read at start-up from the books folder, either would hold or end the program.
TEST_F(NccTest, AFifoOrDeepMarkupIsRefusedWithTheReason)
{
    const QString fifo = m_dir.filePath(QStringLiteral("ncc.html"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The div elements are left open, which makes 100000 levels; the 50000 pairs of ul and li
    // below reach the same depth. Both lie far beyond the 1000 levels that the message names.
    const QByteArray deepDivs =
        Ncc(QByteArray(), "<h1 class=\"title\" id=\"t\"><a href=\"a.smil#t\">T</a></h1>" +
                              QByteArray("<div>").repeated(100000));
    const QByteArray deepLists = Ncc(QByteArray(), QByteArray("<ul><li>").repeated(50000));
    const struct
    {
        const char* name;
        QString path;
        const char* reason;
    } cases[] = {
        {"Fifo", fifo, "FIFO (named pipe), not a regular file"},
        {"DeepDivs", WriteFile(m_dir, QStringLiteral("divs.html"), deepDivs), "more than 1000 levels deep"},
        {"DeepLists", WriteFile(m_dir, QStringLiteral("lists.html"), deepLists),
         "more than 1000 levels deep"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Drops the messages of the row before, so that the count of one below belongs to this row
        // alone.
        m_prompt.Clear();
        CDTBook2NCC ncc;
        // Opening a FIFO for reading normally waits for a writer, and none comes here. Such a wait
        // would show as a test that does not end, while the limit of 2000 catches markup that is
        // worked through at length before it is refused.
        const double start = ThreadCpuMilliseconds();
        EXPECT_EQ(ncc.Load(row.path, &m_navMap, &m_pageMap), 0);
        EXPECT_LT(ThreadCpuMilliseconds() - start, 2000.0);
        // Exactly one message: the reason may not be followed by a second, general one. The check
        // also has to stop the test, because front() needs an element.
        ASSERT_EQ(m_prompt.Texts().size(), 1);
        EXPECT_TRUE(m_prompt.Texts().front().contains(row.path)) << m_prompt.Texts().front().toStdString();
        EXPECT_TRUE(m_prompt.Texts().front().contains(QLatin1String(row.reason)))
            << m_prompt.Texts().front().toStdString();
    }
}

// Headings with nested inline elements cost time in proportion to their number, refused or read.
TEST_F(NccTest, NestedInlineElementsCostTimeInProportion)
{
    // At 40000 levels the book is far past the limit, so this measures the cost of refusing it.
    // The elements are properly closed, which leaves depth as the only ground for refusal.
    const auto refused = [this](int depth)
    {
        const QString path =
            WriteFile(m_dir, QStringLiteral("b.html"),
                      Ncc(QByteArray(), "<h1 class=\"title\" id=\"t\">" + QByteArray("<b>").repeated(depth) +
                                            "T" + QByteArray("</b>").repeated(depth) + "</h1>"));
        CDTBook2NCC ncc;
        EXPECT_EQ(ncc.Load(path, &m_navMap, &m_pageMap), 0);
    };
    // Doubling the input doubles linear time and makes quadratic time fourfold, so 3.0 separates
    // them.
    EXPECT_LT(DoublingRatio(refused, 40000), 3.0);
    // Each heading nests 200 inline elements, fewer than the limit: read whole.
    const auto read = [this](int headings)
    {
        // One hundred pairs of span and b give the 200 levels per heading. They are closed again
        // before the next heading, so depth stays the same while the number of headings grows.
        QByteArray body;
        for (int i = 0; i < headings; ++i)
            body += "<h1 id=\"h" + QByteArray::number(i) + "\"><a href=\"a.smil#h\">" +
                    QByteArray("<span><b>").repeated(100) + "T" + QByteArray("</b></span>").repeated(100) +
                    "</a></h1>";
        const QString path = WriteFile(m_dir, QStringLiteral("read.html"), Ncc(QByteArray(), body));
        CDTBook2NCC ncc;
        ASSERT_NE(ncc.Load(path, &m_navMap, &m_pageMap), 0) << m_prompt.Texts().join('\n').toStdString();
        // The maps are the fixture's and are used again on each run, so this count also shows that
        // Load empties them first; otherwise the headings would add up.
        EXPECT_EQ(m_navMap.GetSize(), headings + 1); // the first h1 is the root too
    };
    EXPECT_LT(DoublingRatio(read, 20, 2), 3.0);
}
