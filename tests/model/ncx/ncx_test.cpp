/*
 * Tests the reading, editing and writing of NCX files, and the reading order that gives positions
 * to SMIL targets. A typical test puts NCX text into a temporary folder, reads it through
 * SNcxTestBook into a nav map, pages, lists and custom tests, changes that model, saves it and
 * reads the file back into a fresh book. The Snapshot overloads flatten each part of the model
 * into strings, so that two reads can be compared in one expectation. Where the model can't show a
 * detail, the tests look at the raw text, load the saved file as XML or validate it against its
 * DTD. The last test feeds CReadingOrder directly, without any NCX.
 */
#include "model/ncx/dtbook3ncx.h"
#include "model/ncx/readingorder.h"

#include "model/common/prompt.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/records/customtest.h"
#include "tests/model/ncx/ncxtestbook.h"
#include "tests/support/bookcheck.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A clip without a positive duration gives an empty string, whatever its source says. Two labels
// whose clips are both empty therefore compare equal in a snapshot even if their file names
// differ. A real clip looks like "t.mp3@1000-2500", with its times in milliseconds.
QString ClipText(const AUDIOINFO& clip)
{
    return clip.GetDuration() > 0
               ? QStringLiteral("%1@%2-%3").arg(clip.m_bstrSrc).arg(clip.m_nClipBegin).arg(clip.m_nClipEnd)
               : QString();
}

// Everything the model holds of a nav map, a page map, the lists and the tests, one line per item.
QStringList Snapshot(const CNavMap& map)
{
    // The points come out in the map's index order, so comparing two snapshots also compares
    // order. A test that cares only about the points themselves sorts the list first.
    QStringList out;
    for (int i = 0; i < map.GetSize(); ++i)
    {
        const CNavPoint* p = map.GetNavPointAt(i);
        // The level goes in through its own call because it is a number. The strings then go in
        // together, which Qt replaces in a single pass, so a percent sign with a digit in a label
        // isn't taken for a placeholder by the strings after it. The last field is the parent's
        // id, which makes the nesting part of the comparison; it is empty for a point without a
        // parent.
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                   .arg(p->m_nLevel)
                   .arg(p->m_bstrId, p->m_bstrClass, p->m_label.m_bstrText, p->m_bstrContent,
                        p->m_bstrPageRef, ClipText(p->m_label.m_audio),
                        p->m_pParent ? p->m_pParent->m_bstrId : QString());
    }
    return out;
}

// The order of the fields is value, id, type, label, content, map reference, class, audio and
// position. The expected strings in the page tests are written in this order, so a field added or
// moved here means changing them all. In "0|p1|front|i|a.smil#p1||||-1" the map reference, class
// and audio are empty and the position is -1.
QStringList Snapshot(const CPageMap& pages)
{
    QStringList out;
    for (const auto& p : pages)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                   .arg(p->m_nValue)
                   .arg(p->m_bstrId, p->m_bstrType, p->m_label.m_bstrText, p->m_bstrContent, p->m_bstrMapRef,
                        p->m_bstrClass, ClipText(p->m_label.m_audio))
                   .arg(p->m_nPosition);
    return out;
}

// Each list gives one line starting with "list" and then one line per target, so a target that
// changes lists shows up as a difference. The last argument of a target line joins audio and
// content with a bar.
QStringList Snapshot(const CNavListCollection& lists)
{
    QStringList out;
    for (const CNavList& list : lists)
    {
        out << QStringLiteral("list|%1|%2|%3|%4")
                   .arg(list.m_bstrId, list.m_bstrClass, list.m_label.m_bstrText,
                        ClipText(list.m_label.m_audio));
        for (const CNavTarget& t : list)
            out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                       .arg(t.m_nValue)
                       .arg(t.m_bstrId, t.m_bstrClass, t.m_bstrMapRef, t.m_label.m_bstrText,
                            ClipText(t.m_label.m_audio) + QLatin1Char('|') + t.m_bstrContent);
    }
    return out;
}

// Holds only the id and the default state. The title and the override attribute are left out, so a
// test that needs those must look at the file's text.
QStringList Snapshot(const CCustomTestList& tests)
{
    QStringList out;
    for (const CCustomTest& t : tests)
        out << t.GetId() + QLatin1Char('|') + t.GetDefaultStateText();
    return out;
}

// Opens a 2005-1 document with its public DTD identifier and leaves the ncx element open; the
// caller supplies the head, the body and the closing tag. The DOCTYPE is what lets a test load the
// saved file with validation.
const char kOpen2005[] = "<?xml version=\"1.0\"?>\n<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
                         "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n"
                         "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">";

// The prolog of a 1.1.0 file. Unlike the 2005 opening it stops before the root element, so a
// caller can write its own, as the title test does.
const char kHead110[] = "<?xml version=\"1.0\"?>\n"
                        "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx v1.1.0//EN\" \"ncx110.dtd\">\n";

// Wraps raw markup for the head and for the part after docAuthor into a whole 1.1.0 file with the
// title "Book" and the author "Writer". The pieces are joined by concatenation and inserted as
// they are, so they must be well formed and already escaped.
QString Ncx110(const QString& head, const QString& body)
{
    return QString::fromLatin1(kHead110) + QStringLiteral("<ncx version=\"1.1.0\" lang=\"en\"><head>") +
           head +
           QStringLiteral(
               "</head><docTitle><text>Book</text></docTitle><docAuthor><text>Writer</text></docAuthor>") +
           body + QStringLiteral("</ncx>");
}

// The id also serves as the fragment of the content source: "h1" points to a.smil#h1. Calls can be
// nested to build a tree, because the three strings are replaced in one pass and a placeholder
// can't be looked for inside the inner markup.
QString Point(const QString& id, const QString& inner = QString(), const QString& label = QStringLiteral("L"))
{
    return QStringLiteral("<navPoint id=\"%1\" class=\"h\"><navLabel><text>%2</text></navLabel>"
                          "<content src=\"a.smil#%1\"/>%3</navPoint>")
        .arg(id, label, inner);
}
} // namespace

