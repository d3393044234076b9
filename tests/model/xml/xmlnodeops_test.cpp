/*
 * Exercises the node operations of CXmlDomDoc on small documents given as strings: issuing ids,
 * reading text, searching and walking, inserting and importing nodes, changing attributes, and
 * turning paths and clock values into attributes and back. A test loads its markup, picks nodes by
 * query or walk, applies an operation and compares the return value, the serialised text or a
 * second load of that text. Nodes belong to the document they came from, and null nodes or nodes
 * of another document are expected to give an empty answer. Where the modified flag matters, it is
 * cleared first so that only the operation under test can set it.
 */
#include "model/xml/xmldomdoc.h"

#include "model/common/prompt.h"
#include "model/records/audioinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

namespace
{
// Serves both as the expected namespace of an element made without one and as the namespace passed
// explicitly.
const QString kSmilNs = QStringLiteral("http://www.w3.org/2001/SMIL20/");

// Builds the list of "name=value" entries that InsertChildNode takes by pointer. Callers keep the
// result in a named variable, because a temporary has no address to pass.
CBstrArray Attrs(std::initializer_list<const char*> entries)
{
    CBstrArray list;
    for (const char* e : entries)
        list.append(QString::fromUtf8(e));
    return list;
}

// Only the first equals sign separates, so "src=a.mp3#t=1=2" gives the name "src" and the value
// "a.mp3#t=1=2". An entry without the sign is all value with an empty name, which makes "novalue"
// and "=novalue" read alike.
TEST(CBstrArray, SplitsAtTheFirstEquals)
{
    const struct
    {
        const char* entry;
        const char* name;
        const char* value;
    } cases[] = {{"id=par_0001", "id", "par_0001"},
                 {"src=a.mp3#t=1=2", "src", "a.mp3#t=1=2"},
                 {"class=", "class", ""},
                 {"=x", "", "x"},
                 {"novalue", "", "novalue"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CBstrArray::GetName(QString::fromUtf8(c.entry)), QString::fromUtf8(c.name)) << c.entry;
        EXPECT_EQ(CBstrArray::GetValue(QString::fromUtf8(c.entry)), QString::fromUtf8(c.value)) << c.entry;
    }
}

// An id is the prefix, an underscore and a number of at least four digits. Asking for one does not
// use it up: the number is taken only once the id stands in the document or is reserved.
TEST(MakeUniqueId, CountsPerPrefixAndChecksTheDocument)
{
    CXmlDomDoc doc;
    // Nothing is loaded yet, so there is no document to check against and the answer is empty
    // instead of a first id.
    EXPECT_TRUE(doc.MakeUniqueId(QStringLiteral("par")).isEmpty());
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<smil><body><seq id=\"seq_0001\"/><seq id=\"seq_0002\"/>"
                                         "<p id=\"a_b_0007\"/></body></smil>")),
              1);
    CXmlNode body;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//body"), body), 1);

    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("par")), QStringLiteral("par_0001"));
    // Not put into the document: the same id comes again.
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("par")), QStringLiteral("par_0001"));
    const CBstrArray first = Attrs({"id=par_0001"});
    ASSERT_FALSE(doc.InsertChildNode(body, QStringLiteral("par"), &first).IsNull());
    // The insertion above made "par_0001" taken, which is what moves the count on to 2.
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("par")), QStringLiteral("par_0002"));
    // Ids already in the document are skipped.
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("seq")), QStringLiteral("seq_0003"));
    // Each prefix keeps its own counter, also where one prefix begins with another.
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("level1")), QStringLiteral("level1_0001"));
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("level")), QStringLiteral("level_0001"));
    // "a_b_0007" is in the document, yet the count starts at 1 and that number is free. Taking the
    // highest number plus one would give "a_b_0008".
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("a_b")), QStringLiteral("a_b_0001"));
    // "a_b_0007" also begins with "a_", but its rest "b_0007" is no number, so it does not count
    // for the prefix "a".
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("a")), QStringLiteral("a_0001"));
}

TEST(MakeUniqueId, AReservedIdIsNotIssuedAndNotWritten)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r><e id=\"n_0001\"/></r>")), 1);
    // Reserved before any id was asked for, and after one was issued.
    doc.ReserveId(QStringLiteral("n_0002"));
    // Number 1 is in the document and number 2 is reserved, so 3 is the first free one.
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("n")), QStringLiteral("n_0003"));
    doc.ReserveId(QStringLiteral("n_0003"));
    // "n_0003" was issued but not inserted and would have come again; the reservation is what
    // pushes the count to 4.
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("n")), QStringLiteral("n_0004"));
    // Reservations are kept beside the tree, so they do not appear in the saved text.
    EXPECT_FALSE(doc.GetXml().contains(QStringLiteral("n_0002")));
}

TEST(MakeUniqueId, OnlyIdsOfTheIssuedFormAreSkipped)
{
    // Ids that differ from an issued one in their digits (three, or a fifth with a leading zero) or their
    // prefix leave it free; the issued form blocks it, whether read or set later.
    const struct
    {
        const char* ids;
        const char* prefix;
        const char* issued;
    } cases[] = {
        {"p_001 p_00001 p_0001x xp_0001 p-0001", "p", "p_0001"},
        {"p_0001 p_0002", "p", "p_0003"},
        {"p_10000 p_0001", "p", "p_0002"},
        {"span__0001", "span_", "span__0002"},
        {"span__0001", "span", "span_0001"},
        {"a_b_0001 b_0002", "a_b", "a_b_0002"},
    };
    for (const auto& c : cases)
    {
        // A fresh document for each case, since counters and known ids belong to the document and
        // would otherwise carry over.
        CXmlDomDoc doc;
        QString xml = QStringLiteral("<r>");
        for (const QString& id : QString::fromLatin1(c.ids).split(QLatin1Char(' ')))
            xml += QStringLiteral("<e id=\"%1\"/>").arg(id);
        ASSERT_EQ(doc.LoadXml(xml + QStringLiteral("</r>")), 1);
        // In the first case five ids resemble "p_0001" and none equals it, so number 1 is issued.
        // With "p_10000 p_0001" the five-digit id is a genuine one, but number 2 is still free and
        // gets issued.
        EXPECT_EQ(doc.MakeUniqueId(QString::fromLatin1(c.prefix)), QString::fromLatin1(c.issued)) << c.ids;
    }
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r><e/></r>")), 1);
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("n")), QStringLiteral("n_0001"));
    const CXmlNode e = doc.GetFirstChildElement(doc.GetDocumentElement());
    // Number 2 is set before number 1 is inserted, and both after the first id was asked for. The
    // next answer can be 3 only if ids written through SetAttribute and through InsertChildNode
    // are noticed after counting has begun.
    doc.SetAttribute(e, QStringLiteral("id"), QStringLiteral("n_0002"));
    const CBstrArray attrs = Attrs({"id=n_0001"});
    ASSERT_FALSE(doc.InsertChildNode(doc.GetDocumentElement(), QStringLiteral("e"), &attrs).IsNull());
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("n")), QStringLiteral("n_0003"));
}

// Four digits are a minimum width, not a limit: with "n_0001" to "n_9999" taken, the next id has
// five digits and no leading zero.
TEST(MakeUniqueId, GrowsBeyondFourDigits)
{
    CXmlDomDoc doc;
    QString xml = QStringLiteral("<r>");
    for (int i = 1; i <= 9999; ++i)
        xml += QStringLiteral("<e id=\"n_%1\"/>").arg(i, 4, 10, QLatin1Char('0'));
    ASSERT_EQ(doc.LoadXml(xml + QStringLiteral("</r>")), 1);
    EXPECT_EQ(doc.MakeUniqueId(QStringLiteral("n")), QStringLiteral("n_10000"));
}

