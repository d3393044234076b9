// HTML import into a new book, and the narration of a book's text into WAV files.

#include "production/text/narration.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/speech/speechengine.h"
#include "model/common/helpers.h"
#include "model/common/profilekeys.h"
#include "model/common/progress.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "platform/file/safefilewriter.h"
#include "platform/speech/espeakbackend.h"
#include "tests/document/book/cliptimesbook.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/production/text/generatortestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{

// What a player does with each producer's note and sidebar of a saved book when the listener turns every
// skippable structure off: "<element> <render> skipped|read", in text order, read from the SMIL file.
QStringList SkippedWithEveryTestOff(CBookText& text, const QString& smilPath)
{
    CSmil smil;
    if (smil.Open(smilPath) <= 0)
        return {QStringLiteral("the SMIL file does not open")};
    for (int i = 0; i < smil.m_tests.GetSize(); ++i)
        smil.m_tests[i].SetDefaultState(0);
    QStringList found;
    for (CXmlNode x = text.GetDocumentElement(); x; x = text.GetNextElement(x))
    {
        const QString name = text.GetLocalName(x);
        if (name != QLatin1String("sidebar") && name != QLatin1String("prodnote"))
            continue;
        // An element without a par of its own is read in its nearest ancestor's.
        CXmlNode linked = x;
        while (linked && !text.HasAttribute(linked, QStringLiteral("smilref")))
            linked = text.GetParentElement(linked);
        const QString id = text.GetAttribute(linked, QStringLiteral("smilref")).section(QLatin1Char('#'), 1);
        const CXmlNode target = id.isEmpty() ? CXmlNode() : smil.FindElementByAttribute("id", id);
        found.append(name + QLatin1Char(' ') + text.GetAttribute(x, QStringLiteral("render")) +
                     (!target                  ? QStringLiteral(" unlinked")
                      : smil.IsSkipped(target) ? QStringLiteral(" skipped")
                                               : QStringLiteral(" read")));
    }
    return found;
}

// ---- HTML import ------------------------------------------------------------------------------------------

class CHtmlImportTest : public CGeneratorTest
{
protected:
    QString WriteHtml(const QString& relative, const QString& body)
    {
        const QString path = m_strFolder + relative;
        QDir().mkpath(GetFolderPart(path));
        EXPECT_TRUE(WriteFileBytes(path, (QStringLiteral("<html><head><title>Report</title></head><body>") +
                                          body + QStringLiteral("</body></html>"))
                                             .toUtf8()));
        return path;
    }
};

TEST_F(CHtmlImportTest, MixedCaseFileBecomesABookInItsFolderWithItsResources)
{
    const QString path =
        WriteHtml(QStringLiteral("My Docs/Report.HTML"),
                  QStringLiteral("<h1>Report</h1><p>First words.</p><h2>Part</h2><p>More.</p>"));
    const QString folder = m_strFolder + QStringLiteral("My Docs/");
    // A stylesheet of the user's own stays as it is.
    ASSERT_TRUE(WriteFileBytes(folder + QStringLiteral("twk_base.css"), "mine"));
    ASSERT_EQ(m_pDoc->ReadHtmlFile(path), 1);
    ASSERT_TRUE(m_pDoc->m_pText && m_pDoc->m_pPackage && m_pDoc->m_pSmil && m_pDoc->m_pNcx);
    EXPECT_EQ(m_pDoc->m_bstrBookFolder, folder);
    EXPECT_EQ(m_pDoc->m_pText->GetPath(), folder + QStringLiteral("Report.xml"));
    EXPECT_FALSE(m_pDoc->m_pText->IsHtmlView());
    EXPECT_TRUE(m_pDoc->m_pText->IsModified());
    EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), folder + QStringLiteral("Report.opf"));
    EXPECT_EQ(m_pDoc->m_pSmil->GetPath(), folder + QStringLiteral("Report.smil"));
    EXPECT_EQ(m_pDoc->m_pNcx->GetPath(), folder + QStringLiteral("Report.ncx"));
    EXPECT_EQ(ReadFileBytes(folder + QStringLiteral("twk_base.css")), QByteArray("mine"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("dtb2html.xsl")));
    EXPECT_EQ(m_pDoc->m_pPackage->GetMediaType(QStringLiteral("twk_base.css")), QStringLiteral("text/css"));
    // The text is a dtbook 2005: it links both files, so that they are members of the book, and the
    // transform is listed under the type a 2005 package knows.
    EXPECT_EQ(m_pDoc->m_pPackage->GetMediaType(QStringLiteral("dtb2html.xsl")),
              QStringLiteral("application/xslt+xml"));
    const QString xml = m_pDoc->m_pText->GetXml();
    EXPECT_TRUE(xml.contains(QStringLiteral("<?xml-stylesheet type=\"text/css\" href=\"twk_base.css\"?>")))
        << xml.left(400).toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<?xml-stylesheet type=\"text/xsl\" href=\"dtb2html.xsl\"?>")))
        << xml.left(400).toStdString();
    EXPECT_LT(xml.indexOf(QStringLiteral("<?xml-stylesheet")), xml.indexOf(QStringLiteral("<dtbook")));
    // The book's files wait for the save.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Report.opf")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("Report.xml")));
}

