/*
 * Checks the metadata of a package: the values of a new one, Dublin Core elements in different
 * namespaces, meta elements, dates, times, the help file path and the filling in of defaults. Many
 * tests load a fixture text through SPackageFile, call a setter and read the result through a
 * getter, the element tree or a second package loaded from the saved file. A CRecordingPrompt made
 * before a call records the messages that the call gives. The default settings live outside the
 * package, so the last test writes them for each row and empties them at the end.
 */
#include "model/package/dtbook3package.h"

#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/package/manifestlist.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/support/testsupport.h"

#include <QDate>
#include <QDir>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// A new package is bound to the first of these; a loaded file brings its own.
const QString kDc10 = QStringLiteral("http://purl.org/dc/elements/1.0/");
const QString kDc11 = QStringLiteral("http://purl.org/dc/elements/1.1/");

// The local date in the form the date elements hold, worked out anew at each call.
QString Today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}
} // namespace

TEST(PackageTemplate, NewPackageHoldsTheTemplateValues)
{
    CDTBook3Package package;
    EXPECT_EQ(package.GetPath(), QStringLiteral("#8507"));
    EXPECT_EQ(package.GetTitle(), QStringLiteral("Untitled"));
    EXPECT_EQ(package.GetFormat(), QStringLiteral("ANSI/NISO Z39.86-2002"));
    EXPECT_EQ(package.GetMultimediaType(), QStringLiteral("audioNCX"));
    EXPECT_EQ(package.GetTotalTime(), QStringLiteral("00:00:00.000"));
    // A written time of zero gives 0; a package whose total time is empty gives -1 instead.
    EXPECT_EQ(package.GetTotalTimeMs(), 0);
    QString text, id;
    // Both results are strings, the identifier's text first and its id second, so swapped
    // arguments would still compile.
    EXPECT_TRUE(package.GetIdentifier(text, id));
    EXPECT_EQ(id, QStringLiteral("uid"));
    EXPECT_EQ(text, QStringLiteral("Voxtrel_untitled"));
    EXPECT_EQ(package.GetDcNamespace(), kDc10);
    EXPECT_FALSE(package.IsModified());
    EXPECT_EQ(package.GetSpineIndex(), -1);
    // The total time is the last child of x-metadata, after the template's multimedia type.
    CXmlNodeList metas;
    ASSERT_EQ(package.SelectNodes(QStringLiteral("//x-metadata/meta"), metas), 2);
    EXPECT_EQ(package.GetAttribute(metas[1], QStringLiteral("name")), QStringLiteral("dtb:totalTime"));
}

// Both Dublin Core versions are read with the same expressions, and new elements are written in the
// namespace the file binds to "dc", so that they are found again and the file keeps one DC namespace.
TEST(PackageDublinCore, ReadEditSaveAndReadBackInEitherVersion)
{
    struct SRow
    {
        const char* name;
        const char* text;
        QString dcNamespace;
        // The version this file does not use; the saved text must not hold it anywhere.
        QString otherNamespace;
        QString title;
    };
    const SRow rows[] = {
        {"dc 1.1", kDc11Package, kDc11, kDc10, QStringLiteral("First title")},
        {"dc 1.0", kDc10Package, kDc10, kDc11, QStringLiteral("Old title")},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        SPackageFile file{QString::fromUtf8(row.text)};
        ASSERT_TRUE(file.package);
        CDTBook3Package& package = *file.package;
        EXPECT_EQ(package.GetDcNamespace(), row.dcNamespace);
        EXPECT_EQ(package.GetTitle(), row.title);

        package.SetTitle(QStringLiteral("New title"));
        package.SetPublisher(QStringLiteral("Small Press"));
        package.SetLanguage(QStringLiteral("sv"));
        // SetCreators can fill in empty roles in the caller's array, so the roles have to be
        // passed in a variable.
        QStringList names{QStringLiteral("Dee Writer")}, roles{QStringLiteral("aut")};
        package.SetCreators(names, roles);
        package.SetSubjects({QStringLiteral("Poetry"), QStringLiteral("Music")});
        EXPECT_EQ(package.GetTitle(), QStringLiteral("New title"));
        EXPECT_EQ(package.GetPublisher(), QStringLiteral("Small Press"));
        CXmlNode title;
        // The package resolves the prefix dc through its own binding, so the same expression finds
        // the title in either version. The URI check then tells which version was written.
        ASSERT_TRUE(package.SelectSingleNode(QStringLiteral("//dc:Title"), title));
        EXPECT_EQ(package.GetNamespaceUri(title), row.dcNamespace);

        ASSERT_EQ(package.Save(), 1);
        EXPECT_FALSE(package.IsModified());
        const QString saved = file.ReadBack();
        // Counts in the saved text, where a stray declaration of the other version would show even
        // if the getters still answered correctly.
        EXPECT_EQ(CountOf(saved, row.otherNamespace), 0) << saved.toStdString();
        // The new elements use the declaration of dc-metadata.
        EXPECT_EQ(CountOf(saved, QStringLiteral("xmlns:dc=")), 1) << saved.toStdString();

        // A second package reads the file from disk, so the values checked below cannot come from
        // the tree edited above.
        CDTBook3Package reread;
        ASSERT_NE(reread.Load(file.path), 0);
        EXPECT_EQ(reread.GetTitle(), QStringLiteral("New title"));
        EXPECT_EQ(reread.GetPublisher(), QStringLiteral("Small Press"));
        EXPECT_EQ(reread.GetLanguage(), QStringLiteral("sv"));
        EXPECT_EQ(reread.GetAuthor(), QStringLiteral("Dee Writer"));
        QStringList subjects;
        reread.GetSubjects(subjects);
        EXPECT_EQ(subjects, QStringList({QStringLiteral("Poetry"), QStringLiteral("Music")}));
        EXPECT_FALSE(reread.IsModified());
    }
}

