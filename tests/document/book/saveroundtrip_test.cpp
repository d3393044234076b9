// Round trips of whole books through the document as the program opens them: opened, saved unchanged and
// saved after an edit (a page, the title, a clip shortened, the DAISY 2.02 conversion). Every saved file
// validates against its DTD, the manifest lists exactly the files the book refers to, lists and titles stay
// as read, and pages and playOrder follow reading order.
#include "document/book/lektodoc.h"

#include "document/book/docids.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "document/audio/audioctl.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/ncx/readingorder.h"
#include "model/package/dtbook3package.h"
#include "model/package/manifestlist.h"
#include "model/smil/smil.h"
#include "tests/document/book/doctestutil.h"
#include "tests/document/book/smallbook.h"
#include "tests/model/ncx/ncxchecks.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/bookcheck.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace
{

// Every value of the named attributes of the named elements of an XML file.
QStringList AttributeValues(const QString& path, const QStringList& elements, const QString& attribute)
{
    QStringList values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement &&
            elements.contains(reader.name().toString()) && reader.attributes().hasAttribute(attribute))
            values << reader.attributes().value(attribute).toString();
    return values;
}

// The files a saved book refers to, relative to its folder: the package, its NCX and resource files, the
// spine, the audio and text files of the SMIL files, the audio of the NCX and the resource files, and the
// stylesheets and images an XHTML text links to.
QSet<QString> ReferencedFiles(const QString& opf)
{
    const QString folder = GetFolderPart(opf);
    QSet<QString> files{GetFileNamePart(opf)};
    CDTBook3Package package;
    if (!package.Load(opf))
        return files;
    CManifestList manifest;
    package.GetManifest(manifest);
    const auto add = [&](const QString& src)
    {
        const QString file = src.section(QLatin1Char('#'), 0, 0);
        if (!file.isEmpty())
            files.insert(QDir::cleanPath(file));
    };
    for (const CManifestItem& item : manifest)
    {
        const QString& type = item.m_strMediaType;
        if (type == QLatin1String("application/x-dtbncx+xml") ||
            type == QLatin1String("application/x-dtbresource+xml") ||
            (item.m_strId == QLatin1String("ncx") && type == QLatin1String("text/xml")))
        {
            add(item.m_strHref);
            for (const QString& src :
                 AttributeValues(folder + item.m_strHref, {QStringLiteral("audio")}, QStringLiteral("src")))
                add(src);
        }
    }
    for (QString smil = package.GetSpineItem(kPosFirst); !smil.isEmpty();
         smil = package.GetSpineItem(kPosNext))
    {
        add(GetFileNamePart(smil));
        for (const QString& src :
             AttributeValues(smil, {QStringLiteral("audio"), QStringLiteral("text")}, QStringLiteral("src")))
        {
            add(src);
            // A dtbook text shows its images.
            if (src.section(QLatin1Char('#'), 0, 0).endsWith(QLatin1String(".xml")))
                for (const QString& image : AttributeValues(folder + src.section(QLatin1Char('#'), 0, 0),
                                                            {QStringLiteral("img")}, QStringLiteral("src")))
                    add(image);
            if (src.section(QLatin1Char('#'), 0, 0).endsWith(QLatin1String("html")))
            {
                for (const QString& linked :
                     AttributeValues(folder + src.section(QLatin1Char('#'), 0, 0), {QStringLiteral("link")},
                                     QStringLiteral("href")) +
                         AttributeValues(folder + src.section(QLatin1Char('#'), 0, 0),
                                         {QStringLiteral("img")}, QStringLiteral("src")))
                    add(linked);
            }
        }
    }
    return files;
}

// The files the manifest lists; without the DTD items ("text/dtd") a Z39.86-2002 book keeps beside its
// own files when bBookFilesOnly is set.
QSet<QString> ManifestFiles(const QString& opf, bool bBookFilesOnly = false)
{
    CDTBook3Package package;
    QSet<QString> files;
    if (!package.Load(opf))
        return files;
    CManifestList manifest;
    package.GetManifest(manifest);
    for (const CManifestItem& item : manifest)
        if (!bBookFilesOnly || item.m_strMediaType != QLatin1String("text/dtd"))
            files.insert(QDir::cleanPath(item.m_strHref));
    return files;
}

std::string Sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(QLatin1Char(' ')).toStdString();
}

// Every XML file of the folder validates against its DTD.
void ExpectFolderValid(const QString& folder)
{
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("*.opf"), QStringLiteral("*.ncx"), QStringLiteral("*.smil"),
                                 QStringLiteral("*.res"), QStringLiteral("*.xml")},
                                QDir::Files))
        EXPECT_EQ(ValidationErrors(QDir(folder).filePath(name)), "") << name.toStdString();
}

// The lines of the navList elements of an NCX (every navList and what it holds), playOrder left out.
QStringList NavListLines(const QString& ncx)
{
    QStringList lines;
    for (const QString& line : TreeLines(ncx))
        if (line.startsWith(QLatin1String("ncx/navList")))
        {
            QString kept = line;
            kept.remove(QRegularExpression(QStringLiteral(" ?playOrder=[0-9]+")));
            lines << kept;
        }
    return lines;
}

// The text of docTitle's text element.
QString DocTitle(const QString& ncx)
{
    for (const QString& line : TreeLines(ncx))
        if (line.startsWith(QLatin1String("ncx/docTitle/text text=")))
            return line.section(QLatin1Char('='), 1);
    return QString();
}

// The reading order of a saved book, from its package's spine.
QStringList PlayOrderFaultsOf(const QString& opf, const QString& ncx)
{
    CDTBook3Package package;
    if (!package.Load(opf))
        return {QStringLiteral("package does not load")};
    CReadingOrder order;
    order.AppendSpine(package);
    return PlayOrderFaults(ncx, order);
}

class CSaveRoundTripTest : public CDocFolderTest
{
protected:
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        m_fakes.application.m_pBookShelf = &m_shelf;
        TheAppCore().SetActiveBookHook([this]() { return m_pDoc.get(); },
                                       [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
        // No closing cue: on the fake engine's manual clock it would never end.
        TheAppCore().m_nPendingNavigation = 0;
        m_pDoc->m_bAutoPlay = false;
    }
    void TearDown() override
    {
        TheAppCore().SetActiveBookHook(nullptr, nullptr);
        TheAppCore().m_nPendingNavigation = 0;
        CDocFolderTest::TearDown();
    }
    QString File(const QString& name) const { return m_strFolder + name; }
    // A new document opening the book, as the program opens it.
    void Open(const QString& path)
    {
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAutoPlay = false;
        ASSERT_TRUE(m_pDoc->OpenBook(path)) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    }
    void Save() { ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString(); }

    CRecordingPrompt m_prompt;
    CBookShelf m_shelf;
};

// ---- A 2005 book made here: pages, a note list on pars without a class, a resource file, two SMIL files --

QString Package2005()
{
    return SmallBookPackage({QStringLiteral("The package's title"),
                             QStringLiteral("BOOK-36"),
                             QStringLiteral("audioNCX"),
                             QStringLiteral("audio"),
                             QStringLiteral("0:00:10.500"),
                             {QStringLiteral("a.smil"), QStringLiteral("b.smil")},
                             {QStringLiteral("a.wav"), QStringLiteral("b.wav")},
                             QString(),
                             QStringLiteral("book.res")});
}

// Pars of one second each; p2, p4 and b's p2 begin pages (class "pagenum"), n1 is a note without a class.
QString Smil2005(const QString& elapsed, const QStringList& pars, const QString& audio)
{
    QString body;
    int at = 0;
    for (const QString& par : pars)
    {
        const QString cls =
            par.startsWith(QLatin1Char('+')) ? QStringLiteral(" class=\"pagenum\"") : QString();
        const QString id = par.startsWith(QLatin1Char('+')) ? par.mid(1) : par;
        body += QStringLiteral("<par id=\"%1\"%2><audio src=\"%3\" clipBegin=\"%4\" clipEnd=\"%5\"/></par>\n")
                    .arg(id, cls, audio, MsToClockText(at), MsToClockText(at + 1000));
        at += 1000;
    }
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE smil PUBLIC "-//NISO//DTD dtbsmil 2005-1//EN" "http://www.daisy.org/z3986/2005/dtbsmil-2005-1.dtd">
<smil xmlns="http://www.w3.org/2001/SMIL20/">
<head>
<meta name="dtb:uid" content="BOOK-36"/>
<meta name="dtb:generator" content="another producer"/>
<meta name="dtb:totalElapsedTime" content="%1"/>
<customAttributes>
<customTest id="note" defaultState="false" override="visible"/>
</customAttributes>
</head>
<body>
<seq id="s1">
%2</seq>
</body>
</smil>
)")
        .arg(elapsed, body);
}

