// Books the loader makes from a dtbook file and from a plain text file: generated, saved, read again and
// valid against their DTDs.
#include "document/book/lektodoc.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "tests/production/text/generatortestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        const QByteArray source = ReadFileBytes(path);
        m_pDoc = std::make_unique<CLektoDoc>();
        ASSERT_TRUE(Load(path, kFileKindXml));
        EXPECT_TRUE(m_pDoc->m_bHasText);
        // The book is made in a folder of its own, around its own copy of the text.
        const QString bookFolder = folder + QStringLiteral("07-dtbook/");
        EXPECT_EQ(m_pDoc->m_bstrBookFolder, bookFolder);
        EXPECT_EQ(m_pDoc->m_pText->GetPath(), bookFolder + QStringLiteral("07-dtbook.xml"));
        // Reading starts at the first par of the book's one SMIL file.
        EXPECT_EQ(m_pDoc->m_spine.size(), 1);
        EXPECT_EQ(m_pDoc->NavigateSmil(kPosFirst), kNavSmilPar);
        // A level1 in the front matter, three in the body (two with a level2), one in the rear matter.
        EXPECT_EQ(NcxPoints(), 8);
        EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("Don't Worry, Be Happy"));
        // The front matter's level has no heading: the doctitle names it.
        EXPECT_EQ(m_pDoc->m_navMap.GetNavPointAt(1)->m_label.m_bstrText.trimmed(),
                  QStringLiteral("Don't Worry, Be Happy"));
        EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("F00000"));
        // A paragraph of two sentences in the front matter: a par of its own, or a seq of a par per sentence.
        EXPECT_EQ(Pars().contains(QStringLiteral("sent=dtb5")), bSentences);
        EXPECT_EQ(Pars().contains(QStringLiteral("p=p_0003")), !bSentences);

        QStringList pars;
        int points = 0;
        SaveAndReload(bookFolder, QStringLiteral("07-dtbook"), pars, points);
        // The text opened is the user's and stays as it was.
        EXPECT_EQ(ReadFileBytes(path), source);
        EXPECT_EQ(NcxPoints(), points);
        // Opened from its package, the book is called by the package's title.
        EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("Don't Worry, Be Happy Lyrics"));
        EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("F00000"));
        EXPECT_TRUE(m_pDoc->m_bHasText);
        EXPECT_FALSE(m_pDoc->m_bHasAudio);
        EXPECT_EQ(Pars(), pars);
        EXPECT_GT(pars.size(), 15);
        // The package says what the text's head says; the format is that of the book's files.
        CDTBook3Package& package = *m_pDoc->m_pPackage;
        const struct
        {
            const char* name;
            const char* value;
        } rows[] = {
            {"dc:Title", "Don't Worry, Be Happy Lyrics"},
            {"dc:Creator", "Bobby McFerrin"},
            {"dc:Publisher", "Ferrin press"},
            {"dc:Language", "en-US"},
            {"dc:Date", "1992-03-23"},
            {"dc:Format", "ANSI/NISO Z39.86-2005"},
            {"dc:Identifier", "F00000"},
        };
        for (const auto& row : rows)
            EXPECT_EQ(package.GetDcElement(QLatin1String(row.name)), QLatin1String(row.value)) << row.name;
        // One version through and through: every file of the book declares a document type of 2005.
        for (const char* extension : {".opf", ".ncx", ".smil"})
        {
            const QByteArray text =
                ReadFileBytes(bookFolder + QStringLiteral("07-dtbook") + QLatin1String(extension));
            EXPECT_FALSE(text.contains("v1.1.0")) << extension;
            EXPECT_TRUE(text.contains("2005") || text.contains("OEB 1.2")) << extension;
        }
        VX_EXPECT_ZEDVAL(bookFolder + QStringLiteral("07-dtbook.opf"));
    }
}

// Any XML file that is no dtbook text is refused with a message, and nothing is written.
TEST_F(CTextBookTest, AnXmlFileThatIsNoDtbookMakesNoBookAndStaysAsItWas)
{
    const QString path = m_strFolder + QStringLiteral("project.xml");
    const QString content =
        QStringLiteral("<?xml version=\"1.0\"?>\n<project><build   volume=\"1\"/></project>\n");
    ASSERT_TRUE(WriteTextFile(path, content));
    const QByteArray before = ReadFileBytes(path);
    CRecordingPrompt prompt;
    EXPECT_FALSE(Load(path, kFileKindXml));
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_TRUE(prompt.Asked().front().text.contains(QStringLiteral("not a dtbook")))
        << prompt.Asked().front().text.toStdString();
    EXPECT_EQ(m_pDoc->m_pPackage, nullptr);
    EXPECT_EQ(m_pDoc->m_pText, nullptr);
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(QDir(m_strFolder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("project.xml")});
}