// A file that declares "dc" only on each Dublin Core element, not on dc-metadata.
TEST(PackageDublinCore, PrefixDeclaredOnTheElementsOnly)
{
    QString text = QString::fromUtf8(kDc11Package);
    // Takes the declaration off the parent, so each Dublin Core element needs its own from here
    // on; without one its prefix would be unbound. QString::replace changes every match, so both
    // creators are covered by one call.
    text.replace(QStringLiteral("<dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\""),
                 QStringLiteral("<dc-metadata"));
    text.replace(QStringLiteral("<dc:Title>"),
                 QStringLiteral("<dc:Title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"));
    // The search text stops before the end of the tag, because further attributes can follow the
    // element name; the identifier, for one, carries an id.
    text.replace(QStringLiteral("<dc:Creator"),
                 QStringLiteral("<dc:Creator xmlns:dc=\"http://purl.org/dc/elements/1.1/\""));
    text.replace(QStringLiteral("<dc:Contributor>"),
                 QStringLiteral("<dc:Contributor xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"));
    text.replace(QStringLiteral("<dc:Subject>"),
                 QStringLiteral("<dc:Subject xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"));
    text.replace(QStringLiteral("<dc:Identifier"),
                 QStringLiteral("<dc:Identifier xmlns:dc=\"http://purl.org/dc/elements/1.1/\""));
    text.replace(QStringLiteral("<dc:Language>"),
                 QStringLiteral("<dc:Language xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"));
    SPackageFile file{text};
    ASSERT_TRUE(file.package);
    // With no declaration left on dc-metadata, the namespace has to be found on the elements
    // themselves.
    EXPECT_EQ(file.package->GetDcNamespace(), kDc11);
    EXPECT_EQ(file.package->GetTitle(), QStringLiteral("First title"));
    file.package->SetTitle(QStringLiteral("Second"));
    EXPECT_EQ(file.package->GetTitle(), QStringLiteral("Second"));
    // The new element uses a declaration made once on dc-metadata.
    file.package->SetPublisher(QStringLiteral("Press"));
    // The pattern cannot run past the end of the dc-metadata start tag, so a declaration on one of
    // its children does not satisfy it.
    const QString xml = file.package->GetXml();
    EXPECT_TRUE(xml.contains(QRegularExpression(
        QStringLiteral("<dc-metadata [^>]*xmlns:dc=\"http://purl.org/dc/elements/1.1/\""))))
        << xml.toStdString();
    // The bare tag shows that the new title relies on the parent's declaration, unlike the element
    // it replaced, which carried its own.
    EXPECT_TRUE(xml.contains(QStringLiteral("<dc:Title>Second</dc:Title>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<dc:Publisher>Press</dc:Publisher>"))) << xml.toStdString();
    ASSERT_EQ(file.package->Save(), 1);
    CDTBook3Package reread;
    ASSERT_NE(reread.Load(file.path), 0);
    EXPECT_EQ(reread.GetTitle(), QStringLiteral("Second"));
    EXPECT_EQ(reread.GetPublisher(), QStringLiteral("Press"));
}

