/*
 * Checks how an INI file object and its one-call helpers treat sections, keys and values, mostly
 * by comparing the exact bytes in the saved file. The tests follow one path: write raw bytes or
 * set values, save, load into a second object and ask again, since only a fresh load shows what
 * really reached the disk. Lookups often use other letter cases than the file, because names must
 * match without regard to case while the file keeps its own spelling. The last test measures how
 * the cost grows with the number of keys.
 */
#include "platform/ini/inifile.h"

#include "tests/support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// GoogleTest finds this through argument-dependent lookup, which searches the namespace of
// QString. That is the global one in a default Qt build, so the function has to stand outside the
// unnamed namespace below.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace
{

// Written with capitals, while the first test's file says "[build params]", so lookups there also
// prove that section names match in any letter case.
const QString kSection = QStringLiteral("Build Params");

// GoogleTest builds a new fixture object for each test, so the tests share no files and may run in
// any order. QTemporaryDir removes its folder with the object.
class CIniFileTest : public ::testing::Test
{
protected:
    // Only joins the text and creates nothing, so a name may also point into a folder that does
    // not exist, as the failed write below needs.
    QString PathOf(const char* name) const
    {
        return m_dir.path() + QLatin1Char('/') + QString::fromLatin1(name);
    }
    // QTemporaryDir replaces the XXXXXX with characters that make the folder name unique.
    QTemporaryDir m_dir{TestRunDir() + QStringLiteral("/ini-XXXXXX")};
};

} // namespace

// A project file made on Windows: CRLF, Windows-1252, sections and keys in other letter cases.
TEST_F(CIniFileTest, WindowsFileReadsAndWritesBack)
{
    const QString path = PathOf("book.vxp");
    // The bytes e9, 93 and 94 are an accented e and two curly quotes in Windows-1252 but are not
    // valid UTF-8 here, so the loader has to notice the older encoding. A hex escape swallows any
    // hex digits after it; the blank, the q and the backslash end these.
    const QByteArray windows = "; made on Windows\r\n"
                               "[build params]\r\n"
                               "divide smil=NO\r\n"
                               "  Bit Rate =  64  \r\n"
                               "Revision Description=Caf\xe9 \x93quoted\x94\r\n"
                               "\r\n"
                               "[Page Settings]\r\n"
                               "Front=3\r\n";
    ASSERT_TRUE(WriteFileBytes(path, windows));
    CIniFile file;
    ASSERT_TRUE(file.Load(path));
    EXPECT_TRUE(file.UsesCrLf());
    EXPECT_EQ(file.GetString(kSection, QStringLiteral("Divide SMIL")), QStringLiteral("NO"));
    // The line is "  Bit Rate =  64  ": blanks around both the key and the value are dropped on
    // reading.
    EXPECT_EQ(file.GetString(kSection, QStringLiteral("bit rate")), QStringLiteral("64"));
    EXPECT_EQ(file.GetString(kSection, QStringLiteral("Revision Description")),
              QStringLiteral("Caf\u00e9 \u201cquoted\u201d"));
    EXPECT_EQ(file.GetString(QStringLiteral("page settings"), QStringLiteral("FRONT")), QStringLiteral("3"));
    // Keys come back in file order, trimmed but in the file's own letter case.
    EXPECT_EQ(file.GetKeys(kSection), (QStringList{QStringLiteral("divide smil"), QStringLiteral("Bit Rate"),
                                                   QStringLiteral("Revision Description")}));

    // The key is already there in another letter case, so its line changes in place and stays
    // "divide smil=yes". The new key Encoder goes after the section's last key, ahead of the blank
    // line that sets off the next section.
    file.SetString(kSection, QStringLiteral("DIVIDE SMIL"), QStringLiteral("yes"));
    file.SetString(kSection, QStringLiteral("Encoder"), QStringLiteral("2"));
    ASSERT_TRUE(file.Save(path));
    // Lines that were not set keep their blanks and their CRLF, as "  Bit Rate =  64  " shows.
    // Only the encoding moves to UTF-8: the single byte e9 becomes the two bytes c3 a9.
    EXPECT_EQ(ReadFileBytes(path),
              QByteArray("; made on Windows\r\n"
                         "[build params]\r\n"
                         "divide smil=yes\r\n"
                         "  Bit Rate =  64  \r\n"
                         "Revision Description=Caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d\r\n"
                         "Encoder=2\r\n"
                         "\r\n"
                         "[Page Settings]\r\n"
                         "Front=3\r\n"));
    // Written as UTF-8, it reads back the same.
    CIniFile again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.GetString(kSection, QStringLiteral("Revision Description")),
              QStringLiteral("Caf\u00e9 \u201cquoted\u201d"));
    // Hidden files are listed too, so a temporary or backup file left behind by Save would fail
    // here.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("book.vxp")});
}