TEST_F(CTextBookTest, APlainTextBecomesABookBesideItOrWhereTheUserChooses)
{
    // No "Source path" is set: the book goes beside its text. The publisher and language a book needs come
    // from "Defaults", as in a profile the program has set up.
    WriteDefaultSettings();
    WriteSetting(kDefaultPublisher, QStringLiteral("Test Press"));
    WriteSetting(kSentences, true);
    const QString texts = m_strFolder + QStringLiteral("texts/");
    const QString chosen = m_strFolder + QStringLiteral("chosen/");
    ASSERT_TRUE(QDir().mkpath(texts));
    const QString path = texts + QStringLiteral("walk.txt");
    const QString content =
        QStringLiteral("A Walk in the Woods\n\nFirst verse. Second line.\n\nThird verse.\n");
    ASSERT_TRUE(WriteTextFile(path, content));
    const QByteArray source = ReadFileBytes(path);
    const struct
    {
        const char* base;   // typed in "Base file name:"
        QString folder;     // typed in "Create in" (empty: as offered)
        QString bookFolder; // where the book is made
        const char* name;   // the name of its files
    } rows[] = {
        {"walk", chosen, chosen + QStringLiteral("walk/"), "walk"},
        {"A Walk in the Woods", QString(), texts + QStringLiteral("A_Walk_in_the_Woods/"),
         "A_Walk_in_the_Woods"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.base);
        m_pDoc = std::make_unique<CLektoDoc>();
        m_fakes.dialogs.m_newBookShown.clear();
        m_fakes.dialogs.AnswerNewBook({QStringLiteral("A Walk in the Woods"), QStringLiteral("walk 1"),
                                       QLatin1String(row.base), row.folder, 4});
        ASSERT_TRUE(Load(path, kFileKindText));
        // The dialog offers the text's folder, a base name every reference takes and a type with text.
        ASSERT_EQ(m_fakes.dialogs.m_newBookShown.size(), 1u);
        const SNewBookData& shown = m_fakes.dialogs.m_newBookShown.front();
        EXPECT_EQ(shown.strFolder, texts);
        EXPECT_EQ(shown.strBaseName, QStringLiteral("A_Walk_in_the_Woods"));
        EXPECT_EQ(shown.nBookType, 4);

        const QString name = QLatin1String(row.name);
        EXPECT_EQ(m_pDoc->m_bstrBookFolder, row.bookFolder);
        EXPECT_EQ(m_pDoc->m_pText->GetPath(), row.bookFolder + name + QStringLiteral(".xml"));
        EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), row.bookFolder + name + QStringLiteral(".opf"));
        EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("A Walk in the Woods"));
        // The identifier typed in the New Book dialog is the book's.
        EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("walk_1"));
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
        SaveAndReload(row.bookFolder, name, pars, points);
        EXPECT_EQ(Pars(), pars);
        EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("walk_1"));
        EXPECT_EQ(ReadFileBytes(path), source);
        VX_EXPECT_ZEDVAL(row.bookFolder + name + QStringLiteral(".opf"));
    }
    // Nothing went anywhere else.
    EXPECT_EQ(QDir(m_strFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("chosen"), QStringLiteral("texts")}));
}

