/*
 * Builds repeatable test audio in memory, stretch after stretch, as a 440 Hz sine or silence with
 * optional noise over both.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// Generated test signals: stretches of tone and silence, mono or interleaved stereo floats.
struct SStretch
{
    int nMs;
    bool bTone;
};

inline std::vector<float> MakeSignal(const std::vector<SStretch>& stretches, int nRate, int nChannels = 1,
                                     float fAmplitude = 0.5f, float fNoise = 0.0f)
{
    std::vector<float> samples;
    uint32_t nSeed = 12345;
    // Runs on across stretches, so a tone's phase follows its place in the whole signal.
    int64_t nFrame = 0;
    for (const auto& s : stretches)
    {
        // Rounds down per stretch: 1 ms at 44100 Hz gives 44 frames.
        const int64_t nCount = static_cast<int64_t>(s.nMs) * nRate / 1000;
        for (int64_t i = 0; i < nCount; ++i, ++nFrame)
        {
            nSeed = nSeed * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly and scale to -1 up to just below 1.
            const float fHiss = fNoise * (static_cast<float>(nSeed >> 8) / 8388608.0f - 1.0f);
            const float v =
                s.bTone ? fAmplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 *
                                                                   static_cast<double>(nFrame) / nRate))
                        : 0.0f;
            for (int c = 0; c < nChannels; ++c)
                samples.push_back(v + fHiss);
        }
    }
    return samples;
}