const char kNcx2005[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd">
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1" xml:lang="en">
<head>
<meta name="dtb:uid" content="BOOK-36"/>
<meta name="dtb:depth" content="1"/>
<meta name="dtb:generator" content="another producer"/>
<meta name="dtb:totalPageCount" content="3"/>
<meta name="dtb:maxPageNumber" content="3"/>
<smilCustomTest id="note" defaultState="false" override="visible" bookStruct="NOTE"/>
</head>
<docTitle><text>The NCX's title</text></docTitle>
<docAuthor><text>Ann Author</text></docAuthor>
<navMap id="navMap">
<navPoint id="h1" class="h1" playOrder="1"><navLabel><text>One</text></navLabel><content src="a.smil#p1"/></navPoint>
<navPoint id="h2" class="h1" playOrder="5"><navLabel><text>Two</text></navLabel><content src="b.smil#p1"/></navPoint>
</navMap>
<pageList id="pages">
<pageTarget id="pg1" type="normal" value="1" playOrder="2"><navLabel><text>1</text></navLabel><content src="a.smil#p2"/></pageTarget>
<pageTarget id="pg2" type="normal" value="2" playOrder="4"><navLabel><text>2</text></navLabel><content src="a.smil#p4"/></pageTarget>
<pageTarget id="pg3" type="normal" value="3" playOrder="6"><navLabel><text>3</text></navLabel><content src="b.smil#p2"/></pageTarget>
</pageList>
<navList id="notes" class="note">
<navLabel><text>Notes</text></navLabel>
<navTarget id="nt1" playOrder="3"><navLabel><text>The first note, in words</text></navLabel><content src="a.smil#n1"/></navTarget>
<navTarget id="nt2" playOrder="7"><navLabel><text>The second note</text></navLabel><content src="b.smil#n1"/></navTarget>
</navList>
</ncx>
)";

const char kResource2005[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE resources PUBLIC "-//NISO//DTD resource 2005-1//EN" "http://www.daisy.org/z3986/2005/resource-2005-1.dtd">
<resources xmlns="http://www.daisy.org/z3986/2005/resource/" version="2005-1">
<scope nsuri="http://www.daisy.org/z3986/2005/ncx/">
<nodeSet id="ns1" select="//smilCustomTest[@bookStruct='NOTE']">
<resource xml:lang="en" id="r1"><text>Note</text></resource>
</nodeSet>
</scope>
</resources>
)";

class CMadeBookRoundTrip : public CSaveRoundTripTest
{
protected:
    void SetUp() override
    {
        CSaveRoundTripTest::SetUp();
        ASSERT_TRUE(WriteTextFile(File(QStringLiteral("book.opf")), Package2005()));
        ASSERT_TRUE(WriteTextFile(File(QStringLiteral("book.ncx")), QString::fromUtf8(kNcx2005)));
        ASSERT_TRUE(WriteTextFile(File(QStringLiteral("book.res")), QString::fromUtf8(kResource2005)));
        ASSERT_TRUE(
            WriteTextFile(File(QStringLiteral("a.smil")),
                          Smil2005(QStringLiteral("0:00:00.000"),
                                   {QStringLiteral("p1"), QStringLiteral("+p2"), QStringLiteral("p3"),
                                    QStringLiteral("n1"), QStringLiteral("+p4"), QStringLiteral("p5")},
                                   QStringLiteral("a.wav"))));
        ASSERT_TRUE(WriteTextFile(File(QStringLiteral("b.smil")),
                                  Smil2005(QStringLiteral("0:00:06.000"),
                                           {QStringLiteral("p1"), QStringLiteral("+p2"), QStringLiteral("p3"),
                                            QStringLiteral("n1")},
                                           QStringLiteral("b.wav"))));
        // The audio the SMIL files play: 6 and 4 pars of a second each.
        ASSERT_TRUE(QFile::copy(WriteToneWav(QStringLiteral("made-a.wav"), 6000), File(QStringLiteral("a.wav"))));
        ASSERT_TRUE(QFile::copy(WriteToneWav(QStringLiteral("made-b.wav"), 4000), File(QStringLiteral("b.wav"))));
        m_strOriginalNcx = File(QStringLiteral("original.ncx.txt"));
        ASSERT_TRUE(QFile::copy(File(QStringLiteral("book.ncx")), m_strOriginalNcx));
        for (const char* name : {"book.opf", "book.ncx", "book.res", "a.smil", "b.smil"})
            ASSERT_EQ(ValidationErrors(File(QString::fromLatin1(name))), "") << name << " as made";
    }
    QString Opf() const { return File(QStringLiteral("book.opf")); }
    QString Ncx() const { return File(QStringLiteral("book.ncx")); }
    // The checks every save must pass.
    void ExpectWholeAndValid()
    {
        ExpectFolderValid(m_strFolder);
        EXPECT_EQ(Sorted(ManifestFiles(Opf())), Sorted(ReferencedFiles(Opf())));
        EXPECT_TRUE(
            QDir(m_strFolder).entryList({QStringLiteral("*.dtd"), QStringLiteral("*.ent")}).isEmpty());
        EXPECT_EQ(Joined(PlayOrderFaultsOf(Opf(), Ncx())), "");
        // Every smilCustomTest of the NCX has its entry in the resource file's NCX scope.
        const QString resources = ReadTextFile(File(QStringLiteral("book.res")));
        for (const QString& id :
             AttributeValues(Ncx(), {QStringLiteral("smilCustomTest")}, QStringLiteral("id")))
        {
            const QString bookStruct = CDTBook3NCX::BookStructOf(id);
            EXPECT_TRUE(resources.contains(QStringLiteral("[@id='%1']").arg(id)) ||
                        (!bookStruct.isEmpty() &&
                         resources.contains(QStringLiteral("[@bookStruct='%1']").arg(bookStruct))))
                << id.toStdString() << "\n"
                << resources.toStdString();
        }
    }
    QStringList PageLabels()
    {
        QStringList labels;
        for (const auto& page : m_pDoc->m_pageMap)
            labels << page->m_label.m_bstrText + QLatin1Char('@') + page->m_bstrContent;
        return labels;
    }

    QString m_strOriginalNcx;
};

} // namespace

TEST_F(CMadeBookRoundTrip, AnUnchangedSaveKeepsTheNoteListAndTheTitle)
{
    Open(Opf());
    Save();
    ExpectWholeAndValid();
    EXPECT_EQ(Joined(NavListLines(Ncx())), Joined(NavListLines(m_strOriginalNcx)));
    EXPECT_EQ(DocTitle(Ncx()), QStringLiteral("The NCX's title"));
    // The page test the open adds names its structure, so players and the resource file know it.
    EXPECT_EQ(CountOf(ReadTextFile(Ncx()), QStringLiteral("bookStruct=\"PAGE_NUMBER\"")), 1);
    // The lists are the NCX's as read, also in the document.
    ASSERT_EQ(m_pDoc->m_navLists.GetSize(), 1);
    EXPECT_EQ(m_pDoc->m_navLists.GetAt(0).GetSize(), 2);

    // Opened and saved once more, nothing more changes in the NCX.
    const QByteArray once = ReadFileBytes(Ncx());
    Open(Opf());
    Save();
    EXPECT_EQ(ReadFileBytes(Ncx()), once);
    ExpectWholeAndValid();
}

TEST_F(CMadeBookRoundTrip, AnEditedTitleIsWrittenIntoTheNcx)
{
    Open(Opf());
    m_fakes.dialogs.m_onMetaData = [](SMetaDataSheet& sheet)
    {
        sheet.strTitle = QStringLiteral("A new title");
        return true;
    };
    m_pDoc->OnMetaData();
    Save();
    EXPECT_EQ(DocTitle(Ncx()), QStringLiteral("A new title"));
    ExpectWholeAndValid();

    // Meta Data closed with OK on an unchanged title leaves the NCX's title alone.
    ASSERT_TRUE(WriteTextFile(Ncx(), QString::fromUtf8(kNcx2005)));
    Open(Opf());
    m_fakes.dialogs.m_onMetaData = [](SMetaDataSheet&) { return true; };
    m_pDoc->OnMetaData();
    Save();
    EXPECT_EQ(DocTitle(Ncx()), QStringLiteral("The NCX's title"));
}

TEST_F(CMadeBookRoundTrip, ANewPageGoesWhereItsParLiesAndNoLabelChanges)
{
    Open(Opf());
    const QStringList before = PageLabels();
    ASSERT_EQ(before.size(), 3);
    // The par between the first two pages labelled a page (the contents view's Text label), with no
    // current page.
    ASSERT_TRUE(m_pDoc->ReadSmil(File(QStringLiteral("a.smil#p3"))));
    m_pDoc->m_pageMap.ResetCurrentPage();
    m_pDoc->SetTextLabel(QStringLiteral("p3"), QStringLiteral("pagenum"));
    const QStringList after = PageLabels();
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_TRUE(after[1].endsWith(QLatin1String("a.smil#p3"))) << after[1].toStdString();
    EXPECT_EQ(after[2], before[1]);
    EXPECT_EQ(after[3], before[2]);
    Save();
    ExpectWholeAndValid();

    // A page after the last one of the book goes last.
    ASSERT_TRUE(m_pDoc->ReadSmil(File(QStringLiteral("b.smil#p3"))));
    m_pDoc->m_pageMap.ResetCurrentPage();
    m_pDoc->SetTextLabel(QStringLiteral("p3"), QStringLiteral("pagenum"));
    EXPECT_TRUE(PageLabels().last().endsWith(QLatin1String("b.smil#p3")))
        << PageLabels().join(' ').toStdString();
    EXPECT_EQ(PageLabels().mid(0, 4), after);
    Save();
    ExpectWholeAndValid();
}

