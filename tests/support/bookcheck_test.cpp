/*
 * Proves the checker on a small book written to a temporary folder: one case leaves it whole and
 * expects no problem, the others change or delete one thing and expect a certain text in the
 * report. The cases are data, a row of kFaults each, and BookCheckFaults runs them through
 * WrittenBookProblems as a package. A separate test runs sample books, a package and a DAISY 2.02
 * ncc.html, through BookResolvesInItsFolder, which has to find nothing in them.
 */
#include "tests/support/bookcheck.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
// A small book whose every reference resolves: package, NCX, one SMIL file with a layout, a dtbook and an
// audio file.
const std::map<QString, QByteArray> kSmallBook = {
    {QStringLiteral("book.opf"), R"(<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
  <metadata/>
  <manifest>
    <item id="opf" href="book.opf" media-type="text/xml"/>
    <item id="ncx" href="book.ncx" media-type="application/x-dtbncx+xml"/>
    <item id="smil1" href="s1.smil" media-type="application/smil"/>
    <item id="text" href="text.xml" media-type="application/x-dtbook+xml"/>
    <item id="audio" href="a%201.mp3" media-type="audio/mpeg"/>
    <item id="css" href="text.css" media-type="text/css"/>
  </manifest>
  <spine><itemref idref="smil1"/></spine>
</package>
)"},
    {QStringLiteral("book.ncx"), R"(<?xml version="1.0" encoding="utf-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
  <navMap><navPoint id="n1" playOrder="1">
    <navLabel><text>One</text><audio src="a 1.mp3" clipBegin="0:00:00" clipEnd="0:00:01"/></navLabel>
    <content src="s1.smil#p1"/>
  </navPoint></navMap>
</ncx>
)"},
    {QStringLiteral("s1.smil"), R"(<?xml version="1.0" encoding="utf-8"?>
<smil xmlns="http://www.w3.org/2001/SMIL20/">
  <head><layout><region id="textRegion"/></layout></head>
  <body><seq id="mseq">
    <par id="p1"><text src="text.xml#t1" region="textRegion"/><audio src="a%201.mp3" clipBegin="0:00:00" clipEnd="0:00:01"/></par>
  </seq></body>
</smil>
)"},
    {QStringLiteral("text.xml"), R"(<?xml version="1.0" encoding="utf-8"?>
<?xml-stylesheet type="text/css" href="text.css"?>
<dtbook xmlns="http://www.daisy.org/z3986/2005/dtbook/" version="2005-2">
  <book><bodymatter><level1><h1 id="t1" smilref="s1.smil#p1">One</h1>
  <p><a href="http://example.org/">outside links are not the book's</a></p></level1></bodymatter></book>
</dtbook>
)"},
    {QStringLiteral("a 1.mp3"), "ID3"},
    {QStringLiteral("text.css"), "h1 { }"},
};

struct Fault
{
    // Becomes the last part of the test's name, for which GoogleTest takes only letters, digits
    // and underscores, and no name twice.
    const char* name;
    QString file;        // the file changed, relative to the book's folder
    QByteArray from, to; // its text replaced; an empty 'from' deletes the file
    const char* problem; // a text the report must contain; empty for a book without problems
};

// Returns void because ASSERT_TRUE leaves the function with a plain return; a failure ends this
// function, not the test that called it.
void WriteBook(const QString& dir)
{
    for (const auto& [name, bytes] : kSmallBook)
        ASSERT_TRUE(WriteFileBytes(dir + u'/' + name, bytes)) << name.toStdString();
}

class BookCheckFaults : public ::testing::TestWithParam<Fault>
{
};

