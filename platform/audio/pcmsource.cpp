/*
 * Serves reads by copying interleaved floats from memory the source points to but does not own.
 */
#include "platform/audio/pcmsource.h"

#include <algorithm>
#include <cstring>

int64_t CMemoryPcmSource::Read(int64_t nFrame, int64_t nCount, float* pOut) const
{
    if (nFrame < 0 || nFrame >= m_nFrames || nCount <= 0)
        return 0;
    // Of 100 frames, asking for 50 at 80 gives 20; the rest of pOut stays untouched.
    const int64_t n = std::min(nCount, m_nFrames - nFrame);
    std::memcpy(pOut, m_pSamples + nFrame * m_nChannels,
                static_cast<size_t>(n * m_nChannels) * sizeof(float));
    return n;
}