// A package parsed from a text reads and writes its own Dublin Core version, as one loaded from a file.
TEST(PackageDublinCore, TextLoadedWithLoadXmlBindsItsNamespace)
{
    CDTBook3Package package;
    ASSERT_EQ(package.LoadXml(QString::fromUtf8(kDc11Package)), 1);
    EXPECT_FALSE(package.IsModified());
    // A new package starts out bound to version 1.0. Parsing this text has to bind it to 1.1, or
    // the title in the next check would not be found.
    EXPECT_EQ(package.GetDcNamespace(), kDc11);
    EXPECT_EQ(package.GetTitle(), QStringLiteral("First title"));
    package.SetTitle(QStringLiteral("Replaced"));
    const QString xml = package.GetXml();
    // The old title must be removed, not left beside the new one. The next check makes sure that
    // the 1.0 namespace of the template has not come back with the write.
    EXPECT_EQ(CountOf(xml, QStringLiteral("<dc:Title")), 1) << xml.toStdString();
    EXPECT_EQ(CountOf(xml, kDc10), 0) << xml.toStdString();
    EXPECT_EQ(package.GetTitle(), QStringLiteral("Replaced"));
}

// Another Dublin Core namespace, with an apostrophe in its URI, is bound and written as the file has it.
TEST(PackageDublinCore, OtherNamespaceOfTheFile)
{
    QString text = QString::fromUtf8(kDc11Package);
    // An apostrophe ends a single-quoted literal, so a namespace binding put together with such
    // quotes would break off inside this URI.
    text.replace(QStringLiteral("http://purl.org/dc/elements/1.1/"), QStringLiteral("urn:x-dc:it's"));
    SPackageFile file{text};
    ASSERT_TRUE(file.package);
    // The prompt is in place before InitNamespaces is called, so a message about a failed binding
    // would be recorded here.
    CRecordingPrompt prompt;
    file.package->InitNamespaces();
    EXPECT_TRUE(prompt.Texts().isEmpty());
    EXPECT_EQ(file.package->GetDcNamespace(), QStringLiteral("urn:x-dc:it's"));
    EXPECT_EQ(file.package->GetTitle(), QStringLiteral("First title"));
    file.package->SetTitle(QStringLiteral("Changed"));
    EXPECT_EQ(file.package->GetTitle(), QStringLiteral("Changed"));
}

TEST(PackageDublinCore, WritingMovesTheElementToTheEndAndReplacesDuplicates)
{
    QString text = QString::fromUtf8(kDc11Package);
    // The second title stands after the language, so one write has to replace two elements in
    // different places, while a read takes the first.
    text.replace(QStringLiteral("<dc:Language>en</dc:Language>"),
                 QStringLiteral("<dc:Language>en</dc:Language><dc:Title>Second title</dc:Title>"));
    SPackageFile file{text};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    EXPECT_EQ(package.GetTitle(), QStringLiteral("First title"));
    package.SetTitle(QStringLiteral("A"));
    CXmlNodeList titles;
    // One title is left and the check below finds it last among the children. A write therefore
    // removes all matches and appends a new element; code that relies on the order of the metadata
    // must expect this.
    EXPECT_EQ(package.SelectNodes(QStringLiteral("//dc:Title"), titles), 1);
    CXmlNodeList children;
    ASSERT_GT(package.SelectNodes(QStringLiteral("//dc-metadata/*"), children), 0);
    EXPECT_EQ(package.GetNodeName(children[children.size() - 1]), QStringLiteral("dc:Title"));

    package.SetTitle(QString());
    // An empty value removes the element rather than leaving it empty. The getter gives empty text
    // in both cases, so the node count below tells them apart.
    EXPECT_EQ(package.GetTitle(), QString());
    EXPECT_EQ(package.SelectNodes(QStringLiteral("//dc:Title"), titles), 0);
}

