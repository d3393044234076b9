// Saving: the working attributes stay out of the file and in memory, failures keep the modified flag, saved
// files validate against their DTD, and the custom-test declarations follow the list.

#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/support/bookcheck.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{
// They are searched for as plain text anywhere in a file. A test file whose content or ids contain
// one of these words would fail the check even without such an attribute.
const QStringList kWorking = {QStringLiteral("startTime"), QStringLiteral("navRef"),
                              QStringLiteral("pageRef"), QStringLiteral("bookmark")};

// A saved file opens again with validation against the DTD its document type names.
void ExpectValid(const QString& path)
{
    // Collects what the load reports, so that a failing check shows the validation messages next
    // to the path.
    CRecordingPrompt prompt;
    CXmlDomDoc doc;
    // Both flags are needed: the DTD is an external file, so there is nothing to validate against
    // unless externals are resolved.
    EXPECT_GT(doc.Load(path, kXmlLoadValidate | kXmlLoadResolveExternals), 0)
        << path.toStdString() << ": " << prompt.Texts().join(QLatin1Char('\n')).toStdString();
}

// A DAISY 2 file keeps the "endsync" of its pars; a Z39.86 file is written without.
void ExpectNoWorkingAttributes(const QString& text, bool bDaisy2 = false)
{
    // EXPECT is used so that one run names each attribute that slipped through, not just the
    // first.
    for (const QString& name : kWorking)
        EXPECT_FALSE(text.contains(name)) << name.toStdString();
    if (!bDaisy2)
    {
        EXPECT_FALSE(text.contains(QStringLiteral("endsync")));
    }
    // "dur" is a working attribute of clips only; a seq keeps its duration.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("<audio[^>]*\\bdur="))));
}

