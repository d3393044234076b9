#include "production/distribution/distbuild.h"
#include "production/productiontools.h"
#include "production/text/narration.h"
#include "production/validate/nlsmd5.h"

#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/package/manifestlist.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "platform/audio/fakeaudioengine.h"
#include "platform/file/safefilewriter.h"
#include "tests/document/book/cliptimesbook.h"
#include "tests/document/book/doctestutil.h"
#include "tests/document/book/smallbook.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <vector>

namespace
{

// ---- Derived values ---------------------------------------------------------------------------------------

TEST(CDistributionBuildPlan, DerivedFromThePageFields)
{
    struct SRow
    {
        const char* name;
        std::function<void(SBuildPageFields&)> edit;
        std::function<void(const SBuildPlan&)> check;
    };
    const SRow rows[] = {
        {"book.opf names every file",
         [](SBuildPageFields& f) { f.m_strFilePrefix = QStringLiteral("book.opf"); },
         [](const SBuildPlan& p)
         {
             EXPECT_EQ(p.strPrefix, QStringLiteral("book"));
             EXPECT_EQ(p.PackagePath(), QStringLiteral("/out/book.opf"));
             EXPECT_EQ(p.NcxPath(), QStringLiteral("/out/book.ncx"));
             EXPECT_EQ(p.TextPath(), QStringLiteral("/out/book.xml"));
             EXPECT_EQ(p.HeadingsPath(), QStringLiteral("/out/bookhdgs.mp3"));
             EXPECT_EQ(p.AudioPath(p.strDestination, 1), QStringLiteral("/out/book-0001.mp3"));
             EXPECT_EQ(p.audio.strMediaType, QStringLiteral("audio/mpeg"));
         }},
        {"SMIL of 100 KB", [](SBuildPageFields& f) { f.m_nMaxSmilFileSize = 100; },
         [](const SBuildPlan& p) { EXPECT_EQ(p.nMaxSmilBytes, 95 * 1024); }},
        {"SMIL of 10 KB", [](SBuildPageFields& f) { f.m_nMaxSmilFileSize = 10; },
         [](const SBuildPlan& p) { EXPECT_EQ(p.nMaxSmilBytes, 9 * 1024); }},
        {"SMIL not divided",
         [](SBuildPageFields& f)
         {
             f.m_bDivideSmil = false;
             f.m_nMaxSmilFileSize = 100;
         },
         [](const SBuildPlan& p)
         {
             EXPECT_EQ(p.nMaxSmilBytes, 0);
             EXPECT_EQ(p.nDivideLevel, 2);
         }},
        {"nothing divided",
         [](SBuildPageFields& f)
         {
             f.m_bDivideSmil = false;
             f.m_bDivideAudio = false;
         },
         [](const SBuildPlan& p)
         {
             EXPECT_EQ(p.nDivideLevel, 0);
             EXPECT_EQ(p.nMaxAudioMinutes, 0);
         }},
        {"no type chosen", [](SBuildPageFields& f) { f.m_nDtbType = -1; },
         [](const SBuildPlan& p)
         {
             EXPECT_EQ(p.strBookType, QStringLiteral("audioOnly"));
             EXPECT_FALSE(p.bAudioType);
             EXPECT_FALSE(p.bText);
         }},
        {"textNCX", [](SBuildPageFields& f) { f.m_nDtbType = 4; },
         [](const SBuildPlan& p)
         {
             EXPECT_EQ(p.strBookType, QStringLiteral("textNCX"));
             EXPECT_FALSE(p.bAudioType);
             EXPECT_TRUE(p.bText);
         }},
        {"uncompressed output", [](SBuildPageFields& f) { f.m_nEncoder = -1; },
         [](const SBuildPlan& p)
         {
             EXPECT_EQ(p.HeadingsPath(), QStringLiteral("/out/copyhdgs.wav"));
             EXPECT_EQ(p.audio.strMediaType, QStringLiteral("audio/x-wav"));
             EXPECT_EQ(p.audio.strAudioFormat, QStringLiteral("wav"));
             EXPECT_EQ(p.audio.nEngineEncoder, -1);
             EXPECT_EQ(p.audio.dSizingKbps, 48.0);
         }},
        {"AMR-WB+ sizes at 24 kbit/s", [](SBuildPageFields& f) { f.m_nEncoder = 2; },
         [](const SBuildPlan& p) { EXPECT_EQ(p.audio.dSizingKbps, 24.0); }},
        {"a relative output path lies in the book folder",
         [](SBuildPageFields& f) { f.m_strDestination = QStringLiteral("dist/../copy"); },
         [](const SBuildPlan& p)
         {
             EXPECT_EQ(p.strDestination, QStringLiteral("/books/b/copy/"));
             EXPECT_EQ(p.strLogPath, QStringLiteral("/books/b/BuildLog.txt"));
         }},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        SBuildPageFields fields;
        fields.m_bDivideSmil = true;
        fields.m_bDivideAudio = true;
        fields.m_nLevel = 2;
        fields.m_nMaxAudioFileSize = 30;
        fields.m_nBitRate = 48;
        fields.m_nDtbType = 2;
        fields.m_strFilePrefix = QStringLiteral("copy");
        fields.m_strDestination = QStringLiteral("/out");
        row.edit(fields);
        row.check(SBuildPlan::Derive(fields, QStringLiteral("/books/b/")));
    }
}

TEST(CDistributionBuildPlan, ItemsTheCopyDrops)
{
    const struct
    {
        const char* id;
        const char* type;
        bool bDropped;
    } rows[] = {
        {"NCX", "application/x-dtbncx+xml", true},
        {"ncx", "text/css", true},
        {"a", "Audio/MP3", true},
        {"a", "audio/x-wav", true},
        {"s", "application/smil", true},
        {"t", "application/x-dtbook+xml", true},
        {"t", "text/xml", true},
        {"css", "text/css", false},
        {"res", "application/x-dtbresource+xml", false},
        {"img", "image/png", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CDistributionBuild::IsDroppedFromCopy(QLatin1String(row.id), QLatin1String(row.type)),
                  row.bDropped)
            << row.id << ' ' << row.type;
}

TEST(CDistributionBuildPlan, VolumeTimeLimit)
{
    const qint64 room = 650LL * 1048576 - 1000000;
    EXPECT_EQ(CDistributionBuild::VolumeTimeLimit(room, 48), 113429);
    EXPECT_EQ(CDistributionBuild::VolumeTimeLimit(room, 24.0), 226858);
    EXPECT_EQ(CDistributionBuild::VolumeTimeLimit(0, 48), 0);
    EXPECT_EQ(CDistributionBuild::VolumeTimeLimit(-5, 48), 0);
}

TEST(CDistributionBuildPlan, VolumesForBooksLongerThanTheLimit)
{
    // The book's length in whole seconds, rounded, against the limit of 650 MB less 1,000,000 bytes at
    // 48 kbit/s.
    const struct
    {
        qint64 totalMs;
        bool bVolumes;
    } rows[] = {
        {113429400, false}, {113429499, false}, {113429500, true}, {113429600, true}, {0, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CDistributionBuild::NeedsVolumes(row.totalMs, 113429), row.bVolumes) << row.totalMs;
}

TEST(CDistributionBuildRules, TheHeadingRule)
{
    const struct
    {
        const char* name;
        bool bInNcx;
        int level;
        const char* previousId;
        int divideLevel;
        bool bDivides;
    } rows[] = {
        {"a chapter after another point", true, 1, "n1", 1, true},
        {"the first point, its own previous one", true, 1, "n2", 1, false},
        {"a section below the level", true, 2, "n1", 1, false},
        {"a section at the level", true, 2, "n1", 2, true},
        {"a chapter above the level", true, 1, "n1", 3, true},
        {"a paragraph outside the NCX", false, 1, "n1", 1, false},
        {"nothing divided", true, 1, "n1", 0, false},
    };
    for (const auto& row : rows)
    {
        CNavPoint point;
        point.m_bstrId = QStringLiteral("n2");
        point.m_bInNcx = row.bInNcx;
        point.m_nLevel = row.level;
        EXPECT_EQ(CDistributionBuild::HeadingDivides(point, QLatin1String(row.previousId), row.divideLevel),
                  row.bDivides)
            << row.name;
    }
}

TEST(CDistributionBuildRules, OutputFoldersAndPrefixes)
{
    auto dir = MakeTestDir();
    const QString root = dir->path() + QLatin1Char('/');
    const QString book = root + QStringLiteral("shelf/book/");
    ASSERT_TRUE(QDir().mkpath(book));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("shelf"), root + QStringLiteral("link")));
    ASSERT_TRUE(WriteTextFile(root + QStringLiteral("file"), QStringLiteral("x")));
    const struct
    {
        const char* name;
        QString destination;
        bool bRefused;
    } rows[] = {
        {"the book folder", book, true},
        {"the book folder without its slash", root + QStringLiteral("shelf/book"), true},
        {"its parent", root + QStringLiteral("shelf/"), true},
        {"its parent through a link", root + QStringLiteral("link/"), true},
        {"the root", QStringLiteral("/"), true},
        {"a file", root + QStringLiteral("file/"), true},
        {"a new folder in a missing one", root + QStringLiteral("missing/copy/"), true},
        {"empty", QString(), true},
        {"a new folder inside the book", book + QStringLiteral("distribution/"), false},
        {"a sibling", root + QStringLiteral("shelf/copy/"), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(!CheckBuildDestination(book, row.destination).isEmpty(), row.bRefused) << row.name;
    for (const char* prefix : {"", "a/b", "..", "a\\b"})
        EXPECT_FALSE(CheckFilePrefix(QLatin1String(prefix)).isEmpty()) << prefix;
    EXPECT_TRUE(CheckFilePrefix(QStringLiteral("book")).isEmpty());
    EXPECT_TRUE(CheckEncoder(1).isEmpty());
    EXPECT_FALSE(CheckEncoder(2).isEmpty());
}

// ---- The operations of the conversion ---------------------------------------------------------------------

// The conversion's own operations, open to the tests.
class CBuildOperations : public CDistributionBuild
{
public:
    using CDistributionBuild::CopyClipToBuffer;
    using CDistributionBuild::DeleteUnlistedFiles;
    using CDistributionBuild::FindParForTarget;
    using CDistributionBuild::IsAnnouncementFile;
    using CDistributionBuild::LinkSmilFiles;
    using CDistributionBuild::RetargetNavPoint;
};

TEST(CDistributionBuildRules, VolumeAndAudioMinutes)
{
    // Volumes: what fits stays below the limit.
    EXPECT_TRUE(CDistributionBuild::FitsVolume(60, 39, 100));
    EXPECT_FALSE(CDistributionBuild::FitsVolume(60, 40, 100));
    EXPECT_TRUE(CDistributionBuild::FitsVolume(0, 99, 100));

    // Audio files: whole minutes rounded from whole seconds, reaching the limit starts a new file.
    const struct
    {
        qint64 outputMs;
        qint64 clipMs;
        int maxMinutes;
        bool bNewFile;
    } rows[] = {
        {28 * 60000, 90000, 30, true},         // 28 + 2 reaches 30
        {28 * 60000, 29000, 30, false},        // a clip under half a minute counts as none
        {27 * 60000, 90000, 30, false},        // 27 + 2
        {28 * 60000 + 30000, 60000, 30, true}, // 28.5 minutes round up to 29
        {0, 40 * 60000, 30, false},            // an empty file takes any clip
        {28 * 60000, 90000, 0, false},         // no limit
    };
    for (const auto& row : rows)
        EXPECT_EQ(CDistributionBuild::ReachesAudioMinutes(row.outputMs, row.clipMs, row.maxMinutes),
                  row.bNewFile)
            << row.outputMs << " + " << row.clipMs << " against " << row.maxMinutes;
}

TEST(CDistributionBuildOperations, AContinuationParTakesTheLowestFreeParNumber)
{
    const QString body = QStringLiteral(
        "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head/><body><seq id=\"s\">%1</seq></body></smil>");
    CSmil input;
    ASSERT_TRUE(input.LoadXml(body.arg(QStringLiteral("<par id=\"p9\"/>"))));
    CSmil output;
    ASSERT_TRUE(output.LoadXml(body.arg(QStringLiteral("<par id=\"par_0001\"/><par id=\"par_0003\"/>"))));
    QHash<QString, CXmlNode> copies;
    CNavMap map;
    map.SetRootNavPoint(std::make_unique<CNavPoint>());
    CNavPoint* point = map.AppendNavPoint(std::make_unique<CNavPoint>());
    point->m_pParent = map.GetRootNavPoint();
    point->m_bstrContent = QStringLiteral("a.smil#p9");

    const CXmlNode par = CBuildOperations::FindParForTarget(point, input, output, true, copies);
    ASSERT_TRUE(par);
    EXPECT_EQ(output.GetAttribute(par, QStringLiteral("id")), QStringLiteral("par_0002"));
    EXPECT_EQ(output.GetCurrentNode(), par);
    EXPECT_EQ(output.GetParentNode(par), output.GetTopContainer());
    // The next one goes past the numbers taken.
    const CXmlNode next = CBuildOperations::FindParForTarget(point, input, output, true, copies);
    ASSERT_TRUE(next);
    EXPECT_EQ(output.GetAttribute(next, QStringLiteral("id")), QStringLiteral("par_0004"));
}

TEST(CDistributionBuildOperations, AParGoesBesideTheParBeforeWhoseClipSeqHasTheIdOfItsFilesSeq)
{
    // The copy gave the seq of a par's two clips the id that the main seq of the book's next file has.
    CSmil input;
    ASSERT_TRUE(input.LoadXml(QStringLiteral("<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head/><body>"
                                             "<seq id=\"seq_0002\"><par id=\"p2\"/></seq></body></smil>")));
    CSmil output;
    ASSERT_TRUE(output.LoadXml(QStringLiteral(
        "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head/><body><seq id=\"seq_0001\"><par id=\"p1\">"
        "<seq id=\"seq_0002\"><audio src=\"a.mp3\"/><audio "
        "src=\"b.mp3\"/></seq></par></seq></body></smil>")));
    QHash<QString, CXmlNode> copies;
    CNavMap map;
    map.SetRootNavPoint(std::make_unique<CNavPoint>());
    CNavPoint* point = map.AppendNavPoint(std::make_unique<CNavPoint>());
    point->m_pParent = map.GetRootNavPoint();
    point->m_bstrContent = QStringLiteral("b.smil#p2");

    const CXmlNode par = CBuildOperations::FindParForTarget(point, input, output, false, copies);
    ASSERT_TRUE(par);
    EXPECT_EQ(output.GetAttribute(par, QStringLiteral("id")), QStringLiteral("p2"));
    EXPECT_EQ(output.GetParentNode(par), output.GetTopContainer());
}

TEST(CDistributionBuildOperations, AnEscapableSeqWhoseParsAreRenamedEndsAtItsOwnLastPar)
{
    // The second SMIL file of a book uses the ids of the first, whose copy is in the output already.
    const QString body = QStringLiteral("<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head/><body><seq "
                                        "id=\"main\">%1</seq></body></smil>");
    CSmil input;
    ASSERT_TRUE(input.LoadXml(body.arg(QStringLiteral(
        "<seq id=\"n1\" class=\"note\" customTest=\"note\" end=\"DTBuserEscape;p2.end\" fill=\"remove\">"
        "<par id=\"p1\"/><par id=\"p2\"/></seq>"))));
    CSmil output;
    ASSERT_TRUE(output.LoadXml(body.arg(QStringLiteral("<par id=\"p1\"/><par id=\"p2\"/>"))));
    QHash<QString, CXmlNode> copies;
    CNavMap map;
    map.SetRootNavPoint(std::make_unique<CNavPoint>());
    const auto point = [&](const char* content)
    {
        CNavPoint* made = map.AppendNavPoint(std::make_unique<CNavPoint>());
        made->m_pParent = map.GetRootNavPoint();
        made->m_bstrContent = QLatin1String(content);
        return made;
    };

    const CXmlNode seq = CBuildOperations::FindParForTarget(point("b.smil#n1"), input, output, false, copies);
    ASSERT_TRUE(seq);
    EXPECT_EQ(output.GetAttribute(seq, QStringLiteral("end")), QStringLiteral("DTBuserEscape;p2.end"));
    EXPECT_EQ(output.GetAttribute(output.GetCurrentNode(), QStringLiteral("id")), QStringLiteral("par_0001"));
    // Its last par, renamed as it joins the seq, is the one the seq now ends at.
    const CXmlNode container =
        CBuildOperations::FindParForTarget(point("b.smil#p2"), input, output, false, copies);
    ASSERT_TRUE(container);
    const QString last = output.GetAttribute(output.GetCurrentNode(), QStringLiteral("id"));
    EXPECT_NE(last, QStringLiteral("p2"));
    EXPECT_EQ(output.GetParentNode(output.GetCurrentNode()), seq);
    EXPECT_EQ(output.GetAttribute(seq, QStringLiteral("end")),
              QStringLiteral("DTBuserEscape;%1.end").arg(last));
}

TEST(CDistributionBuildOperations, TheParsOfAFileGoBesideWhatItsOwnIdsNameNotAnotherFilesSeqOfTheSameId)
{
    // Two files of a book copied into one SMIL file: the first holds a note reference's seq "s2", which is
    // the id of the second file's main seq. The second file's pars follow the first file's, not inside its
    // note.
    const QString body =
        QStringLiteral("<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head/><body>%1</body></smil>");
    CSmil first;
    ASSERT_TRUE(
        first.LoadXml(body.arg(QStringLiteral("<seq id=\"s1\"><seq id=\"s2\"><par id=\"r\"/><par id=\"n\" "
                                              "class=\"note\"/></seq><par id=\"a\"/></seq>"))));
    first.SetPath(QStringLiteral("/b/one.smil"));
    CSmil second;
    ASSERT_TRUE(
        second.LoadXml(body.arg(QStringLiteral("<seq id=\"s2\"><par id=\"c\"/><par id=\"d\"/></seq>"))));
    second.SetPath(QStringLiteral("/b/two.smil"));
    CSmil output;
    ASSERT_TRUE(output.LoadXml(body.arg(QStringLiteral("<seq id=\"s1\"/>"))));
    QHash<QString, CXmlNode> copies;
    CNavMap map;
    map.SetRootNavPoint(std::make_unique<CNavPoint>());
    const auto place = [&](CSmil& input, const char* content)
    {
        CNavPoint* point = map.AppendNavPoint(std::make_unique<CNavPoint>());
        point->m_pParent = map.GetRootNavPoint();
        point->m_bstrContent = QLatin1String(content);
        return CBuildOperations::FindParForTarget(point, input, output, false, copies);
    };
    ASSERT_TRUE(place(first, "one.smil#s2"));
    ASSERT_TRUE(place(first, "one.smil#n"));
    ASSERT_TRUE(place(first, "one.smil#a"));
    ASSERT_TRUE(place(second, "two.smil#c"));
    ASSERT_TRUE(place(second, "two.smil#d"));
    // In reading order: the note's seq with its reference and note, then the first file's par, then the
    // second file's, beside it.
    QStringList order;
    for (CXmlNode x = output.GetTopContainer(); x; x = output.GetNextElement(x))
        if (output.IsElementNamed(x, "par") || output.IsElementNamed(x, "seq"))
            order.append(output.GetLocalName(output.GetParentNode(x)) + QLatin1Char('/') +
                         output.GetLocalName(x) + QLatin1Char(':') +
                         output.GetAttribute(x, QStringLiteral("id")));
    EXPECT_EQ(order, (QStringList{QStringLiteral("body/seq:s1"), QStringLiteral("seq/seq:s2"),
                                  QStringLiteral("seq/par:r"), QStringLiteral("seq/par:n"),
                                  QStringLiteral("seq/par:a"), QStringLiteral("seq/par:c"),
                                  QStringLiteral("seq/par:d")}));
    const CXmlNode noteSeq = output.FindElementByAttribute("id", QStringLiteral("s2"));
    for (const char* id : {"a", "c", "d"})
        EXPECT_EQ(output.GetParentNode(output.FindElementByAttribute("id", QLatin1String(id))),
                  output.GetTopContainer())
            << id;
    EXPECT_EQ(output.GetParentNode(output.FindElementByAttribute("id", QStringLiteral("n"))), noteSeq);
}

TEST(CDistributionBuildOperations, AnnouncementFilesByTheirWholeName)
{
    const struct
    {
        const char* path;
        bool bAnnouncement;
    } rows[] = {
        {"/books/b/bookann.wav", true},      {"/books/b/BOOKANN.MP3", true},
        {"/books/b/bookann-0001.wav", true}, {"/books/b/joann.wav", false},
        {"/home/ann.lee/book.wav", false},   {"/books/b/bookann.wav.bak", false},
        {"/books/b/otherann.wav", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CBuildOperations::IsAnnouncementFile(QLatin1String(row.path), QStringLiteral("book")),
                  row.bAnnouncement)
            << row.path;
}

// The links of the copy's SMIL files once all are written: a note reference's link leads to its note in the
// file that holds it, also when the note fell into the next file (or volume); a link to nothing the copy
// holds, and an external one, give way to their audio.
TEST(CDistributionBuildOperations, LinksLeadToTheFileThatHoldsTheirTarget)
{
    const QString copy = MakeTestFolder(QStringLiteral("build-links")) + QLatin1Char('/');
    const auto smil = [](const QString& body)
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head/><body>"
                              "<seq id=\"mseq\">%1</seq></body></smil>\n")
            .arg(body);
    };
    const auto par = [](const char* id, const char* href, const char* external = "false")
    {
        const QString audio = QStringLiteral("<audio src=\"a.mp3\" clipBegin=\"0s\" clipEnd=\"1s\"/>");
        return QStringLiteral("<par id=\"%1\">%2</par>")
            .arg(QLatin1String(id), href ? QStringLiteral("<a external=\"%1\" href=\"%2\">%3</a>")
                                               .arg(QLatin1String(external), QLatin1String(href), audio)
                                         : audio);
    };
    ASSERT_TRUE(WriteTextFile(copy + QStringLiteral("b-0001.smil"),
                              smil(par("own", "#here") + par("here", nullptr) + par("across", "#note") +
                                   par("renamed", "a-0003.smil#note") + par("gone", "#nowhere") +
                                   par("out", "http://example.org/x.smil#note", "true"))));
    ASSERT_TRUE(WriteTextFile(
        copy + QStringLiteral("b-0002.smil"),
        smil(QStringLiteral("<seq id=\"note\" class=\"note\">%1</seq>").arg(par("n1", nullptr)))));
    EXPECT_EQ(CBuildOperations::LinkSmilFiles(
                  {copy + QStringLiteral("b-0001.smil"), copy + QStringLiteral("b-0002.smil")}),
              QString());

    CSmil first;
    ASSERT_TRUE(first.Load(copy + QStringLiteral("b-0001.smil")));
    const struct
    {
        const char* par;
        const char* href; // null: no link left around the audio
    } rows[] = {
        {"own", "#here"}, {"across", "b-0002.smil#note"}, {"renamed", "b-0002.smil#note"}, {"gone", nullptr},
        {"out", nullptr},
    };
    for (const auto& row : rows)
    {
        const CXmlNode node = first.FindElementByAttribute("id", QLatin1String(row.par));
        ASSERT_TRUE(node) << row.par;
        const CXmlNode link = first.FirstChildElement(node, "a");
        EXPECT_EQ(link ? first.GetAttribute(link, QStringLiteral("href")) : QString(),
                  row.href ? QLatin1String(row.href) : QString())
            << row.par;
        // The audio is kept either way, inside the link or in its place.
        const CXmlNode holder = link ? link : node;
        EXPECT_TRUE(first.FirstChildElement(holder, "audio")) << row.par;
    }
}

TEST(CDistributionBuildOperations, TheCleanUpKeepsWhatThePackageListsByItsPath)
{
    const QString copy = MakeTestFolder(QStringLiteral("build-cleanup")) + QLatin1Char('/');
    for (const char* file : {"book-0001.mp3", "m01/book-0001.mp3", "m01/stray.mp3", "images/pic.jpg",
                             "extra.css", "style/pic.jpg", "book.opf"})
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(copy + QLatin1String(file)).absolutePath()));
        ASSERT_TRUE(WriteFileBytes(copy + QLatin1String(file), "x"));
    }
    CDTBook3Package package;
    ASSERT_TRUE(package.LoadXml(QStringLiteral(
        "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\"><manifest>"
        "<item id=\"opf\" href=\"book.opf\" media-type=\"text/xml\"/>"
        "<item id=\"a\" href=\"book-0001.mp3\" media-type=\"audio/mpeg\"/>"
        "<item id=\"i\" href=\"images/pic.jpg\" media-type=\"image/jpeg\"/></manifest></package>")));
    QStringList deleted =
        CBuildOperations::DeleteUnlistedFiles(copy, package, {copy, copy + QStringLiteral("m01/")});
    deleted.sort();
    EXPECT_EQ(deleted, (QStringList{QStringLiteral("extra.css"), QStringLiteral("m01/stray.mp3"),
                                    QStringLiteral("style/pic.jpg")}));
    for (const char* kept : {"book-0001.mp3", "m01/book-0001.mp3", "images/pic.jpg", "book.opf"})
        EXPECT_TRUE(QFileInfo::exists(copy + QLatin1String(kept))) << kept;
}

