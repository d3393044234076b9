/*
 * Takes one package file through a full cycle in a temporary folder: load, check, edit, save, then
 * load again into a second object, so that the later getters answer from the file and not from
 * memory. A separate XML document then validates the saved file. One prompt object collects
 * messages throughout; its list has to be empty after the valid load and filled after the invalid
 * one, so the order of these steps matters.
 */
#include "model/package/dtbook3package.h"

#include "model/common/prompt.h"
#include "model/package/manifestlist.h"
#include "model/xml/xmldomdoc.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The sample Z39.86-2005 book (Dublin Core 1.1): read, edited, saved, read back, and the saved package
// valid against the OEB 1.2 package DTD it names.
TEST(PackageSampleBook, ReadEditSaveReadBackAndValidate)
{
    VX_REQUIRE_FIXTURES();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("06-speechgen.opf"));
    // Only the package file is copied, so the SMIL and audio paths used below name files that are
    // not in the folder.
    ASSERT_TRUE(QFile::copy(FixtureBookPath(QStringLiteral("z3986-dontworry/06-speechgen.opf")), path));
    // QFile::copy carries over the source's permissions, and a read-only fixture would make the
    // later Save to this path fail.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // It is handed to no other object, so it must exist before the first load to collect the
    // messages checked at the end.
    CRecordingPrompt prompt;

    CDTBook3Package package;
    ASSERT_NE(package.Load(path), 0);
    EXPECT_EQ(package.GetDcNamespace(), QStringLiteral("http://purl.org/dc/elements/1.1/"));
    EXPECT_EQ(package.GetTitle(), QStringLiteral("Don't Worry, Be Happy Lyrics"));
    EXPECT_EQ(package.GetAuthor(), QStringLiteral("Bobby McFerrin"));
    EXPECT_EQ(package.GetLanguage(), QStringLiteral("en-US"));
    EXPECT_EQ(package.GetFormat(), QStringLiteral("ANSI/NISO Z39.86-2005"));
    EXPECT_EQ(package.GetDate(), QStringLiteral("1992-03-23"));
    EXPECT_EQ(package.GetMultimediaType(), QStringLiteral("audioFullText"));
    // 2 min 59.064 s, that is 179 * 1000 + 64 ms.
    EXPECT_EQ(package.GetTotalTimeMs(), 179064);
    QStringList narrators;
    package.GetNarrators(narrators);
    EXPECT_EQ(narrators, QStringList({QStringLiteral("Inläst med talsyntes.")}));
    QString text, id;
    EXPECT_TRUE(package.GetIdentifier(text, id));
    EXPECT_EQ(text, QStringLiteral("F00000"));
    EXPECT_FALSE(package.IsNlsBook());

    QStringList spine;
    // The package keeps the position between calls: kPosFirst starts the walk, kPosNext continues
    // it, and an empty string marks the end.
    for (QString smil = package.GetSpineItem(kPosFirst); !smil.isEmpty();
         smil = package.GetSpineItem(kPosNext))
        spine.append(smil);
    ASSERT_EQ(spine.size(), 7);
    // Spine items come back as full paths in the book folder, not as the hrefs in the file.
    EXPECT_EQ(spine.last(), QDir::cleanPath(dir.path()) + QStringLiteral("/speechgen0007.smil"));
    EXPECT_EQ(package.GetMediaType(dir.filePath(QStringLiteral("speechgen0003.mp3"))),
              QStringLiteral("audio/mpeg"));

    package.SetTitle(QStringLiteral("Don't Worry"));
    QStringList names{QStringLiteral("Bobby McFerrin"), QStringLiteral("A. Editor")};
    // The empty role belongs to the first name; it is read back below as "aut", while "edt" stays
    // as given.
    QStringList roles{QString(), QStringLiteral("edt")};
    package.SetCreators(names, roles);
    package.SetContributors({QStringLiteral("Studio Crew")});
    package.SetNarrators({QStringLiteral("Speech engine"), QStringLiteral("Second voice")});
    package.SetProducer(QStringLiteral("Test producer"));
    package.SetTotalTimeMs(180000);
    package.SetRevision(QStringLiteral("2"), QStringLiteral("2024-01-02"), QStringLiteral("Edited"));
    // The document gets a path but no content; the path is what the new spine entry is later
    // recognised by.
    CXmlDomDoc smil;
    smil.SetPath(dir.filePath(QStringLiteral("speechgen0008.smil")));
    EXPECT_EQ(package.AddSmilToSpine(smil, QStringLiteral("smil-7")), 1);
    EXPECT_EQ(package.AddManifestItem(QStringLiteral("cover"), QStringLiteral("cover.jpg"),
                                      QStringLiteral("image/jpeg")),
              1);
    EXPECT_TRUE(package.IsModified());
    ASSERT_EQ(package.Save(), 1);
    EXPECT_FALSE(package.IsModified());

    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString savedText = QString::fromUtf8(saved.readAll());
    // The book binds Dublin Core 1.1, so a save that brought in the 1.0 namespace would show here.
    EXPECT_FALSE(savedText.contains(QStringLiteral("purl.org/dc/elements/1.0"))) << savedText.toStdString();

    CDTBook3Package reread;
    ASSERT_NE(reread.Load(path), 0);
    EXPECT_EQ(reread.GetTitle(), QStringLiteral("Don't Worry"));
    QStringList readNames, readRoles;
    EXPECT_EQ(reread.GetCreators(readNames, readRoles), 2);
    EXPECT_EQ(readNames, names);
    EXPECT_EQ(readRoles, QStringList({QStringLiteral("aut"), QStringLiteral("edt")}));
    QStringList contributors;
    reread.GetContributors(contributors);
    EXPECT_EQ(contributors, QStringList({QStringLiteral("Studio Crew")}));
    // The list still holds the narrator read from the first load, so expecting exactly two names
    // also checks that the call replaces old contents.
    reread.GetNarrators(narrators);
    EXPECT_EQ(narrators, QStringList({QStringLiteral("Speech engine"), QStringLiteral("Second voice")}));
    EXPECT_EQ(reread.GetProducer(), QStringLiteral("Test producer"));
    // 180000 ms is 3 * 60 * 1000, hence three minutes with zero seconds and milliseconds.
    EXPECT_EQ(reread.GetTotalTime(), QStringLiteral("00:03:00.000"));
    EXPECT_EQ(reread.GetLanguage(), QStringLiteral("en-US"));
    // The added SMIL file must come after the seven original spine items.
    EXPECT_EQ(reread.GetSpineItem(kPosLast),
              QDir::cleanPath(dir.path()) + QStringLiteral("/speechgen0008.smil"));
    CManifestList manifest;
    EXPECT_EQ(reread.GetManifest(manifest), 21);

    CXmlDomDoc validated;
    EXPECT_NE(validated.Load(path, kXmlLoadValidate | kXmlLoadResolveExternals), 0)
        << prompt.Texts().join(QStringLiteral("\n")).toStdString();
    // Covers the whole run so far, so a message from an earlier load or save fails here too.
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join(QStringLiteral("\n")).toStdString();

    // The same check refuses a package without the dc:Language the DTD requires.
    reread.SetLanguage(QString());
    // A different name keeps the valid file at path untouched.
    const QString invalid = dir.filePath(QStringLiteral("invalid.opf"));
    ASSERT_EQ(reread.Save(invalid), 1);
    EXPECT_EQ(validated.Load(invalid, kXmlLoadValidate | kXmlLoadResolveExternals), 0);
    // The list was checked as empty above, so a text found now comes from the steps since then.
    EXPECT_FALSE(prompt.Texts().isEmpty());
}
