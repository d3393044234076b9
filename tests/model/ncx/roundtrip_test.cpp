// Round trips of whole books: every sample book and a book made here with pages of each type, notes and a
// navigation list are loaded, saved unchanged and saved after an edit; every saved file must validate
// against its own DTD, keep everything the original held and, for the NCX, number playOrder in reading
// order and count its pages the way its version does.
#include "model/common/helpers.h"
#include "model/common/prompt.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/ncx/readingorder.h"
#include "model/package/dtbook3package.h"
#include "model/records/customtest.h"
#include "model/smil/smil.h"
#include "tests/model/ncx/ncxchecks.h"
#include "tests/model/ncx/ncxtestbook.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace
{

bool CopyFolder(const QString& from, const QString& to)
{
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files))
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)) ||
            !QFile::setPermissions(QDir(to).filePath(name), QFile::ReadOwner | QFile::WriteOwner))
            return false;
    return true;
}

QString Meta(CDTBook3NCX& ncx, const char* name)
{
    return ncx.GetMeta(QString::fromLatin1(name));
}

// The page counters of the file's version: the 2005 head counts every page and names the highest number,
// the 1.1.0 head counts by type; neither holds the other's.
void ExpectPageCounters(const QString& path, bool b2005, int total, int maxNumber, int normal, int front,
                        int special, int maxNormal)
{
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path, nullptr));
    const QString text = ReadTestFile(path);
    if (b2005)
    {
        EXPECT_EQ(Meta(book.ncx, "dtb:totalPageCount"), QString::number(total));
        EXPECT_EQ(Meta(book.ncx, "dtb:maxPageNumber"), QString::number(maxNumber));
        for (const char* name : {"dtb:maxPageNormal", "dtb:pageNormal", "dtb:pageFront", "dtb:pageSpecial"})
            EXPECT_FALSE(text.contains(QString::fromLatin1(name))) << name;
    }
    else
    {
        EXPECT_EQ(Meta(book.ncx, "dtb:pageNormal"), QString::number(normal));
        EXPECT_EQ(Meta(book.ncx, "dtb:pageFront"), QString::number(front));
        EXPECT_EQ(Meta(book.ncx, "dtb:pageSpecial"), QString::number(special));
        EXPECT_EQ(Meta(book.ncx, "dtb:maxPageNormal"), QString::number(maxNormal));
        for (const char* name : {"dtb:totalPageCount", "dtb:maxPageNumber"})
            EXPECT_FALSE(text.contains(QString::fromLatin1(name))) << name;
    }
}

// The edit of the round trip: a page after the last one and a heading after the last top-level heading,
// both at the content of a par of the book.
void AddPageAndHeading(SNcxTestBook& book, const QString& pageContent, const QString& headingContent)
{
    book.pages.m_nCurrent = book.pages.GetSize() - 1;
    auto page = std::make_unique<CPagePoint>();
    page->m_bstrId = book.pages.MakeUniquePageId();
    page->m_bstrContent = pageContent;
    page->m_label.m_bstrText = QString();
    book.pages.InsertPage(std::move(page));

    auto* heading = new CNavPoint;
    heading->m_bInNcx = true;
    heading->m_nLevel = 1;
    heading->m_bstrId = QStringLiteral("added_heading");
    heading->m_bstrClass = QStringLiteral("h1");
    heading->m_bstrContent = headingContent;
    heading->m_label.m_bstrText = QStringLiteral("Added heading");
    CNavPoint* last = book.map.GetRootNavPoint()->m_pFirstChild;
    while (last && last->m_pNextSibling)
        last = last->m_pNextSibling;
    book.map.SetCurrentNavPoint(last);
    ASSERT_EQ(book.map.AddNavPoint(heading), heading);
}

struct SNcxRoundTrip
{
    int pagesBefore = 0;
    bool b2005 = false;
};