TEST(CDistributionBuildOperations, ANavPointRetargetedToTheCopysSmilFile)
{
    CNavMap map;
    map.SetRootNavPoint(std::make_unique<CNavPoint>());
    CNavPoint* point = map.AppendNavPoint(std::make_unique<CNavPoint>());
    point->m_bstrId = QStringLiteral("n7");
    point->m_bstrContent = QStringLiteral("chapter.smil#par_0007");
    point->m_label.m_audio.m_bstrSrc = QStringLiteral("/copy/bookhdgs.mp3");
    point->m_label.m_audio.m_nClipEnd = 900;
    CBuildOperations::RetargetNavPoint(QStringLiteral("n7"), map, QStringLiteral("/copy/m02/book-0003.smil"));
    EXPECT_EQ(point->m_bstrContent, QStringLiteral("book-0003.smil#par_0007"));
    EXPECT_EQ(point->m_label.m_audio.m_bstrSrc, QStringLiteral("/copy/m02/bookhdgs.mp3"));
    // An unknown id changes nothing.
    CBuildOperations::RetargetNavPoint(QStringLiteral("n8"), map, QStringLiteral("/copy/book-0004.smil"));
    EXPECT_EQ(point->m_bstrContent, QStringLiteral("book-0003.smil#par_0007"));
}

// ---- Builds of a small book -------------------------------------------------------------------------------

const char kPackage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE package PUBLIC "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN" "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd">
<package xmlns="http://openebook.org/namespaces/oeb-package/1.0/" unique-identifier="uid">
  <metadata>
    <dc-metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:oebpackage="http://openebook.org/namespaces/oeb-package/1.0/">
      <dc:Title>Tiny Book</dc:Title>
      <dc:Identifier id="uid">TINY-1</dc:Identifier>
      <dc:Format>ANSI/NISO Z39.86-2005</dc:Format>
      <dc:Language>en</dc:Language>
      <dc:Date>2025-01-01</dc:Date>
      <dc:Publisher>Test press</dc:Publisher>
    </dc-metadata>
    <x-metadata>
      <meta name="dtb:multimediaType" content="audioFullText"/>
      <meta name="dtb:totalTime" content="0:00:03.000"/>
      <meta name="dtb:audioFormat" content="mp3"/>
    </x-metadata>
  </metadata>
  <manifest>
    <item id="opf" href="book.opf" media-type="text/xml"/>
    <item id="ncx" href="book.ncx" media-type="application/x-dtbncx+xml"/>
    <item id="dtbook" href="book.xml" media-type="application/x-dtbook+xml"/>
    <item id="smil1" href="a.smil" media-type="application/smil"/>
    <item id="audio1" href="a.mp3" media-type="audio/mpeg"/>
    <item id="hdgs" href="bookhdgs.mp3" media-type="audio/mpeg"/>
    <item id="css" href="style/book.css" media-type="text/css"/>
%1  </manifest>
  <spine>
    <itemref idref="smil1"/>
  </spine>
</package>
)";

const char kNcx[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "ncx-2005-1.dtd">
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1" xml:lang="en">
  <head>
    <meta name="dtb:uid" content="TINY-1"/>
    <meta name="dtb:depth" content="1"/>
    <meta name="dtb:totalPageCount" content="0"/>
    <meta name="dtb:maxPageNumber" content="0"/>
  </head>
  <docTitle><text>Tiny Book</text><audio src="a.mp3" clipBegin="0:00:00.000" clipEnd="0:00:01.000"/></docTitle>
  <navMap>
    <navPoint id="n1" class="h1" playOrder="1">
      <navLabel><text>Chapter one</text><audio src="bookhdgs.mp3" clipBegin="0:00:00.000" clipEnd="0:00:01.000"/></navLabel>
      <content src="a.smil#p1"/>
    </navPoint>
    <navPoint id="n2" class="h1" playOrder="2">
      <navLabel><text>Chapter two</text><audio src="a.mp3" clipBegin="0:00:01.500" clipEnd="0:00:03.000"/></navLabel>
      <content src="a.smil#p2"/>
    </navPoint>
  </navMap>
</ncx>
)";

const char kSmil[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE smil PUBLIC "-//NISO//DTD dtbsmil 2005-2//EN" "http://www.daisy.org/z3986/2005/dtbsmil-2005-2.dtd">
<smil xmlns="http://www.w3.org/2001/SMIL20/">
  <head>
    <meta name="dtb:uid" content="TINY-1"/>
    <meta name="dtb:generator" content="test"/>
    <meta name="dtb:totalElapsedTime" content="0:00:00"/>
  </head>
  <body>
    <seq id="s1" dur="0:00:03.000" fill="remove">
      <par id="p1"><text src="book.xml#t1"/><audio src="a.mp3" clipBegin="0:00:00.000" clipEnd="0:00:01.500"/></par>
      <par id="p2"><text src="book.xml#t2"/><audio src="a.mp3" clipBegin="0:00:01.500" clipEnd="0:00:03.000"/></par>
    </seq>
  </body>
</smil>
)";

const char kText[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE dtbook PUBLIC "-//NISO//DTD dtbook 2005-2//EN" "http://www.daisy.org/z3986/2005/dtbook-2005-2.dtd">
<dtbook xmlns="http://www.daisy.org/z3986/2005/dtbook/" version="2005-2" xml:lang="en">
  <head>
    <meta name="dtb:uid" content="TINY-1"/>
    <meta name="dc:Title" content="Tiny Book"/>
  </head>
  <book>
    <bodymatter>
      <level1>
        <h1 id="t1" smilref="a.smil#p1">Chapter one</h1>
        <p id="t2" smilref="a.smil#p2">Chapter two.</p>
      </level1>
    </bodymatter>
  </book>
</dtbook>
)";

// A medium that holds s_nLimit seconds of audio, 3 unless a test sets it: the tiny book's two pars of 1.5 s
// (2 s each, rounded) need two volumes.
class CTinyVolumeBuild : public CDistributionBuild
{
public:
    using CDistributionBuild::CDistributionBuild;
    static inline qint64 s_nLimit = 3;

protected:
    EStep ConvertNavPoints() override
    {
        m_nVolumeTimeLimit = s_nLimit;
        const QString first = m_plan.strDestination + QStringLiteral("m01/");
        if (!QDir().mkpath(first))
            return EStep::Failed;
        m_volumeFolders.append(first);
        m_nVolume = 1;
        m_strOutputAudioPath = m_plan.AudioPath(first, 1);
        return CDistributionBuild::ConvertNavPoints();
    }
};

// Every audio and text src of a SMIL, NCX or package file that does not name a file beside it; the hrefs of a
// package also.
QStringList MissingReferences(const QString& path)
{
    const QString text = ReadTextFile(path);
    QStringList missing;
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    static const QRegularExpression reference(
        QStringLiteral("<(audio|text|content|item)[^>]* (src|href)=\"([^\"#]+)"));
    for (auto match = reference.globalMatch(text); match.hasNext();)
    {
        const QString file = match.next().captured(3);
        if (!QFileInfo::exists(folder + file))
            missing.append(file);
    }
    return missing;
}

// The references of a file of the copy that do not resolve: every audio and text src names a file beside
// it, every content src and smilref a SMIL file there or in one of the other folders, a fragment an id in
// that file, and the end of an escapable seq an id in its own file.
QStringList UnresolvedReferences(const QString& path, const QStringList& otherFolders)
{
    static const QRegularExpression reference(QStringLiteral(
        "<(audio|text|content)[^>]* src=\"([^\"#]+)(?:#([^\"]*))?\"|(smilref)=\"([^\"#]+)#([^\"]*)\""));
    static const QRegularExpression escape(QStringLiteral(" end=\"DTBuserEscape;([^\"]*)\\.end\""));
    const QString own = QFileInfo(path).absolutePath() + QLatin1Char('/');
    const QString text = ReadTextFile(path);
    QStringList unresolved;
    for (auto match = escape.globalMatch(text); match.hasNext();)
    {
        const QString id = match.next().captured(1);
        if (!text.contains(QStringLiteral(" id=\"%1\"").arg(id)))
            unresolved.append(QStringLiteral("end ") + id);
    }
    for (auto match = reference.globalMatch(text); match.hasNext();)
    {
        const QRegularExpressionMatch found = match.next();
        const int at = found.captured(1).isEmpty() ? 4 : 1;
        const QString kind = found.captured(at);
        const QString file = found.captured(at + 1);
        const QString fragment = found.captured(at + 2);
        QStringList folders = {own};
        if (kind == QLatin1String("content") || kind == QLatin1String("smilref"))
            folders += otherFolders;
        QString target;
        for (const QString& folder : folders)
            if (target.isEmpty() && QFileInfo::exists(folder + file))
                target = folder + file;
        if (target.isEmpty() || (!fragment.isEmpty() &&
                                 !ReadTextFile(target).contains(QStringLiteral(" id=\"%1\"").arg(fragment))))
            unresolved.append(kind + QLatin1Char(' ') + file + QLatin1Char('#') + fragment);
    }
    return unresolved;
}

std::map<QString, QByteArray> FolderBytes(const QString& folder);

// The files of a copy gathered into a folder of their own away from the book, the volumes of a divided copy
// merged into one (a volume alone names the SMIL files of the others): a reference that leaves the copy then
// finds nothing there, as with a copy handed on. The package of the folder.
QString GatherCopy(const QString& copy, const QString& name, const QString& package)
{
    const QString to = MakeTestFolder(name) + QLatin1Char('/');
    QStringList folders = {copy};
    for (const QString& volume : QDir(copy).entryList({QStringLiteral("m??")}, QDir::Dirs, QDir::Name))
        folders.append(copy + volume + QLatin1Char('/'));
    // A divided copy's own files are in its volumes: what its root holds besides them is not gathered.
    if (folders.size() > 1)
        folders.removeFirst();
    for (const QString& folder : folders)
        for (const QString& file : QDir(folder).entryList(QDir::Files))
        {
            QFile::remove(to + file);
            EXPECT_TRUE(QFile::copy(folder + file, to + file)) << (folder + file).toStdString();
        }
    return to + package;
}

// The times a player reads of a written copy (one folder), checked against its clips: each SMIL file's main
// seq "dur" is the sum of its clips, its dtb:totalElapsedTime the sum of the files before it in the spine,
// and the package's dtb:totalTime the sum of all; the mismatches, each said in a line.
QStringList TimeMismatches(const QString& folder, const QString& packageName)
{
    QStringList wrong;
    CDTBook3Package package;
    if (!package.Load(folder + packageName))
        return {QStringLiteral("no package")};
    CManifestList items;
    package.GetManifest(items);
    QHash<QString, QString> hrefs;
    for (const CManifestItem& item : items)
        hrefs[item.m_strId] = item.m_strHref;
    const QString text = ReadTextFile(folder + packageName);
    static const QRegularExpression itemref(QStringLiteral("<itemref[^>]* idref=\"([^\"]+)\""));
    static const QRegularExpression clip(
        QStringLiteral("<audio[^>]*clipBegin=\"([^\"]+)\"[^>]*clipEnd=\"([^\"]+)\"|<audio[^>]*clipEnd=\"([^"
                       "\"]+)\"[^>]*clipBegin=\"([^\"]+)\""));
    static const QRegularExpression seqDur(QStringLiteral("<body>\\s*<seq[^>]* dur=\"([^\"]+)\""));
    static const QRegularExpression elapsed(
        QStringLiteral("<meta[^>]*name=\"dtb:totalElapsedTime\"[^>]*content=\"([^\"]+)\"|<meta[^>]*content="
                       "\"([^\"]+)\"[^>]*name=\"dtb:totalElapsedTime\""));
    qint64 sum = 0;
    for (auto ref = itemref.globalMatch(text); ref.hasNext();)
    {
        const QString name = hrefs.value(ref.next().captured(1));
        const QString smil = ReadTextFile(folder + name);
        qint64 clips = 0;
        for (auto match = clip.globalMatch(smil); match.hasNext();)
        {
            const QRegularExpressionMatch m = match.next();
            const bool bFirst = !m.captured(1).isEmpty();
            clips += ClockTextToMs(bFirst ? m.captured(2) : m.captured(3)) -
                     ClockTextToMs(bFirst ? m.captured(1) : m.captured(4));
        }
        const QRegularExpressionMatch dur = seqDur.match(smil);
        if (!dur.hasMatch() || std::abs(ClockTextToMs(dur.captured(1)) - clips) > 1)
            wrong.append(QStringLiteral("%1: seq dur %2, clips %3 ms").arg(name, dur.captured(1)).arg(clips));
        const QRegularExpressionMatch before = elapsed.match(smil);
        const QString value = before.captured(1).isEmpty() ? before.captured(2) : before.captured(1);
        if (!before.hasMatch() || std::abs(ClockTextToMs(value) - sum) > 1000)
            wrong.append(
                QStringLiteral("%1: totalElapsedTime %2, files before %3 ms").arg(name, value).arg(sum));
        sum += clips;
    }
    if (std::abs(package.GetTotalTimeMs() - sum) > 1000)
        wrong.append(QStringLiteral("totalTime %1 ms, clips %2 ms").arg(package.GetTotalTimeMs()).arg(sum));
    return wrong;
}

// An independent reading of a book in one folder, from its files as XML: the labels of its headings (NCX nav
// points) and pages (page targets) in order, its pars and clips in reading order and the clips' sum, and the
// package's total time.
struct SBookReading
{
    QStringList headings;
    QStringList pages;
    int pars = 0;
    // The element each par's text names (the fragment of its src), in reading order.
    QStringList texts;
    int clips = 0;
    qint64 clipMs = 0;
    qint64 totalMs = -1;
};

