/*
 * Exercises CXmlDomDoc from loading through selection and editing to saving, mostly with small
 * tables of inputs and expected results. Documents come from text, files or a template, and are
 * judged by selected nodes, serialized text, bytes on disk and the messages a CRecordingPrompt
 * collects. Load, LoadXml and Save answer 0 on failure; on success Load gives a text length and
 * the other two give 1. Content kind is set before loading, since it decides which whitespace is
 * kept and, on saving, where line breaks go. Node handles are tested beyond the life of their tree
 * and document.
 */
#include "model/xml/xmldomdoc.h"

#include "model/common/prompt.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Its elements are in a default namespace, so an unprefixed XPath name matches none of them
// without the retry. Tests rely on the two par ids, the single audio and the dtb:uid meta, and on
// the text being plain ASCII.
const char kNamespacedSmil[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE smil PUBLIC \"-//NISO//DTD dtbsmil 2005-2//EN\" "
                               "\"http://www.daisy.org/z3986/2005/dtbsmil-2005-2.dtd\">\n"
                               "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\">\n"
                               "  <head><meta name=\"dtb:uid\" content=\"U1\"/></head>\n"
                               "  <body>\n"
                               "    <seq id=\"mseq\">\n"
                               "      <par id=\"p1\"><text src=\"t.xml#a\"/><audio src=\"a.mp3\" "
                               "clipBegin=\"0:00:00\" clipEnd=\"0:00:01.5\"/></par>\n"
                               "      <par id=\"p2\"><text src=\"t.xml#b\"/></par>\n"
                               "    </seq>\n"
                               "  </body>\n"
                               "</smil>\n";

// The same seq and par ids as above but in no namespace, so one set of expectations can serve both
// texts.
const char kPlainSmil[] =
    "<?xml version=\"1.0\"?>\n"
    "<smil><head/><body><seq id=\"mseq\"><par id=\"p1\"/><par id=\"p2\"/></seq></body></smil>";

// The namespace retry finds the elements of a namespaced file through every path form the formats use, and
// those of a plain file on the first run.
TEST(CXmlDomDocSelect, NamespaceRetryOnNamespacedAndPlainSmil)
{
    // One input text with the namespace GetNamespace should answer for it, an empty string where
    // the root declares none.
    struct SCase
    {
        const char* name;
        const char* xml;
        QString expectedNamespace;
    };
    const SCase cases[] = {{"namespaced", kNamespacedSmil, QStringLiteral("http://www.w3.org/2001/SMIL20/")},
                           {"plain", kPlainSmil, QString()}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CXmlDomDoc doc;
        ASSERT_EQ(doc.LoadXml(QString::fromUtf8(c.xml)), 1);
        EXPECT_EQ(doc.GetNamespace(), c.expectedNamespace);
        CXmlNodeList pars;
        EXPECT_EQ(doc.SelectNodes(QStringLiteral("//par"), pars), 2);
        EXPECT_EQ(doc.SelectNodes(QStringLiteral("/smil/body/seq/par"), pars), 2);
        EXPECT_EQ(doc.GetAttribute(pars[1], QStringLiteral("id")), QStringLiteral("p2"));
        CXmlNode seq;
        ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//seq | //nothing"), seq), 1);
        // The list is refilled from seq's children, so pars[0] is p1 and pars[1] is p2 for the
        // following:: step below.
        EXPECT_EQ(doc.SelectNodes(QStringLiteral("child::par"), pars, seq), 2);
        CXmlNode next;
        EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("following::par"), next, pars[0]), 1);
        EXPECT_EQ(next, pars[1]);
        // A selection without matches must also empty the list, which still holds two nodes from
        // the call before.
        EXPECT_EQ(doc.SelectNodes(QStringLiteral("//nothing"), pars), 0);
        EXPECT_TRUE(pars.empty());
        // Either half of the union may supply p1: the plain name in the plain file, the nmsp name
        // in the namespaced one. The answer is one node in both, and the nmsp prefix must be
        // usable even where the document has no namespace.
        EXPECT_EQ(doc.SelectNodes(QStringLiteral("//par[@id=\"p1\"] | //nmsp:par[@id=\"p1\"]"), pars), 1);
    }
}