// Loads the NCX, saves it unchanged and after an edit; checks validity, what the unchanged save kept,
// playOrder and the page counters.
void RoundTripNcx(const QString& original, const QString& path, const CReadingOrder& order,
                  const QString& pageContent, const QString& headingContent)
{
    SNcxTestBook book;
    ASSERT_TRUE(book.Read(path, &order));
    const bool b2005 = book.ncx.GetDocumentElement() &&
                       book.ncx.GetAttribute(book.ncx.GetDocumentElement(), QStringLiteral("version")) ==
                           QLatin1String("2005-1");
    ASSERT_TRUE(book.Write(path));
    EXPECT_EQ(ValidationErrors(path), "") << "unchanged save";
    EXPECT_EQ(Joined(Lost(original, path)), "") << "lost by the unchanged save";
    if (b2005)
    {
        EXPECT_EQ(Joined(PlayOrderFaults(path, order)), "") << "unchanged save";
    }

    SNcxTestBook edited;
    ASSERT_TRUE(edited.Read(path, &order));
    AddPageAndHeading(edited, pageContent, headingContent);
    ASSERT_TRUE(edited.Write(path));
    EXPECT_EQ(ValidationErrors(path), "") << "save after the edit";
    if (b2005)
    {
        EXPECT_EQ(Joined(PlayOrderFaults(path, order)), "") << "save after the edit";
    }

    int normal = 0;
    int front = 0;
    int special = 0;
    int maxNormal = 0;
    int maxNumber = 0;
    for (const auto& page : edited.pages)
    {
        const QString type = page->m_bstrType.toLower();
        if (type.contains(QLatin1String("normal")))
        {
            ++normal;
            maxNormal = std::max(maxNormal, page->m_nValue);
        }
        else if (type.contains(QLatin1String("front")))
            ++front;
        else
            ++special;
        const int labelNumber = StringToLong(page->m_label.m_bstrText);
        maxNumber = std::max(maxNumber, labelNumber != 0 ? labelNumber : page->m_nValue);
    }
    ExpectPageCounters(path, b2005, edited.pages.GetSize(), maxNumber, normal, front, special, maxNormal);

    SNcxTestBook again;
    ASSERT_TRUE(again.Read(path, &order));
    EXPECT_NE(again.map.GetNavPointById(QStringLiteral("added_heading")), nullptr);
    EXPECT_EQ(again.pages.GetSize(), edited.pages.GetSize());
}

// ---- The sample books ---------------------------------------------------------------------------------

class SampleBook : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (FixtureBooksDir().isEmpty())
            GTEST_SKIP() << "sample books not found (../shared/fixtures/books beside the checkout)";
        m_source = QDir(FixtureBooksDir()).filePath(QString::fromLatin1(GetParam()));
        ASSERT_TRUE(QDir(m_source).exists()) << m_source.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(CopyFolder(m_source, m_dir.path()));
    }
    QStringList Files(const char* pattern) const
    {
        return QDir(m_source).entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Name);
    }
    QString Book() const { return QString::fromLatin1(GetParam()); }
    // The original and the working copy of a file of the book.
    QString Original(const QString& name) const { return QDir(m_source).filePath(name); }
    QString Copy(const QString& name) const { return m_dir.filePath(name); }
    // The original's validation errors; a saved file is held to what its original was.
    bool OriginalIsValid(const QString& name) const { return ValidationErrors(Original(name)).empty(); }

    QString m_source;
    QTemporaryDir m_dir;
};

// The samples that have an NCX and a package (a DAISY 2.02 book has neither).
class Z3986SampleBook : public SampleBook
{
};

