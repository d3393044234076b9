#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class CPcmSource;

// The pause-detection values: a silence is a stretch whose RMS stays below the threshold, and it counts as a
// pause of a level when it lasts at least that level's minimum. Level 0 finds phrase pauses, level 1 longer
// ones (paragraphs), level 2 the longest (sections).
struct SPauseParameters
{
    int nThreshold = 330;                   // RMS in 16-bit sample units (330 is about -40 dBFS)
    int nMinLengthMs[3] = {300, 700, 1500}; // per level 0 to 2
};

struct SPause
{
    int64_t nBegin = 0; // first silent frame
    int64_t nEnd = 0;   // first frame after the silence (where the sound resumes)
};

// Pause search over uncompressed audio. RMS is measured over blocks of 5 ms; where the sound resumes, the
// blocks before the first loud one (up to 40 ms) are searched again with a window of the same length
// sliding one frame at a time to the first frame from which 5 ms reach the threshold. On a rising onset that
// window starts after the sound began, so the end of a pause (and a sound start) is then followed back, at
// most 10 ms, to where the level rises above the floor of the silence before it. The begin of a pause is
// found to within one block. Positions and windows are in frames.
class CPauseDetector
{
public:
    static constexpr int kBlockMs = 5;

    CPauseDetector(const CPcmSource& source, const SPauseParameters& parameters);

    // The first pause of the level that ends after the position and begins within the window after it.
    std::optional<SPause> Next(int64_t nPosition, int nLevel, int64_t nWindow) const;
    // The last pause of the level that ends before the position and no earlier than the window before it.
    // A pause the position lies in (or at the end of) is not prior to it.
    std::optional<SPause> Prior(int64_t nPosition, int nLevel, int64_t nWindow) const;
    // The phrase from the position: up to the begin of the next pause starting at or after it (or the
    // window's end). From inside a silence the phrase runs to the end of the sound that follows.
    SPause Phrase(int64_t nPosition, int nLevel, int64_t nWindow) const;
    // The first frame at or after the position from which one block's length of audio is louder than the
    // threshold, within the window, followed back to its onset (never before the position).
    std::optional<int64_t> SoundStart(int64_t nPosition, int64_t nWindow, int nThreshold) const;

private:
    int64_t BlockFrames() const { return m_nBlock; }
    int64_t MinBlocks(int nLevel) const;
    // The samples of the blocks Quiet measured last, kept for the refinement of a crossing in them.
    struct SChunk
    {
        int64_t nFirst = 0; // frame of samples[0]
        int64_t nFrames = 0;
        std::vector<float> samples;
    };
    // Fills quiet flags for the blocks [first, first + count); answers the blocks that exist.
    int64_t Quiet(int64_t nFirstBlock, int64_t nCount, int nThreshold, unsigned char* pFlags,
                  SChunk& chunk) const;
    // The end of the silence whose quiet blocks run from nFirstQuiet to the loud block nLoud, in frames.
    int64_t SilenceEnd(int64_t nFirstQuiet, int64_t nLoud, int nThreshold, const SChunk& chunk) const;
    // The first frame in (nAfter, nLoud] from which one block's length of audio reaches the threshold,
    // followed back to its onset: nAfter starts a quiet block, nLoud a loud one. nLoud when no earlier frame
    // does.
    int64_t Crossing(int64_t nAfter, int64_t nLoud, int nThreshold, const SChunk& chunk) const;
    // The frame, at most 10 ms before the crossing, where the level starts to rise above the floor of the
    // silence before it. Frames count from p[0], and the crossing's window starts at nCrossing.
    int64_t OnsetBefore(int64_t nCrossing, const float* p, int nChannels, int nThreshold) const;
    int64_t BlockCount() const;

    const CPcmSource& m_source;
    SPauseParameters m_parameters;
    int64_t m_nBlock;
};