// The single node is the first, in document order, of all the nodes the expression selects, whatever the
// axis (a single-node search may stop early only where that gives the same node).
TEST(CXmlDomDocSelect, SingleNodeIsTheFirstOfAllNodes)
{
    // All relative expressions below start from par b. In document order its neighbours are a
    // before it, t inside it, then c, s2, d and e after it.
    const QString body =
        QStringLiteral("<body><seq id=\"s1\"><par id=\"a\"/><par id=\"b\"><text id=\"t\"/></par>"
                       "<par id=\"c\"/></seq><seq id=\"s2\"><par id=\"d\"/><par id=\"e\"/></seq></body>");
    // Reverse axes are the trap: ancestor::* from b covers s1, body and smil, and the answer must
    // be smil, first in the document, not the nearest s1. Positions also forbid stopping at the
    // first hit: following::*[2] skips c and yields s2, while //seq/par[last()] selects c and e
    // and yields c.
    const char* expressions[] = {"following::par",
                                 "preceding::par",
                                 "ancestor::*",
                                 "following-sibling::par",
                                 "//par",
                                 "/smil/body/seq/par",
                                 "//par[@id='e']",
                                 "descendant::node()",
                                 "../par",
                                 ".",
                                 "//seq/par[last()]",
                                 "(//par)[2]",
                                 "//par | //seq",
                                 "child::*",
                                 "@id",
                                 "preceding-sibling::par",
                                 "following::*[2]",
                                 "//seq[2]/par"};
    // The same body is wrapped once with a namespace and once without, so both the retry and the
    // direct run have to agree with the full selection.
    for (const QString& xml : {QStringLiteral("<smil xmlns=\"http://www.w3.org/2001/SMIL20/\">") + body +
                                   QStringLiteral("</smil>"),
                               QStringLiteral("<smil>") + body + QStringLiteral("</smil>")})
    {
        CXmlDomDoc doc;
        ASSERT_EQ(doc.LoadXml(xml), 1);
        CXmlNode b;
        ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//par[@id='b']"), b), 1);
        for (const char* e : expressions)
        {
            SCOPED_TRACE(e);
            CXmlNode single;
            CXmlNodeList all;
            const int count = doc.SelectNodes(QString::fromUtf8(e), all, b);
            // The full list serves as the reference: the single search must return 1 exactly when
            // the list has nodes, and give its first entry.
            EXPECT_EQ(doc.SelectSingleNode(QString::fromUtf8(e), single, b), count > 0 ? 1 : 0);
            EXPECT_EQ(single, count > 0 ? all[0] : CXmlNode());
        }
    }
}

