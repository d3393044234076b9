/*
 * Runs three small audio helpers on hand-made input: level metering per channel, lowest and
 * highest sample per run of frames, and the descriptions of the encoders. Sample buffers are
 * interleaved, while the lengths passed along with them count frames, so a stereo buffer holds
 * twice as many floats as its stated length.
 */
#include "platform/audio/encoderlist.h"
#include "platform/audio/levelmeter.h"
#include "platform/audio/pcmsource.h"
#include "platform/audio/waveformpeaks.h"

#include "tests/platform/audio/signals.h"

#include <gtest/gtest.h>

TEST(LevelMeter, PeakAndRmsPerChannelAndReset)
{
    // Left a sine of amplitude 0.5, right silent.
    const auto mono = MakeSignal({{100, true}}, 44100);
    std::vector<float> stereo;
    for (float v : mono)
        stereo.insert(stereo.end(), {v, 0.0f});
    CLevelMeter meter;
    meter.Feed(stereo.data(), static_cast<int64_t>(mono.size()), 2);
    auto levels = meter.Levels();
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_NEAR(levels[0].fPeak, 0.5f, 1e-3);
    // The RMS of a sine is its amplitude divided by the square root of two, here about 0.354.
    EXPECT_NEAR(levels[0].fRms, 0.5f / std::sqrt(2.0f), 1e-3);
    EXPECT_EQ(levels[1].fPeak, 0.0f);

    // A quieter window lowers the level but not the held peak.
    std::vector<float> quiet(200, 0.1f);
    meter.Feed(quiet.data(), 100, 2);
    levels = meter.Levels();
    EXPECT_NEAR(levels[0].fPeak, 0.1f, 1e-6);
    EXPECT_NEAR(levels[0].fPeakHold, 0.5f, 1e-3);
    meter.Reset();
    EXPECT_EQ(meter.Levels()[0].fPeakHold, 0.0f);
}

TEST(WaveformPeaks, MinimumAndMaximumPerRunAndChannel)
{
    // Five stereo frames: left is 0.1, 0.3, -0.5, 0.2, -0.1 and right is -0.2, 0.0, 0.4, 0.9,
    // -0.3.
    const std::vector<float> samples = {0.1f, -0.2f, 0.3f, 0.0f, -0.5f, 0.4f, 0.2f, 0.9f, -0.1f, -0.3f};
    const CMemoryPcmSource source(samples.data(), 5, 44100, 2);
    const auto peaks = CWaveformPeaks::Compute(source, 0, 5, 2);
    // Runs of two frames split five frames into three, the last with a single frame, and two
    // channels make six entries. The index is run * 2 + channel, so entry 3 is the right channel
    // of frames 2 and 3: 0.4 to 0.9.
    ASSERT_EQ(peaks.size(), 6u);
    struct Row
    {
        size_t index;
        float fMin, fMax;
    } rows[] = {{0, 0.1f, 0.3f}, {1, -0.2f, 0.0f},  {2, -0.5f, 0.2f},
                {3, 0.4f, 0.9f}, {4, -0.1f, -0.1f}, {5, -0.3f, -0.3f}};
    for (const auto& row : rows)
    {
        EXPECT_FLOAT_EQ(peaks[row.index].fMin, row.fMin) << row.index;
        EXPECT_FLOAT_EQ(peaks[row.index].fMax, row.fMax) << row.index;
    }
    EXPECT_EQ(CWaveformPeaks::Compute(source, 1, 10, 4).size(), 2u) << "the range is clamped to the audio";
    EXPECT_TRUE(CWaveformPeaks::Compute(source, 0, 5, 0).empty());
}

TEST(EncoderList, TwoMp3EncodersAndAnUnavailableAmrWbPlus)
{
    SEncoderDescription description;
    for (int i : {CEncoderList::kMp3, CEncoderList::kMp3Vbr})
    {
        ASSERT_TRUE(CEncoderList::Describe(i, description));
        EXPECT_TRUE(description.bAvailable);
        EXPECT_TRUE(description.strName.contains("MP3"));
        EXPECT_GE(description.dwVersion1 >> 16, 3u);
    }
    // Describing an encoder that cannot be used still succeeds and reports that through the flag;
    // an index past the list is what fails.
    ASSERT_TRUE(CEncoderList::Describe(CEncoderList::kAmrWbPlus, description));
    EXPECT_FALSE(description.bAvailable);
    EXPECT_TRUE(CEncoderList::AmrWbPlusUnavailableText().contains("not available"));
    EXPECT_FALSE(CEncoderList::Describe(CEncoderList::kCount, description));
}
