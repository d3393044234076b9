/*
 * Checks that a BOOKMARK splits its URI into file and fragment, and that the start and end of a
 * CHighlite are set and read back without mixing.
 */
#include "model/nav/highlite.h"

#include <gtest/gtest.h>

TEST(Bookmark, UriParts)
{
    struct Case
    {
        const char* uri;
        const char* file;
        const char* fragment;
    };
    // The split is at the last '#', so "a.smil#b#c" gives "a.smil#b" and "c". Without a '#' the
    // whole text is the file.
    const Case cases[] = {
        {"ch2.smil#par_0003", "ch2.smil", "par_0003"},
        {"ch2.smil", "ch2.smil", ""},
        {"a.smil#b#c", "a.smil#b", "c"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        BOOKMARK mark;
        mark.m_bstrUri = QString::fromLatin1(c.uri);
        EXPECT_EQ(mark.GetUriFile(), QString::fromLatin1(c.file)) << c.uri;
        EXPECT_EQ(mark.GetUriFragment(), QString::fromLatin1(c.fragment)) << c.uri;
    }
}

TEST(Highlite, NewSelectionAndItsEnds)
{
    CHighlite selection;
    // A fresh selection holds the text "0" at both ends, not an empty string.
    EXPECT_EQ(selection.m_start.m_bstrCharOffset, QStringLiteral("0"));
    EXPECT_EQ(selection.m_end.m_bstrCharOffset, QStringLiteral("0"));
    EXPECT_TRUE(selection.m_note.m_bstrText.isEmpty());
    selection.SetStartPosition(1200);
    EXPECT_EQ(selection.SetEndPosition(3400), 3400);
    selection.SetStartAudioSrc(QStringLiteral("a.mp3"));
    selection.SetEndAudioSrc(QStringLiteral("b.mp3"));
    EXPECT_EQ(selection.GetStartPosition(), 1200);
    EXPECT_EQ(selection.GetEndPosition(), 3400);
    EXPECT_EQ(selection.GetStartAudioSrc(), QStringLiteral("a.mp3"));
    EXPECT_EQ(selection.m_end.m_bstrAudioSrc, QStringLiteral("b.mp3"));
}