// "//name" from the document: the first element of the name in no namespace, else (the retry) the first in
// the document's namespace, whichever comes first in the file; SelectByName runs no retry.
TEST(CXmlDomDocSelect, FirstOfANameAnywhere)
{
    // In the fifth row the plain run already finds the a with id 2, so no retry happens and the
    // earlier a with id 1, in urn:n, is passed over. In the fourth row the plain run finds nothing
    // and the retry returns id 1; SelectByName stops before that step and gives no node.
    const struct
    {
        const char* xml;
        const char* name;
        const char* single; // id of SelectSingleNode's node, "" for none
        const char* byName; // id of SelectByName's node
    } cases[] = {
        {"<r id=\"r\"><a id=\"1\"/><b><a id=\"2\"/></b></r>", "a", "1", "1"},
        {"<r id=\"r\"><a id=\"1\"/></r>", "r", "r", "r"},
        {"<r id=\"r\"><a id=\"1\"/></r>", "b", "", ""},
        {"<r xmlns=\"urn:n\" id=\"r\"><b><a id=\"1\"/></b><a id=\"2\"/></r>", "a", "1", ""},
        // A later element in no namespace comes before an earlier one in the document's namespace.
        {"<r xmlns=\"urn:n\"><a id=\"1\"/><c xmlns=\"\"><a id=\"2\"/></c></r>", "a", "2", "2"},
        {"<r xmlns=\"urn:n\"><c xmlns=\"\"><b/></c><a id=\"1\"/></r>", "a", "1", ""},
        // Another namespace, or a prefixed name, is no match.
        {"<r xmlns=\"urn:n\"><a xmlns=\"urn:other\" id=\"1\"/><a id=\"2\"/></r>", "a", "2", ""},
        {"<r xmlns:p=\"urn:p\"><p:a id=\"1\"/><a id=\"2\"/></r>", "a", "2", "2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xml);
        CXmlDomDoc doc;
        ASSERT_EQ(doc.LoadXml(QString::fromUtf8(c.xml)), 1);
        const QString xpath = QStringLiteral("//") + QLatin1String(c.name);
        CXmlNode single;
        CXmlNodeList all;
        const int count = doc.SelectNodes(xpath, all);
        EXPECT_EQ(doc.SelectSingleNode(xpath, single), count > 0 ? 1 : 0);
        EXPECT_EQ(single, count > 0 ? all[0] : CXmlNode());
        // When nothing is found the node is null and its attribute reads as an empty string, which
        // is why "" in the table can stand for no match.
        EXPECT_EQ(doc.GetAttribute(single, QStringLiteral("id")), QLatin1String(c.single));
        EXPECT_EQ(doc.GetAttribute(doc.SelectByName(QLatin1String(c.name)), QStringLiteral("id")),
                  QLatin1String(c.byName));
    }
}

TEST(CXmlDomDocSelect, UnprefixedNameFindsNothingDirectlyInNamespacedFile)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QString::fromUtf8(kNamespacedSmil)), 1);
    // SelectByName takes the name as given: "par" means no namespace, while the nmsp prefix
    // reaches the document's own namespace without any SetSelectionNamespaces call.
    EXPECT_TRUE(doc.SelectByName(QStringLiteral("par")).IsNull());
    EXPECT_FALSE(doc.SelectByName(QStringLiteral("nmsp:par")).IsNull());
    // Without a context a relative expression runs from the document node.
    CXmlNode found;
    EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("descendant::node()[@id=\"p2\"]"), found), 1);
    EXPECT_EQ(doc.GetAttribute(found, QStringLiteral("id")), QStringLiteral("p2"));
}

// A name the parser never read is the name of no element; one it read, or a tree changed since, may be.
TEST(CXmlDomDocSelect, AnElementNameTheParserNeverReadIsOfNoElement)
{
    // Only the part of the name after a prefix counts, whatever its namespace: p:pre makes the
    // answer true for "pre". False is a firm no, whereas true only says that such an element may
    // exist.
    const struct
    {
        const char* xml;
        bool bMayHave;
    } cases[] = {
        {"<r><a/><b>text</b></r>", false},
        {"<r><a/><b><pre/></b></r>", true},
        {"<r xmlns=\"urn:n\"><b><pre/></b></r>", true},
        {"<r xmlns:p=\"urn:p\"><p:pre/></r>", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xml);
        CXmlDomDoc doc;
        ASSERT_EQ(doc.LoadXml(QString::fromUtf8(c.xml)), 1);
        EXPECT_EQ(doc.MayHaveElementNamed("pre"), c.bMayHave);
        EXPECT_TRUE(doc.MayHaveElementNamed("r"));
    }
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r><a/></r>")), 1);
    // The parser saw just r and a. An answer based on the parsed names alone would still deny
    // "pre" after this insertion.
    ASSERT_FALSE(doc.InsertChildNode(doc.GetDocumentElement(), QStringLiteral("pre"), nullptr).IsNull());
    EXPECT_TRUE(doc.MayHaveElementNamed("pre"));
}

