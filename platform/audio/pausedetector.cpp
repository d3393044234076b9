#include "platform/audio/pausedetector.h"

#include "platform/audio/pcmsource.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int64_t kChunkBlocks = 2048;
// A search reads a short stretch first and doubles it while it finds nothing: stepping from pause to pause
// then reads little past each pause found.
constexpr int64_t kFirstChunkBlocks = 128;
// How far back from the first loud block the end of a silence is looked for, in blocks (40 ms): a quiet
// onset ("h", "th") can reach the threshold in a window between two blocks that each stay below it.
constexpr int64_t kRefineBlocks = 8;
// How far back from the crossing an onset is followed, in ms.
constexpr int64_t kOnsetBackMs = 10;
// An onset rises above the silence when a millisecond of it is louder than four times the floor and than a
// quarter of the threshold's RMS (a sixteenth of its mean square, -12 dB).
constexpr double kOverFloor = 4.0;
constexpr double kOfThreshold = 1.0 / 16.0;
} // namespace

CPauseDetector::CPauseDetector(const CPcmSource& source, const SPauseParameters& parameters)
    : m_source(source), m_parameters(parameters),
      m_nBlock(std::max<int64_t>(1, static_cast<int64_t>(source.Rate()) * kBlockMs / 1000))
{
}

int64_t CPauseDetector::MinBlocks(int nLevel) const
{
    const int nMs = m_parameters.nMinLengthMs[std::clamp(nLevel, 0, 2)];
    return std::max<int64_t>(1, (static_cast<int64_t>(nMs) + kBlockMs - 1) / kBlockMs);
}

int64_t CPauseDetector::BlockCount() const
{
    return (m_source.Frames() + m_nBlock - 1) / m_nBlock;
}

int64_t CPauseDetector::Quiet(int64_t nFirstBlock, int64_t nCount, int nThreshold, unsigned char* pFlags,
                              SChunk& chunk) const
{
    nCount = std::min(nCount, BlockCount() - nFirstBlock);
    if (nCount <= 0)
        return 0;
    const int nChannels = std::max(1, m_source.Channels());
    std::vector<float>& buffer = chunk.samples;
    buffer.resize(static_cast<size_t>(nCount * m_nBlock * nChannels));
    const int64_t nRead = m_source.Read(nFirstBlock * m_nBlock, nCount * m_nBlock, buffer.data());
    chunk.nFirst = nFirstBlock * m_nBlock;
    chunk.nFrames = std::max<int64_t>(0, nRead);
    // Compare the mean square with the squared threshold; samples are floats in [-1, 1].
    const double dLimit = static_cast<double>(nThreshold) / 32768.0;
    const float fLimit = static_cast<float>(dLimit * dLimit);
    for (int64_t b = 0; b < nCount; ++b)
    {
        const int64_t nFrom = b * m_nBlock;
        const int64_t nTo = std::min(nRead, nFrom + m_nBlock);
        if (nTo <= nFrom)
        {
            pFlags[b] = 1;
            continue;
        }
        const float* p = buffer.data() + nFrom * nChannels;
        const int64_t n = (nTo - nFrom) * nChannels;
        float fSum = 0.0f;
        for (int64_t i = 0; i < n; ++i)
            fSum += p[i] * p[i];
        pFlags[b] = fSum < fLimit * static_cast<float>(n) ? 1 : 0;
    }
    return nCount;
}

int64_t CPauseDetector::SilenceEnd(int64_t nFirstQuiet, int64_t nLoud, int nThreshold,
                                   const SChunk& chunk) const
{
    return Crossing(std::max(nFirstQuiet, nLoud - kRefineBlocks) * m_nBlock, nLoud * m_nBlock, nThreshold,
                    chunk);
}

int64_t CPauseDetector::Crossing(int64_t nAfter, int64_t nLoud, int nThreshold, const SChunk& chunk) const
{
    // Windows from nAfter + 1 to nLoud: the frames from nAfter + 1 to one block past nLoud.
    const int64_t nFirst = nAfter + 1;
    const int64_t nCount = nLoud + m_nBlock - nFirst;
    if (nAfter < 0 || nCount <= m_nBlock || nLoud + m_nBlock > m_source.Frames())
        return nLoud;
    const int nChannels = std::max(1, m_source.Channels());
    const float* p = nullptr;
    thread_local std::vector<float> own;
    if (nFirst >= chunk.nFirst && nFirst + nCount <= chunk.nFirst + chunk.nFrames)
    {
        p = chunk.samples.data() + (nFirst - chunk.nFirst) * nChannels;
    }
    else
    {
        own.resize(static_cast<size_t>(nCount * nChannels));
        if (m_source.Read(nFirst, nCount, own.data()) != nCount)
            return nLoud;
        p = own.data();
    }
    const double dLimit = static_cast<double>(nThreshold) / 32768.0;
    const double dNeed = dLimit * dLimit * static_cast<double>(m_nBlock * nChannels);
    const auto energy = [&](int64_t nFrame)
    {
        double d = 0.0;
        for (int c = 0; c < nChannels; ++c)
            d += static_cast<double>(p[nFrame * nChannels + c]) * p[nFrame * nChannels + c];
        return d;
    };
    double dSum = 0.0;
    for (int64_t i = 0; i < m_nBlock; ++i)
        dSum += energy(i);
    // The window starting at frame nFirst + w.
    for (int64_t w = 0; nFirst + w < nLoud; ++w)
    {
        if (dSum >= dNeed)
            return nFirst + OnsetBefore(w, p, nChannels, nThreshold);
        dSum += energy(w + m_nBlock) - energy(w);
    }
    // The loud block's own window is the first to reach the threshold.
    return nFirst + OnsetBefore(nLoud - nFirst, p, nChannels, nThreshold);
}