TEST_F(CHtmlImportTest, StopBeforeTheImportChangesNothing)
{
    const QString path = WriteHtml(QStringLiteral("a.html"), QStringLiteral("<h1>A</h1><p>Text.</p>"));
    ASSERT_NE(ShowProgress(true), nullptr);
    GetProgressDlg()->Cancel();
    EXPECT_EQ(m_pDoc->ReadHtmlFile(path), 0);
    ShowProgress(false);
    EXPECT_EQ(m_pDoc->m_pText, nullptr);
    EXPECT_EQ(m_pDoc->m_pPackage, nullptr);
    EXPECT_EQ(QDir(m_strFolder).entryList(QDir::Files), QStringList{QStringLiteral("a.html")});
}

TEST_F(CHtmlImportTest, BrokenFileGivesTheMessageAndNoBook)
{
    const QString path = m_strFolder + QStringLiteral("empty.html");
    ASSERT_TRUE(WriteFileBytes(path, QByteArray()));
    CRecordingPrompt prompt;
    m_pDoc->m_nFileKind = kFileKindHtml;
    EXPECT_FALSE(m_pDoc->LoadBook(path));
    ASSERT_FALSE(prompt.Texts().isEmpty());
    EXPECT_TRUE(
        prompt.Texts()[0].startsWith(QStringLiteral("ERROR! Failed to import HTML from '%1'.").arg(path)));
    EXPECT_EQ(m_pDoc->m_pText, nullptr);
    EXPECT_EQ(m_pDoc->m_pPackage, nullptr);
    EXPECT_EQ(QDir(m_strFolder).entryList(QDir::Files), QStringList{QStringLiteral("empty.html")});
}

