/*
 * Checks how a package walks its spine and keeps its manifest, on a small book that SPackageFile
 * loads from a text constant, in some tests edited first by text replacement. Spine tests step one
 * stored position through the itemrefs with GetSpineItem; manifest tests add, look up, change and
 * remove items and then read the rows back. The order of calls matters within a test, since a step
 * leaves the position or the tree changed for the next one. The fixture lists three SMIL files, an
 * audio file and an ncx, with the SMIL files in the spine.
 */
#include "model/package/dtbook3package.h"

#include "model/package/manifestlist.h"
#include "tests/model/package/packagetestutil.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The file name of a walker result, or "-" for an empty one.
QString Step(CDTBook3Package& package, int code)
{
    // A code such as kPosNext moves the walker, so this is not a plain read. With no slash in the
    // path, lastIndexOf gives -1 and mid(0) keeps the whole text.
    const QString path = package.GetSpineItem(code);
    return path.isEmpty() ? QStringLiteral("-") : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Reads the order straight from the tree, so a check of the spine neither moves the walker nor
// depends on the manifest.
QStringList Idrefs(CDTBook3Package& package)
{
    CXmlNodeList itemrefs;
    package.SelectNodes(QStringLiteral("//spine/itemref"), itemrefs);
    QStringList idrefs;
    for (const CXmlNode& itemref : itemrefs)
        idrefs.append(package.GetAttribute(itemref, QStringLiteral("idref")));
    return idrefs;
}

const QString kMpeg = QStringLiteral("audio/mpeg");
const QString kSmil = QStringLiteral("application/smil");
} // namespace

// The spine holds a comment and blank lines between its itemrefs; only itemrefs are positions.
TEST(PackageSpine, WalkOverItemrefs)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    // A fatal check, because the next line dereferences the package. The reference points into
    // file, which has to outlive it.
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    struct SMove
    {
        int code;
        const char* expected;
    };
    // A new walker stands before the first itemref, so kPosNext starts at a.smil. A step past
    // either end gives empty text and leaves the position alone: after the failed step beyond
    // c.smil, kPosPrior gives b.smil and not c.smil.
    const SMove moves[] = {
        {kPosNext, "a.smil"},  {kPosNext, "b.smil"},    {kPosNext, "c.smil"}, {kPosNext, "-"},
        {kPosPrior, "b.smil"}, {kPosFirst, "a.smil"},   {kPosPrior, "-"},     {kPosNext, "b.smil"},
        {kPosLast, "c.smil"},  {kPosCurrent, "c.smil"},
    };
    int n = 0;
    for (const SMove& move : moves)
    {
        SCOPED_TRACE(testing::Message() << "move " << n++);
        EXPECT_EQ(Step(package, move.code), QString::fromUtf8(move.expected));
    }
    EXPECT_EQ(package.GetSpineItem(kPosFirst), QDir::cleanPath(file.dir.path()) + QStringLiteral("/a.smil"));
}

TEST(PackageSpine, WalkFromFirstToEndVisitsEveryEntry)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    QStringList names;
    // Empty text ends the loop. That works because the three itemrefs name listed items; one
    // naming no item also gives empty text and would end the walk early.
    for (QString name = Step(*file.package, kPosFirst); name != QStringLiteral("-");
         name = Step(*file.package, kPosNext))
        names.append(name);
    EXPECT_EQ(names,
              QStringList({QStringLiteral("a.smil"), QStringLiteral("b.smil"), QStringLiteral("c.smil")}));
}

TEST(PackageSpine, EmptySpineAndShrunkSpine)
{
    CDTBook3Package empty;
    for (int code = kPosCurrent; code <= kPosLast; ++code)
        EXPECT_EQ(empty.GetSpineItem(code), QString()) << code;
    EXPECT_EQ(empty.GetSpineIndex(), -1);

    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    EXPECT_EQ(Step(package, kPosLast), QStringLiteral("c.smil"));
    // The spine loses its last two items while the walker stands on the third.
    CXmlNodeList itemrefs;
    ASSERT_EQ(package.SelectNodes(QStringLiteral("//spine/itemref"), itemrefs), 3);
    package.RemoveNode(itemrefs[2]);
    package.RemoveNode(itemrefs[1]);
    // The walker stood at index 2 and only index 0 is left, so the stored position has to be
    // brought back into range before use.
    EXPECT_EQ(Step(package, kPosCurrent), QStringLiteral("a.smil"));
}