int64_t CPauseDetector::OnsetBefore(int64_t nCrossing, const float* p, int nChannels, int nThreshold) const
{
    // A window that reaches the threshold on a rising onset starts after the sound began: the onset is
    // followed back while the millisecond before it stays above the silence's own floor.
    const int64_t nStep = std::max<int64_t>(1, m_source.Rate() / 1000);
    const int64_t nLimit = std::max<int64_t>(0, nCrossing - m_source.Rate() * kOnsetBackMs / 1000);
    if (nCrossing - nLimit <= nStep)
        return nCrossing;
    const auto energy = [&](int64_t nFrom, int64_t nTo)
    {
        double d = 0.0;
        for (const float* q = p + nFrom * nChannels; q < p + nTo * nChannels; ++q)
            d += static_cast<double>(*q) * *q;
        return d;
    };
    // The floor: the quietest millisecond of the silence before the crossing.
    double dFloor = -1.0;
    for (int64_t f = 0; f + nStep <= nCrossing; f += nStep)
    {
        const double d = energy(f, f + nStep);
        if (dFloor < 0.0 || d < dFloor)
            dFloor = d;
    }
    const double dLimit = static_cast<double>(nThreshold) / 32768.0;
    const double dThresholdMs = dLimit * dLimit * static_cast<double>(nStep * nChannels);
    const double dRise = std::max(dFloor * kOverFloor, dThresholdMs * kOfThreshold);
    // Hiss near the threshold leaves no onset to follow.
    if (dRise >= dThresholdMs * 0.5)
        return nCrossing;
    int64_t nAt = nCrossing;
    double dBefore = energy(nAt - nStep, nAt);
    while (nAt - nStep > nLimit && dBefore > dRise)
    {
        --nAt;
        dBefore += energy(nAt - nStep, nAt - nStep + 1) - energy(nAt, nAt + 1);
    }
    return nAt;
}

std::optional<SPause> CPauseDetector::Next(int64_t nPosition, int nLevel, int64_t nWindow) const
{
    const int64_t nMin = MinBlocks(nLevel);
    const int64_t nTotal = BlockCount();
    nPosition = std::max<int64_t>(0, nPosition);
    const int64_t nLast = std::min(nTotal, (nPosition + std::max<int64_t>(0, nWindow)) / m_nBlock + 1);
    // Start a little before the position so that a silence the position lies in is measured in full.
    int64_t nBlock = std::max<int64_t>(0, nPosition / m_nBlock - nMin);
    int64_t nRunStart = -1;
    std::vector<unsigned char> flags(kChunkBlocks);
    thread_local SChunk chunk;
    int64_t nChunk = kFirstChunkBlocks;
    while (nBlock < nTotal)
    {
        // Sound past the window ends the search, so read no further than a pause beginning in it could
        // need; a silence already begun is followed to its end.
        const int64_t nWant =
            nRunStart >= 0 ? nChunk : std::clamp<int64_t>(nLast + nMin + 1 - nBlock, 1, nChunk);
        nChunk = std::min(kChunkBlocks, nChunk * 2);
        const int64_t nGot = Quiet(nBlock, nWant, m_parameters.nThreshold, flags.data(), chunk);
        for (int64_t i = 0; i < nGot; ++i)
        {
            const int64_t b = nBlock + i;
            if (nRunStart < 0 && b > nLast)
                return std::nullopt;
            if (flags[i])
            {
                if (nRunStart < 0)
                    nRunStart = b;
                continue;
            }
            if (nRunStart >= 0 && b - nRunStart >= nMin)
            {
                const int64_t nEnd = SilenceEnd(nRunStart, b, m_parameters.nThreshold, chunk);
                if (nEnd > nPosition)
                    return SPause{nRunStart * m_nBlock, nEnd};
            }
            nRunStart = -1;
        }
        nBlock += nGot;
        if (nGot == 0)
            break;
    }
    if (nRunStart >= 0 && nTotal - nRunStart >= nMin && m_source.Frames() > nPosition)
        return SPause{nRunStart * m_nBlock, m_source.Frames()};
    return std::nullopt;
}

