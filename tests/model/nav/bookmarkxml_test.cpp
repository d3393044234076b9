/*
 * Writes BOOKMARKs as XML elements and reads them back, once through a file on disk and otherwise
 * within one document in memory. FullMark supplies a bookmark with its fields filled,
 * WriteBookmarkElement hangs it under a parent node, and ReadBookmarkElement rebuilds it from the
 * element found again by path. The tests fix which values survive, how times are written and when
 * the audio of a note is left out.
 */
#include "model/nav/bookmarkxml.h"

#include "model/xml/xmldomdoc.h"

#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

namespace
{
// The note clip starts at 2000 ms and lasts noteMs, so 101 gives an end of 2101. The other fields
// get values different from an empty bookmark, so that a field lost on the way shows up.
BOOKMARK FullMark(int noteMs)
{
    BOOKMARK mark;
    mark.m_nTime = 3723004; // 01:02:03.004
    mark.m_nPosition = 777;
    mark.m_bstrAudioSrc = QStringLiteral("speechgen0002.mp3");
    mark.m_bstrNavRef = QStringLiteral("ncx-2");
    mark.m_bstrPageRef = QStringLiteral("page_3");
    mark.m_bstrUri = QStringLiteral("speechgen0002.smil#tcp16");
    mark.m_bstrTextRef = QStringLiteral("07-dtbook.xml#p_12");
    mark.m_nTimeOffset = 1500;
    mark.m_bstrCharOffset = QStringLiteral("42");
    // Holds characters that XML must escape; they have to come back unchanged.
    mark.m_note.m_bstrText = QStringLiteral("Look here <again> & \"soon\"");
    mark.m_note.m_audio.m_bstrSrc = QStringLiteral("note.wav");
    mark.m_note.m_audio.m_nClipBegin = 2000;
    mark.m_note.m_audio.m_nClipEnd = 2000 + noteMs;
    return mark;
}
} // namespace

TEST(BookmarkXml, RoundTripThroughAFile)
{
    struct Case
    {
        const char* name;
        int noteMs;
        bool keepsAudio;
    };
    // Note audio is written only when it lasts longer than 100 ms: 2000 to 2101 is kept, 2000 to
    // 2100 is not.
    const Case cases[] = {
        {"note of 101 ms keeps its audio", 101, true},
        {"note of exactly 100 ms drops it", 100, false},
        {"note without audio", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bookshelf.xml"));
        const BOOKMARK mark = FullMark(c.noteMs);
        {
            // The writing document lives only in this block, so what is read below can come from
            // nowhere but the file.
            CXmlDomDoc doc;
            ASSERT_TRUE(doc.LoadXml(QStringLiteral("<bookshelf><book/></bookshelf>")));
            CXmlNode book;
            ASSERT_TRUE(doc.SelectSingleNode(QStringLiteral("//book"), book));
            ASSERT_TRUE(WriteBookmarkElement(doc, book, QStringLiteral("bookmark"), mark));
            ASSERT_EQ(doc.Save(path), 1);
        }
        CXmlDomDoc doc;
        ASSERT_GT(doc.Load(path), 0);
        CXmlNode element;
        ASSERT_TRUE(doc.SelectSingleNode(QStringLiteral("//book/bookmark"), element));
        const BOOKMARK back = ReadBookmarkElement(doc, element);
        EXPECT_EQ(back.m_nTime, mark.m_nTime);
        // The position is not part of the XML: 777 went in, and the reader leaves 0.
        EXPECT_EQ(back.m_nPosition, 0);
        EXPECT_EQ(back.m_bstrAudioSrc, mark.m_bstrAudioSrc);
        EXPECT_EQ(back.m_bstrNavRef, mark.m_bstrNavRef);
        EXPECT_EQ(back.m_bstrPageRef, mark.m_bstrPageRef);
        EXPECT_EQ(back.m_bstrUri, mark.m_bstrUri);
        EXPECT_EQ(back.m_bstrTextRef, mark.m_bstrTextRef);
        EXPECT_EQ(back.m_nTimeOffset, mark.m_nTimeOffset);
        EXPECT_EQ(back.m_bstrCharOffset, mark.m_bstrCharOffset);
        EXPECT_EQ(back.m_note.m_bstrText, mark.m_note.m_bstrText);
        if (c.keepsAudio)
        {
            EXPECT_EQ(back.m_note.m_audio.m_bstrSrc, QStringLiteral("note.wav"));
            EXPECT_EQ(back.m_note.m_audio.m_nClipBegin, 2000);
            EXPECT_EQ(back.m_note.m_audio.m_nClipEnd, 2101);
        }
        else
        {
            EXPECT_TRUE(back.m_note.m_audio.m_bstrSrc.isEmpty());
            EXPECT_EQ(back.m_note.m_audio.GetDuration(), 0);
        }
    }
}

TEST(BookmarkXml, WrittenFormAndEmptyElement)
{
    CXmlDomDoc doc;
    ASSERT_TRUE(doc.LoadXml(QStringLiteral("<shelf/>")));
    BOOKMARK mark;
    // 61000 ms is one minute and one second, hence 00:01:01.000 below.
    mark.m_nTime = 61000;
    WriteBookmarkElement(doc, doc.GetDocumentElement(), QStringLiteral("start"), mark);
    const QString xml = doc.GetXml(doc.GetDocumentElement());
    EXPECT_TRUE(xml.contains(QStringLiteral("<time>00:01:01.000</time>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<timeOffset>00:00:00.000</timeOffset>"))) << xml.toStdString();
    // Empty fields still get their element. The note is empty too, because a clip of length 0 adds
    // no audio child.
    for (const char* child :
         {"<navRef/>", "<pageRef/>", "<uri/>", "<textRef/>", "<audioSrc/>", "<charOffset/>", "<note/>"})
        EXPECT_TRUE(xml.contains(QLatin1String(child))) << child << "\n" << xml.toStdString();

    CXmlDomDoc empty;
    ASSERT_TRUE(empty.LoadXml(QStringLiteral("<bookmark/>")));
    const BOOKMARK read = ReadBookmarkElement(empty, empty.GetDocumentElement());
    // Children that are absent read as 0 or as empty text, not as an error.
    EXPECT_EQ(read.m_nTime, 0);
    EXPECT_TRUE(read.m_bstrUri.isEmpty());
    EXPECT_TRUE(read.m_bstrCharOffset.isEmpty());
    EXPECT_TRUE(read.m_note.m_bstrText.isEmpty());
}

// A note clip from before the start to the end of the clock range is long, not an overflow.
TEST(BookmarkXml, NoteAudioAtTheEndsOfTheClockRange)
{
    CXmlDomDoc doc;
    ASSERT_TRUE(doc.LoadXml(QStringLiteral("<shelf/>")));
    BOOKMARK mark = FullMark(0);
    // The length is 2147483647 + 1000, which does not fit an int. If it wrapped to a negative
    // number, the clip would count as too short and be dropped.
    mark.m_note.m_audio.m_nClipBegin = -1000;
    mark.m_note.m_audio.m_nClipEnd = std::numeric_limits<int>::max();
    WriteBookmarkElement(doc, doc.GetDocumentElement(), QStringLiteral("bookmark"), mark);
    CXmlNode audio;
    // Finding the element shows that the clip passed the length check. Its negative begin is
    // written as zero.
    ASSERT_EQ(doc.SelectSingleNode(QStringLiteral("//note/audio"), audio), 1);
    EXPECT_EQ(doc.GetAttribute(audio, QStringLiteral("clipBegin")), QStringLiteral("00:00:00.000"));
}