TEST_F(CTextBookTest, AnHtmlFileBecomesABookWhoseFilesAreValid)
{
    WriteDefaultSettings();
    WriteSetting(kDefaultPublisher, QStringLiteral("Test Press"));
    WriteSetting(kSentences, true);
    const QString folder = m_strFolder + QStringLiteral("html/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A name with blanks; headings of three ranks, one a rank lower than the one before it allows; a list,
    // a table, an image and page numbers of the three kinds.
    const QString path = folder + QStringLiteral("My Story.html");
    ASSERT_TRUE(WriteTextFile(
        path, QStringLiteral(
                  "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>My Story</title>"
                  "<meta name=\"author\" content=\"Ann Author\"/></head><body>"
                  "<p><span class=\"page-front\" id=\"pi\">i</span></p>"
                  "<h1>Chapter One</h1><p>It was a dark night. The wind blew hard!</p>"
                  "<p>Some <em>stressed</em> and <strong>strong</strong> words, a <a href=\"#x\">link</a>"
                  "<br/>and a second line.<span class=\"page-normal\">1</span></p>"
                  "<h3>A small part</h3><p>Right below the chapter.</p>"
                  "<h2>A section</h2><ul><li>First</li><li>Second</li></ul>"
                  "<h3>A subsection</h3><table><tr><th>Name</th><th>Count</th></tr>"
                  "<tr><td>Apples</td><td>3</td></tr></table>"
                  "<p><img src=\"map.png\" alt=\"A map\"/></p><h1>Chapter Two</h1>"
                  "<p><span class=\"page-special\">S1</span>The end.</p>"
                  "</body></html>\n")));
    // The smallest PNG: one transparent pixel.
    ASSERT_TRUE(
        WriteFileBytes(folder + QStringLiteral("map.png"),
                       QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4"
                                           "890000000b49444154789c6360000200000500017a5eab3f"
                                           "0000000049454e44ae426082")));
    const QByteArray source = ReadFileBytes(path);
    ASSERT_TRUE(Load(path, kFileKindHtml));
    // The root, the five headings and, before them, the level of what the page holds before its first
    // heading, labelled with the title.
    EXPECT_EQ(NcxPoints(), 7);
    EXPECT_EQ(m_pDoc->m_navMap.GetNavPointAt(1)->m_label.m_bstrText.trimmed(), QStringLiteral("My Story"));
    // The page spans are pages of their kinds.
    QStringList pages;
    for (int i = 0; i < m_pDoc->m_pageMap.GetSize(); ++i)
    {
        const CPagePoint* page = m_pDoc->m_pageMap.GetAt(i);
        pages.append(page->m_bstrType + QLatin1Char('=') + page->m_label.m_bstrText);
    }
    EXPECT_EQ(pages, (QStringList{QStringLiteral("front=i"), QStringLiteral("normal=1"),
                                  QStringLiteral("special=S1")}));
    QStringList names;
    QStringList roles;
    m_pDoc->m_pPackage->GetCreators(names, roles);
    EXPECT_EQ(names, QStringList{QStringLiteral("Ann Author")});
    // The import makes a dtbook 2005-2, so the book is a 2005 book: its pages are those of the NCX's pageList.
    EXPECT_EQ(m_pDoc->m_pPackage->GetFormat(), QStringLiteral("ANSI/NISO Z39.86-2005"));
    EXPECT_TRUE(m_pDoc->m_pText->IsDtbook2005());
    QStringList pars;
    int points = 0;
    // The text as imported is a dtbook of the version and document type it declares; the book's files are
    // named without blanks.
    SaveAndReload(folder, QStringLiteral("My_Story"), pars, points);
    EXPECT_EQ(NcxPoints(), points);
    EXPECT_EQ(Pars(), pars);
    EXPECT_EQ(m_pDoc->m_pageMap.GetSize(), 3);
    EXPECT_EQ(ReadFileBytes(path), source);
    VX_EXPECT_ZEDVAL(folder + QStringLiteral("My_Story.opf"));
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

// A plain text becomes a book in time in proportion to its length, whether it holds many paragraphs or
// many short lines that join into one long paragraph: the import, the book made from it and its save.
TEST_F(CTextBookTest, APlainTextBecomesABookInTimeInProportion)
{
    WriteSetting(kSentences, true);
    const struct
    {
        const char* name;
        QByteArray unit;
        int count;
    } rows[] = {
        {"paragraphs", "A paragraph of a few words. And a second sentence.\n\n", 2000},
        {"short lines", "line\n", 20000},
    };
    int run = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto makeBook = [&](int count)
        {
            const QString folder = m_strFolder + QStringLiteral("run%1/").arg(++run);
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path = folder + QStringLiteral("plain.txt");
            ASSERT_TRUE(WriteFileBytes(path, "Title\n\n" + row.unit.repeated(count)));
            m_fakes.dialogs.AnswerNewBook({QStringLiteral("Title"), QStringLiteral("uid %1").arg(run),
                                           QStringLiteral("plain"), folder, 4});
            m_pDoc = std::make_unique<CLektoDoc>();
            ASSERT_TRUE(Load(path, kFileKindText));
            ASSERT_TRUE(m_pDoc->OnSaveDocument(QString()));
            m_pDoc = std::make_unique<CLektoDoc>();
        };
        EXPECT_LT(DoublingRatio(makeBook, row.count, 2), 3.0);
    }
}

