#include "document/book/lektodoc.h"

#include "document/book/docids.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "platform/file/safefilewriter.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The small package without an "ncx" item (its NCX is made from the template), spine a, b, c.
QString PackageWithoutNcx()
{
    QString text = QString::fromUtf8(kDc11Package);
    text.remove(
        QStringLiteral("    <item id=\"ncx\" href=\"book.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"));
    return text;
}

// The same package with an empty spine.
QString PackageWithEmptySpine()
{
    QString package = PackageWithoutNcx();
    const qsizetype from = package.indexOf(QStringLiteral("<spine>"));
    const qsizetype to = package.indexOf(QStringLiteral("</spine>"));
    return package.left(from) + QStringLiteral("<spine>") + package.mid(to);
}

QString SpineSmil(const QString& audio, int count)
{
    QString pars;
    for (int i = 1; i <= count; ++i)
        pars += ParXml(QStringLiteral("p%1").arg(i), audio, (i - 1) * 1000, i * 1000);
    return SmilText(QStringLiteral("<seq id=\"s1\">") + pars + QStringLiteral("</seq>"));
}

class CLoadTest : public CDocTest
{
protected:
    void SetUp() override
    {
        CDocTest::SetUp();
        m_pDir = MakeTestDir();
        m_strFolder = m_pDir->path() + QLatin1Char('/');
        m_pDoc->m_bAlive = false;
        TheAppCore().m_nPendingNavigation = 0;
    }
    void TearDown() override
    {
        TheAppCore().m_nPendingNavigation = 0;
        CDocTest::TearDown();
    }
    // The small package as the file name with a.smil, b.smil and c.smil beside it.
    void WriteSmallBook(const QString& packageName = QStringLiteral("book.opf"),
                        const QString& package = PackageWithoutNcx())
    {
        ASSERT_TRUE(WriteTextFile(m_strFolder + packageName, package));
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("a.smil"), SpineSmil(QStringLiteral("a.wav"), 2)));
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("b.smil"), SpineSmil(QStringLiteral("b.wav"), 3)));
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("c.smil"), SpineSmil(QStringLiteral("c.wav"), 1)));
    }
    bool Load(const QString& path, int kind = kFileKindOpf)
    {
        m_pDoc->m_nFileKind = kind;
        return m_pDoc->LoadBook(path);
    }
    // A sample book copied into the test folder; empty when the sample books are absent.
    QString CopySample(const QString& name)
    {
        const QString from = FixtureBookPath(name);
        const QString to = m_strFolder + name + QLatin1Char('/');
        if (!QDir().mkpath(to) || !CopyFolderFiles(from, to))
            return QString();
        return to;
    }
    QString CurrentSmilName() const { return GetFileNamePart(m_pDoc->m_pSmil->GetPath()); }

    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFolder;
};

} // namespace

// ---- The sample books -------------------------------------------------------------------------------------

TEST_F(CLoadTest, Z3986SampleBookLoads)
{
    VX_REQUIRE_FIXTURES();
    const QString folder = CopySample(QStringLiteral("z3986-dontworry"));
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(Load(folder + QStringLiteral("06-speechgen.opf")));
    ASSERT_NE(m_pDoc->m_pPackage, nullptr);
    ASSERT_NE(m_pDoc->m_pNcx, nullptr);
    ASSERT_NE(m_pDoc->m_pSmil, nullptr);
    EXPECT_EQ(m_pDoc->m_spine.size(), 7);
    EXPECT_EQ(m_pDoc->m_nSpineIndex, 0);
    EXPECT_EQ(CurrentSmilName(), QStringLiteral("speechgen0001.smil"));
    EXPECT_TRUE(m_pDoc->m_bHasText);
    EXPECT_TRUE(m_pDoc->m_bHasAudio);
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("Don't Worry, Be Happy Lyrics"));
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("F00000"));
    ASSERT_NE(m_pDoc->m_navMap.GetRootNavPoint(), nullptr);
    EXPECT_GT(m_pDoc->m_navMap.GetSize(), 1);
    EXPECT_EQ(m_pDoc->m_navMap.GetRootNavPoint()->GetContentFile(), QStringLiteral("speechgen0001.smil"));
    EXPECT_FALSE(m_pDoc->m_pPackage->IsModified());
    EXPECT_FALSE(m_pDoc->m_pNcx->IsModified());
    EXPECT_FALSE(m_pDoc->IsModified());
    EXPECT_EQ(m_pDoc->m_pDistInfo, nullptr);
}