TEST_F(CIniFileTest, ValuesAreRawAndOfAnyLength)
{
    const QString path = PathOf("raw.ini");
    // The value has 5003 characters, and the "end" at its tail would be missing if a fixed-size
    // buffer cut it short.
    const QString longValue = QString(5000, QLatin1Char('x')) + QStringLiteral("end");
    CIniFile file;
    // The file does not exist yet. Load reports that, but the object stays usable as an empty one:
    // it gives defaults, takes values and can be saved.
    EXPECT_FALSE(file.Load(path));
    EXPECT_EQ(file.GetString(kSection, QStringLiteral("Missing"), QStringLiteral("def")),
              QStringLiteral("def"));
    file.SetString(kSection, QStringLiteral("Destination Path"), longValue);
    // The value holds its own '=', so reading must split the line at the first one. The quotes,
    // the semicolon, the percent sign and the backslash followed by n are plain characters that
    // come back unchanged.
    file.SetString(kSection, QStringLiteral("Odd"), QStringLiteral("\"a=b; c\" % \\n"));
    file.SetString(kSection, QStringLiteral("Empty"), QString());
    file.SetString(QStringLiteral("Nav List Settings"), QStringLiteral("Lists"), QStringLiteral("2"));
    // A value is one line: a line break cannot start a key or a section of its own.
    file.SetString(kSection, QStringLiteral("Revision Description"), QStringLiteral("one\n[Other]\r\nx=1"));
    ASSERT_TRUE(file.Save(path));

    CIniFile again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_FALSE(again.UsesCrLf());
    EXPECT_EQ(again.GetString(kSection, QStringLiteral("destination path")), longValue);
    EXPECT_EQ(again.GetString(kSection, QStringLiteral("Odd")), QStringLiteral("\"a=b; c\" % \\n"));
    EXPECT_TRUE(again.HasKey(kSection, QStringLiteral("Empty")));
    // A key with an empty value counts as present, so the default "def" is not used; only a
    // missing key yields it.
    EXPECT_EQ(again.GetString(kSection, QStringLiteral("Empty"), QStringLiteral("def")), QString());
    // The "\n" and the pair "\r\n" each became one blank. Had they been written as they were, the
    // list of section names below would also hold "Other".
    EXPECT_EQ(again.GetString(kSection, QStringLiteral("Revision Description")),
              QStringLiteral("one [Other] x=1"));
    EXPECT_EQ(again.GetSectionNames(), (QStringList{kSection, QStringLiteral("Nav List Settings")}));
    again.RemoveKey(kSection, QStringLiteral("ODD"));
    EXPECT_FALSE(again.HasKey(kSection, QStringLiteral("Odd")));
}

TEST_F(CIniFileTest, OneCallFunctionsAndFailedWrites)
{
    const QString path = PathOf("one.ini");
    // With no file at the path, the read falls back to the default it was given.
    EXPECT_EQ(GetPrivateProfileString(kSection, QStringLiteral("Encoder"), QStringLiteral("0"), path),
              QStringLiteral("0"));
    ASSERT_TRUE(WritePrivateProfileString(kSection, QStringLiteral("Encoder"), QStringLiteral("3"), path));
    // The second write finds the line of the first despite the small e, so the file ends with the
    // single line "Encoder=4" and keeps the first spelling.
    ASSERT_TRUE(WritePrivateProfileString(kSection, QStringLiteral("encoder"), QStringLiteral("4"), path));
    EXPECT_EQ(GetPrivateProfileString(kSection, QStringLiteral("ENCODER"), QString(), path),
              QStringLiteral("4"));
    EXPECT_EQ(ReadFileBytes(path), QByteArray("[Build Params]\nEncoder=4\n"));
    // The folder is not there, and the write must report failure instead of creating it.
    EXPECT_FALSE(WritePrivateProfileString(kSection, QStringLiteral("Encoder"), QStringLiteral("5"),
                                           PathOf("missing-folder/one.ini")));
}

