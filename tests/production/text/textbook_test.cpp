// Books the loader makes from a dtbook file and from a plain text file: generated, saved, read again and
// valid against their DTDs.
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "tests/production/text/generatortestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace
{

class CTextBookTest : public CGeneratorTest
{
protected:
    bool Load(const QString& path, int kind)
    {
        m_pDoc->m_nFileKind = kind;
        m_pDoc->m_bstrBookFolder = GetFolderPart(path);
        return m_pDoc->LoadBook(path);
    }
    int NcxPoints() const
    {
        int count = 0;
        for (int i = 0; i < m_pDoc->m_navMap.GetSize(); ++i)
            count += m_pDoc->m_navMap.GetNavPointAt(i)->m_bInNcx ? 1 : 0;
        return count;
    }
    // Each file valid against its DTD.
    static void ExpectValid(const QStringList& paths)
    {
        for (const QString& path : paths)
        {
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
            EXPECT_EQ(ValidationErrors(path), "") << path.toStdString();
        }
    }
    // Saves the book, checks its files and reads the package into a new document; the SMIL pars and NCX
    // points the saved book had.
    void SaveAndReload(const QString& folder, const QString& name, QStringList& pars, int& points)
    {
        ASSERT_TRUE(m_pDoc->OnSaveDocument(QString()));
        pars = Pars();
        points = NcxPoints();
        const QString base = folder + name;
        ExpectValid({base + QStringLiteral(".opf"), base + QStringLiteral(".smil"),
                     base + QStringLiteral(".ncx"), m_pDoc->m_pText->GetPath()});
        m_pDoc = std::make_unique<CLektoDoc>();
        ASSERT_TRUE(Load(base + QStringLiteral(".opf"), kFileKindOpf));
    }
};

TEST_F(CTextBookTest, TheSampleDtbookBecomesABookThatSavesReloadsAndValidates)
{
    VX_REQUIRE_FIXTURES();
    for (const bool bSentences : {false, true})
    {
        SCOPED_TRACE(bSentences ? "sentences" : "elements");
        WriteSetting(kSentences, bSentences);
        const QString folder = m_strFolder + (bSentences ? QStringLiteral("s/") : QStringLiteral("e/"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("07-dtbook.xml");
        ASSERT_TRUE(QFile::copy(FixtureBookPath(QStringLiteral("z3986-dontworry/07-dtbook.xml")), path));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_pDoc = std::make_unique<CLektoDoc>();
        ASSERT_TRUE(Load(path, kFileKindXml));
        EXPECT_TRUE(m_pDoc->m_bHasText);
        // Reading starts at the first par of the book's one SMIL file.
        EXPECT_EQ(m_pDoc->m_spine.size(), 1);
        EXPECT_EQ(m_pDoc->NavigateSmil(kPosFirst), kNavSmilPar);
        // A level1 in the front matter, three in the body (two with a level2), one in the rear matter.
        EXPECT_EQ(NcxPoints(), 8);
        EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("Don't Worry, Be Happy"));
        EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("Don't_Worry,_Be_Happy"));
        // A paragraph of two sentences in the front matter: a par of its own, or a seq of a par per sentence.
        EXPECT_EQ(Pars().contains(QStringLiteral("sent=dtb5")), bSentences);
        EXPECT_EQ(Pars().contains(QStringLiteral("p=p_0003")), !bSentences);

        QStringList pars;
        int points = 0;
        SaveAndReload(folder, QStringLiteral("07-dtbook"), pars, points);
        EXPECT_EQ(NcxPoints(), points);
        EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("Don't Worry, Be Happy"));
        EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("Don't_Worry,_Be_Happy"));
        EXPECT_TRUE(m_pDoc->m_bHasText);
        EXPECT_FALSE(m_pDoc->m_bHasAudio);
        EXPECT_EQ(Pars(), pars);
        EXPECT_GT(pars.size(), 15);
    }
}