TEST_F(CLoadTest, Daisy202SampleBooksLoad)
{
    VX_REQUIRE_FIXTURES();
    for (const char* name : {"d202-dontworry", "d202-dontworry-invalid"})
    {
        SCOPED_TRACE(name);
        const QString folder = CopySample(QString::fromLatin1(name));
        ASSERT_FALSE(folder.isEmpty());
        // One page span, so the page map has a first page.
        QString ncc = ReadTextFile(folder + QStringLiteral("ncc.html"));
        const qsizetype second = ncc.indexOf(QStringLiteral("<h1 "), ncc.indexOf(QStringLiteral("<h1 ")) + 1);
        ASSERT_GT(second, 0);
        ncc.insert(second, QStringLiteral("<span class=\"page-normal\" id=\"pg1\"><a "
                                          "href=\"speechgen0002.smil#tcp7\">1</a></span>\n"));
        ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("ncc.html"), ncc));
        const QByteArray nccBytes = ReadFileBytes(folder + QStringLiteral("ncc.html"));

        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        ASSERT_TRUE(Load(folder + QStringLiteral("ncc.html"), kFileKindNcc));
        ASSERT_NE(m_pDoc->m_pPackage, nullptr);
        ASSERT_NE(m_pDoc->m_pNcx, nullptr);
        EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), folder + QStringLiteral("F00000.opf"));
        EXPECT_EQ(m_pDoc->m_pNcx->GetPath(), folder + QStringLiteral("F00000.ncx"));
        EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("F00000"));
        EXPECT_EQ(m_pDoc->m_bstrBookFolder, folder);
        EXPECT_EQ(m_pDoc->m_nVolume, 1);
        EXPECT_EQ(m_pDoc->m_spine.size(), 7);
        EXPECT_EQ(m_pDoc->m_nSpineIndex, 0);
        EXPECT_EQ(CurrentSmilName(), QStringLiteral("speechgen0001.smil"));
        EXPECT_TRUE(m_pDoc->m_bHasAudio);
        // Seven headings below the title root (the pars mapped on reading are points outside the NCX).
        int nNcxPoints = 0;
        for (int i = 0; i < m_pDoc->m_navMap.GetSize(); ++i)
            nNcxPoints += m_pDoc->m_navMap.GetNavPointAt(i)->m_bInNcx ? 1 : 0;
        EXPECT_EQ(nNcxPoints, 8);
        ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 1);
        EXPECT_EQ(m_pDoc->m_pageMap.GetFirstPage()->m_bstrId, QStringLiteral("pg1"));
        EXPECT_EQ(m_pDoc->m_pPackage->GetTitle(), m_pDoc->GetBookTitle());
        EXPECT_FALSE(m_pDoc->GetBookTitle().isEmpty());
        // Saving the package and the NCX leaves ncc.html as it was.
        EXPECT_EQ(m_pDoc->m_pPackage->Save(), 1);
        EXPECT_EQ(m_pDoc->m_pNcx->Save(), 1);
        EXPECT_EQ(ReadFileBytes(folder + QStringLiteral("ncc.html")), nccBytes);
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("F00000.opf")));
    }
}