// Each text node is followed by one blank, which also leaves a blank at the end. "Hello " already
// ends in one and gets no second, so the mixed case gives "Hello world ! ". A line break becomes a
// blank and merges with a blank beside it, turning "x", break, "y", blank, break, "z" into "x y z
// ", while two blanks inside a line are kept.
TEST(GetText, JoinsTextNodesWithOneBlank)
{
    const struct
    {
        const char* name;
        const char* xml;
        const char* text;
    } cases[] = {
        {"TwoTextNodes", "<a>Hello<b>world</b></a>", "Hello world "},
        {"Empty", "<a><b/></a>", ""},
        {"TextThenChild", "<a>a<b>b</b></a>", "a b "},
        {"MixedContent", "<p>Hello <em>world</em>!</p>", "Hello world ! "},
        {"InnerBlanksKept", "<a>x  y</a>", "x  y "},
        {"LineBreaks", "<a>x\ny \nz</a>", "x y z "},
        {"CData", "<a><![CDATA[<b>]]></a>", "<b> "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CXmlDomDoc doc;
        // The content kind is set before the markup is parsed; these cases hold text beside
        // elements.
        doc.SetContentKind(EXmlContent::Mixed);
        ASSERT_EQ(doc.LoadXml(QString::fromUtf8(c.xml)), 1);
        EXPECT_EQ(doc.GetText(doc.GetDocumentElement()), QString::fromUtf8(c.text));
    }
}

// In contrast to GetText nothing is added or merged between the pieces: the blank after "Hello"
// and the line break after the em element come out as they stand, CDATA gives its characters, and
// the empty br gives nothing.
TEST(GetTextContent, JoinsTextAsItStands)
{
    CXmlDomDoc doc;
    doc.SetContentKind(EXmlContent::Mixed);
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<p>Hello <em>w\u00f6rld</em>\n<![CDATA[<b>]]><br/></p>")), 1);
    EXPECT_EQ(doc.GetTextContent(doc.GetDocumentElement()), QStringLiteral("Hello w\u00f6rld\n<b>"));
    // Given a text node, the method returns that node's own characters, trailing blank included.
    EXPECT_EQ(doc.GetTextContent(doc.GetFirstChild(doc.GetDocumentElement())), QStringLiteral("Hello "));
    EXPECT_TRUE(doc.GetTextContent(CXmlNode()).isEmpty());
}

// Without a start node the search covers the whole document; with one it takes only elements that
// begin after the end of the start element. Calling again with the last hit therefore steps
// through matches that are not nested in each other.
TEST(FindElementByAttribute, FollowingAxisThenAnywhere)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r><a id=\"x\"><b id=\"in\"/></a><c id=\"y\"/><d><e id=\"x\"/></d>"
                                         "<f id=\"q&quot;&amp;\"/></r>")),
              1);
    const CXmlNode first = doc.FindElementByAttribute("id", QStringLiteral("x"));
    EXPECT_EQ(doc.GetNodeName(first), QStringLiteral("a"));
    // After the first "x": not below it, the next one in document order.
    EXPECT_EQ(doc.GetNodeName(doc.FindElementByAttribute("id", QStringLiteral("x"), first)),
              QStringLiteral("e"));
    // The element with id "in" exists, but inside the start element, and descendants of the start
    // are left out.
    EXPECT_TRUE(doc.FindElementByAttribute("id", QStringLiteral("in"), first).IsNull());
    const CXmlNode c = doc.FindElementByAttribute("id", QStringLiteral("y"));
    // The start element itself does not count as a hit, otherwise a loop over the matches would
    // not end.
    EXPECT_TRUE(doc.FindElementByAttribute("id", QStringLiteral("y"), c).IsNull());
    // The value holds a quote and an ampersand and is compared as plain characters; it must not be
    // taken apart as query syntax or markup.
    EXPECT_EQ(doc.GetNodeName(doc.FindElementByAttribute("id", QStringLiteral("q\"&"))), QStringLiteral("f"));
    EXPECT_TRUE(doc.FindElementByAttribute("id", QStringLiteral("none")).IsNull());

    CXmlDomDoc other;
    ASSERT_EQ(other.LoadXml(QStringLiteral("<r id=\"x\"/>")), 1);
    // This document has an "x" of its own, so the null answer shows that a foreign start node does
    // not fall back to a search from the top.
    EXPECT_TRUE(doc.FindElementByAttribute("id", QStringLiteral("x"), other.GetDocumentElement()).IsNull());
}

// The copy is made in two steps: ImportNode creates it as a node of the target that has no parent
// yet, and InsertBefore puts it into the tree. Until the second step it does not appear in the
// target's text.
TEST(ImportNode, CopiesFromAnotherDocumentWithItsNamespace)
{
    CXmlDomDoc source;
    ASSERT_EQ(source.LoadXml(QStringLiteral("<dtbook xmlns=\"urn:d\"><book><level1 id=\"l\"><p id=\"p\">t</p>"
                                            "</level1></book></dtbook>")),
              1);
    CXmlDomDoc target;
    ASSERT_EQ(target.LoadXml(QStringLiteral("<dtbook xmlns=\"urn:d\"><book/></dtbook>")), 1);
    CXmlNode level;
    ASSERT_EQ(source.SelectSingleNode(QStringLiteral("//level1"), level), 1);
    // The whole subtree is copied, which the query for the paragraph below the level checks
    // further down.
    const CXmlNode copy = target.ImportNode(source, level);
    ASSERT_FALSE(copy.IsNull());
    EXPECT_TRUE(target.IsNodeOf(copy));
    EXPECT_TRUE(target.GetParentNode(copy).IsNull());
    CXmlNode book;
    ASSERT_EQ(target.SelectSingleNode(QStringLiteral("//book"), book), 1);
    ASSERT_FALSE(target.InsertBefore(book, copy).IsNull());
    // The namespace in scope serves the copy: no declaration of its own is written.
    EXPECT_FALSE(target.GetXml().contains(QStringLiteral("<level1 xmlns"))) << target.GetXml().toStdString();
    CXmlNode p;
    EXPECT_EQ(target.SelectSingleNode(QStringLiteral("//book/level1/p"), p), 1);
    EXPECT_EQ(target.GetNamespaceUri(p), QStringLiteral("urn:d"));
    // The source is unchanged; a node of no document, or the document itself, gives nothing.
    EXPECT_EQ(source.SelectSingleNode(QStringLiteral("//level1"), level), 1);
    EXPECT_TRUE(target.ImportNode(source, CXmlNode()).IsNull());
    EXPECT_TRUE(target.ImportNode(source, source.GetDocumentNode()).IsNull());
}

