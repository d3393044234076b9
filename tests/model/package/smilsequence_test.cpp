/*
 * Pins how a spine of SMIL files is searched by url: fixed lists are built and each url is looked
 * up with the index expected, or -1 when nothing matches. The names in the table clash in case,
 * folder and ending, so the results show which kind of match wins.
 */
#include "model/package/smilsequencearray.h"

#include <gtest/gtest.h>

// An entry not loaded yet has no place in reading order and no file, and a look-up never lands on it.
TEST(SmilSequence, EntryNotLoadedIsNeverFound)
{
    const CSmilSequence entry;
    EXPECT_EQ(entry.m_nIndex, -1);
    EXPECT_TRUE(entry.m_strHref.isEmpty());
    const CSmilSequenceArray spine{entry, CSmilSequence(1, QStringLiteral("/book/a.smil"))};
    EXPECT_EQ(spine.FindByUrl(QStringLiteral("a.smil")), 1);
    // The file name after the slash is empty, and it must not match the empty href of the entry
    // not loaded.
    EXPECT_EQ(spine.FindByUrl(QStringLiteral("/")), -1);
    EXPECT_EQ(spine.FindByUrl(QString()), -1);
}

TEST(SmilSequence, FindByUrl)
{
    const CSmilSequenceArray spine{
        CSmilSequence(0, QStringLiteral("/books/b1/smil/Part01.smil")),
        CSmilSequence(1, QStringLiteral("/books/b1/other/part01.smil")),
        CSmilSequence(2, QStringLiteral("/books/b1/a1.smil")),
        CSmilSequence(3, QStringLiteral("/books/b1/1.smil")),
        CSmilSequence(4, QStringLiteral("smil\\win.smil")),
    };
    struct SRow
    {
        const char* name;
        QString url;
        int expected;
    };
    // Entry 0 also ends in 1.smil and comes earlier, yet "1.smil" must give 3, where it is the
    // whole file name.
    const SRow rows[] = {
        {"file name in another case, the first of two", QStringLiteral("PART01.SMIL"), 0},
        {"relative path", QStringLiteral("other/part01.smil"), 1},
        {"full path longer than the href", QStringLiteral("/x/smil/win.smil"), -1},
        {"windows separators in the href", QStringLiteral("smil/win.smil"), 4},
        {"a whole file name wins over the tail of a longer one", QStringLiteral("1.smil"), 3},
        {"the tail of a longer file name", QStringLiteral("rt01.smil"), 0},
        {"not in the spine", QStringLiteral("zz.smil"), -1},
        {"empty url", QString(), -1},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(spine.FindByUrl(row.url), row.expected) << row.name;
    EXPECT_EQ(CSmilSequenceArray().FindByUrl(QStringLiteral("a.smil")), -1);
}