// A checker opens a damaged book to find what is wrong with it: a SMIL file cut short is named with its parse
// error, an audio file gone is named too, the rest of the book opens, and moving on from the par before the
// damaged file (as playing on and Next Paragraph do) passes over its pars, and back again.
TEST_F(CLoadTest, ADamagedSampleOpensAndNamesWhatIsWrong)
{
    VX_REQUIRE_FIXTURES();
    const QString folder = CopySample(QStringLiteral("z3986-dontworry"));
    ASSERT_FALSE(folder.isEmpty());
    const QString cut = folder + QStringLiteral("speechgen0003.smil");
    QByteArray bytes = ReadFileBytes(cut);
    ASSERT_GT(bytes.size(), 200);
    // Cut inside an attribute value.
    const qsizetype inValue = bytes.indexOf("src=\"", bytes.size() / 2) + 7;
    ASSERT_GT(inValue, 7);
    bytes.truncate(inValue);
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("speechgen0004.mp3")));
    // Another is there in another letter case: found, not named.
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("speechgen0006.mp3"),
                              folder + QStringLiteral("SpeechGen0006.MP3")));

    CRecordingPrompt prompt;
    ASSERT_TRUE(Load(folder + QStringLiteral("06-speechgen.opf")));
    const QString all = prompt.Texts().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Error parsing ") + cut)) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("The book opens without 1 of its SMIL files")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("1 of the book's audio files could not be found")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(folder + QStringLiteral("speechgen0004.mp3"))) << all.toStdString();
    EXPECT_FALSE(all.contains(folder + QStringLiteral("speechgen0005.mp3"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("speechgen0006.mp3"), Qt::CaseInsensitive)) << all.toStdString();
    EXPECT_EQ(m_pDoc->m_spine.size(), 7);

    const auto where = [this]
    {
        return GetFileNamePart(m_pDoc->m_pSmil->GetPath()) + QLatin1Char('#') +
               m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    };
    ASSERT_NE(m_pDoc->NavigateSmilByRef(QStringLiteral("speechgen0002.smil#tcp15")), 0);
    ASSERT_NE(m_pDoc->NavigateSmil(kPosNext), 0);
    EXPECT_EQ(where(), QStringLiteral("speechgen0004.smil#tcp30"));
    ASSERT_NE(m_pDoc->NavigateSmil(kPosPrior), 0);
    EXPECT_EQ(where(), QStringLiteral("speechgen0002.smil#tcp15"));
}

TEST_F(CLoadTest, ReadNccCleansStaleTemporaryFiles)
{
    VX_REQUIRE_FIXTURES();
    const QString folder = CopySample(QStringLiteral("d202-dontworry"));
    ASSERT_FALSE(folder.isEmpty());
    // A writer of a process that is gone (no process has a number that high).
    const QString stale = folder + QStringLiteral(".ncc.html.999999999-0badf00d.vxtmp");
    ASSERT_TRUE(WriteTextFile(stale, QStringLiteral("x")));
    ASSERT_TRUE(m_pDoc->ReadNcc(folder + QStringLiteral("ncc.html")));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(m_pDoc->m_bWritable);
}

TEST_F(CLoadTest, ReadOnlyNccOpensNotWritable)
{
    VX_REQUIRE_FIXTURES();
    // A file marked read-only (for root too, which may write anything: the mark is the user's word), and a
    // folder that takes no new files (injected: root's rights would get past a folder's mode).
    const QString folder = CopySample(QStringLiteral("d202-dontworry"));
    ASSERT_FALSE(folder.isEmpty());
    for (const bool readOnlyFile : {false, true})
    {
        if (readOnlyFile)
            ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("ncc.html")).constData(), 0444), 0);
        SFileWriteFaults faults;
        faults.bReadOnlyFolder = !readOnlyFile;
        CFileWriteFaults scope(faults);
        auto doc = std::make_unique<CLektoDoc>();
        doc->m_bAlive = false;
        ASSERT_TRUE(doc->ReadNcc(folder + QStringLiteral("ncc.html")));
        EXPECT_FALSE(doc->m_bWritable) << (readOnlyFile ? "read-only file" : "folder without new files");
    }
}

// ---- Spine and SMIL reading -------------------------------------------------------------------------------

TEST_F(CLoadTest, PackageWithoutNcxItemReadsItsSpineAndKeepsThePackageIntact)
{
    // Capital letters: the derived names replace the last extension only, whatever its case.
    WriteSmallBook(QStringLiteral("BOOK.OPF"));
    const QByteArray packageBytes = ReadFileBytes(m_strFolder + QStringLiteral("BOOK.OPF"));
    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("BOOK.OPF")));
    EXPECT_EQ(m_pDoc->m_spine.size(), 3);
    EXPECT_EQ(CurrentSmilName(), QStringLiteral("a.smil"));
    EXPECT_EQ(m_pDoc->m_pNcx->GetPath(), m_strFolder + QStringLiteral("BOOK.ncx"));
    EXPECT_FALSE(m_pDoc->m_pPackage->GetManifestItem(QStringLiteral("ncx")).IsNull());
    EXPECT_EQ(m_pDoc->m_navMap.GetRootNavPoint()->m_label.m_bstrText, QStringLiteral("First title"));
    EXPECT_EQ(m_pDoc->m_navMap.GetRootNavPoint()->m_bstrContent, QStringLiteral("a.smil#s1"));
    EXPECT_EQ(m_pDoc->m_pNcx->Save(), 1);
    EXPECT_EQ(m_pDoc->m_pSmil->Save(), 1);
    EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("BOOK.OPF")), packageBytes);
}

