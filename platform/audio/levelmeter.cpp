/*
 * Turns each window of interleaved samples into per-channel peak, RMS and held peak. The sums are
 * made in local arrays before the mutex is tried, so the lock covers only the store.
 */
#include "platform/audio/levelmeter.h"

#include <algorithm>
#include <cmath>

void CLevelMeter::Feed(const float* pInterleaved, int64_t nFrames, int nChannels)
{
    if (nFrames <= 0 || nChannels <= 0)
        return;
    const int nMetered = std::min(nChannels, kMaxChannels);
    std::array<float, kMaxChannels> peaks{};
    std::array<double, kMaxChannels> sums{};
    for (int64_t i = 0; i < nFrames; ++i)
        for (int c = 0; c < nMetered; ++c)
        {
            const float v = pInterleaved[i * nChannels + c];
            peaks[c] = std::max(peaks[c], std::fabs(v));
            sums[c] += static_cast<double>(v) * v;
        }
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // A changed channel count also drops the held peaks, which belonged to the old layout.
    if (m_nChannels != nMetered)
    {
        m_levels.fill(SChannelLevel());
        m_nChannels = nMetered;
    }
    for (int c = 0; c < nMetered; ++c)
    {
        m_levels[c].fPeak = peaks[c];
        // Samples 0.5 and -0.5 sum to 0.5 when squared; over 2 frames that gives sqrt(0.25) = 0.5.
        m_levels[c].fRms = static_cast<float>(std::sqrt(sums[c] / static_cast<double>(nFrames)));
        m_levels[c].fPeakHold = std::max(m_levels[c].fPeakHold, peaks[c]);
    }
}

std::vector<SChannelLevel> CLevelMeter::Levels() const
{
    std::lock_guard lock(m_mutex);
    return std::vector<SChannelLevel>(m_levels.begin(), m_levels.begin() + m_nChannels);
}

void CLevelMeter::Reset()
{
    std::lock_guard lock(m_mutex);
    // The channel count stays, so Levels keeps its size and answers zeros until the next stored
    // window.
    m_levels.fill(SChannelLevel());
}