// Each SMIL file of both books is opened, given the marks that playing leaves, saved over itself
// and read again. At the end the whole book is checked, because links between its files can break
// even when the single files are valid.
TEST(SmilSave, SampleBookFilesRoundTripWithoutWorkingAttributes)
{
    VX_REQUIRE_FIXTURES();
    CRecordingPrompt prompt;
    for (const char* book : {"z3986-dontworry", "d202-dontworry"})
    {
        SCOPED_TRACE(book);
        // The work is done on a copy, since the files are saved in place and the sample books have
        // to stay as they are.
        auto dir = MakeTestDir();
        ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QString::fromLatin1(book)), dir->path()));
        for (const QString& name : QDir(dir->path()).entryList({QStringLiteral("*.smil")}, QDir::Files))
        {
            SCOPED_TRACE(name.toStdString());
            const QString path = dir->path() + QLatin1Char('/') + name;
            // Has to be read before the save overwrites the file; the counts below compare against
            // it.
            const QString original = ReadTextFile(path);
            CSmil smil;
            ASSERT_GT(smil.Open(path), 1);
            // Walk to the second par and mark it as the document does while playing.
            CXmlNode second = smil.SetCurrentNode(smil.GetNextParNode());
            // The walk needs a second par; a file with a single one would stop the test here.
            ASSERT_FALSE(second.IsNull());
            // These three are set on the par but must not count as an edit, which is checked
            // below. Otherwise just playing a book would cause its files to be rewritten.
            smil.SetAttribute(second, QStringLiteral("navRef"), QStringLiteral("np_1"));
            smil.SetAttribute(second, QStringLiteral("pageRef"), QStringLiteral("page_1"));
            smil.SetAttribute(second, QStringLiteral("bookmark"), QStringLiteral("0"));
            // Taken with the marks in place. It is compared in canonical form after the save, so
            // only a real difference in the tree counts.
            const QString before = smil.GetXml();
            const int tests = smil.m_tests.GetSize();
            EXPECT_FALSE(smil.IsModified());

            // Save writes even though the flag is clear, and 1 is its result for success.
            ASSERT_EQ(smil.Save(), 1);
            EXPECT_FALSE(smil.IsModified());
            const QString written = ReadTextFile(path);
            ExpectNoWorkingAttributes(written, smil.IsConvertedDaisy2());
            // Equal counts show that nothing was lost and nothing added: pars that had "endsync"
            // keep it, and a seq keeps its "dur" while the ones put on clips do not reach the
            // file. The space before "dur=" keeps longer names ending in these letters out of the
            // count.
            EXPECT_EQ(written.count(QStringLiteral("endsync")), original.count(QStringLiteral("endsync")));
            EXPECT_EQ(written.count(QStringLiteral(" dur=")), original.count(QStringLiteral(" dur=")));
            // The tree in memory keeps them, and the current node is the same par.
            EXPECT_EQ(CanonicalXml(smil.GetXml()), CanonicalXml(before));
            // Compares the node itself, not its id, so taking the attributes out for the save must
            // not replace or reload the tree.
            EXPECT_EQ(smil.GetCurrentNode(), second);
            EXPECT_EQ(smil.GetNavRef(), QStringLiteral("np_1"));

            // Reading the written file again gives the same content.
            CSmil again;
            ASSERT_GT(again.Open(path), 1);
            // The number was taken before the save, so a test dropped by saving shows up as a
            // difference.
            EXPECT_EQ(again.m_tests.GetSize(), tests) << "custom tests survive the save";
            for (int i = 0; i < tests; ++i)
            {
                EXPECT_EQ(again.m_tests[i].GetId(), smil.m_tests[i].GetId());
                EXPECT_EQ(again.m_tests[i].GetDefaultState(), smil.m_tests[i].GetDefaultState());
            }
            EXPECT_EQ(again.CalcTotalElapsedTime(), smil.CalcTotalElapsedTime());
            // The two documents are walked in step. The reopened one already stands on its first
            // par, while the saved one was left on the second and has to be moved back. The loop
            // runs until both have ended, so if one has fewer pars, its empty node meets a real
            // one in the comparison of ids.
            for (CXmlNode a = again.GetCurrentNode(), b = smil.SetCurrentNode(smil.GetFirstLeafContainer());
                 a || b; a = again.SetCurrentNode(again.GetNextParNode()),
                          b = smil.SetCurrentNode(smil.GetNextParNode()))
            {
                ASSERT_EQ(Id(again, a), Id(smil, b));
                CAudioInfoList ca;
                CAudioInfoList cb;
                again.GetAudioList(CXmlNode(), ca);
                smil.GetAudioList(CXmlNode(), cb);
                // Has to stop the test on a difference, since the loop below uses the size of one
                // list to index both.
                ASSERT_EQ(ca.GetSize(), cb.GetSize());
                for (int i = 0; i < ca.GetSize(); ++i)
                {
                    // Positions are compared along with the bounds, so a lost elapsed time would
                    // show even if the clips themselves were unchanged.
                    EXPECT_EQ(ca[i]->m_nClipBegin, cb[i]->m_nClipBegin);
                    EXPECT_EQ(ca[i]->m_nClipEnd, cb[i]->m_nClipEnd);
                    EXPECT_EQ(ca[i]->m_nPosition, cb[i]->m_nPosition);
                }
            }
            ExpectValid(path);
        }
        // The book with every SMIL file written anew, as a player and the validators find it.
        const bool daisy2 = QFileInfo::exists(dir->path() + QStringLiteral("/ncc.html"));
        // The presence of ncc.html decides which kind of book this is, and so which file and which
        // validator are used below.
        const QString bookFile =
            dir->path() + (daisy2 ? QStringLiteral("/ncc.html") : QStringLiteral("/06-speechgen.opf"));
        // Runs for both books and checks the links between files, which the DTD check of single
        // files cannot see.
        EXPECT_TRUE(BookResolvesInItsFolder(bookFile));
        if (daisy2)
        {
            // The outside validator is used only where its tools folder is set up; elsewhere the
            // checks above have to do.
            if (!ValidatorToolsDir().isEmpty())
            {
                EXPECT_TRUE(D202ValPasses(bookFile));
            }
        }
        else
            VX_EXPECT_ZEDVAL(bookFile);
    }
    // One prompt covers both books, so a single message from any load or save makes this fail.
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join(QLatin1Char('\n')).toStdString();
}