TEST(PackageSpine, ItemrefNamingNoItemGivesEmptyText)
{
    QString text = QString::fromUtf8(kDc11Package);
    // The search text must match the fixture letter for letter; a replace that finds nothing
    // leaves the text as it was, without an error.
    text.replace(QStringLiteral("<itemref idref=\"smil-b\"/>"), QStringLiteral("<itemref idref=\"gone\"/>"));
    SPackageFile file{text};
    ASSERT_TRUE(file.package);
    EXPECT_EQ(Step(*file.package, kPosFirst), QStringLiteral("a.smil"));
    // This empty text is a position and not the end: the walker has moved onto the second itemref,
    // so the next step reaches c.smil.
    EXPECT_EQ(Step(*file.package, kPosNext), QStringLiteral("-"));
    EXPECT_EQ(Step(*file.package, kPosNext), QStringLiteral("c.smil"));
}

TEST(PackageSpine, AddSmilToSpine)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    CXmlDomDoc smil;
    smil.SetPath(file.dir.filePath(QStringLiteral("new.smil")));

    EXPECT_EQ(package.AddSmilToSpine(smil, QStringLiteral("smil-a")), 1);
    EXPECT_EQ(Idrefs(package), QStringList({QStringLiteral("smil-a"), QStringLiteral("smil_0001"),
                                            QStringLiteral("smil-b"), QStringLiteral("smil-c")}));
    const CXmlNode item = package.GetManifestItem(QStringLiteral("smil_0001"));
    ASSERT_TRUE(item);
    EXPECT_EQ(package.GetAttribute(item, QStringLiteral("href")), QStringLiteral("new.smil"));
    EXPECT_EQ(package.GetAttribute(item, QStringLiteral("media-type")), kSmil);
    EXPECT_TRUE(package.IsModified());

    package.SetModified(false);
    // The result 1 means that the file is in the spine, not that it was added: the second call
    // leaves four itemrefs and a clear flag.
    EXPECT_EQ(package.AddSmilToSpine(smil, QStringLiteral("smil-c")), 1);
    EXPECT_EQ(Idrefs(package).size(), 4);
    EXPECT_FALSE(package.IsModified());

    // Without an itemref to follow, at the end.
    EXPECT_EQ(package.AddSpineItem(QStringLiteral("last.smil"), kSmil, QStringLiteral("nothing")), 1);
    EXPECT_EQ(Idrefs(package).last(), QStringLiteral("smil_0002"));
}

TEST(PackageSpine, ListedFileGetsItsOwnIdAndNoNewItem)
{
    QString text = QString::fromUtf8(kDc11Package);
    // Takes c.smil out of the spine but leaves its manifest item, so the add has to reuse the id
    // smil-c instead of making up a new one.
    text.replace(QStringLiteral("<itemref idref=\"smil-c\"/>"), QString());
    SPackageFile file{text};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    CManifestList before;
    package.GetManifest(before);
    EXPECT_EQ(package.AddSpineItem(QStringLiteral("c.smil"), kSmil, QStringLiteral("smil-b")), 1);
    EXPECT_EQ(Idrefs(package),
              QStringList({QStringLiteral("smil-a"), QStringLiteral("smil-b"), QStringLiteral("smil-c")}));
    CManifestList after;
    package.GetManifest(after);
    EXPECT_EQ(after, before);
}

TEST(PackageSpine, NoSpineNoManifest)
{
    QString text = QString::fromUtf8(kDc11Package);
    // Cuts from the opening manifest tag through the closing spine tag, whose length is the 8. The
    // manifest has to stand before the spine in the fixture for this length to come out right.
    text.remove(text.indexOf(QStringLiteral("<manifest>")),
                text.indexOf(QStringLiteral("</spine>")) + 8 - text.indexOf(QStringLiteral("<manifest>")));
    SPackageFile file{text};
    ASSERT_TRUE(file.package);
    EXPECT_EQ(file.package->AddSpineItem(QStringLiteral("x.smil"), kSmil, QString()), 0);
    EXPECT_EQ(file.package->AddManifestItem(QStringLiteral("x"), QStringLiteral("x.mp3"), kMpeg), 0);
    // Without a manifest element the rows have nowhere to go, so they are dropped and the flag
    // stays clear.
    file.package->SetManifest({CManifestItem(QStringLiteral("x"), kMpeg, QStringLiteral("x.mp3"))});
    EXPECT_FALSE(file.package->IsModified());
}