// Whitespace-only text goes in element-only formats and stays in text documents.
TEST(CXmlDomDocLoad, WhitespacePolicyFollowsTheContentKind)
{
    // The book has whitespace before, between and after its two paragraphs. Keeping it gives five
    // child nodes, three texts and two p; dropping it leaves the two p.
    const QString xml =
        QStringLiteral("<book>\n  <p>Hello <em>big</em> <em>world</em></p>\n  <p> </p>\n</book>");
    // No content kind is set here, so this also fixes element-only as the behaviour of a new
    // document.
    CXmlDomDoc elementOnly;
    ASSERT_EQ(elementOnly.LoadXml(xml), 1);
    CXmlNodeList children;
    EXPECT_EQ(elementOnly.SelectNodes(QStringLiteral("/book/node()"), children), 2);
    CXmlDomDoc mixed;
    // The kind has to be set before LoadXml, because whitespace dropped while loading could not be
    // brought back afterwards.
    mixed.SetContentKind(EXmlContent::Mixed);
    ASSERT_EQ(mixed.LoadXml(xml), 1);
    EXPECT_EQ(mixed.SelectNodes(QStringLiteral("/book/node()"), children), 5);
    CXmlNode p;
    ASSERT_EQ(mixed.SelectSingleNode(QStringLiteral("/book/p"), p), 1);
    // The single space between the two em elements is real text; losing it would join the words
    // "big" and "world".
    EXPECT_EQ(mixed.GetXml(p), QStringLiteral("<p>Hello <em>big</em> <em>world</em></p>"));
}