// A converted DAISY 2 file saved after an edit is still a valid DAISY 2 SMIL under its own doctype, while
// the tree in memory stays converted.
TEST(SmilSave, EditedDaisy2FileIsWrittenAsDaisy2)
{
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    // The file carries the SMIL 1.0 document type, which is what ExpectValid checks the written
    // result against.
    const QString path = dir->path() + QStringLiteral("/d2.smil");
    ASSERT_TRUE(WriteTextFile(
        path, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<!DOCTYPE smil PUBLIC \"-//W3C//DTD SMIL 1.0//EN\" "
                             "\"http://www.w3.org/TR/REC-SMIL/SMIL10.dtd\">\n"
                             "<smil><head><meta name=\"NCC:totalElapsedTime\" content=\"0:00:05\"/>"
                             "<meta name=\"dc:identifier\" content=\"uid-1\"/>"
                             "<layout><region id=\"txtView\"/></layout></head>"
                             "<body><seq dur=\"3s\">"
                             "<par endsync=\"last\" id=\"p1\"><audio src=\"a.mp3\" clip-begin=\"npt=1.5s\" "
                             "clip-end=\"npt=3.250s\" id=\"a1\"/></par>"
                             "<par endsync=\"last\" id=\"p2\"><audio src=\"a.mp3\" clip-begin=\"npt=3.250s\" "
                             "clip-end=\"npt=4s\" id=\"a2\"/></par>"
                             "</seq></body></smil>\n")));
    CSmil smil;
    ASSERT_GT(smil.Open(path), 1);
    // The test is about writing a converted tree back, so it has no meaning if the file was not
    // recognised.
    ASSERT_TRUE(smil.IsConvertedDaisy2());

    // Unedited: written back as read, the seq's own duration included.
    ASSERT_EQ(smil.Save(), 1);
    ExpectValid(path);
    QString written = ReadTextFile(path);
    // The clips add up to 1750 + 750 = 2500 ms, yet "3s" stays: without an edit the duration is
    // not worked out anew.
    EXPECT_TRUE(written.contains(QStringLiteral("<seq dur=\"3s\">"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("clip-begin=\"npt=1.5s\""))) << written.toStdString();

    // An edit as the clip editing makes it (a clock text): the file gets "npt=" seconds, the seq the clips'
    // sum, the metas the names they were read under.
    CXmlNode audio;
    ASSERT_TRUE(smil.SelectSingleNode(QStringLiteral("//audio[@id='a2']"), audio));
    // Sets the bound as a clock text, not as "npt=" seconds, so the save has to translate the
    // value and not just rename the attribute.
    ASSERT_EQ(smil.SetClockAttribute(audio, QStringLiteral("clipEnd"), 5000), 1);
    ASSERT_TRUE(smil.IsModified());
    ASSERT_EQ(smil.Save(), 1);
    ExpectValid(path);
    written = ReadTextFile(path);
    ExpectNoWorkingAttributes(written, true);
    // The second clip now runs from 3250 to 5000, which is 1750 ms, and with the 1750 ms of the
    // first the seq becomes 3.500s. The begin was not edited and keeps its digits. The meta
    // returns to "NCC:totalElapsedTime" with the capitals it was read with.
    for (const char* expected :
         {"clip-end=\"npt=5.000s\"", "clip-begin=\"npt=3.250s\"", "<seq dur=\"3.500s\">", "endsync=\"last\"",
          "name=\"NCC:totalElapsedTime\"", "name=\"dc:identifier\""})
        EXPECT_TRUE(written.contains(QLatin1String(expected))) << expected << "\n" << written.toStdString();
    // None of the converted names may be left over, or the file would mix both forms.
    for (const char* absent : {"clipBegin", "clipEnd", "dtb:"})
        EXPECT_FALSE(written.contains(QLatin1String(absent))) << absent << "\n" << written.toStdString();
    // The file on disk has the old form again, while the tree keeps the converted one, so code
    // working on it after a save finds the same names as before.
    EXPECT_EQ(smil.GetAttribute(audio, QStringLiteral("clipBegin")), QStringLiteral("3.250s"));
    EXPECT_EQ(smil.GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("uid-1"));
    EXPECT_FALSE(smil.IsModified());
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join(QLatin1Char('\n')).toStdString();
}

