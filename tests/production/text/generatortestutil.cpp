/*
 * Writes a small dtbook text, runs the book generator on it and turns the resulting SMIL pars and
 * text elements into values a test can compare. GenerateFrom and Generate fill the shared m_pDoc,
 * and the const readers then look into it, giving empty results while it holds no SMIL file or
 * text.
 */
#include "tests/production/text/generatortestutil.h"

#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "production/text/bookgenerator.h"

#include <memory>

void CGeneratorTest::SetUp()
{
    CDocFolderTest::SetUp();
    SetDocProduction(&m_hooks);
}

void CGeneratorTest::TearDown()
{
    // The registered pointer leads to a member of this fixture, so it is withdrawn before the
    // fixture is destroyed.
    SetDocProduction(nullptr);
    CDocFolderTest::TearDown();
}

bool CGeneratorTest::WriteDtbook(const QString& path, const QString& bookContent, const QString& head)
{
    // Head and content go in as raw markup, so a literal "&" or "<" must arrive escaped.
    return WriteTextFile(path, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                              "<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-2//EN\" "
                                              "\"dtbook-2005-2.dtd\">\n"
                                              "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" "
                                              "version=\"2005-2\" xml:lang=\"en\">\n<head>") +
                                   head + QStringLiteral("</head>\n<book>") + bookContent +
                                   QStringLiteral("</book>\n</dtbook>\n"));
}

int CGeneratorTest::Generate(const QString& path)
{
    // Replaces the former text even when opening then fails.
    m_pDoc->m_pText = std::make_unique<CBookText>();
    if (!m_pDoc->m_pText->Open(path))
        return -1;
    CBookGenerator generator(*m_pDoc);
    return generator.MakeBookFromText();
}

int CGeneratorTest::GenerateFrom(const QString& bookContent)
{
    const QString path = m_strFolder + QStringLiteral("t.xml");
    if (!WriteDtbook(path, bookContent))
        return -1;
    return Generate(path);
}

QStringList CGeneratorTest::Pars() const
{
    QStringList pars;
    if (!m_pDoc->m_pSmil)
        return pars;
    const CSmil& smil = *m_pDoc->m_pSmil;
    for (const CXmlNode& par : smil.ElementsNamed("par"))
    {
        const CXmlNode textRef = smil.FirstChildElement(par, "text");
        // Takes what follows the first "#": class "x" with src "t.xml#p1" gives "x=p1", and a src
        // without "#" gives "x=".
        pars.append(smil.GetAttribute(par, QStringLiteral("class")) + QLatin1Char('=') +
                    smil.GetAttribute(textRef, QStringLiteral("src")).section(QLatin1Char('#'), 1));
    }
    return pars;
}

CXmlNode CGeneratorTest::TextElement(const QString& id) const
{
    return m_pDoc->m_pText ? m_pDoc->m_pText->FindElementByAttribute("id", id) : CXmlNode();
}

QString CGeneratorTest::TextAttribute(const QString& id, const QString& name) const
{
    // TextElement's own check does not cover the GetAttribute call made through m_pText here.
    return m_pDoc->m_pText ? m_pDoc->m_pText->GetAttribute(TextElement(id), name) : QString();
}