// Names that hold ']' or blanks around them read back as written, and writing the same key again changes the
// one line instead of adding a section or key each time. Names that could not read back are refused.
TEST_F(CIniFileTest, NamesReadBackAsWritten)
{
    const QString path = PathOf("names.vxp");
    // bWritten is both the result expected from SetString and whether the key can be found after
    // the last load. A refused row would break the line format: "a=b" would read back as key "a",
    // and ";k" as a comment.
    const struct
    {
        const char* name;
        QString section;
        QString key;
        bool bWritten;
    } cases[] = {
        {"BracketInSection", QStringLiteral("list:a]b"), QStringLiteral("t1"), true},
        {"BracketsAtBothEnds", QStringLiteral("[x]"), QStringLiteral("t2"), true},
        {"BlanksAroundNames", QStringLiteral(" Page Settings "), QStringLiteral(" front "), true},
        {"BracketInKey", QStringLiteral("Keys"), QStringLiteral("a]b[c"), true},
        {"LineBreakInSection", QStringLiteral("one\ntwo"), QStringLiteral("k"), false},
        {"EqualsInKey", QStringLiteral("Keys"), QStringLiteral("a=b"), false},
        {"CommentKey", QStringLiteral("Keys"), QStringLiteral(";k"), false},
        {"HeaderKey", QStringLiteral("Keys"), QStringLiteral("[k"), false},
        {"EmptyKey", QStringLiteral("Keys"), QStringLiteral("  "), false},
        {"LineBreakInKey", QStringLiteral("Keys"), QStringLiteral("a\r\nb"), false},
    };
    // Each round starts from the file the last one saved and writes v0, v1 and then v2. A name
    // that failed to match its own saved form would add one more line per round, which the byte
    // comparison at the end would show.
    for (int round = 0; round < 3; ++round)
    {
        CIniFile file;
        // The result is not checked, because the file does not exist in the first round.
        file.Load(path);
        for (const auto& row : cases)
            EXPECT_EQ(file.SetString(row.section, row.key, QStringLiteral("v%1").arg(round)), row.bWritten)
                << row.name;
        ASSERT_TRUE(file.Save(path));
    }
    CIniFile again;
    ASSERT_TRUE(again.Load(path));
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        if (row.bWritten)
            EXPECT_EQ(again.GetString(row.section, row.key), QStringLiteral("v2"));
        else
            EXPECT_FALSE(again.HasKey(row.section, row.key));
    }
    // A header's name runs up to the last ']', so "[list:a]b]" gives "list:a]b" and "[[x]]" gives
    // "[x]". Outer blanks are trimmed both when stored and when looked up. The refused section
    // with the line break leaves no trace.
    EXPECT_EQ(again.GetSectionNames(),
              (QStringList{QStringLiteral("list:a]b"), QStringLiteral("[x]"), QStringLiteral("Page Settings"),
                           QStringLiteral("Keys")}));
    // Six rows use this section, and the five refused ones add no key to it.
    EXPECT_EQ(again.GetKeys(QStringLiteral("Keys")), QStringList{QStringLiteral("a]b[c")});
    EXPECT_EQ(ReadFileBytes(path),
              QByteArray("[list:a]b]\nt1=v2\n\n[[x]]\nt2=v2\n\n[Page Settings]\nfront=v2\n\n"
                         "[Keys]\na]b[c=v2\n"));
}

// A section's keys go at once; the header, comments and other sections stay. The first of two sections or
// keys of one name is the one read and written.
TEST_F(CIniFileTest, ClearSectionKeepsAllButTheKeys)
{
    const QString path = PathOf("clear.vxp");
    // "[Pages]" and "[pages]" are the same name to the lookup, and p1 stands in both with
    // different values, 1 and 9.
    ASSERT_TRUE(WriteFileBytes(path, "[Pages]\n; kept\np1=1\np2=2\n\n[Other]\nx=1\n[pages]\np3=3\np1=9\n"));
    CIniFile file;
    ASSERT_TRUE(file.Load(path));
    EXPECT_EQ(file.GetString(QStringLiteral("PAGES"), QStringLiteral("p1")), QStringLiteral("1"));
    // The two sections are not merged: p3 stands only in the second, so it is not found.
    EXPECT_FALSE(file.HasKey(QStringLiteral("Pages"), QStringLiteral("p3")));
    file.ClearSection(QStringLiteral("pages"));
    EXPECT_TRUE(file.GetKeys(QStringLiteral("Pages")).isEmpty());
    ASSERT_TRUE(file.SetString(QStringLiteral("Pages"), QStringLiteral("p4"), QStringLiteral("4")));
    ASSERT_TRUE(file.Save(path));
    // p1 and p2 are gone from the first section and p4 follows the kept comment, before the blank
    // line. The second section still has both its keys, so neither the clearing nor the new key
    // reached it.
    EXPECT_EQ(ReadFileBytes(path),
              QByteArray("[Pages]\n; kept\np4=4\n\n[Other]\nx=1\n[pages]\np3=3\np1=9\n"));
}

// Setting, reading and clearing many keys costs time in proportion to their number.
TEST_F(CIniFileTest, ManyKeysCostTimeInProportion)
{
    const QString path = PathOf("many.vxp");
    // The first round fills an empty object; the second clears a full section and fills it again,
    // so the measured work includes removing count keys. The lambda returns nothing because the
    // ASSERT macros leave it with a plain return.
    const auto write = [&](int count)
    {
        CIniFile file;
        for (int round = 0; round < 2; ++round)
        {
            file.ClearSection(QStringLiteral("Pages"));
            for (int i = 0; i < count; ++i)
                file.SetString(QStringLiteral("Pages"), QStringLiteral("page_%1").arg(i),
                               QStringLiteral("%1 x").arg(i));
            for (int i = 0; i < count; i += 7)
                EXPECT_EQ(file.GetString(QStringLiteral("pages"), QStringLiteral("PAGE_%1").arg(i)),
                          QStringLiteral("%1 x").arg(i));
        }
        ASSERT_TRUE(file.Save(path));
        // Loading into the object that already holds these keys must leave count of them, not
        // twice as many.
        ASSERT_TRUE(file.Load(path));
        EXPECT_EQ(file.GetKeys(QStringLiteral("Pages")).size(), count);
    };
    // When the count doubles, proportional work takes about 2 times as long and quadratic work
    // about 4 times. The limit of 3.0 lies between, which leaves room for noise in the timing.
    EXPECT_LT(DoublingRatio(write, 4000, 3), 3.0);
}