TEST_F(CLoadTest, MissingOrBrokenSpineFilesAreSkipped)
{
    WriteSmallBook();
    ASSERT_TRUE(QFile::remove(m_strFolder + QStringLiteral("a.smil")));
    ASSERT_TRUE(
        WriteTextFile(m_strFolder + QStringLiteral("b.smil"), QStringLiteral("<smil><body><unclosed>")));
    CRecordingPrompt prompt;
    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("book.opf")));
    EXPECT_EQ(m_pDoc->m_spine.size(), 3);
    EXPECT_EQ(m_pDoc->NavigateSpine(kPosLast), 1);
    EXPECT_EQ(CurrentSmilName(), QStringLiteral("c.smil"));
}

namespace
{
// The tree of the nav map in document order: each point's level, id, content and page.
QStringList TreeOf(const CNavMap& map)
{
    QStringList lines;
    const std::function<void(const CNavPoint*)> walk = [&](const CNavPoint* point)
    {
        for (; point; point = point->m_pNextSibling)
        {
            lines.append(QStringLiteral("%1 %2 %3 %4")
                             .arg(point->m_nLevel)
                             .arg(point->m_bstrId, point->m_bstrContent, point->m_bstrPageRef));
            walk(point->m_pFirstChild);
        }
    };
    walk(map.GetRootNavPoint());
    return lines;
}
} // namespace

// An open that plays once its first SMIL file is mapped leaves the others to the event loop, which maps them
// into the map a whole load makes, while the point the user is at meanwhile stays; a move into a file not
// mapped yet completes the mapping at once.
TEST_F(CLoadTest, TheSpineFilesAfterTheFirstAreMappedFromTheEventLoop)
{
    WriteSmallBook();
    const QString package = m_strFolder + QStringLiteral("book.opf");
    ASSERT_TRUE(Load(package));
    const QStringList whole = TreeOf(m_pDoc->m_navMap);
    ASSERT_EQ(whole.size(), 1 + 2 + 3 + 1);
    EXPECT_FALSE(m_pDoc->IsSpineMappingPending());

    const auto loadDeferred = [&]
    {
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        m_pDoc->m_bDeferSpineMapping = true;
        const bool bLoaded = Load(package);
        m_pDoc->m_bDeferSpineMapping = false;
        return bLoaded;
    };
    ASSERT_TRUE(loadDeferred());
    EXPECT_TRUE(m_pDoc->IsSpineMappingPending());
    EXPECT_EQ(TreeOf(m_pDoc->m_navMap).size(), 1 + 2);
    EXPECT_EQ(m_pDoc->m_spine.size(), 3);
    CNavPoint* here = m_pDoc->m_navMap.GetRootNavPoint()->m_pFirstChild;
    ASSERT_NE(here, nullptr);
    m_pDoc->m_navMap.SetCurrentNavPoint(here);
    // Nothing is mapped before the event loop turns.
    m_pDoc->MapSpineFromEventLoop();
    EXPECT_TRUE(m_pDoc->IsSpineMappingPending());
    EXPECT_EQ(TreeOf(m_pDoc->m_navMap).size(), 1 + 2);
    for (int turn = 0; turn < 100 && m_pDoc->IsSpineMappingPending(); ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(m_pDoc->IsSpineMappingPending());
    EXPECT_EQ(TreeOf(m_pDoc->m_navMap), whole);
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(), here);

    ASSERT_TRUE(loadDeferred());
    m_pDoc->MapSpineFromEventLoop();
    ASSERT_TRUE(m_pDoc->ReadSmil(m_strFolder + QStringLiteral("c.smil")));
    EXPECT_FALSE(m_pDoc->IsSpineMappingPending());
    EXPECT_EQ(TreeOf(m_pDoc->m_navMap), whole);
    // The slice that was to come finds nothing left.
    QCoreApplication::processEvents();
    EXPECT_EQ(TreeOf(m_pDoc->m_navMap), whole);
}

