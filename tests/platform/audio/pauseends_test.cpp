// Pause ends on spoken audio: espeak-ng sentences joined by silences of known lengths (the benchmarks' own
// material), searched pause by pause through the engine as a WAV and as an MP3 of it. The true end of a
// silence is the first sample of the next sentence's sound.
#include "bench/speechaudio.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/audiosource.h"
#include "platform/audio/mp3encoder.h"
#include "platform/audio/pcmsource.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
// A WAV file read through the engine's own source.
class CWavPcm : public CPcmSource
{
public:
    explicit CWavPcm(const QString& path) { CWavSource::Open(path, m_pSource); }
    int Rate() const override { return m_pSource->SampleRate(); }
    int Channels() const override { return m_pSource->Channels(); }
    int64_t Frames() const override { return m_pSource->Frames(); }
    int64_t Read(int64_t nFrame, int64_t nCount, float* pOut) const override
    {
        return m_pSource->Read(nFrame, pOut, nCount);
    }

private:
    std::shared_ptr<CWavSource> m_pSource;
};
} // namespace

TEST(PauseEnds, NinetyNinePercentOfTheEndsOfSpeechPausesLieWithinTenMsOfTheSound)
{
    const QString folder = MakeTestFolder(QStringLiteral("pause-ends"));
    const QString wav = SpeechWav(folder + QStringLiteral("/speech.wav"), 240);
    ASSERT_FALSE(wav.isEmpty()) << "espeak-ng did not run";
    const std::vector<SSpeechSilence> silences = SpeechSilences(wav);
    ASSERT_GT(silences.size(), 40u);
    const QString mp3 = folder + QStringLiteral("/speech.mp3");
    SMp3Settings settings;
    settings.BitRate = 32;
    settings.ResampleRate = 22050;
    ASSERT_TRUE(CMp3Encoder::Encode(CWavPcm(wav), mp3, settings));

    // An MP3 at 32 kbit/s softens the quietest onsets ("h"): its ends may come later, though not by much.
    const struct
    {
        QString path;
        int nWorstMs;
        int nWithinPercent; // of the ends within 10 ms, at least
    } files[] = {{wav, 10, 99}, {mp3, 20, 97}};
    for (const auto& [path, nAllowedMs, nWithinPercent] : files)
    {
        SCOPED_TRACE(path.toStdString());
        STestEngine e(std::make_unique<CManualClockDevice>(), QStringLiteral("pause-ends-engine"));
        const int id = e.Load(path);
        std::vector<int> ends;
        ASSERT_EQ(e.engine->SetPosition(id, 0), kAudioOk);
        while (ends.size() < 1000 && e.engine->NextPause(id, 0, 60000) == kAudioOk)
            ends.push_back(e.Position(id));
        // Every silence between sentences is found (pauses within a sentence come as well); its end is the
        // first one at or after its begin.
        int nWithin = 0;
        int nWorstMs = 0;
        for (const SSpeechSilence& silence : silences)
        {
            const int nBeginMs = static_cast<int>(silence.nBegin * 1000 / 22050);
            const int nTruthMs = static_cast<int>((silence.nEnd * 1000 + 11025) / 22050);
            const auto end = std::lower_bound(ends.begin(), ends.end(), nBeginMs);
            ASSERT_TRUE(end != ends.end() && *end <= nTruthMs + 100)
                << "the silence ending at " << nTruthMs << " ms";
            const int nOffMs = std::abs(*end - nTruthMs);
            nWorstMs = std::max(nWorstMs, nOffMs);
            if (nOffMs <= 10)
                ++nWithin;
        }
        EXPECT_GE(nWithin * 100, static_cast<int>(silences.size()) * nWithinPercent)
            << nWithin << " of " << silences.size() << " ends within 10 ms, the worst " << nWorstMs
            << " ms off";
        EXPECT_LE(nWorstMs, nAllowedMs);
    }
}
