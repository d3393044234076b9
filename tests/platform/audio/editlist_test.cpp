/*
 * Checks that an edit list joins, cuts and slices the right frames, using ramps whose sample
 * values name their own position. The parameterised test applies one edit to a five-frame ramp and
 * compares the whole result, while two single tests cover the merging of segments and the spread
 * of mono into stereo.
 */
#include "platform/audio/audiosource.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Frame n of a ramp holds base + n, so a read shows exactly which source frames an edit list joined.
class CRampSource : public CAudioSource
{
public:
    CRampSource(int64_t frames, float base) : m_frames(frames), m_base(base) {}
    int64_t Frames() const override { return m_frames; }
    int Channels() const override { return 1; }
    int SampleRate() const override { return 1000; }
    int64_t Read(int64_t start, float* out, int64_t count) override
    {
        // A read across the end is shortened: Read(3, out, 5) on five frames writes two and
        // returns 2.
        count = std::min(count, m_frames - start);
        for (int64_t i = 0; i < count; ++i)
            out[i] = m_base + static_cast<float>(start + i);
        return count;
    }

private:
    int64_t m_frames;
    float m_base;
};

std::vector<float> ReadAll(const CEditList& list)
{
    std::vector<float> v(static_cast<size_t>(list.Frames()));
    list.Read(0, v.data(), list.Frames(), 1);
    return v;
}

CEditList Ramp(int64_t frames, float base)
{
    CEditList l;
    l.Append(SSegment{std::make_shared<CRampSource>(frames, base), 0, frames});
    return l;
}
} // namespace

struct SEditCase
{
    const char* name;
    int op; // 0 insert, 1 erase, 2 slice
    int64_t pos;
    int64_t count;
    std::vector<float> expected;
};

class EditListTest : public ::testing::TestWithParam<SEditCase>
{
};

TEST_P(EditListTest, EditsJoinTheRightFrames)
{
    const SEditCase& c = GetParam();
    // Inserted ramps start at 100, so their frames cannot be mistaken for these.
    CEditList list = Ramp(5, 0.0f); // 0 1 2 3 4
    if (c.op == 0)
        list.Insert(c.pos, Ramp(c.count, 100.0f));
    else if (c.op == 1)
        list.Erase(c.pos, c.count);
    else
        list = list.Slice(c.pos, c.count);
    EXPECT_EQ(ReadAll(list), c.expected);
    EXPECT_EQ(list.Frames(), static_cast<int64_t>(c.expected.size()));
}

// A position of -3 with a count of 2 erases frames 0 and 1: the start moves to 0 and the count
// stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditListTest,
    ::testing::Values(SEditCase{"InsertAtStart", 0, 0, 2, {100, 101, 0, 1, 2, 3, 4}},
                      SEditCase{"InsertInside", 0, 2, 1, {0, 1, 100, 2, 3, 4}},
                      SEditCase{"InsertBeyondEndAppends", 0, 99, 1, {0, 1, 2, 3, 4, 100}},
                      SEditCase{"EraseInside", 1, 1, 3, {0, 4}},
                      SEditCase{"EraseBeyondEndIsCut", 1, 3, 50, {0, 1, 2}},
                      SEditCase{"EraseNegativePositionFromStart", 1, -3, 2, {2, 3, 4}},
                      SEditCase{"SliceInside", 2, 1, 2, {1, 2}}, SEditCase{"SliceBeyondEnd", 2, 4, 10, {4}}),
    [](const ::testing::TestParamInfo<SEditCase>& info) { return std::string(info.param.name); });

TEST(EditList, SplicedStretchesOfOneSourceMergeBack)
{
    CEditList list = Ramp(10, 0.0f);
    // The slice has to be taken before the erase, which removes these frames from the list.
    CEditList cut = list.Slice(4, 3);
    list.Erase(4, 3);
    list.Insert(4, cut);
    // Frames 0-3, 4-6 and 7-9 are contiguous in one source, so three pieces become one segment
    // again.
    EXPECT_EQ(list.Segments().size(), 1u);
    EXPECT_EQ(ReadAll(list), (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(EditList, MonoSourceSpreadsOverStereoReads)
{
    CEditList list = Ramp(3, 0.0f);
    std::vector<float> v(6);
    // Counts are in frames, so three stereo frames fill six floats.
    ASSERT_EQ(list.Read(0, v.data(), 3, 2), 3);
    EXPECT_EQ(v, (std::vector<float>{0, 0, 1, 1, 2, 2}));
}
