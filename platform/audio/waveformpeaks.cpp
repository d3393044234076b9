#include "platform/audio/waveformpeaks.h"

#include "platform/audio/audiosource.h"
#include "platform/audio/pcmsource.h"

#include <algorithm>

std::vector<SPeak> CWaveformPeaks::Compute(const CPcmSource& source, int64_t nFirst, int64_t nFrames,
                                           int64_t nFramesPerPeak)
{
    const int nChannels = std::max(1, source.Channels());
    nFirst = std::clamp<int64_t>(nFirst, 0, source.Frames());
    nFrames = std::clamp<int64_t>(nFrames, 0, source.Frames() - nFirst);
    if (nFramesPerPeak <= 0 || nFrames == 0)
        return {};
    const int64_t nRuns = (nFrames + nFramesPerPeak - 1) / nFramesPerPeak;
    std::vector<SPeak> peaks(static_cast<size_t>(nRuns * nChannels));
    // Read whole runs at a time, about a second of audio per read.
    const int64_t nRunsPerRead = std::max<int64_t>(1, 65536 / nFramesPerPeak);
    std::vector<float> buffer(static_cast<size_t>(nRunsPerRead * nFramesPerPeak * nChannels));
    for (int64_t nRun = 0; nRun < nRuns; nRun += nRunsPerRead)
    {
        const int64_t nStart = nFirst + nRun * nFramesPerPeak;
        const int64_t nWant = std::min(nRunsPerRead * nFramesPerPeak, nFirst + nFrames - nStart);
        const int64_t nGot = source.Read(nStart, nWant, buffer.data());
        for (int64_t r = 0; r * nFramesPerPeak < nGot; ++r)
        {
            const int64_t nFrom = r * nFramesPerPeak;
            const int64_t nTo = std::min(nGot, nFrom + nFramesPerPeak);
            for (int c = 0; c < nChannels; ++c)
            {
                float fMin = buffer[nFrom * nChannels + c], fMax = fMin;
                for (int64_t i = nFrom + 1; i < nTo; ++i)
                {
                    const float v = buffer[i * nChannels + c];
                    fMin = std::min(fMin, v);
                    fMax = std::max(fMax, v);
                }
                peaks[static_cast<size_t>((nRun + r) * nChannels + c)] = {fMin, fMax};
            }
        }
        if (nGot < nWant)
            break;
    }
    return peaks;
}

void CPeakSummary::Append(const float* pInterleaved, int64_t nFrames, int nChannels)
{
    nChannels = std::max(1, nChannels);
    for (int64_t f = 0; f < nFrames; ++f, ++m_nFrames)
    {
        const size_t nBlock = static_cast<size_t>(m_nFrames / kBlockFrames);
        if (nBlock == m_mins.size())
        {
            m_mins.push_back(pInterleaved[f * nChannels]);
            m_maxs.push_back(pInterleaved[f * nChannels]);
        }
        for (int c = 0; c < nChannels; ++c)
        {
            const float v = pInterleaved[f * nChannels + c];
            m_mins[nBlock] = std::min(m_mins[nBlock], v);
            m_maxs[nBlock] = std::max(m_maxs[nBlock], v);
        }
    }
}

void CPeakSummary::Extend(int64_t nFirstBlock, int64_t nEndBlock, float& fLo, float& fHi) const
{
    nFirstBlock = std::max<int64_t>(0, nFirstBlock);
    nEndBlock = std::min<int64_t>(nEndBlock, static_cast<int64_t>(m_mins.size()));
    for (int64_t b = nFirstBlock; b < nEndBlock; ++b)
    {
        fLo = std::min(fLo, m_mins[static_cast<size_t>(b)]);
        fHi = std::max(fHi, m_maxs[static_cast<size_t>(b)]);
    }
}

std::shared_ptr<const CPeakSummary> CPeakSummary::Of(const CAudioSource& source)
{
    auto& slot = source.SummarySlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.pSummary)
        return slot.pSummary;
    auto summary = std::make_shared<CPeakSummary>();
    const int nChannels = std::max(1, source.Channels());
    constexpr int64_t kChunk = 64 * kBlockFrames;
    std::vector<float> buffer(static_cast<size_t>(kChunk * nChannels));
    for (int64_t nFrame = 0; nFrame < source.Frames(); nFrame += kChunk)
    {
        int64_t nGot = 0;
        {
            // One chunk at a time, so playback reading the same source waits for one chunk at most.
            std::lock_guard<std::mutex> readLock(source.ReadLock());
            nGot = const_cast<CAudioSource&>(source).Read(nFrame, buffer.data(),
                                                          std::min(kChunk, source.Frames() - nFrame));
        }
        if (nGot <= 0)
            break;
        summary->Append(buffer.data(), nGot, nChannels);
    }
    slot.pSummary = summary;
    return summary;
}

void CPeakSummary::Attach(const CAudioSource& source, std::shared_ptr<const CPeakSummary> pSummary)
{
    auto& slot = source.SummarySlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.pSummary = std::move(pSummary);
}