// Every real change sets the modified flag, removals included; reading and writing a value a meta already
// has leave it clear.
TEST(PackageModified, EveryRealChangeSetsTheFlag)
{
    struct SRow
    {
        const char* name;
        std::function<void(CDTBook3Package&)> action;
        bool bModified;
    };
    // The expected flags rest on what the fixture holds. Its multimedia type is audioFullText, so
    // writing that changes nothing while audioNCX does; its identifier is BOOK-11 with the id uid.
    // Publisher and audio format are absent, so emptying them leaves the flag clear.
    const SRow rows[] = {
        {"read every value",
         [](CDTBook3Package& p)
         {
             QStringList a, b;
             QString x, y, z;
             p.GetTitle();
             p.GetCreators(a, b);
             p.GetNarrators(a);
             p.GetRevision(x, y, z);
             p.GetIdentifier(x, y);
             p.GetHelpFile();
             // Moving the walker counts as reading: the position belongs to the package object and
             // is no change to the document.
             p.GetSpineItem(kPosFirst);
         },
         false},
        {"new title", [](CDTBook3Package& p) { p.SetTitle(QStringLiteral("Other")); }, true},
        {"title removed", [](CDTBook3Package& p) { p.SetTitle(QString()); }, true},
        {"absent publisher removed", [](CDTBook3Package& p) { p.SetPublisher(QString()); }, false},
        {"meta created", [](CDTBook3Package& p) { p.SetProducer(QStringLiteral("Studio")); }, true},
        {"meta changed", [](CDTBook3Package& p) { p.SetMultimediaType(QStringLiteral("audioNCX")); }, true},
        {"meta set to its value",
         [](CDTBook3Package& p) { p.SetMultimediaType(QStringLiteral("audioFullText")); }, false},
        {"meta removed", [](CDTBook3Package& p) { p.SetMultimediaType(QString()); }, true},
        {"absent meta removed", [](CDTBook3Package& p) { p.SetAudioFormat(QString()); }, false},
        {"contributors written", [](CDTBook3Package& p) { p.SetContributors({QStringLiteral("New")}); },
         true},
        {"contributors removed", [](CDTBook3Package& p) { p.SetContributors({}); }, true},
        {"subjects removed", [](CDTBook3Package& p) { p.SetSubjects({}); }, true},
        {"narrators removed", [](CDTBook3Package& p) { p.SetNarrators({}); }, true},
        {"creators removed",
         [](CDTBook3Package& p)
         {
             QStringList roles;
             p.SetCreators({}, roles);
         },
         true},
        {"identifier unchanged",
         [](CDTBook3Package& p) { p.SetIdentifier(QStringLiteral("BOOK-11"), QStringLiteral("uid")); },
         false},
        {"identifier text changed",
         [](CDTBook3Package& p) { p.SetIdentifier(QStringLiteral("BOOK-12"), QStringLiteral("uid")); }, true},
        {"manifest item added",
         [](CDTBook3Package& p) {
             p.AddManifestItem(QStringLiteral("new"), QStringLiteral("new.mp3"),
                               QStringLiteral("audio/mpeg"));
         },
         true},
        {"manifest item already listed",
         [](CDTBook3Package& p) {
             // The id is new but a.smil is already listed, and an href gets one item only, so
             // nothing is added.
             p.AddManifestItem(QStringLiteral("other"), QStringLiteral("a.smil"),
                               QStringLiteral("application/smil"));
         },
         false},
        {"manifest row removed",
         [](CDTBook3Package& p)
         {
             CManifestList list;
             p.GetManifest(list);
             // Leaving a row out is how an item is deleted through the list: SetManifest removes
             // the items that the list no longer names.
             list.removeLast();
             p.SetManifest(list);
         },
         true},
        {"manifest rows unchanged",
         [](CDTBook3Package& p)
         {
             CManifestList list;
             p.GetManifest(list);
             // The list goes back just as it was read, so SetManifest has to compare it with the
             // stored items and find nothing to write.
             p.SetManifest(list);
         },
         false},
        {"spine item added",
         [](CDTBook3Package& p) {
             p.AddSpineItem(QStringLiteral("d.smil"), QStringLiteral("application/smil"),
                            QStringLiteral("smil-c"));
         },
         true},
        {"spine item already there",
         [](CDTBook3Package& p) {
             // b.smil already has its place after smil-a, so the call inserts nothing.
             p.AddSpineItem(QStringLiteral("b.smil"), QStringLiteral("application/smil"),
                            QStringLiteral("smil-a"));
         },
         false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row gets a new file, since a flag set by one action would carry over to the next
        // row.
        SPackageFile file{QString::fromUtf8(kDc11Package)};
        ASSERT_TRUE(file.package);
        // Loading has to leave the flag clear, or the rows that expect true would pass without
        // their action doing anything.
        ASSERT_FALSE(file.package->IsModified());
        row.action(*file.package);
        EXPECT_EQ(file.package->IsModified(), row.bModified);
    }
}

TEST(PackageCreators, NamesAndRoles)
{
    struct SRow
    {
        const char* name;
        QStringList names;
        // Passed by position to go with the names; it may be shorter than they are.
        QStringList roles;
        QStringList writtenRoles; // the role attribute of each dc:Creator, "-" for none
        QStringList callerRoles;  // the caller's role array afterwards
        QStringList readRoles;    // GetCreators' roles
        QString author;
    };
    // In the first row two names meet one empty role: A gets aut, which is also put into the
    // caller's array, while B has no entry and gets no attribute, yet is read as aut. The author
    // is the first creator with a written aut, or simply the first creator if none has one.
    const SRow rows[] = {
        {"empty role becomes aut, names beyond the roles get none",
         {QStringLiteral("A"), QStringLiteral("B")},
         {QString()},
         {QStringLiteral("aut"), QStringLiteral("-")},
         {QStringLiteral("aut")},
         {QStringLiteral("aut"), QStringLiteral("aut")},
         QStringLiteral("A")},
        {"roles kept; the author is the one with the role aut",
         {QStringLiteral("Ed"), QStringLiteral("Au")},
         {QStringLiteral("edt"), QStringLiteral("aut")},
         {QStringLiteral("edt"), QStringLiteral("aut")},
         {QStringLiteral("edt"), QStringLiteral("aut")},
         {QStringLiteral("edt"), QStringLiteral("aut")},
         QStringLiteral("Au")},
        {"no roles: read as aut, the first creator is the author",
         {QStringLiteral("X"), QStringLiteral("Y")},
         {},
         {QStringLiteral("-"), QStringLiteral("-")},
         {},
         {QStringLiteral("aut"), QStringLiteral("aut")},
         QStringLiteral("X")},
        {"no creators", {}, {}, {}, {}, {}, QString()},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        SPackageFile file{QString::fromUtf8(kDc11Package)};
        ASSERT_TRUE(file.package);
        CDTBook3Package& package = *file.package;
        // A copy, because SetCreators may change the array and the row is constant.
        QStringList roles = row.roles;
        EXPECT_EQ(package.SetCreators(row.names, roles), row.names.size());
        EXPECT_EQ(roles, row.callerRoles);
        CXmlNodeList creators;
        package.SelectNodes(QStringLiteral("//dc:Creator"), creators);
        QStringList written;
        // Reads the attributes directly, because GetCreators answers aut for a missing role and
        // would hide the difference between the two.
        for (const CXmlNode& creator : creators)
            written.append(package.HasAttribute(creator, QStringLiteral("role"))
                               ? package.GetAttribute(creator, QStringLiteral("role"))
                               : QStringLiteral("-"));
        EXPECT_EQ(written, row.writtenRoles);
        QStringList names, readRoles;
        EXPECT_EQ(package.GetCreators(names, readRoles), row.names.size());
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(readRoles, row.readRoles);
        EXPECT_EQ(package.GetAuthor(), row.author);
    }
}

TEST(PackageCreators, ReadingAppendsToTheArrays)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    QStringList names{QStringLiteral("kept")}, roles{QStringLiteral("trl")};
    // The 3 is the length of the array afterwards and not the number read: one entry from before
    // plus the two creators of the file.
    EXPECT_EQ(file.package->GetCreators(names, roles), 3);
    EXPECT_EQ(names, QStringList({QStringLiteral("kept"), QStringLiteral("Ann Editor"),
                                  QStringLiteral("Bo Author")}));
    // Bo Author has no role in the file and is read as aut. Names and roles are paired by index,
    // so both arrays have to be equally long before the call.
    EXPECT_EQ(roles, QStringList({QStringLiteral("trl"), QStringLiteral("edt"), QStringLiteral("aut")}));
    // No role "aut" is written in the file, so the first creator is the author.
    EXPECT_EQ(file.package->GetAuthor(), QStringLiteral("Ann Editor"));
}