// An HTML page with thousands of images becomes a book in time in proportion to their number, and its
// package lists each image once, however often the page shows it.
TEST_F(CTextBookTest, ManyImagesAreListedInTimeInProportion)
{
    int run = 0;
    const auto makeBook = [&](int images)
    {
        const QString folder = m_strFolder + QStringLiteral("images%1/").arg(++run);
        ASSERT_TRUE(QDir().mkpath(folder));
        QByteArray body;
        for (int i = 0; i < images; ++i)
            body += "<p><img src=\"i" + QByteArray::number(i) + ".png\" alt=\"x\"/><img src=\"i" +
                    QByteArray::number(i) + ".png\" alt=\"again\"/></p>\n";
        const QString path = folder + QStringLiteral("page.html");
        ASSERT_TRUE(WriteFileBytes(path, "<html><head><title>T</title></head><body><h1>Top</h1>" + body +
                                             "</body></html>"));
        m_pDoc = std::make_unique<CLektoDoc>();
        ASSERT_TRUE(Load(path, kFileKindHtml));
        QStringList manifest;
        ASSERT_GE(m_pDoc->m_pPackage->GetManifestFiles(manifest), 0);
        EXPECT_EQ(manifest.filter(QStringLiteral(".png")).size(), images);
        EXPECT_EQ(manifest.filter(QStringLiteral("/i0.png")).size(), 1);
        m_pDoc = std::make_unique<CLektoDoc>();
    };
    EXPECT_LT(DoublingRatio(makeBook, 250, 2), 3.0);
}

// A profile without any "Defaults" (the program's first run writes them, a test starts without) and texts
// that name no publisher, date or language: the book still has every item a package must have.
TEST_F(CTextBookTest, ABookFromATextThatNamesNoPublisherHasEveryRequiredItem)
{
    const struct
    {
        const char* name;
        int kind;
        QString content;
    } rows[] = {
        {"t.xml", kFileKindXml,
         QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook "
                        "2005-2//EN\" \"dtbook-2005-2.dtd\">\n<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" "
                        "version=\"2005-2\"><head><meta name=\"dc:Title\" content=\"Plain\"/></head><book>"
                        "<bodymatter><level1><h1>One</h1><p>A.</p></level1></bodymatter></book></dtbook>\n")},
        {"page.html", kFileKindHtml,
         QStringLiteral("<html><head><title>Page</title></head><body><h1>One</h1><p>A.</p></body></html>\n")},
        {"walk.txt", kFileKindText, QStringLiteral("A Walk\n\nFirst verse.\n")},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QString folder = m_strFolder + QString::fromLatin1(row.name).section(QLatin1Char('.'), -1) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QLatin1String(row.name);
        ASSERT_TRUE(WriteTextFile(path, row.content));
        m_pDoc = std::make_unique<CLektoDoc>();
        m_fakes.dialogs.AnswerNewBook({QStringLiteral("A Walk"), QStringLiteral("walk"), QStringLiteral("walk"),
                                       QString(), 4});
        ASSERT_TRUE(Load(path, row.kind));
        CDTBook3Package& package = *m_pDoc->m_pPackage;
        for (const char* item : {"dc:Publisher", "dc:Date", "dc:Language", "dc:Format", "dc:Identifier"})
            EXPECT_FALSE(package.GetDcElement(QLatin1String(item)).trimmed().isEmpty()) << item;
        const QString opf = package.GetPath();
        ASSERT_TRUE(m_pDoc->OnSaveDocument(QString()));
        VX_EXPECT_ZEDVAL(opf);
    }
}

// An HTML page with a print page or a heading at every paragraph becomes a book, saved, in time in
// proportion to their number: no page or heading is placed, numbered, named or found by a walk over the
// ones made before it.
TEST_F(CTextBookTest, ManyPagesAndHeadingsBecomeABookInTimeInProportion)
{
    const struct
    {
        const char* name;
        const char* unit; // one paragraph; %1 is its number
        int count;
    } rows[] = {
        {"pages", "<p><span class=\"page-normal\">%1</span>Text of the page.</p>\n", 500},
        {"headings", "<h1>Heading %1</h1><p>Text of the section.</p>\n", 500},
    };
    int run = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto makeBook = [&](int count)
        {
            const QString folder = m_strFolder + QStringLiteral("many%1/").arg(++run);
            ASSERT_TRUE(QDir().mkpath(folder));
            QByteArray body;
            for (int i = 1; i <= count; ++i)
                body += QString::fromLatin1(row.unit).arg(i).toUtf8();
            const QString path = folder + QStringLiteral("page.html");
            ASSERT_TRUE(
                WriteFileBytes(path, "<html><head><title>T</title></head><body>" + body + "</body></html>"));
            m_pDoc = std::make_unique<CLektoDoc>();
            ASSERT_TRUE(Load(path, kFileKindHtml));
            ASSERT_TRUE(m_pDoc->OnSaveDocument(QString()));
            m_pDoc = std::make_unique<CLektoDoc>();
        };
        EXPECT_LT(DoublingRatio(makeBook, row.count, 2), 3.0);
    }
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
