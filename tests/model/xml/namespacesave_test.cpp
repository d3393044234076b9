#include "model/xml/xmldomdoc.h"

#include "model/common/prompt.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A document after an edit moved a node: the text it saves loads again, and the moved node keeps its names.
struct SMoveCase
{
    const char* name;
    const char* xml;
    // The edit, and the node that was moved (to look at once the saved text is read again: its "id").
    std::function<void(CXmlDomDoc&)> edit;
    const char* movedId;
    const char* expectedUri; // of the moved element
    const char* attribute;   // a prefixed attribute of the moved element that must keep its value, or null
};

CXmlNode ById(CXmlDomDoc& doc, const char* id)
{
    CXmlNode node;
    doc.SelectSingleNode(QStringLiteral("//*[@id='%1']").arg(QLatin1String(id)), node);
    return node;
}

TEST(NamespacesOnSave, MovedNodesKeepTheirDeclarations)
{
    const SMoveCase cases[] = {
        {"MoveChildren out of the declaring element",
         "<r><a xmlns:x=\"urn:x\"><x:b id=\"b\" x:k=\"1\"/></a><c id=\"c\"/></r>",
         [](CXmlDomDoc& doc)
         { doc.MoveChildren(ById(doc, "c"), doc.GetFirstChildElement(doc.GetDocumentElement())); },
         "b", "urn:x", "x:k"},
        {"InsertBefore to the root", "<r><a xmlns:x=\"urn:x\"><x:b id=\"b\"><x:d/></x:b></a></r>",
         [](CXmlDomDoc& doc) { doc.InsertBefore(doc.GetDocumentElement(), ById(doc, "b")); }, "b", "urn:x",
         nullptr},
        {"a prefixed attribute declared on a former ancestor",
         "<r><a xmlns:xlink=\"urn:l\"><b id=\"b\" xlink:href=\"t.xml\"/></a><c id=\"c\"/></r>",
         [](CXmlDomDoc& doc) { doc.InsertBefore(ById(doc, "c"), ById(doc, "b")); }, "b", "", "xlink:href"},
        {"a default namespace moved under another default",
         "<r xmlns=\"urn:r\"><a xmlns=\"urn:a\"><b id=\"b\"/></a><c id=\"c\"/></r>",
         [](CXmlDomDoc& doc) { doc.InsertBefore(ById(doc, "c"), ById(doc, "b")); }, "b", "urn:a", nullptr},
        {"ReplaceChild with a node from elsewhere",
         "<r><a xmlns:x=\"urn:x\"><x:b id=\"b\"/></a><c id=\"c\"><old/></c></r>",
         [](CXmlDomDoc& doc)
         {
             const CXmlNode c = ById(doc, "c");
             doc.ReplaceChild(c, ById(doc, "b"), doc.GetFirstChildElement(c));
         },
         "b", "urn:x", nullptr},
        {"a copy inserted outside the declaring element",
         "<r><a xmlns:x=\"urn:x\"><x:b id=\"b\" x:k=\"2\"/></a><c id=\"c\"/></r>",
         [](CXmlDomDoc& doc)
         {
             const CXmlNode copy = doc.CloneNode(ById(doc, "b"));
             doc.SetAttribute(copy, QStringLiteral("id"), QStringLiteral("copy"));
             doc.InsertBefore(ById(doc, "c"), copy);
             doc.RemoveNode(doc.GetFirstChildElement(doc.GetDocumentElement()));
         },
         "copy", "urn:x", "x:k"},
        {"a new element named with a prefix bound at its place", "<r xmlns:dc=\"urn:dc\"><m id=\"m\"/></r>",
         [](CXmlDomDoc& doc)
         {
             const CBstrArray attributes{QStringLiteral("id=t")};
             doc.InsertChildNode(ById(doc, "m"), QStringLiteral("dc:Title"), &attributes);
         },
         "t", "urn:dc", nullptr},
    };
    for (const SMoveCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("moved.xml"));
        CXmlDomDoc doc;
        ASSERT_EQ(doc.LoadXml(QString::fromUtf8(c.xml)), 1);
        c.edit(doc);
        QString attributeValue;
        if (c.attribute)
            attributeValue = doc.GetAttribute(ById(doc, c.movedId), QString::fromLatin1(c.attribute));
        ASSERT_EQ(doc.Save(path), 1);

        CRecordingPrompt prompt;
        CXmlDomDoc again;
        ASSERT_GT(again.Load(path), 0) << prompt.Texts().join('\n').toStdString();
        const CXmlNode moved = ById(again, c.movedId);
        ASSERT_FALSE(moved.IsNull());
        EXPECT_EQ(again.GetNamespaceUri(moved), QString::fromLatin1(c.expectedUri));
        EXPECT_EQ(again.GetNodeName(moved), doc.GetNodeName(ById(doc, c.movedId)));
        if (c.attribute)
        {
            EXPECT_FALSE(attributeValue.isEmpty());
            EXPECT_EQ(again.GetAttribute(moved, QString::fromLatin1(c.attribute)), attributeValue);
        }
    }
}