TEST(PackageLists, ContributorsSubjectsAndNarrators)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    QStringList values{QStringLiteral("kept")};
    package.GetContributors(values);
    EXPECT_EQ(values, QStringList({QStringLiteral("kept"), QStringLiteral("Cy Helper")}));
    values = {QStringLiteral("dropped")};
    package.GetNarrators(values);
    // GetNarrators replaces the list, while GetContributors adds to it: the entry from before is
    // gone here but was kept above.
    EXPECT_EQ(values, QStringList({QStringLiteral("Nia Reader")}));

    package.SetContributors({QStringLiteral("One"), QString(), QStringLiteral("Two")});
    package.SetNarrators({QStringLiteral("N1"), QStringLiteral("N2")});
    // Needed because GetContributors appends; the GetNarrators call further down does without it.
    values.clear();
    package.GetContributors(values);
    // The empty name in the middle is skipped and writes no element, which the node count of 2
    // below confirms.
    EXPECT_EQ(values, QStringList({QStringLiteral("One"), QStringLiteral("Two")}));
    package.GetNarrators(values);
    EXPECT_EQ(values, QStringList({QStringLiteral("N1"), QStringLiteral("N2")}));
    CXmlNodeList nodes;
    EXPECT_EQ(package.SelectNodes(QStringLiteral("//dc:Contributor"), nodes), 2);
    // A new element takes the 1.1 namespace of the file and not the 1.0 of the template.
    EXPECT_EQ(package.GetNamespaceUri(nodes[0]), kDc11);
}