TEST_F(CMadeBookRoundTrip, AnAudioCutMovesTheElapsedTimeOfTheFilesAfterIt)
{
    // Real audio behind the clips: 6 s and 4 s of tone, at a rate of its own.
    const SAudioFormat format{8000, 16, 1};
    for (const auto& [name, ms] : {std::pair{"a.wav", 6000}, std::pair{"b.wav", 4000}})
        ASSERT_TRUE(QFile::remove(File(QString::fromLatin1(name))) &&
            QFile::copy(WriteToneWav(QStringLiteral("roundtrip-%1").arg(QLatin1String(name)), ms, format),
                        File(QString::fromLatin1(name))));
    Open(Opf());
    ASSERT_GE(m_pDoc->m_nMainBuffer, 0);
    // 2010 ms cut from the first file, from inside its fourth par (n1) over the whole of its fifth (p4, where
    // the second page begins) into its sixth.
    theAudioCtl.SetSelection(m_pDoc->m_nMainBuffer, 3500, 5510, false);
    m_prompt.Answer(EPromptAnswer::Yes);
    ASSERT_EQ(m_pDoc->DeleteSelectedAudio(), 2010);
    // The par that lost all its audio is gone; the page that began there begins at the par after it.
    EXPECT_TRUE(m_pDoc->m_pSmil->GetParNode(QStringLiteral("p4")).IsNull());
    ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 3);
    EXPECT_EQ(m_pDoc->m_pageMap.GetAt(1)->m_bstrContent, QStringLiteral("a.smil#p5"));
    Save();
    ExpectWholeAndValid();
    CSmil second;
    ASSERT_GT(second.Open(File(QStringLiteral("b.smil")), 1), 0);
    EXPECT_EQ(ClockTextToMs(second.GetTotalElapsedTimeMeta()), 6000 - 2010);
    CDTBook3Package package;
    ASSERT_TRUE(package.Load(Opf()));
    EXPECT_EQ(package.GetTotalTimeMs(), 10000 - 2010);
    // The NCX's page points at the par that stands in its place.
    EXPECT_TRUE(AttributeValues(Ncx(), {QStringLiteral("content")}, QStringLiteral("src"))
                    .contains(QStringLiteral("a.smil#p5")));
    EXPECT_FALSE(AttributeValues(Ncx(), {QStringLiteral("content")}, QStringLiteral("src"))
                     .contains(QStringLiteral("a.smil#p4")));
}

TEST_F(CMadeBookRoundTrip, DtdFilesOfAnEarlierSaveLeaveTheManifestAndOnlyNamedOnesAreWritten)
{
    // A manifest with the DTD items an earlier version listed, and a SMIL file naming its DTD by file name.
    QString opf = Package2005();
    opf.replace(
        QStringLiteral("</manifest>"),
        QStringLiteral("<item id=\"oebdtd\" href=\"oebpkg101.dtd\" media-type=\"text/dtd\"/>\n"
                       "<item id=\"ncxdtd\" href=\"ncx110.dtd\" media-type=\"text/dtd\"/>\n</manifest>"));
    ASSERT_TRUE(WriteTextFile(Opf(), opf));
    QString smil = ReadTextFile(File(QStringLiteral("b.smil")));
    smil.replace(QStringLiteral("\"http://www.daisy.org/z3986/2005/dtbsmil-2005-1.dtd\""),
                 QStringLiteral("\"dtbsmil-2005-1.dtd\""));
    ASSERT_TRUE(WriteTextFile(File(QStringLiteral("b.smil")), smil));
    Open(Opf());
    Save();
    EXPECT_EQ(QDir(m_strFolder).entryList({QStringLiteral("*.dtd"), QStringLiteral("*.ent")}),
              QStringList{QStringLiteral("dtbsmil-2005-1.dtd")});
    EXPECT_EQ(ReadFileBytes(File(QStringLiteral("dtbsmil-2005-1.dtd"))),
              ReadFileBytes(SourceDir() + QStringLiteral("/resources/dtd/z39862005/dtbsmil-2005-1.dtd")));
    EXPECT_EQ(Sorted(ManifestFiles(Opf())), Sorted(ReferencedFiles(Opf())));
    ExpectFolderValid(m_strFolder);
}

// ---- The sample books -------------------------------------------------------------------------------------

TEST_F(CSaveRoundTripTest, Z3986SampleSavedUnchangedStaysAsValidAsItWas)
{
    VX_REQUIRE_FIXTURES();
    ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QStringLiteral("z3986-dontworry")), m_pDir->path()));
    const QString opf = File(QStringLiteral("06-speechgen.opf"));
    const QString ncx = File(QStringLiteral("06-speechgen.ncx"));
    const QString original = FixtureBookPath(QStringLiteral("z3986-dontworry/06-speechgen.ncx"));
    const QSet<QString> manifest = ManifestFiles(opf);
    Open(opf);
    Save();
    ExpectFolderValid(m_strFolder);
    EXPECT_TRUE(BookResolvesInItsFolder(opf));
    VX_EXPECT_ZEDVAL(opf);
    EXPECT_EQ(Sorted(ManifestFiles(opf)), Sorted(manifest));
    EXPECT_EQ(Sorted(ManifestFiles(opf)), Sorted(ReferencedFiles(opf)));
    EXPECT_TRUE(QDir(m_strFolder).entryList({QStringLiteral("*.dtd"), QStringLiteral("*.ent")}).isEmpty());
    EXPECT_EQ(Joined(NavListLines(ncx)), Joined(NavListLines(original)));
    EXPECT_EQ(DocTitle(ncx), DocTitle(original));
    EXPECT_EQ(Joined(PlayOrderFaultsOf(opf, ncx)), "");
    // All the NCX held is kept, but the generator: the file now comes from this program.
    QStringList lost = Lost(original, ncx);
    lost.removeAll(QStringLiteral("ncx/head/meta {content=TPB Narrator name=dtb:generator}"));
    EXPECT_EQ(Joined(lost), "");
    // The elapsed times were right: no SMIL file but the one the document holds is written.
    for (int i = 1; i <= 7; ++i)
    {
        const QString name = QStringLiteral("speechgen%1.smil").arg(i, 4, 10, QLatin1Char('0'));
        if (GetFileNamePart(m_pDoc->m_pSmil->GetPath()) == name)
            continue;
        EXPECT_EQ(ReadFileBytes(File(name)),
                  ReadFileBytes(FixtureBookPath(QStringLiteral("z3986-dontworry/") + name)))
            << name.toStdString();
    }
}

TEST_F(CSaveRoundTripTest, Daisy202SampleConvertedIsAWholeValidBook)
{
    VX_REQUIRE_FIXTURES();
    ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QStringLiteral("d202-dontworry")), m_pDir->path()));
    const QString ncc = File(QStringLiteral("ncc.html"));
    const QByteArray nccBytes = ReadFileBytes(ncc);
    const QByteArray contentBytes = ReadFileBytes(File(QStringLiteral("content.html")));
    Open(ncc);
    // Moving on shows the text (through its dtbook view), and Meta Data closed with OK edits nothing.
    for (int i = 0; i < 5; ++i)
        m_pDoc->NavigateSmil(kPosNext);
    m_fakes.dialogs.m_onMetaData = [](SMetaDataSheet&) { return true; };
    m_pDoc->OnMetaData();
    m_prompt.Answer(EPromptAnswer::Yes);
    Save();

    const QString opf = File(QStringLiteral("F00000.opf"));
    const QString ncx = File(QStringLiteral("F00000.ncx"));
    ExpectFolderValid(m_strFolder);
    VX_EXPECT_ZEDVAL(opf);
    EXPECT_EQ(Sorted(ManifestFiles(opf, true)), Sorted(ReferencedFiles(opf)));
    EXPECT_EQ(ReadFileBytes(ncc), nccBytes);
    EXPECT_EQ(ReadFileBytes(File(QStringLiteral("content.html"))), contentBytes);

    CDTBook3Package package;
    ASSERT_TRUE(package.Load(opf));
    const struct
    {
        const char* name;
        QString value;
    } rows[] = {
        {"dc:Title", package.GetTitle()},
        {"dc:Creator", package.GetAuthor()},
        {"dc:Date", package.GetDcElement(QStringLiteral("dc:Date"))},
        {"dc:Language", package.GetLanguage()},
        {"dc:Publisher", package.GetPublisher()},
        {"dc:Identifier", package.GetDcElement(QStringLiteral("dc:Identifier"))},
        {"dtb:narrator", package.GetMetaContent(QStringLiteral("dtb:narrator"))},
        {"dtb:multimediaType", package.GetMultimediaType()},
        {"opf media type", package.GetMediaType(opf)},
        {"text media type", package.GetMediaType(File(QStringLiteral("content.xml")))},
        {"XHTML media type", package.GetMediaType(File(QStringLiteral("content.html")))},
        {"css media type", package.GetMediaType(File(QStringLiteral("default.css")))},
        {"ncx media type", package.GetMediaType(ncx)},
    };
    const char* const expected[] = {
        "Don't Worry, Be Happy Lyrics",
        "Bobby McFerrin",
        "2007-05-21",
        "en-US",
        "Ferrin press",
        "F00000",
        "Inläst med talsyntes.",
        "audioFullText",
        "text/xml",
        "application/x-dtbook+xml",
        "",
        "",
        "application/x-dtbncx+xml",
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i].value, QString::fromUtf8(expected[i])) << rows[i].name;
    EXPECT_TRUE(TreeLines(ncx).contains(QStringLiteral("ncx/docAuthor/text text=Bobby McFerrin")))
        << ReadTextFile(ncx).toStdString();

    // The book opens from its package without a question.
    m_prompt.Clear();
    Open(opf);
    EXPECT_TRUE(m_prompt.Asked().empty()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CSaveRoundTripTest, Daisy202PagesBecomePagesOfTheNcx)
{
    // A small DAISY 2.02 book with a front page and two normal pages; the NCC names the normal pages by
    // their audio elements, the last one in a par without an id (which the reading gives it).
    const QString smil = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE smil PUBLIC "-//W3C//DTD SMIL 1.0//EN" "http://www.w3.org/TR/REC-SMIL/SMIL10.dtd">
<smil><head><meta name="dc:format" content="Daisy 2.02"/><layout><region id="txtView"/></layout></head>
<body><seq dur="4.0s">
<par endsync="last" id="h1"><audio src="a.mp3" clip-begin="npt=0.000s" clip-end="npt=1.000s" id="a1"/></par>
<par endsync="last" id="pi"><audio src="a.mp3" clip-begin="npt=1.000s" clip-end="npt=2.000s" id="a2"/></par>
<par endsync="last" id="p1"><audio src="a.mp3" clip-begin="npt=2.000s" clip-end="npt=3.000s" id="a3"/></par>
<par endsync="last"><audio src="a.mp3" clip-begin="npt=3.000s" clip-end="npt=4.000s" id="a4"/></par>
</seq></body></smil>
)");
    const QString nccText = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="sv"><head><title>Pages</title>
