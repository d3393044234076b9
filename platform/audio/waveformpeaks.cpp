#include "platform/audio/waveformpeaks.h"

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