// Hrefs beyond ASCII fold as text does; a look-up of a text no file can hold finds nothing.
TEST(PackageManifest, LookupsFoldLetterCaseBeyondAscii)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    ASSERT_EQ(package.AddManifestItem(QStringLiteral("u"), QStringLiteral("\u00dcbung\\\u00c4.mp3"), kMpeg),
              1);
    ASSERT_EQ(package.AddManifestItem(QStringLiteral("k"), QStringLiteral("Kelvin.mp3"), kMpeg), 1);
    // The last row puts half a surrogate pair in front of a listed href. If a conversion dropped
    // it, the rest would read a.smil and find smil-a.
    const struct
    {
        const char* name;
        QString href;
        QString id;
    } lookups[] = {
        {"letter case", QStringLiteral("\u00fcBUNG/\u00e4.MP3"), QStringLiteral("u")},
        {"separator", QStringLiteral("\u00dcbung/\u00c4.mp3"), QStringLiteral("u")},
        {"Kelvin sign folds to k", QStringLiteral("\u212aelvin.mp3"), QStringLiteral("k")},
        {"ASCII beside a lone surrogate", QString(QChar(0xd800)) + QStringLiteral("a.smil"), QString()},
    };
    for (const auto& lookup : lookups)
        EXPECT_EQ(package.GetItemIdByHref(lookup.href), lookup.id) << lookup.name;
    EXPECT_EQ(package.GetAttribute(package.GetManifestItem(QStringLiteral("k")), QStringLiteral("href")),
              QStringLiteral("Kelvin.mp3"));
    EXPECT_TRUE(package.GetManifestItem(QStringLiteral("K")).IsNull()) << "ids keep their letter case";
}

TEST(PackageManifest, AddFindAndRemove)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    const QString folder = QDir::cleanPath(file.dir.path()) + QLatin1Char('/');

    // One item per href, whatever its id; quotes in an href are only text.
    const QString quoted = QStringLiteral("it's \"q\".mp3");
    EXPECT_EQ(package.AddManifestItem(QStringLiteral("q"), quoted, kMpeg), 1);
    // The href has to be unique, so a second id for it does not help: 0 means nothing was added,
    // and the item keeps its first id.
    EXPECT_EQ(package.AddManifestItem(QStringLiteral("q2"), quoted, kMpeg), 0);
    EXPECT_EQ(package.AddManifestItem(QStringLiteral("other"), QStringLiteral("a.smil"), kSmil), 0);
    EXPECT_EQ(package.GetItemIdByHref(quoted), QStringLiteral("q"));

    struct SLookup
    {
        const char* name;
        QString href;
        QString id;
    };
    const SLookup lookups[] = {
        {"exact", QStringLiteral("a.smil"), QStringLiteral("smil-a")},
        {"other letter case", QStringLiteral("AUDIO/track01.mp3"), QStringLiteral("audio")},
        {"windows separator", QStringLiteral("Audio\\Track01.MP3"), QStringLiteral("audio")},
        {"not listed", QStringLiteral("z.smil"), QString()},
        {"empty", QString(), QString()},
    };
    for (const SLookup& lookup : lookups)
        EXPECT_EQ(package.GetItemIdByHref(lookup.href), lookup.id) << lookup.name;

    EXPECT_EQ(package.GetMediaType(folder + QStringLiteral("Audio/Track01.MP3")), kMpeg);
    EXPECT_EQ(package.GetMediaType(folder + QStringLiteral("b.smil")), kSmil);
    EXPECT_EQ(package.GetMediaType(folder + QStringLiteral("missing.mp3")), QString());

    struct SListed
    {
        const char* name;
        QString path;
        bool bListed;
    };
    // GetMediaType finds Audio/Track01.MP3 by this same full path, yet IsInManifest answers 0 for
    // it; the second row pins that difference for hrefs with a subfolder.
    const SListed listed[] = {
        {"bare href", folder + QStringLiteral("a.smil"), true},
        {"href with a subfolder", folder + QStringLiteral("Audio/Track01.MP3"), false},
        {"not listed", folder + QStringLiteral("z.mp3"), false},
        {"empty", QString(), false},
    };
    for (const SListed& row : listed)
        EXPECT_EQ(package.IsInManifest(row.path) != 0, row.bListed) << row.name;

    QStringList files;
    EXPECT_EQ(package.GetManifestFiles(files), 6);
    EXPECT_EQ(files.first(), folder + QStringLiteral("a.smil"));
    EXPECT_EQ(files[3], folder + QStringLiteral("Audio/Track01.MP3"));
}