<meta name="dc:title" content="Pages"/><meta name="dc:identifier" content="PAGES-1"/>
<meta name="dc:creator" content="One"/><meta name="dc:creator" content="Two"/>
<meta name="ncc:totalTime" content="0:00:04"/></head><body>
<h1 class="title" id="t"><a href="a.smil#h1">Pages</a></h1>
<span class="page-front" id="s1"><a href="a.smil#pi">i</a></span>
<span class="page-normal" id="s2"><a href="a.smil#a3">1</a></span>
<span class="page-normal" id="s3"><a href="a.smil#a4">2</a></span>
</body></html>
)");
    ASSERT_TRUE(WriteTextFile(File(QStringLiteral("a.smil")), smil));
    ASSERT_TRUE(WriteTextFile(File(QStringLiteral("ncc.html")), nccText));
    ASSERT_TRUE(RunTool(QStringLiteral("lame"), {QStringLiteral("--quiet"), WriteToneWav(QStringLiteral("pages.wav"), 4000),
                                                 File(QStringLiteral("a.mp3"))}));
    Open(File(QStringLiteral("ncc.html")));
    m_prompt.Answer(EPromptAnswer::Yes);
    Save();
    const QString opf = File(QStringLiteral("PAGES-1.opf"));
    const QString ncx = File(QStringLiteral("PAGES-1.ncx"));
    ExpectFolderValid(m_strFolder);
    EXPECT_EQ(Sorted(ManifestFiles(opf, true)), Sorted(ReferencedFiles(opf)));
    // The book is a Z39.86-2005 book: its NCX keeps the pages in its pageList, each of its type, counted
    // in the head; its page pars are skippable page numbers.
    VX_EXPECT_ZEDVAL(opf);
    const QString text = ReadTextFile(ncx);
    EXPECT_FALSE(text.contains(QStringLiteral("page-normal"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("page-front"))) << text.toStdString();
    EXPECT_EQ(AttributeValues(ncx, {QStringLiteral("pageTarget")}, QStringLiteral("type")),
              (QStringList{QStringLiteral("front"), QStringLiteral("normal"), QStringLiteral("normal")}))
        << text.toStdString();
    EXPECT_EQ(AttributeValues(ncx, {QStringLiteral("navTarget")}, QStringLiteral("class")), QStringList())
        << text.toStdString();
    // The heading and each page lead to their par.
    EXPECT_EQ(AttributeValues(ncx, {QStringLiteral("content")}, QStringLiteral("src")),
              (QStringList{QStringLiteral("a.smil#h1"), QStringLiteral("a.smil#pi"),
                           QStringLiteral("a.smil#p1"), QStringLiteral("a.smil#par_0004")}))
        << text.toStdString();
    CDTBook3NCX reread;
    CNavMap map;
    ASSERT_TRUE(reread.Load(&map, ncx));
    EXPECT_EQ(reread.GetMeta(QStringLiteral("dtb:totalPageCount")), QStringLiteral("3"));
    EXPECT_EQ(reread.GetMeta(QStringLiteral("dtb:maxPageNumber")), QStringLiteral("2"));
    // The heading's par is no page and carries no test.
    EXPECT_EQ(AttributeValues(File(QStringLiteral("a.smil")), {QStringLiteral("par")}, QStringLiteral("customTest")),
              (QStringList{QStringLiteral("pagenum"), QStringLiteral("pagenum"), QStringLiteral("pagenum")}));
    EXPECT_EQ(AttributeValues(File(QStringLiteral("a.smil")), {QStringLiteral("par")}, QStringLiteral("id")),
              (QStringList{QStringLiteral("h1"), QStringLiteral("pi"), QStringLiteral("p1"),
                           QStringLiteral("par_0004")}));
    CDTBook3Package package;
    ASSERT_TRUE(package.Load(opf));
    QStringList creators;
    QStringList roles;
    package.GetCreators(creators, roles);
    EXPECT_EQ(creators, (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_EQ(package.GetLanguage(), QStringLiteral("sv"));
    EXPECT_FALSE(package.GetDcElement(QStringLiteral("dc:Date")).isEmpty());
    EXPECT_EQ(package.GetMultimediaType(), QStringLiteral("audioNCX"));
}

// ---- Edits that must lose nothing -------------------------------------------------------------------------

namespace
{
// The text of every element of the given name as the file's bytes hold it, but for the line breaks and
// indentation between elements and the blank before "/>" (a save writes a line break between adjacent
// elements, indents nothing and closes an empty element with "/>").
QList<QByteArray> ElementBytes(const QString& path, const char* name)
{
    QList<QByteArray> found;
    const QByteArray bytes = ReadFileBytes(path);
    const QRegularExpression element(QStringLiteral("<%1[ >].*?</%1>").arg(QLatin1String(name)),
                                     QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression between(QStringLiteral(">\\s+<"));
    const QRegularExpression emptyEnd(QStringLiteral("\\s*/>"));
    for (auto it = element.globalMatch(QString::fromUtf8(bytes)); it.hasNext();)
        found << it.next()
                     .captured(0)
                     .replace(between, QStringLiteral("><"))
                     .replace(emptyEnd, QStringLiteral("/>"))
                     .toUtf8();
    return found;
}

// "element value value ..." of every element of the named ones, with the values of the named attributes, in
// file order.
QStringList ElementRows(const QString& path, const QStringList& elements, const QStringList& attributes)
{
    QStringList rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && elements.contains(reader.name().toString()))
        {
            QStringList row{reader.name().toString()};
            for (const QString& attribute : attributes)
                row << reader.attributes().value(attribute).toString();
            rows << row.join(QLatin1Char(' '));
        }
    return rows;
}

QStringList PlayOrders(const QString& ncx)
{
    return ElementRows(ncx, {QStringLiteral("navPoint"), QStringLiteral("pageTarget"), QStringLiteral("navTarget")},
                       {QStringLiteral("id"), QStringLiteral("playOrder")});
}

CNavPoint* PointOf(CNavMap& map, const QString& content)
{
    for (int i = 0; i < map.GetSize(); ++i)
        if (map.GetNavPointAt(i)->m_bstrContent == content)
            return map.GetNavPointAt(i);
    return nullptr;
}
} // namespace

TEST_F(CSaveRoundTripTest, Z3986SamplePropertiesClosedWithOkKeepsTheNoteListByteForByte)
{
    VX_REQUIRE_FIXTURES();
    ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QStringLiteral("z3986-dontworry")), m_pDir->path()));
    const QString opf = File(QStringLiteral("06-speechgen.opf"));
    const QString ncx = File(QStringLiteral("06-speechgen.ncx"));
    const QString original = FixtureBookPath(QStringLiteral("z3986-dontworry/06-speechgen.ncx"));
    Open(opf);
    m_fakes.dialogs.m_onProperties = [](SPropertiesData&) { return true; };
    m_pDoc->OnProperties();
    ASSERT_EQ(m_fakes.dialogs.m_propertiesShown.size(), 1u);
    // The note test asks for its list, which is there.
    const CCustomTestList& shown = m_fakes.dialogs.m_propertiesShown[0].tests;
    ASSERT_GE(shown.FindById(QStringLiteral("note")), 0);
    EXPECT_EQ(shown.GetAt(shown.FindById(QStringLiteral("note"))).m_bCreateNavList, 1);
    Save();

    const QList<QByteArray> lists = ElementBytes(ncx, "navList");
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.join('\n').toStdString(), ElementBytes(original, "navList").join('\n').toStdString());
    EXPECT_TRUE(lists[0].contains("The author makes a plump reference to Homeros")) << lists[0].toStdString();
    EXPECT_TRUE(lists[0].contains("speechgen0007.smil#tcp57")) << lists[0].toStdString();
    EXPECT_EQ(PlayOrders(ncx), PlayOrders(original));
    EXPECT_EQ(Joined(PlayOrderFaultsOf(opf, ncx)), "");
    VX_EXPECT_ZEDVAL(opf);
}