SBookReading ReadBook(const QString& folder, const QString& packageName)
{
    SBookReading book;
    QHash<QString, QString> items;
    QStringList spine;
    QString ncx;
    {
        QXmlStreamReader package(ReadFileBytes(folder + packageName));
        while (!package.atEnd())
        {
            package.readNext();
            if (!package.isStartElement())
                continue;
            const auto attributes = package.attributes();
            if (package.name() == QLatin1String("item"))
            {
                items.insert(attributes.value(QLatin1String("id")).toString(),
                             attributes.value(QLatin1String("href")).toString());
                if (attributes.value(QLatin1String("id"))
                        .toString()
                        .compare(QLatin1String("ncx"), Qt::CaseInsensitive) == 0)
                    ncx = attributes.value(QLatin1String("href")).toString();
            }
            else if (package.name() == QLatin1String("itemref"))
                spine.append(items.value(attributes.value(QLatin1String("idref")).toString()));
            else if (package.name() == QLatin1String("meta") &&
                     attributes.value(QLatin1String("name")) == QLatin1String("dtb:totalTime"))
                book.totalMs = ClockTextToMs(attributes.value(QLatin1String("content")).toString());
        }
    }
    // The label of a nav point or page target is the text of its navLabel's first text element.
    QXmlStreamReader control(ReadFileBytes(folder + ncx));
    QStringList* labels = nullptr;
    bool bInLabel = false;
    while (!control.atEnd())
    {
        control.readNext();
        if (control.isStartElement() && control.name() == QLatin1String("navPoint"))
            labels = &book.headings;
        else if (control.isStartElement() && control.name() == QLatin1String("pageTarget"))
            labels = &book.pages;
        else if (control.isStartElement() && control.name() == QLatin1String("navLabel"))
            bInLabel = labels != nullptr;
        else if (control.isStartElement() && control.name() == QLatin1String("text") && bInLabel)
        {
            labels->append(control.readElementText().trimmed());
            bInLabel = false;
            labels = nullptr;
        }
    }
    for (const QString& name : spine)
    {
        QXmlStreamReader smil(ReadFileBytes(folder + name));
        while (!smil.atEnd())
        {
            smil.readNext();
            if (!smil.isStartElement())
                continue;
            if (smil.name() == QLatin1String("par"))
                ++book.pars;
            else if (smil.name() == QLatin1String("text"))
                book.texts.append(smil.attributes().value(QLatin1String("src")).toString().section('#', 1));
            else if (smil.name() == QLatin1String("audio"))
            {
                ++book.clips;
                book.clipMs += ClockTextToMs(smil.attributes().value(QLatin1String("clipEnd")).toString()) -
                               ClockTextToMs(smil.attributes().value(QLatin1String("clipBegin")).toString());
            }
        }
    }
    return book;
}

// The bytes of every file under a folder (a volume of a copy, all that its medium is to hold).
qint64 FolderSize(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
    {
        files.next();
        bytes += files.fileInfo().size();
    }
    return bytes;
}

// xmllint on every file of a folder whose doctype names its DTD by a file name: the DTD beside it is the one
// read, with no catalog (neither the program's nor the system's) and no network. Each file it refuses, with
// what it said. A doctype that names its DTD by an address is ZedVal's to check, which knows the standard's
// DTDs by their public identifiers. checked, when given, counts the files so read.
QStringList XmllintFailures(const QString& folder, int* checked = nullptr)
{
    static const QRegularExpression doctype(
        QStringLiteral("<!DOCTYPE\\s+\\S+\\s+(?:PUBLIC\\s+\"[^\"]*\"|SYSTEM)\\s+\"([^\"]+)\""));
    QStringList failures;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
    {
        QFile file(folder + name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QRegularExpressionMatch found = doctype.match(QString::fromLatin1(file.read(4096)));
        if (!found.hasMatch() || found.captured(1).contains(QStringLiteral("://")))
            continue;
        QProcess xmllint;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XML_CATALOG_FILES"), QString());
        xmllint.setProcessEnvironment(environment);
        xmllint.setProcessChannelMode(QProcess::MergedChannels);
        xmllint.setWorkingDirectory(folder);
        xmllint.start(QStringLiteral("xmllint"),
                      {QStringLiteral("--noout"), QStringLiteral("--valid"), QStringLiteral("--nonet"),
                       QStringLiteral("--nocatalogs"), name});
        if (!xmllint.waitForFinished(120000) || xmllint.exitStatus() != QProcess::NormalExit ||
            xmllint.exitCode() != 0)
            failures.append(name + QStringLiteral(": ") + QString::fromUtf8(xmllint.readAll()));
        if (checked)
            ++*checked;
    }
    return failures;
}

class CDistBuildTest : public CDocFolderTest
{
protected:
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        m_strBook = m_strFolder + QStringLiteral("book/");
        m_strCopy = m_strFolder + QStringLiteral("copy/");
        ASSERT_TRUE(QDir().mkpath(m_strBook + QStringLiteral("style")));
        WriteBook(QString());
        m_fakes.application.m_pBookShelf = &m_shelf;
        TheAppCore().SetActiveBookHook([this]() { return m_pDoc.get(); },
                                       [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
        ASSERT_TRUE(m_pDoc->OpenBook(m_strBook + QStringLiteral("book.opf")));
        m_prompt.Clear();
    }
    void TearDown() override
    {
        TheAppCore().SetActiveBookHook(nullptr, nullptr);
        CDocFolderTest::TearDown();
    }
    // The page's fields of an undivided copy: one SMIL file, each source audio file whole.
    static void Undivided(SBuildPageFields& fields)
    {
        fields.m_bDivideSmil = false;
        fields.m_bDivideAudio = false;
    }

    // The page's fields of a copy divided by chapters: each first-level heading starts SMIL and audio files
    // of its own, with no limit on an audio file's minutes.
    static void DividedByChapters(SBuildPageFields& fields)
    {
        fields.m_bDivideSmil = true;
        fields.m_bDivideAudio = true;
        fields.m_nLevel = 1;
        fields.m_nMaxAudioFileSize = 0;
    }

    // A WAV file encoded as MP3 with the engine's settings, over what the path held.
    static void EncodeMp3(const QString& wav, const QString& mp3)
    {
        int buffer = theAudioCtl.CreateBuffer();
        ASSERT_GE(buffer, 0);
        ASSERT_EQ(theAudioCtl.Load(buffer, wav, 0), 1);
        SMp3Settings settings;
        ASSERT_TRUE(theAudioCtl.GetEncoderSettings(settings));
        QFile::remove(mp3);
        theAudioCtl.EncodeMp3(buffer, mp3, settings);
        theAudioCtl.CloseBuffer(buffer);
    }

    // The book's files, with more manifest items when given.
    void WriteBook(const QString& extraItems)
    {
        ASSERT_TRUE(WriteTextFile(m_strBook + QStringLiteral("book.opf"),
                                  QString::fromUtf8(kPackage).arg(extraItems)));
        ASSERT_TRUE(WriteTextFile(m_strBook + QStringLiteral("book.ncx"), QString::fromUtf8(kNcx)));
        ASSERT_TRUE(WriteTextFile(m_strBook + QStringLiteral("a.smil"), QString::fromUtf8(kSmil)));
        ASSERT_TRUE(WriteTextFile(m_strBook + QStringLiteral("book.xml"), QString::fromUtf8(kText)));
        ASSERT_TRUE(WriteTextFile(m_strBook + QStringLiteral("style/book.css"), QStringLiteral("h1 {}\n")));
        // Three seconds of a tone as MP3, which the headings file shares.
        const QString mp3 = MakeTestFolder(QStringLiteral("tiny-book")) + QStringLiteral("/a.mp3");
        EncodeMp3(WriteToneWav(QStringLiteral("tiny-book.wav"), 3000), mp3);
        for (const char* name : {"a.mp3", "bookhdgs.mp3"})
        {
            QFile::remove(m_strBook + QLatin1String(name));
            ASSERT_TRUE(QFile::copy(mp3, m_strBook + QLatin1String(name)));
        }
    }

    // A build whose page the editor changes and ends with Finish (or Cancel with bFinish false); the page's
    // output path is the empty folder m_strCopy unless the editor changes it.
    template <class TBuild = CDistributionBuild>
    EBuildResult Build(const std::function<void(SBuildPageFields&)>& edit = {}, bool bFinish = true)
    {
        TBuild build(*m_pDoc,
                     [&](SBuildPageFields& fields)
                     {
                         m_shown = fields;
                         fields.m_strDestination = m_strCopy;
                         if (edit)
                             edit(fields);
                         return bFinish;
                     });
        return build.Run();
    }
    QString Log() const { return ReadTextFile(m_strBook + QStringLiteral("BuildLog.txt")); }
    // The copy's manifest as id=media-type pairs.
    QStringList CopyManifest() const
    {
        CDTBook3Package package;
        if (!package.Load(m_strCopy + QStringLiteral("book.opf")))
            return {};
        CManifestList items;
        package.GetManifest(items);
        QStringList rows;
        for (const CManifestItem& item : items)
            rows.append(item.m_strHref + QLatin1Char('=') + item.m_strMediaType);
        return rows;
    }

    CRecordingPrompt m_prompt;
    CBookShelf m_shelf;
    QString m_strBook;
    QString m_strCopy;
    SBuildPageFields m_shown;
};

TEST_F(CDistBuildTest, TheCopysPackageNcxAndTextValidate)
{
    // Undivided: one SMIL file, and the one source audio file copied whole as the copy's first, never loaded
    // into the engine (which is made to refuse every file here): its length comes from its frame headers.
    m_pEngine->Force(QStringLiteral("LoadFile"), kAudioErrUnsupportedFile);
    ASSERT_EQ(Build(Undivided), EBuildResult::Completed) << Log().toStdString();

    for (const char* file : {"book.opf", "book.ncx", "book.xml", "book.smil"})
    {
        EXPECT_EQ(ValidationErrors(m_strCopy + QLatin1String(file)), "") << file;
        EXPECT_EQ(MissingReferences(m_strCopy + QLatin1String(file)), QStringList()) << file;
    }
    EXPECT_EQ(ReadFileBytes(m_strCopy + QStringLiteral("book-0001.mp3")),
              ReadFileBytes(m_strBook + QStringLiteral("a.mp3")));
    EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("book-0002.mp3")));
    const QString smil = ReadTextFile(m_strCopy + QStringLiteral("book.smil"));
    for (const char* part : {"id=\"p1\"", "id=\"p2\"", "src=\"book.xml#t1\"", "src=\"book-0001.mp3\"",
                             "clipBegin=\"00:00:01.500\""})
        EXPECT_TRUE(smil.contains(QLatin1String(part))) << part << "\n" << smil.toStdString();
    const QString text = ReadTextFile(m_strCopy + QStringLiteral("book.xml"));
    EXPECT_TRUE(text.contains(QStringLiteral("smilref=\"book.smil#p2\""))) << text.toStdString();
    EXPECT_EQ(ReadTextFile(m_strCopy + QStringLiteral("style/book.css")), QStringLiteral("h1 {}\n"));
    // The NCX's doctype names its DTD by a file name: the copy has it beside the NCX.
    EXPECT_TRUE(QFileInfo::exists(m_strCopy + QStringLiteral("ncx-2005-1.dtd")));
    // The book, not edited, keeps its files: the copy's headings file is the book's with the audio of the
    // labels that name other files of the book (the title's, chapter two's) after it.
    EXPECT_GT(QFileInfo(m_strCopy + QStringLiteral("bookhdgs.mp3")).size(),
              QFileInfo(m_strBook + QStringLiteral("bookhdgs.mp3")).size());
    const QStringList manifest = CopyManifest();
    for (const char* row :
         {"book.opf=text/xml", "book.ncx=application/x-dtbncx+xml", "book.xml=application/x-dtbook+xml",
          "style/book.css=text/css", "bookhdgs.mp3=audio/mpeg", "book.smil=application/smil",
          "book-0001.mp3=audio/mpeg"})
        EXPECT_TRUE(manifest.contains(QLatin1String(row))) << row << "\n"
                                                           << manifest.join('\n').toStdString();
    // Only the copy's own files: none of the book's SMIL, text or audio items.
    for (const char* href : {"a.smil=", "a.mp3=", "book.xml=application/x-dtbook+xml"})
        EXPECT_EQ(manifest.filter(QLatin1String(href)).size(), href[0] == 'b' ? 1 : 0) << href;

    CDTBook3Package copy;
    ASSERT_TRUE(copy.Load(m_strCopy + QStringLiteral("book.opf")));
    EXPECT_EQ(copy.GetSpineItem(kPosFirst), m_strCopy + QStringLiteral("book.smil"));
    EXPECT_EQ(copy.GetTotalTimeMs(), 3000);
    EXPECT_EQ(copy.GetAudioFormat(), QStringLiteral("mp3"));
    EXPECT_EQ(copy.GetMultimediaType(), QStringLiteral("audioFullText"));
    // The heading label that the book keeps in its headings file names the copy's.
    const QString ncx = ReadTextFile(m_strCopy + QStringLiteral("book.ncx"));
    EXPECT_TRUE(ncx.contains(QStringLiteral("src=\"bookhdgs.mp3\""))) << ncx.toStdString();
    EXPECT_TRUE(ncx.contains(QStringLiteral("src=\"book.smil#p2\""))) << ncx.toStdString();
    EXPECT_FALSE(ncx.contains(QStringLiteral("a.mp3"))) << ncx.toStdString();
    // The title's label follows the book's headings (3 s), chapter two's after it, each within a frame or
    // two of its length.
    CDTBook3NCX copyNcx;
    CNavMap copyMap;
    ASSERT_TRUE(copyNcx.Load(&copyMap, m_strCopy + QStringLiteral("book.ncx")));
    AUDIOINFO title;
    copyNcx.GetTitleAudio(title);
    EXPECT_NEAR(title.m_nClipBegin, 3000, 60);
    EXPECT_NEAR(title.GetDuration(), 1000, 60);
    const AUDIOINFO& second = copyMap.GetNavPointById(QStringLiteral("n2"))->m_label.m_audio;
    EXPECT_NEAR(second.m_nClipBegin, title.m_nClipEnd, 60);
    EXPECT_NEAR(second.GetDuration(), 1500, 60);

    const QString log = Log();
    for (const char* line :
         {"Building \"Tiny Book\"\r\n", "Converting package file.\r\n",
          "Converting navigation control file.\r\n", "MP3.BitRate: 48 kbps\r\n", "Media size = 681574400\r\n",
          "Converting SMIL\r\n", "File time = 3\r\n", "Build Completed: "})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to load"))) << log.toStdString();
    m_pEngine->Unforce(QStringLiteral("LoadFile"));
    EXPECT_TRUE(m_pDoc->m_bLocked);
    EXPECT_FALSE(GetProgressDlg());
}

namespace
{
// The smallest error of the copy's samples against the source's over the source's stretch, the copy's
// stretch shifted by up to a frame either way; the first two frames, which decode without the frames before
// them, are left out. Relative to the source's energy.
double BestMatchWithinAFrame(const std::vector<float>& source, qint64 sourceBegin, qint64 count,
                             const std::vector<float>& copy, qint64 copyBegin, int frame)
{
    double best = 1e9;
    const qint64 from = 2 * frame;
    for (int shift = -frame; shift <= frame; ++shift)
    {
        double error = 0;
        double energy = 0;
        for (qint64 i = from; i < count; ++i)
        {
            const qint64 s = sourceBegin + i;
            const qint64 c = copyBegin + i + shift;
            if (s < 0 || c < 0 || s >= qint64(source.size()) || c >= qint64(copy.size()))
                continue;
            error += double(source[s] - copy[c]) * (source[s] - copy[c]);
            energy += double(source[s]) * source[s];
        }
        if (energy > 0)
            best = std::min(best, error / energy);
    }
    return best;
}
} // namespace

// The labels gathered into the copy's headings file play there the speech of their clips in the book, to
// within a frame.
TEST_F(CDistBuildTest, GatheredLabelsPlayTheAudioOfTheirClips)
{
    const QString speech = SpokenSentenceWav(MakeTestFolder(QStringLiteral("label-speech")));
    if (speech.isEmpty())
        GTEST_SKIP() << "espeak-ng does not run here";
    // The book's audio and its headings file, whose format the gathered labels must share.
    EncodeMp3(speech, m_strBook + QStringLiteral("a.mp3"));
    ASSERT_TRUE(QFile::remove(m_strBook + QStringLiteral("bookhdgs.mp3")));
    ASSERT_TRUE(QFile::copy(m_strBook + QStringLiteral("a.mp3"), m_strBook + QStringLiteral("bookhdgs.mp3")));
    ASSERT_EQ(Build(Undivided), EBuildResult::Completed) << Log().toStdString();

    int channels = 0, rate = 0, copyChannels = 0, copyRate = 0;
    const std::vector<float> source = DecodeMp3(m_strBook + QStringLiteral("a.mp3"), &channels, &rate);
    const std::vector<float> copy =
        DecodeMp3(m_strCopy + QStringLiteral("bookhdgs.mp3"), &copyChannels, &copyRate);
    ASSERT_EQ(channels, 1);
    ASSERT_EQ(copyChannels, 1);
    ASSERT_EQ(copyRate, rate);
    CDTBook3NCX copyNcx;
    CNavMap copyMap;
    ASSERT_TRUE(copyNcx.Load(&copyMap, m_strCopy + QStringLiteral("book.ncx")));
    AUDIOINFO title;
    copyNcx.GetTitleAudio(title);
    const AUDIOINFO& second = copyMap.GetNavPointById(QStringLiteral("n2"))->m_label.m_audio;
    // The book's clips of the title and of chapter two, in ms of a.mp3.
    const struct
    {
        const AUDIOINFO& copied;
        qint64 beginMs;
        qint64 endMs;
    } labels[] = {{title, 0, 1000}, {second, 1500, 3000}};
    const int frame = rate < 32000 ? 576 : 1152;
    for (const auto& label : labels)
    {
        SCOPED_TRACE(label.beginMs);
        const qint64 count = (label.endMs - label.beginMs) * rate / 1000;
        EXPECT_LT(BestMatchWithinAFrame(source, label.beginMs * rate / 1000, count, copy,
                                        qint64(label.copied.m_nClipBegin) * rate / 1000, frame),
                  0.05);
        // Speech, not a tone: a stretch half a second off does not pass for it.
        EXPECT_GT(BestMatchWithinAFrame(source, label.beginMs * rate / 1000, count, copy,
                                        (qint64(label.copied.m_nClipBegin) + 500) * rate / 1000, frame),
                  0.2);
    }
}

namespace
{
struct SLabelClip
{
    const char* file;
    int beginMs;
    int endMs;
};

// A document of navPoints whose labels play the clips, loaded from a file in the folder.
bool LoadLabels(CXmlDomDoc& doc, const QString& folder, const std::vector<SLabelClip>& clips)
{
    QString xml = QStringLiteral("<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>");
    int n = 0;
    for (const SLabelClip& clip : clips)
        xml += QStringLiteral(
                   "<navPoint id=\"n%1\"><navLabel><text>%1</text><audio src=\"%2\" clipBegin=\"%3ms\" "
                   "clipEnd=\"%4ms\"/></navLabel></navPoint>")
                   .arg(++n)
                   .arg(QLatin1String(clip.file))
                   .arg(clip.beginMs)
                   .arg(clip.endMs);
    xml += QStringLiteral("</navMap></ncx>");
    return WriteTextFile(folder + QStringLiteral("labels.ncx"), xml) &&
           doc.Load(folder + QStringLiteral("labels.ncx")) != 0;
}

std::vector<AUDIOINFO> LabelClips(CXmlDomDoc& doc)
{
    std::vector<AUDIOINFO> clips;
    for (const CXmlNode& audio : doc.ElementsNamed("audio"))
    {
        clips.emplace_back();
        doc.GetAudioClip(audio, clips.back());
    }
    return clips;
}
} // namespace

