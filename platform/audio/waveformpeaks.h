#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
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

    // The summary of a whole source, reading what the background builder has not read yet. Thread-safe;
    // reads go through the source's own second reader (OpenReader) where it has one, else they take the
    // source's ReadLock.
    static std::shared_ptr<const CPeakSummary> Of(const CAudioSource& source);
    static void Attach(const CAudioSource& source, std::shared_ptr<const CPeakSummary> pSummary);
    // True when the source's summary is complete (the next Of reads no samples).
    static bool IsReady(const CAudioSource& source);
    // Sums the next stretch of the source into its slot; true once the summary is complete. With the slot's
    // mutex held.
    static bool BuildStep(const CAudioSource& source);

private:
    std::vector<float> m_mins;
    std::vector<float> m_maxs;
    int64_t m_nFrames = 0;
};

// Builds the summaries of opened sources on a thread of its own, a stretch at a time, so that a file opens
// without being read and its first zoomed-out view finds the summary ready. It holds sources weakly: one
// that is closed meanwhile is dropped. A source is begun once it has been open for the settling time: moving
// on through a book's files opens and closes each in turn, and a file left within that time is never read
// for a summary. The thread starts with the first source and ends with the builder.
class CPeakSummaryBuilder
{
public:
    static constexpr std::chrono::milliseconds kSettle{250};

    CPeakSummaryBuilder() = default;
    ~CPeakSummaryBuilder();
    CPeakSummaryBuilder(const CPeakSummaryBuilder&) = delete;
    CPeakSummaryBuilder& operator=(const CPeakSummaryBuilder&) = delete;

    void Add(const std::shared_ptr<const CAudioSource>& pSource);

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct SQueued
    {
        std::weak_ptr<const CAudioSource> source;
        std::chrono::steady_clock::time_point begin; // not before then
    };
    std::deque<SQueued> m_queue;
    std::thread m_thread;
    bool m_bStop = false;
};
