#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

// A lock-free ring of interleaved float frames between one producer thread and one consumer thread (the
// device callback on one side). Counts are frames since Reset and only grow, so positions in the stream can
// be told from them. Neither side ever waits or allocates.
class CFrameRing
{
public:
    // Not while either side runs.
    void Reset(int64_t nCapacityFrames, int nChannels)
    {
        m_nChannels = std::max(1, nChannels);
        m_nCapacity = std::max<int64_t>(1, nCapacityFrames);
        m_data.assign(static_cast<size_t>(m_nCapacity * m_nChannels), 0.0f);
        m_nWrite.store(0);
        m_nRead.store(0);
        m_nDiscard.store(0);
    }
    int64_t Capacity() const { return m_nCapacity; }
    int Channels() const { return m_nChannels; }

    // ---- Producer ----
    int64_t Space() const
    {
        return m_nCapacity - (m_nWrite.load() - m_nRead.load(std::memory_order_acquire));
    }
    // Writes up to frames; answers the frames written.
    int64_t Write(const float* pData, int64_t nFrames)
    {
        const int64_t w = m_nWrite.load(std::memory_order_relaxed);
        const int64_t n = std::min(nFrames, Space());
        for (int64_t i = 0; i < n; ++i)
            std::copy_n(pData + i * m_nChannels, m_nChannels, Slot(w + i));
        m_nWrite.store(w + std::max<int64_t>(0, n), std::memory_order_release);
        return std::max<int64_t>(0, n);
    }
    // Everything written so far is dropped: the consumer skips it at its next read. Answers the count at
    // which the frames written from now on begin.
    int64_t Discard()
    {
        const int64_t w = m_nWrite.load(std::memory_order_relaxed);
        m_nDiscard.store(w, std::memory_order_release);
        return w;
    }
    int64_t Written() const { return m_nWrite.load(std::memory_order_acquire); }

    // ---- Consumer ----
    // Frames ready to read (not counting discarded ones).
    int64_t Available() const
    {
        const int64_t r =
            std::max(m_nRead.load(std::memory_order_relaxed), m_nDiscard.load(std::memory_order_acquire));
        return m_nWrite.load(std::memory_order_acquire) - r;
    }
    // Moves past discarded frames, so the producer may reuse their room.
    void SkipDiscarded()
    {
        const int64_t d = m_nDiscard.load(std::memory_order_acquire);
        if (m_nRead.load(std::memory_order_relaxed) < d)
            m_nRead.store(d, std::memory_order_release);
    }
    // Reads up to frames; answers the frames read.
    int64_t Read(float* pOut, int64_t nFrames)
    {
        SkipDiscarded();
        const int64_t r = m_nRead.load(std::memory_order_relaxed);
        const int64_t n = std::min(nFrames, m_nWrite.load(std::memory_order_acquire) - r);
        for (int64_t i = 0; i < n; ++i)
            std::copy_n(Slot(r + i), m_nChannels, pOut + i * m_nChannels);
        m_nRead.store(r + std::max<int64_t>(0, n), std::memory_order_release);
        return std::max<int64_t>(0, n);
    }
    // Frames consumed (read or skipped) so far; any thread.
    int64_t Consumed() const { return m_nRead.load(std::memory_order_acquire); }

private:
    float* Slot(int64_t n) { return m_data.data() + (n % m_nCapacity) * m_nChannels; }

    std::vector<float> m_data;
    int64_t m_nCapacity = 1;
    int m_nChannels = 1;
    std::atomic<int64_t> m_nWrite{0};
    std::atomic<int64_t> m_nRead{0};
    std::atomic<int64_t> m_nDiscard{0};
};