// Many short headings gathered as whole MP3 frames: each plays its own speech in the new file, to within a
// frame, however many came before it (times taken from the frames appended do not drift).
TEST_F(CDistBuildTest, ConsolidatedMp3HeadingsPlayTheAudioOfTheirClips)
{
    const QString speech = SpokenSentenceWav(MakeTestFolder(QStringLiteral("consolidate-speech")));
    if (speech.isEmpty())
        GTEST_SKIP() << "espeak-ng does not run here";
    EncodeMp3(speech, m_strBook + QStringLiteral("a.mp3"));
    std::vector<SLabelClip> wanted;
    for (int i = 0; i < 9; ++i)
        wanted.push_back({"a.mp3", 200 + i * 290, 200 + i * 290 + 230});
    CXmlDomDoc doc;
    ASSERT_TRUE(LoadLabels(doc, m_strBook, wanted));
    const QString target = m_strBook + QStringLiteral("bookhdgs.mp3");
    ASSERT_TRUE(CDistributionBuild::ConsolidateSmilAudio(target, &doc));

    int channels = 0, rate = 0, targetRate = 0;
    const std::vector<float> source = DecodeMp3(m_strBook + QStringLiteral("a.mp3"), &channels, &rate);
    const std::vector<float> consolidated = DecodeMp3(target, nullptr, &targetRate);
    ASSERT_EQ(targetRate, rate);
    const int frame = rate < 32000 ? 576 : 1152;
    const std::vector<AUDIOINFO> clips = LabelClips(doc);
    ASSERT_EQ(clips.size(), wanted.size());
    qint64 previousEnd = 0;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(clips[i].m_bstrSrc, target);
        EXPECT_GE(clips[i].m_nClipBegin, previousEnd);
        EXPECT_NEAR(clips[i].GetDuration(), wanted[i].endMs - wanted[i].beginMs, 1);
        previousEnd = clips[i].m_nClipEnd;
        const qint64 count = qint64(wanted[i].endMs - wanted[i].beginMs) * rate / 1000;
        EXPECT_LT(BestMatchWithinAFrame(source, qint64(wanted[i].beginMs) * rate / 1000, count, consolidated,
                                        qint64(clips[i].m_nClipBegin) * rate / 1000, frame),
                  0.05);
    }
    EXPECT_LE(previousEnd, qint64(consolidated.size()) * 1000 / rate + 1);
}

// PCM headings go through the engine's buffers: each clip's range follows the one before it exactly.
TEST_F(CDistBuildTest, ConsolidatedWavHeadingsFollowEachOther)
{
    ASSERT_TRUE(QFile::copy(WriteToneWav(QStringLiteral("consolidate-a.wav"), 3000), m_strBook + "a.wav"));
    ASSERT_TRUE(QFile::copy(WriteToneWav(QStringLiteral("consolidate-b.wav"), 2000, SAudioFormat{}, 880.0),
                            m_strBook + "b.wav"));
    CXmlDomDoc doc;
    ASSERT_TRUE(LoadLabels(doc, m_strBook, {{"a.wav", 0, 2500}, {"b.wav", 500, 1500}}));
    const QString target = m_strBook + QStringLiteral("bookhdgs.wav");
    ASSERT_TRUE(CDistributionBuild::ConsolidateSmilAudio(target, &doc));
    const std::vector<AUDIOINFO> clips = LabelClips(doc);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].m_nClipBegin, 0);
    EXPECT_EQ(clips[0].m_nClipEnd, 2500);
    EXPECT_EQ(clips[1].m_nClipBegin, 2500);
    EXPECT_EQ(clips[1].m_nClipEnd, 3500);
    EXPECT_TRUE(doc.GetXml().contains(QStringLiteral("src=\"bookhdgs.wav\""))) << doc.GetXml().toStdString();
    CScratchBuffer check;
    ASSERT_EQ(theAudioCtl.Load(check.Id(), target, 0), 1);
    EXPECT_NEAR(theAudioCtl.GetLength(check.Id()), 3500, 1);

    // Gathered again, now out of the file itself: the same ranges, the same length.
    ASSERT_TRUE(CDistributionBuild::ConsolidateSmilAudio(target, &doc));
    const std::vector<AUDIOINFO> again = LabelClips(doc);
    EXPECT_EQ(again[1].m_nClipBegin, 2500);
    EXPECT_EQ(again[1].m_nClipEnd, 3500);
    CScratchBuffer reread;
    ASSERT_EQ(theAudioCtl.Load(reread.Id(), target, 0), 1);
    EXPECT_NEAR(theAudioCtl.GetLength(reread.Id()), 3500, 1);
}

// The headings file is the book's: only the book's own audio is gathered into it. A clip of a file outside
// the book's folder, by its path or through a symbolic link on the way, keeps its element as it was (the copy
// then leaves it out and says so); a link that stays inside the book is read as before.
TEST_F(CDistBuildTest, AudioFromOutsideTheBookIsNotGatheredIntoItsHeadings)
{
    const QString outside = m_strFolder + QStringLiteral("outside/");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(m_strBook + QStringLiteral("audio")));
    const QString tone = WriteToneWav(QStringLiteral("consolidate-own.wav"), 3000);
    const QString foreign =
        WriteToneWav(QStringLiteral("consolidate-foreign.wav"), 3000, SAudioFormat{}, 880.0);
    QFile::remove(m_strBook + QStringLiteral("a.wav"));
    ASSERT_TRUE(QFile::copy(tone, m_strBook + QStringLiteral("a.wav")));
    QFile::remove(outside + QStringLiteral("o.wav"));
    ASSERT_TRUE(QFile::copy(foreign, outside + QStringLiteral("o.wav")));
    QFile::remove(m_strBook + QStringLiteral("audio/w.wav"));
    ASSERT_TRUE(QFile::copy(foreign, m_strBook + QStringLiteral("audio/w.wav")));
    for (const char* link : {"out.wav", "within.wav"})
        QFile::remove(m_strBook + QLatin1String(link));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("o.wav"), m_strBook + QStringLiteral("out.wav")));
    ASSERT_TRUE(
        QFile::link(m_strBook + QStringLiteral("audio/w.wav"), m_strBook + QStringLiteral("within.wav")));
    const struct
    {
        const char* name;
        const char* file;
        bool bGathered;
    } rows[] = {
        {"a link out of the book", "out.wav", false},
        {"a path out of the book", "../outside/o.wav", false},
        {"a link within the book", "within.wav", true},
    };
    const QString target = m_strBook + QStringLiteral("bookhdgs.wav");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        QFile::remove(target);
        CXmlDomDoc doc;
        ASSERT_TRUE(LoadLabels(doc, m_strBook, {{"a.wav", 0, 1000}, {row.file, 500, 1500}}));
        const AUDIOINFO before = LabelClips(doc)[1];
        ASSERT_TRUE(CDistributionBuild::ConsolidateSmilAudio(target, &doc));
        const std::vector<AUDIOINFO> clips = LabelClips(doc);
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_EQ(clips[0].m_bstrSrc, target);
        CScratchBuffer check;
        ASSERT_EQ(theAudioCtl.Load(check.Id(), target, 0), 1);
        if (row.bGathered)
        {
            EXPECT_EQ(clips[1].m_bstrSrc, target);
            EXPECT_NEAR(theAudioCtl.GetLength(check.Id()), 2000, 1);
        }
        else
        {
            EXPECT_EQ(clips[1].m_bstrSrc, before.m_bstrSrc);
            EXPECT_EQ(clips[1].m_nClipBegin, 500);
            EXPECT_NEAR(theAudioCtl.GetLength(check.Id()), 1000, 1);
        }
    }
}

// The headings file is replaced whole or not at all: when nothing can be gathered, or a clip of the file
// itself cannot be (its times would name other audio), the file and every element stay as they were, and no
// temporary file is left beside it.
TEST_F(CDistBuildTest, AConsolidationThatCannotBeWholeChangesNothing)
{
    ASSERT_TRUE(WriteFileBytes(m_strBook + QStringLiteral("broken.mp3"), QByteArray(4096, 'x')));
    const QString target = m_strBook + QStringLiteral("bookhdgs.mp3");
    const QByteArray before = ReadFileBytes(target);
    const struct
    {
        const char* name;
        std::vector<SLabelClip> clips;
    } rows[] = {
        {"no audio elements", {}},
        {"only an unreadable file", {{"broken.mp3", 0, 1000}}},
        {"a missing file", {{"missing.mp3", 0, 1000}}},
        {"a clip of the target that does not fit its stream", {{"a.mp3", 0, 1000}, {"bookhdgs.mp3", 0, 500}}},
    };
    // The last row: a target of another stream (PCM bytes under an MP3 name) cannot be read back.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (std::string(row.name).find("target") != std::string::npos)
        {
            ASSERT_TRUE(WriteFileBytes(target, QByteArray(2048, 'y')));
        }
        const QByteArray old = ReadFileBytes(target);
        CXmlDomDoc doc;
        ASSERT_TRUE(LoadLabels(doc, m_strBook, row.clips));
        const QString xml = doc.GetXml();
        EXPECT_FALSE(CDistributionBuild::ConsolidateSmilAudio(target, &doc));
        EXPECT_EQ(ReadFileBytes(target), old);
        EXPECT_EQ(doc.GetXml(), xml);
        const QStringList left =
            QDir(m_strBook).entryList({QStringLiteral("*.vxtmp")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }
    EXPECT_FALSE(before.isEmpty());
}

// The build of a book with changes gathers the book's NCX audio into the book's headings file first, with the
// save: the book's labels then play
// from that file, its nav map says so too, its manifest lists the file, and its audio is that of the clips.
TEST_F(CDistBuildTest, TheBooksLabelsAreGatheredIntoItsHeadingsFile)
{
    // A book whose manifest does not list its headings file yet.
    const QString opf = m_strBook + QStringLiteral("book.opf");
    ASSERT_TRUE(
        WriteTextFile(opf, ReadTextFile(opf).remove(QStringLiteral(
                               "<item id=\"hdgs\" href=\"bookhdgs.mp3\" media-type=\"audio/mpeg\"/>"))));
    ASSERT_TRUE(m_pDoc->OpenBook(opf));
    // Only a book with changes is saved (and so gathered) before the build.
    m_pDoc->SetModifiedFlag(true);
    ASSERT_EQ(Build(Undivided), EBuildResult::Completed) << Log().toStdString();

    const QString headings = m_strBook + QStringLiteral("bookhdgs.mp3");
    ASSERT_TRUE(QFileInfo(headings).isFile());
    const QString ncx = ReadTextFile(m_strBook + QStringLiteral("book.ncx"));
    EXPECT_FALSE(ncx.contains(QStringLiteral("src=\"a.mp3\""))) << ncx.toStdString();
    EXPECT_TRUE(ncx.contains(QStringLiteral("src=\"bookhdgs.mp3\""))) << ncx.toStdString();
    const CNavPoint* second = m_pDoc->m_navMap.GetNavPointById(QStringLiteral("n2"));
    ASSERT_TRUE(second);
    EXPECT_EQ(QFileInfo(second->m_label.m_audio.m_bstrSrc), QFileInfo(headings));
    EXPECT_NEAR(second->m_label.m_audio.GetDuration(), 1500, 1);
    EXPECT_TRUE(ReadTextFile(m_strBook + QStringLiteral("book.opf"))
                    .contains(QStringLiteral("href=\"bookhdgs.mp3\"")));
    EXPECT_EQ(ValidationErrors(m_strBook + QStringLiteral("book.ncx")), "");
    EXPECT_EQ(MissingReferences(m_strBook + QStringLiteral("book.ncx")), QStringList());
}

TEST_F(CDistBuildTest, AnUnreadableSourceIsSaidOnceAndItsClipsAreLeftOut)
{
    ASSERT_TRUE(WriteFileBytes(m_strBook + QStringLiteral("a.mp3"), QByteArray(4096, 'x')));
    for (const bool bDivide : {false, true})
    {
        SCOPED_TRACE(bDivide ? "divided" : "undivided");
        m_prompt.Clear();
        QDir(m_strCopy).removeRecursively();
        const EBuildResult result = Build(
            [&](SBuildPageFields& fields)
            {
                fields.m_bDivideSmil = bDivide;
                fields.m_bDivideAudio = bDivide;
            });
        const QString log = Log();
        EXPECT_EQ(result, EBuildResult::Completed) << log.toStdString();
        const QString said =
            QStringLiteral("Error, Failed to load \"%1\"").arg(m_strBook + QStringLiteral("a.mp3"));
        EXPECT_EQ(m_prompt.Texts().filter(said).size(), 1) << m_prompt.Texts().join('\n').toStdString();
        EXPECT_TRUE(log.contains(said + QStringLiteral(": its clip is left out."))) << log.toStdString();
        // No copy of the unreadable file and no clip that names one.
        EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("book-0001.mp3")));
        for (const QString& name : QDir(m_strCopy).entryList({QStringLiteral("*.smil")}))
            EXPECT_FALSE(ReadTextFile(m_strCopy + name).contains(QStringLiteral("<audio")))
                << name.toStdString();
        m_pDoc->m_bLocked = false;
    }
}

// A nav point whose par holds nothing the copy takes (no audio in an audio-only copy) places no par: the
// point, and the pages and targets naming it, lead where the next par went (after the last par, to it), so
// that the copy names only its own files and holds no empty par.
TEST_F(CDistBuildTest, ANavPointWithNothingToPlaceLeadsToTheNextPar)
{
    // The audio element of a par taken out of the book's SMIL file.
    const auto withoutAudio = [](const char* par)
    {
        const QString start = QStringLiteral("<par id=\"%1\"><text src=\"book.xml#t%2\"/>")
                                  .arg(QLatin1String(par), QLatin1String(par + 1));
        QString smil = QString::fromUtf8(kSmil);
        const qsizetype at = smil.indexOf(start) + start.size();
        return smil.remove(at, smil.indexOf(QStringLiteral("</par>"), at) - at);
    };
    const struct
    {
        const char* name;
        QString smil;
        const char* point;
        const char* leadsTo;
        const char* emptied;
        const char* placed;
    } rows[] = {
        {"the first par without audio", withoutAudio("p1"), "n1", "book.smil#p2", "p1", "p2"},
        {"the last par without audio", withoutAudio("p2"), "n2", "book.smil#p1", "p2", "p1"},
        // Its clip is left out.
        {"the first par's audio unreadable",
         QString::fromUtf8(kSmil).replace(QStringLiteral("<audio src=\"a.mp3\" clipBegin=\"0:00:00.000\""),
                                          QStringLiteral("<audio src=\"b.mp3\" clipBegin=\"0:00:00.000\"")),
         "n1", "book.smil#p2", "p1", "p2"},
    };
    ASSERT_TRUE(WriteFileBytes(m_strBook + QStringLiteral("b.mp3"), QByteArray(4096, 'x')));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteTextFile(m_strBook + QStringLiteral("a.smil"), row.smil));
        ASSERT_TRUE(m_pDoc->OpenBook(m_strBook + QStringLiteral("book.opf")));
        QDir(m_strCopy).removeRecursively();
        m_pDoc->m_bLocked = false;
        ASSERT_EQ(Build(
                      [](SBuildPageFields& fields)
                      {
                          Undivided(fields);
                          fields.m_nDtbType = 0; // audioNCX
                      }),
                  EBuildResult::Completed)
            << Log().toStdString();
        for (const char* file : {"book.ncx", "book.smil"})
        {
            EXPECT_EQ(ValidationErrors(m_strCopy + QLatin1String(file)), "") << file;
            EXPECT_EQ(UnresolvedReferences(m_strCopy + QLatin1String(file), {}), QStringList()) << file;
        }
        const QString copySmil = ReadTextFile(m_strCopy + QStringLiteral("book.smil"));
        EXPECT_FALSE(copySmil.contains(QStringLiteral("id=\"%1\"").arg(QLatin1String(row.emptied))))
            << copySmil.toStdString();
        EXPECT_TRUE(copySmil.contains(QStringLiteral("id=\"%1\"").arg(QLatin1String(row.placed))))
            << copySmil.toStdString();
        CDTBook3NCX ncx;
        CNavMap map;
        ASSERT_TRUE(ncx.Load(&map, m_strCopy + QStringLiteral("book.ncx")));
        const CNavPoint* point = map.GetNavPointById(QLatin1String(row.point));
        ASSERT_TRUE(point);
        EXPECT_EQ(point->m_bstrContent, QLatin1String(row.leadsTo));
    }
}

// The last heading starts a SMIL file of its own but places nothing: no file with an empty body is written
// or listed, and the heading leads to the last par placed.
TEST_F(CDistBuildTest, AHeadingThatPlacesNothingLeavesNoEmptySmilFile)
{
    QString smil = QString::fromUtf8(kSmil);
    const QString start = QStringLiteral("<par id=\"p2\"><text src=\"book.xml#t2\"/>");
    const qsizetype at = smil.indexOf(start) + start.size();
    smil.remove(at, smil.indexOf(QStringLiteral("</par>"), at) - at);
    ASSERT_TRUE(WriteTextFile(m_strBook + QStringLiteral("a.smil"), smil));
    ASSERT_TRUE(m_pDoc->OpenBook(m_strBook + QStringLiteral("book.opf")));
    ASSERT_EQ(Build(
                  [](SBuildPageFields& fields)
                  {
                      fields.m_bDivideSmil = true;
                      fields.m_bDivideAudio = false;
                      fields.m_nDtbType = 0; // audioNCX: the par's text does not go over
                  }),
              EBuildResult::Completed)
        << Log().toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_strCopy + QStringLiteral("book-0001.smil")));
    EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("book-0002.smil")));
    EXPECT_FALSE(ReadTextFile(m_strCopy + QStringLiteral("book.opf")).contains(QStringLiteral("book-0002")));
    for (const char* file : {"book.opf", "book.ncx", "book-0001.smil"})
    {
        EXPECT_EQ(ValidationErrors(m_strCopy + QLatin1String(file)), "") << file;
        EXPECT_EQ(UnresolvedReferences(m_strCopy + QLatin1String(file), {}), QStringList()) << file;
    }
    CDTBook3NCX ncx;
    CNavMap map;
    ASSERT_TRUE(ncx.Load(&map, m_strCopy + QStringLiteral("book.ncx")));
    ASSERT_TRUE(map.GetNavPointById(QStringLiteral("n2")));
    EXPECT_EQ(map.GetNavPointById(QStringLiteral("n2"))->m_bstrContent, QStringLiteral("book-0001.smil#p1"));
}

TEST_F(CDistBuildTest, EachHeadingStartsItsOwnSmilAndAudioFile)
{
    // Divided at level 1: the second chapter starts the second files, encoded from the clips.
    ASSERT_EQ(Build(
                  [](SBuildPageFields& fields)
                  {
                      fields.m_bDivideSmil = true;
                      fields.m_bDivideAudio = true;
                      fields.m_nLevel = 1;
                  }),
              EBuildResult::Completed)
        << Log().toStdString();
    for (const char* file : {"book.opf", "book.ncx", "book.xml", "book-0001.smil", "book-0002.smil"})
    {
        EXPECT_EQ(ValidationErrors(m_strCopy + QLatin1String(file)), "") << file;
        EXPECT_EQ(MissingReferences(m_strCopy + QLatin1String(file)), QStringList()) << file;
    }
    EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("book-0003.smil")));
    EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("book-0003.mp3")));
    const QString second = ReadTextFile(m_strCopy + QStringLiteral("book-0002.smil"));
    EXPECT_TRUE(second.contains(QStringLiteral("src=\"book-0002.mp3\""))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("clipBegin=\"00:00:00.000\""))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("content=\"00:00:01.500\""))) << second.toStdString();
    const QString ncx = ReadTextFile(m_strCopy + QStringLiteral("book.ncx"));
    EXPECT_TRUE(ncx.contains(QStringLiteral("src=\"book-0001.smil#p1\""))) << ncx.toStdString();
    EXPECT_TRUE(ncx.contains(QStringLiteral("src=\"book-0002.smil#p2\""))) << ncx.toStdString();
    CDTBook3Package copy;
    ASSERT_TRUE(copy.Load(m_strCopy + QStringLiteral("book.opf")));
    EXPECT_NEAR(copy.GetTotalTimeMs(), 3000, 60);
    EXPECT_TRUE(m_pDoc->m_bLocked);
}

