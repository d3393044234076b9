/*
 * Puts texts on disk for tests of the text document and finds elements in the documents read from
 * them. SetUp has to run first, since Write builds each path from m_folder and OpenText goes
 * through Write. DtbookText and Dtbook110Text only join strings and touch no file; what they
 * return can be handed to OpenText.
 */
#include "tests/model/text/texttestutil.h"

#include "model/text/booktext.h"
#include "model/xml/xmldomdoc.h"
#include "model/xml/xpathtext.h"
#include "tests/model/smil/smiltestutil.h"

#include <QDir>
#include <QFileInfo>

void CTextTest::SetUp()
{
    m_dir = MakeTestDir();
    ASSERT_TRUE(m_dir->isValid());
    m_folder = m_dir->path() + QLatin1Char('/');
}

QString CTextTest::Write(const QString& name, const QString& text)
{
    const QString path = m_folder + name;
    // A name such as "a/b.xml" needs its folder "a" first. Failures here are not fatal, so the
    // path is returned even when nothing was written.
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    EXPECT_TRUE(WriteTextFile(path, text));
    return path;
}

void CTextTest::OpenText(CBookText& text, const QString& xml, const QString& name)
{
    // A fatal failure leaves only this helper; the calling test goes on.
    ASSERT_GT(text.Open(Write(name, xml)), 0);
}

QString DtbookText(const QString& book, const QString& head)
{
    // Only a null head gets the default meta; an empty, non-null one gives a head without it.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\" "
                          "xml:lang=\"en\">\n  <head>\n    ") +
           (head.isNull() ? QStringLiteral("<meta name=\"dc:Title\" content=\"Test Book\"/>") : head) +
           QStringLiteral("\n  </head>\n  <book>\n") + book + QStringLiteral("\n  </book>\n</dtbook>\n");
}

QString Dtbook110Text(const QString& book, const QString& head, const QString& version)
{
    const QString versionAttribute =
        version.isEmpty() ? QString() : QStringLiteral(" version=\"") + version + QLatin1Char('"');
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dtbook") + versionAttribute +
           QStringLiteral(">\n  <head>\n    ") + head + QStringLiteral("\n  </head>\n  <book>\n") + book +
           QStringLiteral("\n  </book>\n</dtbook>\n");
}

CXmlNode ElementById(CXmlDomDoc& doc, const QString& id)
{
    CXmlNode node;
    // The * matches elements of any namespace, so this works for both dtbook forms.
    doc.SelectSingleNode(QStringLiteral("//*[@id=") + XPathLiteral(id) + QLatin1Char(']'), node);
    return node;
}

QString IdOf(CXmlDomDoc& doc, const CXmlNode& node)
{
    return doc.GetAttribute(node, QStringLiteral("id"));
}