// Builds a file from the built-in template by the editing calls alone, without opening anything,
// and checks that the result is valid.
TEST(SmilSave, NewFileFromTheTemplateValidates)
{
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    const QString path = dir->path() + QStringLiteral("/new.smil");
    CSmil smil;
    CXmlNode seq = smil.GetTopContainer();
    ASSERT_FALSE(seq.IsNull());
    // Attributes are handed over as "name=value" texts and set on the new element as it is
    // inserted.
    CBstrArray parAttrs{QStringLiteral("id=par_0001")};
    // The returned node is the parent for the text and audio below, so the par has to be inserted
    // first.
    CXmlNode par = smil.InsertChildNode(seq, QStringLiteral("par"), &parAttrs);
    CBstrArray textAttrs{QStringLiteral("src=b.xml#t1"), QStringLiteral("region=text")};
    smil.InsertChildNode(par, QStringLiteral("text"), &textAttrs);
    CBstrArray audioAttrs{QStringLiteral("src=b.mp3"), QStringLiteral("clipBegin=00:00:00.000"),
                          QStringLiteral("clipEnd=00:00:01.500")};
    smil.InsertChildNode(par, QStringLiteral("audio"), &audioAttrs);
    smil.SetUid(QStringLiteral("uid-9"));
    EXPECT_EQ(smil.CalcTotalElapsedTime(), 1500);
    // The path has to be given here, since a new document has no file of its own yet.
    ASSERT_EQ(smil.Save(path), 1);
    ExpectNoWorkingAttributes(ReadTextFile(path));
    ExpectValid(path);
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join(QLatin1Char('\n')).toStdString();
    // The main seq says how long the file plays, in the file and in memory alike.
    EXPECT_TRUE(ReadTextFile(path).contains(QStringLiteral("<seq id=\"main-sequence\" dur=\"00:00:01.500\"")))
        << ReadTextFile(path).toStdString();
    // The duration is worked out during the save and also set in the tree, so memory and file
    // agree afterwards.
    EXPECT_EQ(smil.GetAttribute(seq, QStringLiteral("dur")), QStringLiteral("00:00:01.500"));
}

