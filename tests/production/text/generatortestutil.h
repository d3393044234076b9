#pragma once

#include "production/productiontools.h"
#include "tests/document/book/doctestutil.h"

#include <QString>
#include <QStringList>

// A document test with the production tools installed, as the program's start-up installs them.
class CGeneratorTest : public CDocFolderTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A dtbook 2005-2 text (in its namespace, with its DOCTYPE) whose book element holds the content, written
    // at the path.
    static bool WriteDtbook(const QString& path, const QString& bookContent, const QString& head = QString());
    // The text at the path opened as the document's text, then the generation; its result (-1 when the text
    // did not open).
    int Generate(const QString& path);
    // WriteDtbook into "t.xml" of the test folder, then Generate.
    int GenerateFrom(const QString& bookContent);

    // The current SMIL file's pars in document order: "class=text src" each (the text src's fragment).
    QStringList Pars() const;
    // The text's element of the id, or null.
    CXmlNode TextElement(const QString& id) const;
    // An attribute of the text's element of the id.
    QString TextAttribute(const QString& id, const QString& name) const;

    CProductionTools m_hooks;
};