// A refused instruction comes back as a null node. Refusal covers an empty target, a target with a
// blank in it, and data containing "?>", which would end the instruction early and leave the rest
// as loose text.
TEST(CreateProcessingInstruction, MadeBeforeTheRootOrRefused)
{
    const struct
    {
        const char* target;
        const char* data;
        const char* written; // empty: refused
    } cases[] = {
        {"xml-stylesheet", "type=\"text/css\" href=\"a.css\"", "<?xml-stylesheet type=\"text/css\" href=\"a.css\"?>"},
        {"note", "", "<?note ?>"}, // libxml2 writes a blank after a target without data
        {"two words", "x", ""},
        {"", "x", ""},
        {"xml-stylesheet", "a ?> b", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        CXmlDomDoc doc;
        // The document type is there so that the position can be checked from both sides, after
        // the declaration and before the root.
        ASSERT_EQ(doc.LoadXml(QStringLiteral("<!DOCTYPE dtbook SYSTEM \"d.dtd\">\n<dtbook/>")), 1);
        const CXmlNode pi =
            doc.CreateProcessingInstruction(QString::fromUtf8(c.target), QString::fromUtf8(c.data));
        // Tests the first character: an empty string in the table means that a null node is
        // expected.
        if (!*c.written)
        {
            EXPECT_TRUE(pi.IsNull());
            continue;
        }
        ASSERT_FALSE(pi.IsNull());
        EXPECT_TRUE(doc.GetParentNode(pi).IsNull());
        // A new instruction has no parent, so it is placed here; the document node is the parent
        // and the root element the node to stand in front of.
        ASSERT_FALSE(doc.InsertBefore(doc.GetDocumentNode(), pi, doc.GetDocumentElement()).IsNull());
        EXPECT_EQ(doc.GetNodeType(pi), EXmlNodeType::ProcessingInstruction);
        // Written after the document type and before the root, and read again as it was.
        const QString xml = doc.GetXml();
        const qsizetype at = xml.indexOf(QString::fromUtf8(c.written));
        EXPECT_GT(at, xml.indexOf(QStringLiteral("<!DOCTYPE"))) << xml.toStdString();
        EXPECT_LT(at, xml.indexOf(QStringLiteral("<dtbook"))) << xml.toStdString();
        CXmlDomDoc again;
        ASSERT_EQ(again.LoadXml(xml), 1);
        EXPECT_TRUE(again.GetXml().contains(QString::fromUtf8(c.written))) << again.GetXml().toStdString();
    }
}

// The path is expressed from the folder of the document, not from the document itself. From
// "/books/b1/b1.smil" to "/books/shared/a.mp3" one step up leaves "b1", giving "../shared/a.mp3".
// Where no relative form exists, as on another drive or host, the full path is returned, with
// backslashes turned into slashes for a drive path. A document path without a folder leaves the
// given path as it is.
TEST(GetRelativePath, KeepsCaseAndWritesParentSteps)
{
    const struct
    {
        const char* name;
        const char* document;
        const char* path;
        const char* relative;
    } cases[] = {
        {"InsideFolder", "C:\\Books\\B1\\b1.smil", "C:\\Books\\B1\\Audio\\T01.mp3", "Audio/T01.mp3"},
        {"OtherDrive", "C:\\Books\\B1\\b1.smil", "D:\\x\\y.mp3", "D:/x/y.mp3"},
        {"SiblingFolder", "/books/b1/b1.smil", "/books/shared/a.mp3", "../shared/a.mp3"},
        {"SameFolder", "/books/b1/b1.smil", "/books/b1/Track 01.MP3", "Track 01.MP3"},
        {"AlreadyRelative", "/books/b1/b1.smil", "audio/a.mp3", "audio/a.mp3"},
        {"Address", "/books/b1/b1.smil", "http://host/a.mp3", "http://host/a.mp3"},
        {"AddressOfAnAddressDocument", "http://h/book/b1.smil", "http://h/book/audio/a.mp3", "audio/a.mp3"},
        {"AddressOfAnotherHost", "http://h/book/b1.smil", "https://o/book/a.mp3", "https://o/book/a.mp3"},
        {"FileNamedLikeAScheme", "/books/b1/b1.smil", "/books/b1/httpd_intro.mp3", "httpd_intro.mp3"},
        {"TemplateDocument", "#8509", "/books/b1/a.mp3", "/books/b1/a.mp3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CXmlDomDoc doc;
        // Setting the path is enough: no document is loaded here.
        doc.SetPath(QString::fromUtf8(c.document));
        EXPECT_EQ(doc.GetRelativePath(QString::fromUtf8(c.path)), QString::fromUtf8(c.relative));
    }
    CXmlDomDoc doc;
    // A null path gives a null string back, which is stricter than an empty one.
    EXPECT_TRUE(doc.GetRelativePath(QString()).isNull());
    // The folder follows the document's path when it changes (a save under another name).
    doc.SetPath(QStringLiteral("/books/b1/b1.smil"));
    EXPECT_EQ(doc.GetRelativePath(QStringLiteral("/books/b1/a.mp3")), QStringLiteral("a.mp3"));
    doc.SetPath(QStringLiteral("/books/b2/b1.smil"));
    // From "/books/b2" the same file is now reached through the parent folder, so a folder
    // remembered from the first call would give the wrong "a.mp3".
    EXPECT_EQ(doc.GetRelativePath(QStringLiteral("/books/b1/a.mp3")), QStringLiteral("../b1/a.mp3"));
}

// A relative source names the file beside the document, even when the working folder holds a file of the
// same name; writing the clip back gives the same values.
TEST(AudioClip, RoundTripResolvesAgainstTheDocumentFolder)
{
    QTemporaryDir bookDir;
    QTemporaryDir workDir;
    // The only a.mp3 on disk lies in the working folder and the book folder has none, so a lookup
    // that prefers existing files would choose this one.
    QFile decoy(workDir.filePath(QStringLiteral("a.mp3")));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.close();
    // The working folder belongs to the whole process, so the old one is kept to be put back at
    // the end.
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workDir.path()));

    const QString smilPath = bookDir.filePath(QStringLiteral("b.smil"));
    QFile smil(smilPath);
    ASSERT_TRUE(smil.open(QIODevice::WriteOnly));
    smil.write(
        "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><body><seq><par id=\"p1\">"
        "<audio src=\"a.mp3\" type=\"audio/mpeg\" clipBegin=\"0:00:01.5\" clipEnd=\"npt=3s\"/></par>"
        "<par id=\"p2\"><audio src=\"a.mp3\" clipBegin=\"0\" clipEnd=\"1\"/></par></seq></body></smil>");
    smil.close();

    CXmlDomDoc doc;
    ASSERT_GT(doc.Load(smilPath), 0);
    CXmlNodeList audios;
    ASSERT_EQ(doc.SelectNodes(QStringLiteral("//audio"), audios), 2);
    AUDIOINFO clip;
    doc.GetAudioClip(audios[0], clip);
    EXPECT_EQ(clip.m_bstrSrc, bookDir.filePath(QStringLiteral("a.mp3")));
    EXPECT_EQ(clip.m_bstrMediaType, QStringLiteral("audio/mpeg"));
    // "0:00:01.5" is 1500 milliseconds and "npt=3s" is 3000; both notations end up in the same
    // unit.
    EXPECT_EQ(clip.m_nClipBegin, 1500);
    EXPECT_EQ(clip.m_nClipEnd, 3000);
    // The element has no "startTime", and a missing clock value reads as -1, not as 0, which would
    // be a real position.
    EXPECT_EQ(clip.m_nPosition, -1);

    clip.m_bstrSrc = bookDir.filePath(QStringLiteral("Audio/T01.mp3"));
    clip.m_nClipBegin = 1000;
    clip.m_nClipEnd = 2500;
    clip.m_nPosition = 65000;
    // Cleared so that the check below sees only what SetAudioClip does to the flag.
    doc.SetModified(false);
    doc.SetAudioClip(audios[0], clip);
    EXPECT_TRUE(doc.IsModified());
    // The absolute source in the clip is written back relative to the document's folder.
    EXPECT_EQ(doc.GetAttribute(audios[0], QStringLiteral("src")), QStringLiteral("Audio/T01.mp3"));
    EXPECT_EQ(doc.GetAttribute(audios[0], QStringLiteral("clipBegin")), QStringLiteral("00:00:01.000"));
    EXPECT_EQ(doc.GetAttribute(audios[0], QStringLiteral("clipEnd")), QStringLiteral("00:00:02.500"));
    // The duration is not part of what the test sets; it is derived as 2500 - 1000 = 1500
    // milliseconds.
    EXPECT_EQ(doc.GetAttribute(audios[0], QStringLiteral("dur")), QStringLiteral("00:00:01.500"));
    // The position is kept in "startTime": 65000 milliseconds are one minute and five seconds.
    EXPECT_EQ(doc.GetAttribute(audios[0], QStringLiteral("startTime")), QStringLiteral("00:01:05.000"));
    AUDIOINFO again;
    doc.GetAudioClip(audios[0], again);
    EXPECT_EQ(again.m_bstrSrc, clip.m_bstrSrc);
    EXPECT_EQ(again.m_nClipBegin, 1000);
    EXPECT_EQ(again.m_nClipEnd, 2500);
    EXPECT_EQ(again.m_nPosition, 65000);

    // A clip of a book without "clipBegin" (-1) and with a "clipEnd" at the end of the clock range: its
    // duration is written without overflow.
    AUDIOINFO wide = clip;
    wide.m_nClipBegin = -1;
    wide.m_nClipEnd = INT_MAX;
    doc.SetAudioClip(audios[0], wide);
    // Plain subtraction would give 2147483647 + 1, one more than an int can hold. The duration
    // expected is INT_MAX itself, the same as for a clip that starts at 0.
    EXPECT_EQ(doc.GetAttribute(audios[0], QStringLiteral("dur")), doc.FormatClock(INT_MAX));

    // A clip without duration removes its node.
    AUDIOINFO empty;
    empty.m_nClipBegin = empty.m_nClipEnd = 4000;
    doc.SetAudioClip(audios[1], empty);
    // The list is filled anew because its second entry named the node that was just removed.
    EXPECT_EQ(doc.SelectNodes(QStringLiteral("//audio"), audios), 1);
    // Put back before workDir goes out of scope, as that folder is then deleted and should not be
    // the current one.
    ASSERT_TRUE(QDir::setCurrent(oldCwd));
}

