// Opening SMIL files: which file is read, the current node after opening, ids given to pars, the DAISY 2
// conversion and the elapsed times written while opening.

#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "model/smil/audiomarks.h"
#include "model/smil/smil.h"
#include "tests/model/smil/smiltestutil.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace
{
// Each test gets its own instance of this fixture, so the temporary folder, and with it the files
// a test writes, is not shared between tests.
class SmilOpenTest : public ::testing::Test
{
protected:
    // A failed ASSERT here is a fatal failure of SetUp, and GoogleTest then does not run the test
    // body, so the tests need not check the folder again.
    void SetUp() override
    {
        m_dir = MakeTestDir();
        ASSERT_TRUE(m_dir->isValid());
        // The trailing slash is part of m_folder. Callers join a name to it directly, as in
        // m_folder + "missing.smil", and Write does the same.
        m_folder = m_dir->path() + QLatin1Char('/');
    }
    // Returns the full path of the written file. The name may contain a subfolder, such as
    // "other/a.smil", which is created first. Failures are reported with EXPECT because the ASSERT
    // macros need a function returning void; a failed write therefore shows here and again in the
    // caller's Open.
    QString Write(const QString& name, const QString& text)
    {
        const QString path = m_folder + name;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(WriteTextFile(path, text));
        return path;
    }

    // It has to exist while the test runs for messages to be collected. The save tests use a local
    // one in the same way and read the messages back through Texts().
    CRecordingPrompt m_prompt;
    // Owns the folder: QTemporaryDir deletes it with its contents when the fixture is destroyed.
    // It is a pointer so that SetUp can fill it from MakeTestDir.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

// Nothing is opened here. A fresh CSmil already has a document that can be queried for its main
// sequence and its total time, but it has no current node until something sets one.
TEST_F(SmilOpenTest, NewDocumentHoldsTheTemplate)
{
    CSmil smil;
    EXPECT_EQ(smil.GetPath(), QStringLiteral("#8509"));
    EXPECT_FALSE(smil.IsModified());
    EXPECT_EQ(smil.GetFirstSeqId(), QStringLiteral("main-sequence"));
    EXPECT_EQ(smil.GetTotalElapsedTimeMeta(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(smil.GetCurrentNode().IsNull());
    EXPECT_EQ(smil.GetMediaKinds(), 0);
}

// One CSmil goes through the whole table, so each step starts from the file and current node the
// step before it left. Moving or removing a row changes what the following rows should expect.
TEST_F(SmilOpenTest, CurrentNodeAfterOpening)
{
    // The id "shared" is in both a.smil and b.smil on purpose. Its clip begins at 2000 ms in this
    // file and at 1000 ms in the other, so the clip tells which file a lookup used.
    const QString a = Write(QStringLiteral("a.smil"),
                            SmilText(QStringLiteral("<seq id=\"s\">") + Par(QStringLiteral("p1"), 0, 1000) +
                                     Par(QStringLiteral("p2"), 1000, 2000) +
                                     Par(QStringLiteral("shared"), 2000, 3000) + QStringLiteral("</seq>")));
    const QString b = Write(QStringLiteral("b.smil"),
                            SmilText(QStringLiteral("<seq id=\"s\">") + Par(QStringLiteral("b1"), 0, 1000) +
                                     Par(QStringLiteral("shared"), 1000, 2000) + QStringLiteral("</seq>")));
    // A file of the same name in another book's folder.
    const QString other = Write(QStringLiteral("other/a.smil"),
                                SmilText(QStringLiteral("<seq id=\"s\">") +
                                         Par(QStringLiteral("x1"), 0, 1000) + QStringLiteral("</seq>")));

    CSmil smil;
    struct SStep
    {
        const char* name;
        QString path;
        // The exact number of a successful load is not fixed, so 2 stands for any result above 1.
        // The other values are compared as they are.
        int result; // 1 already loaded, 2 loaded (> 1), 0 failure, or kSmilFragmentNotFound
        // Id of the expected current node; an empty text stands for no current node.
        const char* current;
    };
    // Results depend on what is loaded. "a.smil#nothing" is first asked while b.smil is loaded:
    // a.smil is read and no node is current, yet the next row gets 1, so the file did stay loaded.
    // Asked again within the loaded file, the same path leaves p2 current. Later "a.smil#x1" finds
    // x1 because other/a.smil is the loaded file by then. The two failing rows return 0 and leave
    // x1 current.
    const SStep steps[] = {
        {"FirstLeafWithoutFragment", a, 2, "p1"},
        {"FragmentInLoadedFileMovesOnly", a + QStringLiteral("#p2"), 1, "p2"},
        {"SameFileWithoutFragmentGoesToFirstLeaf", a, 1, "p1"},
        {"TextIdGivesItsPar", a + QStringLiteral("#p2"), 1, "p2"},
        {"SecondFileFindsItsOwnElement", b + QStringLiteral("#shared"), 2, "shared"},
        {"UnknownFragmentLeavesNoCurrent", a + QStringLiteral("#nothing"), kSmilFragmentNotFound, ""},
        {"FragmentAfterNoCurrent", a + QStringLiteral("#p2"), 1, "p2"},
        {"UnknownFragmentInLoadedFileKeepsCurrent", a + QStringLiteral("#nothing"), kSmilFragmentNotFound,
         "p2"},
        {"SameNameInAnotherFolderIsRead", other, 2, "x1"},
        {"BareNameMeansTheLoadedFile", QStringLiteral("a.smil#x1"), 1, "x1"},
        {"MissingFileFails", m_folder + QStringLiteral("missing.smil"), 0, "x1"},
        {"EmptyPathFails", QString(), 0, "x1"},
    };
    for (const SStep& step : steps)
    {
        SCOPED_TRACE(step.name);
        // The same object is used for each step; a new one would never give the "already loaded"
        // result.
        const int result = smil.Open(step.path);
        if (step.result == 2)
            EXPECT_GT(result, 1);
        else
            EXPECT_EQ(result, step.result);
        EXPECT_EQ(Id(smil, smil.GetCurrentNode()), QString::fromLatin1(step.current));
        // Opening, moving to a fragment and failing to open all have to leave the flag clear, or a
        // later Open would write a file nobody edited.
        EXPECT_FALSE(smil.IsModified());
    }
    // A fragment that names nothing is traced, and the file stays loaded.
    const QString trace =
        TraceOf([&] { EXPECT_EQ(smil.Open(a + QStringLiteral("#nowhere")), kSmilFragmentNotFound); });
    // The quotes are part of the expected text, so the trace has to name the fragment alone and
    // not merely contain it within a path.
    EXPECT_TRUE(trace.contains(QStringLiteral("\"nowhere\""))) << trace.toStdString();
    // The table ended with other/a.smil loaded. The path is now that of a.smil, so the file was
    // read although its fragment was not found.
    EXPECT_EQ(smil.GetPath(), a);
    // The shared id is looked up in the file loaded then, not in the earlier one.
    smil.Open(b + QStringLiteral("#shared"));
    AUDIOINFO clip;
    smil.GetNodeAudioInfo(smil.GetCurrentNode(), clip);
    // 1000 is the begin of "shared" in b.smil. A lookup still tied to a.smil would give 2000.
    EXPECT_EQ(clip.m_nClipBegin, 1000);
}

// The number in a given id is first the par's place among the pars, counted from 1 and padded to
// four digits. If some element already holds that id, another free number is taken.
TEST_F(SmilOpenTest, ParsWithoutIdGetUniqueIds)
{
    struct SRow
    {
        const char* name;
        const char* body;
        const char* ids; // of the pars after opening, in file order
    };
    // In the first row the empty id counts as missing, so the third par becomes par_0003. In the
    // third row the second par cannot take par_0002, which a par further down holds, and gets
    // par_0003; ids later in the file must therefore be known before one is given. In the last row
    // a text holds par_0001, so the first par takes par_0002, which pushes the second to par_0003.
    const SRow rows[] = {
        {"ByTheirPlace",
         "<par id=\"first\"><text src=\"t.xml#a\"/></par><par><text src=\"t.xml#b\"/></par>"
         "<par id=\"\"><text src=\"t.xml#c\"/></par>",
         "first,par_0002,par_0003"},
        {"PlaceIdHeldByAnEarlierPar",
         "<par id=\"par_0002\"><text src=\"t.xml#a\"/></par><par><text src=\"t.xml#b\"/></par>",
         "par_0002,par_0001"},
        {"PlaceIdHeldByALaterPar",
         "<par><text src=\"t.xml#a\"/></par><par><text src=\"t.xml#b\"/></par>"
         "<par id=\"par_0002\"><text src=\"t.xml#c\"/></par>",
         "par_0001,par_0003,par_0002"},
        {"PlaceIdHeldByAnotherElement",
         "<par><text id=\"par_0001\" src=\"t.xml#a\"/></par><par><text src=\"t.xml#b\"/></par>",
         "par_0002,par_0003"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QString path = Write(QStringLiteral("ids.smil"),
                                   SmilText(QStringLiteral("<seq id=\"s\">") + QString::fromUtf8(row.body) +
                                            QStringLiteral("</seq>")));
        // Each row writes to the same path. A new object is needed, because one that already had
        // this path loaded would answer 1 and not read the new content.
        CSmil smil;
        ASSERT_GT(smil.Open(path), 1);
        QStringList ids;
        CXmlNodeList pars;
        // The nodes are expected in document order, which lets the joined ids be compared with the
        // row's list by position.
        smil.SelectNodes(QStringLiteral("//par"), pars);
        for (const CXmlNode& par : pars)
            ids.append(Id(smil, par));
        EXPECT_EQ(ids.join(QLatin1Char(',')), QString::fromUtf8(row.ids));
        // Giving ids while opening is not an edit, so merely looking at a file does not cause it
        // to be written later.
        EXPECT_FALSE(smil.IsModified());

        // Every id of the saved file is unique.
        ASSERT_EQ(smil.Save(), 1);
        // The saved file is read with the plain document class. CSmil gives missing ids itself
        // while opening and could hide what the file really holds.
        CXmlDomDoc saved;
        ASSERT_GT(saved.Load(path), 0);
        CXmlNodeList withId;
        saved.SelectNodes(QStringLiteral("//*[@id]"), withId);
        QSet<QString> unique;
        for (const CXmlNode& x : withId)
            unique.insert(saved.GetAttribute(x, QStringLiteral("id")));
        // A set drops repeated values, so the two sizes differ as soon as one id occurs twice, on
        // whatever kind of element.
        EXPECT_EQ(unique.size(), withId.size());
    }
}

// The metas, clip attributes and times are checked on the converted tree. The seq's own duration
// of 3 s differs from the 2.5 s of its clips, which shows that the total comes from the clips.
TEST_F(SmilOpenTest, Daisy2FileIsConvertedInPlaceWithoutBeingModified)
{
    const QString path =
        Write(QStringLiteral("d2.smil"),
              QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<smil><head>"
                  "<meta name=\"NCC:totalElapsedTime\" content=\"0:10:00\"/>"
                  "<meta name=\"dc:identifier\" content=\"uid-1\"/>"
                  "<meta name=\"ncc:generator\" content=\"gen\"/>"
                  "<meta name=\"dc:title\" content=\"kept\"/>"
                  "</head><body><seq dur=\"3s\">"
                  "<par endsync=\"last\" id=\"p1\"><text src=\"c.html#t1\"/>"
                  "<audio src=\"a.mp3\" clip-begin=\"npt=1.5s\" clip-end=\"npt=3.250s\" id=\"a1\"/></par>"
                  "<par endsync=\"last\" id=\"p2\"><text src=\"c.html#t2\"/>"
                  "<audio src=\"a.mp3\" clip-begin=\"npt=3.250s\" clip-end=\"npt=4s\" id=\"a2\"/></par>"
                  "</seq></body></smil>\n"));
    CSmil smil;
    ASSERT_GT(smil.Open(path), 1);
    EXPECT_FALSE(smil.IsModified());
    // The lookups use the converted names and the contents are unchanged. "dc:title" is not one of
    // the renamed metas and has to keep both name and value.
    EXPECT_EQ(smil.GetMeta(QStringLiteral("dtb:totalElapsedTime")), QStringLiteral("0:10:00"));
    EXPECT_EQ(smil.GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("uid-1"));
    EXPECT_EQ(smil.GetMeta(QStringLiteral("dtb:generator")), QStringLiteral("gen"));
    EXPECT_EQ(smil.GetMeta(QStringLiteral("dc:title")), QStringLiteral("kept"));

    CXmlNode audio;
    ASSERT_TRUE(smil.SelectSingleNode(QStringLiteral("//audio[@id='a1']"), audio));
    // Only the "npt=" prefix is dropped. The number keeps its text, so "3.250s" does not become
    // "3.25s".
    EXPECT_EQ(smil.GetAttribute(audio, QStringLiteral("clipBegin")), QStringLiteral("1.5s"));
    EXPECT_EQ(smil.GetAttribute(audio, QStringLiteral("clipEnd")), QStringLiteral("3.250s"));
    // The old attributes have to be gone, not just copied, or the clip would carry its bounds
    // twice.
    EXPECT_FALSE(smil.HasAttribute(audio, QStringLiteral("clip-begin")));
    EXPECT_FALSE(smil.HasAttribute(audio, QStringLiteral("clip-end")));

    CAudioInfoList clips;
    // With a null node the list is made for the current node, which after opening is the first
    // par.
    ASSERT_EQ(smil.GetAudioList(CXmlNode(), clips), 1);
    ASSERT_EQ(clips.GetSize(), 1);
    EXPECT_EQ(clips[0]->m_nClipBegin, 1500);
    EXPECT_EQ(clips[0]->m_nClipEnd, 3250);
    // Book time starts at the elapsed time of the meta: 0:10:00 is 600 s, so the first clip starts
    // at 600000 ms.
    EXPECT_EQ(clips[0]->m_nPosition, 600000);
    // GetNextParNode only finds the next par; the move itself is made by SetCurrentNode. The clip
    // list is reused below and has to hold p2's clip in place of p1's.
    smil.SetCurrentNode(smil.GetNextParNode());
    ASSERT_EQ(smil.GetAudioList(CXmlNode(), clips), 1);
    // The first clip lasts 3250 - 1500 = 1750 ms, so the second starts at 600000 + 1750.
    EXPECT_EQ(clips[0]->m_nPosition, 601750);
    // 1750 ms and 750 ms make 2500. The ten minutes before this file are not part of its own
    // total.
    EXPECT_EQ(smil.CalcTotalElapsedTime(), 2500);

    // A Z39.86 file passes through unchanged, and the conversion is no edit of a modified file either.
    smil.SetAttribute(audio, QStringLiteral("type"), QStringLiteral("audio/mpeg"));
    // The snapshot is taken after the edit, so the comparison below shows only what a second
    // conversion does to a tree that is already converted.
    const QString before = smil.GetXml();
    smil.ConvertDaisy2Smil(smil.GetDocumentElement());
    EXPECT_EQ(smil.GetXml(), before);
    EXPECT_TRUE(smil.IsModified());
}

// One mark of a DAISY 2 file anywhere is enough for the file to be converted, whatever its namespace; a file
// without one is left as it is.
TEST_F(SmilOpenTest, AnyOneMarkOfADaisy2FileHasItConverted)
{
    // Names are matched without regard to case, and one old attribute is enough even beside a new
    // one, as in the row with "clip-begin" and "clipEnd". An attribute with a prefix is a
    // different name: "x:clip-begin" neither starts the conversion nor changes the clip's begin.
    const struct
    {
        const char* name;
        const char* root; // the root's start tag
        // The bytes c5 bf are U+017F, the long s, which matches "s" only when case is compared by
        // Unicode rules. That literal is split after \xbf because the following "ed" are hex
        // digits and would otherwise be read as part of the escape.
        const char* head;
        // The attributes of each row describe a clip from 0 to 1 s, in the old or the new
        // spelling, so one pair of expected bounds serves converted and unconverted files alike.
        const char* audio; // the clip's attributes beside its src
        bool bConverted;
    } rows[] = {
        {"a meta of its timing only", "<smil>", "<meta name=\"NCC:TotalElapsedTime\" content=\"0:00:10\"/>",
         "clipBegin=\"0s\" clipEnd=\"1s\"", true},
        {"its identifier only", "<smil>", "<meta name=\"DC:Identifier\" content=\"u\"/>",
         "clipBegin=\"0s\" clipEnd=\"1s\"", true},
        {"its generator only", "<smil>", "<meta name=\"ncc:generator\" content=\"g\"/>",
         "clipBegin=\"0s\" clipEnd=\"1s\"", true},
        {"a name in another case beyond ASCII", "<smil>",
         "<meta name=\"ncc:totalElap\xc5\xbf"
         "edTime\" content=\"0:00:10\"/>",
         "clipBegin=\"0s\" clipEnd=\"1s\"", true},
        {"clip-begin in a Z39.86 file", "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\">",
         "<meta name=\"dtb:uid\" content=\"u\"/>", "clip-begin=\"npt=0s\" clipEnd=\"1s\"", true},
        {"clip-end only", "<smil>", "", "clipBegin=\"0s\" clip-end=\"npt=1s\"", true},
        {"a Z39.86 file", "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\">",
         "<meta name=\"dtb:uid\" content=\"u\"/><meta name=\"dtb:totalElapsedTime\" content=\"0:00:10\"/>",
         "clipBegin=\"0s\" clipEnd=\"1s\"", false},
        {"a prefixed clip-begin", "<smil xmlns:x=\"urn:x\">", "",
         "x:clip-begin=\"1s\" clipBegin=\"0s\" clipEnd=\"1s\"", false},
        {"another meta", "<smil>", "<meta name=\"dc:title\" content=\"t\"/>",
         "clipBegin=\"0s\" clipEnd=\"1s\"", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QString path =
            Write(QStringLiteral("mark.smil"),
                  QString::fromUtf8(row.root) + QStringLiteral("<head>") + QString::fromUtf8(row.head) +
                      QStringLiteral("</head><body><seq id=\"s\"><par id=\"p1\"><audio "
                                     "src=\"a.mp3\" ") +
                      QString::fromUtf8(row.audio) + QStringLiteral("/></par></seq></body></smil>"));
        CSmil smil;
        ASSERT_GT(smil.Open(path), 1);
        // Compares the answer with the row; a wrong answer for a file without a mark would make
        // later saves write it in the DAISY 2 form.
        EXPECT_EQ(smil.IsConvertedDaisy2(), row.bConverted);
        EXPECT_FALSE(smil.IsModified());
        CAudioInfoList clips;
        ASSERT_EQ(smil.GetAudioList(CXmlNode(), clips), 1);
        EXPECT_EQ(clips[0]->m_nClipBegin, 0);
        EXPECT_EQ(clips[0]->m_nClipEnd, 1000);
    }
}

// Opening another file normally writes pending edits first. A converted file is the exception: its
// edits are dropped with a trace and the file on disk stays as it was.
TEST_F(SmilOpenTest, ConvertedDaisy2FileIsNeverSavedWhenAnotherIsOpened)
{
    const QString d2 =
        Write(QStringLiteral("d2.smil"),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<!DOCTYPE smil PUBLIC \"-//W3C//DTD SMIL 1.0//EN\" "
                             "\"http://www.w3.org/TR/REC-SMIL/SMIL10.dtd\">\n"
                             "<smil><head><meta name=\"ncc:generator\" content=\"gen\"/></head>"
                             "<body><seq dur=\"1s\"><par endsync=\"last\" id=\"p1\">"
                             "<audio src=\"a.mp3\" clip-begin=\"npt=0s\" clip-end=\"npt=1s\" "
                             "id=\"a1\"/></par></seq></body></smil>\n"));
    const QString z = Write(QStringLiteral("z.smil"),
                            SmilText(QStringLiteral("<seq id=\"s\">") + Par(QStringLiteral("z1"), 0, 1000) +
                                     QStringLiteral("</seq>")));
    // Read back from disk before anything is opened, so the later comparison is between two
    // readings of the same file.
    const QString original = ReadTextFile(d2);
    CSmil smil;
    ASSERT_GT(smil.Open(d2), 1);
    EXPECT_TRUE(smil.IsConvertedDaisy2());
    // Without an edit there would be nothing to write, and the unchanged file would prove nothing.
    smil.SetAttribute(smil.GetCurrentNode(), QStringLiteral("class"), QStringLiteral("edited"));
    ASSERT_TRUE(smil.IsModified());
    const QString trace = TraceOf([&] { EXPECT_GT(smil.Open(z), 1); });
    EXPECT_EQ(ReadTextFile(d2), original) << "the DAISY 2 file is left as it was";
    EXPECT_TRUE(trace.contains(QStringLiteral("not saved"))) << trace.toStdString();
    // The answer belongs to the loaded file, so it must be reset when z.smil replaces the
    // converted one; the ordinary saving tested next depends on it.
    EXPECT_FALSE(smil.IsConvertedDaisy2());

    // A file of the system's own kind is still written before another replaces it.
    smil.SetAttribute(smil.GetCurrentNode(), QStringLiteral("class"), QStringLiteral("edited"));
    EXPECT_GT(smil.Open(d2), 1);
    // Opening d2.smil was what wrote this file; the test makes no call to Save.
    EXPECT_TRUE(ReadTextFile(z).contains(QStringLiteral("class=\"edited\"")));
}

// Clip bounds that make no clip: traced when the file is opened, and read as an empty clip.
TEST_F(SmilOpenTest, ClipsWithBadBoundsAreEmptyAndTraced)
{
    struct SRow
    {
        const char* name;
        // A missing attribute is a case of its own: it reads as -1 and is not traced, while a text
        // that does not parse is.
        const char* begin; // null: no attribute
        const char* end;
        int clipBegin;
        int clipEnd;
        bool bTraced;
    };
    // A bad clip is emptied by setting its end to its begin: "5s" to "2s" becomes 5000 to 5000. If
    // the begin does not parse, both become 0. If only the end does not parse, the begin of 1000
    // is kept for both.
    const SRow rows[] = {
        {"Good", "1.5s", "0:00:03.000", 1500, 3000, false},
        {"NoBegin", nullptr, "2s", -1, 2000, false},
        {"EndBeforeBegin", "5s", "2s", 5000, 5000, true},
        {"BeginDoesNotParse", "banana", "2s", 0, 0, true},
        {"EndDoesNotParse", "1s", "banana", 1000, 1000, true},
        {"ZeroIsAClockValue", "0:00:00", "00:00:01.250", 0, 1250, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        QString audio = QStringLiteral("<audio src=\"a.mp3\"");
        // A null begin leaves the attribute out altogether instead of writing an empty one.
        if (row.begin)
            audio += QStringLiteral(" clipBegin=\"%1\"").arg(QLatin1String(row.begin));
        audio += QStringLiteral(" clipEnd=\"%1\"/>").arg(QLatin1String(row.end));
        const QString path = Write(QStringLiteral("clip.smil"),
                                   SmilText(QStringLiteral("<seq id=\"s\"><par id=\"p1\">") + audio +
                                            QStringLiteral("</par>") + Par(QStringLiteral("p2"), 0, 500) +
                                            QStringLiteral("</seq>")));
        CSmil smil;
        // Only Open is traced here, so the message has to come from opening the file and not from
        // the reading of the clip further down.
        const QString trace = TraceOf([&] { EXPECT_GT(smil.Open(path), 1); });
        EXPECT_EQ(trace.contains(QStringLiteral("taken as empty")), row.bTraced) << trace.toStdString();
        AUDIOINFO clip;
        smil.GetNodeAudioInfo(smil.GetCurrentNode(), clip);
        EXPECT_EQ(clip.m_nClipBegin, row.clipBegin);
        EXPECT_EQ(clip.m_nClipEnd, row.clipEnd);
        // A begin of -1 counts as 0. "NoBegin" therefore lasts 2000 ms, "Good" 3000 - 1500 = 1500
        // ms, and an emptied clip 0. The 500 added below is the clip of p2.
        const int length = std::max(row.clipEnd - std::max(row.clipBegin, 0), 0);
        EXPECT_EQ(smil.CalcTotalElapsedTime(), length + 500);
        // The next clip starts where this one ended in book time.
        smil.SetCurrentNode(smil.GetNextParNode());
        smil.GetNodeAudioInfo(smil.GetCurrentNode(), clip);
        // An empty clip takes no time, so in the bad rows p2 starts at 0, as if it were the first
        // clip.
        EXPECT_EQ(clip.m_nPosition, length);
    }
}

struct SElapsedRow
{
    const char* name;
    QString elapsed; // null: no meta
    // Book time in milliseconds at which the first clip starts; the other expected times are
    // worked out from it.
    int firstStart;
};

// GoogleTest finds this function through the type's namespace and uses it to show the parameter.
// Without it the raw bytes of the struct would be printed.
void PrintTo(const SElapsedRow& row, std::ostream* os)
{
    *os << row.name;
}

// The parameter comes from WithParamInterface because SmilOpenTest already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class SmilElapsedTest : public SmilOpenTest, public ::testing::WithParamInterface<SElapsedRow>
{
};

// The three clips last 2000, 500 and 1000 ms. The second belongs to the same par as the first and
// has no clipBegin, so it runs from the start of its audio file to 500 ms.
TEST_P(SmilElapsedTest, StartTimesAreBookTime)
{
    const SElapsedRow& row = GetParam();
    const QString path = Write(
        QStringLiteral("e.smil"),
        SmilText(QStringLiteral("<seq id=\"s\"><par id=\"p1\" navRef=\"np1\"><text src=\"t.xml#a\"/>"
                                "<audio src=\"a.mp3\" clipBegin=\"0:00:01.000\" clipEnd=\"0:00:03.000\"/>"
                                "<audio src=\"a.mp3\" clipEnd=\"0:00:00.500\"/></par>"
                                "<par id=\"p2\" navRef=\"np2\"><audio src=\"a.mp3\" clipBegin=\"4s\" "
                                "clipEnd=\"5s\"/></par></seq>"),
                 QString(), row.elapsed));
    CSmil smil;
    ASSERT_GT(smil.Open(path), 1);
    CXmlNodeList audios;
    ASSERT_EQ(smil.SelectNodes(QStringLiteral("//audio"), audios), 3);
    // Each start is the one before plus the length of that clip. With the ten-minute meta they are
    // 600000, 602000 and 602500.
    const int starts[] = {row.firstStart, row.firstStart + 2000, row.firstStart + 2500};
    const char* durs[] = {"00:00:02.000", "00:00:00.500", "00:00:01.000"};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const QString startTime = smil.GetAttribute(audios[i], QStringLiteral("startTime"));
        EXPECT_FALSE(startTime.startsWith(QLatin1Char('-')));
        // The text is parsed back instead of being compared, so only the time counts here, not the
        // way it is written.
        EXPECT_EQ(smil.ParseClock(startTime), starts[i]);
        EXPECT_EQ(smil.GetAttribute(audios[i], QStringLiteral("dur")), QString::fromLatin1(durs[i]));
    }
    EXPECT_EQ(smil.CalcTotalElapsedTime(), 3500);

    // The clip bounds themselves are not inside the clip.
    QString ref;
    // Both ends are exclusive. At the start of the first clip there is no reference, and one
    // millisecond later it is p1. The point 2600 lies 100 ms into the third clip, which gives p2,
    // and 3500 is the end of the last one.
    smil.GetSmilRefAtTime(row.firstStart, ref);
    EXPECT_TRUE(ref.isEmpty()) << ref.toStdString();
    smil.GetSmilRefAtTime(row.firstStart + 1, ref);
    EXPECT_EQ(ref, smil.GetPath() + QStringLiteral("#p1"));
    smil.GetSmilRefAtTime(row.firstStart + 2600, ref);
    EXPECT_EQ(ref, smil.GetPath() + QStringLiteral("#p2"));
    smil.GetSmilRefAtTime(row.firstStart + 3500, ref);
    // The variable still held the reference to p2, so a time outside the clips has to empty it and
    // not just leave it alone.
    EXPECT_TRUE(ref.isEmpty());
}

// The lambda makes each row's name part of the test name. Such names have to be unique and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SmilElapsedTest,
                         ::testing::Values(SElapsedRow{"TenMinutes", QStringLiteral("0:10:00"), 600000},
                                           SElapsedRow{"NoMeta", QString(), 0},
                                           SElapsedRow{"EmptyMeta", QStringLiteral(""), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The audio engine's marks as the audio control will give them.
class CFakeMarks : public CAudioMarks
{
public:
    // The object registers itself for its lifetime and takes itself out again in the destructor,
    // so no pointer to a destroyed local is left behind for later tests.
    CFakeMarks() { SetAudioMarks(this); }
    ~CFakeMarks() override { SetAudioMarks(nullptr); }
    // Records the question and gives the prepared answer, so a test can check both what was asked
    // and what was made of the reply.
    int FindMark(int buffer, quint32 mask, int beginMs, int endMs) override
    {
        m_asked.push_back({buffer, mask, beginMs, endMs});
        return m_answer;
    }
    struct SAsk
    {
        int buffer;
        quint32 mask;
        int begin;
        int end;
    };
    std::vector<SAsk> m_asked;
    // What the next questions are answered with. The table below uses 0 for no mark and -1 for no
    // engine.
    int m_answer = 0;
};

TEST_F(SmilOpenTest, ClipsTakeTheMarkAtTheirBegin)
{
    // The first clip begins at 3 ms, closer to the start than the 5 ms margin, so that the lower
    // limit of the search comes into play.
    const QString path = Write(QStringLiteral("m.smil"),
                               SmilText(QStringLiteral("<seq id=\"s\">") + Par(QStringLiteral("p1"), 3, 900) +
                                        Par(QStringLiteral("p2"), 900, 2000) + QStringLiteral("</seq>")));
    CSmil smil;
    ASSERT_GT(smil.Open(path), 1);
    {
        AUDIOINFO clip;
        // This has to run before the fake is constructed below, while no marks are registered.
        smil.GetNodeAudioInfo(smil.GetCurrentNode(), clip, -1);
        EXPECT_EQ(clip.m_dwMarkType, 0u) << "no engine, no mark";
    }
    CFakeMarks marks;
    struct SRow
    {
        const char* name;
        int buffer;
        int answer;
        quint32 markType;
        size_t asked;
    };
    // A buffer of -1 means that no question is asked at all, even with an answer ready. An answer
    // of -1 must end up as mark type 0 and not as the large number it would become in an unsigned
    // field.
    const SRow rows[] = {
        {"NoBufferAsksNothing", -1, 0x20, 0, 0},
        {"HeadingMark", 4, 0x20, 0x20, 1},
        {"NoMark", 4, 0, 0, 1},
        {"NoEngine", 4, -1, 0, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The fake outlives the rows, so earlier questions have to be cleared for the count to be
        // that of this row.
        marks.m_asked.clear();
        marks.m_answer = row.answer;
        CAudioInfoList clips;
        ASSERT_EQ(smil.GetAudioList(CXmlNode(), clips, row.buffer), 1);
        EXPECT_EQ(clips[0]->m_nBuffer, row.buffer);
        EXPECT_EQ(clips[0]->m_dwMarkType, row.markType);
        // This has to be an ASSERT because the checks below read the first element.
        ASSERT_EQ(marks.m_asked.size(), row.asked);
        if (row.asked)
        {
            // 5 ms either side of the begin, never below 0.
            EXPECT_EQ(marks.m_asked[0].buffer, 4);
            // The begin is 3, so the search runs from 3 - 5, raised to 0, up to 3 + 5 = 8.
            EXPECT_EQ(marks.m_asked[0].mask, 0x7FE1u);
            EXPECT_EQ(marks.m_asked[0].begin, 0);
            EXPECT_EQ(marks.m_asked[0].end, 8);
        }
    }
}

} // namespace