TEST(PackageIdentifier, NlsBooks)
{
    struct SRow
    {
        const char* name;
        QString identifier; // null: the package has no identifier element
        bool bNls;
    };
    // The first six characters decide, whatever their letter case: Us-NlS passes with nothing
    // after it, while x-us-nls holds the same letters from index 2 on and does not.
    const SRow rows[] = {
        {"lower case", QStringLiteral("us-nls-db12345"), true},
        {"upper case", QStringLiteral("US-NLS-DB12345"), true},
        {"mixed case, exactly six characters", QStringLiteral("Us-NlS"), true},
        {"six characters elsewhere", QStringLiteral("x-us-nls"), false},
        {"other book", QStringLiteral("BOOK-11"), false},
        {"no identifier", QString(), false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        QString text = QString::fromUtf8(kDc11Package);
        // Null and empty differ here: null removes the element, while an empty text would leave an
        // identifier element with no content.
        if (row.identifier.isNull())
            text.replace(QStringLiteral("<dc:Identifier id=\"uid\">BOOK-11</dc:Identifier>"), QString());
        else
            text.replace(QStringLiteral("BOOK-11"), row.identifier);
        SPackageFile file{text};
        ASSERT_TRUE(file.package);
        EXPECT_EQ(file.package->IsNlsBook(), row.bNls);
        file.package->SetRecordingAgency(QStringLiteral("Agency"));
        // The recording agency is tied to this kind of book. For other books a value just set
        // reads back as empty, so a caller cannot count on getting it back.
        EXPECT_EQ(file.package->GetRecordingAgency(), row.bNls ? QStringLiteral("Agency") : QString());
    }
}

TEST(PackageIdentifier, SetPointsTheReferenceAndChangesTheText)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    package.SetIdentifier(QStringLiteral("NEW-1"), QStringLiteral("uid"));
    QString text, id;
    // The id comes from the package's reference to its identifier, the text from the element that
    // the reference names.
    EXPECT_TRUE(package.GetIdentifier(text, id));
    EXPECT_EQ(text, QStringLiteral("NEW-1"));
    EXPECT_EQ(id, QStringLiteral("uid"));

    // An id naming no element: the reference moves, the first dc:Identifier still answers.
    package.SetIdentifier(QStringLiteral("ignored"), QStringLiteral("nothing"));
    EXPECT_TRUE(package.GetIdentifier(text, id));
    EXPECT_EQ(id, QStringLiteral("nothing"));
    // The new text is not put into the element that answers, since its id is uid and not the one
    // given. The caller gets the old text together with the new id.
    EXPECT_EQ(text, QStringLiteral("NEW-1"));
}

TEST(PackageMeta, MissingParentIsReportedOnceAndNothingIsWritten)
{
    QString text = QString::fromUtf8(kDc11Package);
    const qsizetype begin = text.indexOf(QStringLiteral("<x-metadata>"));
    // Points just past the closing tag, so the block goes with both its tags and a new meta has no
    // parent left to be added to.
    const qsizetype end = text.indexOf(QStringLiteral("</x-metadata>")) + int(strlen("</x-metadata>"));
    text.remove(begin, end - begin);
    SPackageFile file{text};
    ASSERT_TRUE(file.package);
    CRecordingPrompt prompt;
    // Emptying a value that is not there needs no parent, so this stays silent; the message comes
    // only when there is something to write.
    file.package->SetProducer(QString());
    EXPECT_TRUE(prompt.Texts().isEmpty());
    file.package->SetProducer(QStringLiteral("Studio"));
    EXPECT_EQ(prompt.Texts(),
              QStringList({QStringLiteral("ERROR! Parent for dtb:producer meta item not found.")}));
    EXPECT_EQ(file.package->GetProducer(), QString());
    // A write that could not be done must not mark the package as changed.
    EXPECT_FALSE(file.package->IsModified());
}

