/*
 * Tests the records kept for audio clips and text references, and the lists that own them. One
 * filled clip is described, copied through lists and compared field by field, so that a field
 * forgotten in a copy shows up. Lists made from plain begin and end pairs serve the sums of
 * durations and the ownership checks, where raw pointers tell whether a record was copied, moved
 * or left in place.
 */
#include "model/records/audioinfo.h"

#include "model/records/labelinfo.h"
#include "model/records/textinfo.h"

#include <climits>

#include <gtest/gtest.h>

namespace
{
// Most values differ from those of a new clip, so a copy that skips a field is caught by
// ExpectSameFields. The mark type 0x20 is what Describe writes as 32.
AUDIOINFO FilledClip()
{
    AUDIOINFO clip;
    clip.m_bstrSrc = QStringLiteral("/books/one/audio.mp3");
    clip.m_bstrSmilId = QStringLiteral("par_1");
    clip.m_bstrMediaType = QStringLiteral("audio/mpeg");
    clip.m_nClipBegin = 1000;
    clip.m_nClipEnd = 2500;
    clip.m_nOffset = 200;
    clip.m_nPosition = 90000;
    clip.m_nBuffer = 3;
    clip.m_dwMarkType = 0x20;
    clip.m_nFlags = 1;
    clip.m_nCodec = 1;
    clip.m_dwFormat[0] = 22050;
    clip.m_dwFormat[1] = 0;
    clip.m_dwFormat[2] = 32;
    clip.m_dwFormat[3] = 3;
    return clip;
}

// A field added to AUDIOINFO has to be added here as well, or the copy tests will not notice when
// it gets lost.
void ExpectSameFields(const AUDIOINFO& a, const AUDIOINFO& b)
{
    EXPECT_EQ(a.m_bstrSrc, b.m_bstrSrc);
    EXPECT_EQ(a.m_bstrSmilId, b.m_bstrSmilId);
    EXPECT_EQ(a.m_bstrMediaType, b.m_bstrMediaType);
    EXPECT_EQ(a.m_nClipBegin, b.m_nClipBegin);
    EXPECT_EQ(a.m_nClipEnd, b.m_nClipEnd);
    EXPECT_EQ(a.m_nOffset, b.m_nOffset);
    EXPECT_EQ(a.m_nPosition, b.m_nPosition);
    EXPECT_EQ(a.m_nBuffer, b.m_nBuffer);
    EXPECT_EQ(a.m_dwMarkType, b.m_dwMarkType);
    EXPECT_EQ(a.m_nFlags, b.m_nFlags);
    EXPECT_EQ(a.m_nCodec, b.m_nCodec);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a.m_dwFormat[i], b.m_dwFormat[i]) << i;
}

TEST(AudioInfo, NewClipHasTheInitialValues)
{
    const AUDIOINFO clip;
    EXPECT_TRUE(clip.m_bstrSrc.isEmpty());
    EXPECT_EQ(clip.m_nBuffer, -1);
    EXPECT_EQ(clip.m_nClipBegin, 0);
    EXPECT_EQ(clip.m_dwMarkType, 0u);
    EXPECT_EQ(clip.m_nCodec, 0);
    EXPECT_EQ(clip.m_dwFormat[3], 0u);
    const LABELINFO label;
    EXPECT_EQ(label.m_audio.m_nBuffer, -1);
    const TEXTINFO text;
    EXPECT_TRUE(text.m_bstrSrc.isEmpty() && text.m_bstrId.isEmpty());
}

TEST(AudioInfo, Duration)
{
    struct
    {
        // An end before the begin counts as 0, as 3000..1000 shows. INT_MIN..INT_MAX spans
        // 4294967295, more than an int holds, so the result is held at INT_MAX.
        int begin, end, duration;
    } rows[] = {{1000, 2500, 1500}, {0, 0, 0}, {2000, 2000, 0}, {3000, 1000, 0}, {INT_MIN, INT_MAX, INT_MAX}};
    for (const auto& row : rows)
    {
        AUDIOINFO clip;
        clip.m_nClipBegin = row.begin;
        clip.m_nClipEnd = row.end;
        EXPECT_EQ(clip.GetDuration(), row.duration) << row.begin << ".." << row.end;
    }
}

TEST(AudioInfo, SameFormat)
{
    AUDIOINFO pcm;
    pcm.m_nCodec = 0;
    pcm.m_dwFormat[0] = 22050;
    pcm.m_dwFormat[1] = 16;
    pcm.m_dwFormat[3] = 1;
    AUDIOINFO mp3;
    mp3.m_nCodec = 1;
    mp3.m_dwFormat[0] = 22050;
    mp3.m_dwFormat[1] = 16;
    mp3.m_dwFormat[3] = 1;
    // This copy and the next differ from pcm in one format value, 16 against 8 and 0 against 1, so
    // a comparison that left that value out would fail.
    AUDIOINFO pcmOtherSecond = pcm;
    pcmOtherSecond.m_dwFormat[1] = 8;
    AUDIOINFO pcmOtherThird = pcm;
    pcmOtherThird.m_dwFormat[2] = 1;
    // File and clip times play no part in the format: they differ here and the answer is still 1.
    AUDIOINFO sameAsPcm = pcm;
    sameAsPcm.m_bstrSrc = QStringLiteral("other.wav");
    sameAsPcm.m_nClipEnd = 99;

    EXPECT_EQ(pcm.SameFormat(mp3), 0);
    EXPECT_EQ(pcm.SameFormat(pcmOtherSecond), 0);
    EXPECT_EQ(pcm.SameFormat(pcmOtherThird), 0);
    EXPECT_EQ(pcm.SameFormat(sameAsPcm), 1);
    EXPECT_EQ(pcm.SameFormat(pcm), 1);
}