TEST(Ncx, SampleBookReadWrittenAndReadAgain)
{
    VX_REQUIRE_FIXTURES();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir source(FixtureBookPath(QStringLiteral("z3986-dontworry")));
    // The test overwrites the book's own NCX further down, so it works on a copy of the whole
    // folder and leaves the fixture as it was. The other files are needed too, since the package
    // is checked at the end.
    for (const QString& name : source.entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(source.filePath(name), dir.filePath(name)));
    const QString path = dir.filePath(QStringLiteral("06-speechgen.ncx"));

    // Created before the first read so that it can collect messages from the reading and writing
    // as well as from the validation. The check that its texts are empty therefore covers the
    // whole run up to there.
    CRecordingPrompt prompt;
    SNcxTestBook first;
    ASSERT_TRUE(first.Read(path));
    // The size counts the root, which stands for the book title, so seven means the root and six
    // navPoints.
    ASSERT_EQ(first.map.GetSize(), 7);
    EXPECT_EQ(first.map.GetRootNavPoint()->m_label.m_bstrText, QStringLiteral("Don't Worry, Be Happy"));
    EXPECT_EQ(first.map.GetNavPointById(QStringLiteral("ncx-3"))->m_pParent->m_bstrId,
              QStringLiteral("ncx-2"));
    ASSERT_EQ(first.lists.GetSize(), 1);
    EXPECT_EQ(first.lists.GetAt(0).GetSize(), 2);
    EXPECT_EQ(first.tests.GetSize(), 2);
    // Reading alone must not mark the document as modified.
    EXPECT_FALSE(first.ncx.IsModified());

    // The first round goes to a new name, so the file the first book came from stays in place
    // while the two models are compared.
    const QString written = dir.filePath(QStringLiteral("written.ncx"));
    ASSERT_TRUE(first.Write(written));
    SNcxTestBook second;
    ASSERT_TRUE(second.Read(written));
    EXPECT_EQ(Snapshot(second.map), Snapshot(first.map));
    EXPECT_EQ(Snapshot(second.pages), Snapshot(first.pages));
    EXPECT_EQ(Snapshot(second.lists), Snapshot(first.lists));
    EXPECT_EQ(Snapshot(second.tests), Snapshot(first.tests));
    EXPECT_EQ(second.ncx.GetDepth(), 2);
    // Looks at the text because none of the snapshots would show a startTime attribute.
    EXPECT_FALSE(ReadTestFile(written).contains(QStringLiteral("startTime")));

    // The written file is valid against its DTD.
    CXmlDomDoc check;
    // Load returns a number, and anything above zero counts as success here. On failure the
    // recorded prompt texts are printed, since they hold what the validator had to say.
    EXPECT_GT(check.Load(written, kXmlLoadValidate | kXmlLoadResolveExternals), 0)
        << prompt.Texts().join('\n').toStdString();
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join('\n').toStdString();

    // Written as the book's own NCX, the book is whole.
    ASSERT_TRUE(QFile::remove(written));
    ASSERT_TRUE(first.Write(path));
    const QString package = dir.filePath(QStringLiteral("06-speechgen.opf"));
    EXPECT_TRUE(BookResolvesInItsFolder(package));
    VX_EXPECT_ZEDVAL(package);
}

// Covers a book that never had a file: SNcxTestBook already holds a document before any Read. The
// nav map has to be built from it explicitly, and its root then carries the template's title
// "untitled".
TEST(Ncx, NewFileFromTheTemplateIsWrittenValid)
{
    QTemporaryDir dir;
    CRecordingPrompt prompt;
    SNcxTestBook book;
    ASSERT_TRUE(book.ncx.HasDocument());
    ASSERT_TRUE(book.ncx.BuildNavMap(&book.map));
    EXPECT_EQ(book.map.GetRootNavPoint()->m_label.m_bstrText, QStringLiteral("untitled"));
    // AddNavPoint gets a raw pointer and must return that same one, which the assertion further
    // down checks. The test never deletes the point. The flag m_bInNcx has to be set for the point
    // to be written as a navPoint.
    auto* chapter = new CNavPoint;
    chapter->m_bInNcx = true;
    chapter->m_nLevel = 1;
    chapter->m_bstrId = QStringLiteral("np_1");
    chapter->m_bstrContent = QStringLiteral("a.smil#p1");
    chapter->m_label.m_bstrText = QStringLiteral("Chapter");
    ASSERT_EQ(book.map.AddNavPoint(chapter), chapter);
    const QString path = dir.filePath(QStringLiteral("new.ncx"));
    ASSERT_TRUE(book.Write(path));
    CXmlDomDoc check;
    EXPECT_GT(check.Load(path, kXmlLoadValidate | kXmlLoadResolveExternals), 0)
        << prompt.Texts().join('\n').toStdString();
    SNcxTestBook again;
    ASSERT_TRUE(again.Read(path));
    EXPECT_EQ(Snapshot(again.map), Snapshot(book.map));
}

// Reads one file full of gaps and checks what the reader puts in their place. It also covers what
// the head claims against what the body holds: the head gives a depth of 1 where the points nest
// three deep, and two front pages where the first is typed special and the second has no type.
TEST(Ncx, ReadingFallsBackWhereTextIsMissing)
{
    QTemporaryDir dir;
    const QString body = QStringLiteral(
        "<navMap><navPoint id=\"bare\" class=\"h1\"><content src=\"a.smil#bare\"/></navPoint>"
        "<navPoint id=\"outer\" class=\"h1\"><navLabel><audio src=\"t.mp3\" clipBegin=\"0:00:01\" "
        "clipEnd=\"0:00:02.5\"/></navLabel>"
        "<content src=\"a.smil#outer\"/>"
        "<navPoint id=\"inner\" class=\"h2\"><navLabel><text>Inner</text></navLabel><content "
        "src=\"a.smil#inner\"/>"
        "<navPoint id=\"deep\" class=\"h3\"><navLabel><text>Deep</text></navLabel><content "
        "src=\"a.smil#deep\"/>"
        "</navPoint></navPoint></navPoint></navMap>"
        "<navList class=\"pagenum\" id=\"pages\"><navLabel><text>pages</text></navLabel>"
        "<navTarget id=\"p1\" type=\"special\"><navLabel><text>i</text></navLabel><content "
        "src=\"a.smil#p1\"/></navTarget>"
        "<navTarget id=\"p2\"><navLabel><text>ii</text></navLabel><content src=\"a.smil#p2\"/></navTarget>"
        "<navTarget id=\"p3\" value=\"1\"><navLabel><text>1</text></navLabel><content "
        "src=\"a.smil#p3\"/></navTarget>"
        "<navTarget id=\"p4\" value=\"x\"><content src=\"a.smil#pg_4\"/></navTarget>"
        "<navTarget id=\"p5\" type=\"special\"><navLabel><text>S</text></navLabel><content "
        "src=\"a.smil#p5\"/></navTarget>"
        "</navList>"
        "<navList class=\"sidebar\" id=\"empty\"><navLabel><text>Sidebars</text></navLabel></navList>");
    const QString path = WriteTestFile(
        dir, QStringLiteral("t.ncx"),
        Ncx110(QStringLiteral(
                   "<meta name=\"dtb:depth\" content=\"1\"/><meta name=\"dtb:pageFront\" content=\"2\"/>"),
               body));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    // Filling the gaps happens in the model only, so the document still counts as unmodified.
    EXPECT_FALSE(book.ncx.IsModified());
    // The head says 1, but outer, inner and deep lie inside each other, so the depth is 3.
    EXPECT_EQ(book.ncx.GetDepth(), 3);
    const CNavPoint* outer = book.map.GetNavPointById(QStringLiteral("outer"));
    // The point has no navLabel at all. Its id and the fragment of its content are both "bare", so
    // this expectation alone doesn't tell which of the two is used.
    EXPECT_EQ(book.map.GetNavPointById(QStringLiteral("bare"))->m_label.m_bstrText, QStringLiteral("bare"));
    // The label of outer has audio but no text, so the text comes from the point nested in it.
    EXPECT_EQ(outer->m_label.m_bstrText, QStringLiteral("Inner"));
    // Audio sources are resolved against the NCX file's folder, while content sources stay
    // relative, as the page snapshot below shows. The times become milliseconds: 0:00:01 is 1000
    // and 0:00:02.5 is 2500.
    EXPECT_EQ(outer->m_label.m_audio.m_bstrSrc, dir.path() + QStringLiteral("/t.mp3"));
    EXPECT_EQ(outer->m_label.m_audio.m_nClipBegin, 1000);
    EXPECT_EQ(outer->m_label.m_audio.m_nClipEnd, 2500);
    EXPECT_EQ(book.map.GetNavPointById(QStringLiteral("deep"))->m_nLevel, 3);
    EXPECT_TRUE(book.map.m_arrClassNames.contains(QStringLiteral("h3")));

    // With dtb:pageFront at 2 the first two targets become front pages, even p1, which is typed
    // special; p5 comes after them and keeps that type. Page p4 has a value that isn't a number,
    // so it gets 0, and its missing label is taken from the fragment pg_4, not from its id. The
    // positions run -1 and 0 for the front pages, then 1 for p3 from its value, then 2 and 3 for
    // the pages that follow without a usable value.
    EXPECT_EQ(Snapshot(book.pages),
              QStringList({"0|p1|front|i|a.smil#p1||||-1", "0|p2|front|ii|a.smil#p2||||0",
                           "1|p3|normal|1|a.smil#p3||||1", "0|p4|normal|pg_4|a.smil#pg_4||||2",
                           "0|p5|special|S|a.smil#p5||||3"}));
    // The list of class pagenum went into the page map, and the sidebar list has no targets, so
    // neither shows up among the lists.
    EXPECT_EQ(book.lists.GetSize(), 0);
}

