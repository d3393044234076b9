/*
 * Feeds byte strings to the HTML, plain text and Windows-1252 decoders and compares the resulting
 * text. The two table suites share one row type and the marked "Café" samples, and differ in the
 * function they call. Together the HTML rows fix an order of precedence: byte order mark, then the
 * server's charset, then the page's own declaration, then the bytes themselves, read as UTF-8 if
 * they are valid and as Windows-1252 if not. Plain text has the mark and the bytes alone to go by.
 */
#include "model/common/textdecoding.h"

#include <gtest/gtest.h>

namespace
{
struct SDecodeRow
{
    // Becomes the last part of the test's name through the generator at the end of each table, so
    // it must be unique within its table and made of letters, digits or underscores; GoogleTest
    // refuses other names.
    const char* name;
    QByteArray bytes;
    const char* httpCharset;
    QString expected;
};

// GoogleTest finds this overload by argument type and uses it to show a row's parameter. Without
// it a failure would print the struct as raw bytes.
void PrintTo(const SDecodeRow& row, std::ostream* os)
{
    *os << row.name;
}

// The explicit length keeps zero bytes. Built from the pointer alone, a QByteArray ends at the
// first zero, so "C\0a\0" would shrink to "C".
QByteArray Bytes(const char* text, qsizetype size)
{
    return QByteArray(text, size);
}

const QString kCafe = QStringLiteral("Caf\u00E9");
// "Café" behind each byte order mark.
const QByteArray kUtf8Marked("\xEF\xBB\xBF"
                             "Caf\xC3\xA9");
// The literal is split after the mark because C is a hex digit and would otherwise be read as part
// of the \xFE escape. The length 10 is two bytes of mark plus four characters of two bytes.
const QByteArray kUtf16LEMarked = Bytes("\xFF\xFE"
                                        "C\0a\0f\0\xE9\0",
                                        10);
const QByteArray kUtf16BEMarked = Bytes("\xFE\xFF\0C\0a\0f\0\xE9", 10);

class DecodeHtmlTable : public testing::TestWithParam<SDecodeRow>
{
};

TEST_P(DecodeHtmlTable, Decodes)
{
    const SDecodeRow& row = GetParam();
    EXPECT_EQ(DecodeHtmlBytes(row.bytes, QString::fromLatin1(row.httpCharset)), row.expected);
}

// Two rows show the fallback. In UndeclaredCp1252 the byte E9 is followed by a space, which is not
// valid UTF-8, so E9 becomes é and 96 an en dash. In MetaTooFar the bytes C3 A9 come out as a
// single é, which shows that the late windows-1252 label was not used; with it they would be two
// characters.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecodeHtmlTable,
    testing::Values(
        SDecodeRow{"Utf8Mark", kUtf8Marked, "", kCafe}, SDecodeRow{"Utf16LEMark", kUtf16LEMarked, "", kCafe},
        SDecodeRow{"Utf16BEMark", kUtf16BEMarked, "", kCafe},
        // The mark outranks what the server says.
        SDecodeRow{"MarkBeatsHttp", kUtf8Marked, "iso-8859-1", kCafe},
        SDecodeRow{"HttpLatin1", QByteArray("Caf\xE9"), "ISO-8859-1", kCafe},
        // The server's charset outranks the page's own declaration.
        SDecodeRow{"HttpBeatsMeta", QByteArray("<meta charset=\"windows-1252\">Caf\xC3\xA9"), "utf-8",
                   QStringLiteral("<meta charset=\"windows-1252\">") + kCafe},
        SDecodeRow{"MetaCharset", QByteArray("<html><head><meta charset='iso-8859-1'>Caf\xC3\xA9"), "",
                   QStringLiteral("<html><head><meta charset='iso-8859-1'>Caf\u00C3\u00A9")},
        SDecodeRow{"MetaHttpEquiv",
                   QByteArray("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=windows-1252\">"
                              "\x93Hi\x94 \x80"),
                   "",
                   QStringLiteral("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                                  "CHARSET=windows-1252\">\u201CHi\u201D \u20AC")},
        SDecodeRow{"MetaUtf8", QByteArray("<meta charset=utf-8>Caf\xC3\xA9"), "",
                   QStringLiteral("<meta charset=utf-8>") + kCafe},
        // An unknown label is passed over: the bytes decide.
        SDecodeRow{"UnknownHttpAndMeta", QByteArray("<meta charset=\"x-nonsense\">Caf\xC3\xA9"), "bogus",
                   QStringLiteral("<meta charset=\"x-nonsense\">") + kCafe},
        // A UTF-16 label on single-byte markup is wrong about itself.
        SDecodeRow{"MetaUtf16OnAscii", QByteArray("<meta charset=utf-16>Caf\xC3\xA9"), "",
                   QStringLiteral("<meta charset=utf-16>") + kCafe},
        SDecodeRow{"UndeclaredUtf8", QByteArray("<p>Caf\xC3\xA9</p>"), "",
                   QStringLiteral("<p>Caf\u00E9</p>")},
        SDecodeRow{"UndeclaredCp1252", QByteArray("<p>Caf\xE9 \x96 \x81</p>"), "",
                   QStringLiteral("<p>Caf\u00E9 \u2013 \u0081</p>")},
        // A declaration beyond the first 1024 bytes does not count.
        SDecodeRow{"MetaTooFar", QByteArray(1100, ' ') + "<meta charset=windows-1252>\xC3\xA9", "",
                   QString(1100, u' ') + QStringLiteral("<meta charset=windows-1252>\u00E9")},
        SDecodeRow{"ZeroByteKept", Bytes("a\0b\xC3\xA9", 5), "",
                   QStringLiteral("a") + QChar(0) + QStringLiteral("b\u00E9")},
        SDecodeRow{"Empty", QByteArray(), "", QString()}),
    [](const testing::TestParamInfo<SDecodeRow>& info) { return info.param.name; });