// No row edits anything after opening; the save alone brings the duration of the main seq in line
// with its clips.
TEST(SmilSave, MainSeqDurationFollowsTheClips)
{
    struct SRow
    {
        const char* name;
        const char* seq;   // attributes of the main seq
        const char* clips; // the second par's audio attributes
        // The exact text counts, not just the time, because one row checks that a correct value
        // keeps its own spelling.
        const char* saved; // the main seq's "dur" in the saved file; null: none
    };
    // The first clip is 1 s in each row. With 1 s to 3.5 s as the second the sum is 3.5 s, so a
    // wrong value is replaced while "3.5s" is kept as written. Without a clipEnd the length is
    // unknown and "9s" stays. A clip from 3 s to 2 s adds nothing, which leaves 00:00:01.000.
    const SRow rows[] = {
        {"WrongValueIsMended", "dur=\"00:00:00.0\"", "clipBegin=\"1s\" clipEnd=\"3.5s\"", "00:00:03.500"},
        {"RightValueKeepsItsText", "dur=\"3.5s\"", "clipBegin=\"1s\" clipEnd=\"3.5s\"", "3.5s"},
        {"NoDurationIsNotAdded", "", "clipBegin=\"1s\" clipEnd=\"3.5s\"", nullptr},
        {"ClipToTheEndOfItsFileLeavesIt", "dur=\"9s\"", "clipBegin=\"1s\"", "9s"},
        {"EmptyClipCountsNothing", "dur=\"9s\"", "clipBegin=\"3s\" clipEnd=\"2s\"", "00:00:01.000"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CRecordingPrompt prompt;
        auto dir = MakeTestDir();
        const QString path = dir->path() + QStringLiteral("/d.smil");
        // Both values go into a single call of arg, so a percent sign in the first could not be
        // taken for the place of the second.
        const QString body = QStringLiteral("<seq id=\"main\" %1><par id=\"p1\"><audio src=\"a.mp3\" "
                                            "clipBegin=\"0s\" clipEnd=\"1s\"/></par><par id=\"p2\">"
                                            "<audio src=\"a.mp3\" %2/></par></seq>")
                                 .arg(QLatin1String(row.seq), QLatin1String(row.clips));
        ASSERT_TRUE(WriteTextFile(path, SmilText(body)));
        CSmil smil;
        ASSERT_GT(smil.Open(path), 1);
        ASSERT_EQ(smil.Save(), 1);
        // Read with the plain document class, so that the value comes from the file and not from
        // anything CSmil does while opening.
        CXmlDomDoc saved;
        ASSERT_GT(saved.Load(path), 0);
        CXmlNode seq;
        ASSERT_TRUE(saved.SelectSingleNode(QStringLiteral("//seq"), seq));
        if (row.saved)
            EXPECT_EQ(saved.GetAttribute(seq, QStringLiteral("dur")), QString::fromLatin1(row.saved));
        else
            EXPECT_FALSE(saved.HasAttribute(seq, QStringLiteral("dur")));
    }
}

// An edit must survive until it is on disk: through a failed save, and through an attempt to open
// another file while the save still fails.
TEST(SmilSave, FailedWriteKeepsTheModifiedFlagAndTheFile)
{
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    const QString a = dir->path() + QStringLiteral("/a.smil");
    const QString b = dir->path() + QStringLiteral("/b.smil");
    const QString body = QStringLiteral("<seq id=\"s\"><par id=\"p1\"><text src=\"t.xml#a\"/>"
                                        "<audio src=\"a.mp3\" clipBegin=\"0s\" clipEnd=\"1s\"/></par></seq>");
    ASSERT_TRUE(WriteTextFile(a, SmilText(body)));
    ASSERT_TRUE(WriteTextFile(b, SmilText(body)));
    CSmil smil;
    ASSERT_GT(smil.Open(a), 1);
    // This edit is followed through the whole test; it has to reach a.smil in the end.
    smil.SetAttribute(smil.GetCurrentNode(), QStringLiteral("class"), QStringLiteral("edited"));
    ASSERT_TRUE(smil.IsModified());

    // A folder where the file should go: the write cannot replace it.
    const QString blocked = dir->path() + QStringLiteral("/blocked.smil");
    // The folder is given content as well, so it is not an empty one that could simply be removed
    // to make way for the file.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    EXPECT_EQ(smil.Save(blocked), 0);
    // The flag may be cleared only after a successful write, because the next Open relies on it to
    // know that something is still unsaved.
    EXPECT_TRUE(smil.IsModified());
    EXPECT_EQ(smil.GetAttribute(smil.GetCurrentNode(), QStringLiteral("class")), QStringLiteral("edited"));
    // The working attributes are taken out for a save, so a failed one also has to leave the tree
    // and the current node as they were.
    EXPECT_EQ(Id(smil, smil.GetCurrentNode()), QStringLiteral("p1"));

    // Opening another file does not drop edits that could not be written.
    smil.SetPath(blocked);
    // Open first tries to write the edits to the path set above. That fails, so it returns 0 and
    // does not replace the document, as the path and the flag below confirm.
    EXPECT_EQ(smil.Open(b), 0);
    EXPECT_EQ(smil.GetPath(), blocked);
    EXPECT_TRUE(smil.IsModified());

    // Once writable again, opening another file writes the edits first; with the keep flag it does not.
    smil.SetPath(a);
    // The path is writable again, so this Open saves a.smil and then loads b.smil.
    EXPECT_GT(smil.Open(b), 1);
    EXPECT_TRUE(ReadTextFile(a).contains(QStringLiteral("class=\"edited\"")));
    smil.SetAttribute(smil.GetCurrentNode(), QStringLiteral("class"), QStringLiteral("kept"));
    // The 1 as second argument gives up the edit made to b.smil; without it this call would write
    // the file first.
    EXPECT_GT(smil.Open(a, 1), 1);
    EXPECT_FALSE(ReadTextFile(b).contains(QStringLiteral("kept")));
    EXPECT_FALSE(prompt.Texts().isEmpty()) << "the failed write was reported";
}

// Custom tests: declarations and marks after saving with a given list.
struct STestsRow
{
    const char* name;
    const char* head;         // customAttributes of the file, or empty
    // Put straight into the start tag of p2, so a row can give it a class, a customTest, both or
    // neither.
    const char* marks;        // attributes of the par "p2"
    const char* list;         // tests to save with: "id:state:title" separated by ';', "-" keeps the file's
    const char* declarations; // ids of the declared tests after the save, separated by ','; "none" without
                              // customAttributes
    const char* p2Test;       // "customTest" of p2 after the save
};

// Lets GoogleTest show a failing row by its name.
void PrintTo(const STestsRow& row, std::ostream* os)
{
    *os << row.name;
}

class SmilCustomTestTest : public ::testing::TestWithParam<STestsRow>
{
};

// A declaration needs something that uses it, by class or by customTest, and a mark needs a
// declared test. Saving brings both sides in line with the list in m_tests.
TEST_P(SmilCustomTestTest, DeclarationsFollowTheList)
{
    const STestsRow& row = GetParam();
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    const QString path = dir->path() + QStringLiteral("/ct.smil");
    const QString body = QStringLiteral("<seq id=\"s\"><par id=\"p1\"><text src=\"t.xml#a\"/></par>"
                                        "<par id=\"p2\" %1><text src=\"t.xml#b\"/></par></seq>")
                             .arg(QString::fromLatin1(row.marks));
    ASSERT_TRUE(WriteTextFile(path, SmilText(body, QString::fromLatin1(row.head))));
    CSmil smil;
    ASSERT_GT(smil.Open(path), 1);
    // With "-" the list stays as Open read it from the file, which is what happens when nobody
    // touches the tests before saving.
    if (QString::fromLatin1(row.list) != QLatin1String("-"))
    {
        // Emptied first, so that a test missing from the row counts as removed.
        smil.m_tests.RemoveAll();
        for (const QString& entry : QString::fromLatin1(row.list).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        {
            // A part that is missing or empty gives an empty text. "page:true:" thus sets the
            // state to true and clears the title.
            const QStringList f = entry.split(QLatin1Char(':'));
            CCustomTest test;
            test.SetId(f.value(0));
            test.SetDefaultStateText(f.value(1));
            test.SetTitle(f.value(2));
            smil.m_tests.Add(test);
        }
    }
    ASSERT_EQ(smil.Save(), 1);

    // The result is read by a second object, because the first still holds its own list and tree
    // from before.
    CSmil again;
    ASSERT_GT(again.Open(path), 1);
    CXmlNodeList decls;
    QStringList ids;
    if (again.SelectNodes(QStringLiteral("//customAttributes/customTest"), decls))
        for (const CXmlNode& d : decls)
            ids.append(again.GetAttribute(d, QStringLiteral("id")) + QLatin1Char('=') +
                       again.GetAttribute(d, QStringLiteral("defaultState")) + QLatin1Char('/') +
                       again.GetAttribute(d, QStringLiteral("title")));
    CXmlNode attributes;
    // Looks for the parent element itself. Without this a file with an empty customAttributes
    // could not be told from one that has none.
    const bool bHasAttributes = again.SelectSingleNode(QStringLiteral("//customAttributes"), attributes);
    EXPECT_EQ(bHasAttributes ? ids.join(QLatin1Char(',')) : QStringLiteral("none"),
              QString::fromLatin1(row.declarations));
    CXmlNode p2;
    ASSERT_TRUE(again.SelectSingleNode(QStringLiteral("//par[@id='p2']"), p2));
    EXPECT_EQ(again.GetAttribute(p2, QStringLiteral("customTest")), QString::fromLatin1(row.p2Test));
    if (bHasAttributes)
        ExpectValid(path);
}

// In the fourth row p2 has the class "page" but is marked "note". The list holds only "page", so
// the declaration of note and its mark go, and the class then gives p2 the mark "page". In the
// third row p2 has no class, but its customTest alone is enough to keep the declaration. In the
// second nothing uses the test, so customAttributes goes as well.
INSTANTIATE_TEST_SUITE_P(
    Table, SmilCustomTestTest,
    ::testing::Values(
        STestsRow{"NewTestMarksItsClass", "", "class=\"note\"", "note:false:Notes", "note=false/Notes",
                  "note"},
        STestsRow{"UnusedTestIsDroppedWithTheDeclarations",
                  "<customAttributes><customTest id=\"note\" defaultState=\"false\" override=\"visible\"/>"
                  "</customAttributes>",
                  "", "-", "none", ""},
        STestsRow{"TestOfAnotherProducerMarkedWithoutClassIsKept",
                  "<customAttributes><customTest id=\"noteref\" defaultState=\"false\" override=\"visible\"/>"
                  "</customAttributes>",
                  "customTest=\"noteref\"", "-", "noteref=false/", "noteref"},
        STestsRow{"TestLeftOutOfTheListIsRemovedWithItsMarks",
                  "<customAttributes><customTest id=\"note\" defaultState=\"false\" override=\"visible\"/>"
                  "<customTest id=\"page\" defaultState=\"true\" override=\"visible\"/></customAttributes>",
                  "class=\"page\" customTest=\"note\"", "page:true:", "page=true/", "page"},
        STestsRow{"TitleAddedAndStateChanged",
                  "<customAttributes><customTest id=\"note\" defaultState=\"false\" override=\"visible\"/>"
                  "</customAttributes>",
                  "class=\"note\"", "note:true:Notes", "note=true/Notes", "note"},
        STestsRow{"EmptyTitleRemovesTheTitle",
                  "<customAttributes><customTest id=\"note\" defaultState=\"false\" override=\"visible\" "
                  "title=\"Old\"/></customAttributes>",
                  "class=\"note\"", "note:false:", "note=false/", "note"}),
    [](const auto& info) { return std::string(info.param.name); });

// With a default namespace on the root the elements are no longer plain "customTest" or "par" to a
// namespace-aware search. The tests, the pars and the clips still have to be found, both when
// opening and when saving.
TEST(SmilSave, NamespacedFileKeepsItsCustomTests)
{
    CRecordingPrompt prompt;
    auto dir = MakeTestDir();
    const QString path = dir->path() + QStringLiteral("/ns.smil");
    ASSERT_TRUE(WriteTextFile(
        path, QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head>"
                  "<meta name=\"dtb:totalElapsedTime\" content=\"0:00:05\"/>"
                  "<customAttributes><customTest id=\"note\" defaultState=\"false\" override=\"visible\"/>"
                  "</customAttributes></head><body><seq id=\"s\">"
                  "<par id=\"p1\"><text src=\"t.xml#a\"/><audio src=\"a.mp3\" clipBegin=\"0s\" "
                  "clipEnd=\"2s\"/></par>"
                  "<seq id=\"n1\" class=\"note\" customTest=\"note\"><par id=\"p2\">"
                  "<text src=\"t.xml#b\"/><audio src=\"a.mp3\" clipBegin=\"2s\" clipEnd=\"3s\"/></par>"
                  "</seq></seq></body></smil>\n")));
    CSmil smil;
    ASSERT_GT(smil.Open(path), 1);
    // A search that missed the namespace would give an empty list, and the save would then drop
    // the declaration.
    ASSERT_EQ(smil.m_tests.GetSize(), 1);
    EXPECT_EQ(smil.m_tests[0].GetId(), QStringLiteral("note"));
    EXPECT_EQ(smil.GetMediaKinds(), 3);
    // The next par lies inside a nested seq, so the walk has to go down a level and not just along
    // the children of the main seq.
    CXmlNode p2 = smil.SetCurrentNode(smil.GetNextParNode());
    EXPECT_EQ(Id(smil, p2), QStringLiteral("p2"));
    // The par has no mark of its own. It is skipped because the seq around it is marked with
    // "note", whose default state is false.
    EXPECT_EQ(smil.IsSkipped(p2), 1);
    CAudioInfoList clips;
    ASSERT_EQ(smil.GetAudioList(CXmlNode(), clips), 1);
    // The meta gives 5000 ms and the first clip lasts 2000, so this one starts at 7000. Being
    // skipped does not keep the clip out of the list.
    EXPECT_EQ(clips[0]->m_nPosition, 7000);

    ASSERT_EQ(smil.Save(), 1);
    const QString written = ReadTextFile(path);
    EXPECT_TRUE(written.contains(QStringLiteral("<customTest"))) << written.toStdString();
    ExpectNoWorkingAttributes(written);
    CSmil again;
    ASSERT_GT(again.Open(path), 1);
    EXPECT_EQ(again.m_tests.GetSize(), 1);
}

} // namespace