TEST_F(CMadeBookRoundTrip, ACustomTestAddedOnTheSheetIsDeclaredWhereItsElementsAre)
{
    // b.smil, which is not the file the document holds, has a sidebar.
    const QString b = File(QStringLiteral("b.smil"));
    QString bText = ReadTextFile(b);
    bText.replace(QStringLiteral("<par id=\"p3\">"), QStringLiteral("<par id=\"p3\" class=\"sidebar\">"));
    // Its note is of the class "note": a SMIL file that is saved keeps only the tests its elements use, and
    // the NCX's "note" test must match a declaration of some SMIL file.
    bText.replace(QStringLiteral("<par id=\"n1\">"), QStringLiteral("<par id=\"n1\" class=\"note\">"));
    ASSERT_TRUE(WriteTextFile(b, bText));
    Open(Opf());
    ASSERT_TRUE(m_pDoc->m_pSmil->GetPath().endsWith(QLatin1String("a.smil")));
    m_fakes.dialogs.m_onProperties = [](SPropertiesData& data)
    {
        CCustomTest test;
        test.SetId(QStringLiteral("sidebar"));
        test.SetTitle(QStringLiteral("Sidebars"));
        test.SetDefaultState(0);
        data.tests.Add(test);
        return true;
    };
    m_pDoc->OnProperties();
    // The page test the open added shows the title its SMIL file gives it.
    const CCustomTestList& shown = m_fakes.dialogs.m_propertiesShown.at(0).tests;
    ASSERT_GE(shown.FindById(QStringLiteral("pagenum")), 0);
    EXPECT_EQ(shown.GetAt(shown.FindById(QStringLiteral("pagenum"))).GetTitle(), QStringLiteral("pages"));
    Save();

    ExpectWholeAndValid();
    CSmil saved;
    ASSERT_GT(saved.Open(b, 1), 0);
    CCustomTestList declared;
    saved.ReadCustomTests(declared);
    ASSERT_GE(declared.FindById(QStringLiteral("sidebar")), 0) << ReadTextFile(b).toStdString();
    EXPECT_EQ(declared.GetAt(declared.FindById(QStringLiteral("sidebar"))).GetTitle(), QStringLiteral("Sidebars"));
    EXPECT_EQ(saved.GetAttribute(saved.FindElementByAttribute("id", QStringLiteral("p3")),
                                 QStringLiteral("customTest")),
              QStringLiteral("sidebar"));
    EXPECT_EQ(AttributeValues(Ncx(), {QStringLiteral("smilCustomTest")}, QStringLiteral("id")),
              (QStringList{QStringLiteral("note"), QStringLiteral("pagenum"), QStringLiteral("sidebar")}));
    // Nothing asked for a list: the note list is as it was.
    EXPECT_EQ(Joined(NavListLines(Ncx())), Joined(NavListLines(m_strOriginalNcx)));
    VX_EXPECT_ZEDVAL(Opf());
}

TEST_F(CMadeBookRoundTrip, ANavListIsFilledFromNavPointsAndNeverSavedEmpty)
{
    Open(Opf());
    CNavList list;
    list.m_bstrId = m_pDoc->m_navLists.MakeUniqueListId();
    list.m_bstrClass = QStringLiteral("sidebar");
    list.m_label.m_bstrText = QStringLiteral("Sidebars");
    m_pDoc->AddNavList(list);
    ASSERT_EQ(m_pDoc->m_navLists.GetSize(), 2);
    // The producer is told how the list fills.
    EXPECT_EQ(m_prompt.Texts().filter(QStringLiteral("no targets yet")).size(), 1)
        << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    Save();
    ExpectWholeAndValid();
    EXPECT_FALSE(ReadTextFile(Ncx()).contains(QStringLiteral("Sidebars")));
    EXPECT_EQ(Joined(NavListLines(Ncx())), Joined(NavListLines(m_strOriginalNcx)));
    VX_EXPECT_ZEDVAL(Opf());

    // A nav point given the list's element type becomes its target, with its par's audio.
    CNavPoint* point = PointOf(m_pDoc->m_navMap, QStringLiteral("a.smil#p3"));
    ASSERT_NE(point, nullptr);
    CLektoDoc::SNavPointEdit edit;
    edit.elementType = QStringLiteral("sidebar");
    m_pDoc->EditNavPoint(point, edit);
    const int at = m_pDoc->m_navLists.FindListByClass(QStringLiteral("sidebar"));
    ASSERT_GE(at, 0);
    ASSERT_EQ(m_pDoc->m_navLists.GetAt(at).GetSize(), 1);
    EXPECT_EQ(m_pDoc->m_navLists.GetAt(at).GetAt(0).m_bstrContent, QStringLiteral("a.smil#p3"));
    EXPECT_EQ(m_pDoc->m_navLists.GetAt(at).GetAt(0).m_label.m_audio.GetDuration(), 1000);
    Save();
    ExpectWholeAndValid();
    const QString text = ReadTextFile(Ncx());
    EXPECT_TRUE(text.contains(QStringLiteral("Sidebars"))) << text.toStdString();
    EXPECT_EQ(AttributeValues(Ncx(), {QStringLiteral("content")}, QStringLiteral("src")).count(
                  QStringLiteral("a.smil#p3")),
              1);
    VX_EXPECT_ZEDVAL(Opf());
}

TEST_F(CMadeBookRoundTrip, ANewPageBetweenNumberedPagesTakesANumberOfItsOwn)
{
    Open(Opf());
    ASSERT_TRUE(m_pDoc->ReadSmil(File(QStringLiteral("a.smil#p3"))));
    m_prompt.Clear();
    m_pDoc->SetTextLabel(QStringLiteral("p3"), QStringLiteral("pagenum"));
    ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 4);
    const CPagePoint* made = m_pDoc->m_pageMap.GetAt(1);
    EXPECT_EQ(made->m_bstrContent, QStringLiteral("a.smil#p3"));
    // Pages 1 to 3 are the book's: the new one is page 4, and the producer hears so.
    EXPECT_EQ(made->m_nValue, 4);
    EXPECT_EQ(made->m_label.m_bstrText, QStringLiteral("4"));
    EXPECT_EQ(m_prompt.Texts(), QStringList{FormatMessageById(kIdsNewPageValue, QStringLiteral("2"),
                                                              QStringLiteral("4"))});
    Save();
    ExpectWholeAndValid();
    EXPECT_EQ(ElementRows(Ncx(), {QStringLiteral("pageTarget")}, {QStringLiteral("type"), QStringLiteral("value")})
                  .join(QLatin1Char(',')),
              QStringLiteral("pageTarget normal 1,pageTarget normal 4,pageTarget normal 2,pageTarget normal 3"));
    VX_EXPECT_ZEDVAL(Opf());

    // In a book whose pages number themselves, a new page takes its place in the count.
    const struct
    {
        const char* name;
        int autoNumber;
        const char* values;
    } rows[] = {{"fixed pages", 0, "1 4 2 3"}, {"automatic pages", 1, "1 2 3 4"}};
    for (const auto& row : rows)
    {
        ASSERT_TRUE(WriteTextFile(Ncx(), QString::fromUtf8(kNcx2005)));
        Open(Opf());
        for (const auto& page : m_pDoc->m_pageMap)
            page->m_bAutoNumber = row.autoNumber;
        ASSERT_TRUE(m_pDoc->ReadSmil(File(QStringLiteral("a.smil#p3"))));
        m_pDoc->SetTextLabel(QStringLiteral("p3"), QStringLiteral("pagenum"));
        QStringList values;
        for (const auto& page : m_pDoc->m_pageMap)
            values << QString::number(page->m_nValue);
        EXPECT_EQ(values.join(QLatin1Char(' ')), QLatin1String(row.values)) << row.name;
    }
}

