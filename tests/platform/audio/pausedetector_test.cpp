#include "platform/audio/pausedetector.h"

#include "platform/audio/pcmsource.h"
#include "tests/platform/audio/signals.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kRate = 44100;
constexpr int64_t kTolerance = kRate / 100; // 10 ms

int64_t Frames(int nMs)
{
    return static_cast<int64_t>(nMs) * kRate / 1000;
}

// Tone, then silences of 400, 900 and 2000 ms between tones; each pause's begin and end in ms.
struct SExpected
{
    int nBeginMs, nEndMs;
};
const std::vector<SStretch> kLayout = {{1000, true}, {400, false},  {1200, true}, {900, false},
                                       {800, true},  {2000, false}, {1500, true}};
const SExpected kPause400{1000, 1400}, kPause900{2600, 3500}, kPause2000{4300, 6300};
} // namespace

TEST(PauseDetector, FindsEachPauseAtEachLevel)
{
    for (const float fNoise : {0.0f, 0.003f}) // digital silence, and hiss about -50 dBFS
    {
        const auto samples = MakeSignal(kLayout, kRate, 1, 0.5f, fNoise);
        const CMemoryPcmSource source(samples.data(), static_cast<int64_t>(samples.size()), kRate, 1);
        const CPauseDetector detector(source, SPauseParameters());
        struct Row
        {
            int nLevel;
            std::vector<SExpected> expected;
        } rows[] = {
            {0, {kPause400, kPause900, kPause2000}},
            {1, {kPause900, kPause2000}},
            {2, {kPause2000}},
        };
        for (const auto& row : rows)
        {
            std::vector<SPause> found;
            for (int64_t nPos = 0; found.size() < 20;)
            {
                const auto pause = detector.Next(nPos, row.nLevel, Frames(60000));
                if (!pause)
                    break;
                found.push_back(*pause);
                nPos = pause->nEnd;
            }
            ASSERT_EQ(found.size(), row.expected.size()) << "level " << row.nLevel << " noise " << fNoise;
            for (size_t i = 0; i < found.size(); ++i)
            {
                EXPECT_NEAR(found[i].nBegin, Frames(row.expected[i].nBeginMs), kTolerance) << row.nLevel;
                EXPECT_NEAR(found[i].nEnd, Frames(row.expected[i].nEndMs), kTolerance) << row.nLevel;
            }

            // Backwards from the end the same pauses come in reverse order.
            std::vector<SPause> back;
            for (int64_t nPos = source.Frames(); back.size() < 20;)
            {
                const auto pause = detector.Prior(nPos, row.nLevel, Frames(60000));
                if (!pause)
                    break;
                back.insert(back.begin(), *pause);
                nPos = pause->nEnd;
            }
            ASSERT_EQ(back.size(), found.size()) << "level " << row.nLevel;
            for (size_t i = 0; i < back.size(); ++i)
                EXPECT_NEAR(back[i].nEnd, found[i].nEnd, kTolerance);
        }
    }
}

TEST(PauseDetector, WindowsPositionsAndPhrases)
{
    const auto samples = MakeSignal(kLayout, kRate);
    const CMemoryPcmSource source(samples.data(), static_cast<int64_t>(samples.size()), kRate, 1);
    const CPauseDetector detector(source, SPauseParameters());

    // A pause beginning beyond the window is not found.
    EXPECT_FALSE(detector.Next(0, 0, Frames(900)));
    EXPECT_TRUE(detector.Next(0, 0, Frames(1100)));
    // From inside a silence the next pause is that silence (its end lies ahead).
    const auto inside = detector.Next(Frames(3000), 0, Frames(1000));
    ASSERT_TRUE(inside);
    EXPECT_NEAR(inside->nEnd, Frames(3500), kTolerance);
    // Prior from the end of a pause skips that pause.
    const auto prior = detector.Prior(Frames(kPause900.nEndMs), 0, Frames(60000));
    ASSERT_TRUE(prior);
    EXPECT_NEAR(prior->nEnd, Frames(kPause400.nEndMs), kTolerance);
    EXPECT_FALSE(detector.Prior(Frames(1200), 0, Frames(60000)));
    EXPECT_FALSE(detector.Prior(Frames(3000), 0, Frames(200)));

    // The phrase from the start of a tone runs to the next pause.
    const SPause phrase = detector.Phrase(Frames(1400), 0, Frames(60000));
    EXPECT_EQ(phrase.nBegin, Frames(1400));
    EXPECT_NEAR(phrase.nEnd, Frames(2600), kTolerance);
    // Without a pause in the window the phrase is the window.
    EXPECT_EQ(detector.Phrase(Frames(100), 0, Frames(500)).nEnd, Frames(600));

    // Start of sound after a position inside a silence, within a window.
    const auto sound = detector.SoundStart(Frames(4500), Frames(2000), 330);
    ASSERT_TRUE(sound);
    EXPECT_NEAR(*sound, Frames(6300), kTolerance);
    EXPECT_FALSE(detector.SoundStart(Frames(4500), Frames(1500), 330));
}