TEST_F(CDistBuildTest, ClipsCopiedIntoTheOutputNameTheirRangesThere)
{
    const QString wav = WriteToneWav(QStringLiteral("pcm-ranges.wav"), 4000);
    const int source = theAudioCtl.CreateBuffer();
    const int output = theAudioCtl.CreateBuffer();
    ASSERT_GE(source, 0);
    ASSERT_GE(output, 0);
    ASSERT_EQ(theAudioCtl.Load(source, wav, 0), 1);
    AUDIOINFO first;
    first.m_nClipBegin = 1000;
    first.m_nClipEnd = 3500;
    first.m_nOffset = 7;
    AUDIOINFO second;
    second.m_nClipBegin = 3000;
    second.m_nClipEnd = 4000;
    EXPECT_EQ(CBuildOperations::CopyClipToBuffer(first, source, output), 2500);
    EXPECT_EQ(CBuildOperations::CopyClipToBuffer(second, source, output), 3500);
    EXPECT_EQ(first.m_nClipBegin, 0);
    EXPECT_EQ(first.m_nClipEnd, 2500);
    EXPECT_EQ(first.m_nOffset, 0);
    EXPECT_EQ(second.m_nClipBegin, 2500);
    EXPECT_EQ(second.m_nClipEnd, 3500);
    EXPECT_EQ(theAudioCtl.GetLength(output), 3500);
    // An empty clip copies nothing and stays as it was.
    AUDIOINFO empty;
    empty.m_nClipBegin = 500;
    empty.m_nClipEnd = 500;
    EXPECT_EQ(CBuildOperations::CopyClipToBuffer(empty, source, output), 0);
    EXPECT_EQ(empty.m_nClipBegin, 500);
    EXPECT_EQ(theAudioCtl.GetLength(output), 3500);
    for (int buffer : {source, output})
        theAudioCtl.CloseBuffer(buffer);
}

// After the last audio file, an export of an empty buffer, with the audio counter before and after it.
class CEmptyExportBuild : public CDistributionBuild
{
public:
    using CDistributionBuild::CDistributionBuild;
    static inline int s_nCounterBefore = -1;
    static inline int s_nCounterAfter = -1;
    static inline QString s_strPath;

protected:
    EStep SaveLastAudioFile() override
    {
        const EStep step = CDistributionBuild::SaveLastAudioFile();
        int empty = theAudioCtl.CreateBuffer();
        s_nCounterBefore = m_nAudioCounter;
        s_strPath = m_strOutputAudioPath;
        const EStep exported = ExportAudioFile(QString(), empty, false);
        s_nCounterAfter = m_nAudioCounter;
        theAudioCtl.CloseBuffer(empty);
        return exported == EStep::Continue ? step : exported;
    }
};

TEST_F(CDistBuildTest, AnEmptyBufferWritesAndListsNothing)
{
    ASSERT_EQ(Build(Undivided), EBuildResult::Completed) << Log().toStdString();
    const QStringList manifest = CopyManifest();
    QDir(m_strCopy).removeRecursively();
    m_pDoc->m_bLocked = false;
    ASSERT_EQ(Build<CEmptyExportBuild>(Undivided), EBuildResult::Completed) << Log().toStdString();
    EXPECT_EQ(CopyManifest(), manifest);
    EXPECT_EQ(CEmptyExportBuild::s_nCounterAfter, CEmptyExportBuild::s_nCounterBefore);
    // (The build writes into a folder of its own beside the copy until it is complete.)
    EXPECT_EQ(GetFileNamePart(CEmptyExportBuild::s_strPath), QStringLiteral("book-0002.mp3"));
    EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("book-0002.mp3")));
}

// A SMIL size limit set for the test, in bytes.
class CSmilSizeBuild : public CDistributionBuild
{
public:
    using CDistributionBuild::CDistributionBuild;
    static inline int s_nMaxSmilBytes = 0;

protected:
    EStep ConvertNavPoints() override
    {
        m_plan.nMaxSmilBytes = s_nMaxSmilBytes;
        return CDistributionBuild::ConvertNavPoints();
    }
};

TEST_F(CDistBuildTest, ThePointThatFindsTheSmilFileFullStartsTheNext)
{
    const auto build = [this](int maxBytes)
    {
        QDir(m_strCopy).removeRecursively();
        CSmilSizeBuild::s_nMaxSmilBytes = maxBytes;
        return Build<CSmilSizeBuild>(
            [](SBuildPageFields& fields)
            {
                fields.m_bDivideSmil = true;
                fields.m_bDivideAudio = false;
                fields.m_nLevel = 0;
            });
    };
    // The first point goes into the empty file; the second finds it full and starts the next one.
    ASSERT_EQ(build(1), EBuildResult::Completed) << Log().toStdString();
    const QString first = ReadTextFile(m_strCopy + QStringLiteral("book-0001.smil"));
    const QString second = ReadTextFile(m_strCopy + QStringLiteral("book-0002.smil"));
    EXPECT_TRUE(first.contains(QStringLiteral("id=\"p1\"")) && !first.contains(QStringLiteral("id=\"p2\"")))
        << first.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("id=\"p2\""))) << second.toStdString();
    for (const char* file : {"book.ncx", "book-0001.smil", "book-0002.smil"})
    {
        EXPECT_EQ(ValidationErrors(m_strCopy + QLatin1String(file)), "") << file;
        EXPECT_EQ(MissingReferences(m_strCopy + QLatin1String(file)), QStringList()) << file;
    }
    // A limit the whole book stays under: one file.
    ASSERT_EQ(build(1 << 20), EBuildResult::Completed) << Log().toStdString();
    EXPECT_TRUE(
        ReadTextFile(m_strCopy + QStringLiteral("book-0001.smil")).contains(QStringLiteral("id=\"p2\"")));
    EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("book-0002.smil")));
}

TEST_F(CDistBuildTest, AnEncodingThatFailsFailsTheBuild)
{
    // The encoder runs on its own thread; its failure is known only when the build waits for it.
    m_pEngine->Force(QStringLiteral("FinishEncodeMp3"), kAudioErrWriteFailed);
    EXPECT_EQ(Build(
                  [](SBuildPageFields& fields)
                  {
                      fields.m_bDivideSmil = true;
                      fields.m_bDivideAudio = true;
                      fields.m_nLevel = 1;
                  }),
              EBuildResult::Failed);
    EXPECT_TRUE(Log().contains(QStringLiteral("failed to write the audio file"))) << Log().toStdString();
    EXPECT_FALSE(Log().contains(QStringLiteral("Build Completed")));
    EXPECT_FALSE(m_pDoc->m_bLocked);
}

// A clip (divided audio) or a source file (undivided) longer than a whole volume stops the build: the
// message, a failed final report, and the book left unlocked.
TEST_F(CDistBuildTest, AudioLongerThanAVolumeStopsTheBuild)
{
    const struct
    {
        const char* name;
        bool bDivide;
        qint64 limit;
        const char* reported;
    } rows[] = {
        // Each par's clip of 1.5 s takes 2 s.
        {"a clip", true, 1, "Error, the clip of \"n1\" is longer than a whole volume."},
        // The one source file takes 3 s.
        {"a whole file", false, 2, "Error, the audio file \"a.mp3\" is longer than a whole volume."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_prompt.Clear();
        QDir(m_strCopy).removeRecursively();
        CTinyVolumeBuild::s_nLimit = row.limit;
        const EBuildResult result = Build<CTinyVolumeBuild>(
            [&](SBuildPageFields& fields)
            {
                fields.m_bDivideSmil = row.bDivide;
                fields.m_bDivideAudio = row.bDivide;
                fields.m_nLevel = 1;
            });
        CTinyVolumeBuild::s_nLimit = 3;
        EXPECT_EQ(result, EBuildResult::Failed);
        ASSERT_EQ(m_prompt.Texts().size(), 1) << m_prompt.Texts().join('\n').toStdString();
        EXPECT_TRUE(
            m_prompt.Texts()[0].startsWith(QStringLiteral("Error, Media unit has insufficient capacity.")));
        const QString log = Log();
        EXPECT_TRUE(log.contains(QLatin1String(row.reported))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Build Failed: "))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Build Completed"))) << log.toStdString();
        EXPECT_FALSE(m_pDoc->m_bLocked);
    }
}

TEST_F(CDistBuildTest, AFullVolumeStartsTheNextWithItsOwnFiles)
{
    ASSERT_EQ(Build<CTinyVolumeBuild>(
                  [](SBuildPageFields& fields)
                  {
                      fields.m_bDivideSmil = true;
                      fields.m_bDivideAudio = true;
                      fields.m_nLevel = 0;
                  }),
              EBuildResult::Completed)
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Volume full, starting volume 2"))) << Log().toStdString();
    // Each volume holds its own SMIL file with the audio it names beside it, and the copy's shared files.
    for (const char* file : {"m01/book-0001.smil", "m01/book-0001.mp3", "m02/book-0002.smil",
                             "m02/book-0002.mp3", "m01/book.opf", "m02/book.ncx", "m02/distinfo.dinf"})
        EXPECT_TRUE(QFileInfo::exists(m_strCopy + QLatin1String(file))) << file;
    for (const char* file : {"m01/book-0001.smil", "m02/book-0002.smil", "m01/book.ncx", "m02/book.xml"})
        EXPECT_EQ(ValidationErrors(m_strCopy + QLatin1String(file)), "") << file;
    for (const char* file : {"m01/book-0001.smil", "m02/book-0002.smil"})
        EXPECT_EQ(MissingReferences(m_strCopy + QLatin1String(file)), QStringList()) << file;
    // The NCX of every volume names SMIL and audio files of the copy, in one volume or the other.
    for (const char* file : {"m01/book.ncx", "m02/book.ncx"})
        for (const QString& name : MissingReferences(m_strCopy + QLatin1String(file)))
            EXPECT_TRUE(QFileInfo::exists(m_strCopy + QStringLiteral("m01/") + name) ||
                        QFileInfo::exists(m_strCopy + QStringLiteral("m02/") + name))
                << file << " names " << name.toStdString();
    const QString ncx = ReadTextFile(m_strCopy + QStringLiteral("m01/book.ncx"));
    EXPECT_TRUE(ncx.contains(QStringLiteral("src=\"book-0002.smil#p2\""))) << ncx.toStdString();
    const QString distInfo = ReadTextFile(m_strCopy + QStringLiteral("m02/distinfo.dinf"));
    EXPECT_TRUE(distInfo.contains(QStringLiteral("book-0002.smil"))) << distInfo.toStdString();
}

// A build of a made book into two volumes: the seconds a volume holds and the page's division, with the
// copy's own SMIL and audio files (numbered, or the announcements') that each volume is to hold.
struct SVolumeCase
{
    const char* name;
    qint64 limit;
    bool bDivideSmil;
    bool bDivideAudio;
    int level;
    QStringList volume1;
    QStringList volume2;
};

class CMadeBookBuildTest : public CDistBuildTest
{
protected:
    static QStringList Files(std::initializer_list<const char*> names)
    {
        QStringList list;
        for (const char* name : names)
            list.append(QLatin1String(name));
        return list;
    }

    // A book the program makes from a marked recorded set in "set/": the announcement with the title and
    // the author, a first section of two headings and a second one without marks. Its pars: "bookann 1 s,
    // 1 s | books01 1.5 s | books01 1.5 s, books02 2 s", each a level-1 nav point.
    void MakeRecordedSet()
    {
        const QString set = m_strFolder + QStringLiteral("set/");
        ASSERT_TRUE(QDir().mkpath(set));
        ASSERT_TRUE(WriteClipTimesWav(set + QStringLiteral("bookann.wav"), {{3000, 440}},
                                      {{0x20, 0}, {0x1, 8000}, {0x4000, 16000}}));
        ASSERT_TRUE(WriteClipTimesWav(set + QStringLiteral("books01.wav"), {{3000, 440}},
                                      {{0x20, 0}, {0x20, 12000}}));
        ASSERT_TRUE(WriteClipTimesWav(set + QStringLiteral("books02.wav"), {{2000, 440}}, {}));
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        ASSERT_TRUE(m_pDoc->OpenAudioAsBook(set + QStringLiteral("bookann.wav")));
        ASSERT_TRUE(m_pDoc->OnSave());
        m_strBook = set;
    }

    // A writable copy of a sample book in a folder of the name, as a producer's own copy of it would be,
    // opened from its file as the book.
    void OpenFixture(const QString& fixture, const QString& name, const QString& file)
    {
        const QString folder = m_strFolder + name + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(fixture), folder));
        for (const QString& entry : QDir(folder).entryList(QDir::Files))
            QFile::setPermissions(folder + entry, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        m_pDoc = std::make_unique<CLektoDoc>();
        ASSERT_TRUE(m_pDoc->OpenBook(folder + file));
        m_strBook = folder;
    }
    void OpenSample()
    {
        OpenFixture(QStringLiteral("z3986-dontworry"), QStringLiteral("sample"),
                    QStringLiteral("06-speechgen.opf"));
    }

    // Builds the made book into two volumes in the case's way and checks the copy: each volume's files
    // validate, each SMIL file finds its audio and text beside it, the package, NCX and text name files of
    // the copy (and elements in them), and the copy plays as long as the book.
    void BuildInTwoVolumes(const SVolumeCase& c, const QString& prefix)
    {
        QDir(m_strCopy).removeRecursively();
        m_pDoc->m_bLocked = false;
        CTinyVolumeBuild::s_nLimit = c.limit;
        const EBuildResult result = Build<CTinyVolumeBuild>(
            [&](SBuildPageFields& fields)
            {
                fields.m_bDivideSmil = c.bDivideSmil;
                fields.m_bDivideAudio = c.bDivideAudio;
                fields.m_nLevel = c.level;
                fields.m_nMaxAudioFileSize = 0;
            });
        CTinyVolumeBuild::s_nLimit = 3;
        const QString log = Log();
        ASSERT_EQ(result, EBuildResult::Completed) << log.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("m03")));
        const QStringList volumes = {m_strCopy + QStringLiteral("m01/"), m_strCopy + QStringLiteral("m02/")};
        const QStringList own = {prefix + QStringLiteral("-*"), prefix + QStringLiteral("ann.*")};
        for (int n = 0; n < 2; ++n)
        {
            const QString volume = volumes[n];
            SCOPED_TRACE(volume.toStdString());
            EXPECT_EQ(QDir(volume).entryList(own, QDir::Files, QDir::Name), n == 0 ? c.volume1 : c.volume2);
            const QStringList smil = QDir(volume).entryList({QStringLiteral("*.smil")});
            QStringList files =
                smil + QStringList{prefix + QStringLiteral(".opf"), prefix + QStringLiteral(".ncx"),
                                   QStringLiteral("distinfo.dinf")};
            if (QFileInfo::exists(volume + prefix + QStringLiteral(".xml")))
                files.append(prefix + QStringLiteral(".xml"));
            for (const QString& file : files)
                EXPECT_EQ(ValidationErrors(volume + file), "") << file.toStdString();
            for (const QString& file : smil)
                EXPECT_EQ(UnresolvedReferences(volume + file, {}), QStringList()) << file.toStdString();
            for (const QString& file : files.mid(smil.size()))
                EXPECT_EQ(UnresolvedReferences(volume + file, volumes), QStringList()) << file.toStdString();
            // The package lists every file it names, each in one volume or the other.
            for (const QString& name : MissingReferences(volume + prefix + QStringLiteral(".opf")))
                EXPECT_TRUE(QFileInfo::exists(volumes[1 - n] + name)) << name.toStdString();
        }
        // The book's total time, which the build sets from its spine.
        CDTBook3Package copy;
        ASSERT_TRUE(copy.Load(volumes[1] + prefix + QStringLiteral(".opf")));
        EXPECT_NEAR(copy.GetTotalTimeMs(), m_pDoc->m_pPackage->GetTotalTimeMs(), 60);
        for (const QString& volume : volumes)
            EXPECT_EQ(XmllintFailures(volume), QStringList()) << volume.toStdString();
        ExpectMergedCopyHoldsTheBook(QStringLiteral("merged-") + QLatin1String(c.name),
                                     prefix + QStringLiteral(".opf"), false);
    }

    // The copy's volumes (or its one folder) merged into a folder of their own are one book: it holds every
    // heading, page and clip of the book (every par too when bPars: a volume boundary inside a par of several
    // clips gives it a continuation par), its times agree with its clips, and it validates, as the book it
    // was made from does.
    void ExpectMergedCopyHoldsTheBook(const QString& name, const QString& package, bool bPars)
    {
        const QString merged = GatherCopy(m_strCopy, name, package);
        const QString mergedFolder = QFileInfo(merged).absolutePath() + QLatin1Char('/');
        const QString bookPackage = m_pDoc->m_pPackage->GetPath();
        const SBookReading book = ReadBook(GetFolderPart(bookPackage), GetFileNamePart(bookPackage));
        const SBookReading copy = ReadBook(mergedFolder, package);
        EXPECT_EQ(copy.headings, book.headings);
        EXPECT_EQ(copy.pages, book.pages);
        if (bPars)
        {
            EXPECT_EQ(copy.pars, book.pars);
        }
        EXPECT_EQ(copy.clips, book.clips);
        EXPECT_NEAR(copy.clipMs, book.clipMs, 60);
        EXPECT_NEAR(copy.totalMs, copy.clipMs, 1000);
        EXPECT_EQ(TimeMismatches(mergedFolder, package), QStringList());
        if (ValidatorToolsDir().isEmpty())
            GTEST_SKIP() << "validators not found (../shared/tools/zedval beside the checkout)";
        // The book once a test: a copy is held to 0 failures, which only a valid book can give.
        if (!m_bBookValidated)
        {
            m_bBookValidated = true;
            VX_EXPECT_ZEDVAL(bookPackage);
        }
        VX_EXPECT_ZEDVAL(merged);
    }
    // A dtbook text of the identifier and book element at the path, its head naming its title and a
    // publisher (as a dtbook's head must, and as the package takes them), with a one-pixel PNG "a.png"
    // beside it; opened as the program opens a text, with the production tools its start-up installs,
    // narrated one tone of 1.2 s a text element or label (which makes the book audioFullText) and saved.
    void OpenAndNarrate(const QString& text, const QString& uid, const QString& title, const QString& book)
    {
        ASSERT_TRUE(QDir().mkpath(GetFolderPart(text)));
        ASSERT_TRUE(WriteTextFile(
            text,
            SmallBookText(uid, QString())
                .replace(QStringLiteral("</head>"),
                         QStringLiteral("<meta name=\"dc:Title\" content=\"%1\"/>"
                                        "<meta name=\"dc:Publisher\" content=\"A Publisher\"/></head>")
                             .arg(title))
                .replace(QStringLiteral("<book><bodymatter><level1></level1></bodymatter></book>"), book)));
        ASSERT_TRUE(WriteFileBytes(
            GetFolderPart(text) + QStringLiteral("a.png"),
            QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489000000"
                                "0b49444154789c6360000200000500017a5eab3f0000000049454e44ae426082")));
        SetDocProduction(&m_tools);
        m_pDoc = std::make_unique<CLektoDoc>();
        ASSERT_TRUE(m_pDoc->OpenBook(text));
        CNarration narration(
            *m_pDoc, [](const QString&, const QString& path)
            { return QFile::rename(WriteToneWav(QStringLiteral("narrated.wav"), 1200), path); });
        narration.Run();
        ASSERT_TRUE(narration.m_failedFiles.isEmpty());
        ASSERT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("audioFullText"));
        ASSERT_TRUE(m_pDoc->OnSave());
    }
    void TearDown() override
    {
        SetDocProduction(nullptr);
        CDistBuildTest::TearDown();
    }

    // Builds the open book divided by chapters, once in one volume and once in volumes of half its seconds
    // (or a little more), and checks each copy: its folders valid by xmllint, what check finds in them
    // (the copy's folder, or its volumes' folders), and the volumes merged ("<name>-one", "<name>-volumes")
    // holding the book (ExpectMergedCopyHoldsTheBook) with its package of that name.
    void BuildInOneVolumeAndInVolumes(const QString& name, const QString& package,
                                      const std::function<void(const QStringList&)>& check = {})
    {
        for (const bool bVolumes : {false, true})
        {
            SCOPED_TRACE(bVolumes ? "in volumes" : "in one volume");
            QDir(m_strCopy).removeRecursively();
            m_pDoc->m_bLocked = false;
            CTinyVolumeBuild::s_nLimit = (m_pDoc->m_pPackage->GetTotalTimeMs() / 1000 + 1) / 2 + 1;
            const EBuildResult result =
                bVolumes ? Build<CTinyVolumeBuild>(DividedByChapters) : Build(DividedByChapters);
            CTinyVolumeBuild::s_nLimit = 3;
            ASSERT_EQ(result, EBuildResult::Completed) << Log().toStdString();
            const QStringList volumes =
                QDir(m_strCopy).entryList({QStringLiteral("m??")}, QDir::Dirs, QDir::Name);
            EXPECT_EQ(volumes.size() > 1, bVolumes) << Log().toStdString();
            QStringList folders;
            for (const QString& volume : volumes)
                folders.append(m_strCopy + volume + QLatin1Char('/'));
            if (folders.isEmpty())
                folders.append(m_strCopy);
            for (const QString& folder : folders)
                EXPECT_EQ(XmllintFailures(folder), QStringList()) << folder.toStdString();
            if (check)
                check(folders);
            ExpectMergedCopyHoldsTheBook(
                name + (bVolumes ? QStringLiteral("-volumes") : QStringLiteral("-one")), package, false);
        }
    }
    bool m_bBookValidated = false;
    CProductionTools m_tools;
};