TEST_F(CMadeBookRoundTrip, APageAddedByTheModelAloneTakesItsPlayOrderFromReadingOrder)
{
    // Opening a book makes its folder the current one, and an earlier test's folder is gone by now: the
    // validator, which runs in the current folder, needs one that exists.
    ASSERT_TRUE(QDir::setCurrent(m_strFolder));
    // Saved once by the program first, so that the package's total time is the audio's.
    Open(Opf());
    Save();
    const QString savedNcx = ReadTextFile(Ncx());
    // The NCX and the page map without the document: a page at a.smil#p3, after the first page, inserted
    // with no current page (the front of the map) and after the first page.
    for (const int current : {-1, 0})
    {
        ASSERT_TRUE(WriteTextFile(Ncx(), savedNcx));
        CDTBook3NCX ncx;
        CNavMap map;
        CPageMap pages;
        ASSERT_TRUE(ncx.Load(&map, Ncx()));
        ASSERT_EQ(ncx.BuildPageMap(&pages), 3);
        pages.m_nCurrent = current;
        auto page = std::make_unique<CPagePoint>();
        page->m_bstrId = pages.MakeUniquePageId();
        page->m_bstrContent = QStringLiteral("a.smil#p3");
        page->m_bAutoNumber = 0;
        page->m_nValue = 4;
        page->m_label.m_bstrText = QStringLiteral("4");
        pages.InsertPage(std::move(page));
        ncx.WritePageList(&pages);
        ASSERT_EQ(ncx.Save(&map, Ncx()), 1);
        EXPECT_EQ(Joined(PlayOrderFaultsOf(Opf(), Ncx())), "") << "current page " << current;
        EXPECT_TRUE(PlayOrders(Ncx()).contains(QStringLiteral("pageTarget page_4 3")))
            << Joined(PlayOrders(Ncx())) << " current page " << current;
    }
    VX_EXPECT_ZEDVAL(Opf());
}

TEST_F(CMadeBookRoundTrip, ANewFirstCreatorBecomesTheNcxAuthor)
{
    const struct
    {
        const char* name;
        const char* creator;
        const char* author;
    } rows[] = {{"unchanged", nullptr, "Ann Author"}, {"new creator", "Bea Writer", "Bea Writer"}};
    for (const auto& row : rows)
    {
        ASSERT_TRUE(WriteTextFile(Ncx(), QString::fromUtf8(kNcx2005)));
        Open(Opf());
        const char* creator = row.creator;
        m_fakes.dialogs.m_onMetaData = [creator](SMetaDataSheet& sheet)
        {
            if (creator)
            {
                sheet.creatorNames = QStringList{QString::fromUtf8(creator)};
                sheet.creatorRoles = QStringList{QStringLiteral("aut")};
            }
            return true;
        };
        m_pDoc->OnMetaData();
        Save();
        EXPECT_TRUE(TreeLines(Ncx()).contains(QStringLiteral("ncx/docAuthor/text text=") +
                                              QString::fromUtf8(row.author)))
            << row.name << "\n"
            << ReadTextFile(Ncx()).toStdString();
    }
    ExpectWholeAndValid();
    VX_EXPECT_ZEDVAL(Opf());
}

TEST_F(CSaveRoundTripTest, Daisy202PagesAtTextIdsSurviveANewPage)
{
    // A DAISY 2.02 book whose NCC points its page spans at the text elements of the pars, not at the pars.
    QString pars;
    QString spans;
    QString paragraphs;
    for (int i = 1; i <= 6; ++i)
    {
        pars += QStringLiteral("<par endsync=\"last\" id=\"par_%1\"><text src=\"content.html#c%1\" id=\"txt_%1\"/>"
                               "<audio src=\"a.mp3\" clip-begin=\"npt=%2.000s\" clip-end=\"npt=%3.000s\" "
                               "id=\"aud_%1\"/></par>\n")
                    .arg(i)
                    .arg(i - 1)
                    .arg(i);
        paragraphs += QStringLiteral("<p id=\"c%1\">Paragraph %1.</p>\n").arg(i);
    }
    // Pages 1 to 3 begin at the text of pars 2, 4 and 6.
    for (int page = 1; page <= 3; ++page)
        spans += QStringLiteral("<span class=\"page-normal\" id=\"pg%1\"><a href=\"a.smil#txt_%2\">%1</a></span>\n")
                     .arg(page)
                     .arg(page * 2);
    const QString smil = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE smil PUBLIC "-//W3C//DTD SMIL 1.0//EN" "http://www.w3.org/TR/REC-SMIL/SMIL10.dtd">
<smil><head><meta name="dc:format" content="Daisy 2.02"/><layout><region id="txtView"/></layout></head>
<body><seq dur="6.0s">
%1</seq></body></smil>
)")
                             .arg(pars);
    const QString nccText = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en"><head><title>Text pages</title>
<meta name="dc:title" content="Text pages"/><meta name="dc:identifier" content="TXTPAGES-1"/>
<meta name="dc:creator" content="One"/><meta name="dc:date" content="2026-12-17"/>
<meta name="dc:language" content="en"/><meta name="dc:publisher" content="Press"/>
<meta name="ncc:totalTime" content="0:00:06"/></head><body>
<h1 class="title" id="t"><a href="a.smil#txt_1">Text pages</a></h1>
%1</body></html>
)")
                                .arg(spans);
    const QString content = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en"><head><title>Text pages</title></head><body>
%1</body></html>
)")
                                .arg(paragraphs);
    ASSERT_TRUE(WriteTextFile(File(QStringLiteral("a.smil")), smil));
    ASSERT_TRUE(WriteTextFile(File(QStringLiteral("ncc.html")), nccText));
    ASSERT_TRUE(WriteTextFile(File(QStringLiteral("content.html")), content));
    ASSERT_TRUE(RunTool(QStringLiteral("lame"), {QStringLiteral("--quiet"), WriteToneWav(QStringLiteral("txtpages.wav"), 6000),
                                                 File(QStringLiteral("a.mp3"))}));
    Open(File(QStringLiteral("ncc.html")));
    ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 3);

    // A page set on the third par keeps the three pages of the NCC.
    m_pDoc->SetTextLabel(QStringLiteral("par_3"), QStringLiteral("pagenum"));
    QStringList contents;
    for (const auto& page : m_pDoc->m_pageMap)
        contents << page->m_bstrContent;
    EXPECT_EQ(contents, (QStringList{QStringLiteral("a.smil#txt_2"), QStringLiteral("a.smil#par_3"),
                                     QStringLiteral("a.smil#txt_4"), QStringLiteral("a.smil#txt_6")}));

    m_prompt.Answer(EPromptAnswer::Yes);
    Save();
    const QString opf = File(QStringLiteral("TXTPAGES-1.opf"));
    const QString ncx = File(QStringLiteral("TXTPAGES-1.ncx"));
    ExpectFolderValid(m_strFolder);
    // Every page of the NCX names a page the book has, and all four are there.
    CDTBook3NCX reread;
    CNavMap map;
    CPageMap pages;
    ASSERT_TRUE(reread.Load(&map, ncx));
    EXPECT_EQ(reread.BuildPageMap(&pages), 4) << ReadTextFile(ncx).toStdString();
    QSet<QString> ids;
    for (const auto& page : pages)
        ids.insert(page->m_bstrId);
    for (int i = 0; i < map.GetSize(); ++i)
    {
        const QString& pageRef = map.GetNavPointAt(i)->m_bstrPageRef;
        EXPECT_TRUE(pageRef.isEmpty() || ids.contains(pageRef)) << pageRef.toStdString();
    }
    EXPECT_EQ(ReadFileBytes(File(QStringLiteral("ncc.html"))), nccText.toUtf8());
    VX_EXPECT_ZEDVAL(opf);
}

// ---- DAISY 2.02 books converted with their text: the files read on their own before and after ------------

namespace
{

// A clip time in ms: "npt=2.197s", "2.197s" or a clock value such as "0:00:02.197".
int ClipMs(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("npt=")))
        text = text.mid(4);
    if (text.endsWith(QLatin1String("ms")))
        return qRound(text.chopped(2).toDouble());
    if (text.endsWith(QLatin1Char('s')))
        return qRound(text.chopped(1).toDouble() * 1000);
    double seconds = 0;
    for (const QString& part : text.split(QLatin1Char(':')))
        seconds = seconds * 60 + part.toDouble();
    return qRound(seconds * 1000);
}

// The text content of every element with an id of an XML file, white space simplified.
QHash<QString, QString> TextsById(const QString& path)
{
    QHash<QString, QString> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader reader(&file);
    QStringList open;
    while (!reader.atEnd())
    {
        switch (reader.readNext())
        {
        case QXmlStreamReader::StartElement:
            open << reader.attributes().value(QStringLiteral("id")).toString();
            if (!open.last().isEmpty())
                texts[open.last()];
            break;
        case QXmlStreamReader::EndElement:
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            for (const QString& id : open)
                if (!id.isEmpty())
                    texts[id] += reader.text();
            break;
        default:
            break;
        }
    }
    EXPECT_FALSE(reader.hasError()) << path.toStdString() << ": " << reader.errorString().toStdString();
    for (QString& text : texts)
        text = text.simplified();
    return texts;
}