TEST_P(Z3986SampleBook, NcxRoundTrip)
{
    const QStringList ncxFiles = Files("*.ncx");
    const QStringList packages = Files("*.opf");
    ASSERT_FALSE(ncxFiles.isEmpty()) << Book().toStdString() << " has no NCX";
    ASSERT_EQ(packages.size(), 1);
    CRecordingPrompt prompt;
    CDTBook3Package package;
    ASSERT_GT(package.Load(Copy(packages.first())), 0);
    CReadingOrder order;
    ASSERT_GT(order.AppendSpine(package), 0);

    for (const QString& name : ncxFiles)
    {
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(ValidationErrors(Original(name)), "") << "the sample itself";
        // The edit points the new page at the first par of the last SMIL file and the new heading at the
        // last par of the book.
        QString lastSmil;
        for (QString path = package.GetSpineItem(kPosFirst); !path.isEmpty();
             path = package.GetSpineItem(kPosNext))
            lastSmil = path;
        CXmlDomDoc smil;
        ASSERT_GT(smil.Load(lastSmil), 0);
        const CXmlNodeList pars = smil.ElementsNamed("par");
        ASSERT_GT(pars.size(), 1u);
        const QString file = GetFileNamePart(lastSmil) + QLatin1Char('#');
        RoundTripNcx(Original(name), Copy(name), order,
                     Copy(file + smil.GetAttribute(pars[0], QStringLiteral("id"))),
                     file + smil.GetAttribute(pars[pars.size() - 1], QStringLiteral("id")));
    }
    // The copy with its edited NCX is a whole book, judged as a player's validator judges it.
    VX_EXPECT_ZEDVAL(Copy(packages.first()));
}

TEST_P(SampleBook, SmilRoundTrip)
{
    CRecordingPrompt prompt;
    for (const QString& name : Files("*.smil"))
    {
        SCOPED_TRACE(name.toStdString());
        const bool bValid = OriginalIsValid(name);
        CSmil smil;
        ASSERT_GT(smil.Open(Copy(name)), 0);
        ASSERT_EQ(smil.Save(), 1);
        if (bValid)
        {
            EXPECT_EQ(ValidationErrors(Copy(name)), "");
        }
        EXPECT_EQ(Joined(Lost(Original(name), Copy(name))), "");
    }
    // A Z39.86 book whose every SMIL file was saved is judged whole (a DAISY 2.02 file's save is judged by
    // its own validator where it is saved alone).
    const QStringList packages = Files("*.opf");
    if (packages.size() == 1)
    {
        VX_EXPECT_ZEDVAL(Copy(packages.first()));
    }
}

TEST_P(Z3986SampleBook, PackageRoundTrip)
{
    const QStringList packages = Files("*.opf");
    ASSERT_FALSE(packages.isEmpty()) << Book().toStdString() << " has no package";
    CRecordingPrompt prompt;
    for (const QString& name : packages)
    {
        SCOPED_TRACE(name.toStdString());
        const bool bValid = OriginalIsValid(name);
        CDTBook3Package package;
        ASSERT_GT(package.Load(Copy(name)), 0);
        package.SetModified(true);
        ASSERT_EQ(package.Save(), 1);
        if (bValid)
        {
            EXPECT_EQ(ValidationErrors(Copy(name)), "");
        }
        EXPECT_EQ(Joined(Lost(Original(name), Copy(name))), "");
        VX_EXPECT_ZEDVAL(Copy(name));
    }
}

std::string BookTestName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Books, SampleBook,
                         ::testing::Values("z3986-dontworry", "d202-dontworry", "d202-dontworry-invalid"),
                         BookTestName);
INSTANTIATE_TEST_SUITE_P(Books, Z3986SampleBook, ::testing::Values("z3986-dontworry"), BookTestName);

// ---- A book made here ---------------------------------------------------------------------------------

// A 2005 SMIL file of pars with the ids given.
QString Smil(const QStringList& parIds)
{
    QString pars;
    for (const QString& id : parIds)
        pars +=
            QStringLiteral("<par id=\"%1\"><audio src=\"a.mp3\" clipBegin=\"0:00:00\" clipEnd=\"0:00:01\"/>"
                           "</par>\n")
                .arg(id);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE smil PUBLIC \"-//NISO//DTD dtbsmil 2005-1//EN\" "
                          "\"http://www.daisy.org/z3986/2005/dtbsmil-2005-1.dtd\">\n"
                          "<smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><head><meta name=\"dtb:uid\" "
                          "content=\"x\"/></head><body><seq id=\"mseq\">\n") +
           pars + QStringLiteral("</seq></body></smil>\n");
}