// Runs the same four pages through a file with a pagenum navList, one with a pageList and one with
// neither. The third case expects the same as the first: a 1.1.0 file without a page list gets a
// navList.
TEST(Ncx, PageListRoundTripKeepsTypesAndValues)
{
    struct Case
    {
        const char* name;
        const char* pageList; // the file's page list, or "" for none
        // A navList of class pagenum has no page types: a special page reads back as normal, and each
        // navTarget gets the heading it lies under.
        bool bNavTargets;
    };
    const Case cases[] = {
        {"navList of class pagenum",
         "<navList class=\"pagenum\" id=\"pages\"><navLabel><text>pages</text></navLabel>"
         "<navTarget id=\"old\"><navLabel><text>9</text></navLabel><content src=\"a.smil#o\"/>"
         "</navTarget></navList>",
         true},
        {"pageList",
         "<pageList id=\"pl\"><pageTarget id=\"old\" type=\"normal\"><navLabel><text>9</text></navLabel>"
         "<content src=\"a.smil#o\"/></pageTarget></pageList>",
         false},
        {"no page list yet", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path =
            WriteTestFile(dir, QStringLiteral("t.ncx"),
                          Ncx110(QStringLiteral("<meta name=\"dtb:depth\" content=\"1\"/>"),
                                 QStringLiteral("<navMap>") + Point(QStringLiteral("h1")) +
                                     QStringLiteral("</navMap>") + QString::fromLatin1(c.pageList)));
        SNcxTestBook book;
        ASSERT_TRUE(book.Read(path));
        // Clears the page read from the file, so that the later check for the id "old" proves its
        // element was removed and not just joined by the new ones.
        book.pages.DeleteAll();
        const struct
        {
            const char* id;
            const char* type;
            const char* label;
            int value;
        } pages[] = {{"f1", "front", "i", 0},
                     {"n1", "normal", "12", 12},
                     {"s1", "special", "iv", 0},
                     {"n2", "normal", "13", 13}};
        for (const auto& spec : pages)
        {
            auto page = std::make_unique<CPagePoint>();
            page->m_bstrId = QString::fromLatin1(spec.id);
            page->m_bstrType = QString::fromLatin1(spec.type);
            page->m_label.m_bstrText = QString::fromLatin1(spec.label);
            page->m_nValue = spec.value;
            // The content is given as an absolute path on purpose; the file must hold it relative
            // to its own folder, as a.smil#n1.
            page->m_bstrContent = dir.filePath(QStringLiteral("a.smil#") + QString::fromLatin1(spec.id));
            book.pages.Add(std::move(page));
        }
        ASSERT_TRUE(book.Write(path));
        const QString text = ReadTestFile(path);
        EXPECT_TRUE(text.contains(QStringLiteral("<content src=\"a.smil#n1\"/>"))) << text.toStdString();
        // The quotes belong to the search text, so only a whole attribute value "old" counts as a
        // match.
        EXPECT_FALSE(text.contains(QStringLiteral("\"old\"")));

        SNcxTestBook again;
        ASSERT_TRUE(again.Read(path));
        // In both forms n1 has its value 12 as position, s1 has none and takes the next place, 13,
        // and n2 has 13 from its own value. The navList form loses the special type and gains the
        // map reference h1, the heading the pages lie under. Page f1 stays a front page there
        // because the head counts one front page.
        EXPECT_EQ(Snapshot(again.pages),
                  c.bNavTargets
                      ? QStringList({"0|f1|front|i|a.smil#f1|h1|||0", "12|n1|normal|12|a.smil#n1|h1|||12",
                                     "0|s1|normal|iv|a.smil#s1|h1|||13", "13|n2|normal|13|a.smil#n2|h1|||13"})
                      : QStringList({"0|f1|front|i|a.smil#f1||||0", "12|n1|normal|12|a.smil#n1||||12",
                                     "0|s1|special|iv|a.smil#s1||||13", "13|n2|normal|13|a.smil#n2||||13"}));
        EXPECT_FALSE(text.contains(QStringLiteral("type=")) && c.bNavTargets) << text.toStdString();
        // The counts come from the page types in the model at the time of writing, so s1 is
        // counted as special even in the navList file, where it reads back as normal. The largest
        // normal page is 13, from n2.
        EXPECT_EQ(again.ncx.GetMeta(QStringLiteral("dtb:maxPageNormal")), QStringLiteral("13"));
        EXPECT_EQ(again.ncx.GetMeta(QStringLiteral("dtb:pageNormal")), QStringLiteral("2"));
        EXPECT_EQ(again.ncx.GetMeta(QStringLiteral("dtb:pageFront")), QStringLiteral("1"));
        EXPECT_EQ(again.ncx.GetMeta(QStringLiteral("dtb:pageSpecial")), QStringLiteral("1"));

        // An empty page map removes the list and counts nothing.
        again.pages.DeleteAll();
        ASSERT_TRUE(again.Write(path));
        SNcxTestBook empty;
        ASSERT_TRUE(empty.Read(path));
        EXPECT_TRUE(empty.pages.IsEmpty());
        EXPECT_FALSE(ReadTestFile(path).contains(QStringLiteral("pageTarget")));
        // The counters stay in the head with the value 0; a missing meta would fail here just as a
        // wrong number would.
        for (const char* meta : {"dtb:maxPageNormal", "dtb:pageNormal", "dtb:pageFront", "dtb:pageSpecial"})
            EXPECT_EQ(empty.ncx.GetMeta(QString::fromLatin1(meta)), QStringLiteral("0")) << meta;
    }
}

// Saves a tree without editing it and expects the same nesting back. The two inputs make it hard
// to find the parent of a navPoint: in one the elements are in a namespace, in the other an
// element ahead of the navMap carries the same id as a heading.
TEST(Ncx, WritingKeepsTheTreeWhereTheOriginalLostIt)
{
    struct Case
    {
        const char* name;
        QString text;
    };
    // Three levels under h1 and a plain h2 after it. With the root that makes the size of 5
    // asserted below.
    const QString nested =
        QStringLiteral("<navMap>") +
        Point(QStringLiteral("h1"), Point(QStringLiteral("h1a"), Point(QStringLiteral("h1a1")))) +
        Point(QStringLiteral("h2")) + QStringLiteral("</navMap>");
    // In the second case the navList with the id h1a comes before the navMap, so a search for that
    // id through the whole document meets the list first. If h1a1 were put in there, it would drop
    // out of the tree and the snapshots would differ.
    const Case cases[] = {
        {"namespaced NCX",
         QStringLiteral(
             "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">"
             "<head><meta name=\"dtb:depth\" content=\"3\"/></head><docTitle><text>T</text></docTitle>") +
             nested + QStringLiteral("</ncx>")},
        {"parent id shared by an earlier element",
         Ncx110(
             QStringLiteral("<meta name=\"dtb:depth\" content=\"3\"/>"),
             QStringLiteral("<navList id=\"h1a\" class=\"x\"><navLabel><text>x</text></navLabel></navList>") +
                 nested)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = WriteTestFile(dir, QStringLiteral("t.ncx"), c.text);
        SNcxTestBook book;
        ASSERT_TRUE(book.Read(path));
        ASSERT_EQ(book.map.GetSize(), 5);
        const QStringList before = Snapshot(book.map);
        // Save takes only the nav map and returns 1 on success. That is enough for a test of the
        // tree, while the tests that change pages or lists go through the book's Write.
        ASSERT_EQ(book.ncx.Save(&book.map, path), 1);
        SNcxTestBook again;
        ASSERT_TRUE(again.Read(path));
        EXPECT_EQ(Snapshot(again.map), before);
        EXPECT_EQ(again.ncx.GetDepth(), 3);
    }
}

// The nav map may hold points that are no part of the NCX, such as a paragraph between two
// headings. They are skipped when writing, but the headings below them must not be lost with them.
TEST(Ncx, PointsOutsideTheNcxKeepTheirNcxChildren)
{
    QTemporaryDir dir;
    const QString path =
        WriteTestFile(dir, QStringLiteral("t.ncx"),
                      Ncx110(QString(), QStringLiteral("<navMap>") + Point(QStringLiteral("h1")) +
                                            QStringLiteral("</navMap>")));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    CNavPoint* h1 = book.map.GetNavPointById(QStringLiteral("h1"));
    // m_bInNcx is left alone here, unlike on the heading below, and that keeps this point out of
    // the file. The map then reads h1, paragraph, h1x, three levels of which two are written.
    CNavPoint* paragraph = new CNavPoint;
    paragraph->m_bstrId = QStringLiteral("p_1");
    paragraph->m_bstrName = QStringLiteral("paragraph");
    book.map.AddNavPoint(paragraph, h1);
    CNavPoint* heading = new CNavPoint;
    heading->m_bInNcx = true;
    heading->m_bstrId = QStringLiteral("h1x");
    heading->m_bstrContent = QStringLiteral("a.smil#h1x");
    heading->m_label.m_bstrText = QStringLiteral("Under a paragraph");
    book.map.AddNavPoint(heading, paragraph);
    ASSERT_EQ(book.ncx.Save(&book.map, path), 1);
    // The heading's element lies right in h1's: the NCX is two navPoints deep.
    EXPECT_EQ(book.ncx.m_nDepthWritten, 2);

    SNcxTestBook again;
    ASSERT_TRUE(again.Read(path));
    // After reading, the heading hangs directly under h1 and the paragraph is gone, so the map
    // read back differs from the one saved.
    const CNavPoint* kept = again.map.GetNavPointById(QStringLiteral("h1x"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->m_pParent->m_bstrId, QStringLiteral("h1"));
    EXPECT_EQ(kept->m_label.m_bstrText, QStringLiteral("Under a paragraph"));
    EXPECT_EQ(again.map.GetNavPointById(QStringLiteral("p_1")), nullptr);
}

// Removing the last heading leaves a map of size 1, since the root stays. The save must take the
// old navPoint out of the document and replace the depth of 2 in the head, so that the file reads
// back with depth 0.
TEST(Ncx, OnlyTheRootWritesNoPointAndDepthZero)
{
    QTemporaryDir dir;
    const QString path = WriteTestFile(
        dir, QStringLiteral("t.ncx"),
        Ncx110(QStringLiteral("<meta name=\"dtb:depth\" content=\"2\"/>"),
               QStringLiteral("<navMap>") + Point(QStringLiteral("h1")) + QStringLiteral("</navMap>")));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    book.map.RemoveNavPoint(book.map.GetNavPointById(QStringLiteral("h1")));
    ASSERT_EQ(book.ncx.Save(&book.map, path), 1);
    EXPECT_FALSE(ReadTestFile(path).contains(QStringLiteral("navPoint")));
    SNcxTestBook again;
    ASSERT_TRUE(again.Read(path));
    EXPECT_EQ(again.map.GetSize(), 1);
    EXPECT_EQ(again.ncx.GetDepth(), 0);
}

// Builds a list from nothing in a file that had none and checks the generated ids, the relative
// paths in the file and the clip times after reading.
TEST(Ncx, NavListsRoundTrip)
{
    QTemporaryDir dir;
    const QString path =
        WriteTestFile(dir, QStringLiteral("t.ncx"),
                      Ncx110(QString(), QStringLiteral("<navMap>") + Point(QStringLiteral("h1")) +
                                            QStringLiteral("</navMap>")));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    CNavList notes;
    notes.m_bstrId = book.lists.MakeUniqueListId();
    notes.m_bstrClass = QStringLiteral("note");
    notes.m_label.m_bstrText = QStringLiteral("Notes");
    for (int i = 0; i < 2; ++i)
    {
        CNavTarget target;
        // The id is asked of the list before the target is added, and each target is added before
        // the next id is made. That is how the second one comes out as note0002; asking for both
        // ids first would leave the list no way to know that one is taken.
        target.m_bstrId = notes.MakeUniqueTargetId();
        target.m_bstrClass = QStringLiteral("note");
        target.m_bstrMapRef = QStringLiteral("h1");
        target.m_nValue = i;
        target.m_label.m_bstrText = QStringLiteral("Note %1").arg(i);
        target.m_label.m_audio.m_bstrSrc = dir.filePath(QStringLiteral("n.mp3"));
        // The clip of target 0 runs from 0 to 1500 and that of target 1 from 100 to 1600, so a
        // mix-up of the two shows in the end time checked below.
        target.m_label.m_audio.m_nClipBegin = 100 * i;
        target.m_label.m_audio.m_nClipEnd = 100 * i + 1500;
        target.m_bstrContent = dir.filePath(QStringLiteral("b.smil#n%1").arg(i));
        notes.Add(target);
    }
    book.lists.Add(notes);
    ASSERT_TRUE(book.Write(path));
    const QString text = ReadTestFile(path);
    EXPECT_TRUE(text.contains(QStringLiteral("<content src=\"b.smil#n1\"/>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("src=\"n.mp3\"")));
    // The first target has the value 0, which is left out of the file. The second has 1, and that
    // one must survive the round trip.
    EXPECT_FALSE(text.contains(QStringLiteral("value=\"0\"")));

    SNcxTestBook again;
    ASSERT_TRUE(again.Read(path));
    ASSERT_EQ(again.lists.GetSize(), 1);
    EXPECT_EQ(again.lists.GetAt(0).m_bstrId, QStringLiteral("list01"));
    EXPECT_EQ(again.lists.GetAt(0).GetAt(1).m_bstrId, QStringLiteral("note0002"));
    EXPECT_EQ(again.lists.GetAt(0).GetAt(1).m_nValue, 1);
    EXPECT_EQ(again.lists.GetAt(0).GetAt(1).m_label.m_audio.m_nClipEnd, 1600);
    // The audio source is relative in the file and absolute again in the model, while the content
    // source stays relative after reading. Code that compares models before and after a save has
    // to allow for this, because the content was absolute when it was set here.
    EXPECT_EQ(again.lists.GetAt(0).GetAt(1).m_label.m_audio.m_bstrSrc, dir.filePath(QStringLiteral("n.mp3")));
    EXPECT_EQ(again.lists.GetAt(0).GetAt(0).m_bstrContent, QStringLiteral("b.smil#n0"));
}

// Custom tests are matched with the head's elements by id, so an element that stays keeps the
// attributes the model doesn't carry over. The test covers one that stays, one that changes, one
// that goes and one that is added.
TEST(Ncx, CustomTestsAreMergedIntoTheHead)
{
    QTemporaryDir dir;
    const QString path = WriteTestFile(
        dir, QStringLiteral("t.ncx"),
        Ncx110(QStringLiteral("<smilCustomTest id=\"keep\" defaultState=\"true\" override=\"hidden\"/>"
                              "<smilCustomTest id=\"flip\" defaultState=\"true\"/>"
                              "<smilCustomTest id=\"gone\" defaultState=\"false\"/>"),
               QStringLiteral("<navMap>") + Point(QStringLiteral("h1")) + QStringLiteral("</navMap>")));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    ASSERT_EQ(Snapshot(book.tests), QStringList({"keep|true", "flip|true", "gone|false"}));

    // Unchanged tests leave the document alone.
    book.ncx.WriteCustomTests(book.tests);
    EXPECT_FALSE(book.ncx.IsModified());

    // Removes "gone" and then switches "flip" to false. Taking out the last entry first leaves the
    // index of "flip" unchanged.
    book.tests.RemoveAt(2);
    book.tests.ElementAt(1).SetDefaultState(0);
    CCustomTest added;
    added.SetId(QStringLiteral("sidebar"));
    added.SetTitle(QStringLiteral("Sidebars"));
    added.SetDefaultState(0);
    book.tests.Add(added);
    book.ncx.WriteCustomTests(book.tests);
    EXPECT_TRUE(book.ncx.IsModified());
    ASSERT_EQ(book.ncx.Save(&book.map, path), 1);
    const QString text = ReadTestFile(path);
    // This attribute belongs to "keep" and was in the file from the start, so its presence shows
    // that the element wasn't rebuilt from the model.
    EXPECT_TRUE(text.contains(QStringLiteral("override=\"hidden\""))) << text.toStdString();
    // A new test gets override="visible" without being told so. Its title stays out of the file,
    // as the check for "Sidebars" shows.
    EXPECT_TRUE(text.contains(
        QStringLiteral("<smilCustomTest id=\"sidebar\" defaultState=\"false\" override=\"visible\"/>")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Sidebars")));
    SNcxTestBook again;
    ASSERT_TRUE(again.Read(path));
    EXPECT_EQ(Snapshot(again.tests), QStringList({"keep|true", "flip|false", "sidebar|false"}));
}

// Covers the title and author calls, their effect on the modified flag, and how the root label is
// written back as the docTitle.
TEST(Ncx, TitleAndAuthor)
{
    QTemporaryDir dir;
    const QString path = WriteTestFile(
        dir, QStringLiteral("t.ncx"),
        QString::fromLatin1(kHead110) +
            QStringLiteral("<ncx version=\"1.1.0\"><head><meta name=\"dtb:depth\" content=\"1\"/></head>"
                           "<docTitle><text>Book</text><audio src=\"t.mp3\" clipBegin=\"0:00:00\" "
                           "clipEnd=\"0:00:02\"/></docTitle>"
                           "<docAuthor><text>Writer</text></docAuthor><navMap>") +
            Point(QStringLiteral("h1")) + QStringLiteral("</navMap></ncx>"));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    AUDIOINFO clip;
    book.ncx.GetTitleAudio(clip);
    EXPECT_EQ(clip.m_bstrSrc, dir.filePath(QStringLiteral("t.mp3")));
    EXPECT_EQ(clip.m_nClipEnd, 2000);
    // The same variable still holds the title's clip from the call before. The author has no
    // audio, so the call must empty it and not leave the old source in place.
    book.ncx.GetAuthorAudio(clip);
    EXPECT_TRUE(clip.m_bstrSrc.isEmpty());

    // The same title is written again each time.
    const AUDIOINFO silent;
    for (int i = 0; i < 2; ++i)
    {
        book.ncx.SetModified(false);
        book.ncx.SetTitle(QStringLiteral("Book"), &silent);
        EXPECT_TRUE(book.ncx.IsModified()) << i;
    }
    book.ncx.SetModified(false);
    // The author's text does change in the document, but the flag stays down, unlike after
    // SetTitle. The new text reaches the file with the save further down, so a caller can't rely
    // on IsModified to learn of this change.
    book.ncx.SetAuthor(QStringLiteral("Someone"), nullptr);
    EXPECT_FALSE(book.ncx.IsModified());

    // A root label without audio leaves the title audio in place.
    book.map.GetRootNavPoint()->m_label.m_bstrText = QStringLiteral("New Title");
    book.map.GetRootNavPoint()->m_label.m_audio = AUDIOINFO();
    ASSERT_EQ(book.ncx.Save(&book.map, path), 1);
    SNcxTestBook again;
    ASSERT_TRUE(again.Read(path));
    EXPECT_EQ(again.map.GetRootNavPoint()->m_label.m_bstrText, QStringLiteral("New Title"));
    // The 2000 milliseconds come from the file as first written. They have outlived both calls of
    // SetTitle with an empty clip and the save with an audio-free root label.
    again.ncx.GetTitleAudio(clip);
    EXPECT_EQ(clip.m_nClipEnd, 2000);
    EXPECT_TRUE(ReadTestFile(path).contains(QStringLiteral("<text>Someone</text>")));
}

// Applies several edits to one tree before a single save, so that elements must be moved, removed,
// created and changed in the same pass.
TEST(Ncx, EditedTreeIsWrittenBackOverTheOldElements)
{
    QTemporaryDir dir;
    const QString path = WriteTestFile(
        dir, QStringLiteral("t.ncx"),
        Ncx110(QStringLiteral("<meta name=\"dtb:depth\" content=\"3\"/>"),
               QStringLiteral("<navMap>") +
                   Point(QStringLiteral("h1"), Point(QStringLiteral("h1a"), Point(QStringLiteral("h1a1")))) +
                   Point(QStringLiteral("h2"), Point(QStringLiteral("h2a"))) + Point(QStringLiteral("h3")) +
                   QStringLiteral("</navMap>")));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    CNavMap& map = book.map;
    // After the promotion h1a1 lies beside h1a and no longer makes a third level. The demoted h2
    // goes under h1 and takes h2a with it, which is why the depth is still 3 at the end.
    map.PromoteNavPoint(map.GetNavPointById(QStringLiteral("h1a1")));
    map.DemoteNavPoint(map.GetNavPointById(QStringLiteral("h2")));
    map.RemoveNavPoint(map.GetNavPointById(QStringLiteral("h3")));
    // AddNavPoint is called without a parent below, so the current point is set first to give the
    // new heading its place. With h3 gone, h2a is the last heading left in the tree.
    map.SetCurrentNavPoint(map.GetNavPointById(QStringLiteral("h2a")));
    auto* added = new CNavPoint;
    added->m_bInNcx = true;
    added->m_nLevel = 1;
    added->m_bstrId = QStringLiteral("new");
    added->m_bstrContent = QStringLiteral("b.smil#new");
    // The ampersand and the angle brackets must be escaped in the file; the snapshot comparison
    // shows whether they come back unchanged.
    added->m_label.m_bstrText = QStringLiteral("New & <last>");
    ASSERT_EQ(map.AddNavPoint(added), added);
    // An empty class must read back as empty, so the class "h" that the element had in the file
    // may not stay behind.
    map.GetNavPointById(QStringLiteral("h1a"))->m_bstrClass.clear();
    map.GetNavPointById(QStringLiteral("h1a"))->m_label.m_bstrText = QStringLiteral("Renamed");
    const QStringList before = Snapshot(map);
    ASSERT_EQ(book.ncx.Save(&map, path), 1);

    SNcxTestBook again;
    ASSERT_TRUE(again.Read(path));
    EXPECT_EQ(Snapshot(again.map), before);
    EXPECT_EQ(again.ncx.GetDepth(), 3);
    EXPECT_FALSE(ReadTestFile(path).contains(QStringLiteral("h3")));
}

namespace
{
// A top-level heading of the id put before the first, its content and label named after it.
void AddFirstHeading(CNavMap& map, const QString& id, const QString& cls)
{
    auto* point = new CNavPoint;
    point->m_bInNcx = true;
    point->m_nLevel = 1;
    point->m_bstrId = id;
    point->m_bstrClass = cls;
    point->m_bstrContent = QStringLiteral("a.smil#") + id;
    point->m_label.m_bstrText = id;
    CNavPoint* root = map.GetRootNavPoint();
    // The first child is looked up at the time of the call, so a heading removed beforehand is no
    // longer the one that the new point is put in front of.
    map.AddNavPoint(point, root, root->m_pFirstChild);
}
} // namespace

TEST(Ncx, NavPointsKeepWhatTheModelDoesNotHoldAcrossInsertAndRemove)
{
    // Each heading carries what the model does not hold: a value, a label language, a second label and a
    // content id. Whatever the edit, those stay with the heading of that id.
    const auto point = [](const QString& id, const QString& inner = QString())
    {
        // Each extra value is derived from the id: h2 gets the value h2, the language x-h2, the
        // second label "second h2" and the content id c_h2. A mix-up between two elements
        // therefore shows at once.
        return QStringLiteral(
                   "<navPoint id=\"%1\" class=\"h1\" value=\"%1\"><navLabel xml:lang=\"x-%1\"><text>%1"
                   "</text></navLabel><navLabel><text>second %1</text></navLabel>"
                   "<content id=\"c_%1\" src=\"a.smil#%1\"/>%2</navPoint>")
            .arg(id, inner);
    };
    // The edit is a plain function pointer, which the lambdas below can turn into because they
    // capture nothing.
    struct Case
    {
        const char* name;
        void (*edit)(CNavMap& map);
        const char* order; // the ids after the edit, in document order
    };
    // Document order alone doesn't show the promotion or the demotion: both cases expect the ids
    // in the order they already had. There the snapshot with its parent ids is what proves the
    // move. Removing h1 takes the nested h1a along, which leaves "h2 h3".
    const Case cases[] = {
        {"a heading inserted before the first",
         [](CNavMap& map) { AddFirstHeading(map, QStringLiteral("new"), QString()); }, "new h1 h1a h2 h3"},
        {"the first heading removed",
         [](CNavMap& map) { map.RemoveNavPoint(map.GetNavPointById(QStringLiteral("h1"))); }, "h2 h3"},
        {"a nested heading promoted",
         [](CNavMap& map) { map.PromoteNavPoint(map.GetNavPointById(QStringLiteral("h1a"))); },
         "h1 h1a h2 h3"},
        {"a heading demoted under the one before",
         [](CNavMap& map) { map.DemoteNavPoint(map.GetNavPointById(QStringLiteral("h2"))); }, "h1 h1a h2 h3"},
        {"the last heading moved to the front",
         [](CNavMap& map)
         {
             // Its element, found after the ones written before it, is moved to the front.
             map.RemoveNavPoint(map.GetNavPointById(QStringLiteral("h3")));
             // The old point is gone from the map and a new one with the same id takes its place,
             // so the id is the only link to the element in the file. The class is h1 because the
             // elements of this test have that class.
             AddFirstHeading(map, QStringLiteral("h3"), QStringLiteral("h1"));
         },
         "h3 h1 h1a h2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = WriteTestFile(
            dir, QStringLiteral("t.ncx"),
            Ncx110(QStringLiteral("<meta name=\"dtb:depth\" content=\"2\"/>"),
                   QStringLiteral("<navMap>") + point(QStringLiteral("h1"), point(QStringLiteral("h1a"))) +
                       point(QStringLiteral("h2")) + point(QStringLiteral("h3")) +
                       QStringLiteral("</navMap>")));
        SNcxTestBook book;
        ASSERT_TRUE(book.Read(path));
        c.edit(book.map);
        // Both snapshots are sorted, so they compare the points with their levels and parents but
        // not their sequence. The sequence is checked through the ids collected from the saved
        // file.
        QStringList before = Snapshot(book.map);
        before.sort();
        ASSERT_EQ(book.ncx.Save(&book.map, path), 1);

        CXmlDomDoc saved;
        ASSERT_GT(saved.Load(path), 0);
        QStringList ids;
        for (const CXmlNode& element : saved.ElementsNamed("navPoint"))
        {
            const QString id = saved.GetAttribute(element, QStringLiteral("id"));
            ids << id;
            // The inserted heading never had an element in the file, so it has none of the extras
            // checked below. Its id is still collected, because its place matters.
            if (id == QLatin1String("new"))
                continue;
            EXPECT_EQ(saved.GetAttribute(element, QStringLiteral("value")), id);
            const CXmlNode label = saved.FirstChildElement(element, "navLabel");
            EXPECT_EQ(saved.GetAttribute(label, QStringLiteral("xml:lang")), QStringLiteral("x-") + id);
            EXPECT_EQ(saved.GetText(saved.NextSiblingElement(label, "navLabel")).trimmed(),
                      QStringLiteral("second ") + id);
            EXPECT_EQ(saved.GetAttribute(saved.FirstChildElement(element, "content"), QStringLiteral("id")),
                      QStringLiteral("c_") + id);
        }
        EXPECT_EQ(ids.join(QLatin1Char(' ')), QLatin1String(c.order));
        SNcxTestBook again;
        ASSERT_TRUE(again.Read(path));
        QStringList after = Snapshot(again.map);
        after.sort();
        EXPECT_EQ(after, before);
    }
}

// Reads a 2005 file with page types and counters that don't belong there and expects the save to
// repair both. The reader takes the types as they stand; the change to front, normal and special
// happens on writing.
TEST(Ncx, Ncx2005WrittenByAnOlderSaveComesOutValid)
{
    // What earlier saves wrote into 2005 files: the NCX 1.1.0 page counters and page types outside the 2005
    // words; the front page is known from its type alone.
    QTemporaryDir dir;
    const auto page = [](const char* id, const char* type, const char* label, int playOrder)
    {
        // The three strings fill the first three placeholders together, and the number then fills
        // %4, the only one left. Qt goes by the placeholder's number and not by its place in the
        // text.
        return QStringLiteral("<pageTarget id=\"%1\" type=\"%2\" playOrder=\"%4\"><navLabel><text>%3</text>"
                              "</navLabel><content src=\"a.smil#%1\"/></pageTarget>")
            .arg(QLatin1String(id), QLatin1String(type), QLatin1String(label))
            .arg(playOrder);
    };
    const QString path = WriteTestFile(
        dir, QStringLiteral("t.ncx"),
        QString::fromLatin1(kOpen2005) +
            QStringLiteral(
                "<head>"
                "<meta name=\"dtb:uid\" content=\"x\"/><meta name=\"dtb:depth\" content=\"1\"/>"
                "<meta name=\"dtb:maxPageNormal\" content=\"9\"/><meta name=\"dtb:pageNormal\" "
                "content=\"9\"/>"
                "<meta name=\"dtb:pageFront\" content=\"0\"/><meta name=\"dtb:pageSpecial\" content=\"9\"/>"
                "</head><docTitle><text>T</text></docTitle><navMap><navPoint id=\"h1\" playOrder=\"1\">"
                "<navLabel><text>H</text></navLabel><content src=\"a.smil#h1\"/></navPoint></navMap>"
                "<pageList><navLabel><text>Seiten</text></navLabel>") +
            page("p1", "front-matter", "i", 2) + page("p2", "page-normal", "1", 3) +
            page("p3", "other", "x", 4) + QStringLiteral("</pageList></ncx>"));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    EXPECT_EQ(Snapshot(book.pages),
              QStringList({"0|p1|front-matter|i|a.smil#p1||||0", "0|p2|page-normal|1|a.smil#p2||||1",
                           "0|p3|other|x|a.smil#p3||||2"}));
    ASSERT_TRUE(book.Write(path));
    // Set up after the save, so it records only what the validation below reports.
    CRecordingPrompt prompt;
    CXmlDomDoc check;
    EXPECT_GT(check.Load(path, kXmlLoadValidate | kXmlLoadResolveExternals), 0)
        << prompt.Texts().join('\n').toStdString();
    const QString text = ReadTestFile(path);
    for (const char* type : {"type=\"front\"", "type=\"normal\"", "type=\"special\"", "<text>Seiten</text>"})
        EXPECT_TRUE(text.contains(QLatin1String(type))) << type << "\n" << text.toStdString();
    for (const char* meta : {"dtb:maxPageNormal", "dtb:pageNormal", "dtb:pageFront", "dtb:pageSpecial"})
        EXPECT_FALSE(text.contains(QLatin1String(meta))) << meta;
    // The three pages are counted in dtb:totalPageCount. No page has a value attribute, so p2 is
    // held with the value 0, yet the largest page number is 1, in line with its label and its
    // position.
    EXPECT_EQ(book.ncx.GetMeta(QStringLiteral("dtb:totalPageCount")), QStringLiteral("3"));
    EXPECT_EQ(book.ncx.GetMeta(QStringLiteral("dtb:maxPageNumber")), QStringLiteral("1"));
    // Nothing moved, so the playOrder values stay as they were read.
    EXPECT_TRUE(text.contains(QStringLiteral("id=\"p3\" type=\"special\" playOrder=\"4\"")))
        << text.toStdString();
}

// Adds audio to a title and to a heading that already have text and an image, where appending it
// at the end would break the order the DTD asks for. The third label, of the navTarget, has audio
// and no text and is left as it is.
TEST(Ncx, AddedAudioGoesBetweenTextAndImage)
{
    // A 2005 label and title hold text, audio and image in that order; a label of audio alone gets no text.
    QTemporaryDir dir;
    const QString path = WriteTestFile(
        dir, QStringLiteral("t.ncx"),
        QString::fromLatin1(kOpen2005) +
            QStringLiteral(
                "<head>"
                "<meta name=\"dtb:uid\" content=\"x\"/></head><docTitle><text>T</text><img "
                "src=\"t.png\"/></docTitle>"
                "<navMap><navPoint id=\"h1\" playOrder=\"1\"><navLabel><text>H</text><img "
                "src=\"h.png\"/></navLabel>"
                "<content src=\"a.smil#h1\"/></navPoint></navMap>"
                "<navList class=\"note\"><navLabel><text>Notes</text></navLabel><navTarget id=\"n1\" "
                "playOrder=\"2\">"
                "<navLabel><audio src=\"n.mp3\" clipBegin=\"0:00:00\" clipEnd=\"0:00:01\"/><img "
                "src=\"n.png\"/>"
                "</navLabel><content src=\"a.smil#n1\"/></navTarget></navList></ncx>"));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    AUDIOINFO clip;
    clip.m_bstrSrc = dir.filePath(QStringLiteral("t.mp3"));
    clip.m_nClipBegin = 0;
    clip.m_nClipEnd = 1500;
    // The root's label is written as the docTitle, so setting audio here puts it into the title.
    // The same clip is used for h1, once as the label of the book and once as that of a navPoint.
    book.map.GetRootNavPoint()->m_label.m_audio = clip;
    book.map.GetNavPointById(QStringLiteral("h1"))->m_label.m_audio = clip;
    ASSERT_TRUE(book.Write(path));
    CRecordingPrompt prompt;
    CXmlDomDoc check;
    EXPECT_GT(check.Load(path, kXmlLoadValidate | kXmlLoadResolveExternals), 0)
        << prompt.Texts().join('\n').toStdString() << "\n"
        << ReadTestFile(path).toStdString();
    // Line ends are taken out so that the searches below also match where the writer starts a new
    // line between two elements.
    const QString text = ReadTestFile(path).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("<text>T</text><audio src=\"t.mp3\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<navLabel><audio src=\"n.mp3\""))) << text.toStdString();
}

TEST(Ncx, PlayOrderWithoutAReadingOrderPlacesANewPageAfterTheOneBefore)
{
    // Without the book's reading order the values read stand for it: a new page comes right after the page
    // before it in the list, and everything after moves up by one.
    QTemporaryDir dir;
    // Leaves the element open, so the caller has to add the closing tag.
    const auto target = [](const char* name, const char* id, int playOrder, const char* more)
    {
        return QStringLiteral("<%1 id=\"%2\" playOrder=\"%3\"%4><navLabel><text>%2</text></navLabel>"
                              "<content src=\"a.smil#%2\"/>")
            .arg(QLatin1String(name), QLatin1String(id))
            .arg(playOrder)
            .arg(QLatin1String(more));
    };
    const QString path = WriteTestFile(
        dir, QStringLiteral("t.ncx"),
        QStringLiteral("<?xml version=\"1.0\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
                       "version=\"2005-1\"><head><meta name=\"dtb:uid\" content=\"x\"/></head>"
                       "<docTitle><text>T</text></docTitle><navMap>") +
            target("navPoint", "h1", 1, "") + QStringLiteral("</navPoint>") +
            target("navPoint", "h2", 4, "") + QStringLiteral("</navPoint></navMap><pageList>") +
            target("pageTarget", "p1", 2, " type=\"normal\"") + QStringLiteral("</pageTarget>") +
            target("pageTarget", "p2", 3, " type=\"normal\"") +
            QStringLiteral("</pageTarget></pageList></ncx>"));
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path));
    // Makes p1 the current page, and InsertPage puts the new one after it. The values read give
    // the sequence h1, p1, p2, h2; with p1a behind p1 it becomes h1=1, p1=2, p1a=3, p2=4 and h2=5.
    book.pages.m_nCurrent = 0;
    auto page = std::make_unique<CPagePoint>();
    page->m_bstrId = QStringLiteral("p1a");
    page->m_bstrContent = dir.filePath(QStringLiteral("a.smil#p1a"));
    book.pages.InsertPage(std::move(page));
    ASSERT_TRUE(book.Write(path));
    CXmlDomDoc saved;
    ASSERT_GT(saved.Load(path), 0);
    QStringList orders;
    for (const char* name : {"navPoint", "pageTarget"})
        for (const CXmlNode& element : saved.ElementsNamed(name))
            orders << saved.GetAttribute(element, QStringLiteral("id")) + QLatin1Char('=') +
                          saved.GetAttribute(element, QStringLiteral("playOrder"));
    // The navPoints are collected first and then the pageTargets, so the numbers in this string
    // don't rise from left to right.
    EXPECT_EQ(orders.join(QLatin1Char(' ')), QStringLiteral("h1=1 h2=5 p1=2 p1a=3 p2=4"));
}

// Saves files without editing them and checks how their playOrder values are renumbered. Targets
// are put in sequence by the number read, and those with equal numbers stay in file order, the
// navPoints before the pages. Each new source then takes the next number, and a source met again
// gets the number it already has.
TEST(Ncx, PlayOrderNumbersEachSourceOnceWhereTheFileReadsIt)
{
    // Without the book's reading order the numbers read place the targets, and the targets of one source
    // share the place and the number of the first. Each number is written as plain digits.
    struct STarget
    {
        const char* id;
        const char* playOrder;
        const char* fragment; // of the target's source in a.smil
    };
    // In the first case p1 shares the source of h1 and gets its 1, so h2 moves from 3 to 2 and p2
    // from 4 to 3. In the second, h4 has a number too large for 32 bits and still ends up last, as
    // 6. In the third all the numbers are 1, so file order decides: p1 and p2 take the 2 and 7 of
    // the headings with their sources, while p3 and p4 share a new one, 11.
    const struct
    {
        const char* name;
        std::vector<STarget> points;
        std::vector<STarget> pages;
        const char* numbers; // id=playOrder of the navPoints, then of the pageTargets
    } cases[] = {
        {"a page of a heading's source goes with the heading",
         {{"h1", "1", "1"}, {"h2", "3", "3"}},
         {{"p1", "2", "1"}, {"p2", "4", "4"}},
         "h1=1 h2=2 p1=1 p2=3"},
        {"numbers as they are written stay, others are written as digits",
         {{"h1", "1", "1"}, {"h2", "02", "2"}, {"h3", "+3", "3"}, {"h4", "99999999999", "9"}},
         {{"p1", "4", "4"}, {"p2", "5.0", "5"}},
         "h1=1 h2=2 h3=3 h4=6 p1=4 p2=5"},
        {"many targets at one place keep their order, a source counted once",
         {{"h1", "1", "1"},
          {"h2", "1", "2"},
          {"h3", "1", "3"},
          {"h4", "1", "4"},
          {"h5", "1", "5"},
          {"h6", "1", "6"},
          {"h7", "1", "7"},
          {"h8", "1", "8"},
          {"h9", "1", "9"},
          {"h10", "1", "10"}},
         {{"p1", "1", "2"}, {"p2", "1", "7"}, {"p3", "1", "11"}, {"p4", "1", "11"}},
         "h1=1 h2=2 h3=3 h4=4 h5=5 h6=6 h7=7 h8=8 h9=9 h10=10 p1=2 p2=7 p3=11 p4=11"},
    };
    for (const auto& c : cases)
    {
        QTemporaryDir dir;
        const auto target = [](const char* name, const STarget& t)
        {
            // The fragment is separate from the id here, unlike in the other helpers, so that two
            // targets can point to one source.
            return QStringLiteral("<%1 id=\"%2\" playOrder=\"%3\"><navLabel><text>%2</text></navLabel>"
                                  "<content src=\"a.smil#%4\"/></%1>")
                .arg(QLatin1String(name), QLatin1String(t.id), QLatin1String(t.playOrder),
                     QLatin1String(t.fragment));
        };
        QString text = QStringLiteral(
            "<?xml version=\"1.0\"?>\n<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">"
            "<head><meta name=\"dtb:uid\" content=\"x\"/></head><docTitle><text>T</text></docTitle><navMap>");
        for (const STarget& point : c.points)
            text += target("navPoint", point);
        text += QStringLiteral("</navMap><pageList>");
        for (const STarget& page : c.pages)
            text += target("pageTarget", page).replace(QStringLiteral("<pageTarget "),
                                                       QStringLiteral("<pageTarget type=\"normal\" "));
        text += QStringLiteral("</pageList></ncx>");
        const QString path = WriteTestFile(dir, QStringLiteral("t.ncx"), text);
        SNcxTestBook book;
        ASSERT_TRUE(book.Read(path)) << c.name;
        ASSERT_TRUE(book.Write(path)) << c.name;
        CXmlDomDoc saved;
        ASSERT_GT(saved.Load(path), 0) << c.name;
        QStringList numbers;
        for (const char* name : {"navPoint", "pageTarget"})
            for (const CXmlNode& element : saved.ElementsNamed(name))
                numbers << saved.GetAttribute(element, QStringLiteral("id")) + QLatin1Char('=') +
                               saved.GetAttribute(element, QStringLiteral("playOrder"));
        EXPECT_EQ(numbers.join(QLatin1Char(' ')), QLatin1String(c.numbers)) << c.name;
    }
}

// Positions count the elements that have an id, on through the files in the order they are added.
// The first file holds s=0, p1=1, p2=2 and p1 again at 3. The file without ids still takes one
// place, 4, so that c.smil starts at 5 and its q is 6.
TEST(ReadingOrder, PositionsByFileAndId)
{
    // Two files in spine order, the second added twice; an id the first file holds twice, a file without
    // any id, an element without an id.
    const auto loaded = [](const char* path, const char* body)
    {
        // The document is loaded from a string and has no path of its own, so it is set by hand;
        // the order finds a file by this path. The check uses EXPECT because an ASSERT returns
        // without a value, which a function that returns something can't do.
        auto doc = std::make_unique<CXmlDomDoc>();
        EXPECT_EQ(doc->LoadXml(QStringLiteral("<smil><body>%1</body></smil>").arg(QLatin1String(body))), 1);
        doc->SetPath(QString::fromLatin1(path));
        return doc;
    };
    CReadingOrder order;
    EXPECT_TRUE(order.IsEmpty());
    // The document lives only until the end of this statement, so the reading order can't go back
    // to it for the lookups below.
    order.AppendSmil(
        *loaded("/b/a.smil", "<seq id=\"s\"><par id=\"p1\"/><par/><par id=\"p2\"/><par id=\"p1\"/></seq>"));
    order.AppendSmil(*loaded("/b/none.smil", "<seq><par/></seq>"));
    order.AppendSmil(*loaded("/b/c.smil", "<seq id=\"s\"><par id=\"q\"/></seq>"));
    // A file that is already in the order is not read again. The id "other" therefore isn't found
    // below, and the positions of the first c.smil stay as they were.
    order.AppendSmil(*loaded("/b/c.smil", "<seq id=\"other\"/>"));
    EXPECT_FALSE(order.IsEmpty());
    const struct
    {
        const char* path;
        const char* fragment;
        qint64 position;
    } cases[] = {
        {"/b/a.smil", "", 0},     {"/b/a.smil", "s", 0},      {"/b/a.smil", "p2", 2}, {"/b/a.smil", "p1", 3},
        {"/b/./a.smil", "p2", 2}, {"/b/none.smil", "", 4},    {"/b/c.smil", "", 5},   {"/b/c.smil", "s", 5},
        {"/b/c.smil", "q", 6},    {"/b/c.smil", "other", -1}, {"/b/a.smil", "q", -1}, {"/b/x.smil", "", -1},
        {"/b/a.smil", "p", -1},   {"/b/a.smil", "p22", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(order.Position(QString::fromLatin1(c.path), QString::fromLatin1(c.fragment)), c.position)
            << c.path << "#" << c.fragment;
}
