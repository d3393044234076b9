#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CPcmSource;
class CAudioSource;

struct SPeak
{
    float fMin = 0.0f;
    float fMax = 0.0f;
};

// Peak data for drawing a waveform: the smallest and largest sample of each run of frames, per channel.
class CWaveformPeaks
{
public:
    // Peaks of [first, first + frames) in runs of framesPerPeak; the result holds one SPeak per run and
    // channel, interleaved by channel (run 0 channel 0, run 0 channel 1, ...).
    static std::vector<SPeak> Compute(const CPcmSource& source, int64_t nFirst, int64_t nFrames,
                                      int64_t nFramesPerPeak);
};

// The smallest and largest sample (over all channels) of each block of a source, kept so that a waveform
// column of any width reads the summary instead of the samples. Built once per source, in frame order.
class CPeakSummary
{
public:
    static constexpr int64_t kBlockFrames = 256;

    // Adds the next frames (interleaved); the last block stays open until more frames come.
    void Append(const float* pInterleaved, int64_t nFrames, int nChannels);
    int64_t Frames() const { return m_nFrames; }
    // Widens lo and hi by the blocks [firstBlock, endBlock).
    void Extend(int64_t nFirstBlock, int64_t nEndBlock, float& fLo, float& fHi) const;

    // The summary of a whole source: built on first use by reading the source once (a recording hands over
    // the one it built while writing). Thread-safe; reads take the source's ReadLock.
    static std::shared_ptr<const CPeakSummary> Of(const CAudioSource& source);
    static void Attach(const CAudioSource& source, std::shared_ptr<const CPeakSummary> pSummary);

private:
    std::vector<float> m_mins;
    std::vector<float> m_maxs;
    int64_t m_nFrames = 0;
};