// SetAttribute answers 1 when a value was written and 0 when none was, which covers both a refused
// name and an empty value. A caller that must tell the two apart has to look at the attribute
// itself.
TEST(Attributes, SetRemoveAndRefuse)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<a xmlns:x=\"urn:x\" id=\"1\" x:k=\"v\"/>")), 1);
    const CXmlNode a = doc.GetDocumentElement();
    // The prefix is part of the name that is asked for, and it is matched through the declaration
    // on the element.
    EXPECT_EQ(doc.GetAttribute(a, QStringLiteral("x:k")), QStringLiteral("v"));
    EXPECT_EQ(doc.SetAttribute(a, QStringLiteral("x:k"), QStringLiteral("w")), 1);
    EXPECT_EQ(doc.GetAttribute(a, QStringLiteral("x:k")), QStringLiteral("w"));
    // An empty value removes the attribute and answers 0.
    EXPECT_EQ(doc.SetAttribute(a, QStringLiteral("id"), QString(QLatin1String(""))), 0);
    EXPECT_FALSE(doc.HasAttribute(a, QStringLiteral("id")));
    // Names that would make the file unreadable are refused; characters XML cannot hold are dropped.
    EXPECT_EQ(doc.SetAttribute(a, QStringLiteral("bad name"), QStringLiteral("v")), 0);
    // The literal is split because a hexadecimal escape takes in all hex digits that follow:
    // written in one piece, "\x01b" would be one character and not the control character and a
    // "b".
    EXPECT_EQ(doc.SetAttribute(a, QStringLiteral("t"),
                               QStringLiteral("a\x01"
                                              "b\xFFFE"
                                              "c")),
              1);
    EXPECT_EQ(doc.GetAttribute(a, QStringLiteral("t")), QStringLiteral("abc"));
    EXPECT_EQ(doc.SetAttribute(a, QStringLiteral("q"), QStringLiteral("\"<&>'")), 1);
    CXmlDomDoc again;
    ASSERT_EQ(again.LoadXml(doc.GetXml()), 1);
    // Quote, angle brackets, ampersand and apostrophe are escaped on writing and must come back as
    // the same five characters after a second load.
    EXPECT_EQ(again.GetAttribute(again.GetDocumentElement(), QStringLiteral("q")), QStringLiteral("\"<&>'"));

    doc.SetModified(false);
    // Two names in one call, and the flag is cleared before, so a single walk has to remove both
    // and mark the document.
    CBstrArray names{QStringLiteral("t"), QStringLiteral("q")};
    doc.RemoveAttributesEverywhere(names);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_FALSE(doc.HasAttribute(a, QStringLiteral("t")));
    EXPECT_FALSE(doc.HasAttribute(a, QStringLiteral("q")));
}

// The UTF-8 view of a value reads what GetAttribute reads, tells a missing attribute from an empty one, and
// holds a value of several nodes in the caller's buffer.
TEST(Attributes, Utf8ViewsOfValues)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral(
                  "<!DOCTYPE a [<!ENTITY e \"ent\">]>"
                  "<a xmlns:x=\"urn:x\" id=\"\u00e4\u212a\" empty=\"\" joined=\"1&e;2\" x:k=\"v\"/>")),
              1);
    const CXmlNode a = doc.GetDocumentElement();
    // Shared by all calls below. A returned view may point into this buffer, so each view is read
    // before the next call is made with it.
    QByteArray buffer;
    // The two characters take two and three bytes in UTF-8, so the view has to cover bytes and not
    // characters.
    const QByteArrayView id = doc.GetAttributeUtf8(a, "id", buffer);
    EXPECT_EQ(QString::fromUtf8(id), doc.GetAttribute(a, QStringLiteral("id")));
    EXPECT_EQ(QString::fromUtf8(id), QStringLiteral("\u00e4\u212a"));
    const QByteArrayView empty = doc.GetAttributeUtf8(a, "empty", buffer);
    // An attribute that is present but empty gives a view that is empty and not null; only a
    // missing one gives null.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(doc.GetAttributeUtf8(a, "missing", buffer).isNull());
    // A prefixed attribute is not an attribute of the plain name.
    EXPECT_TRUE(doc.GetAttributeUtf8(a, "k", buffer).isNull());
    EXPECT_TRUE(doc.GetAttributeUtf8(CXmlNode(), "id", buffer).isNull());
    const QByteArrayView joined = doc.GetAttributeUtf8(a, "joined", buffer);
    // "1&e;2" is text, an entity reference and text again. The pieces are joined to "1ent2", and
    // no single node of the tree holds that value.
    EXPECT_EQ(QString::fromUtf8(joined), doc.GetAttribute(a, QStringLiteral("joined")));
}

// A visit of one attribute over a subtree reads its values as GetAttributeUtf8 does, in document order, for
// the elements that have it (the top included), and ends when the visitor says so.
TEST(Attributes, VisitOfOneAttributeOverASubtree)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<!DOCTYPE r [<!ENTITY e \"ent\">]>"
                                         "<r id=\"r\"><a id=\"a\"><b/><c id=\"\"/>text<d id=\"1&e;2\"/></a>"
                                         "<f id=\"f\"/></r>")),
              1);
    const CXmlNode a = doc.FirstChildElement(doc.GetDocumentElement(), "a");
    // Collects the visited values as "name=value". The visitor returns false once stopAfter values
    // are seen: with 2, the first gives 1 < 2 and goes on, the second gives 2 < 2 and ends the
    // walk. A limit of 99 is beyond what the document holds.
    const auto visit = [&](const CXmlNode& top, int stopAfter)
    {
        QStringList seen;
        doc.VisitAttribute(top, "id",
                           [&](const CXmlNode& element, QByteArrayView value)
                           {
                               // The value is turned into a string at once, so nothing depends on
                               // how long the view stays valid.
                               seen.append(doc.GetLocalName(element) + QLatin1Char('=') +
                                           QString::fromUtf8(value));
                               return seen.size() < stopAfter;
                           });
        return seen.join(QLatin1Char(' '));
    };
    // The b element has no id and is passed over, while c has an empty one and is visited with an
    // empty value.
    EXPECT_EQ(visit(doc.GetDocumentElement(), 99), QStringLiteral("r=r a=a c= d=1ent2 f=f"));
    // The element f follows a and is not inside it, so the walk must not run on past the end of
    // its top element.
    EXPECT_EQ(visit(a, 99), QStringLiteral("a=a c= d=1ent2"));
    EXPECT_EQ(visit(doc.GetDocumentElement(), 2), QStringLiteral("r=r a=a"));
    // A null top calls the visitor not even once.
    EXPECT_EQ(visit(CXmlNode(), 99), QString());
}