// The files of the spine a book opens without are named in one message, whatever made them unreadable: a
// missing file, a FIFO (never waited for) or a folder.
TEST_F(CLoadTest, SkippedSpineFilesAreNamedInOneMessage)
{
    WriteSmallBook();
    ASSERT_TRUE(QFile::remove(m_strFolder + QStringLiteral("a.smil")));
    ASSERT_TRUE(QFile::remove(m_strFolder + QStringLiteral("b.smil")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_strFolder + QStringLiteral("b.smil")).constData(), 0600), 0);
    CRecordingPrompt prompt;
    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("book.opf")));
    EXPECT_EQ(m_pDoc->m_spine.size(), 3);
    EXPECT_EQ(CurrentSmilName(), QStringLiteral("c.smil"));
    const QString all = prompt.Texts().join(QLatin1Char('\n'));
    ASSERT_FALSE(prompt.Texts().isEmpty());
    const QString summary = prompt.Texts().back();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("The book opens without 2 of its SMIL files")))
        << all.toStdString();
    EXPECT_TRUE(summary.contains(m_strFolder + QStringLiteral("a.smil"))) << all.toStdString();
    EXPECT_TRUE(summary.contains(m_strFolder + QStringLiteral("b.smil"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("FIFO (named pipe), not a regular file"))) << all.toStdString();
}

// Reading a spine costs time in proportion to its length: every file read is looked up in the spine, which
// must not mean a walk through it each time.
TEST_F(CLoadTest, FindingSpineEntriesCostsTimeInProportion)
{
    const auto fill = [this](int count)
    {
        m_pDoc->m_spine.clear();
        for (int i = 0; i < count; ++i)
        {
            const QString path = m_strFolder + QStringLiteral("part%1.smil").arg(i);
            m_pDoc->m_spine.append(CSmilSequence(i, path));
            ASSERT_EQ(m_pDoc->FindSpineEntry(path), i);
            ASSERT_EQ(m_pDoc->FindSpineEntry(m_strFolder + QStringLiteral("./part%1.smil").arg(i)), i);
        }
        EXPECT_EQ(m_pDoc->FindSpineEntry(m_strFolder + QStringLiteral("none.smil")), -1);
    };
    EXPECT_LT(DoublingRatio(fill, 10000, 2), 3.0);
    // An entry replaced in place is found by its new path, not its old one.
    m_pDoc->m_spine[5].m_strHref = m_strFolder + QStringLiteral("renamed.smil");
    EXPECT_EQ(m_pDoc->FindSpineEntry(m_strFolder + QStringLiteral("renamed.smil")), 5);
    EXPECT_EQ(m_pDoc->FindSpineEntry(m_strFolder + QStringLiteral("part5.smil")), -1);
    m_pDoc->m_spine.clear();
    EXPECT_EQ(m_pDoc->FindSpineEntry(m_strFolder + QStringLiteral("part1.smil")), -1);
}

TEST_F(CLoadTest, NavigateSpineByCode)
{
    WriteSmallBook();
    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("book.opf")));
    struct SRow
    {
        int nStart;
        int nCode;
        int nResult;
        int nIndex;
        const char* pszSmil; // the SMIL file loaded afterwards
    };
    const SRow rows[] = {
        {0, kPosCurrent, 0, 0, "a.smil"}, {1, kPosCurrent, 0, 1, "b.smil"}, {2, kPosCurrent, 0, 2, "c.smil"},
        {0, kPosFirst, 1, 0, "a.smil"},   {1, kPosFirst, 1, 0, "a.smil"},   {2, kPosFirst, 1, 0, "a.smil"},
        {0, kPosPrior, 0, 0, "a.smil"},   {1, kPosPrior, 1, 0, "a.smil"},   {2, kPosPrior, 1, 1, "b.smil"},
        {0, kPosNext, 1, 1, "b.smil"},    {1, kPosNext, 1, 2, "c.smil"},    {2, kPosNext, 0, 2, "c.smil"},
        {0, kPosLast, 1, 2, "c.smil"},    {1, kPosLast, 1, 2, "c.smil"},    {2, kPosLast, 1, 2, "c.smil"},
        {1, 99, 0, 1, "b.smil"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "start " << row.nStart << " code " << row.nCode);
        m_pDoc->m_nSpineIndex = row.nStart;
        ASSERT_TRUE(m_pDoc->ReadSmil(m_pDoc->m_spine.at(row.nStart).m_strHref));
        EXPECT_EQ(m_pDoc->NavigateSpine(row.nCode), row.nResult);
        EXPECT_EQ(m_pDoc->m_nSpineIndex, row.nIndex);
        EXPECT_EQ(CurrentSmilName(), QString::fromLatin1(row.pszSmil));
    }
    m_pDoc->m_spine.clear();
    EXPECT_EQ(m_pDoc->NavigateSpine(kPosFirst), 0);
}