std::optional<SPause> CPauseDetector::Prior(int64_t nPosition, int nLevel, int64_t nWindow) const
{
    const int64_t nMin = MinBlocks(nLevel);
    nPosition = std::min(nPosition, m_source.Frames());
    if (nPosition <= 0)
        return std::nullopt;
    const int64_t nEarliest = nPosition - std::max<int64_t>(0, nWindow);
    // Walk back block by block from the one before the block holding the frame before the position. A
    // silence reaching that block ends at the position (within a block) or after it, and is skipped.
    int64_t nBlock = (nPosition - 1) / m_nBlock - 1;
    bool bLeading = true;
    int64_t nRunEnd = -1;
    std::vector<unsigned char> flags(kChunkBlocks);
    thread_local SChunk chunk;
    // Sound before this block ends the search: a pause beginning there would end before the window.
    const int64_t nEarliestBlock = nEarliest / m_nBlock - 1;
    int64_t nChunk = kFirstChunkBlocks;
    while (nBlock >= 0)
    {
        int64_t nFirst = std::max<int64_t>(0, nBlock - nChunk + 1);
        nChunk = std::min(kChunkBlocks, nChunk * 2);
        if (nRunEnd < 0 && (!bLeading || nBlock >= nEarliestBlock))
            nFirst = std::max(nFirst, std::min(nBlock, nEarliestBlock));
        const int64_t nGot = Quiet(nFirst, nBlock - nFirst + 1, m_parameters.nThreshold, flags.data(), chunk);
        for (int64_t b = nFirst + nGot - 1; b >= nFirst; --b)
        {
            const bool bQuiet = flags[b - nFirst] != 0;
            if (bLeading)
            {
                if (bQuiet)
                    continue;
                bLeading = false;
            }
            if (nRunEnd < 0 && (b + 1) * m_nBlock < nEarliest)
                return std::nullopt;
            if (bQuiet)
            {
                if (nRunEnd < 0)
                    nRunEnd = b + 1;
                continue;
            }
            if (nRunEnd >= 0 && nRunEnd - (b + 1) >= nMin)
                return SPause{(b + 1) * m_nBlock, SilenceEnd(b + 1, nRunEnd, m_parameters.nThreshold, chunk)};
            nRunEnd = -1;
        }
        nBlock = nFirst - 1;
    }
    if (!bLeading && nRunEnd >= nMin)
        return SPause{0, SilenceEnd(0, nRunEnd, m_parameters.nThreshold, chunk)};
    return std::nullopt;
}

SPause CPauseDetector::Phrase(int64_t nPosition, int nLevel, int64_t nWindow) const
{
    SPause phrase{nPosition, std::min(m_source.Frames(), nPosition + std::max<int64_t>(0, nWindow))};
    if (auto next = Next(nPosition, nLevel, nWindow); next && next->nBegin >= nPosition)
        phrase.nEnd = next->nBegin;
    else if (next)
    {
        // The position lies inside a silence: the phrase is the sound that follows it.
        if (auto after = Next(next->nEnd, nLevel, nWindow))
            phrase.nEnd = after->nBegin;
    }
    return phrase;
}

std::optional<int64_t> CPauseDetector::SoundStart(int64_t nPosition, int64_t nWindow, int nThreshold) const
{
    nPosition = std::max<int64_t>(0, nPosition);
    const int64_t nEnd = std::min(m_source.Frames(), nPosition + std::max<int64_t>(0, nWindow));
    const int nChannels = std::max(1, m_source.Channels());
    std::vector<float> buffer(static_cast<size_t>(m_nBlock * nChannels));
    const double dLimit = static_cast<double>(nThreshold) / 32768.0;
    for (int64_t nFrame = nPosition; nFrame < nEnd; nFrame += m_nBlock)
    {
        const int64_t nGot = m_source.Read(nFrame, m_nBlock, buffer.data());
        if (nGot <= 0)
            break;
        double dSum = 0.0;
        for (int64_t i = 0; i < nGot * nChannels; ++i)
            dSum += static_cast<double>(buffer[i]) * buffer[i];
        if (dSum >= dLimit * dLimit * static_cast<double>(nGot * nChannels))
            return nFrame == nPosition ? nFrame
                                       : Crossing(std::max(nPosition, nFrame - kRefineBlocks * m_nBlock),
                                                  nFrame, nThreshold, SChunk());
    }
    return std::nullopt;
}
