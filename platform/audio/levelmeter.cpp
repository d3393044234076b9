#include "platform/audio/levelmeter.h"

#include <algorithm>
#include <cmath>

void CLevelMeter::Feed(const float* pInterleaved, int64_t nFrames, int nChannels)
{
    if (nFrames <= 0 || nChannels <= 0)
        return;
    std::vector<SChannelLevel> window(static_cast<size_t>(nChannels));
    std::vector<double> sums(static_cast<size_t>(nChannels), 0.0);
    for (int64_t i = 0; i < nFrames; ++i)
        for (int c = 0; c < nChannels; ++c)
        {
            const float v = pInterleaved[i * nChannels + c];
            window[c].fPeak = std::max(window[c].fPeak, std::fabs(v));
            sums[c] += static_cast<double>(v) * v;
        }
    std::lock_guard lock(m_mutex);
    if (m_levels.size() != window.size())
        m_levels.assign(window.size(), SChannelLevel());
    for (int c = 0; c < nChannels; ++c)
    {
        m_levels[c].fPeak = window[c].fPeak;
        m_levels[c].fRms = static_cast<float>(std::sqrt(sums[c] / static_cast<double>(nFrames)));
        m_levels[c].fPeakHold = std::max(m_levels[c].fPeakHold, window[c].fPeak);
    }
}

std::vector<SChannelLevel> CLevelMeter::Levels() const
{
    std::lock_guard lock(m_mutex);
    return m_levels;
}

void CLevelMeter::Reset()
{
    std::lock_guard lock(m_mutex);
    for (auto& level : m_levels)
        level = SChannelLevel();
}