// The bytes on disk: UTF-8, the declaration with the encoding, a CR LF between the tags of element-only
// content and nowhere inside mixed content, CDATA or comments.
TEST(CXmlDomDocSave, WritesLineBreaksBetweenTagsOnly)
{
    QTemporaryDir dir;
    struct SCase
    {
        const char* name;
        EXmlContent kind;
        QString xml;
        QByteArray expected;
    };
    // In EmptyChild, breaks fall after the declaration, after each tag and at the end, yet b stays
    // an empty tag. A missing declaration is not added, and a present one is rewritten to UTF-8
    // with standalone kept. The comment and the CDATA section contain "><" on purpose: a plain
    // text replacement would split them. InlineOnlyParagraph holds nothing but elements and still
    // gets no break inside p, since whitespace there would become text.
    const SCase cases[] = {
        {"EmptyChild", EXmlContent::ElementOnly, QStringLiteral("<?xml version=\"1.0\"?><a><b/></a>"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a>\r\n<b/>\r\n</a>\r\n"},
        {"NoDeclaration", EXmlContent::ElementOnly, QStringLiteral("<a><b>t\xE9xt</b><!--x><y--></a>"),
         "<a>\r\n<b>t\xC3\xA9xt</b>\r\n<!--x><y-->\r\n</a>\r\n"},
        {"DeclarationWithOtherEncoding", EXmlContent::ElementOnly,
         QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><a/>"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<a/>\r\n"},
        {"MixedContentUntouched", EXmlContent::Mixed,
         QStringLiteral("<dtbook><level1><h1>A<em>b</em><strong>c</strong></h1><p><![CDATA[<x><y>]]></p></"
                        "level1></dtbook>"),
         "<dtbook>\r\n<level1>\r\n<h1>A<em>b</em><strong>c</strong></h1>\r\n<p><![CDATA[<x><y>]]></p>\r\n</"
         "level1>\r\n"
         "</dtbook>\r\n"},
        {"InlineOnlyParagraph", EXmlContent::Mixed, QStringLiteral("<p><em>a</em><em>b</em></p>"),
         "<p><em>a</em><em>b</em></p>\r\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CXmlDomDoc doc;
        doc.SetContentKind(c.kind);
        ASSERT_EQ(doc.LoadXml(c.xml), 1);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xml"));
        ASSERT_EQ(doc.Save(path), 1);
        EXPECT_EQ(ReadFileBytes(path), c.expected);
        // A successful save adopts the path it was given, which the argument-less Save below
        // depends on.
        EXPECT_EQ(doc.GetPath(), path);
        // Saving again gives the same bytes: the tree in memory was not changed by the save.
        ASSERT_EQ(doc.Save(), 1);
        EXPECT_EQ(ReadFileBytes(path), c.expected);
    }
}

// What a document saves loads again with the same values. Namespace URIs and default values of attribute
// declarations holding "&", "<", tab or a line break are escaped; others are written as they always were.
TEST(CXmlDomDocSave, SavedTextLoadsAgain)
{
    // One document text, the exact text it must serialize to, and the root's namespace URI in
    // unescaped form.
    struct SCase
    {
        const char* name;
        QString xml;
        QByteArray expected;
        QString uri; // the namespace of the document element, before and after
    };
    // Tab and line breaks must go out as character references: a parser turns a literal one in an
    // attribute value into a space, so "a&#9;b" written raw would come back as "a b". A URI
    // holding a double quote is written between single quotes instead of being escaped. In
    // NamespaceOfAChild the root itself has no namespace, so its expected URI is empty.
    const SCase cases[] = {
        {"AmpersandInNamespace", QStringLiteral("<r xmlns=\"a&amp;b\"/>"), "<r xmlns=\"a&amp;b\"/>\r\n",
         QStringLiteral("a&b")},
        {"LessThanInNamespace", QStringLiteral("<r xmlns=\"a&lt;b\"/>"), "<r xmlns=\"a&lt;b\"/>\r\n",
         QStringLiteral("a<b")},
        {"PrefixedNamespace", QStringLiteral("<p:r xmlns:p=\"u?x=1&amp;y=2\"/>"),
         "<p:r xmlns:p=\"u?x=1&amp;y=2\"/>\r\n", QStringLiteral("u?x=1&y=2")},
        {"LineBreaksAndTabInNamespace", QStringLiteral("<r xmlns=\"a&#9;b&#10;c&#13;\"/>"),
         "<r xmlns=\"a&#9;b&#10;c&#13;\"/>\r\n", QStringLiteral("a\tb\nc\r")},
        {"NamespaceOfAChild", QStringLiteral("<r><s xmlns=\"&lt;&amp;\"/></r>"),
         "<r>\r\n<s xmlns=\"&lt;&amp;\"/>\r\n</r>\r\n", QString()},
        {"AmpersandInAttributeDefault",
         QStringLiteral("<!DOCTYPE r [<!ATTLIST r a CDATA \"&#38;&#60;&#9;\">]><r/>"),
         "<!DOCTYPE r [\n<!ATTLIST r a CDATA \"&amp;&lt;&#9;\">\n]>\r\n<r/>\r\n", QString()},
        {"QuotesInNamespaceAsBefore", QStringLiteral("<r xmlns='a\"b'/>"), "<r xmlns='a\"b'/>\r\n",
         QStringLiteral("a\"b")},
        {"PlainNamespaceAsBefore", QStringLiteral("<r xmlns=\"http://x/\"/>"), "<r xmlns=\"http://x/\"/>\r\n",
         QStringLiteral("http://x/")},
        {"PlainAttributeDefaultAsBefore", QStringLiteral("<!DOCTYPE r [<!ATTLIST r a CDATA 'x'>]><r/>"),
         "<!DOCTYPE r [\n<!ATTLIST r a CDATA \"x\">\n]>\r\n<r/>\r\n", QString()},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CXmlDomDoc doc;
        ASSERT_EQ(doc.LoadXml(c.xml), 1);
        const QString saved = doc.GetXml();
        EXPECT_EQ(saved.toUtf8(), c.expected);
        // Escaping belongs to the output alone; if it were stored in the tree, a second save would
        // escape the ampersand again.
        EXPECT_EQ(doc.GetNamespaceUri(doc.GetDocumentElement()), c.uri) << "unchanged in memory";
        CXmlDomDoc again;
        ASSERT_EQ(again.LoadXml(saved), 1);
        EXPECT_EQ(again.GetNamespaceUri(again.GetDocumentElement()), c.uri);
        // Serializing the reread document must give the same text, so repeated load and save
        // cycles do not drift.
        EXPECT_EQ(again.GetXml(), saved);
    }
}

// Failures keep what the document held: content, path and modified flag, and the old file on disk.
TEST(CXmlDomDocFailures, FailedLoadsAndSavesKeepTheDocument)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.xml"));
    ASSERT_TRUE(WriteFileBytes(good, "<a><b id=\"1\"/></a>"));
    const QString broken = dir.filePath(QStringLiteral("broken.xml"));
    ASSERT_TRUE(WriteFileBytes(broken, "<a>\n<b>\n</a>"));
    // An ordinary file used below as if it were a folder, which makes creating anything under it
    // fail.
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(WriteFileBytes(notAFolder, "x"));

    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    ASSERT_GT(doc.Load(good), 0);
    // The flag is set by hand so that a failed action that clears it would be noticed.
    doc.SetModified(true);
    const QString before = doc.GetXml();

    // An action that must return 0, and whether it puts up exactly one message or stays silent.
    struct SCase
    {
        const char* name;
        std::function<int()> action;
        bool bReported;
    };
    // A missing file and an empty text fail silently; parse errors and unwritable targets are
    // reported. The last row matters because SaveWithoutAttributes leaves attributes out: after
    // its failure, id must still be in the tree. The actions share one document, so damage done by
    // one row would also show in those after it.
    const SCase cases[] = {
        {"MissingFile", [&] { return doc.Load(dir.filePath(QStringLiteral("missing.xml"))); }, false},
        {"ParseError", [&] { return doc.Load(broken); }, true},
        {"BadText", [&] { return doc.LoadXml(QStringLiteral("<a><b></a>")); }, true},
        {"EmptyText", [&] { return doc.LoadXml(QString()); }, false},
        {"FolderIsAFile", [&] { return doc.Save(notAFolder + QStringLiteral("/out.xml")); }, true},
        {"MissingFolder", [&] { return doc.Save(dir.filePath(QStringLiteral("no/such/out.xml"))); }, true},
        {"WithoutAttributesFolderIsAFile",
         [&] { return doc.SaveWithoutAttributes(notAFolder + QStringLiteral("/out.xml"), {"id"}); }, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without clearing, messages from earlier rows would be counted against this one.
        prompt.Clear();
        EXPECT_EQ(c.action(), 0);
        EXPECT_EQ(doc.GetXml(), before);
        EXPECT_EQ(doc.GetPath(), good);
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(prompt.Texts().size(), c.bReported ? 1 : 0);
    }
    // The good file was loaded but is not a target of these saves, and the file posing as a folder
    // must not be replaced by one.
    EXPECT_EQ(ReadFileBytes(good), QByteArray("<a><b id=\"1\"/></a>"));
    EXPECT_EQ(ReadFileBytes(notAFolder), QByteArray("x"));
}

TEST(CXmlDomDocFailures, ParseErrorNamesFileLineAndColumn)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.smil"));
    // The mistake is on the third line, where </seq> tries to close par, so the message has to say
    // "At 3:" and end with that source line.
    ASSERT_TRUE(WriteFileBytes(broken, "<smil>\n<body>\n<par id=\"a\"></seq>\n</body></smil>"));
    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    EXPECT_EQ(doc.Load(broken), 0);
    ASSERT_EQ(prompt.Texts().size(), 1);
    const QString text = prompt.Texts().front();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error parsing ") + broken + QStringLiteral(":\n\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nAt 3:"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("<par id=\"a\"></seq>"))) << text.toStdString();
    // The first load of this document failed, so it must not take the path of the broken file.
    EXPECT_TRUE(doc.GetPath().isEmpty());
}

