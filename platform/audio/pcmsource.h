#pragma once

#include <cstdint>

// Read access to uncompressed audio for the analysis and encoding helpers: frames (one sample per channel)
// as interleaved floats in [-1, 1]. Engine buffers, WAV files and generated signals implement it.
class CPcmSource
{
public:
    virtual ~CPcmSource() = default;
    virtual int Rate() const = 0;
    virtual int Channels() const = 0;
    virtual int64_t Frames() const = 0;
    // Reads up to nCount frames starting at nFrame into pOut (room for nCount * Channels() floats);
    // answers the frames read, 0 at or past the end.
    virtual int64_t Read(int64_t nFrame, int64_t nCount, float* pOut) const = 0;
};

// A source over interleaved samples held in memory (generated signals, small clips).
class CMemoryPcmSource : public CPcmSource
{
public:
    CMemoryPcmSource(const float* pSamples, int64_t nFrames, int nRate, int nChannels)
        : m_pSamples(pSamples), m_nFrames(nFrames), m_nRate(nRate), m_nChannels(nChannels)
    {
    }
    int Rate() const override { return m_nRate; }
    int Channels() const override { return m_nChannels; }
    int64_t Frames() const override { return m_nFrames; }
    int64_t Read(int64_t nFrame, int64_t nCount, float* pOut) const override;

private:
    const float* m_pSamples;
    int64_t m_nFrames;
    int m_nRate;
    int m_nChannels;
};
