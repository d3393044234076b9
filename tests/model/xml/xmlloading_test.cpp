/*
 * Checks what loading and transforming let into a document. Markup comes from files in a temporary
 * folder, from strings or from a local test server, goes through Load, LoadXml or TransformNode,
 * and is judged by the return value and by the text that results. A successful load answers a
 * number above zero, a failed one 0, and its message lands in a CRecordingPrompt that merely has
 * to exist at that time. Unwanted reads are detected by marker words in the output or by a
 * connection to a listening socket, since the load itself may well succeed.
 */
#include "model/xml/xmldomdoc.h"

#include "model/common/prompt.h"
#include "model/xml/xslstylesheet.h"
#include "tests/platform/net/testservers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// External resources named by a book are never read: neither local files nor addresses; the document
// still loads where it is well-formed, without their content.
TEST(Loading, ExternalEntitiesAndUnknownDtdsAreNotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("secret.txt")), "SECRET"));
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("local.dtd")),
                               "<!ENTITY leak SYSTEM \"secret.txt\">\n<!ENTITY word \"WORD\">"));
    int port = 0;
    const int listener = ListenOnLoopback(port);
    ASSERT_GE(listener, 0);
    const QByteArray http = "http://127.0.0.1:" + QByteArray::number(port);

    const struct
    {
        const char* name;
        QByteArray xml;
        bool bLoads = true; // else a clear error is as good
    } cases[] = {
        {"EntityToLocalFile", "<!DOCTYPE r [<!ENTITY x SYSTEM \"secret.txt\">]><r>&x;</r>"},
        {"EntityToFileUrl", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + QFile::encodeName(dir.path()) +
                                "/secret.txt\">]><r>&x;</r>"},
        {"EntityToAddress", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + http + "/secret.txt\">]><r>&x;</r>"},
        {"LocalDtd", "<!DOCTYPE r SYSTEM \"local.dtd\"><r>&leak;&word;</r>"},
        {"DtdAtAddress", "<!DOCTYPE r PUBLIC \"-//X//DTD unknown//EN\" \"" + http + "/x.dtd\"><r>text</r>"},
        {"ParameterEntity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"local.dtd\"> %p;]><r>&leak;</r>", false},
    };
    CRecordingPrompt prompt;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xml"));
        ASSERT_TRUE(WriteFileBytes(path, c.xml));
        // The flag that resolves externals must not open these resources either, so both ways of
        // loading are held to the same result.
        for (int flags : {0, kXmlLoadResolveExternals})
        {
            CXmlDomDoc doc;
            const int loaded = doc.Load(path, flags);
            if (c.bLoads)
            {
                EXPECT_GT(loaded, 0) << flags;
            }
            EXPECT_FALSE(doc.GetXml().contains(QStringLiteral("SECRET")));
            // "WORD" stands in local.dtd itself, "SECRET" only in the file that DTD points to.
            // Looking for both shows a DTD that was read even if its inner entity was not
            // followed.
            EXPECT_FALSE(doc.GetXml().contains(QStringLiteral("WORD")));
        }
    }
    // Nobody knocked at the listener.
    fcntl(listener, F_SETFL, O_NONBLOCK);
    // A connection made during the loop would still wait in the socket's queue, so a single accept
    // at the end covers all cases. The queue is expected to be empty, and without O_NONBLOCK
    // accept would then wait forever.
    EXPECT_LT(accept(listener, nullptr, nullptr), 0);
    close(listener);
}