TEST(CXmlDomDocLoad, TemplatesByResourceId)
{
    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    // An id without a template returns 0 and shows no message, unlike a parse error.
    EXPECT_EQ(doc.LoadTemplate(1), 0);
    EXPECT_TRUE(prompt.Texts().isEmpty());
    ASSERT_EQ(doc.LoadTemplate(8509), 1);
    // A template document has "#" and its resource id as its path instead of a file name, and
    // counts as unmodified.
    EXPECT_EQ(doc.GetPath(), QStringLiteral("#8509"));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.GetDocumentElement().IsNull());
}

// A document larger than the pieces a save writes at a time comes out as one text, the same as GetXml.
TEST(CXmlDomDocSave, LargeDocumentIsWrittenWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both kinds write to the same path, so the second round must also replace the first file
    // completely.
    for (const EXmlContent kind : {EXmlContent::ElementOnly, EXmlContent::Mixed})
    {
        CXmlDomDoc doc;
        doc.SetContentKind(kind);
        QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<r>");
        // Each paragraph takes about 60 bytes, so 40000 of them give roughly 2.4 million, above
        // the 2 << 20 (2097152) bytes checked below. The number replaces both %1 marks.
        for (int i = 0; i < 40000; ++i)
            xml += QStringLiteral("<p id=\"p%1\">Paragraph %1 of a long text &amp; more.</p>").arg(i);
        ASSERT_EQ(doc.LoadXml(xml + QStringLiteral("</r>")), 1);
        const QString path = dir.filePath(QStringLiteral("large.xml"));
        ASSERT_EQ(doc.Save(path), 1);
        const QByteArray written = ReadFileBytes(path);
        EXPECT_GT(written.size(), 2 << 20);
        // Comparing with GetXml would reveal a piece lost, doubled or cut at a boundary between
        // writes.
        EXPECT_EQ(written, doc.GetXml().toUtf8());
    }
}

