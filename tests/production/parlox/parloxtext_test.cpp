/*
 * Runs the player's text export on small dtbook texts and compares the bytes it writes. Most cases
 * take one path: a fragment is wrapped as a whole document, saved in a test folder, exported with
 * one fixed set of marks and read back. The cases of unusable input call the export directly,
 * because they also check what becomes of an output file that already exists. The conversion to
 * the player's code page is tested on its own at the end.
 */
#include "production/parlox/parloxtext.h"

#include "model/text/booktext.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/production/parlox/parloxtestbook.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

namespace
{
SPlayerTextMarks Marks()
{
    SPlayerTextMarks marks;
    for (int level = 1; level <= 6; ++level)
        marks.headings << QStringLiteral("h%1").arg(level);
    // Table cells, "br" and "pagenum" are not listed, yet the tests expect a tab, a paragraph
    // break and a form feed for them, so those marks do not depend on this list. A table row gets
    // its blank line from "tr" here.
    marks.blocks = {QStringLiteral("p"),         QStringLiteral("blockquote"), QStringLiteral("li"),
                    QStringLiteral("dt"),        QStringLiteral("dd"),         QStringLiteral("tr"),
                    QStringLiteral("line"),      QStringLiteral("address"),    QStringLiteral("doctitle"),
                    QStringLiteral("docauthor"), QStringLiteral("div"),        QStringLiteral("notice")};
    return marks;
}

// The fragment is pasted in as it is, so it must be well-formed XML with its special characters
// escaped. Its elements fall into the dtbook namespace declared on the root.
QString Dtbook(const QString& book)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\">"
                          "<head><meta name=\"dtb:uid\" content=\"X\"/></head><book>") +
           book + QStringLiteral("</book></dtbook>\n");
}

// The player's text of a dtbook's book element, written to a file.
QByteArray Exported(const QString& book, qint64 limit, bool* pWritten = nullptr)
{
    const auto dir = MakeTestDir();
    const QString text = dir->filePath(QStringLiteral("t.xml"));
    const QString out = dir->filePath(QStringLiteral("t.txt"));
    EXPECT_TRUE(WriteTextFile(text, Dtbook(book)));
    const bool bWritten = ExportTextToParlox(text, out, limit, Marks());
    if (pWritten)
        *pWritten = bWritten;
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}
} // namespace

TEST(ParloxText, MarksBeforeElementsAndPlainTextNodes)
{
    struct Row
    {
        const char* name;
        const char* book;
        // Some literals are split after a level byte because a hex escape takes in every hex digit
        // that follows: "\x01A" would be one character, not the level and the letter A.
        QByteArray text;
    } rows[] = {
        {"a heading of level 2", "<bodymatter><h2>Two</h2></bodymatter>", "\r\n\r\n\x7f\x7f\x7f\x02Two "},
        {"a heading of level 1 and of level 6", "<bodymatter><h1>A</h1><h6>F</h6></bodymatter>",
         "\r\n\r\n\x7f\x7f\x7f\x01"
         "A \r\n\r\n\x7f\x7f\x7f\x06"
         "F "},
        {"a page number", "<bodymatter><pagenum>12</pagenum></bodymatter>", "\f12 "},
        {"two paragraphs", "<bodymatter><p>One</p><p>Two</p></bodymatter>", "\r\n\r\nOne \r\n\r\nTwo "},
        {"a table row of two cells", "<bodymatter><table><tr><td>a</td><th>b</th></tr></table></bodymatter>",
         "\r\n\r\n\ta \tb "},
        {"a line break", "<bodymatter><p>x<br/>y</p></bodymatter>", "\r\n\r\nx \r\n\r\ny "},
        {"an element without a mark", "<bodymatter><span>in</span><em>line</em></bodymatter>", "in line "},
        {"line breaks and returns in a text", "<bodymatter><p>a&#13;\nb\nc&#13;</p></bodymatter>",
         "\r\n\r\na b c "},
        {"a text already ending in a blank", "<bodymatter><p>end </p></bodymatter>", "\r\n\r\nend "},
        {"text directly in the book element", "loose<bodymatter><p>kept</p></bodymatter>tail",
         "\r\n\r\nkept "},
        {"names in capitals", "<bodymatter><P>up</P></bodymatter>", "\r\n\r\nup "},
        {"characters outside the code page",
         "<bodymatter><p>\xc3\xa9\xe2\x82\xac\xe2\x88\x9e\xf0\x9f\x98\x80"
         "</p></bodymatter>",
         "\r\n\r\n\xe9\x80??"
         " "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Exported(QString::fromUtf8(row.book), 0), row.text) << row.name;
}

// The limit is tested as each element is entered: the element that crosses it is written whole, the ones
// after it are not.
TEST(ParloxText, LimitStopsOnlyAtTheNextElement)
{
    // The first paragraph takes 4 + 2030 + 1 = 2035 bytes, still below 2048, so the second is
    // entered and brings the text to 2140. The third then adds only the 4 bytes of its mark, 2144
    // in all.
    const QString first = QString(2030, QLatin1Char('a'));
    const QString second = QString(100, QLatin1Char('b'));
    const QString book = QStringLiteral("<bodymatter><p>%1</p><p>%2</p><p>third</p></bodymatter>"
                                        "<rearmatter><p>rear</p></rearmatter>")
                             .arg(first, second);
    const QByteArray text = Exported(book, 2048);
    // The third paragraph's mark is written as it is entered; its text is not.
    EXPECT_EQ(text, "\r\n\r\n" + first.toLatin1() + " \r\n\r\n" + second.toLatin1() + " \r\n\r\n");
    EXPECT_GT(text.size(), 2048);
    // No limit, and a negative one, write everything.
    for (qint64 none : {qint64(0), qint64(-1024)})
        EXPECT_TRUE(Exported(book, none).endsWith("\r\n\r\nrear ")) << none;
}

TEST(ParloxText, TextWithoutBookOrUnreadableGivesNoFile)
{
    const auto dir = MakeTestDir();
    const QString out = dir->filePath(QStringLiteral("t.txt"));
    const QString noBook = dir->filePath(QStringLiteral("nobook.xml"));
    ASSERT_TRUE(WriteTextFile(noBook, QStringLiteral("<dtbook><head/></dtbook>")));
    const QString broken = dir->filePath(QStringLiteral("broken.xml"));
    ASSERT_TRUE(WriteTextFile(broken, QStringLiteral("<dtbook><book>")));
    for (const QString& path : {noBook, broken, dir->filePath(QStringLiteral("missing.xml"))})
    {
        // The file of an earlier run is left as it was.
        ASSERT_TRUE(WriteTextFile(out, QStringLiteral("an earlier run")));
        EXPECT_FALSE(ExportTextToParlox(path, out, 0, Marks())) << qPrintable(path);
        EXPECT_EQ(ReadTextFile(out), QStringLiteral("an earlier run")) << qPrintable(path);
    }
    // A book element without children gives an empty file.
    bool bWritten = false;
    EXPECT_EQ(Exported(QString(), 0, &bWritten), QByteArray());
    EXPECT_TRUE(bWritten);
}

TEST(ParloxText, PlayerTextIsWindows1252)
{
    EXPECT_EQ(PlayerText(QStringLiteral("K\u00f6ln \u201cq\u201d \u20ac")),
              QByteArray("K\xf6ln \x93q\x94 \x80"));
    // The emoji is two UTF-16 units but gives one question mark, so a surrogate pair counts as one
    // character.
    EXPECT_EQ(PlayerText(QStringLiteral("\u4e2d\U0001F600")), QByteArray("??"));
}