TEST_F(CHtmlImportTest, RecordingOfTheSameNameIsInsertedAndAWavMarkedFromItsMarks)
{
    // A WAV's marks give the heading and each paragraph their stretch; an MP3 (no WAV beside it) carries no
    // marks and goes in as one clip at the first heading; a WAV without marks too.
    const struct
    {
        const char* name;
        std::vector<SClipMark> marks;
        const char* clips;
    } rows[] = {
        {"Book.WAV", {{0x20, 0}, {0x1, 8000}, {0x1, 16000}}, "0-998 | 1000-1998 | 2000-3000"},
        {"Book.wav", {}, "0-3000 |  | "},
        {"Book.mp3", {}, nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        for (const QString& name : QDir(m_strFolder).entryList(QDir::Files))
            QFile::remove(m_strFolder + name);
        const QString path = WriteHtml(QStringLiteral("Book.html"),
                                       QStringLiteral("<h1>Book</h1><p>Words.</p><p>More words.</p>"));
        const QString audio = m_strFolder + QString::fromLatin1(row.name);
        if (audio.endsWith(QLatin1String(".mp3")))
        {
            int buffer = theAudioCtl.CreateBuffer();
            SMp3Settings settings;
            ASSERT_EQ(theAudioCtl.Load(buffer, WriteToneWav(QStringLiteral("html-book.wav"), 3000), 0), 1);
            ASSERT_TRUE(theAudioCtl.GetEncoderSettings(settings));
            theAudioCtl.EncodeMp3(buffer, audio, settings);
            theAudioCtl.CloseBuffer(buffer);
        }
        else
            ASSERT_TRUE(WriteClipTimesWav(audio, {{3000, 440}}, row.marks));
        m_pDoc->m_nFileKind = kFileKindHtml;
        ASSERT_TRUE(m_pDoc->LoadBook(path));
        EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("textNCX"));
        EXPECT_NE(m_pDoc->m_pPackage->IsInManifest(audio), 0);
        EXPECT_TRUE(m_pDoc->m_bHasAudio);
        CXmlNodeList pars;
        m_pDoc->m_pSmil->SelectNodes(QStringLiteral("//par"), pars);
        QStringList clips;
        for (const CXmlNode& par : pars)
        {
            CAudioInfoList list;
            m_pDoc->m_pSmil->GetAudioList(par, list, -1);
            QStringList spans;
            for (const auto& clip : list)
            {
                EXPECT_EQ(GetFileNamePart(clip->m_bstrSrc), QString::fromLatin1(row.name));
                spans << QStringLiteral("%1-%2").arg(clip->m_nClipBegin).arg(clip->m_nClipEnd);
            }
            clips << spans.join(QLatin1Char(' '));
        }
        if (row.clips)
        {
            EXPECT_EQ(clips.join(QStringLiteral(" | ")), QString::fromLatin1(row.clips));
        }
        else
        {
            ASSERT_EQ(clips.size(), 3);
            EXPECT_FALSE(clips[0].isEmpty());
            EXPECT_TRUE(clips[1].isEmpty() && clips[2].isEmpty());
        }
    }
}

// ---- Narration --------------------------------------------------------------------------------------------

class CNarrationTest : public CGeneratorTest
{
protected:
    void SetUp() override
    {
        CGeneratorTest::SetUp();
        ASSERT_GT(GenerateFrom(QStringLiteral("<frontmatter><doctitle id=\"t1\">The Title</doctitle>"
                                              "<docauthor id=\"a1\">An Author</docauthor></frontmatter>"
                                              "<bodymatter><level1 id=\"l1\"><h1 id=\"h1\">Chapter</h1>"
                                              "<p id=\"p1\">Hello there.</p><p id=\"p2\">Second one.</p>"
                                              "</level1></bodymatter>")),
                  0);
        m_pDoc->m_bstrBookFolder = m_strFolder;
        QStringList roles{QStringLiteral("aut")};
        m_pDoc->m_pPackage->SetCreators({QStringLiteral("An Author")}, roles);
    }

    // A fake speech engine: a tone whose length grows with each call, written at the path.
    SpeakIntoFile Fake()
    {
        return [this](const QString& text, const QString& path)
        {
            m_spoken.append(text + QStringLiteral(" -> ") + GetFileNamePart(path));
            const QString made =
                WriteToneWav(QStringLiteral("narration-fake.wav"), 200 + 10 * m_spoken.size());
            return QFile::rename(made, path);
        };
    }