// An element passes a test of its name when it has the attribute (with one of the values, where given), or
// with bAbsent when it lacks it; a prefixed attribute of the same local name is another attribute.
TEST(Attributes, ElementsWithOrWithoutAnAttribute)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r xmlns:x=\"urn:x\"><a n=\"1\"/><b><a x:n=\"2\"/></b><c n=\"Yes\"/>"
                                         "</r>")),
              1);
    // The list of accepted values ends with a null pointer. The document has "Yes", so the match
    // expected below ignores case.
    const char* const yes[] = {"yes", nullptr};
    const CXmlNode b = doc.FirstChildElement(doc.GetDocumentElement(), "b");
    using STest = CXmlDomDoc::SAttributeTest;
    const struct
    {
        // A test gives the element name, the attribute, an optional list of values and whether the
        // attribute has to be absent. Absence is asked of existing elements: where no element has
        // the name, nothing lacks the attribute and the answer is false.
        STest test;
        bool bBelowB; // from b, not from the document
        bool bFound;
    } cases[] = {
        {{"a", "n"}, false, true},
        {{"a", "n", nullptr, true}, false, true}, // the second a has only x:n
        {{"a", "n"}, true, false},
        {{"a", "n", nullptr, true}, true, true},
        {{"c", "n", yes}, false, true},
        {{"c", "n", nullptr, true}, false, false},
        {{"c", "m", nullptr, true}, false, true},
        {{"d", "n", nullptr, true}, false, false}, // no element of the name
    };
    for (const auto& c : cases)
        EXPECT_EQ(doc.HasElementWithAnyAttribute(c.bBelowB ? b : doc.GetDocumentNode(), {c.test}), c.bFound)
            << c.test.localName << " " << c.test.attribute << (c.test.bAbsent ? " absent" : "")
            << (c.bBelowB ? " below b" : "");
    // Several tests in one walk: any of them found is enough.
    EXPECT_TRUE(doc.HasElementWithAnyAttribute(doc.GetDocumentNode(),
                                               {{"c", "n", nullptr, true}, {"a", "n", nullptr, true}}));
    // The only c has its attribute and there is no d at all, so neither test is met; in the call
    // above the a element with only "x:n" was enough.
    EXPECT_FALSE(doc.HasElementWithAnyAttribute(doc.GetDocumentNode(),
                                                {{"c", "n", nullptr, true}, {"d", "n", nullptr, true}}));
}

// The containers holding nothing but such containers are found through containers only, each whole, and
// the one excepted is searched but never taken.
TEST(Elements, HollowContainersBelowAnElement)
{
    // A container without children, or with nothing but hollow containers inside, is hollow. If a
    // whole seq is hollow it alone is listed: "s" with the empty pars "x" and "y" gives "s". If it
    // also holds a full par, the seq stays and just its empty par "x" is listed.
    struct SRow
    {
        const char* name;
        const char* body;  // what the body holds; the seq "main" is excepted
        const char* found; // the ids found, in document order
    };
    const SRow rows[] = {
        {"EmptyMainSeqIsKept", "<seq id=\"main\"/>", ""},
        {"EmptyParGoes", "<seq id=\"main\"><par id=\"a\"><text/></par><par id=\"e\"/></seq>", "e"},
        {"SeqOfEmptyParsGoesWhole",
         "<seq id=\"main\"><seq id=\"s\"><par id=\"x\"/><par id=\"y\"/></seq>"
         "<par id=\"a\"><text/></par></seq>",
         "s"},
        {"EmptyParBesideAFullOne",
         "<seq id=\"main\"><seq id=\"s\"><par id=\"x\"/><par id=\"a\"><audio/></par>"
         "</seq></seq>",
         "x"},
        {"SeqInsideAFullPar",
         "<seq id=\"main\"><par id=\"a\"><text/><seq id=\"in\"><par id=\"z\"/></seq></par>"
         "</seq>",
         "in"},
        {"OtherElementsArePassedOver",
         "<seq id=\"main\"><par id=\"a\"><text><par id=\"t\"/></text></par></seq>"
         "<x><par id=\"u\"/></x><par id=\"v\"/>",
         "v"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CXmlDomDoc doc;
        // The par in the head is empty too, but it lies outside the body and must not turn up in
        // any row.
        ASSERT_EQ(doc.LoadXml(QStringLiteral("<smil><head><par id=\"h\"/></head><body>%1</body></smil>")
                                  .arg(QLatin1String(row.body))),
                  1);
        const CXmlNode body = doc.FirstChildElement(doc.GetDocumentElement(), "body");
        QStringList found;
        // The walk goes down through par and seq only. In the last row "t" lies in a text and "u"
        // in an x element, so both are out of reach, while "v" is a direct child of the body. The
        // excepted seq is the first one below the body, which is "main" in all rows.
        for (const CXmlNode& x :
             doc.HollowContainersBelow(body, {"par", "seq"}, doc.FirstChildElement(body, "seq")))
            found.append(doc.GetAttribute(x, QStringLiteral("id")));
        EXPECT_EQ(found.join(QLatin1Char(' ')), QLatin1String(row.found));
    }
}

// New elements without a namespace take the default namespace where they are put, as they would after the
// file is read again; a namespace given explicitly is not declared twice.
TEST(InsertChildNode, NewElementsLiveInTheNamespaceOfTheirPlace)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><body><seq id=\"s\">"
                                         "<par id=\"p1\"/></seq></body></smil>")),
              1);
    CXmlNode seq;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//seq"), seq), 1);
    CXmlNode p1;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("par"), p1, seq), 1);
    doc.SetModified(false);
    // The entry "class=" has an empty value and leaves no attribute behind, as the expected text
    // below shows.
    const CBstrArray attrs = Attrs({"id=p0", "class=", "customTest=note"});
    // The last argument is the node to stand in front of; with a null node, as for p2 below, the
    // element goes to the end.
    CXmlNode p0 = doc.InsertChildNode(seq, QStringLiteral("par"), &attrs, p1);
    ASSERT_FALSE(p0.IsNull());
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetNamespaceUri(p0), kSmilNs);
    CXmlNode p2 = doc.InsertChildNode(seq, QStringLiteral("par"), nullptr, CXmlNode(), kSmilNs);
    doc.SetAttribute(p2, QStringLiteral("id"), QStringLiteral("p2"));
    CXmlNodeList pars;
    ASSERT_EQ(doc.SelectNodes(QStringLiteral("//par"), pars), 3);
    EXPECT_EQ(pars[0], p0);
    EXPECT_EQ(pars[2], p2);
    // The explicit namespace equals the one in scope, so p2 carries no declaration. Children are
    // written on lines of their own, separated by CR LF and without indentation.
    EXPECT_EQ(doc.GetXml(seq), QStringLiteral("<seq id=\"s\">\r\n<par id=\"p0\" customTest=\"note\"/>\r\n"
                                              "<par id=\"p1\"/>\r\n<par id=\"p2\"/>\r\n</seq>"));
    EXPECT_TRUE(doc.InsertChildNode(seq, QStringLiteral("1par")).IsNull());
    // The root is not a child of the seq, so it cannot mark a place inside it, and the call gives
    // a null node instead of appending.
    EXPECT_TRUE(doc.InsertChildNode(seq, QStringLiteral("par"), nullptr, doc.GetDocumentElement()).IsNull());
}

// The attribute list of a new element: in order, a prefix in scope gives the namespace, a later entry of the
// same name changes the value or (empty) removes it, and a name XML cannot hold, or whose prefix nothing
// declares, is reported and left out.
TEST(InsertChildNode, AttributesFromTheList)
{
    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<r xmlns:x=\"urn:x\"/>")), 1);
    // Worked through in order, "id=a" makes the first attribute and the later "id=b" changes it in
    // place, so id stays in front. "dup=4" is added and removed again by "dup=". "q:z" has no
    // declared prefix and "bad name" is no XML name, so neither is written.
    const CBstrArray attrs =
        Attrs({"id=a", "x:y=1", "q:z=2", "bad name=3", "dup=4", "dup=", "id=b", "v=<&\""});
    const CXmlNode e = doc.InsertChildNode(doc.GetDocumentElement(), QStringLiteral("e"), &attrs);
    ASSERT_FALSE(e.IsNull());
    EXPECT_EQ(doc.GetXml(e), QStringLiteral("<e id=\"b\" x:y=\"1\" v=\"&lt;&amp;&quot;\"/>"));
    EXPECT_EQ(doc.LookupNamespaceUri(e, QStringLiteral("x")), QStringLiteral("urn:x"));
    EXPECT_EQ(doc.GetAttribute(e, QStringLiteral("x:y")), QStringLiteral("1"));
    // One report for each of the two names left out; the repeated and the removed entries are not
    // reported.
    EXPECT_EQ(prompt.Asked().size(), 2u);
}