// The Z39.86 sample, whose text has notes (seqs its smilrefs name), whose SMIL files declare the tests of
// their notes, and which reads the notes' audio file where they are referred to and again at the end: its
// copy validates, names only its own files and elements, and keeps all of its audio; undivided, it has each
// source file once, byte for byte.
TEST_F(CMadeBookBuildTest, TheSampleCopyValidatesAndResolves)
{
    VX_REQUIRE_FIXTURES();
    OpenSample();
    const QString folder = m_strBook;
    const std::map<QString, QByteArray> sourceFiles = FolderBytes(folder);
    for (const bool bDivide : {false, true})
    {
        SCOPED_TRACE(bDivide ? "divided by chapters" : "undivided");
        QDir(m_strCopy).removeRecursively();
        m_pDoc->m_bLocked = false;
        ASSERT_EQ(Build(
                      [&](SBuildPageFields& fields)
                      {
                          fields.m_bDivideSmil = bDivide;
                          fields.m_bDivideAudio = bDivide;
                          fields.m_nLevel = 1;
                          fields.m_nMaxAudioFileSize = 0;
                      }),
                  EBuildResult::Completed)
            << Log().toStdString();
        const QStringList smil = QDir(m_strCopy).entryList({QStringLiteral("*.smil")});
        EXPECT_EQ(smil.size(), bDivide ? 5 : 1);
        for (const QString& file :
             smil + QStringList{QStringLiteral("06-speechgen.ncx"), QStringLiteral("06-speechgen.xml"),
                                QStringLiteral("06-speechgen.opf")})
        {
            EXPECT_EQ(ValidationErrors(m_strCopy + file), "") << file.toStdString();
            EXPECT_EQ(UnresolvedReferences(m_strCopy + file, {}), QStringList()) << file.toStdString();
        }
        EXPECT_EQ(MissingReferences(m_strCopy + QStringLiteral("06-speechgen.opf")), QStringList());
        // The notes stay escapable: every seq that ends at its last par's end does so in the copy too.
        const auto escapes = [](const QString& where)
        {
            qsizetype count = 0;
            for (const QString& name : QDir(where).entryList({QStringLiteral("*.smil")}))
                count += ReadTextFile(where + name).count(QStringLiteral(" end=\"DTBuserEscape;"));
            return count;
        };
        EXPECT_EQ(escapes(m_strCopy), escapes(folder));
        CDTBook3Package copy;
        ASSERT_TRUE(copy.Load(m_strCopy + QStringLiteral("06-speechgen.opf")));
        EXPECT_NEAR(copy.GetTotalTimeMs(), m_pDoc->m_pPackage->GetTotalTimeMs(), 60);
        EXPECT_EQ(TimeMismatches(m_strCopy, QStringLiteral("06-speechgen.opf")), QStringList());
        EXPECT_TRUE(FolderBytes(folder) == sourceFiles) << "the book's own files changed";
        VX_EXPECT_ZEDVAL(
            GatherCopy(m_strCopy, QStringLiteral("sample-copy"), QStringLiteral("06-speechgen.opf")));
        if (bDivide)
            continue;
        QStringList sources;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("speechgen*.mp3")}))
            sources.append(QString::fromLatin1(ReadFileBytes(folder + name).toHex()));
        QStringList copies;
        for (const QString& name : QDir(m_strCopy).entryList({QStringLiteral("06-speechgen-*.mp3")}))
            copies.append(QString::fromLatin1(ReadFileBytes(m_strCopy + name).toHex()));
        sources.sort();
        copies.sort();
        EXPECT_EQ(copies.size(), 7);
        EXPECT_TRUE(copies == sources);
    }
}

// The sample on a real small medium, its capacity as the page states it (MB of 1,048,576 bytes), at
// 128 kbit/s: 3 MB take two volumes, 2 MB three. No volume holds more than its medium, the copy's folder
// holds only the volumes, and the volumes merged into one folder validate and hold every heading, page, par
// and clip of the book and its time.
TEST_F(CMadeBookBuildTest, TheSampleOnASmallMediumFillsVolumesNoneBeyondIt)
{
    VX_REQUIRE_FIXTURES();
    OpenSample();
    const struct
    {
        int mb;
        int volumes;
    } rows[] = {{3, 2}, {2, 3}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.mb);
        QDir(m_strCopy).removeRecursively();
        m_pDoc->m_bLocked = false;
        ASSERT_EQ(Build(
                      [&](SBuildPageFields& fields)
                      {
                          DividedByChapters(fields);
                          fields.m_nMaxMediaSize = row.mb;
                          fields.m_nBitRate = 128;
                      }),
                  EBuildResult::Completed)
            << Log().toStdString();
        const QStringList volumes =
            QDir(m_strCopy).entryList({QStringLiteral("m??")}, QDir::Dirs, QDir::Name);
        EXPECT_EQ(volumes.size(), row.volumes) << Log().toStdString();
        EXPECT_EQ(QDir(m_strCopy).entryList(QDir::Files | QDir::Hidden), QStringList());
        for (const QString& volume : volumes)
        {
            EXPECT_LE(FolderSize(m_strCopy + volume), qint64(row.mb) * 1048576) << volume.toStdString();
            int checked = 0;
            EXPECT_EQ(XmllintFailures(m_strCopy + volume + QLatin1Char('/'), &checked), QStringList());
            EXPECT_GE(checked, 1) << "the distInfo names its DTD by a file name";
        }
        // The sample's pars have one clip each: none is divided.
        ExpectMergedCopyHoldsTheBook(QStringLiteral("small-medium-%1").arg(row.mb),
                                     QStringLiteral("06-speechgen.opf"), true);
    }
}

TEST_F(CMadeBookBuildTest, EveryReferenceOfANarratedTextInTwoVolumesResolves)
{
    // A book made from a text with a page number, two chapters and a section, narrated one tone of 1.2 s a
    // text element or label into the files of its "t_wav" folder. The text's head names its title and
    // publisher, as a dtbook's head must and as the package takes them.
    const QString folder = m_strFolder + QStringLiteral("text/");
    OpenAndNarrate(folder + QStringLiteral("t.xml"), QStringLiteral("T-1"), QStringLiteral("The Title"),
                   QStringLiteral("<book><frontmatter><doctitle id=\"title\">The Title</doctitle>"
                                  "<docauthor id=\"author\">An Author</docauthor></frontmatter><bodymatter>"
                                  "<level1 id=\"l1\"><h1 id=\"h1\">One</h1><p id=\"p1\">First.</p>"
                                  "<pagenum id=\"page1\" page=\"normal\">1</pagenum><p id=\"p2\">Second.</p>"
                                  "</level1><level1 id=\"l2\"><h1 id=\"h2\">Two</h1><level2 id=\"l21\">"
                                  "<h2 id=\"h21\">Two one</h2><p id=\"p3\">Third.</p></level2>"
                                  "<p id=\"p4\">Fourth.</p></level1></bodymatter></book>"));
    ASSERT_FALSE(HasFatalFailure());
    m_strBook = folder;
    // Eight pars of 1 s each, rounded: h1, p1, the page, p2, h2, h21, p3, p4.
    const SVolumeCase cases[] = {
        // A file for each par; the last one starts volume 2.
        {"undivided", 8, false, false, 0,
         Files({"t-0001.mp3", "t-0001.smil", "t-0002.mp3", "t-0003.mp3", "t-0004.mp3", "t-0005.mp3",
                "t-0006.mp3", "t-0007.mp3"}),
         Files({"t-0002.smil", "t-0008.mp3"})},
        // The second chapter starts the second files, the last par volume 2.
        {"divided by chapters", 8, true, true, 1,
         Files({"t-0001.mp3", "t-0001.smil", "t-0002.mp3", "t-0002.smil"}),
         Files({"t-0003.mp3", "t-0003.smil"})},
        // The section of the second chapter starts the third files, its second par volume 2.
        {"divided by sections", 7, true, true, 2,
         Files({"t-0001.mp3", "t-0001.smil", "t-0002.mp3", "t-0002.smil", "t-0003.mp3", "t-0003.smil"}),
         Files({"t-0004.mp3", "t-0004.smil"})},
    };
    for (const SVolumeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuildInTwoVolumes(c, QStringLiteral("t"));
    }
}

// A narrated text of lists, tables, notes and their references, an optional sidebar and an image's producer
// note: every one of them is a time container of its own that its text names, each skippable one marked
// with its test, each note reference's par a link to its note. Its copies, in one volume and in volumes
// (the notes in another SMIL file and volume than their references), validate and hold all of the book.
TEST_F(CMadeBookBuildTest, ACopyOfANarratedTextOfNotesListsAndTablesValidates)
{
    const QString folder = m_strFolder + QStringLiteral("notes/");
    OpenAndNarrate(
        folder + QStringLiteral("n.xml"), QStringLiteral("N-1"), QStringLiteral("Notes"),
        QStringLiteral("<book><frontmatter><doctitle>Notes</doctitle></frontmatter><bodymatter>"
                       "<level1><h1>One</h1><p>Sung<noteref idref=\"#n1\">1</noteref> twice.</p>"
                       "<list type=\"pl\"><li>A spade</li><li>A rake<noteref idref=\"#n2\">2</noteref></li>"
                       "</list><table><tr><td>Spade</td><td>12</td></tr></table>"
                       "<sidebar render=\"optional\"><p>An aside.</p></sidebar>"
                       "<imggroup><img src=\"a.png\" alt=\"\"/><prodnote render=\"optional\">A bed."
                       "</prodnote></imggroup></level1></bodymatter><rearmatter><level1><h1>Notes</h1>"
                       "<note id=\"n1\"><p>The first note.</p></note><note id=\"n2\"><p>The second.</p>"
                       "<pagenum page=\"normal\">9</pagenum></note></level1></rearmatter></book>"));
    ASSERT_FALSE(HasFatalFailure());
    m_strBook = GetFolderPart(m_pDoc->m_pPackage->GetPath());
    const QString package = GetFileNamePart(m_pDoc->m_pPackage->GetPath());
    // Every note reference keeps its link, which leads to its note wherever that went.
    BuildInOneVolumeAndInVolumes(
        QStringLiteral("notes"), CDistributionBuild::FilePrefixOf(package) + QStringLiteral(".opf"),
        [](const QStringList& folders)
        {
            qsizetype links = 0;
            for (const QString& where : folders)
                for (const QString& name : QDir(where).entryList({QStringLiteral("*.smil")}))
                    links += ReadTextFile(where + name).count(QStringLiteral("<a external=\"false\""));
            EXPECT_EQ(links, 2);
        });
}

// A DAISY 2.02 book converted by its save (Save, Yes) builds like any Z39.86 book: its copies, in one volume
// and in two, validate as the converted book does and hold all of it.
TEST_F(CMadeBookBuildTest, ACopyOfAConvertedDaisy202BookValidatesAndKeepsTheBook)
{
    VX_REQUIRE_FIXTURES();
    OpenFixture(QStringLiteral("d202-dontworry"), QStringLiteral("d202"), QStringLiteral("ncc.html"));
    const QString folder = m_strBook;
    m_prompt.Answer(EPromptAnswer::Yes);
    ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    const QStringList packages = QDir(folder).entryList({QStringLiteral("*.opf")});
    ASSERT_EQ(packages.size(), 1);
    m_pDoc = std::make_unique<CLektoDoc>();
    ASSERT_TRUE(m_pDoc->OpenBook(folder + packages.first()));
    const QString prefix = CDistributionBuild::FilePrefixOf(packages.first());
    ASSERT_GT(ReadBook(folder, packages.first()).clips, 0);

    BuildInOneVolumeAndInVolumes(QStringLiteral("d202"), prefix + QStringLiteral(".opf"));
    // Undivided, the pars of all its SMIL files go into one file, in the book's order: those after a note
    // reference too, whose seq's id another file of the book has as well.
    QDir(m_strCopy).removeRecursively();
    m_pDoc->m_bLocked = false;
    ASSERT_EQ(Build(Undivided), EBuildResult::Completed) << Log().toStdString();
    EXPECT_EQ(QDir(m_strCopy).entryList({QStringLiteral("*.smil")}).size(), 1);
    EXPECT_EQ(ReadBook(m_strCopy, prefix + QStringLiteral(".opf")).texts,
              ReadBook(folder, packages.first()).texts);
    ExpectMergedCopyHoldsTheBook(QStringLiteral("d202-undivided"), prefix + QStringLiteral(".opf"), true);
}

// Without "Encode Audio" the copy keeps the book's audio format, and every audio file its package lists is
// in it: the MP3 files of an MP3 book, the uncompressed audio of a WAV book, undivided or divided.
TEST_F(CMadeBookBuildTest, WithoutEncodingEveryListedAudioFileIsWritten)
{
    const auto check = [this](const char* audioFormat, const char* mediaType)
    {
        for (const bool bDivide : {false, true})
        {
            SCOPED_TRACE(bDivide ? "divided" : "undivided");
            QDir(m_strCopy).removeRecursively();
            m_pDoc->m_bLocked = false;
            ASSERT_EQ(Build(
                          [&](SBuildPageFields& fields)
                          {
                              fields.m_bEncodeAudio = false;
                              fields.m_bDivideSmil = bDivide;
                              fields.m_bDivideAudio = bDivide;
                              fields.m_nLevel = 1;
                          }),
                      EBuildResult::Completed)
                << Log().toStdString();
            EXPECT_EQ(MissingReferences(m_strCopy + QStringLiteral("book.opf")), QStringList());
            for (const QString& file :
                 QDir(m_strCopy).entryList({QStringLiteral("*.smil"), QStringLiteral("*.ncx")}))
            {
                EXPECT_EQ(ValidationErrors(m_strCopy + file), "") << file.toStdString();
                EXPECT_EQ(UnresolvedReferences(m_strCopy + file, {}), QStringList()) << file.toStdString();
            }
            CDTBook3Package copy;
            ASSERT_TRUE(copy.Load(m_strCopy + QStringLiteral("book.opf")));
            EXPECT_EQ(copy.GetAudioFormat(), QLatin1String(audioFormat));
            CManifestList items;
            copy.GetManifest(items);
            int audio = 0;
            for (const CManifestItem& item : items)
                if (item.m_strMediaType.startsWith(QLatin1String("audio/")))
                {
                    ++audio;
                    EXPECT_EQ(item.m_strMediaType, QLatin1String(mediaType)) << item.m_strHref.toStdString();
                    EXPECT_TRUE(item.m_strHref.endsWith(QLatin1Char('.') + QLatin1String(audioFormat)))
                        << item.m_strHref.toStdString();
                }
            EXPECT_GE(audio, 2);
        }
    };
    {
        SCOPED_TRACE("an MP3 book");
        check("mp3", "audio/mpeg");
        // Undivided, the book's file is the copy's, byte for byte.
        QDir(m_strCopy).removeRecursively();
        m_pDoc->m_bLocked = false;
        ASSERT_EQ(Build(
                      [](SBuildPageFields& fields)
                      {
                          Undivided(fields);
                          fields.m_bEncodeAudio = false;
                      }),
                  EBuildResult::Completed);
        EXPECT_EQ(ReadFileBytes(m_strCopy + QStringLiteral("book-0001.mp3")),
                  ReadFileBytes(m_strBook + QStringLiteral("a.mp3")));
    }
    MakeRecordedSet();
    SCOPED_TRACE("a WAV book");
    check("wav", "audio/x-wav");
}

TEST_F(CMadeBookBuildTest, EveryReferenceOfARecordedSetInTwoVolumesResolves)
{
    MakeRecordedSet();
    const QString ann = QStringLiteral("bookann.mp3");
    // Rounded, the whole files take 3, 3 and 2 s, the clips 1, 1, 1, 1 and 2 s.
    const SVolumeCase cases[] = {
        // The last file starts volume 2 inside the last par.
        {"undivided", 7, false, false, 0, Files({"book-0001.mp3", "book-0001.smil", "bookann.mp3"}),
         Files({"book-0002.mp3", "book-0002.smil"})},
        // The last clip starts volume 2 inside the last par.
        {"divided by headings", 5, true, true, 1,
         Files({"book-0001.mp3", "book-0001.smil", "book-0002.mp3", "book-0002.smil", "bookann.mp3"}),
         Files({"book-0003.mp3", "book-0003.smil"})},
        // One audio file but for the volumes: the announcement keeps its own file all the same.
        {"audio divided by volumes alone", 5, false, true, 0,
         Files({"book-0001.mp3", "book-0001.smil", "bookann.mp3"}),
         Files({"book-0002.mp3", "book-0002.smil"})},
        // Volume 2 starts at the first clip of the last par.
        {"a volume full at a par", 4, true, true, 1,
         Files({"book-0001.mp3", "book-0001.smil", "book-0002.smil", "bookann.mp3"}),
         Files({"book-0002.mp3", "book-0003.smil"})},
    };
    for (const SVolumeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuildInTwoVolumes(c, QStringLiteral("book"));
        EXPECT_TRUE(Log().contains(QStringLiteral("Volume full, starting volume 2"))) << Log().toStdString();
        EXPECT_TRUE(QFileInfo::exists(m_strCopy + QStringLiteral("m01/") + ann));
    }
    // The headings file counts toward every volume: with the files copied (the DTD files the made book
    // lists), its size is in the base the volumes were sized from.
    const QRegularExpressionMatch base =
        QRegularExpression(QStringLiteral("Base Size = (\\d+)")).match(Log());
    ASSERT_TRUE(base.hasMatch()) << Log().toStdString();
    qint64 copied = QFileInfo(m_strCopy + QStringLiteral("m01/bookhdgs.mp3")).size();
    for (const char* dtd : {"oebpkg101.dtd", "oeb1.ent", "dtbsmil110.dtd", "ncx110.dtd"})
        copied += QFileInfo(m_strBook + QLatin1String(dtd)).size();
    EXPECT_GT(base.captured(1).toLongLong(), copied) << Log().toStdString();
}