QString Label(const QString& text)
{
    return QStringLiteral("<navLabel><text>%1</text></navLabel>").arg(text);
}

// The NCX of the made book in one version: headings in two files, a front, a normal and a special page, two
// notes in a navList. Its playOrder (2005) is in reading order; the page list's label has its own text and
// audio, and the first heading has a second label and a content id the model does not hold.
QString MadeNcx(bool b2005)
{
    const auto target = [&](const char* name, const QString& id, const QString& attributes,
                            const QString& label, const QString& src, int playOrder)
    {
        return QStringLiteral("<%1 id=\"%2\"%3%4>")
                   .arg(QLatin1String(name), id, attributes,
                        b2005 ? QStringLiteral(" playOrder=\"%1\"").arg(playOrder) : QString()) +
               Label(label) + QStringLiteral("<content src=\"%1\"/>").arg(src);
    };
    const QString end = QStringLiteral("</navPoint>");
    const QString navMap = QStringLiteral("<navMap>") +
                           target("navPoint", QStringLiteral("h_1"), QStringLiteral(" class=\"h1\""),
                                  QStringLiteral("One"), QStringLiteral("a.smil#a1"), 1)
                               .replace(QStringLiteral("<content src=\"a.smil#a1\"/>"),
                                        Label(QStringLiteral("Second label")) +
                                            QStringLiteral("<content id=\"c_1\" src=\"a.smil#a1\"/>")) +
                           target("navPoint", QStringLiteral("h_1_1"), QStringLiteral(" class=\"h2\""),
                                  QStringLiteral("One.one"), QStringLiteral("a.smil#a4"), 4) +
                           end + end +
                           target("navPoint", QStringLiteral("h_2"), QStringLiteral(" class=\"h1\""),
                                  QStringLiteral("Two"), QStringLiteral("b.smil#b1"), 6) +
                           end + QStringLiteral("</navMap>");
    const QString pageAudio = QStringLiteral("<navLabel><text>Print pages</text><audio src=\"a.mp3\" "
                                             "clipBegin=\"0:00:00\" clipEnd=\"0:00:01\"/></navLabel>");
    // A pageTarget carries its type; a navTarget of class pagenum its heading instead.
    const struct
    {
        const char* id;
        const char* value;
        const char* type;
        const char* mapRef;
        const char* label;
        const char* src;
        int playOrder;
    } pageRows[] = {{"p_i", "", "front", "h_1", "i", "a.smil#a2", 2},
                    {"p_1", "1", "normal", "h_1", "1", "a.smil#a3", 3},
                    {"p_s", "", "special", "h_2", "Plate", "b.smil#b1", 6}};
    const char* pageName = b2005 ? "pageTarget" : "navTarget";
    QString pages = b2005 ? QStringLiteral("<pageList id=\"pl\">")
                          : QStringLiteral("<navList class=\"pagenum\" id=\"pl\">");
    pages += pageAudio;
    for (const auto& row : pageRows)
    {
        QString attributes =
            *row.value ? QStringLiteral(" value=\"%1\"").arg(QLatin1String(row.value)) : QString();
        attributes += b2005 ? QStringLiteral(" type=\"%1\"").arg(QLatin1String(row.type))
                            : QStringLiteral(" mapRef=\"%1\"").arg(QLatin1String(row.mapRef));
        pages += target(pageName, QLatin1String(row.id), attributes, QLatin1String(row.label),
                        QLatin1String(row.src), row.playOrder) +
                 QStringLiteral("</%1>").arg(QLatin1String(pageName));
    }
    pages += b2005 ? QStringLiteral("</pageList>") : QStringLiteral("</navList>");
    const QString noteRef = b2005 ? QString() : QStringLiteral(" mapRef=\"h_1_1\"");
    const QString notes =
        QStringLiteral("<navList class=\"note\" id=\"notes\">") + Label(QStringLiteral("Notes")) +
        target("navTarget", QStringLiteral("n_1"), QStringLiteral(" class=\"note\"") + noteRef,
               QStringLiteral("Note 1"), QStringLiteral("a.smil#a5"), 5) +
        QStringLiteral("</navTarget>") +
        target("navTarget", QStringLiteral("n_2"), QStringLiteral(" class=\"note\"") + noteRef,
               QStringLiteral("Note 2"), QStringLiteral("b.smil#b2"), 7) +
        QStringLiteral("</navTarget></navList>");
    const QString head =
        b2005 ? QStringLiteral(
                    "<head><meta name=\"dtb:uid\" content=\"x\"/><meta name=\"dtb:depth\" content=\"2\"/>"
                    "<meta name=\"dtb:totalPageCount\" content=\"3\"/>"
                    "<meta name=\"dtb:maxPageNumber\" content=\"1\"/></head>")
              // An NCX 1.1.0 navTarget has no type: the special page is a normal one to its readers.
              : QStringLiteral("<head><meta name=\"dtb:depth\" content=\"2\"/>"
                               "<meta name=\"dtb:maxPageNormal\" content=\"1\"/>"
                               "<meta name=\"dtb:pageNormal\" content=\"2\"/>"
                               "<meta name=\"dtb:pageFront\" content=\"1\"/>"
                               "<meta name=\"dtb:pageSpecial\" content=\"0\"/></head>");
    const QString doctype =
        b2005 ? QStringLiteral("<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
                               "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n"
                               "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" "
                               "xml:lang=\"en\">")
              : QStringLiteral("<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx v1.1.0//EN\" \"ncx110.dtd\">\n"
                               "<ncx version=\"1.1.0\" lang=\"en\">");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + doctype + head +
           QStringLiteral("<docTitle><text>Made</text></docTitle><docAuthor><text>Us</text></docAuthor>") +
           navMap + pages + notes + QStringLiteral("</ncx>\n");
}