    // The audio src of the par whose text points at the id; empty when none.
    QString ParAudio(const QString& id)
    {
        CXmlNodeList texts;
        m_pDoc->m_pSmil->SelectNodes(QStringLiteral("//text"), texts);
        for (const CXmlNode& text : texts)
            if (m_pDoc->m_pSmil->GetAttribute(text, QStringLiteral("src")).endsWith(QLatin1Char('#') + id))
            {
                CXmlNode audio;
                const CXmlNode par = m_pDoc->m_pSmil->GetParentNode(text);
                if (m_pDoc->m_pSmil->SelectSingleNode(QStringLiteral("audio"), audio, par) && audio)
                    return m_pDoc->m_pSmil->GetAttribute(audio, QStringLiteral("src"));
                return QString();
            }
        return QStringLiteral("(no par)");
    }

    QStringList m_spoken;
};

TEST_F(CNarrationTest, EveryTextElementAndHeadingGetsItsFile)
{
    // A point outside the NCX and one with an empty (blank) label get no heading audio.
    CNavPoint* outside = new CNavPoint();
    outside->m_bstrId = QStringLiteral("para");
    outside->m_label.m_bstrText = QStringLiteral("not a heading");
    outside->m_bInNcx = false;
    m_pDoc->m_navMap.AddNavPoint(outside, m_pDoc->m_navMap.GetRootNavPoint());
    CNavPoint* unlabelled = new CNavPoint();
    unlabelled->m_bstrId = QStringLiteral("blank");
    unlabelled->m_label.m_bstrText = QStringLiteral("  ");
    unlabelled->m_bInNcx = true;
    unlabelled->m_nLevel = 1;
    m_pDoc->m_navMap.AddNavPoint(unlabelled, m_pDoc->m_navMap.GetRootNavPoint());
    CNavPoint* heading = m_pDoc->m_navMap.GetFirstNavPoint(1);
    ASSERT_NE(heading, nullptr);
    const QString headingId = heading->m_bstrId;

    CNarration narration(*m_pDoc, Fake());
    narration.Run();
    EXPECT_FALSE(narration.m_bStopped);
    EXPECT_TRUE(narration.m_failedFiles.isEmpty())
        << narration.m_failedFiles.join(QLatin1Char(' ')).toStdString();

    EXPECT_EQ(ParAudio(QStringLiteral("p1")), QStringLiteral("t_wav/t_p1.wav"));
    EXPECT_EQ(ParAudio(QStringLiteral("h1")), QStringLiteral("t_wav/t_h1.wav"));
    for (const char* file : {"t_p1.wav", "t_p2.wav", "t_h1.wav", "doctitle.wav", "docauthor.wav"})
        EXPECT_TRUE(QFile::exists(m_strFolder + QStringLiteral("t_wav/") + QString::fromLatin1(file)))
            << file;
    EXPECT_TRUE(
        QFile::exists(m_strFolder + QStringLiteral("t_wav/ncx_") + headingId + QStringLiteral(".wav")));
    EXPECT_FALSE(QFile::exists(m_strFolder + QStringLiteral("t_wav/ncx_para.wav")));
    EXPECT_FALSE(QFile::exists(m_strFolder + QStringLiteral("t_wav/ncx_blank.wav")));
    EXPECT_TRUE(unlabelled->m_label.m_audio.m_bstrSrc.isEmpty());
    // Whatever was speaking aloud was stopped before the speech went into files.
    EXPECT_GT(m_fakes.speech.m_nStops, 0);
    EXPECT_EQ(heading->m_label.m_audio.m_bstrSrc,
              m_strFolder + QStringLiteral("t_wav/ncx_") + headingId + QStringLiteral(".wav"));
    EXPECT_GT(heading->m_label.m_audio.m_nClipEnd, 0);
    EXPECT_EQ(m_pDoc->m_titleAudio.m_bstrSrc, m_strFolder + QStringLiteral("t_wav/doctitle.wav"));
    EXPECT_GT(m_pDoc->m_titleAudio.m_nClipEnd, 0);
    EXPECT_EQ(m_pDoc->m_authorAudio.m_bstrSrc, m_strFolder + QStringLiteral("t_wav/docauthor.wav"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("audioFullText"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetAudioFormat(), QStringLiteral("wav"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetMediaType(QStringLiteral("t_wav/t_p1.wav")),
              QStringLiteral("audio/x-wav"));
    EXPECT_TRUE(m_spoken.contains(QStringLiteral("Hello there. -> t_p1.wav")))
        << m_spoken.join(QLatin1Char('|')).toStdString();

    // A second run speaks everything again into fresh files.
    const qsizetype firstRun = m_spoken.size();
    const QByteArray before = ReadFileBytes(m_strFolder + QStringLiteral("t_wav/t_p1.wav"));
    CNarration again(*m_pDoc, Fake());
    again.Run();
    EXPECT_EQ(m_spoken.size(), 2 * firstRun);
    EXPECT_NE(ReadFileBytes(m_strFolder + QStringLiteral("t_wav/t_p1.wav")), before);
}

TEST_F(CNarrationTest, StartFragmentAndUnsafeIdsGetNoAudio)
{
    // The first par of the text points at "start"; another at an id that would name a file elsewhere.
    CXmlNodeList texts;
    m_pDoc->m_pSmil->SelectNodes(QStringLiteral("//text"), texts);
    ASSERT_GE(texts.size(), 3U);
    CSmil& smil = *m_pDoc->m_pSmil;
    smil.SetAttribute(texts[0], QStringLiteral("src"), QStringLiteral("t.xml#start"));
    QString file;
    QString id;
    SplitFragment(smil.GetAttribute(texts[2], QStringLiteral("src")), file, id);
    const CXmlNode element = m_pDoc->m_pText->FindNodeById(id);
    ASSERT_TRUE(element) << id.toStdString();
    m_pDoc->m_pText->SetAttribute(element, QStringLiteral("id"), QStringLiteral("../x"));
    smil.SetAttribute(texts[2], QStringLiteral("src"), file + QStringLiteral("#../x"));

    CNarration narration(*m_pDoc, Fake());
    narration.Run();
    EXPECT_EQ(narration.m_refusedIds, QStringList{QStringLiteral("../x")});
    EXPECT_EQ(ParAudio(QStringLiteral("../x")), QString());
    EXPECT_EQ(ParAudio(QStringLiteral("p1")), QStringLiteral("t_wav/t_p1.wav"));
    EXPECT_FALSE(QFile::exists(m_strFolder + QStringLiteral("x.wav")));
    EXPECT_FALSE(QFile::exists(m_strFolder + QStringLiteral("t_x.wav")));
    // Not all the text has audio: the type stays.
    EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("textNCX"));
}

TEST_F(CNarrationTest, StopLeavesTheTypeAsItWas)
{
    ASSERT_NE(ShowProgress(true), nullptr);
    GetProgressDlg()->Cancel();
    CNarration narration(*m_pDoc, Fake());
    narration.Run();
    ShowProgress(false);
    EXPECT_TRUE(narration.m_bStopped);
    EXPECT_LE(m_spoken.size(), 1);
    EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("textNCX"));
    EXPECT_TRUE(m_pDoc->m_titleAudio.m_bstrSrc.isEmpty());
}

TEST_F(CNarrationTest, TextAndPackageOfDifferentNamesGetTheTextsFolder)
{
    // The text's folder is made by the run, so its files are written there and not lost.
    m_pDoc->m_pText->SetPath(m_strFolder + QStringLiteral("other.xml"));
    CNarration narration(*m_pDoc, Fake());
    narration.Run();
    EXPECT_TRUE(narration.m_failedFiles.isEmpty());
    EXPECT_TRUE(QFile::exists(m_strFolder + QStringLiteral("other_wav/other_p1.wav")));
    EXPECT_EQ(ParAudio(QStringLiteral("p1")), QStringLiteral("other_wav/other_p1.wav"));
}

TEST_F(CNarrationTest, FilesThatCannotBeMadeDurableLeaveTheTypeAsItWas)
{
    // The files are written through the safe writer as the speech engine writes them; their syncs wait for
    // the end of the run, where a failed disc shows.
    const QByteArray tone = ReadFileBytes(WriteToneWav(QStringLiteral("narration-tone.wav"), 300));
    const SpeakIntoFile safe = [&tone](const QString&, const QString& path)
    {
        CSafeFileWriter writer(path);
        return writer.Open() && writer.Write(tone) && writer.Commit();
    };
    for (const bool bFault : {false, true})
    {
        SCOPED_TRACE(bFault);
        m_pDoc->m_pPackage->SetMultimediaType(QStringLiteral("textNCX"));
        SFileWriteFaults failedDisc;
        failedDisc.bFailFolderSync = bFault;
        CFileWriteFaults faults(failedDisc);
        CNarration narration(*m_pDoc, safe);
        narration.Run();
        EXPECT_EQ(narration.m_bUnsynced, bFault);
        EXPECT_TRUE(narration.m_failedFiles.isEmpty());
        EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("t_wav/t_p1.wav")), tone);
        EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(),
                  bFault ? QStringLiteral("textNCX") : QStringLiteral("audioFullText"));
    }
}

