#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

struct SChannelLevel
{
    float fPeak = 0.0f;     // largest magnitude of the last window, 0 to 1
    float fRms = 0.0f;      // RMS of the last window, 0 to 1
    float fPeakHold = 0.0f; // largest magnitude since the last reset
};

// Levels of the audio passing through the engine (played or recorded), per channel, for the meter window.
// The device thread feeds it without waiting or allocating; the user-interface thread reads it.
class CLevelMeter
{
public:
    static constexpr int kMaxChannels = 8; // channels beyond these are not metered

    // A window that finds the levels being read is dropped rather than waited for.
    void Feed(const float* pInterleaved, int64_t nFrames, int nChannels);
    std::vector<SChannelLevel> Levels() const;
    // Clears the levels and the held peaks.
    void Reset();

private:
    mutable std::mutex m_mutex;
    std::array<SChannelLevel, kMaxChannels> m_levels{};
    int m_nChannels = 0;
};