// A book as a player meets it: every par in reading order (the text of the element it shows, then its
// clips), every heading and every page (label and target).
struct SBookReading
{
    QStringList pars;
    QStringList headings;
    QStringList pages;
};

// The pars of SMIL files in order, each "text | file begin-end ...", the text read from the file it names.
QStringList ParLines(const QString& folder, const QStringList& smilFiles)
{
    QStringList lines;
    QHash<QString, QHash<QString, QString>> texts;
    for (const QString& name : smilFiles)
    {
        QFile file(folder + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QXmlStreamReader reader(&file);
        QString line;
        bool bInPar = false;
        while (!reader.atEnd())
        {
            const QXmlStreamReader::TokenType token = reader.readNext();
            const QString element = reader.name().toString();
            if (token == QXmlStreamReader::StartElement && element == QLatin1String("par"))
            {
                bInPar = true;
                line.clear();
            }
            else if (token == QXmlStreamReader::EndElement && element == QLatin1String("par"))
            {
                bInPar = false;
                lines << line;
            }
            else if (token == QXmlStreamReader::StartElement && bInPar && element == QLatin1String("text"))
            {
                const QString src = reader.attributes().value(QStringLiteral("src")).toString();
                const QString textFile = src.section(QLatin1Char('#'), 0, 0);
                if (!texts.contains(textFile))
                    texts.insert(textFile, TextsById(folder + textFile));
                line.prepend(texts[textFile].value(src.section(QLatin1Char('#'), 1), QStringLiteral("(none)")) +
                             QStringLiteral(" |"));
            }
            else if (token == QXmlStreamReader::StartElement && bInPar && element == QLatin1String("audio"))
            {
                // SMIL 1.0 names the clip's ends "clip-begin" and "clip-end", SMIL 2.0 "clipBegin" and "clipEnd".
                const QXmlStreamAttributes a = reader.attributes();
                const auto value = [&](const char* one, const char* two)
                { return ClipMs(a.hasAttribute(QLatin1String(one)) ? a.value(QLatin1String(one)).toString()
                                                                    : a.value(QLatin1String(two)).toString()); };
                line += QStringLiteral(" %1 %2-%3")
                            .arg(a.value(QStringLiteral("src")).toString())
                            .arg(value("clip-begin", "clipBegin"))
                            .arg(value("clip-end", "clipEnd"));
            }
        }
    }
    return lines;
}

// A DAISY 2.02 book read from its ncc.html and its SMIL files (in the order the headings name them).
SBookReading ReadDaisy202(const QString& folder)
{
    SBookReading reading;
    QStringList smilFiles;
    QFile file(folder + QStringLiteral("ncc.html"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    QString kind;
    QString label;
    QString href;
    while (!reader.atEnd())
    {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const QString element = reader.name().toString();
        const bool bHeading = element.size() == 2 && element.startsWith(QLatin1Char('h'));
        // The NCC's page spans are of the classes page-normal, page-front and page-special; its other
        // spans (note references) are no pages.
        if (token == QXmlStreamReader::StartElement &&
            (bHeading || (element == QLatin1String("span") &&
                          reader.attributes().value(QStringLiteral("class")).startsWith(QLatin1String("page")))))
        {
            kind = element;
            label.clear();
            href.clear();
        }
        else if (token == QXmlStreamReader::StartElement && element == QLatin1String("a") && !kind.isEmpty())
            href = reader.attributes().value(QStringLiteral("href")).toString();
        else if (token == QXmlStreamReader::Characters && !kind.isEmpty())
            label += reader.text();
        else if (token == QXmlStreamReader::EndElement && element == kind && !kind.isEmpty())
        {
            (bHeading ? reading.headings : reading.pages) << label.simplified() + QStringLiteral(" -> ") + href;
            const QString smil = href.section(QLatin1Char('#'), 0, 0);
            if (bHeading && !smilFiles.contains(smil))
                smilFiles << smil;
            kind.clear();
        }
    }
    reading.pars = ParLines(folder, smilFiles);
    return reading;
}

// A Z39.86 book read from its package's spine and its NCX (the navPoints, and the page targets of its
// pageList or of its navList of class "pagenum").
SBookReading ReadZ3986(const QString& opf)
{
    SBookReading reading;
    const QString folder = GetFolderPart(opf);
    QHash<QString, QString> hrefs;
    QStringList spine;
    QString ncx;
    {
        QFile file(opf);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&file);
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement)
            {
                const QXmlStreamAttributes a = reader.attributes();
                if (reader.name() == QLatin1String("item"))
                {
                    hrefs.insert(a.value(QStringLiteral("id")).toString(), a.value(QStringLiteral("href")).toString());
                    if (a.value(QStringLiteral("href")).endsWith(QLatin1String(".ncx")))
                        ncx = a.value(QStringLiteral("href")).toString();
                }
                else if (reader.name() == QLatin1String("itemref"))
                    spine << hrefs.value(a.value(QStringLiteral("idref")).toString());
            }
    }
    reading.pars = ParLines(folder, spine);
    QFile file(folder + ncx);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << ncx.toStdString();
    QXmlStreamReader reader(&file);
    QString kind;
    bool bPageList = false;
    QString label;
    bool bInLabel = false;
    while (!reader.atEnd())
    {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const QString element = reader.name().toString();
        const QXmlStreamAttributes a = reader.attributes();
        if (token == QXmlStreamReader::StartElement && (element == QLatin1String("pageList") ||
                                                        (element == QLatin1String("navList") &&
                                                         a.value(QStringLiteral("class")) == QLatin1String("pagenum"))))
            bPageList = true;
        else if (token == QXmlStreamReader::EndElement &&
                 (element == QLatin1String("pageList") || element == QLatin1String("navList")))
            bPageList = false;
        else if (token == QXmlStreamReader::StartElement &&
                 (element == QLatin1String("navPoint") || element == QLatin1String("navTarget") ||
                  element == QLatin1String("pageTarget")))
        {
            kind = element == QLatin1String("navPoint") ? element : (bPageList ? QStringLiteral("page") : QString());
            label.clear();
        }
        else if (token == QXmlStreamReader::StartElement && element == QLatin1String("text"))
            bInLabel = true;
        else if (token == QXmlStreamReader::EndElement && element == QLatin1String("text"))
            bInLabel = false;
        else if (token == QXmlStreamReader::Characters && bInLabel && !kind.isEmpty())
            label += reader.text();
        else if (token == QXmlStreamReader::StartElement && element == QLatin1String("content") && !kind.isEmpty())
        {
            (kind == QLatin1String("navPoint") ? reading.headings : reading.pages)
                << label.simplified() + QStringLiteral(" -> ") + a.value(QStringLiteral("src")).toString();
            kind.clear();
        }
    }
    return reading;
}

// Every file of a folder with its bytes.
QHash<QString, QByteArray> FolderBytes(const QString& folder)
{
    QHash<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        files.insert(name, ReadFileBytes(QDir(folder).filePath(name)));
    return files;
}

// A full-text DAISY 2.02 book made here: three SMIL files, an h3 right under an h1, two pages whose NCC
// spans point at pars showing the page marks of the text, a note reference link with an id, an image.
const char kMadeNcc[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Made Book</title>
<meta name="dc:title" content="Made Book"/><meta name="dc:identifier" content="MADE-202"/>
<meta name="dc:creator" content="A. Writer"/><meta name="dc:language" content="en"/>
<meta name="dc:publisher" content="Made Press"/>
<meta name="dc:format" content="Daisy 2.02"/><meta name="ncc:multimediaType" content="audioFullText"/>
<meta name="ncc:totalTime" content="0:00:09"/></head><body>
<h1 class="title" id="n1"><a href="a.smil#pt">Made Book</a></h1>
<h1 id="n2"><a href="a.smil#pc1">Chapter one</a></h1>
<span class="page-normal" id="n3"><a href="a.smil#pp1">1</a></span>
<h3 id="n4"><a href="b.smil#ps">A deep section</a></h3>
<span class="page-normal" id="n5"><a href="b.smil#pp2">2</a></span>
<h1 id="n6"><a href="c.smil#pc2">Chapter two</a></h1>
</body></html>
)";

const char kMadeContent[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en"><head><title>Made Book</title>
<link rel="stylesheet" type="text/css" href="made.css"/></head><body>
<h1 class="title" id="t"><a href="a.smil#pt">Made Book</a></h1>
<div class="level1"><h1 id="c1"><a href="a.smil#pc1">Chapter one</a></h1>
<p><span class="page-normal" id="page1"><a href="a.smil#pp1">1</a></span></p>
<p id="para1"><a href="a.smil#px1">The first words.</a> <a class="noteref" id="ref1" href="a.smil#pn">*</a></p>
<div class="level3"><h3 id="s3"><a href="b.smil#ps">A deep section</a></h3>
<p><span class="page-normal" id="page2"><a href="b.smil#pp2">2</a></span></p>
<p id="para2"><a href="b.smil#px2">Deep words.</a></p>
<p><img src="pic.png" alt="A picture" id="img1"/></p></div></div>
<div class="level1"><h1 id="c2"><a href="c.smil#pc2">Chapter two</a></h1>
<p id="para3"><a href="c.smil#px3">The last words, see <a href="#para1">above</a>.</a></p></div>
</body></html>
)";

// A SMIL 1.0 file whose pars show the text ids, one second of "a.wav" each from the start given in s.
QString MadeSmil(const QList<std::pair<QString, QString>>& pars, int startSeconds)
{
    QString body;
    int second = startSeconds;
    for (const auto& par : pars)
    {
        body += QStringLiteral("<par endsync=\"last\" id=\"%1\"><text src=\"content.html#%2\" id=\"t%1\"/>"
                               "<audio src=\"a.wav\" clip-begin=\"npt=%3.000s\" clip-end=\"npt=%4.000s\" "
                               "id=\"a%1\"/></par>\n")
                    .arg(par.first, par.second)
                    .arg(second)
                    .arg(second + 1);
        ++second;
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE smil PUBLIC \"-//W3C//DTD SMIL "
                          "1.0//EN\" \"http://www.w3.org/TR/REC-SMIL/SMIL10.dtd\">\n<smil><head><meta "
                          "name=\"dc:format\" content=\"Daisy 2.02\"/><layout><region id=\"txtView\"/></layout>"
                          "</head>\n<body><seq dur=\"%1.000s\">\n%2</seq></body></smil>\n")
        .arg(pars.size())
        .arg(body);
}

void WriteMadeDaisy202(const QString& folder)
{
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("ncc.html"), QString::fromUtf8(kMadeNcc)));
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("content.html"), QString::fromUtf8(kMadeContent)));
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("made.css"), QStringLiteral("p { margin: 0; }\n")));
    ASSERT_TRUE(WriteFileBytes(folder + QStringLiteral("pic.png"),
                               QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
                                                      "YPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==")));
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("a.smil"),
                              MadeSmil({{QStringLiteral("pt"), QStringLiteral("t")},
                                        {QStringLiteral("pc1"), QStringLiteral("c1")},
                                        {QStringLiteral("pp1"), QStringLiteral("page1")},
                                        {QStringLiteral("px1"), QStringLiteral("para1")},
                                        {QStringLiteral("pn"), QStringLiteral("ref1")}},
                                       0)));
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("b.smil"),
                              MadeSmil({{QStringLiteral("ps"), QStringLiteral("s3")},
                                        {QStringLiteral("pp2"), QStringLiteral("page2")},
                                        {QStringLiteral("px2"), QStringLiteral("para2")}},
                                       5)));
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("c.smil"),
                              MadeSmil({{QStringLiteral("pc2"), QStringLiteral("c2")},
                                        {QStringLiteral("px3"), QStringLiteral("para3")}},
                                       8)));
    SAudioFormat format;
    format.nSampleRate = 22050;
    format.nChannels = 1;
    ASSERT_TRUE(QFile::copy(WriteToneWav(QStringLiteral("made-d202"), 10000, format), folder + QStringLiteral("a.wav")));
}

} // namespace