// Narration makes a book audioFullText, where every list, table and skippable structure of the text must
// name a time container of its own, each skippable one marked with its test, and a note reference's par
// must link to its note: ZedVal checks all of it on the saved book. A text holding every kind, and the
// sample dtbook (notes in the rear matter, references inside sentences of lines).
TEST_F(CNarrationTest, ANarratedBookOfEveryStructurePassesZedVal)
{
    const QString everything = QStringLiteral(
        "<frontmatter><doctitle>Notes and Asides</doctitle><docauthor>An Author</docauthor></frontmatter>"
        "<bodymatter><level1><h1>Chapter</h1>"
        "<p>Sing<noteref idref=\"#n1\">1</noteref> along.</p>"
        "<linegroup><line><linenum>1</linenum>A line of verse.</line></linegroup>"
        "<sidebar render=\"optional\"><p>An aside.</p></sidebar>"
        "<sidebar render=\"required\"><p>A sidebar to read.</p></sidebar>"
        "<imggroup><img src=\"a.png\" alt=\"a bed\"/><prodnote render=\"optional\">A picture.</prodnote>"
        "</imggroup>"
        "<imggroup><img src=\"a.png\" alt=\"a bed\"/><prodnote render=\"required\">Read it.</prodnote>"
        "</imggroup>"
        "<list type=\"pl\"><li>One</li><li>Two<noteref idref=\"#n1\">2</noteref></li></list>"
        "<table><tr><td>Cell</td></tr></table>"
        "<blockquote><p>Said:</p><list type=\"pl\"><li>this</li></list></blockquote>"
        "<table><tr><td><list type=\"pl\"><li>A list in a cell</li></list></td></tr></table>"
        "<table><tr><td><p>Paged<pagenum page=\"normal\">2</pagenum></p></td></tr></table>"
        "<p>A<annoref idref=\"#an1\">word</annoref>.</p>"
        "<annotation id=\"an1\"><p>The meaning.</p></annotation>"
        "</level1></bodymatter>"
        "<rearmatter><level1><h1>Notes</h1><note id=\"n1\"><p>The note.</p>"
        "<pagenum page=\"normal\">3</pagenum></note></level1></rearmatter>");
    // "Sentences" divides the paragraphs: those that hold a note reference are read child by child instead.
    const struct
    {
        const char* name;
        const char* sample;
        bool bSentences;
    } rows[] = {{"every structure", nullptr, false},
                {"every structure in sentences", nullptr, true},
                {"the sample dtbook", "z3986-dontworry/07-dtbook.xml", false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        WriteSetting(kSentences, row.bSentences);
        const QString folder = m_strFolder +
                               QString::fromLatin1(row.name).replace(QLatin1Char(' '), QLatin1Char('_')) +
                               QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(folder));
        // Opened as a producer opens a text: the book is made around a copy of it in a folder of its own.
        const QString path =
            folder + (row.sample ? QStringLiteral("07-dtbook.xml") : QStringLiteral("every.xml"));
        if (row.sample)
        {
            if (!QFile::exists(FixtureBookPath(QLatin1String(row.sample))))
                continue;
            ASSERT_TRUE(QFile::copy(FixtureBookPath(QLatin1String(row.sample)), path));
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        else
        {
            ASSERT_TRUE(WriteDtbook(path, everything,
                                    QStringLiteral("<meta name=\"dc:Publisher\" content=\"A Press\"/>")));
            // The smallest PNG: one transparent pixel.
            ASSERT_TRUE(WriteFileBytes(
                folder + QStringLiteral("a.png"),
                QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489000000"
                                    "0b49444154789c6360000200000500017a5eab3f0000000049454e44ae426082")));
        }
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_nFileKind = kFileKindXml;
        m_pDoc->m_bstrBookFolder = folder;
        ASSERT_TRUE(m_pDoc->LoadBook(path));
        CNarration narration(*m_pDoc, Fake());
        narration.Run();
        ASSERT_TRUE(narration.m_failedFiles.isEmpty());
        ASSERT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("audioFullText"));
        // A note reference's audio plays inside its link.
        CSmil& smil = *m_pDoc->m_pSmil;
        int links = 0;
        for (const CXmlNode& link : smil.ElementsNamed("a"))
        {
            EXPECT_TRUE(smil.FirstChildElement(link, "audio"))
                << smil.GetAttribute(link, "href").toStdString();
            ++links;
        }
        EXPECT_EQ(links, row.sample ? 2 : 3);
        ASSERT_TRUE(m_pDoc->OnSaveDocument(QString()));
        VX_EXPECT_ZEDVAL(m_pDoc->m_pPackage->GetPath());
        // A player that leaves out every skippable structure of the saved book still reads the producer's
        // notes and sidebars the text renders as required, also after a second save rewrote the tests.
        if (!row.sample)
            for (int save = 1; save <= 2; ++save)
            {
                SCOPED_TRACE(save);
                EXPECT_EQ(SkippedWithEveryTestOff(*m_pDoc->m_pText, m_pDoc->m_pSmil->GetPath()),
                          (QStringList{QStringLiteral("sidebar optional skipped"),
                                       QStringLiteral("sidebar required read"),
                                       QStringLiteral("prodnote optional skipped"),
                                       QStringLiteral("prodnote required read")}));
                m_pDoc->m_pSmil->SetModified(true);
                ASSERT_TRUE(m_pDoc->OnSaveDocument(QString()));
            }
    }
}