TEST_F(CLoadTest, ReadSmilReferences)
{
    WriteSmallBook();
    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("book.opf")));
    auto view = std::make_unique<CFakeDocView>();
    m_pDoc->AddView(view.get());
    m_pDoc->m_bAlive = true;

    // Relative, with a par id: read from the package folder, the par current.
    EXPECT_TRUE(m_pDoc->ReadSmil(QStringLiteral("b.smil#p2")));
    EXPECT_EQ(m_pDoc->m_pSmil->GetPath(), m_strFolder + QStringLiteral("b.smil"));
    EXPECT_EQ(m_pDoc->m_nSpineIndex, 1);
    EXPECT_EQ(m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id")),
              QStringLiteral("p2"));
    EXPECT_EQ(view->CountHint(kHintNavTree), 1);

    // The file already loaded: not read again, no SMIL map update.
    view->m_updates.clear();
    EXPECT_TRUE(m_pDoc->ReadSmil(m_strFolder + QStringLiteral("b.smil#p3")));
    EXPECT_EQ(view->CountHint(kHintNavTree), 0);

    // Absolute, with "\" separators and another letter case: the one file of the folder.
    EXPECT_TRUE(m_pDoc->ReadSmil(
        QString(m_strFolder + QStringLiteral("C.SMIL")).replace(QLatin1Char('/'), QLatin1Char('\\'))));
    EXPECT_EQ(m_pDoc->m_pSmil->GetPath(), m_strFolder + QStringLiteral("c.smil"));
    EXPECT_EQ(m_pDoc->m_nSpineIndex, 2);
    EXPECT_EQ(view->CountHint(kHintNavTree), 1);

    // A file of the same name in another folder is not the spine's entry.
    ASSERT_TRUE(QDir().mkpath(m_strFolder + QStringLiteral("other")));
    ASSERT_TRUE(
        WriteTextFile(m_strFolder + QStringLiteral("other/a.smil"), SpineSmil(QStringLiteral("x.wav"), 1)));
    EXPECT_TRUE(m_pDoc->ReadSmil(QStringLiteral("other/a.smil")));
    EXPECT_EQ(m_pDoc->m_nSpineIndex, 2);

    CRecordingPrompt prompt;
    EXPECT_FALSE(m_pDoc->ReadSmil(QStringLiteral("missing.smil")));
    EXPECT_FALSE(m_pDoc->ReadSmil(QString()));
    // No distInfo: the pending navigation is never touched.
    EXPECT_EQ(TheAppCore().m_nPendingNavigation, 0);
    m_pDoc->RemoveView(view.get());
}

TEST_F(CLoadTest, SmilEditSurvivesAMoveToTheNextFile)
{
    WriteSmallBook();
    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("book.opf")));
    CSmil& smil = *m_pDoc->m_pSmil;
    const CXmlNode par = smil.GetParNode(QStringLiteral("p1"));
    ASSERT_FALSE(par.IsNull());
    smil.SetAttribute(par, QStringLiteral("class"), QStringLiteral("edited"));
    ASSERT_TRUE(smil.IsModified());
    EXPECT_EQ(m_pDoc->NavigateSpine(kPosNext), 1);
    EXPECT_EQ(CurrentSmilName(), QStringLiteral("b.smil"));
    EXPECT_EQ(m_pDoc->NavigateSpine(kPosPrior), 1);
    const CXmlNode back = m_pDoc->m_pSmil->GetParNode(QStringLiteral("p1"));
    EXPECT_EQ(m_pDoc->m_pSmil->GetAttribute(back, QStringLiteral("class")), QStringLiteral("edited"));
}

TEST_F(CLoadTest, SmilEditOfALockedBookIsKeptAsideUntilItsFileComesBack)
{
    WriteSmallBook();
    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("book.opf")));
    m_pDoc->m_bLocked = true;
    const QByteArray onDisk = ReadFileBytes(m_strFolder + QStringLiteral("a.smil"));
    CSmil* edited = m_pDoc->m_pSmil.get();
    edited->SetAttribute(edited->GetParNode(QStringLiteral("p2")), QStringLiteral("class"),
                         QStringLiteral("kept"));
    EXPECT_EQ(m_pDoc->NavigateSpine(kPosNext), 1);
    EXPECT_EQ(CurrentSmilName(), QStringLiteral("b.smil"));
    EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("a.smil")), onDisk);
    ASSERT_EQ(m_pDoc->m_keptSmil.size(), 1u);
    EXPECT_EQ(m_pDoc->NavigateSpine(kPosFirst), 1);
    EXPECT_EQ(m_pDoc->m_pSmil.get(), edited);
    EXPECT_TRUE(edited->IsModified());
    EXPECT_EQ(edited->GetAttribute(edited->GetParNode(QStringLiteral("p2")), QStringLiteral("class")),
              QStringLiteral("kept"));
    EXPECT_TRUE(m_pDoc->m_keptSmil.empty());
}

