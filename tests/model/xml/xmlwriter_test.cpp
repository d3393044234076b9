#include "model/xml/xmldomdoc.h"

#include "model/common/prompt.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Shows where two texts part, for a failure message.
std::string Difference(const QByteArray& actual, const QByteArray& expected)
{
    qsizetype i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    return "differs at byte " + std::to_string(i) + ":\n  written:  " + actual.mid(i, 60).toStdString() +
           "\n  expected: " + expected.mid(i, 60).toStdString();
}
} // namespace

// The bytes a saved file holds for each kind of node: names with prefixes and namespace declarations, the
// escaping of attribute values and of text, characters beyond ASCII (as references in the attributes of a
// file that declared no encoding), CDATA that holds "]]>", comments, processing instructions, entity
// references, the document type, and the line breaks of element-only content (none inside mixed content). An
// element-only file saved, read and saved again gives the same bytes.
TEST(CXmlDomDocWriter, EachKindOfNodeIsWrittenAsStored)
{
    CRecordingPrompt prompt;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct SCase
    {
        const char* name;
        EXmlContent kind;
        QByteArray file;
        QByteArray expected;
    };
    const SCase cases[] = {
        {"NestedElementOnly", EXmlContent::ElementOnly, "<a><b><c/></b><d></d></a>",
         "<a>\r\n<b>\r\n<c/>\r\n</b>\r\n<d/>\r\n</a>\r\n"},
        {"PrefixesAndDeclarations", EXmlContent::ElementOnly,
         "<a xmlns='urn:x' xmlns:p='urn:p'><p:b p:c='1' xml:lang='en'><d xmlns=''/></p:b></a>",
         "<a xmlns=\"urn:x\" xmlns:p=\"urn:p\">\r\n<p:b p:c=\"1\" xml:lang=\"en\">\r\n<d "
         "xmlns=\"\"/>\r\n</p:b>\r\n"
         "</a>\r\n"},
        {"NamespaceWithQuote", EXmlContent::ElementOnly, "<a xmlns:p='urn:\"q'><p:b/></a>",
         "<a xmlns:p='urn:\"q'>\r\n<p:b/>\r\n</a>\r\n"},
        {"AttributeEscapes", EXmlContent::ElementOnly,
         "<a x='a&amp;b&lt;c&gt;d&quot;e&apos;f&#10;g&#13;h&#9;i\"j'/>",
         "<a x=\"a&amp;b&lt;c&gt;d&quot;e'f&#10;g&#13;h&#9;i&quot;j\"/>\r\n"},
        {"TextEscapes", EXmlContent::ElementOnly, "<a>a&amp;b&lt;c&gt;d\"e'f&#13;g&#9;h&#10;i</a>",
         "<a>a&amp;b&lt;c&gt;d\"e'f&#13;g\th\ni</a>\r\n"},
        {"NonAsciiWithoutDeclaredEncoding", EXmlContent::ElementOnly,
         "<a x=\"caf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x98\x80\">t\xC3\xA9</a>",
         "<a x=\"caf&#xE9; &#x263A; &#x1F600;\">t\xC3\xA9</a>\r\n"},
        {"NonAsciiWithDeclaredEncoding", EXmlContent::ElementOnly,
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"caf\xE9\">t\xE9</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a x=\"caf\xC3\xA9\">t\xC3\xA9</a>\r\n"},
        {"CData", EXmlContent::ElementOnly,
         "<a><b><![CDATA[]]></b><b><![CDATA[x]]]]><![CDATA[>y<&]]></b></a>",
         "<a>\r\n<b><![CDATA[]]></b>\r\n<b><![CDATA[x]]]]><![CDATA[>y<&]]></b>\r\n</a>\r\n"},
        {"CommentsAndInstructions", EXmlContent::ElementOnly,
         "<?top data?><!-- top --><a><?pi?><?pi some data?><!----><!-- c --></a><!-- end -->",
         "<?top data?>\r\n<!-- top -->\r\n<a>\r\n<?pi?>\r\n<?pi some data?>\r\n<!---->\r\n<!-- c "
         "-->\r\n</a>\r\n"
         "<!-- end -->\r\n"},
        {"EntityReference", EXmlContent::ElementOnly,
         "<!DOCTYPE a SYSTEM \"none.dtd\"><a><b>&ent;</b><c/></a>",
         "<!DOCTYPE a SYSTEM \"none.dtd\">\r\n<a>\r\n<b>&ent;</b>\r\n<c/>\r\n</a>\r\n"},
        {"InternalSubset", EXmlContent::ElementOnly,
         "<!DOCTYPE a [<!ENTITY e 'ent'><!ATTLIST a x CDATA 'def'>]><a><b>&e;</b></a>",
         "<!DOCTYPE a [\n<!ENTITY e \"ent\">\n<!ATTLIST a x CDATA "
         "\"def\">\n]>\r\n<a>\r\n<b>ent</b>\r\n</a>\r\n"},
        {"MixedContentUntouched", EXmlContent::Mixed,
         "<level1><p>x<em><br/><br/></em></p><list><li/><li/></list><h1><em/></h1></level1>",
         "<level1>\r\n<p>x<em><br/><br/></em></p>\r\n<list>\r\n<li/>\r\n<li/>\r\n</list>\r\n<h1><em/></"
         "h1>\r\n"
         "</level1>\r\n"},
        {"DeclaredContentInTextDocument", EXmlContent::Mixed,
         "<!DOCTYPE a [<!ELEMENT a (p)*><!ELEMENT p (#PCDATA|b)*><!ELEMENT b EMPTY>]><a><p><b/><b/></p></a>",
         "<!DOCTYPE a [\n<!ELEMENT a (p)*>\n<!ELEMENT p (#PCDATA | b)*>\n<!ELEMENT b "
         "EMPTY>\n]>\r\n<a>\r\n<p><b/>"
         "<b/></p>\r\n</a>\r\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".in.xml"));
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.file);
        }
        const QString saved = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xml"));
        CXmlDomDoc doc;
        doc.SetContentKind(c.kind);
        ASSERT_GT(doc.Load(source), 0);
        ASSERT_EQ(doc.Save(saved), 1);
        const QByteArray written = ReadFileBytes(saved);
        EXPECT_EQ(written, c.expected) << Difference(written, c.expected);
        // A text document keeps the line breaks it reads as text, so only element-only files read back alike.
        if (c.kind != EXmlContent::ElementOnly)
            continue;
        CXmlDomDoc again;
        ASSERT_GT(again.Load(saved), 0);
        ASSERT_EQ(again.Save(), 1);
        EXPECT_EQ(ReadFileBytes(saved), written);
    }
}