TEST(AudioInfo, DescribeWritesEveryFieldInDecimal)
{
    EXPECT_EQ(FilledClip().Describe(),
              QStringLiteral("Source file: /books/one/audio.mp3\nSmil ID: par_1\n"
                             "MediaType: audio/mpeg\nClip begin: 1000\nClip End: 2500\n"
                             "Buffer: 3\nPosition: 90000\nOffset: 200\nMark Type: 32\n"));
    // Texts holding placeholders stay as they are.
    AUDIOINFO clip;
    // Filling the text by one arg() call after another would replace the %2 and %1 that come from
    // the file name.
    clip.m_bstrSrc = QStringLiteral("%2%1.mp3");
    EXPECT_TRUE(clip.Describe().startsWith(QStringLiteral("Source file: %2%1.mp3\nSmil ID: \n")));
}

// Sets begin and end and leaves the rest as in a new clip. Add takes over the unique_ptr, so the
// list owns the records.
CAudioInfoList ListOf(std::initializer_list<std::pair<int, int>> ranges)
{
    CAudioInfoList list;
    for (const auto& [begin, end] : ranges)
    {
        auto clip = std::make_unique<AUDIOINFO>();
        clip->m_nClipBegin = begin;
        clip->m_nClipEnd = end;
        list.Add(std::move(clip));
    }
    return list;
}

TEST(AudioInfoList, TotalDurationCountsEmptyAndReversedClipsAsZero)
{
    EXPECT_EQ(ListOf({}).GetTotalDuration(), 0);
    // 1000 + 0 + 0 + 250 gives 1250; the reversed clip, counted as it stands, would take 800 off.
    EXPECT_EQ(ListOf({{0, 1000}, {500, 500}, {900, 100}, {2000, 2250}}).GetTotalDuration(), 1250);
    // The sum is made in 64 bits and clamped.
    EXPECT_EQ(ListOf({{0, INT_MAX}, {0, INT_MAX}}).GetTotalDuration(), INT_MAX);
}

// The lists copy their records, every field of them, and share none.
TEST(AudioInfoList, AssignmentCopiesTheClips)
{
    CAudioInfoList source = ListOf({{0, 10}, {10, 30}});
    source.AddCopy(FilledClip());
    CAudioInfoList target = ListOf({{5, 6}, {7, 8}, {9, 10}});
    target = source;
    ASSERT_EQ(target.GetSize(), 3);
    ExpectSameFields(*target[2], FilledClip());
    // The filled clip lasts 1500 ms and goes from both lists, which leaves 10 + 20 = 30 for the
    // sums below.
    target.Take(2);
    source.Take(2);
    EXPECT_NE(target[0], source[0]);
    // Had the lists shared a record, target[0] would now end at 999 and be gone after DeleteAll.
    source.GetAt(0)->m_nClipEnd = 999;
    source.DeleteAll();
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ(target[0]->m_nClipEnd, 10);
    EXPECT_EQ(target.GetTotalDuration(), 30);

    const CAudioInfoList copy(target);
    EXPECT_EQ(copy.GetTotalDuration(), 30);
    EXPECT_NE(copy[1], target[1]);
    CAudioInfoList filled;
    filled.AddCopy(FilledClip());
    const CAudioInfoList filledCopy(filled);
    ExpectSameFields(*filledCopy[0], FilledClip());

    // Assigning a list to itself must leave the records where they are: a list that emptied itself
    // before copying would have nothing left to copy. The address of the first clip shows that it
    // stayed.
    AUDIOINFO* first = target[0];
    CAudioInfoList& self = target;
    target = self;
    ASSERT_EQ(target.GetSize(), 2);
    EXPECT_EQ(target[0], first);
}

TEST(AudioInfoList, TakeMovesAClipWithoutDeletingIt)
{
    CAudioInfoList from = ListOf({{0, 10}, {10, 30}, {30, 60}});
    CAudioInfoList to;
    // The address is kept to prove that the very same record arrives in the other list, not a copy
    // with equal fields.
    AUDIOINFO* moved = from[1];
    to.Add(from.Take(1));
    EXPECT_EQ(from.GetSize(), 2);
    EXPECT_EQ(from.Find(moved), -1);
    ASSERT_EQ(to.GetSize(), 1);
    EXPECT_EQ(to[0], moved);
    EXPECT_EQ(to[0]->m_nClipEnd, 30);
    from.RemoveAt(0);
    EXPECT_EQ(from[0]->m_nClipBegin, 30);
    from.DeleteAll();
    // The second call finds an empty list and must do nothing.
    from.DeleteAll();
    EXPECT_EQ(from.GetSize(), 0);
}

TEST(TextInfoList, OwnsAndCopiesItsReferences)
{
    CTextInfoList list;
    TEXTINFO text;
    text.m_bstrSrc = QStringLiteral("/books/one/text.xml");
    text.m_bstrId = QStringLiteral("p_1");
    list.AddCopy(text);
    CTextInfoList copy;
    copy = list;
    // The change and the deletion come after the copy, so p_1 survives only if the copy has a
    // record of its own.
    list.GetAt(0)->m_bstrId = QStringLiteral("changed");
    list.DeleteAll();
    ASSERT_EQ(copy.GetSize(), 1);
    EXPECT_EQ(copy[0]->m_bstrId, QStringLiteral("p_1"));
}
} // namespace