// The look-up tables follow changes made through the XML document itself, not only the package's own.
TEST(PackageManifest, LookupsFollowChangesMadeToTheTree)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    const QString folder = QDir::cleanPath(file.dir.path()) + QLatin1Char('/');
    // One look-up before the changes, so that tables filled by now would give an outdated answer
    // if they did not follow the tree.
    ASSERT_EQ(package.GetItemIdByHref(QStringLiteral("b.smil")), QStringLiteral("smil-b"));
    CXmlNode manifest;
    ASSERT_TRUE(package.SelectSingleNode(QStringLiteral("//manifest"), manifest));
    CXmlNode b = package.GetManifestItem(QStringLiteral("smil-b"));
    ASSERT_FALSE(b.IsNull());

    struct SStep
    {
        const char* name;
        std::function<void()> change;
        QString href;
        QString id;
    };
    // The rows build on each other and must run in this order: the first renames b.smil to
    // b2.smil, the second changes nothing and finds the old href gone, the last removes the item
    // under its new href. The lambdas refer to locals that live to the end of the test.
    const SStep steps[] = {
        {"HrefChanged", [&] { package.SetAttribute(b, QStringLiteral("href"), QStringLiteral("b2.smil")); },
         QStringLiteral("b2.smil"), QStringLiteral("smil-b")},
        {"OldHrefGone", [] {}, QStringLiteral("b.smil"), QString()},
        {"ItemAppended",
         [&]
         {
             const CBstrArray attributes{QStringLiteral("id=late"), QStringLiteral("href=late.smil")};
             package.InsertChildNode(manifest, QStringLiteral("item"), &attributes);
         },
         QStringLiteral("late.smil"), QStringLiteral("late")},
        {"ItemRemoved", [&] { package.RemoveNode(b); }, QStringLiteral("b2.smil"), QString()},
    };
    for (const SStep& step : steps)
    {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(package.GetItemIdByHref(step.href), step.id);
    }
    EXPECT_TRUE(package.GetManifestItem(QStringLiteral("smil-b")).IsNull());

    // An itemref taken out of the spine is not walked over.
    CXmlNode itemref;
    ASSERT_TRUE(package.SelectSingleNode(QStringLiteral("//itemref[@idref='smil-c']"), itemref));
    EXPECT_EQ(package.GetSpineItem(kPosFirst), folder + QStringLiteral("a.smil"));
    package.RemoveNode(itemref);
    EXPECT_EQ(package.GetSpineItem(kPosLast), QString()) << "smil-b, the last itemref now, names no item";
    EXPECT_EQ(package.GetSpineIndex(), 1);
    EXPECT_EQ(package.GetSpineItem(kPosFirst), folder + QStringLiteral("a.smil"));
    // Two empty texts with different meanings: the first step lands on smil-b at index 1, whose
    // item is gone, and the second finds no itemref left.
    EXPECT_EQ(package.GetSpineItem(kPosNext), QString());
    EXPECT_EQ(package.GetSpineItem(kPosNext), QString());
}

TEST(PackageManifest, RowsRoundTrip)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    CManifestList list;
    EXPECT_EQ(package.GetManifest(list), 5);
    EXPECT_EQ(list[3], CManifestItem(QStringLiteral("audio"), kMpeg, QStringLiteral("Audio/Track01.MP3")));

    // Remove b, change the media type of the ncx, rename c's id (a new item at the end), add one more.
    list.removeAt(1);
    // Indexes count after removeAt(1): the rows are now a, c, audio, ncx, so 3 is the ncx and 1 is
    // c.
    list[3].m_strMediaType = QStringLiteral("text/xml");
    list[1].m_strId = QStringLiteral("SMIL-C");
    list.append(
        CManifestItem(QStringLiteral("img"), QStringLiteral("image/png"), QStringLiteral("cover.png")));
    // A row without an id is not written, so it is absent from the expected rows.
    list.append(CManifestItem(QString(), QStringLiteral("image/png"), QStringLiteral("no-id.png")));
    package.SetManifest(list);
    EXPECT_TRUE(package.IsModified());

    CManifestList after;
    package.GetManifest(after);
    // Items whose id is still listed keep their place and are updated there; new ids go to the end
    // in list order. SMIL-C was second in the list but comes fourth here, because it counts as a
    // new id and the old smil-c is removed.
    const CManifestList expected{
        CManifestItem(QStringLiteral("smil-a"), kSmil, QStringLiteral("a.smil")),
        CManifestItem(QStringLiteral("audio"), kMpeg, QStringLiteral("Audio/Track01.MP3")),
        CManifestItem(QStringLiteral("ncx"), QStringLiteral("text/xml"), QStringLiteral("book.ncx")),
        CManifestItem(QStringLiteral("SMIL-C"), kSmil, QStringLiteral("c.smil")),
        CManifestItem(QStringLiteral("img"), QStringLiteral("image/png"), QStringLiteral("cover.png")),
    };
    EXPECT_EQ(after, expected);
}

TEST(PackageManifest, FindByIdCountsLetterCase)
{
    const CManifestList list{CManifestItem(QStringLiteral("Item"), kMpeg, QStringLiteral("a.mp3")),
                             CManifestItem(QStringLiteral("item"), kMpeg, QStringLiteral("b.mp3")),
                             CManifestItem(QStringLiteral("item"), kMpeg, QStringLiteral("c.mp3"))};
    // Two rows share this id and the first wins, so the answer is 1 and not 2.
    EXPECT_EQ(list.FindById(QStringLiteral("item")), 1);
    EXPECT_EQ(list.FindById(QStringLiteral("Item")), 0);
    EXPECT_EQ(list.FindById(QStringLiteral("ITEM")), -1);
    EXPECT_EQ(CManifestList().FindById(QString()), -1);
}