// A node on its own is written as it stands in the file, with the line breaks of its element-only content.
TEST(CXmlDomDocWriter, NodeTextMatchesTheSavedFile)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<a><b x='1'><c/>\n<d>t</d></b><!--n--></a>")), 1);
    CXmlNode b;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("/a/b"), b), 1);
    EXPECT_EQ(doc.GetXml(b), QStringLiteral("<b x=\"1\">\r\n<c/>\r\n<d>t</d>\r\n</b>"));
    CXmlNode d;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("/a/b/d"), d), 1);
    EXPECT_EQ(doc.GetXml(doc.GetFirstChild(d)), QStringLiteral("t"));
    CXmlNode comment;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("/a/comment()"), comment), 1);
    EXPECT_EQ(doc.GetXml(comment), QStringLiteral("<!--n-->"));
    EXPECT_EQ(doc.GetXml(),
              QStringLiteral("<a>\r\n<b x=\"1\">\r\n<c/>\r\n<d>t</d>\r\n</b>\r\n<!--n-->\r\n</a>\r\n"));
}

// The source text of a document: line breaks only where they are no text. A text document breaks between the
// children of the elements its DTD declares to hold elements only, whether the DTD was read with the text or
// is found from its document type afterwards, and nowhere else: not in mixed content (adjacent inline
// elements, a heading holding only inline elements, comments, CDATA, instructions), not in elements the DTD
// does not declare or that belong to another namespace, not without a known DTD. An element-only document
// reads as it is saved. Read back as it stands, the text gives the same text again.
TEST(CXmlDomDocWriter, SourceTextBreaksOnlyWhereALineBreakIsNoText)
{
    CRecordingPrompt prompt;
    const QString doctype =
        QStringLiteral("<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-2//EN\" \"dtbook-2005-2.dtd\">");
    const QString root = QStringLiteral("<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\">");
    const QString blocks =
        QStringLiteral("<book><bodymatter><level1><h1><pagenum id=\"g1\">1</pagenum><noteref idref=\"n1\">*"
                       "</noteref></h1><p>x <em>a</em><strong>b</strong></p><list type=\"pl\"><li>o</li>"
                       "<li><abbr>A</abbr><q>b</q></li></list></level1></bodymatter></book></dtbook>");
    const QString blockLines = QStringLiteral(
        "<book>\r\n<bodymatter>\r\n<level1>\r\n<h1><pagenum id=\"g1\">1</pagenum><noteref idref=\"n1\">*"
        "</noteref></h1>\r\n<p>x <em>a</em><strong>b</strong></p>\r\n<list type=\"pl\">\r\n<li>o</li>\r\n"
        "<li><abbr>A</abbr><q>b</q></li>\r\n</list>\r\n</level1>\r\n</bodymatter>\r\n</book>\r\n</"
        "dtbook>\r\n");
    struct SCase
    {
        const char* name;
        EXmlContent kind;
        int flags;
        QString text;
        QString expected;
    };
    const SCase cases[] = {
        {"DtdFoundFromTheDocumentType", EXmlContent::Mixed, 0, doctype + root + blocks,
         doctype + QStringLiteral("\r\n") + root + QStringLiteral("\r\n") + blockLines},
        {"DtdReadWithTheText", EXmlContent::Mixed, kXmlLoadResolveExternals, doctype + root + blocks,
         doctype + QStringLiteral("\r\n") + root + QStringLiteral("\r\n") + blockLines},
        {"CommentsCDataAndInstructionsKeepTheirInside", EXmlContent::Mixed, 0,
         doctype + root +
             QStringLiteral("<book><bodymatter><!--a><b--><p>x<!--c><d--><![CDATA[e><f]]><?pi g><h?><em>i"
                            "</em></p></bodymatter></book></dtbook>"),
         doctype + QStringLiteral("\r\n") + root +
             QStringLiteral("\r\n<book>\r\n<bodymatter>\r\n<!--a><b-->\r\n<p>x<!--c><d--><![CDATA[e><f]]>"
                            "<?pi g><h?><em>i</em></p>\r\n</bodymatter>\r\n</book>\r\n</dtbook>\r\n")},
        {"UndeclaredAndForeignElements", EXmlContent::Mixed, 0,
         doctype.chopped(1) + QStringLiteral(" [<!ATTLIST bodymatter x CDATA #IMPLIED>]>") + root +
             QStringLiteral("<book><bodymatter><custom><p>a</p><p>b</p></custom><list xmlns=\"urn:o\"><li>a"
                            "</li><li>b</li></list><m:list xmlns:m=\"urn:m\"><m:li>c</m:li></m:list>"
                            "</bodymatter></book></dtbook>"),
         doctype.chopped(1) + QStringLiteral(" [\n<!ATTLIST bodymatter x CDATA #IMPLIED>\n]>\r\n") + root +
             QStringLiteral("\r\n<book>\r\n<bodymatter>\r\n<custom><p>a</p><p>b</p></custom>\r\n<list "
                            "xmlns=\"urn:o\"><li>a</li><li>b</li></list>\r\n<m:list xmlns:m=\"urn:m\"><m:li>c"
                            "</m:li></m:list>\r\n</bodymatter>\r\n</book>\r\n</dtbook>\r\n")},
        {"NoDocumentType", EXmlContent::Mixed, 0, root + blocks, root + blocks + QStringLiteral("\r\n")},
        {"UnknownDocumentType", EXmlContent::Mixed, 0,
         QStringLiteral("<!DOCTYPE dtbook SYSTEM \"mine.dtd\">") + root + blocks,
         QStringLiteral("<!DOCTYPE dtbook SYSTEM \"mine.dtd\">\r\n") + root + blocks +
             QStringLiteral("\r\n")},
        {"ElementOnlyAsSaved", EXmlContent::ElementOnly, 0,
         QStringLiteral("<a><b>t<c/><d/></b><!--x><y--><e><![CDATA[p><q]]></e></a>"),
         QStringLiteral("<a>\r\n<b>t<c/><d/></b>\r\n<!--x><y-->\r\n<e><![CDATA[p><q]]></e>\r\n</a>\r\n")},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CXmlDomDoc doc;
        doc.SetContentKind(c.kind);
        ASSERT_EQ(doc.LoadXml(c.text, c.flags), 1);
        const QString source = doc.GetSourceXml();
        EXPECT_EQ(source.toStdString(), c.expected.toStdString());
        if (c.kind == EXmlContent::ElementOnly)
        {
            EXPECT_EQ(source.toStdString(), doc.GetXml().toStdString());
        }
        // Read back as it stands (the line ends an editor keeps), the text lays itself out the same.
        CXmlDomDoc again;
        again.SetContentKind(c.kind);
        QString edited = source;
        edited.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        ASSERT_EQ(again.LoadXml(edited, c.flags), 1);
        EXPECT_EQ(again.GetSourceXml().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString(),
                  edited.toStdString());
    }
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join(QLatin1Char('\n')).toStdString();
}
