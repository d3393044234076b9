#include "model/xml/xmldomdoc.h"

#include <gtest/gtest.h>

namespace
{
const char kTwoVersions[] = "<r xmlns=\"urn:r\" xmlns:a=\"urn:a1\">"
                            "<a:x>one</a:x><b xmlns:a=\"urn:a2\"><a:x>two</a:x></b></r>";
} // namespace

TEST(CXmlDomDocNamespaces, DeclarationListBindsPrefixesForXPath)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QString::fromUtf8(kTwoVersions)), 1);
    CXmlNodeList found;
    EXPECT_EQ(doc.SelectNodes(QStringLiteral("//a:x"), found), 0);

    struct SRow
    {
        const char* name;
        QString declarations;
        bool bAccepted;
        int nFound; // of //a:x afterwards
        QString nmsp;
    };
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
    const CXmlNode inner = doc.GetFirstChild(doc.GetNextSibling(doc.GetFirstChild(root)));
    EXPECT_EQ(doc.LookupNamespaceUri(root, QStringLiteral("a")), QStringLiteral("urn:a1"));
    EXPECT_EQ(doc.LookupNamespaceUri(inner, QStringLiteral("a")), QStringLiteral("urn:a2"));
    EXPECT_EQ(doc.LookupNamespaceUri(inner, QString()), QStringLiteral("urn:r"));
    EXPECT_EQ(doc.LookupNamespaceUri(inner, QStringLiteral("zz")), QString());
    EXPECT_EQ(doc.LookupNamespaceUri(CXmlNode(), QStringLiteral("a")), QString());
}