TEST_F(CTextBookTest, APlainTextBecomesABookInTheSourceFolder)
{
    const QString source = m_strFolder + QStringLiteral("books/");
    WriteSetting(kSourcePath, source);
    WriteSetting(kSentences, true);
    const QString path = m_strFolder + QStringLiteral("songs.txt");
    ASSERT_TRUE(WriteTextFile(path, QStringLiteral("Songs\n\nFirst verse. Second line.\n\nThird verse.\n")));
    m_fakes.dialogs.AnswerNewBook({QStringLiteral("Songs"), QStringLiteral("song book 1")});
    ASSERT_TRUE(Load(path, kFileKindText));
    const QString folder = source + QStringLiteral("Songs/");
    EXPECT_EQ(m_pDoc->m_bstrBookFolder, folder);
    EXPECT_EQ(m_pDoc->m_pText->GetPath(), folder + QStringLiteral("Songs.xml"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), folder + QStringLiteral("Songs.opf"));
    // The identifier typed in the New Book dialog is the book's.
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("song_book_1"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("textNCX"));
    EXPECT_EQ(m_pDoc->m_spine.size(), 1);
    EXPECT_EQ(m_pDoc->NavigateSmil(kPosFirst), kNavSmilPar);
    // The import doubles the first paragraph as the heading of a level that holds the text.
    EXPECT_EQ(NcxPoints(), 2);
    EXPECT_EQ(Pars(), (QStringList{QStringLiteral("h1=h1_1"), QStringLiteral("p=p_0001"),
                                   QStringLiteral("sent=sent_0001"), QStringLiteral("sent=sent_0002"),
                                   QStringLiteral("p=p_0003")}));

    QStringList pars;
    int points = 0;
    SaveAndReload(folder, QStringLiteral("Songs"), pars, points);
    EXPECT_EQ(Pars(), pars);
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("song_book_1"));
}

TEST_F(CTextBookTest, AnHtmlFileBecomesABookWhoseFilesAreValid)
{
    WriteSetting(kSentences, true);
    const QString folder = m_strFolder + QStringLiteral("html/");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("My Story.html");
    ASSERT_TRUE(WriteTextFile(
        path, QStringLiteral(
                  "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>My Story</title></head><body>"
                  "<h1>Chapter One</h1><p>It was a dark night. The wind blew hard!</p>"
                  "<p>Some <em>stressed</em> and <strong>strong</strong> words, a <a href=\"#x\">link</a>"
                  "<br/>and a second line.</p><h2>A section</h2><ul><li>First</li><li>Second</li></ul>"
                  "<p><img src=\"map.png\" alt=\"A map\"/></p><h1>Chapter Two</h1><p>The end.</p>"
                  "</body></html>\n")));
    ASSERT_TRUE(Load(path, kFileKindHtml));
    // The root and the three headings.
    EXPECT_EQ(NcxPoints(), 4);
    QStringList pars;
    int points = 0;
    // The text as imported is a dtbook of the version and document type it declares.
    SaveAndReload(folder, QStringLiteral("My Story"), pars, points);
    EXPECT_EQ(NcxPoints(), points);
    EXPECT_EQ(Pars(), pars);
}

// A longer text costs its book proportionally more: no step of making, saving or closing the book walks the
// pars or ids made before it for each new one.
TEST_F(CTextBookTest, MakingABookGrowsLinearlyWithTheText)
{
    WriteSetting(kSentences, true);
    int run = 0;
    const auto makeBook = [&](int paragraphs)
    {
        const QString folder = m_strFolder + QStringLiteral("run%1/").arg(++run);
        ASSERT_TRUE(QDir().mkpath(folder));
        QString body = QStringLiteral("<bodymatter><level1><h1>Chapter</h1>");
        for (int i = 1; i <= paragraphs; ++i)
        {
            body += QStringLiteral("<p>Paragraph %1 begins. Dr. Brown waited 3.5 hours, said <em>not one "
                                   "word</em> and left! Was that all?</p>\n")
                        .arg(i);
            if (i % 10 == 0)
                body += QStringLiteral("<pagenum page=\"normal\">%1</pagenum>\n").arg(i / 10);
        }
        const QString path = folder + QStringLiteral("t.xml");
        ASSERT_TRUE(WriteDtbook(path, body + QStringLiteral("</level1></bodymatter>")));
        m_pDoc = std::make_unique<CLektoDoc>();
        ASSERT_TRUE(Load(path, kFileKindXml));
        ASSERT_GE(Pars().size(), 7 * paragraphs);
        ASSERT_TRUE(m_pDoc->OnSaveDocument(QString()));
        m_pDoc = std::make_unique<CLektoDoc>();
    };
    EXPECT_LT(DoublingRatio(makeBook, 100), 3.0);
}

TEST_F(CTextBookTest, ATextThatDoesNotParseMakesNoBook)
{
    const QString path = m_strFolder + QStringLiteral("broken.xml");
    ASSERT_TRUE(
        WriteTextFile(path, QStringLiteral("<dtbook><book><bodymatter><p>unclosed</bodymatter></dtbook>")));
    CRecordingPrompt prompt;
    EXPECT_FALSE(Load(path, kFileKindXml));
    // The text document's own parse message, with the file.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_TRUE(prompt.Asked().front().text.contains(QStringLiteral("broken.xml")))
        << prompt.Asked().front().text.toStdString();
    EXPECT_EQ(m_pDoc->m_pPackage, nullptr);
    EXPECT_EQ(QDir(m_strFolder).entryList(QDir::Files), QStringList{QStringLiteral("broken.xml")});
}

} // namespace