// Thousands of custom tests, each marking a par of its class: the save stays linear in the file.
TEST(SmilSave, ManyCustomTestsSaveInSeconds)
{
    // Large enough to show the growth: comparing each test with each par would take 100 million
    // steps, while a single pass over both takes some twenty thousand.
    constexpr int kTests = 10000;
    QString head = QStringLiteral("<customAttributes>");
    QString body = QStringLiteral("<seq id=\"s\">");
    for (int i = 0; i < kTests; ++i)
    {
        head += QStringLiteral("<customTest id=\"t%1\" defaultState=\"true\" override=\"visible\"/>").arg(i);
        // Only the class is written, not a customTest, so the marks looked for at the end have to
        // come from CSmil.
        body += QStringLiteral("<par id=\"p%1\" class=\"t%1\"><text src=\"t.xml#x%1\"/></par>").arg(i);
    }
    head += QStringLiteral("</customAttributes>");
    body += QStringLiteral("</seq>");
    auto dir = MakeTestDir();
    const QString path = dir->path() + QStringLiteral("/many.smil");
    ASSERT_TRUE(WriteTextFile(path, SmilText(body, head)));
    CSmil smil;
    ASSERT_GT(smil.Open(path), 1);
    // Confirms that the whole list was read, so the time below is measured on the full number.
    ASSERT_EQ(smil.m_tests.GetSize(), kTests);
    // Half the tests lose their class: they and their marks go.
    CXmlNodeList pars;
    smil.SelectNodes(QStringLiteral("//par"), pars);
    // Takes the class from the pars with even numbers, which relies on the nodes coming in file
    // order. Tests t0, t2 and so on are then without use.
    for (int i = 0; i < kTests; i += 2)
        smil.RemoveAttribute(pars[i], QStringLiteral("class"));
    // Started only now, so that building, writing and opening the file do not count towards the
    // limit.
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(smil.Save(), 1);
    // The limit of 20 seconds is wide on purpose, to allow for slow machines and still catch a
    // save that grows with the square of the number of tests.
    EXPECT_LT(timer.elapsed(), 20000);
    // The save also takes the unused tests out of the list in memory, which leaves 5000.
    EXPECT_EQ(smil.m_tests.GetSize(), kTests / 2);
    const QString saved = ReadTextFile(path);
    // The closing quote belongs to the search text; without it "t1" below would also be found in
    // "t10".
    EXPECT_FALSE(saved.contains(QStringLiteral("id=\"t0\"")));
    // The kept tests are declared and mark the pars of their class.
    EXPECT_TRUE(saved.contains(QStringLiteral("id=\"t1\"")));
    EXPECT_TRUE(saved.contains(QStringLiteral("customTest=\"t1\"")));
}