TEST_F(CNarrationTest, RealSpeechGivesWavFilesThatLoad)
{
    CSpeechEngine engine([] { return std::make_unique<CEspeakBackend>(); });
    engine.SetAudioEngine(theAudioCtl.GetEngine());
    if (!engine.Backend() || engine.Initialize(nullptr, QStringLiteral("Voxtrel Verozara")) != 0)
        GTEST_SKIP() << "espeak-ng does not run here";
    CNarration narration(*m_pDoc, SpeakIntoFileWith(engine));
    narration.Run();
    EXPECT_TRUE(narration.m_failedFiles.isEmpty())
        << narration.m_failedFiles.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("audioFullText"));
    AUDIOINFO clip;
    CXmlNode audio;
    ASSERT_TRUE(m_pDoc->m_pSmil->SelectSingleNode(QStringLiteral("//audio"), audio));
    m_pDoc->m_pSmil->GetNodeAudioInfo(audio, clip);
    // A spoken word or two lasts some hundreds of ms.
    EXPECT_GT(clip.GetDuration(), 300);
    int buffer = theAudioCtl.CreateBuffer();
    clip.m_nBuffer = buffer;
    EXPECT_TRUE(theAudioCtl.LoadClip(&clip));
    theAudioCtl.CloseBuffer(buffer);
}

} // namespace
