#pragma once

#include <cstdint>
#include <vector>

class CPcmSource;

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