// Files read one after the other, the larger first: each is read whole and alone, with nothing left over
// from the one before.
TEST(Loading, EachFileIsReadWholeAfterALargerOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString large = dir.filePath(QStringLiteral("large.xml"));
    const QString small = dir.filePath(QStringLiteral("small.xml"));
    ASSERT_TRUE(WriteFileBytes(large, "<a>" + QByteArray(100000, 'x') + "</a>"));
    ASSERT_TRUE(WriteFileBytes(small, "<b>y</b>"));
    // One document takes all four loads, so remains of the 100007 bytes of the large file would
    // show up behind the 8 bytes of the small one.
    CXmlDomDoc doc;
    for (const QString& path : {large, small, large, small})
    {
        ASSERT_GT(doc.Load(path, 0), 0) << path.toStdString();
        const bool bSmall = path == small;
        EXPECT_EQ(doc.GetLocalName(doc.GetDocumentElement()),
                  bSmall ? QStringLiteral("b") : QStringLiteral("a"));
        EXPECT_EQ(doc.GetTextContent(doc.GetDocumentElement()).size(), bSmall ? 1 : 100000);
    }
}

// Ten levels of entities, each naming the one below ten times, would turn "&a10;" into 10 to the
// power of 10 copies of "lol", some 30 GB of text. The load has to give up early: it returns 0
// within five seconds and reports the failure once, not once per level.
TEST(Loading, EntityExpansionBombFailsQuickly)
{
    QByteArray xml = "<!DOCTYPE r [<!ENTITY a0 \"lol\">";
    for (int i = 1; i <= 10; ++i)
        xml += "<!ENTITY a" + QByteArray::number(i) + " \"" +
               QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    xml += "]><r>&a10;</r>";
    // Created before the load, as it is not passed to the document and yet its texts are counted
    // below.
    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(doc.LoadXml(QString::fromUtf8(xml)), 0);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(prompt.Texts().size(), 1);
}

// Opens 100000 elements before closing the first. Code that recurses once per level could run out
// of stack at this depth, so the load is expected to come back with 0 instead.
TEST(Loading, DeepNestingFailsCleanly)
{
    const QByteArray xml = QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000);
    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    EXPECT_EQ(doc.LoadXml(QString::fromUtf8(xml)), 0);
}

// Validation, when asked for, fails the load of a file that breaks its DTD or has none we know.
TEST(Loading, ValidationFailsInvalidFiles)
{
    const QByteArray doctype =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE smil PUBLIC \"-//NISO//DTD dtbsmil 2005-2//EN\" "
        "\"http://www.daisy.org/z3986/2005/dtbsmil-2005-2.dtd\">\n";
    const QByteArray valid = doctype +
                             "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head/><body>"
                             "<seq id=\"s\"><par id=\"p\"><text src=\"t.xml#a\"/></par></seq></body></smil>";
    // The unexpected element leaves the file well-formed, so only a validating load can refuse it;
    // the same bytes are expected to load when kXmlLoadValidate is not set.
    const QByteArray invalid = doctype + "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head/><body>"
                                         "<seq id=\"s\"><bogus/></seq></body></smil>";
    const QByteArray unknownDtd = "<!DOCTYPE x SYSTEM \"unknown.dtd\"><x/>";
    const struct
    {
        const char* name;
        QByteArray xml;
        int flags;
        bool bLoads;
    } cases[] = {
        {"Valid", valid, kXmlLoadValidate | kXmlLoadResolveExternals, true},
        {"Invalid", invalid, kXmlLoadValidate | kXmlLoadResolveExternals, false},
        {"InvalidWithoutValidation", invalid, kXmlLoadResolveExternals, true},
        {"UnknownDtd", unknownDtd, kXmlLoadValidate, false},
        {"NoDoctype", "<x/>", kXmlLoadValidate, false},
    };
    QTemporaryDir dir;
    CRecordingPrompt prompt;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".smil"));
        ASSERT_TRUE(WriteFileBytes(path, c.xml));
        CXmlDomDoc doc;
        EXPECT_EQ(doc.Load(path, c.flags) > 0, c.bLoads);
    }
}