// Names and values with both kinds of quote go into the expressions as literals.
TEST(PackageMeta, QuotesInNamesAndValues)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    // Spliced into an expression as it is, this text would close the predicate and add a second
    // path that selects elements by their name attribute. An XPath 1.0 literal cannot escape a
    // quote, so a text with both kinds has to be joined from pieces.
    const QString name = QStringLiteral("x:it's \"odd\"] | //*[@name");
    package.SetMetaContent(name, QStringLiteral("value"));
    EXPECT_EQ(package.GetMetaContent(name), QStringLiteral("value"));
    // The multimedia type is another meta with a name attribute, so an expression that matched too
    // much could change it. It is checked again after the removal, where a wide match would delete
    // it.
    EXPECT_EQ(package.GetMultimediaType(), QStringLiteral("audioFullText"));
    package.SetMetaContent(name, QString());
    EXPECT_EQ(package.GetMetaContent(name), QString());
    EXPECT_EQ(package.GetMultimediaType(), QStringLiteral("audioFullText"));
}

TEST(PackageDates, EmptyDatesKeepAStoredOneOrWriteToday)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    // With no date in the file the getter answers today and stores nothing. SetDate with an empty
    // text does store today, but only while there is no date yet.
    EXPECT_EQ(package.GetDate(), Today());
    EXPECT_EQ(package.GetDcElement(QStringLiteral("dc:Date")), QString()); // nothing stored by the getter
    EXPECT_FALSE(package.IsModified());

    package.SetDate(QString());
    EXPECT_EQ(package.GetDcElement(QStringLiteral("dc:Date")), Today());
    package.SetDate(QStringLiteral("1999-01-02"));
    package.SetDate(QString());
    // An empty text now keeps the stored date; replacing it takes a real value.
    EXPECT_EQ(package.GetDate(), QStringLiteral("1999-01-02"));

    // Unlike GetDate, this getter does not fall back to today, so an absent produced date can be
    // seen as empty.
    EXPECT_EQ(package.GetProducedDate(), QString());
    package.SetProducedDate(QString());
    EXPECT_EQ(package.GetProducedDate(), Today());
    package.SetProducedDate(QStringLiteral("2001-02-03"));
    package.SetProducedDate(QString());
    EXPECT_EQ(package.GetProducedDate(), QStringLiteral("2001-02-03"));
}

TEST(PackageTime, TotalTimeAndRevision)
{
    SPackageFile file{QString::fromUtf8(kDc11Package)};
    ASSERT_TRUE(file.package);
    CDTBook3Package& package = *file.package;
    // The total time of the fixture in milliseconds: 1 minute and 30.25 seconds, which is 60000 +
    // 30000 + 250.
    EXPECT_EQ(package.GetTotalTimeMs(), 90250);
    package.SetTotalTimeMs(3723004);
    // 3723004 is 3600000 + 120000 + 3000 + 4, which gives one hour, two minutes, three seconds and
    // four milliseconds, padded to fixed widths.
    EXPECT_EQ(package.GetTotalTime(), QStringLiteral("01:02:03.004"));
    EXPECT_EQ(package.GetTotalTimeMs(), 3723004);
    package.SetTotalTime(QString());
    // With the time emptied the answer is -1, so a caller can tell a missing time from a length of
    // zero.
    EXPECT_EQ(package.GetTotalTimeMs(), -1);

    QString revision, date, description;
    EXPECT_EQ(package.GetRevision(revision, date, description), 0);
    package.SetRevision(QStringLiteral("2"), QStringLiteral("2024-05-06"), QStringLiteral("Fixes"));
    // The result is the summed length of the three texts: 1 for the revision, 10 for the date and
    // 5 for the description. It is 0 when all three are empty, as in the first call.
    EXPECT_EQ(package.GetRevision(revision, date, description), 1 + 10 + 5);
    EXPECT_EQ(description, QStringLiteral("Fixes"));
}