// One call creates, changes or removes a meta element, depending on what is there and on the
// value. A new one needs a head to go into, and removal by an empty value is limited to metas
// inside dc-metadata.
TEST(SetMeta, CreatesChangesAndRemoves)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><head>"
                                         "<meta name=\"dtb:uid\" content=\"U\"/></head></ncx>")),
              1);
    doc.SetMeta(QStringLiteral("dtb:depth"), QStringLiteral("2"));
    EXPECT_EQ(doc.GetMeta(QStringLiteral("dtb:depth")), QStringLiteral("2"));
    CXmlNodeList metas;
    ASSERT_EQ(doc.SelectNodes(QStringLiteral("/ncx/head/meta"), metas), 2);
    // The new meta is put in front of those already in the head.
    EXPECT_EQ(doc.GetAttribute(metas[0], QStringLiteral("name")), QStringLiteral("dtb:depth"));
    doc.SetMeta(QStringLiteral("dtb:uid"), QStringLiteral("V"));
    EXPECT_EQ(doc.GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("V"));
    // An empty value removes only a meta inside dc-metadata.
    doc.SetMeta(QStringLiteral("dtb:uid"), QString(QLatin1String("")));
    // The empty value is ignored here: the meta is neither removed nor emptied and keeps "V".
    EXPECT_EQ(doc.GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("V"));

    CXmlDomDoc package;
    ASSERT_EQ(
        package.LoadXml(QStringLiteral("<package><metadata><dc-metadata><meta name=\"x\" content=\"1\"/>"
                                       "</dc-metadata></metadata></package>")),
        1);
    package.SetMeta(QStringLiteral("x"), QString(QLatin1String("")));
    EXPECT_TRUE(package.GetMeta(QStringLiteral("x")).isEmpty());
    // Without a head nothing is created.
    package.SetMeta(QStringLiteral("y"), QStringLiteral("2"));
    EXPECT_TRUE(package.GetMeta(QStringLiteral("y")).isEmpty());
}

// The order of GetNextNode is document order: first child, else next sibling, else the next
// sibling of the nearest ancestor that has one.
TEST(Walks, NextNodeParentAndMoves)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<body><seq id=\"s1\"><par id=\"a\"/><par id=\"b\"/></seq>"
                                         "<seq id=\"s2\"><par id=\"c\">t</par></seq></body>")),
              1);
    CXmlNode b;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//par[@id='b']"), b), 1);
    // The par "b" has neither children nor a later sibling, so the step goes up to "s1" and over
    // to "s2".
    const CXmlNode next = doc.GetNextNode(b);
    EXPECT_EQ(doc.GetAttribute(next, QStringLiteral("id")), QStringLiteral("s2"));
    EXPECT_EQ(doc.GetNodeName(doc.GetNextNode(doc.GetNextNode(next))), QStringLiteral("#text"));
    // The text is the last node of the document; from there the walk ends with a null node and
    // does not start over.
    EXPECT_TRUE(doc.GetNextNode(doc.GetNextNode(doc.GetNextNode(next))).IsNull());
    EXPECT_EQ(doc.GetAttribute(doc.GetParentNode(b), QStringLiteral("id")), QStringLiteral("s1"));

    CXmlNode s1;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//seq[@id='s1']"), s1), 1);
    // The first argument is the destination. The children of "s1" are appended behind "c" in their
    // old order, giving c, a, b.
    doc.MoveChildren(next, s1);
    CXmlNodeList pars;
    ASSERT_EQ(doc.SelectNodes(QStringLiteral("//seq[@id='s2']/par"), pars), 3);
    EXPECT_EQ(doc.GetAttribute(pars[2], QStringLiteral("id")), QStringLiteral("b"));
    EXPECT_TRUE(doc.GetFirstChild(s1).IsNull());

    doc.SetModified(false);
    doc.SetNodeText(pars[0], QStringLiteral("new"));
    doc.SetNodeText(pars[1], QStringLiteral("first"));
    // SetNodeText leaves the modified flag alone, in contrast to InsertChildNode and
    // SetClockAttribute, so changed texts alone do not mark the document.
    EXPECT_FALSE(doc.IsModified());
    // The text of the first par was replaced, not extended, and the second, which was empty,
    // received its first text.
    EXPECT_EQ(doc.GetXml(next),
              QStringLiteral("<seq id=\"s2\">\r\n<par id=\"c\">new</par>\r\n<par id=\"a\">first</par>"
                             "\r\n<par id=\"b\"/>\r\n</seq>"));
}

// Elements found among the children of a node and among the siblings after a node by their name without a
// prefix; other kinds of node and elements one level further down are passed over.
TEST(Walks, ElementsByLocalName)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(
                  QStringLiteral("<r xmlns:p=\"u\"><!--a-->a<p:a id=\"1\"/><b/><a id=\"2\"><a id=\"3\"/></a>"
                                 "<?a?></r>")),
              1);
    const CXmlNode r = doc.GetDocumentElement();
    const CXmlNode first = doc.FirstChildElement(r, "a");
    // The name is compared without its prefix, so "p:a" counts as an "a".
    EXPECT_EQ(doc.GetNodeName(first), QStringLiteral("p:a"));
    const CXmlNode second = doc.NextSiblingElement(first, "a");
    EXPECT_EQ(doc.GetAttribute(second, QStringLiteral("id")), QStringLiteral("2"));
    // The remaining "a" is a child of the second one, not a sibling.
    EXPECT_TRUE(doc.NextSiblingElement(second, "a").IsNull());
    EXPECT_EQ(doc.GetAttribute(doc.FirstChildElement(second, "a"), QStringLiteral("id")),
              QStringLiteral("3"));
    // The start need not be an element: from the comment at the beginning the same b is found as
    // from the first element.
    EXPECT_EQ(doc.NextSiblingElement(first, "b"), doc.NextSiblingElement(doc.GetFirstChild(r), "b"));
    EXPECT_TRUE(doc.FirstChildElement(r, "c").IsNull());
    EXPECT_TRUE(doc.FirstChildElement(CXmlNode(), "a").IsNull());
    EXPECT_EQ(doc.FirstChildElement(doc.GetDocumentNode(), "r"), r);
    // This search covers all depths in document order and so finds the nested "a" as well. The
    // comment, the text and the processing instruction of that name are not elements and do not
    // count.
    const CXmlNodeList all = doc.ElementsNamed("a");
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(all[1], second);
    EXPECT_EQ(doc.GetAttribute(all[2], QStringLiteral("id")), QStringLiteral("3"));
    EXPECT_TRUE(doc.ElementsNamed("c").empty());
}

// Every element of the document loses the named attributes, at any depth; an attribute of another namespace
// with the same local name stays.
TEST(Attributes, RemovedEverywhere)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral(
                  "<r k=\"1\" dur=\"2\"><s xmlns:x=\"u\" k=\"3\" x:k=\"4\"><t k=\"5\" m=\"6\"/></s>"
                  "</r>")),
              1);
    doc.RemoveAttributesEverywhere(CBstrArray{QStringLiteral("k"), QStringLiteral("dur")});
    // The text of a whole document ends with a line break, which the text of a single node does
    // not have.
    EXPECT_EQ(doc.GetXml(),
              QStringLiteral("<r>\r\n<s xmlns:x=\"u\" x:k=\"4\">\r\n<t m=\"6\"/>\r\n</s>\r\n</r>\r\n"));
}