// An http address is read to the end through the URL reader, a chunked body included.
TEST(Loading, ReadsAChunkedHttpBody)
{
    CTestHttpServer server;
    ASSERT_TRUE(server.IsListening());
    const QByteArray body =
        "<?xml version=\"1.0\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" +
        QByteArray("<navPoint id=\"n\"/>").repeated(500) + "</navMap></ncx>";
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The body has 9095 bytes and is cut into 13 chunks, twelve of 700 and a last one of 695. The
    // first cut falls inside a navPoint tag, so chunks have to be joined before they are parsed.
    for (qsizetype at = 0; at < body.size(); at += 700)
    {
        const QByteArray chunk = body.mid(at, 700);
        // Chunk sizes are written in hexadecimal, 700 as "2bc" and 695 as "2b7".
        reply += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    reply += "0\r\n\r\n";
    server.Add("/book.ncx", reply);
    server.Add("/missing.ncx", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");

    CXmlDomDoc doc;
    const QString url = server.Url(QStringLiteral("/book.ncx"));
    // Load answers the number of body bytes, without the chunk sizes and line ends around them.
    EXPECT_EQ(doc.Load(url), static_cast<int>(body.size()));
    EXPECT_EQ(doc.GetPath(), url);
    CXmlNodeList points;
    // The unprefixed name in the query finds the elements although they are in a default
    // namespace.
    EXPECT_EQ(doc.SelectNodes(QStringLiteral("//navPoint"), points), 500);
    EXPECT_EQ(doc.Load(server.Url(QStringLiteral("/missing.ncx"))), 0);
    // A failed load leaves the path of the last successful one in place.
    EXPECT_EQ(doc.GetPath(), url);
}

// Only the program's own stylesheets run, and they can neither write files nor read outside their folder.
TEST(Transform, OwnStylesheetsRunWithoutWritesOrForeignReads)
{
    QTemporaryDir dir;
    // The content is well-formed XML, so a stylesheet that got through to it could parse and print
    // it; a parse error cannot pass for a refusal.
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("secret.txt")), "<s>SECRET</s>"));
    ASSERT_TRUE(WriteFileBytes(
        dir.filePath(QStringLiteral("foreign.xsl")),
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>"));
    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    const QString target = dir.filePath(QStringLiteral("written.xml"));
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r target=\"%1\"><a id=\"x\"/><b><c id=\"y\"/></b></r>")
                              .arg(dir.filePath(QStringLiteral("secret.txt")))),
              1);
    // The ids come out in document order, each followed by a blank. Given a node, as in the second
    // call, the transform covers only what lies below it, hence "y " alone.
    EXPECT_EQ(doc.TransformNode(QStringLiteral(":/test/xml/identity.xsl")), QStringLiteral("x y "));
    CXmlNode b;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//b"), b), 1);
    EXPECT_EQ(doc.TransformNode(QStringLiteral(":/test/xml/identity.xsl"), b), QStringLiteral("y "));

    // A stylesheet on disk is turned down for its place, although it is well-formed: loading gives
    // a null pointer and transforming an empty string.
    EXPECT_EQ(doc.LoadXslt(dir.filePath(QStringLiteral("foreign.xsl"))), nullptr);
    EXPECT_TRUE(doc.TransformNode(dir.filePath(QStringLiteral("foreign.xsl"))).isEmpty());

    const QString read = doc.TransformNode(QStringLiteral(":/test/xml/readfile.xsl"));
    EXPECT_FALSE(read.contains(QStringLiteral("SECRET"))) << read.toStdString();
    // The program's own files can be read.
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r target=\"vxres:/test/xml/words.xml\"/>")), 1);
    EXPECT_EQ(doc.TransformNode(QStringLiteral(":/test/xml/readfile.xsl")), QStringLiteral("[WORDS]"));

    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r target=\"%1\"/>").arg(target)), 1);
    EXPECT_TRUE(doc.TransformNode(QStringLiteral(":/test/xml/writefile.xsl")).isEmpty());
    // An empty result alone would not prove that nothing was written, so the disk is checked too.
    EXPECT_FALSE(QFile::exists(target));
}
} // namespace