// The help file is accepted only as a relative path that stays inside the book folder.
TEST(PackageHelpFile, OnlyInsideTheBookFolder)
{
    struct SRow
    {
        const char* name;
        QString value;    // null: no meta
        QString expected; // relative to the book folder; null: refused
    };
    const SRow rows[] = {
        {"bare file name", QStringLiteral("help.html"), QStringLiteral("help.html")},
        {"subfolder", QStringLiteral("help/index.html"), QStringLiteral("help/index.html")},
        {"windows separators", QStringLiteral("help\\index.html"), QStringLiteral("help/index.html")},
        {"inner steps back", QStringLiteral("help/../help.html"), QStringLiteral("help.html")},
        {"out of the folder", QStringLiteral("../other/help.html"), QString()},
        {"out through a subfolder", QStringLiteral("help/../../x.html"), QString()},
        {"absolute path", QStringLiteral("/etc/passwd"), QString()},
        {"drive letter", QStringLiteral("C:\\b\\help.html"), QString()},
        {"address", QStringLiteral("http://example.org/help.html"), QString()},
        {"file address", QStringLiteral("file:///etc/passwd"), QString()},
        {"the folder itself", QStringLiteral("."), QString()},
        {"no meta", QString(), QString()},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        QString text = QString::fromUtf8(kDc11Package);
        // The value goes into the attribute as raw XML, so a new row must not hold a double quote,
        // an ampersand or a less-than sign. A null value drops the whole meta.
        text.replace(QStringLiteral("<meta name=\"prod:helpFile\" content=\"help/index.html\"/>"),
                     row.value.isNull() ? QString()
                                        : QStringLiteral("<meta name=\"prod:helpFile\" content=\"") +
                                              row.value + QStringLiteral("\"/>"));
        SPackageFile file{text};
        ASSERT_TRUE(file.package);
        const QString folder = QDir::cleanPath(file.dir.path());
        // An accepted value comes back as a full path below the cleaned book folder. A refused one
        // gives empty text, just as a missing meta does.
        EXPECT_EQ(file.package->GetHelpFile(),
                  row.expected.isNull() ? QString() : folder + QLatin1Char('/') + row.expected);
    }
}

TEST(PackageLoad, FailureKeepsTheDocumentAndIsReportedOnlyWhileTracing)
{
    CDTBook3Package package;
    // Recording starts before the load, so a message would be caught. The test does not turn
    // tracing on, so none is expected.
    CRecordingPrompt prompt;
    EXPECT_EQ(package.Load(QDir(TestRunDir()).filePath(QStringLiteral("missing.opf"))), 0);
    EXPECT_TRUE(prompt.Texts().isEmpty());
    // The title of the template is still there, so a failed load does not clear what the package
    // held.
    EXPECT_EQ(package.GetTitle(), QStringLiteral("Untitled"));
}

// A new book's package gets every item a valid package needs from "Defaults", a publisher from the first
// default that names one (else "unknown", which the metadata pages can change), and keeps what it has.
TEST(PackageRequiredMetadata, FilledFromDefaultsWithoutOverwriting)
{
    // The first usable default wins, in the order publisher, agency, producer, and then the fixed
    // text. The single space in the third row counts as no publisher. A publisher in own is
    // already in the package and comes before all of them.
    struct
    {
        const char* name;
        const char* publisher;
        const char* agency;
        const char* producer;
        const char* own;
        const char* expected;
    } rows[] = {
        {"the default publisher", "Talking Press", "Agency", "", "", "Talking Press"},
        {"no publisher: the recording agency", "", "Agency", "Studio", "", "Agency"},
        {"only the producer", " ", "", "Studio", "", "Studio"},
        {"no default at all", "", "", "", "", "unknown"},
        {"the package's own publisher stays", "Talking Press", "", "", "Own House", "Own House"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The settings are written anew for each row, empty ones included, so that nothing is left
        // over from the row before. The producer column goes into kDefaultVerozara.
        ASSERT_TRUE(WriteSetting(kDefaultPublisher, QString::fromUtf8(row.publisher)));
        ASSERT_TRUE(WriteSetting(kDefaultRecordingAgency, QString::fromUtf8(row.agency)));
        ASSERT_TRUE(WriteSetting(kDefaultVerozara, QString::fromUtf8(row.producer)));
        ASSERT_TRUE(WriteSetting(kDefaultLanguage, QString()));
        // A new package already has a format from the template, so format and language are emptied
        // first; otherwise the checks below could pass without FillRequiredMetadata having done
        // anything.
        CDTBook3Package package;
        package.SetLanguage(QString());
        package.SetFormat(QString());
        package.SetPublisher(QString::fromUtf8(row.own));
        package.FillRequiredMetadata();
        EXPECT_EQ(package.GetPublisher(), QString::fromUtf8(row.expected));
        // An empty default falls back to the value the first run writes.
        EXPECT_EQ(package.GetLanguage(), QStringLiteral("en"));
        EXPECT_EQ(package.GetFormat(), QStringLiteral("ANSI/NISO Z39.86-2002"));
        // Reads the element itself, because GetDate answers today even when no date is stored.
        EXPECT_EQ(package.GetDcElement(QStringLiteral("dc:Date")), Today());
    }
    // The settings outlive the packages made here, so they are emptied again for the tests that
    // run later.
    for (const CStringSetting* setting :
         {&kDefaultPublisher, &kDefaultRecordingAgency, &kDefaultVerozara, &kDefaultLanguage})
        WriteSetting(*setting, QString());
}
