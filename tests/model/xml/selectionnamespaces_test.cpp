/*
 * Checks how prefixes and namespaces steer XPath selection and prefix lookup in CXmlDomDoc. Text
 * goes in through LoadXml, the selection prefixes are then set or left alone, and the results are
 * read back as match counts, URIs and node names. The first test carries the selection prefixes
 * from row to row on one document, so the order of its rows matters. The last one edits the tree
 * around selections to show that elements stay findable by plain names.
 */
#include "model/xml/xmldomdoc.h"

#include <gtest/gtest.h>

namespace
{
// The prefix "a" means urn:a1 at the root and urn:a2 inside b, so the two a:x elements share a
// written name but not a namespace.
const char kTwoVersions[] = "<r xmlns=\"urn:r\" xmlns:a=\"urn:a1\">"
                            "<a:x>one</a:x><b xmlns:a=\"urn:a2\"><a:x>two</a:x></b></r>";
} // namespace

TEST(CXmlDomDocNamespaces, DeclarationListBindsPrefixesForXPath)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QString::fromUtf8(kTwoVersions)), 1);
    CXmlNodeList found;
    // A prefix declared in the file is not thereby known to XPath: until a declaration list is
    // set, //a:x matches nothing.
    EXPECT_EQ(doc.SelectNodes(QStringLiteral("//a:x"), found), 0);

    struct SRow
    {
        const char* name;
        QString declarations;
        bool bAccepted;
        int nFound; // of //a:x afterwards
        QString nmsp;
    };
    // Rows build on each other. The refused third and fourth lists leave the second row's binding
    // of "a" to urn:a2 in force, hence still one match; the last list is accepted without "a", so
    // the count falls to 0.
    const SRow rows[] = {
        {"first version", QStringLiteral("xmlns:nmsp='urn:r' xmlns:a='urn:a1' "), true, 1,
         QStringLiteral("urn:r")},
        {"double quotes, other version", QStringLiteral("xmlns:a=\"urn:a2\""), true, 1,
         QStringLiteral("urn:r")},
        {"not a declaration list", QStringLiteral("xmlns:a='urn:a1' junk"), false, 1,
         QStringLiteral("urn:r")},
        {"empty", QString(), false, 1, QStringLiteral("urn:r")},
        {"earlier prefixes dropped", QStringLiteral("xmlns:nmsp='urn:other'"), true, 0,
         QStringLiteral("urn:other")},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(doc.SetSelectionNamespaces(row.declarations), row.bAccepted);
        EXPECT_EQ(doc.SelectNodes(QStringLiteral("//a:x"), found), row.nFound);
        EXPECT_EQ(doc.GetNamespace(), row.nmsp);
    }
}

TEST(CXmlDomDocNamespaces, LookupInScope)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QString::fromUtf8(kTwoVersions)), 1);
    const CXmlNode root = doc.GetDocumentElement();
    // Steps from the first a:x to its sibling b and down to the a:x inside, where the nearer
    // declaration of "a" hides the root's.
    const CXmlNode inner = doc.GetFirstChild(doc.GetNextSibling(doc.GetFirstChild(root)));
    EXPECT_EQ(doc.LookupNamespaceUri(root, QStringLiteral("a")), QStringLiteral("urn:a1"));
    EXPECT_EQ(doc.LookupNamespaceUri(inner, QStringLiteral("a")), QStringLiteral("urn:a2"));
    // An empty prefix asks for the default namespace, inherited here from r.
    EXPECT_EQ(doc.LookupNamespaceUri(inner, QString()), QStringLiteral("urn:r"));
    EXPECT_EQ(doc.LookupNamespaceUri(inner, QStringLiteral("zz")), QString());
    EXPECT_EQ(doc.LookupNamespaceUri(CXmlNode(), QStringLiteral("a")), QString());
}

// An element without a namespace in an otherwise namespaced file is found by an unprefixed name, also when
// it was taken out of the tree or put into it before the first selection of the document.
TEST(CXmlDomDocNamespaces, ElementsWithoutNamespaceFoundAfterEdits)
{
    const QString xml = QStringLiteral("<r xmlns=\"urn:r\"><a xmlns=\"\"><b/></a><c/></r>");
    {
        CXmlDomDoc doc;
        ASSERT_EQ(doc.LoadXml(xml), 1);
        const CXmlNode a = doc.GetFirstChild(doc.GetDocumentElement());
        // Once a is detached, a search from the document cannot reach b, so the selection below
        // passes a as its context.
        ASSERT_FALSE(doc.RemoveNode(a).IsNull());
        CXmlNode b;
        EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("b"), b, a), 1) << "in the removed subtree";
        EXPECT_TRUE(doc.IsElementNamed(b, "b"));
    }
    {
        CXmlDomDoc doc;
        ASSERT_EQ(doc.LoadXml(QStringLiteral("<r xmlns=\"urn:r\"><c/></r>")), 1);
        CXmlNodeList found;
        EXPECT_EQ(doc.SelectNodes(QStringLiteral("//c"), found), 1) << "through the namespace retry";
        const CXmlNode c = doc.GetFirstChild(doc.GetDocumentElement());
        const CXmlNode plain = doc.CreateNode(EXmlNodeType::Element, QStringLiteral("p"));
        const CXmlNode inner = doc.CreateNode(EXmlNodeType::Element, QStringLiteral("q"));
        // The first argument is the parent: q goes into p while p is still detached, then p goes
        // into c with q inside it.
        ASSERT_FALSE(doc.InsertBefore(plain, inner).IsNull());
        ASSERT_FALSE(doc.InsertBefore(c, plain).IsNull());
        // The new elements take the namespace of their place, as they would once the file is read again.
        EXPECT_EQ(doc.SelectNodes(QStringLiteral("//q"), found), 1);
        EXPECT_EQ(doc.GetNamespaceUri(found[0]), QStringLiteral("urn:r"));
    }
}