TEST_F(CSaveRoundTripTest, Daisy202BooksConvertedKeepTheirTextAndPassZedVal)
{
    const struct
    {
        const char* name;
        const char* fixture;
    } rows[] = {
        {"sample", "d202-dontworry"},
        {"sample with faults", "d202-dontworry-invalid"},
        {"made here", nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QString folder =
            m_strFolder + QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('-')) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(folder));
        if (row.fixture)
        {
            if (FixtureBooksDir().isEmpty())
                continue;
            ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QLatin1String(row.fixture)), folder));
        }
        else
            WriteMadeDaisy202(folder);
        const QHash<QString, QByteArray> before = FolderBytes(folder);
        const SBookReading original = ReadDaisy202(folder);
        ASSERT_FALSE(original.pars.isEmpty());

        Open(folder + QStringLiteral("ncc.html"));
        for (int i = 0; i < 3; ++i)
            m_pDoc->NavigateSmil(kPosNext);
        m_prompt.Answer(EPromptAnswer::Yes);
        Save();
        const QStringList packages = QDir(folder).entryList({QStringLiteral("*.opf")});
        ASSERT_EQ(packages.size(), 1) << packages.join(QLatin1Char(' ')).toStdString();
        const QString opf = folder + packages.first();

        VX_EXPECT_ZEDVAL(opf);
        ExpectFolderValid(folder);
        // Every par, clip, heading and page, and the text each par shows, as before.
        const SBookReading converted = ReadZ3986(opf);
        EXPECT_EQ(converted.pars.join(QLatin1Char('\n')), original.pars.join(QLatin1Char('\n')));
        EXPECT_EQ(converted.headings.join(QLatin1Char('\n')), original.headings.join(QLatin1Char('\n')));
        EXPECT_EQ(converted.pages.join(QLatin1Char('\n')), original.pages.join(QLatin1Char('\n')))
            << ReadTextFile(opf.chopped(4) + QStringLiteral(".ncx")).toStdString();
        // The user's files stay as they were (the SMIL files are the book's, now Z39.86 SMIL); the book
        // refers to the NCC and the XHTML files no more.
        for (auto it = before.begin(); it != before.end(); ++it)
        {
            if (!it.key().endsWith(QLatin1String(".smil")))
            {
                EXPECT_EQ(ReadFileBytes(folder + it.key()), it.value()) << it.key().toStdString();
            }
        }
        EXPECT_EQ(Sorted(ManifestFiles(opf, true)), Sorted(ReferencedFiles(opf)));
        for (const QString& file : ManifestFiles(opf))
            EXPECT_FALSE(file.endsWith(QLatin1String(".html")) || file.endsWith(QLatin1String(".css")))
                << file.toStdString();

        // The book opens from its package, and its text follows the pars.
        m_prompt.Clear();
        Open(opf);
        EXPECT_TRUE(m_prompt.Asked().empty()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
        m_pDoc->NavigateSmil(kPosNext);
        ASSERT_TRUE(m_pDoc->m_pText);
        EXPECT_TRUE(m_pDoc->m_pText->GetPath().endsWith(QLatin1String("content.xml")));
        EXPECT_FALSE(m_pDoc->m_pText->GetCurrentText().isEmpty());
    }
}

TEST_F(CSaveRoundTripTest, Daisy202TextWithAnIdTheTransformDropsIsNotSavedAtAll)
{
    WriteMadeDaisy202(m_strFolder);
    // The id sits on a form element, which is no text of a book: the converted text has no place for it.
    QString content = QString::fromUtf8(kMadeContent);
    content.replace(QStringLiteral("<p id=\"para2\"><a href=\"b.smil#px2\">Deep words.</a></p>"),
                    QStringLiteral("<p><a href=\"b.smil#px2\">Deep words.</a></p><form id=\"para2\"><p>x</p></form>"));
    ASSERT_TRUE(WriteTextFile(File(QStringLiteral("content.html")), content));
    const QHash<QString, QByteArray> before = FolderBytes(m_strFolder);
    Open(File(QStringLiteral("ncc.html")));
    m_prompt.Answer(EPromptAnswer::Yes);
    EXPECT_FALSE(m_pDoc->OnSave());
    const QString said = m_prompt.Texts().join(QLatin1Char('\n'));
    EXPECT_TRUE(said.contains(QStringLiteral("\"para2\""))) << said.toStdString();
    EXPECT_EQ(Sorted(QSet<QString>(FolderBytes(m_strFolder).keyBegin(), FolderBytes(m_strFolder).keyEnd())),
              Sorted(QSet<QString>(before.keyBegin(), before.keyEnd())));
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(ReadFileBytes(File(it.key())), it.value()) << it.key().toStdString();
}

TEST_F(CSaveRoundTripTest, Daisy202BookWithoutTextBecomesAnAudioBookWithoutTextReferences)
{
    WriteMadeDaisy202(m_strFolder);
    // An NCC-only book: the pars' text elements point at the NCC's headings.
    for (const char* name : {"a.smil", "b.smil", "c.smil"})
    {
        QString smil = ReadTextFile(File(QLatin1String(name)));
        smil.replace(QRegularExpression(QStringLiteral("content\\.html#[a-z0-9]+")), QStringLiteral("ncc.html#n1"));
        ASSERT_TRUE(WriteTextFile(File(QLatin1String(name)), smil));
    }
    ASSERT_TRUE(QFile::remove(File(QStringLiteral("content.html"))));
    Open(File(QStringLiteral("ncc.html")));
    m_prompt.Answer(EPromptAnswer::Yes);
    Save();
    const QString opf = File(QStringLiteral("MADE-202.opf"));
    VX_EXPECT_ZEDVAL(opf);
    ExpectFolderValid(m_strFolder);
    for (const char* name : {"a.smil", "b.smil", "c.smil"})
        EXPECT_EQ(AttributeValues(File(QLatin1String(name)), {QStringLiteral("text")}, QStringLiteral("src")),
                  QStringList())
            << name;
    CDTBook3Package package;
    ASSERT_TRUE(package.Load(opf));
    EXPECT_EQ(package.GetMultimediaType(), QStringLiteral("audioNCX"));
    EXPECT_EQ(Sorted(ManifestFiles(opf, true)), Sorted(ReferencedFiles(opf)));
}