TEST_P(BookCheckFaults, EachFaultIsReportedWhereItIs)
{
    const Fault& fault = GetParam();
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    // A source book beside the written one: a reference into it must still count as broken.
    const QString source = parent.path() + QStringLiteral("/source");
    const QString book = parent.path() + QStringLiteral("/book");
    ASSERT_TRUE(QDir().mkpath(source) && QDir().mkpath(book));
    // Both folders get the full book, so ../source/a%201.mp3 names a file that does exist and only
    // the folder test in Resolve can turn it down.
    WriteBook(source);
    WriteBook(book);
    const QString changed = book + u'/' + fault.file;
    if (!fault.file.isEmpty())
    {
        if (fault.from.isEmpty())
            ASSERT_TRUE(QFile::remove(changed));
        else
        {
            QByteArray bytes = ReadFileBytes(changed);
            // Without this a sample that no longer holds the text would stay unchanged, and the
            // case would fail with nothing to say why.
            ASSERT_TRUE(bytes.contains(fault.from)) << fault.name;
            ASSERT_TRUE(WriteFileBytes(changed, bytes.replace(fault.from, fault.to)));
        }
    }
    std::vector<std::string> problems;
    for (const QString& problem : WrittenBookProblems(book + QStringLiteral("/book.opf")))
        problems.push_back(problem.toStdString());
    // A sound book must give no line at all. A fault is looked for among the lines, since one
    // change can cause several: without a 1.mp3 the manifest item, the NCX and the SMIL file each
    // report it.
    if (*fault.problem == 0)
        EXPECT_THAT(problems, ::testing::IsEmpty());
    else
        EXPECT_THAT(problems, ::testing::Contains(::testing::HasSubstr(fault.problem)));
}

// The line numbers expected here count the lines of kSmallBook from its XML declaration as 1, so
// s1.smil:5 is the par element; a line added above it there shifts them. BrokenXml has no number
// after the name, as Run reports parse errors for the whole file and puts the line into the text.
const Fault kFaults[] = {
    {"WholeBook", {}, {}, {}, ""},
    {"AudioInTheSourceBeside", QStringLiteral("s1.smil"), "src=\"a%201.mp3\"", "src=\"../source/a%201.mp3\"",
     "s1.smil:5: src=\"../source/a%201.mp3\" leads outside the book's folder"},
    {"AbsolutePath", QStringLiteral("book.ncx"), "src=\"a 1.mp3\"", "src=\"/tmp/a 1.mp3\"",
     "book.ncx:4: src=\"/tmp/a 1.mp3\" is not a relative reference"},
    {"MissingAudio", QStringLiteral("a 1.mp3"), {}, {}, "names a file that is not in the book's folder"},
    {"UnknownFragment", QStringLiteral("book.ncx"), "s1.smil#p1", "s1.smil#p2", "s1.smil has no id \"p2\""},
    {"SmilrefToUnknownPar", QStringLiteral("text.xml"), "s1.smil#p1", "s1.smil#nothing",
     "text.xml:4: smilref=\"s1.smil#nothing\": s1.smil has no id \"nothing\""},
    {"UndefinedRegion", QStringLiteral("s1.smil"), "region=\"textRegion\"", "region=\"txtView\"",
     "s1.smil:5: region \"txtView\" is not a region of this file's layout"},
    {"ReferencedButNotListed", QStringLiteral("book.opf"),
     "<item id=\"css\" href=\"text.css\" media-type=\"text/css\"/>", "",
     "text.css is referenced but not in the manifest"},
    {"ListedButNotReferenced", QStringLiteral("text.xml"),
     "<?xml-stylesheet type=\"text/css\" href=\"text.css\"?>", "",
     "manifest item \"css\" (text.css) is referenced by no file of the book"},
    {"ListedButMissing", QStringLiteral("book.opf"), "href=\"text.css\"", "href=\"text2.css\"",
     "href=\"text2.css\" names a file that is not in the book's folder"},
    {"SpineNamesNoItem", QStringLiteral("book.opf"), "idref=\"smil1\"", "idref=\"smil9\"",
     "spine names \"smil9\", which is no manifest item"},
    {"BrokenXml", QStringLiteral("s1.smil"), "</seq>", "</sq>", "s1.smil: does not parse as XML"},
};

// The cases are named after their rows, such as
// Cases/BookCheckFaults.EachFaultIsReportedWhereItIs/MissingAudio, instead of by number.
INSTANTIATE_TEST_SUITE_P(Cases, BookCheckFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BookCheck, TheSampleBooksResolveInTheirFolders)
{
    VX_REQUIRE_FIXTURES();
    // EXPECT_TRUE goes on after a failure, so both kinds of book are judged, and prints the
    // problem list carried by the result.
    EXPECT_TRUE(BookResolvesInItsFolder(FixtureBookPath(QStringLiteral("z3986-dontworry/06-speechgen.opf"))));
    EXPECT_TRUE(BookResolvesInItsFolder(FixtureBookPath(QStringLiteral("d202-dontworry/ncc.html"))));
}
} // namespace