// A volume that fills inside the announcement: its first clip is the announcement file of volume 1, its
// second goes into a numbered file of volume 2, so no two files of the copy share a name (the packages list
// them by name) and each SMIL file plays the audio it was given.
TEST_F(CMadeBookBuildTest, AnnouncementAudioOverAVolumeBoundaryHasOneFileOfItsName)
{
    MakeRecordedSet();
    m_pDoc->m_bLocked = false;
    CTinyVolumeBuild::s_nLimit = 2;
    const EBuildResult result = Build<CTinyVolumeBuild>(
        [](SBuildPageFields& fields)
        {
            fields.m_bDivideSmil = true;
            fields.m_bDivideAudio = true;
            fields.m_nLevel = 1;
            fields.m_nMaxAudioFileSize = 0;
        });
    CTinyVolumeBuild::s_nLimit = 3;
    ASSERT_EQ(result, EBuildResult::Completed) << Log().toStdString();
    const QStringList volumes = QDir(m_strCopy).entryList({QStringLiteral("m0*")}, QDir::Dirs, QDir::Name);
    ASSERT_GE(volumes.size(), 2) << Log().toStdString();
    QStringList announcements;
    QStringList audio;
    for (const QString& volume : volumes)
    {
        const QString folder = m_strCopy + volume + QLatin1Char('/');
        for (const QString& file : QDir(folder).entryList({QStringLiteral("*.mp3")}, QDir::Files))
            if (file != QLatin1String("bookhdgs.mp3") && file != QLatin1String("changemsg.mp3"))
                audio.append(file);
        if (QFileInfo::exists(folder + QStringLiteral("bookann.mp3")))
            announcements.append(volume);
        for (const QString& smil : QDir(folder).entryList({QStringLiteral("*.smil")}))
            EXPECT_EQ(UnresolvedReferences(folder + smil, {}), QStringList()) << smil.toStdString();
        CDTBook3Package package;
        ASSERT_TRUE(package.Load(folder + QStringLiteral("book.opf")));
        CManifestList items;
        package.GetManifest(items);
        QStringList hrefs;
        for (const CManifestItem& item : items)
            hrefs.append(item.m_strHref);
        EXPECT_EQ(hrefs.size(), QSet<QString>(hrefs.begin(), hrefs.end()).size())
            << hrefs.join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(announcements, QStringList{QStringLiteral("m01")});
    EXPECT_EQ(audio.size(), QSet<QString>(audio.begin(), audio.end()).size())
        << audio.join(QLatin1Char(' ')).toStdString();
}

TEST_F(CDistBuildTest, ThePageShowsTheBooksValuesAndItsOwnAreKept)
{
    WriteRawSetting(kMaxMediaSize, QStringLiteral("700"));
    m_pDoc->m_buildInfo.m_nMaxMediaSize = 4700;
    ASSERT_EQ(Build(
                  [](SBuildPageFields& fields)
                  {
                      fields.m_nLevel = 3;
                      fields.m_bRevision = true;
                      fields.m_strRevisionNumber = QStringLiteral("2");
                  }),
              EBuildResult::Completed);
    EXPECT_EQ(m_shown.m_strDtbType, QStringLiteral("audioFullText"));
    EXPECT_EQ(m_shown.m_strFilePrefix, QStringLiteral("book"));
    EXPECT_EQ(m_shown.m_nMaxMediaSize, 4700);
    EXPECT_EQ(m_shown.m_strBookFolder, m_strBook);
    // No stored output folder exists: the page offers one inside the book's folder.
    EXPECT_EQ(m_shown.m_strDestination, m_strBook + QStringLiteral("distribution/"));
    // Finish: the profile takes the values but not the output path; the book takes them all.
    EXPECT_EQ(ReadRawSetting(kLevel), QStringLiteral("3"));
    EXPECT_EQ(ReadRawSetting(kMaxMediaSize), QStringLiteral("4700"));
    EXPECT_EQ(ReadRawSetting(kRevision), QStringLiteral("yes"));
    EXPECT_EQ(m_pDoc->m_buildInfo.m_nLevel, 3);
    EXPECT_EQ(m_pDoc->m_buildInfo.m_strDestination, m_strCopy);
    CDTBook3Package copy;
    ASSERT_TRUE(copy.Load(m_strCopy + QStringLiteral("book.opf")));
    QString revision, date, description;
    copy.GetRevision(revision, date, description);
    EXPECT_EQ(revision, QStringLiteral("2"));
}

TEST_F(CDistBuildTest, CancelOnThePageWritesNothing)
{
    const CDtbBuildInfo before = m_pDoc->m_buildInfo;
    EXPECT_EQ(Build([](SBuildPageFields& fields) { fields.m_nLevel = 5; }, false), EBuildResult::NotRun);
    EXPECT_FALSE(QFileInfo::exists(m_strCopy));
    EXPECT_FALSE(QFileInfo::exists(m_strBook + QStringLiteral("BuildLog.txt")));
    EXPECT_TRUE(ReadRawSetting(kLevel).isEmpty());
    EXPECT_EQ(m_pDoc->m_buildInfo.m_nLevel, before.m_nLevel);
    EXPECT_FALSE(m_pDoc->m_bLocked);
}

TEST_F(CDistBuildTest, ACancelledBuildReportsNoCompletionAndLeavesTheBookUnlocked)
{
    const EBuildResult result = Build(
        [](SBuildPageFields&)
        {
            // The Stop button, pressed while the build shows its first progress.
            QTimer::singleShot(0, [] { GetProgressDlg()->Cancel(); });
        });
    EXPECT_EQ(result, EBuildResult::Cancelled);
    const QString log = Log();
    EXPECT_FALSE(log.contains(QStringLiteral("Build Completed"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Build Cancelled: "))) << log.toStdString();
    EXPECT_TRUE(m_prompt.Texts().contains(QStringLiteral("The operation was cancelled.\n")))
        << m_prompt.Texts().join('|').toStdString();
    EXPECT_FALSE(m_pDoc->m_bLocked);
    EXPECT_FALSE(GetProgressDlg());
}

TEST_F(CDistBuildTest, AFailedWriteIsReportedAndLeavesTheBookUnlocked)
{
    SFileWriteFaults faults;
    faults.bReadOnlyFolder = true;
    CFileWriteFaults scope(faults);
    EXPECT_EQ(Build(), EBuildResult::Failed);
    EXPECT_FALSE(Log().contains(QStringLiteral("Build Completed"))) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Build Failed: ")));
    EXPECT_FALSE(m_pDoc->m_bLocked);
}

// The copy's audio copied by the kernel, and its folders synced before the build says it completed: either
// failing fails the build with its reason.
TEST_F(CDistBuildTest, ACopyThatDoesNotReachTheDiscFailsTheBuild)
{
    struct SCase
    {
        const char* name;
        SFileWriteFaults faults;
        const char* message;
    };
    const SCase cases[] = {
        {"kernel copy failing", {-1, false, false, EIO}, "cannot be copied: "},
        {"folder sync failing", {-1, false, false, 0, true}, "Error, the copy could not be saved to disc: "},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFileWriteFaults scope(c.faults);
        EXPECT_EQ(Build(Undivided), EBuildResult::Failed);
        const QString log = Log();
        EXPECT_TRUE(log.contains(QLatin1String(c.message))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Build Completed"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Build Failed: "))) << log.toStdString();
        EXPECT_FALSE(m_pDoc->m_bLocked);
    }
}

TEST_F(CDistBuildTest, OutputFoldersOverTheBookAreRefusedAndNothingAroundChanges)
{
    const QString parent = m_strFolder;
    ASSERT_TRUE(WriteTextFile(parent + QStringLiteral("neighbour.txt"), QStringLiteral("kept")));
    const auto listing = [&]
    {
        QStringList all;
        for (const QString& folder : {parent, m_strBook})
            for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
                all.append(info.filePath() + QLatin1Char(' ') + QString::number(info.size()) +
                           QLatin1Char(' ') + info.lastModified().toString(Qt::ISODateWithMs));
        return all;
    };
    const QStringList before = listing();
    for (const QString& destination : {m_strBook, QString(m_strBook).chopped(1), parent})
    {
        SCOPED_TRACE(destination.toStdString());
        m_prompt.Clear();
        EXPECT_EQ(Build([&](SBuildPageFields& fields) { fields.m_strDestination = destination; }),
                  EBuildResult::NotRun);
        ASSERT_EQ(m_prompt.Texts().size(), 1);
        EXPECT_TRUE(m_prompt.Texts()[0].contains(QStringLiteral("the book's folder or holds it")));
        EXPECT_EQ(listing(), before);
        EXPECT_FALSE(m_pDoc->m_bLocked);
    }
}

TEST_F(CDistBuildTest, AManifestHrefOutsideTheBookIsNeitherReadNorWritten)
{
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("victim"), QStringLiteral("outside")));
    WriteBook(QStringLiteral("    <item id=\"v\" href=\"../victim\" media-type=\"text/plain\"/>\n"
                             "    <item id=\"w\" href=\"/etc/hostname\" media-type=\"text/plain\"/>\n"));
    m_pDoc.reset();
    m_pDoc = std::make_unique<CLektoDoc>();
    ASSERT_TRUE(m_pDoc->OpenBook(m_strBook + QStringLiteral("book.opf")));
    // The copy lies inside the book, so "../victim" written from it would land in the book's folder.
    m_strCopy = m_strBook + QStringLiteral("distribution/");
    ASSERT_EQ(Build(), EBuildResult::Completed) << Log().toStdString();
    EXPECT_EQ(ReadTextFile(m_strFolder + QStringLiteral("victim")), QStringLiteral("outside"));
    EXPECT_FALSE(QFileInfo::exists(m_strBook + QStringLiteral("victim")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Left out \"../victim\"")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Left out \"/etc/hostname\"")));
    const QStringList manifest = CopyManifest();
    EXPECT_FALSE(manifest.join('\n').contains(QStringLiteral("victim")));
    EXPECT_FALSE(manifest.join('\n').contains(QStringLiteral("hostname")));
}

// The files under a folder with their bytes, by their paths from it (the build log aside, which the book
// folder gets anew with every build).
std::map<QString, QByteArray> FolderBytes(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        const QString name = path.mid(folder.size());
        if (name != QLatin1String("BuildLog.txt"))
            files[name] = ReadFileBytes(path);
    }
    return files;
}

// Only an empty folder or an earlier copy of this book is built into; a folder with other files (the book's
// own among them, or another book's copy) is refused with the files named, and nothing there changes.
TEST_F(CDistBuildTest, TheOutputFolderIsReplacedOnlyWhereItHoldsNothingButAnEarlierCopy)
{
    const QString other = m_strFolder + QStringLiteral("other/");
    struct SCase
    {
        const char* name;
        std::function<void()> arrange;
        QString destination;
        QStringList named;
    };
    const std::vector<SCase> cases = {
        {"an empty folder", [&] { ASSERT_TRUE(QDir().mkpath(m_strCopy)); }, m_strCopy, {}},
        {"the folder of an earlier copy",
         [&] { ASSERT_EQ(Build(Undivided), EBuildResult::Completed); },
         m_strCopy,
         {}},
        {"a folder with other files",
         [&]
         {
             ASSERT_TRUE(QDir().mkpath(m_strCopy + QStringLiteral("notes")));
             ASSERT_TRUE(WriteTextFile(m_strCopy + QStringLiteral("todo.txt"), QStringLiteral("mine")));
             ASSERT_TRUE(WriteTextFile(m_strCopy + QStringLiteral("notes/a.txt"), QStringLiteral("mine")));
         },
         m_strCopy,
         {QStringLiteral("notes/a.txt"), QStringLiteral("todo.txt")}},
        {"an earlier copy with a file of the producer's",
         [&]
         {
             ASSERT_EQ(Build(Undivided), EBuildResult::Completed);
             ASSERT_TRUE(WriteTextFile(m_strCopy + QStringLiteral("todo.txt"), QStringLiteral("mine")));
         },
         m_strCopy,
         {QStringLiteral("todo.txt")}},
        {"a folder of the book", [] {}, m_strBook + QStringLiteral("style/"), {QStringLiteral("book.css")}},
        {"another book's copy",
         [&]
         {
             ASSERT_EQ(Build(Undivided), EBuildResult::Completed);
             QString package = ReadTextFile(m_strCopy + QStringLiteral("book.opf"));
             ASSERT_TRUE(package.contains(QStringLiteral("TINY-1")));
             ASSERT_TRUE(WriteTextFile(m_strCopy + QStringLiteral("book.opf"),
                                       package.replace(QStringLiteral("TINY-1"), QStringLiteral("OTHER-2"))));
         },
         m_strCopy,
         {QStringLiteral("book.opf")}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        QDir(m_strCopy).removeRecursively();
        QDir(other).removeRecursively();
        c.arrange();
        m_pDoc->m_bLocked = false;
        const std::map<QString, QByteArray> before = FolderBytes(c.destination);
        m_prompt.Clear();
        const EBuildResult result =
            Build([&](SBuildPageFields& fields) { fields.m_strDestination = c.destination; });
        // Nothing is left beside the output folder.
        EXPECT_FALSE(QFileInfo::exists(CDistributionBuild::StagingFolder(c.destination)));
        if (c.named.isEmpty())
        {
            ASSERT_EQ(result, EBuildResult::Completed) << Log().toStdString();
            EXPECT_TRUE(QFileInfo::exists(c.destination + QStringLiteral("book.opf")));
            EXPECT_EQ(CDistributionBuild::ForeignFiles(c.destination, QStringLiteral("TINY-1")),
                      QStringList());
            continue;
        }
        EXPECT_EQ(result, EBuildResult::NotRun);
        ASSERT_EQ(m_prompt.Texts().size(), 1);
        for (const QString& name : c.named)
            EXPECT_TRUE(m_prompt.Texts()[0].contains(name)) << m_prompt.Texts()[0].toStdString();
        EXPECT_TRUE(FolderBytes(c.destination) == before);
        EXPECT_FALSE(m_pDoc->m_bLocked);
    }
}

// A rebuild that fails leaves the earlier copy whole and nothing of its own, and says so in a message box.
TEST_F(CDistBuildTest, AFailedRebuildLeavesTheEarlierCopyAsItWas)
{
    ASSERT_EQ(Build(Undivided), EBuildResult::Completed) << Log().toStdString();
    m_pDoc->m_bLocked = false;
    const std::map<QString, QByteArray> before = FolderBytes(m_strCopy);
    ASSERT_FALSE(before.empty());
    const QStringList around =
        QDir(m_strFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    m_prompt.Clear();
    {
        SFileWriteFaults faults;
        faults.nKernelCopyError = EIO;
        CFileWriteFaults scope(faults);
        EXPECT_EQ(Build(Undivided), EBuildResult::Failed);
    }
    EXPECT_TRUE(FolderBytes(m_strCopy) == before);
    EXPECT_EQ(QDir(m_strFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), around);
    ASSERT_FALSE(m_prompt.Texts().isEmpty());
    EXPECT_TRUE(m_prompt.Texts().back().contains(QStringLiteral("The distribution copy was not built.")))
        << m_prompt.Texts().join('|').toStdString();
    EXPECT_FALSE(m_pDoc->m_bLocked);
    // A staging folder a killed build left is cleared by the next build, which then completes.
    ASSERT_TRUE(QDir().mkpath(CDistributionBuild::StagingFolder(m_strCopy)));
    ASSERT_TRUE(WriteTextFile(CDistributionBuild::StagingFolder(m_strCopy) + QStringLiteral("book.opf"),
                              QStringLiteral("half")));
    ASSERT_EQ(Build(Undivided), EBuildResult::Completed) << Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(CDistributionBuild::StagingFolder(m_strCopy)));
}

// A file reached through a symbolic link inside the book that leads out of it is left out and said.
TEST_F(CDistBuildTest, AFileBehindALinkOutOfTheBookIsLeftOut)
{
    const QString outside = m_strFolder + QStringLiteral("outside/");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(WriteTextFile(outside + QStringLiteral("secret.txt"), QStringLiteral("private")));
    ASSERT_TRUE(QFile::link(outside, m_strBook + QStringLiteral("lnk")));
    WriteBook(QStringLiteral("    <item id=\"s\" href=\"lnk/secret.txt\" media-type=\"text/plain\"/>\n"));
    m_pDoc = std::make_unique<CLektoDoc>();
    ASSERT_TRUE(m_pDoc->OpenBook(m_strBook + QStringLiteral("book.opf")));
    ASSERT_EQ(Build(Undivided), EBuildResult::Completed) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Left out \"lnk/secret.txt\": a symbolic link")))
        << Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("lnk/secret.txt")));
    EXPECT_FALSE(CopyManifest().join('\n').contains(QStringLiteral("secret")));
    // The book's own files behind no link go over as before.
    EXPECT_TRUE(QFileInfo::exists(m_strCopy + QStringLiteral("style/book.css")));
}

// The audio the copy reads is the book's own as well: a clip file that a symbolic link inside the book leads
// out of it is read neither whole nor clip by clip, its clips and labels are left out and the log says so; a
// link that stays inside the book is read as before.
TEST_F(CDistBuildTest, AudioBehindALinkOutOfTheBookIsLeftOut)
{
    // A tone of its own, which the headings file does not share.
    const QString tone = m_strFolder + QStringLiteral("linked.mp3");
    EncodeMp3(WriteToneWav(QStringLiteral("linked.wav"), 3000, SAudioFormat{}, 660.0), tone);
    const QByteArray audio = ReadFileBytes(tone);
    ASSERT_FALSE(audio.isEmpty());
    const struct
    {
        const char* name;
        const char* folder; // where the link leads, under the test's folder
        bool bDivide;
        bool bLeftOut;
    } rows[] = {{"out of the book, undivided", "outside/", false, true},
                {"out of the book, divided", "outside/", true, true},
                {"within the book, undivided", "book/audio/", false, false},
                {"within the book, divided", "book/audio/", true, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QString real = m_strFolder + QLatin1String(row.folder) + QStringLiteral("a.mp3");
        ASSERT_TRUE(QDir().mkpath(GetFolderPart(real)));
        QFile::remove(real);
        ASSERT_TRUE(WriteFileBytes(real, audio));
        QFile::remove(m_strBook + QStringLiteral("a.mp3"));
        ASSERT_TRUE(QFile::link(real, m_strBook + QStringLiteral("a.mp3")));
        m_pDoc = std::make_unique<CLektoDoc>();
        ASSERT_TRUE(m_pDoc->OpenBook(m_strBook + QStringLiteral("book.opf")));
        QDir(m_strCopy).removeRecursively();
        QFile::remove(m_strBook + QStringLiteral("BuildLog.txt"));
        ASSERT_EQ(Build(
                      [&](SBuildPageFields& fields)
                      {
                          fields.m_bDivideSmil = row.bDivide;
                          fields.m_bDivideAudio = row.bDivide;
                      }),
                  EBuildResult::Completed)
            << Log().toStdString();
        const QString log = Log();
        EXPECT_EQ(
            log.count(QStringLiteral(
                "Left out the audio of \"a.mp3\": a symbolic link leads it outside the book's folder.")),
            row.bLeftOut ? 1 : 0)
            << log.toStdString();
        // Only the book's own audio is in the copy: none of the linked file's frames, no clip or label
        // naming them.
        QByteArray copied;
        for (const QString& name : QDir(m_strCopy).entryList({QStringLiteral("*.mp3")}))
            copied += ReadFileBytes(m_strCopy + name);
        QString smils;
        for (const QString& name : QDir(m_strCopy).entryList({QStringLiteral("*.smil")}))
            smils += ReadTextFile(m_strCopy + name);
        EXPECT_EQ(smils.contains(QStringLiteral("<audio")), !row.bLeftOut) << smils.toStdString();
        if (row.bLeftOut)
            EXPECT_FALSE(copied.contains(audio.mid(audio.size() / 2, 4096)));
        else if (!row.bDivide)
            EXPECT_EQ(ReadFileBytes(m_strCopy + QStringLiteral("book-0001.mp3")), audio);
        for (const char* file : {"book.opf", "book.ncx"})
            EXPECT_EQ(ValidationErrors(m_strCopy + QLatin1String(file)), "") << file;
        EXPECT_EQ(MissingReferences(m_strCopy + QStringLiteral("book.ncx")), QStringList());
        m_pDoc->m_bLocked = false;
    }
}

// A build of a book that was opened and not edited leaves every file of the book as it was; the book is
// then locked, and the log says so.
TEST_F(CDistBuildTest, TheFilesOfAnUneditedBookStayAsTheyWere)
{
    const std::map<QString, QByteArray> before = FolderBytes(m_strBook);
    ASSERT_EQ(Build(), EBuildResult::Completed) << Log().toStdString();
    EXPECT_TRUE(FolderBytes(m_strBook) == before);
    EXPECT_TRUE(m_pDoc->m_bLocked);
    EXPECT_TRUE(Log().contains(QStringLiteral("The book is now locked"))) << Log().toStdString();
    EXPECT_FALSE(m_pDoc->HasUnsavedChanges());
}

// A package that names a text file that is not there (what a converted book's save may leave): the build
// completes with a copy without text, and says so.
TEST_F(CDistBuildTest, ATextThePackageNamesButTheBookLacksGivesACopyWithoutText)
{
    ASSERT_TRUE(QFile::remove(m_strBook + QStringLiteral("book.xml")));
    ASSERT_EQ(Build(Undivided), EBuildResult::Completed) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("is not there: the copy has no text."))) << Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("book.xml")));
    const QString smil = ReadTextFile(m_strCopy + QStringLiteral("book.smil"));
    EXPECT_FALSE(smil.contains(QStringLiteral("<text"))) << smil.toStdString();
    EXPECT_TRUE(smil.contains(QStringLiteral("<audio"))) << smil.toStdString();
    EXPECT_EQ(MissingReferences(m_strCopy + QStringLiteral("book.opf")), QStringList());
    EXPECT_EQ(MissingReferences(m_strCopy + QStringLiteral("book.ncx")), QStringList());
}