class MadeBook : public ::testing::TestWithParam<bool>
{
};

TEST_P(MadeBook, NcxRoundTrip)
{
    const bool b2005 = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a =
        WriteTestFile(dir, QStringLiteral("a.smil"), Smil({"a1", "a2", "a3", "a4", "a5", "a6"}));
    const QString b = WriteTestFile(dir, QStringLiteral("b.smil"), Smil({"b1", "b2", "b3"}));
    const QString ncx = WriteTestFile(dir, QStringLiteral("t.ncx"), MadeNcx(b2005));
    const QString original = WriteTestFile(dir, QStringLiteral("original.ncx"), MadeNcx(b2005));
    ASSERT_EQ(ValidationErrors(original), "") << "the made NCX itself";
    CReadingOrder order;
    ASSERT_TRUE(order.AppendSmilFile(a));
    ASSERT_TRUE(order.AppendSmilFile(b));

    {
        CRecordingPrompt prompt;
        SNcxTestBook book;
        ASSERT_TRUE(book.Read(ncx, &order));
        EXPECT_EQ(book.pages.m_label.m_bstrText, QStringLiteral("Print pages"));
        ASSERT_EQ(book.pages.GetSize(), 3);
        EXPECT_EQ(book.pages.GetAt(0)->m_bstrType, QStringLiteral("front"));
        // An NCX 1.1.0 file cannot tell a special page from a normal one.
        EXPECT_EQ(book.pages.GetAt(2)->m_bstrType,
                  b2005 ? QStringLiteral("special") : QStringLiteral("normal"));
    }
    // The new page goes after the last one, into the second file; the new heading before it.
    RoundTripNcx(original, ncx, order, dir.filePath(QStringLiteral("b.smil#b3")),
                 QStringLiteral("b.smil#b2"));
}

INSTANTIATE_TEST_SUITE_P(Versions, MadeBook, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ncx2005" : "ncx110"; });
} // namespace