// A name whose prefix nothing declares would make the saved file unreadable: it is refused, and the
// document stays as it was.
TEST(NamespacesOnSave, UndeclaredPrefixesAreRefused)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r xmlns:x=\"urn:x\"><a/></r>")), 1);
    const CXmlNode a = doc.GetFirstChildElement(doc.GetDocumentElement());
    EXPECT_EQ(doc.SetAttribute(a, QStringLiteral("foo:bar"), QStringLiteral("v")), 0);
    EXPECT_TRUE(doc.CreateAttribute(a, QStringLiteral("foo:bar")).IsNull());
    EXPECT_EQ(doc.SetAttribute(a, QStringLiteral("xmlns:foo"), QStringLiteral("urn:foo")), 0);
    // Bound prefixes, and the "xml" prefix, are fine.
    EXPECT_EQ(doc.SetAttribute(a, QStringLiteral("x:k"), QStringLiteral("v")), 1);
    EXPECT_EQ(doc.SetAttribute(a, QStringLiteral("xml:lang"), QStringLiteral("en")), 1);
    // An element of an unbound prefix is not inserted.
    EXPECT_TRUE(doc.InsertChildNode(a, QStringLiteral("foo:n")).IsNull());
    EXPECT_TRUE(doc.GetFirstChildElement(a).IsNull());

    CXmlDomDoc again;
    ASSERT_EQ(again.LoadXml(doc.GetXml()), 1);
    const CXmlNode reread = again.GetFirstChildElement(again.GetDocumentElement());
    EXPECT_EQ(again.GetAttribute(reread, QStringLiteral("x:k")), QStringLiteral("v"));
    EXPECT_EQ(again.GetAttribute(reread, QStringLiteral("xml:lang")), QStringLiteral("en"));
    EXPECT_FALSE(again.GetXml().contains(QStringLiteral("foo")));
}

// A file that is well-formed XML but not namespace-well-formed fails to load, with its line and column.
TEST(NamespacesOnLoad, NamespaceErrorsFailTheLoad)
{
    const struct
    {
        const char* name;
        const char* xml;
        int line;
    } cases[] = {
        {"undeclared element prefix", "<r>\n<a>\n<foo:b/></a></r>", 3},
        {"undeclared attribute prefix", "<r>\n<a foo:bar=\"1\"/></r>", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ns.xml"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.xml);
        file.close();
        CRecordingPrompt prompt;
        CXmlDomDoc doc;
        EXPECT_EQ(doc.Load(path), 0);
        EXPECT_FALSE(doc.HasDocument());
        ASSERT_EQ(prompt.Texts().size(), 1);
        EXPECT_TRUE(prompt.Texts()[0].contains(QStringLiteral("foo"))) << prompt.Texts()[0].toStdString();
        EXPECT_TRUE(prompt.Texts()[0].contains(QStringLiteral("At %1:").arg(c.line)))
            << prompt.Texts()[0].toStdString();
    }
}

// A new element that is not in the tree yet is found from itself, in a document where every element has a
// namespace.
TEST(SelectionFromNewElements, SelfAxisFindsTheNewElement)
{
    CXmlDomDoc doc;
    ASSERT_EQ(
        doc.LoadXml(QStringLiteral("<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><body><seq id=\"s\"/>"
                                   "</body></smil>")),
        1);
    CXmlNode seq;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//seq"), seq), 1);
    const CXmlNode par = doc.CreateNode(EXmlNodeType::Element, QStringLiteral("par"));
    ASSERT_FALSE(par.IsNull());
    CXmlNode found;
    EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("self::par"), found, par), 1);
    EXPECT_EQ(found, par);
    // Once inserted it lives in the namespace of its place and is still found.
    ASSERT_FALSE(doc.InsertBefore(seq, par).IsNull());
    EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("self::par"), found, par), 1);
    EXPECT_EQ(found, par);
}
} // namespace