TEST(CXmlDomDocSave, DumpToFileWritesTheSavedText)
{
    QTemporaryDir dir;
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<a><b/></a>")), 1);
    doc.SetModified(true);
    const QString path = dir.filePath(QStringLiteral("dump.xml"));
    // Unlike Save, the dump adds one more line feed after the text, and it neither adopts the path
    // nor clears the modified flag.
    doc.DumpToFile(path);
    EXPECT_EQ(ReadFileBytes(path), QByteArray("<a>\r\n<b/>\r\n</a>\r\n\n"));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.GetPath().isEmpty());
}

TEST(CXmlDomDocSave, WithoutPathWritesNothing)
{
    CXmlDomDoc doc;
    // Two cases without a path are tried: a document with no content, and one loaded from text,
    // which gets no path from that.
    EXPECT_EQ(doc.Save(), 0);
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<a b=\"1\"/>")), 1);
    EXPECT_EQ(doc.Save(), 0);
    const QString before = doc.GetXml();
    // An empty path must be refused before b is lost; the text is compared to prove that the
    // attribute is still there.
    EXPECT_EQ(doc.SaveWithoutAttributes(QString(), {"b"}), 0);
    EXPECT_EQ(doc.GetXml(), before);
    EXPECT_FALSE(doc.IsModified());
}

// Handles never dangle: nodes removed, nodes of a replaced tree and nodes of a destroyed document stay
// readable (run under AddressSanitizer).
TEST(CXmlDomDocLifetime, HandlesOutliveRemovalReloadAndDocument)
{
    // Declared outside the block so that the handles are still held when the document is destroyed
    // at its end.
    CXmlNode removed;
    CXmlNode oldTree;
    CXmlNode attribute;
    {
        CXmlDomDoc doc;
        ASSERT_EQ(doc.LoadXml(QString::fromUtf8(kNamespacedSmil)), 1);
        CXmlNodeList pars;
        ASSERT_EQ(doc.SelectNodes(QStringLiteral("//par"), pars), 2);
        // The detached par keeps its attributes and children and still works as a context node, as
        // the audio search from it shows.
        removed = doc.RemoveNode(pars[0]);
        ASSERT_FALSE(removed.IsNull());
        EXPECT_EQ(doc.GetAttribute(removed, QStringLiteral("id")), QStringLiteral("p1"));
        // The list now holds just p2, so pars[0] below means p2, the node p1 is put back in front
        // of.
        EXPECT_EQ(doc.SelectNodes(QStringLiteral("//par"), pars), 1);
        CXmlNode audio;
        ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("descendant::audio"), audio, removed), 1);
        // This handle is taken before the attribute is removed from audio, and its value must stay
        // readable afterwards.
        ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("@src"), attribute, audio), 1);
        doc.RemoveAttribute(audio, QStringLiteral("src"));
        EXPECT_EQ(doc.GetNodeValue(attribute), QStringLiteral("a.mp3"));
        // Put back, removed again, cloned: freed once at the end.
        ASSERT_FALSE(doc.InsertBefore(doc.GetParentNode(pars[0]), removed, pars[0]).IsNull());
        doc.RemoveNode(removed);
        // The returned copy is not kept, so its handle goes away at once while the original
        // remains held.
        doc.CloneNode(removed);
        oldTree = pars[0];
        // Loading replaces the whole tree. The old p2 handle stays non-null, but the document
        // disowns it: attribute reads come back empty and insertions are refused.
        ASSERT_EQ(doc.LoadXml(QString::fromUtf8(kPlainSmil)), 1);
        EXPECT_FALSE(doc.IsNodeOf(oldTree));
        EXPECT_TRUE(doc.GetAttribute(oldTree, QStringLiteral("id")).isEmpty());
        EXPECT_TRUE(doc.InsertChildNode(oldTree, QStringLiteral("x")).IsNull());
    }
    EXPECT_FALSE(removed.IsNull());
    EXPECT_FALSE(oldTree.IsNull());
    // The document is gone by now, so releasing these last handles must free what they still hold
    // exactly once.
    removed.Reset();
    oldTree.Reset();
    attribute.Reset();
}