TEST_F(CLoadTest, TwoVolumeBookStartsOnTheMountedVolume)
{
    WriteSmallBook();
    CDistInfo info;
    const QString uid = QStringLiteral("BOOK-11");
    ASSERT_EQ(info.AddBook(uid, QStringLiteral("book.opf")), 1);
    info.SetTotalMedia(uid, 2);
    info.SetCurrentMedia(uid, 2);
    info.SetMediaRef(uid, QStringLiteral("a.smil"), 1);
    info.SetMediaRef(uid, QStringLiteral("b.smil"), 2);
    info.SetMediaRef(uid, QStringLiteral("c.smil"), 2);
    ASSERT_EQ(info.Save(m_strFolder + QStringLiteral("distinfo.dinf")), 1);

    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("book.opf")));
    ASSERT_NE(m_pDoc->m_pDistInfo, nullptr);
    EXPECT_EQ(m_pDoc->m_nVolume, 2);
    EXPECT_EQ(CurrentSmilName(), QStringLiteral("b.smil"));
    EXPECT_EQ(m_pDoc->m_nSpineIndex, 1);
    EXPECT_EQ(TheAppCore().m_nPendingNavigation, 0);

    // The file on the other volume: refused, the spine position on it, the navigation pending.
    EXPECT_FALSE(m_pDoc->ReadSmil(QStringLiteral("a.smil#p1")));
    EXPECT_EQ(TheAppCore().m_nPendingNavigation, 1);
    EXPECT_EQ(m_pDoc->m_nSpineIndex, 0);
    EXPECT_EQ(CurrentSmilName(), QStringLiteral("b.smil"));

    // The pending navigation is carried out once: the current nav point's reference is read.
    m_pDoc->m_navMap.GetCurrentNavPoint()->m_bstrContent = QStringLiteral("c.smil#p1");
    m_pDoc->ResumePendingNavigation();
    EXPECT_EQ(TheAppCore().m_nPendingNavigation, 0);
    EXPECT_EQ(CurrentSmilName(), QStringLiteral("c.smil"));
}

// ---- Loading by kind --------------------------------------------------------------------------------------

TEST_F(CLoadTest, EmptySpinePackageBecomesAPartialPackageOnce)
{
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("Book.opf"), PackageWithEmptySpine()));
    const QByteArray opfBytes = ReadFileBytes(m_strFolder + QStringLiteral("Book.opf"));

    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("Book.opf")));
    EXPECT_EQ(m_pDoc->m_nFileKind, kFileKindPopf);
    EXPECT_TRUE(QFileInfo::exists(m_strFolder + QStringLiteral("Book.popf")));
    EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("Book.opf")), opfBytes);
    EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), m_strFolder + QStringLiteral("Book.opf"));
    EXPECT_EQ(m_pDoc->m_pNcx->GetPath(), m_strFolder + QStringLiteral("Book.ncx"));
    EXPECT_EQ(m_pDoc->m_pSmil->GetPath(), m_strFolder + QStringLiteral("Book.smil"));
    EXPECT_FALSE(m_pDoc->m_pPackage->GetSpineItem(kPosFirst).isEmpty());
    EXPECT_FALSE(m_pDoc->m_pPackage->GetManifestItem(QStringLiteral("opf")).IsNull());
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("First title"));
    const QStringList popf = QDir(m_strFolder).entryList({QStringLiteral("*.popf")}, QDir::Files);
    EXPECT_EQ(popf.size(), 1);
}