// The element moves pass over text, comments and processing instructions, and stop at the document.
TEST(Walks, ElementMovesInDocumentOrder)
{
    CXmlDomDoc doc;
    doc.SetContentKind(EXmlContent::Mixed);
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<a>t<!--c--><b><c/>u<d/></b><?pi x?><e/>v</a>")), 1);
    QStringList order;
    // GetNextElement goes down into children first and gives a null node after the last element,
    // which ends the loop.
    for (CXmlNode x = doc.GetDocumentElement(); x; x = doc.GetNextElement(x))
        order << doc.GetNodeName(x);
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("a b c d e"));

    CXmlNode c;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//c"), c), 1);
    const CXmlNode b = doc.GetParentElement(c);
    EXPECT_EQ(doc.GetNodeName(b), QStringLiteral("b"));
    EXPECT_EQ(doc.GetNodeName(doc.GetNextSiblingElement(c)), QStringLiteral("d"));
    EXPECT_EQ(doc.GetNodeName(doc.GetFollowingElement(c)), QStringLiteral("d"));
    // From the last child d the move leaves b and arrives at e, past the processing instruction.
    EXPECT_EQ(doc.GetNodeName(doc.GetFollowingElement(doc.GetNextSiblingElement(c))), QStringLiteral("e"));
    // GetFollowingElement skips what is inside its start: from b it goes to e and not to c.
    // Stepping back from e then returns to b.
    EXPECT_EQ(doc.GetNodeName(doc.GetPreviousSiblingElement(doc.GetFollowingElement(b))),
              QStringLiteral("b"));
    EXPECT_EQ(doc.GetNodeName(doc.GetFirstChildElement(doc.GetDocumentElement())), QStringLiteral("b"));
    EXPECT_EQ(doc.GetNodeName(doc.GetLastChildElement(doc.GetDocumentElement())), QStringLiteral("e"));
    EXPECT_TRUE(doc.GetParentElement(doc.GetDocumentElement()).IsNull());
    // Nothing begins after the end of the root, although it has descendants.
    EXPECT_TRUE(doc.GetFollowingElement(doc.GetDocumentElement()).IsNull());
    EXPECT_TRUE(doc.GetFirstChildElement(c).IsNull());
    // A node of another document is no place to move from.
    CXmlDomDoc other;
    ASSERT_EQ(other.LoadXml(QStringLiteral("<a><b/></a>")), 1);
    // The foreign root does have a child element, so null here means the node was refused and not
    // that the walk had ended.
    EXPECT_TRUE(doc.GetNextElement(other.GetDocumentElement()).IsNull());
}

// Clock values are milliseconds in the program and text in the attribute. Reading has to agree
// with ParseClock for plain and unusual notations alike, and writing uses the form hh:mm:ss.mmm.
TEST(Attributes, ClockValuesReadAndWritten)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<audio a=\"0:00:01.5\" b=\"npt=3s\" c=\" 2.5 \" d=\"\" e=\"x\" "
                                         "f=\"1&#x3a;02\"/>")),
              1);
    const CXmlNode audio = doc.GetDocumentElement();
    // The same values as ParseClock of the text, the plain forms and the others.
    for (const char* name : {"a", "b", "c", "d", "e", "f", "missing"})
    {
        const QString n = QString::fromLatin1(name);
        // The "f" attribute spells its colon as a character reference, so it has to be decoded to
        // "1:02" before it is parsed. The empty, the unreadable and the missing one are compared
        // in the same way.
        EXPECT_EQ(doc.GetClockAttribute(audio, n), doc.ParseClock(doc.GetAttribute(audio, n))) << name;
    }
    EXPECT_EQ(doc.GetClockAttribute(audio, QStringLiteral("a")), 1500);
    EXPECT_EQ(doc.GetClockAttribute(audio, QStringLiteral("missing")), -1);

    doc.SetModified(false);
    // 3723004 is 3600000 + 120000 + 3000 + 4, one hour, two minutes, three seconds and four
    // milliseconds.
    EXPECT_EQ(doc.SetClockAttribute(audio, QStringLiteral("a"), 3723004), 1);
    EXPECT_EQ(doc.SetClockAttribute(audio, QStringLiteral("g"), -5), 1);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetAttribute(audio, QStringLiteral("a")), QStringLiteral("01:02:03.004"));
    // A negative time has no written form and is stored as zero, while the call still answers 1.
    EXPECT_EQ(doc.GetAttribute(audio, QStringLiteral("g")), QStringLiteral("00:00:00.000"));
    EXPECT_EQ(doc.SetClockAttribute(audio, QStringLiteral("bad name"), 1), 0);
    EXPECT_EQ(doc.SetClockAttribute(CXmlNode(), QStringLiteral("a"), 1), 0);

    EXPECT_TRUE(doc.HasAttributeValue(audio, QStringLiteral("a")));
    // An empty attribute counts as having no value, so this check is stricter than HasAttribute.
    EXPECT_FALSE(doc.HasAttributeValue(audio, QStringLiteral("d")));
    EXPECT_FALSE(doc.HasAttributeValue(audio, QStringLiteral("missing")));
}

// A value written again replaces the old one in place; an id declared by the DTD stays findable by its new
// value, not its old one.
TEST(Attributes, RewrittenValuesAndDeclaredIds)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<!DOCTYPE a [<!ATTLIST b id ID #IMPLIED>]>"
                                         "<a><b id=\"one\" k=\"x&amp;y\"/></a>")),
              1);
    CXmlNode b;
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//b"), b), 1);
    // The first rewrite replaces a value read by the parser, the second one a value written by
    // SetAttribute.
    EXPECT_EQ(doc.SetAttribute(b, QStringLiteral("k"), QStringLiteral("plain")), 1);
    EXPECT_EQ(doc.SetAttribute(b, QStringLiteral("k"), QStringLiteral("again")), 1);
    EXPECT_EQ(doc.GetAttribute(b, QStringLiteral("k")), QStringLiteral("again"));
    EXPECT_EQ(doc.SetAttribute(b, QStringLiteral("id"), QStringLiteral("two")), 1);
    CXmlNode found;
    // The XPath function id() looks in the table of declared ids that libxml2 keeps beside the
    // tree. Changing only the attribute text would leave "one" findable and "two" unknown.
    EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("id('two')"), found), 1);
    EXPECT_EQ(found, b);
    EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("id('one')"), found), 0);
    EXPECT_EQ(doc.GetXml(b), QStringLiteral("<b id=\"two\" k=\"again\"/>"));
}