namespace
{
// A source that counts the frames asked of it, so a search can be shown to stay in its window.
class CCountingSource : public CMemoryPcmSource
{
public:
    using CMemoryPcmSource::CMemoryPcmSource;
    int64_t Read(int64_t nFrame, int64_t nCount, float* pOut) const override
    {
        m_nRead += nCount;
        return CMemoryPcmSource::Read(nFrame, nCount, pOut);
    }
    mutable int64_t m_nRead = 0;
};
} // namespace

TEST(PauseDetector, ASearchOnAudioWithoutPausesStopsAtItsWindow)
{
    // A minute of continuous tone; searches from its middle with windows of 1 and 5 seconds.
    const auto samples = MakeSignal({{60000, true}}, kRate);
    for (const int nWindowMs : {1000, 5000})
    {
        const CCountingSource source(samples.data(), static_cast<int64_t>(samples.size()), kRate, 1);
        const CPauseDetector detector(source, SPauseParameters());
        // Reading may reach beyond the window by the longest pause of the level on either side, no further.
        const int64_t nLimit = Frames(nWindowMs + 2 * 1500 + 100);
        for (int nLevel = 0; nLevel < 3; ++nLevel)
        {
            source.m_nRead = 0;
            EXPECT_FALSE(detector.Next(Frames(30000), nLevel, Frames(nWindowMs)));
            EXPECT_LE(source.m_nRead, nLimit) << "next, window " << nWindowMs << " level " << nLevel;
            source.m_nRead = 0;
            EXPECT_FALSE(detector.Prior(Frames(30000), nLevel, Frames(nWindowMs)));
            EXPECT_LE(source.m_nRead, nLimit) << "prior, window " << nWindowMs << " level " << nLevel;
        }
    }
}

TEST(PauseDetector, TheEndOfAPauseIsWhereASwellingSoundBegins)
{
    // A second of silence, then a quiet tone (-29 dBFS) that swells over 60 ms, as a soft spoken onset does:
    // a 5 ms window reaches the threshold only some 11 ms after the sound began.
    constexpr int kOnsetMs = 1000;
    constexpr int kSwellMs = 60;
    for (const float fNoise : {0.0f, 0.003f})
    {
        const std::vector<SStretch> layout = {{kOnsetMs, false}, {800, true}};
        std::vector<float> samples = MakeSignal(layout, kRate, 1, 0.05f);
        const std::vector<float> hiss = MakeSignal(layout, kRate, 1, 0.0f, fNoise);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const int64_t nIn = static_cast<int64_t>(i) - Frames(kOnsetMs);
            if (nIn >= 0 && nIn < Frames(kSwellMs))
                samples[i] *= static_cast<float>(nIn) / static_cast<float>(Frames(kSwellMs));
            samples[i] += hiss[i];
        }
        const CMemoryPcmSource source(samples.data(), static_cast<int64_t>(samples.size()), kRate, 1);
        const CPauseDetector detector(source, SPauseParameters());
        const int64_t nAllowed = Frames(8);
        const auto next = detector.Next(0, 0, Frames(60000));
        ASSERT_TRUE(next) << fNoise;
        EXPECT_NEAR(next->nEnd, Frames(kOnsetMs), nAllowed) << fNoise;
        const auto prior = detector.Prior(source.Frames(), 0, Frames(60000));
        ASSERT_TRUE(prior) << fNoise;
        EXPECT_NEAR(prior->nEnd, Frames(kOnsetMs), nAllowed) << fNoise;
        const auto sound = detector.SoundStart(Frames(500), Frames(1000), 330);
        ASSERT_TRUE(sound) << fNoise;
        EXPECT_NEAR(*sound, Frames(kOnsetMs), nAllowed) << fNoise;
    }
}
