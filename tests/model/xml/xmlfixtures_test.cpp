/*
 * Takes the XML files of the sample books through three passes of CXmlDomDoc: a validating load
 * that only records whether the file meets its DTD, a plain load that is saved into a temporary
 * folder, and a load of that saved copy. The result of the first pass picks the flags of the
 * third, so a copy is held to its DTD only where the source already met it. All three documents of
 * a file get the same content kind, chosen from the file name before loading.
 */
#include "model/xml/xmldomdoc.h"

#include "model/common/prompt.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// The end of the path alone decides, so "07-dtbook.xml" counts as Mixed while other .xml files are
// ElementOnly.
bool IsTextDocument(const QString& path)
{
    return path.endsWith(QLatin1String(".html")) || path.endsWith(QLatin1String("dtbook.xml"));
}

// Every XML file of the sample books loads, saves and loads again; a file that is valid against its DTD is
// still valid after it was saved.
TEST(SampleBooks, SavedFilesStillValidate)
{
    VX_REQUIRE_FIXTURES();
    CRecordingPrompt prompt;
    QTemporaryDir out;
    const QStringList kinds{QStringLiteral("*.smil"), QStringLiteral("*.ncx"),  QStringLiteral("*.opf"),
                            QStringLiteral("*.xml"),  QStringLiteral("*.html"), QStringLiteral("*.res")};
    QDirIterator it(FixtureBooksDir(), kinds, QDir::Files, QDirIterator::Subdirectories);
    int nFiles = 0;
    QStringList valid;
    while (it.hasNext())
    {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        ++nFiles;
        const EXmlContent kind = IsTextDocument(path) ? EXmlContent::Mixed : EXmlContent::ElementOnly;
        CXmlDomDoc original;
        original.SetContentKind(kind);
        prompt.Clear();
        const bool bValid = original.Load(path, kXmlLoadValidate | kXmlLoadResolveExternals) > 0;

        CXmlDomDoc doc;
        doc.SetContentKind(kind);
        ASSERT_GT(doc.Load(path), 0);
        // Turning "/" into "_" gives one flat name, "d202-dontworry/ncc.html" becoming
        // "d202-dontworry_ncc.html": no subfolder has to be made, and equal file names of two
        // books stay apart.
        const QString saved = out.filePath(QDir(FixtureBooksDir()).relativeFilePath(path).replace('/', '_'));
        ASSERT_EQ(doc.Save(saved), 1);

        CXmlDomDoc reread;
        reread.SetContentKind(kind);
        prompt.Clear();
        const int flags = bValid ? kXmlLoadValidate | kXmlLoadResolveExternals : 0;
        EXPECT_GT(reread.Load(saved, flags), 0) << prompt.Texts().join('\n').toStdString();
        EXPECT_EQ(reread.GetXml().toStdString(), doc.GetXml().toStdString());
        if (bValid)
            valid.append(QDir(FixtureBooksDir()).relativeFilePath(path));
    }
    // Without this count an empty or misplaced folder would pass the loop unchecked.
    EXPECT_GT(nFiles, 20);
    // The Z39.86 book is valid throughout: its DTDs are found through their public identifiers.
    for (const char* file : {"z3986-dontworry/06-speechgen.opf", "z3986-dontworry/06-speechgen.ncx",
                             "z3986-dontworry/speechgen0001.smil", "z3986-dontworry/07-dtbook.xml",
                             "d202-dontworry/speechgen0001.smil", "d202-dontworry/ncc.html"})
        EXPECT_TRUE(valid.contains(QString::fromLatin1(file)))
            << file << " valid: " << valid.join(' ').toStdString();
}
} // namespace