// The values and texts of new nodes, short ones (kept inside their node) and long ones alike, read, written
// again, copied with the document, removed and saved as any other; a new id the DTD declares is findable, and
// a UTF-8 text is taken up to its end only and cleaned of what XML cannot hold.
TEST(Attributes, NewValuesAndTextsShortAndLong)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<!DOCTYPE a [<!ATTLIST b id ID #IMPLIED>]><a/>")), 1);
    const CXmlNode a = doc.GetDocumentElement();
    const CXmlNode b = doc.InsertChildNode(a, QStringLiteral("b"));
    const CXmlNode c = doc.InsertChildNode(a, QStringLiteral("c"));
    const QString longValue = QStringLiteral("a value of more than two pointers é");
    EXPECT_EQ(doc.SetAttribute(b, QStringLiteral("id"), QStringLiteral("b_0001")), 1);
    // Fifteen bytes and the closing zero make 16, the size of two pointers on a 64-bit platform,
    // so this value lies right at the limit of the short ones.
    EXPECT_EQ(doc.SetAttribute(b, QStringLiteral("k"), QStringLiteral("fifteen bytes..")), 1);
    EXPECT_EQ(doc.SetAttribute(b, QStringLiteral("l"), longValue), 1);
    CXmlNode found;
    // The attribute was added after the load, so the setter itself has to enter the new id in the
    // table.
    EXPECT_EQ(doc.SelectSingleNode(QStringLiteral("id('b_0001')"), found), 1);
    EXPECT_EQ(found, b);
    // Written again: short over long, long over short.
    EXPECT_EQ(doc.SetAttribute(b, QStringLiteral("k"), longValue), 1);
    EXPECT_EQ(doc.SetAttribute(b, QStringLiteral("l"), QStringLiteral("s")), 1);
    doc.SetNodeText(b, QStringLiteral("short"));
    doc.SetNodeText(b, longValue);
    const QByteArray piece = QByteArrayLiteral("One.\x01 Two. Three.");
    doc.SetNodeTextUtf8(c, QByteArrayView(piece).first(10));
    // The view covers ten bytes, "One.", the control character and " Two.". The control character
    // is dropped and nine bytes remain; " Three." lies beyond the view although it follows
    // directly in memory.
    EXPECT_EQ(doc.GetNodeValueUtf8(doc.GetFirstChild(c)), QByteArrayView("One. Two."));
    // An element has no value of its own, so the answer is null even though it contains text.
    EXPECT_TRUE(doc.GetNodeValueUtf8(c).isNull());
    // A piece of the node's own value.
    doc.SetNodeTextUtf8(c, doc.GetNodeValueUtf8(doc.GetFirstChild(c)).first(4));
    // The new text was a view into the very text being replaced, so its bytes have to be taken
    // over before the old value is let go.
    EXPECT_EQ(doc.GetNodeValueUtf8(doc.GetFirstChild(c)), QByteArrayView("One."));
    doc.SetNodeTextUtf8(c, QByteArrayView(piece).first(10));
    const QString expected = QStringLiteral("<a>\r\n<b id=\"b_0001\" k=\"") + longValue +
                             QStringLiteral("\" l=\"s\">") + longValue +
                             QStringLiteral("</b>\r\n<c>One. Two.</c>\r\n</a>");
    EXPECT_EQ(doc.GetXml(a), expected);

    CXmlDomDoc copy;
    ASSERT_TRUE(copy.CopyDocument(doc));
    EXPECT_EQ(copy.GetXml(copy.GetDocumentElement()), expected);
    doc.RemoveAttribute(b, QStringLiteral("l"));
    doc.RemoveChild(a, c);
    // Nodes were removed from the source after copying; the copy keeps its text only if it shares
    // no nodes or values with it.
    EXPECT_EQ(copy.GetXml(copy.GetDocumentElement()), expected);
    CXmlDomDoc again;
    ASSERT_EQ(again.LoadXml(doc.GetXml()), 1);
    EXPECT_EQ(again.GetXml(again.GetDocumentElement()), QStringLiteral("<a>\r\n<b id=\"b_0001\" k=\"") +
                                                            longValue + QStringLiteral("\">") + longValue +
                                                            QStringLiteral("</b>\r\n</a>"));
}

// Clip sources are cleaned only where they hold "." or ".." steps; addresses are kept as written.
TEST(AudioClip, SourcesResolvedAndCleaned)
{
    QTemporaryDir bookDir;
    const QString smilPath = bookDir.filePath(QStringLiteral("b.smil"));
    QFile smil(smilPath);
    ASSERT_TRUE(smil.open(QIODevice::WriteOnly));
    smil.write("<smil><body><audio src=\"a.mp3\"/><audio src=\"./x/../a.mp3\"/><audio src=\"x//a.mp3\"/>"
               "<audio src=\"/abs/./b.mp3\"/><audio src=\"http://h/x/../a.mp3\"/><audio src=\"x\\a.mp3\"/>"
               "</body></smil>");
    smil.close();
    CXmlDomDoc doc;
    ASSERT_GT(doc.Load(smilPath), 0);
    CXmlNodeList audios;
    ASSERT_EQ(doc.SelectNodes(QStringLiteral("//audio"), audios), 6);
    // Resolved sources are absolute, so the expected ones are built from the absolute folder of
    // the document.
    const QString folder = QFileInfo(smilPath).absolutePath() + QLatin1Char('/');
    // Expected results in the order of the audio elements. "./x/../a.mp3" comes down to the same
    // file as "a.mp3", a double slash and a backslash both come out as a single slash, an absolute
    // path keeps its own folder, and the address keeps its "..".
    const QString expected[] = {folder + QStringLiteral("a.mp3"),      folder + QStringLiteral("a.mp3"),
                                folder + QStringLiteral("x/a.mp3"),    QStringLiteral("/abs/b.mp3"),
                                QStringLiteral("http://h/x/../a.mp3"), folder + QStringLiteral("x/a.mp3")};
    for (int i = 0; i < 6; ++i)
    {
        // A new clip for each element, so a source left over from the one before cannot hide a
        // missing one.
        AUDIOINFO clip;
        doc.GetAudioClip(audios[i], clip);
        EXPECT_EQ(clip.m_bstrSrc, expected[i]) << i;
    }
}

// Sources of a document read from an address resolve as URLs, and are written back relative to it; a file
// whose name begins with "http" is a file beside the document.
TEST(AudioClip, SourcesOfAddressesAreUrls)
{
    const struct
    {
        const char* document;
        const char* src;
        const char* resolved;
    } cases[] = {
        {"http://h/book/b.smil", "audio/a.mp3", "http://h/book/audio/a.mp3"},
        {"https://h/book/b.smil", "../a.mp3", "https://h/a.mp3"},
        {"http://h/book/b.smil", "http://o/x/../a.mp3", "http://o/x/../a.mp3"},
        {"/books/b1/b.smil", "httpd_intro.mp3", "/books/b1/httpd_intro.mp3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.src);
        CXmlDomDoc doc;
        // The clip lasts one second for a reason: SetAudioClip removes the node of a clip without
        // duration, and there would be no source left to compare.
        ASSERT_EQ(doc.LoadXml(QStringLiteral("<smil><body><audio src=\"%1\" clipBegin=\"0s\" clipEnd=\"1s\"/>"
                                             "</body></smil>")
                                  .arg(QLatin1String(c.src))),
                  1);
        // The markup comes from a string, so the document has no address until it is set here. The
        // source is resolved against this path both on reading and on writing.
        doc.SetPath(QString::fromLatin1(c.document));
        CXmlNode audio;
        ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//audio"), audio), 1);
        AUDIOINFO clip;
        doc.GetAudioClip(audio, clip);
        EXPECT_EQ(clip.m_bstrSrc, QString::fromLatin1(c.resolved));
        doc.SetAudioClip(audio, clip);
        // Reading and writing cancel out: the attribute is again exactly what the table gave,
        // including the address on another host with its ".." step.
        EXPECT_EQ(doc.GetAttribute(audio, QStringLiteral("src")), QString::fromLatin1(c.src));
    }
}

// The answer is a number and not just yes or no: 1 for p, 2 for SPAN and 0 for the other nodes
// tried, including a text node and a null node. A caller may use it as a truth value, but must not
// compare it with 1 to ask for both.
TEST(IsParagraphNode, ParagraphElementsByName)
{
    CXmlDomDoc doc;
    ASSERT_EQ(doc.LoadXml(QStringLiteral("<dtbook xmlns=\"urn:d\" xmlns:h=\"urn:h\"><p id=\"1\">t</p><SPAN/>"
                                         "<h:p/><level1/></dtbook>")),
              1);
    const CXmlNode root = doc.GetDocumentElement();
    const CXmlNode p = doc.GetFirstChildElement(root);
    // The nodes are reached by stepping through the siblings, so the order of the elements in the
    // markup above matters.
    const CXmlNode span = doc.GetNextSiblingElement(p);
    const CXmlNode prefixed = doc.GetNextSiblingElement(span);
    const CXmlNode level = doc.GetNextSiblingElement(prefixed);
    EXPECT_EQ(IsParagraphNode(p), 1);
    EXPECT_EQ(IsParagraphNode(span), 2);
    EXPECT_EQ(IsParagraphNode(prefixed), 0) << "the qualified name counts";
    EXPECT_EQ(IsParagraphNode(level), 0);
    EXPECT_EQ(IsParagraphNode(root), 0);
    EXPECT_EQ(IsParagraphNode(doc.GetFirstChild(p)), 0) << "a text node";
    EXPECT_EQ(IsParagraphNode(CXmlNode()), 0);
}
} // namespace