TEST(CXmlDomDocLoad, LoadsFileAndReturnsItsLength)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.smil"));
    ASSERT_TRUE(WriteFileBytes(path, kNamespacedSmil));
    CXmlDomDoc doc;
    // Load answers a text length where LoadXml answers 1, so callers should test for greater than
    // 0 and not for 1.
    EXPECT_EQ(doc.Load(path), static_cast<int>(QString::fromUtf8(kNamespacedSmil).size()));
    EXPECT_EQ(doc.GetPath(), path);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("U1"));
    // The length counts UTF-16 characters: two for a character beyond the first plane, wherever it stands.
    const QByteArray wide = "<a t=\"\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80\">\xF0\x9F\x98\x80xyz\xC3\xA9</a>";
    // Growing the leading comment by one space moves all later characters one byte along, so the
    // multi-byte ones are met at nine successive offsets.
    for (qsizetype lead = 0; lead < 9; ++lead)
    {
        const QByteArray bytes = "<!--" + QByteArray(lead, ' ') + "-->" + wide;
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        EXPECT_EQ(doc.Load(path), static_cast<int>(QString::fromUtf8(bytes).size())) << lead;
    }
}
} // namespace

namespace
{
// A load answers the length of the text it read in UTF-16 characters, wherever and however long the
// characters beyond ASCII are: before, inside and after long runs of ASCII, and at the very end.
TEST(CXmlDomDocLoad, AnswersTheLengthOfItsTextInUtf16Characters)
{
    const QByteArray ascii(100, 'a');
    // The euro row with 100 letters on both sides is 210 bytes but 208 UTF-16 characters, since
    // three bytes count as one. In the fourth row the tag and 29 letters put the four-byte
    // character at byte 32; it counts as two, giving 38. The last row places a non-ASCII character
    // in a comment after the root, which still belongs to the length.
    const QByteArray texts[] = {
        "<a>" + ascii + "</a>",
        "<a>\xc3\xa9" + ascii + "</a>",
        "<a>" + ascii + "\xe2\x82\xac" + ascii + "</a>",
        "<a>" + ascii.left(29) + "\xf0\x9f\x98\x80</a>",
        "<a>" + ascii + ascii + "\xf0\x9f\x98\x80\xc3\xa9" + ascii.left(5) + "</a>",
        "<a>" + ascii + "</a><!--\xe2\x82\xac-->",
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.xml"));
    for (const QByteArray& text : texts)
    {
        ASSERT_TRUE(WriteFileBytes(path, text));
        CXmlDomDoc doc;
        // The expected value converts the whole file text independently, markup included, so it is
        // not the length of the element's content.
        EXPECT_EQ(doc.Load(path), QString::fromUtf8(text).size()) << text.toStdString();
    }
}
} // namespace