TEST_F(CLoadTest, PartialPackageTakesTheRecordedSetNamedAfterIt)
{
    // The set of the package's name: the announcement, then the sections by number; another name, a
    // capital section mark and another extension are not part of it.
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("Book.popf"), PackageWithEmptySpine()));
    for (const char* name : {"Books02.wav", "Bookann.wav", "Books01.wav", "BookS03.wav", "Other.wav"})
        ASSERT_TRUE(QFile::rename(WriteToneWav(QStringLiteral("partial.wav"), 1000),
                                  m_strFolder + QString::fromLatin1(name)));

    ASSERT_TRUE(Load(m_strFolder + QStringLiteral("Book.popf"), kFileKindPopf));
    EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), m_strFolder + QStringLiteral("Book.opf"));
    CXmlNodeList audios;
    m_pDoc->m_pSmil->SelectNodes(QStringLiteral("//audio"), audios);
    QStringList sources;
    for (const CXmlNode& audio : audios)
        sources.append(m_pDoc->m_pSmil->GetAttribute(audio, QStringLiteral("src")));
    EXPECT_EQ(sources, (QStringList{QStringLiteral("Bookann.wav"), QStringLiteral("Books01.wav"),
                                    QStringLiteral("Books02.wav")}));
    for (const char* name : {"Bookann.wav", "Books01.wav", "Books02.wav"})
        EXPECT_NE(m_pDoc->m_pPackage->IsInManifest(m_strFolder + QString::fromLatin1(name)), 0) << name;
    EXPECT_EQ(m_pDoc->m_pPackage->IsInManifest(m_strFolder + QStringLiteral("BookS03.wav")), 0);
    EXPECT_GE(m_pDoc->m_pPackage->GetTotalTimeMs(), 2900);
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("First title"));
}

TEST_F(CLoadTest, KindsThatCannotLoadAnswerFalse)
{
    WriteSmallBook();
    CRecordingPrompt prompt;
    EXPECT_FALSE(Load(m_strFolder + QStringLiteral("x.doc"), kFileKindOther));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked().back().text, QStringLiteral("ERROR! Undefined document type."));
    // A lone SMIL file is refused with a message, not opened without its package.
    EXPECT_FALSE(Load(m_strFolder + QStringLiteral("a.smil"), kFileKindSmil));
    EXPECT_EQ(prompt.Asked().size(), 2u);
    for (int kind : {kFileKindText, kFileKindXml, kFileKindHtml, kFileKindWav, kFileKindMp3})
        EXPECT_FALSE(Load(m_strFolder + QStringLiteral("x.mpg"), kind)) << kind;
    EXPECT_FALSE(Load(m_strFolder + QStringLiteral("missing.opf")));
    EXPECT_EQ(m_pDoc->m_pPackage, nullptr);
}

// Books from text are made by the production tools, which app/ installs: without them a dtbook is refused.
TEST_F(CLoadTest, ADtbookWithoutTheProductionToolsIsNoBook)
{
    const QString path = m_strFolder + QStringLiteral("t.xml");
    ASSERT_TRUE(WriteTextFile(path, QStringLiteral("<dtbook><book><bodymatter><level1><h1>One</h1></level1>"
                                                   "</bodymatter></book></dtbook>")));
    bool bLoaded = true;
    const QString trace = TraceOf([&] { bLoaded = Load(path, kFileKindXml); });
    EXPECT_FALSE(bLoaded);
    EXPECT_TRUE(trace.contains(QStringLiteral("Book generation from text is not available.\n")))
        << trace.toStdString();
    EXPECT_EQ(m_pDoc->m_pPackage, nullptr);
}

TEST_F(CLoadTest, SafeIdentifier)
{
    struct SRow
    {
        const char* pszId;
        const char* pszTitle;
        const char* pszSafe;
    };
    const SRow rows[] = {
        {"urn:isbn:123", "", "urn_isbn_123"},
        {"my book 1", "", "my book 1"},
        {"a//b", "", "a_b"},
        {"a___b", "", "a__b"},
        {"", "The Title", "The Title"},
        {"x _T(y", "", "x_y"},
        {"../../etc", "", "__etc"},
        {"a\\b\"c'd\ne", "", "a_b_c_d_e"},
        {"<a|b*?>", "", "_a_b__"},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(
            CLektoDoc::MakeSafeIdentifier(QString::fromUtf8(row.pszId), QString::fromUtf8(row.pszTitle)),
            QString::fromUtf8(row.pszSafe))
            << row.pszId;
    // A title of 300 characters names a package file the file system takes.
    EXPECT_EQ(CLektoDoc::MakeSafeIdentifier(QString(), QString(300, QLatin1Char('t'))),
              QString(kMaxFileNamePartBytes, QLatin1Char('t')));
}