// A fixture of its own, since rows are bound to the fixture's name: sharing DecodeHtmlTable would
// run both sets of rows through both decoders.
class DecodePlainTable : public testing::TestWithParam<SDecodeRow>
{
};

TEST_P(DecodePlainTable, Decodes)
{
    EXPECT_EQ(DecodePlainTextBytes(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DecodePlainTable,
    testing::Values(
        SDecodeRow{"Utf16LEMark", kUtf16LEMarked, "", kCafe},
        SDecodeRow{"Utf16BEMark", kUtf16BEMarked, "", kCafe}, SDecodeRow{"Utf8Mark", kUtf8Marked, "", kCafe},
        SDecodeRow{"Utf8", QByteArray("Caf\xC3\xA9"), "", kCafe},
        // Without a mark, zero bytes are not taken as UTF-16: the text keeps every byte.
        SDecodeRow{"Utf16WithoutMark", Bytes("C\0a\0", 4), "",
                   QStringLiteral("C") + QChar(0) + QStringLiteral("a") + QChar(0)},
        SDecodeRow{"Cp1252", QByteArray("Caf\xE9 \x80\x9F"), "", QStringLiteral("Caf\u00E9 \u20AC\u0178")},
        // A truncated UTF-8 sequence makes the whole file Windows-1252, never a half-decoded mix.
        SDecodeRow{"TruncatedUtf8", QByteArray("\xC3\xA9 \xC3"), "", QStringLiteral("\u00C3\u00A9 \u00C3")},
        SDecodeRow{"ZeroByteKept", Bytes("a\0\xE9", 3), "", QStringLiteral("a") + QChar(0) + QChar(0xE9)}),
    [](const testing::TestParamInfo<SDecodeRow>& info) { return info.param.name; });

TEST(DecodeWindows1252, EveryByteGivesOneCharacter)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = DecodeWindows1252(all);
    // Stops the test here on a wrong size, because the lookups below index up to 0xFF and
    // QString::at() must stay inside the text.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));
    // Windows-1252 assigns no character to 8D, so the byte is kept as the code point of the same
    // value, while its neighbour 9C maps to œ.
    EXPECT_EQ(text.at(0x8D), QChar(0x8D));
    EXPECT_EQ(text.at(0x9C), QChar(0x0153));
    EXPECT_EQ(text.at(0xE9), QChar(0xE9));
    EXPECT_EQ(text.at(0xFF), QChar(0xFF));
}
} // namespace