TEST_F(CDistBuildTest, NoRoomOnTheMediumStopsTheBuild)
{
    // "Media Size" 0: refused before anything is written.
    EXPECT_EQ(Build([](SBuildPageFields& fields) { fields.m_nMaxMediaSize = 0; }), EBuildResult::NotRun);
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(
        m_prompt.Texts()[0].startsWith(QStringLiteral("Error, Media unit has insufficient capacity.")));
    EXPECT_FALSE(QFileInfo::exists(m_strCopy));

    // A base larger than the medium: 1 MB against a style sheet of more than that.
    ASSERT_TRUE(
        WriteTextFile(m_strBook + QStringLiteral("style/book.css"), QString(1100000, QLatin1Char(' '))));
    m_prompt.Clear();
    EXPECT_EQ(Build([](SBuildPageFields& fields) { fields.m_nMaxMediaSize = 1; }), EBuildResult::Failed);
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(
        m_prompt.Texts()[0].startsWith(QStringLiteral("Error, Media unit has insufficient capacity.")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Max Media = -")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Build Failed: ")));
    EXPECT_FALSE(m_pDoc->m_bLocked);
}

TEST_F(CDistBuildTest, AmrWbPlusIsRefused)
{
    EXPECT_EQ(Build([](SBuildPageFields& fields) { fields.m_nEncoder = 2; }), EBuildResult::NotRun);
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(m_prompt.Texts()[0].contains(QStringLiteral("AMR-WB+")));
    EXPECT_FALSE(QFileInfo::exists(m_strCopy));
}

// The build's SMIL operations, open to the tests.
class CBuildSmilOperations : public CDistributionBuild
{
public:
    using CDistributionBuild::CDistributionBuild;
    using CDistributionBuild::EmptySmilBody;
    using CDistributionBuild::StartNextSmilChunk;
    void SetPrefix(const QString& prefix)
    {
        m_plan.strPrefix = prefix;
        m_plan.bText = true;
    }
};

TEST_F(CDistBuildTest, EachNextSmilFileStartsAtTheTimeOfTheFilesBeforeIt)
{
    CBuildSmilOperations build(*m_pDoc, {});
    build.SetPrefix(QStringLiteral("book"));
    CSmil smil;
    ASSERT_GT(smil.Open(m_strBook + QStringLiteral("a.smil"), 1), 0);
    CBuildSmilOperations::EmptySmilBody(smil);
    ASSERT_TRUE(QDir().mkpath(m_strCopy));
    smil.SetPath(m_strCopy + QStringLiteral("book-0001.smil"));
    smil.SetTotalElapsedTimeMeta(MsToClockText(0));
    // A file of 10 minutes, then one of 5.
    const auto fill = [&](int minutes)
    {
        AUDIOINFO clip;
        clip.m_bstrSrc = QStringLiteral("book-0001.mp3");
        clip.m_nClipEnd = minutes * 60000;
        ASSERT_EQ(smil.InsertParNode(smil.GetTopContainer(), smil.MakeUniqueId(QStringLiteral("par")),
                                     QString(), &clip, nullptr),
                  1);
    };
    fill(10);
    EXPECT_EQ(static_cast<int>(build.StartNextSmilChunk(smil, m_strCopy, 2)), 0);
    EXPECT_EQ(smil.GetPath(), m_strCopy + QStringLiteral("book-0002.smil"));
    EXPECT_EQ(smil.GetTotalElapsedTimeMeta(), MsToClockText(10 * 60000));
    EXPECT_EQ(smil.GetMediaKinds(), 0);
    fill(5);
    EXPECT_EQ(static_cast<int>(build.StartNextSmilChunk(smil, m_strCopy, 3)), 0);
    EXPECT_EQ(smil.GetTotalElapsedTimeMeta(), MsToClockText(15 * 60000));
    // The files finished on the way were written, and start at 0 and at 10 minutes.
    CSmil first;
    ASSERT_GT(first.Open(m_strCopy + QStringLiteral("book-0001.smil"), 1), 0);
    EXPECT_EQ(ClockTextToMs(first.GetTotalElapsedTimeMeta()), 0);
    EXPECT_EQ(ValidationErrors(m_strCopy + QStringLiteral("book-0002.smil")), "");
    CSmil second;
    ASSERT_GT(second.Open(m_strCopy + QStringLiteral("book-0002.smil"), 1), 0);
    EXPECT_EQ(ClockTextToMs(second.GetTotalElapsedTimeMeta()), 10 * 60000);
}

TEST_F(CDistBuildTest, TheBuildEndsAtTheNavPointThatWasCurrent)
{
    CNavPoint* second = m_pDoc->m_navMap.GetNavPointById(QStringLiteral("n2"));
    ASSERT_TRUE(second);
    m_pDoc->m_navMap.SetCurrentNavPoint(second);
    ASSERT_EQ(Build(), EBuildResult::Completed);
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), second);
    EXPECT_EQ(m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id")),
              QStringLiteral("p2"));
}

TEST_F(CDistBuildTest, WithoutAnNcxNothingHappens)
{
    m_pDoc->m_pNcx.reset();
    bool bShown = false;
    CDistributionBuild build(*m_pDoc, [&](SBuildPageFields&) { return bShown = true; });
    EXPECT_EQ(build.Run(), EBuildResult::NotRun);
    EXPECT_FALSE(bShown);
}

// ---- distInfo, change messages, checksum files and the build log ----------------------------------------

// A program folder whose "messages" hold prompts of the given lengths in ms for the first change messages of
// each kind; the folder is the program's while the object lives.
class CPromptFolder
{
public:
    explicit CPromptFolder(const QString& folder, const std::vector<int>& lengths)
        : m_strSaved(TheAppCore().m_strProgramFolder)
    {
        const QString messages = folder + QStringLiteral("messages/");
        QDir().mkpath(messages);
        for (size_t i = 0; i < lengths.size(); ++i)
            for (const char* kind : {"changemsg", "nls_changemsg"})
            {
                const QString name =
                    QStringLiteral("%1_%2").arg(QLatin1String(kind)).arg(i + 1, 2, 10, QLatin1Char('0'));
                WriteTextFile(messages + name + QStringLiteral(".txt"),
                              QStringLiteral("Insert %1.").arg(name));
                const QString tone = WriteToneWav(name + QStringLiteral(".wav"), lengths[i]);
                QFile::remove(messages + name + QStringLiteral(".wav"));
                QFile::copy(tone, messages + name + QStringLiteral(".wav"));
            }
        TheAppCore().m_strProgramFolder = folder;
    }
    ~CPromptFolder() { TheAppCore().m_strProgramFolder = m_strSaved; }
    CPromptFolder(const CPromptFolder&) = delete;
    CPromptFolder& operator=(const CPromptFolder&) = delete;

private:
    QString m_strSaved;
};

TEST_F(CDistBuildTest, EveryVolumeCarriesTheDistInfoAndTheJoinedChangeMessages)
{
    CPromptFolder prompts(m_strFolder + QStringLiteral("program/"), {4000, 3000});
    ASSERT_EQ(Build<CTinyVolumeBuild>(), EBuildResult::Completed) << Log().toStdString();
    for (int n = 1; n <= 2; ++n)
    {
        SCOPED_TRACE(n);
        const QString folder = m_strCopy + QStringLiteral("m0%1/").arg(n);
        const QString path = folder + QStringLiteral("distinfo.dinf");
        EXPECT_EQ(ValidationErrors(path), "");
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("changemsg.mp3")).size() > 0);
        CDistInfo info;
        ASSERT_EQ(info.Load(path), 1);
        EXPECT_EQ(info.GetCurrentMedia(QStringLiteral("TINY-1")), n);
        EXPECT_EQ(info.GetTotalMedia(QStringLiteral("TINY-1")), 2);
        // Each SMIL file names its own volume and the final total, also the one placed before volume 2 began.
        const QString text = ReadTextFile(path);
        EXPECT_TRUE(text.contains(QStringLiteral("smilRef mediaRef=\"1:2\" file=\"book-0001.smil\"")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("smilRef mediaRef=\"2:2\" file=\"book-0002.smil\"")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("<text>Insert changemsg_02.</text>"))) << text.toStdString();
        // The prompts of 4 s and 3 s lie one after the other in the one message file.
        const AUDIOINFO first = info.GetChangeMessage(QStringLiteral("TINY-1"), 1);
        const AUDIOINFO second = info.GetChangeMessage(QStringLiteral("TINY-1"), 2);
        EXPECT_EQ(GetFileNamePart(first.m_bstrSrc), QStringLiteral("changemsg.mp3"));
        EXPECT_NEAR(first.m_nClipBegin, 0, 1);
        EXPECT_NEAR(first.m_nClipEnd, 4000, 30);
        EXPECT_NEAR(second.m_nClipBegin, 4000, 30);
        EXPECT_NEAR(second.m_nClipEnd, 7000, 60);
    }
    EXPECT_TRUE(m_prompt.Asked().empty());
}

// The copy in two volumes read on as a player reads it: at the end of volume 1 the book asks for volume 2
// (its change message) and waits. The package to open next is volume 2's once its folder is beside the first
// and the message has been heard, never a folder of another book or a package outside its folder; that
// package opens at the start of volume 2. Read back from there, the book waits for volume 1 and opens at
// its end.
TEST_F(CDistBuildTest, ACopyInVolumesReadsOnIntoTheVolumeWhoseFolderComes)
{
    CPromptFolder prompts(m_strFolder + QStringLiteral("program/"), {400, 300});
    // The pending navigation is the application's: it outlives this test's documents, not the test.
    struct SPendingScope
    {
        ~SPendingScope()
        {
            TheAppCore().m_nPendingNavigation = 0;
            TheAppCore().m_strPendingSmilRef.clear();
        }
    } pending;
    ASSERT_EQ(Build<CTinyVolumeBuild>(), EBuildResult::Completed) << Log().toStdString();
    const QString first = m_strCopy + QStringLiteral("m01/");
    const QString second = m_strCopy + QStringLiteral("m02/");
    const QString away = m_strFolder + QStringLiteral("away/");
    ASSERT_TRUE(QDir().rename(QDir::cleanPath(second), QDir::cleanPath(away)));
    // Beside the first volume: another book's second volume, and this book's whose package lies elsewhere.
    const auto decoy = [&](const QString& name, const QString& from, const QString& to)
    {
        const QString folder = m_strCopy + name + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(CopyFolderFiles(away, folder));
        const QString path = folder + QStringLiteral("distinfo.dinf");
        ASSERT_TRUE(WriteTextFile(path, ReadTextFile(path).replace(from, to)));
    };
    decoy(QStringLiteral("a-other"), QStringLiteral("uid=\"TINY-1\""), QStringLiteral("uid=\"OTHER-1\""));
    decoy(QStringLiteral("b-outside"), QStringLiteral("pkgRef=\"book.opf\""),
          QStringLiteral("pkgRef=\"../../away/book.opf\""));
    const auto open = [this](const QString& package)
    {
        m_pDoc = std::make_unique<CLektoDoc>();
        return m_pDoc->OpenBook(package);
    };
    const auto where = [this]
    {
        return GetFileNamePart(m_pDoc->m_pSmil->GetPath()) + QLatin1Char('#') +
               m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    };
    const auto parIds = [](const QString& smil)
    {
        QStringList ids;
        static const QRegularExpression par(QStringLiteral("<par [^>]*id=\"([^\"]+)\""));
        for (auto match = par.globalMatch(ReadTextFile(smil)); match.hasNext();)
            ids.append(match.next().captured(1));
        return ids;
    };
    const QStringList firstPars = parIds(first + QStringLiteral("book-0001.smil"));
    const QStringList secondPars = parIds(away + QStringLiteral("book-0002.smil"));
    ASSERT_FALSE(firstPars.isEmpty());
    ASSERT_FALSE(secondPars.isEmpty());

    ASSERT_TRUE(open(first + QStringLiteral("book.opf")));
    ASSERT_EQ(where(), QStringLiteral("book-0001.smil#") + firstPars.first());
    while (m_pDoc->NavigateSmil(kPosNext) != 0)
        ;
    EXPECT_EQ(TheAppCore().m_nPendingNavigation, 2);
    EXPECT_EQ(TheAppCore().m_strPendingSmilRef, QStringLiteral("book-0002.smil"));
    EXPECT_EQ(m_pDoc->WaitedVolume(), 2);
    EXPECT_GE(m_pDoc->m_pDistInfo->GetMessageBuffer(), 0) << "the change message was not played";
    m_pEngine->Force(QStringLiteral("IsPlaying"), kAudioFalse);
    EXPECT_EQ(m_pDoc->FindWaitedVolume(), QString());
    ASSERT_TRUE(QDir().rename(QDir::cleanPath(away), QDir::cleanPath(second)));
    m_pEngine->Force(QStringLiteral("IsPlaying"), kAudioOk);
    EXPECT_EQ(m_pDoc->FindWaitedVolume(), QString()) << "found while the change message plays";
    m_pEngine->Force(QStringLiteral("IsPlaying"), kAudioFalse);
    const QString found = m_pDoc->FindWaitedVolume();
    EXPECT_EQ(found, second + QStringLiteral("book.opf"));

    ASSERT_TRUE(open(found));
    EXPECT_EQ(TheAppCore().m_nPendingNavigation, 0);
    EXPECT_EQ(where(), QStringLiteral("book-0002.smil#") + secondPars.first());
    EXPECT_EQ(m_pDoc->FindWaitedVolume(), QString());

    while (m_pDoc->NavigateSmil(kPosPrior) != 0)
        ;
    EXPECT_EQ(TheAppCore().m_nPendingNavigation, 3);
    EXPECT_EQ(m_pDoc->WaitedVolume(), 1);
    const QString back = m_pDoc->FindWaitedVolume();
    EXPECT_EQ(back, first + QStringLiteral("book.opf"));
    ASSERT_TRUE(open(back));
    EXPECT_EQ(TheAppCore().m_nPendingNavigation, 0);
    EXPECT_EQ(where(), QStringLiteral("book-0001.smil#") + firstPars.last());
    m_pEngine->Unforce(QStringLiteral("IsPlaying"));
}

TEST_F(CDistBuildTest, ATextOnlyCopyGetsTextOnlyChangeMessages)
{
    CPromptFolder prompts(m_strFolder + QStringLiteral("program/"), {4000, 3000});
    ASSERT_EQ(Build<CTinyVolumeBuild>([](SBuildPageFields& fields) { fields.m_nDtbType = 4; }),
              EBuildResult::Completed)
        << Log().toStdString();
    const QString text = ReadTextFile(m_strCopy + QStringLiteral("m02/distinfo.dinf"));
    EXPECT_TRUE(text.contains(QStringLiteral("<text>Insert changemsg_01.</text>"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("<audio"))) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_strCopy + QStringLiteral("m01/changemsg.mp3")));
}

// The change messages alone, for as many volumes as a test likes.
class CChangeMessageBuild : public CDistributionBuild
{
public:
    using CDistributionBuild::CDistributionBuild;
    QString WriteMessages(int volumes)
    {
        m_strIdentifier = QStringLiteral("TINY-1");
        m_distInfo.AddBook(m_strIdentifier, QStringLiteral("book.opf"));
        m_distInfo.SetTotalMedia(m_strIdentifier, volumes);
        m_volumeFolders = QStringList(volumes + 1, m_plan.strDestination);
        m_plan.bAudioType = false;
        m_strTrace = TraceOf([this] { EXPECT_EQ(WriteChangeMessages(), EStep::Continue); });
        return m_distInfo.GetXml();
    }
    QString m_strTrace;
};

TEST_F(CDistBuildTest, VolumesBeyondTheTenthTakeTheLastPromptAndSaySo)
{
    CPromptFolder prompts(m_strFolder + QStringLiteral("program/"), std::vector<int>(10, 100));
    CChangeMessageBuild build(*m_pDoc, {});
    const QString xml = build.WriteMessages(12).remove(QRegularExpression(QStringLiteral("[\\r\\n]")));
    EXPECT_TRUE(xml.contains(QStringLiteral("mediaRef=\"11:12\"><text>Insert changemsg_10.</text>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("mediaRef=\"12:12\"><text>Insert changemsg_10.</text>")))
        << xml.toStdString();
    EXPECT_TRUE(build.m_strTrace.contains(
        QStringLiteral("Volume 11 has no change message of its own; it uses \"changemsg_10\".")))
        << build.m_strTrace.toStdString();
}

TEST_F(CDistBuildTest, AnNlsBookGetsTheChecksumFilesOfItsSectionsAndOfTheCopy)
{
    ASSERT_TRUE(WriteTextFile(m_strBook + QStringLiteral("book.opf"),
                              ReadTextFile(m_strBook + QStringLiteral("book.opf"))
                                  .replace(QStringLiteral(">TINY-1<"), QStringLiteral(">us-nls-db0001<"))));
    ASSERT_TRUE(m_pDoc->OpenBook(m_strBook + QStringLiteral("book.opf")));
    for (const char* name : {"books01.wav", "books02.wav", "bookann.wav", "bookhdgs.wav"})
        ASSERT_TRUE(WriteFileBytes(m_strBook + QLatin1String(name), QByteArray(name)));
    ASSERT_EQ(Build(), EBuildResult::Completed) << Log().toStdString();

    const auto entries = [](const QString& path)
    {
        CNlsMd5 check;
        EXPECT_GT(check.Load(path), 0) << path.toStdString();
        QStringList names;
        for (const CXmlNode& file : check.ElementsNamed("filename"))
            names.append(check.GetTextContent(file));
        return names;
    };
    EXPECT_EQ(entries(m_strBook + QStringLiteral("books01.md5")),
              (QStringList{QStringLiteral("books01.wav"), QStringLiteral("bookann.wav"),
                           QStringLiteral("bookhdgs.wav")}));
    EXPECT_EQ(entries(m_strBook + QStringLiteral("books02.md5")), QStringList{QStringLiteral("books02.wav")});
    // The copy's check file lists every file of the copy but itself.
    const QStringList copy = entries(m_strCopy + QStringLiteral("bookdtb.md5"));
    QStringList files = QDir(m_strCopy).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    files.removeAll(QStringLiteral("bookdtb.md5"));
    EXPECT_EQ(copy, files);
    EXPECT_EQ(ValidationErrors(m_strCopy + QStringLiteral("bookdtb.md5")), "");
}

TEST_F(CDistBuildTest, ASecondBuildReplacesTheBuildLog)
{
    ASSERT_EQ(Build(), EBuildResult::Completed);
    ASSERT_EQ(Log().count(QStringLiteral("Building \"Tiny Book\"")), 1);
    ASSERT_EQ(Build(), EBuildResult::Completed);
    EXPECT_EQ(Log().count(QStringLiteral("Building \"Tiny Book\"")), 1) << Log().toStdString();
    EXPECT_EQ(Log().count(QStringLiteral("Build Completed")), 1) << Log().toStdString();
}

} // namespace
