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
    // Block by block: the samples of a block's frames lie side by side, all channels, and their minimum and
    // maximum are taken in lanes of their own that the compiler keeps in vector registers (every sample of a
    // file that loads passes here).
    constexpr int kLanes = 8;
    while (nFrames > 0)
    {
        const size_t nBlock = static_cast<size_t>(m_nFrames / kBlockFrames);
        const int64_t nTake = std::min<int64_t>(nFrames, kBlockFrames - m_nFrames % kBlockFrames);
        if (nBlock == m_mins.size())
        {
            m_mins.push_back(pInterleaved[0]);
            m_maxs.push_back(pInterleaved[0]);
        }
        const int64_t nValues = nTake * nChannels;
        float lo[kLanes];
        float hi[kLanes];
        for (int i = 0; i < kLanes; ++i)
        {
            lo[i] = m_mins[nBlock];
            hi[i] = m_maxs[nBlock];
        }
        int64_t v = 0;
        for (; v + kLanes <= nValues; v += kLanes)
            for (int i = 0; i < kLanes; ++i)
            {
                lo[i] = std::min(lo[i], pInterleaved[v + i]);
                hi[i] = std::max(hi[i], pInterleaved[v + i]);
            }
        for (; v < nValues; ++v)
        {
            lo[0] = std::min(lo[0], pInterleaved[v]);
            hi[0] = std::max(hi[0], pInterleaved[v]);
        }
        for (int i = 1; i < kLanes; ++i)
        {
            lo[0] = std::min(lo[0], lo[i]);
            hi[0] = std::max(hi[0], hi[i]);
        }
        m_mins[nBlock] = lo[0];
        m_maxs[nBlock] = hi[0];
        pInterleaved += nValues;
        nFrames -= nTake;
        m_nFrames += nTake;
    }
}

void CPeakSummary::Extend(int64_t nFirstBlock, int64_t nEndBlock, float& fLo, float& fHi) const
{
    nFirstBlock = std::max<int64_t>(0, nFirstBlock);
    nEndBlock = std::min<int64_t>(nEndBlock, static_cast<int64_t>(m_mins.size()));
    // Lanes of their own, so that the compiler keeps them in vector registers: a waveform's widest view
    // takes every block of the file, thousands per column.
    constexpr int kLanes = 8;
    const float* mins = m_mins.data();
    const float* maxs = m_maxs.data();
    int64_t b = nFirstBlock;
    if (nEndBlock - b >= kLanes)
    {
        float lo[kLanes];
        float hi[kLanes];
        for (int i = 0; i < kLanes; ++i)
        {
            lo[i] = fLo;
            hi[i] = fHi;
        }
        for (; b + kLanes <= nEndBlock; b += kLanes)
            for (int i = 0; i < kLanes; ++i)
            {
                lo[i] = mins[b + i] < lo[i] ? mins[b + i] : lo[i];
                hi[i] = maxs[b + i] > hi[i] ? maxs[b + i] : hi[i];
            }
        for (int i = 0; i < kLanes; ++i)
        {
            fLo = std::min(fLo, lo[i]);
            fHi = std::max(fHi, hi[i]);
        }
    }
    for (; b < nEndBlock; ++b)
    {
        fLo = std::min(fLo, mins[b]);
        fHi = std::max(fHi, maxs[b]);
    }
}

namespace
{
// Frames read per step: the lock a step holds keeps playback of the same source waiting for one read at most.
constexpr int64_t kStepFrames = 64 * CPeakSummary::kBlockFrames;
} // namespace

bool CPeakSummary::BuildStep(const CAudioSource& source)
{
    auto& slot = source.SummarySlot();
    if (slot.pSummary)
        return true;
    if (!slot.pPartial)
        slot.pPartial = std::make_shared<CPeakSummary>();
    CPeakSummary& partial = *slot.pPartial;
    const int nChannels = std::max(1, source.Channels());
    const int64_t nWant = std::min(kStepFrames, source.Frames() - partial.m_nFrames);
    int64_t nGot = 0;
    if (nWant > 0)
    {
        // A reader of its own, where the source has one, leaves the position of the source's readers (and
        // the state of its decoder) as it was.
        if (!slot.bReaderOpened)
        {
            slot.pReader = source.OpenReader();
            slot.bReaderOpened = true;
        }
        thread_local std::vector<float> buffer;
        buffer.resize(static_cast<size_t>(nWant * nChannels));
        if (slot.pReader)
        {
            nGot = slot.pReader->Read(partial.m_nFrames, buffer.data(), nWant);
        }
        else
        {
            std::lock_guard<std::mutex> readLock(source.ReadLock());
            nGot = const_cast<CAudioSource&>(source).Read(partial.m_nFrames, buffer.data(), nWant);
        }
        if (nGot > 0)
            partial.Append(buffer.data(), nGot, nChannels);
    }
    // A read that fails ends the summary where it stops, as the audio a reader gets there ends.
    if (nGot <= 0 || partial.m_nFrames >= source.Frames())
    {
        slot.pReader.reset();
        slot.pSummary = std::move(slot.pPartial);
        return true;
    }
    return false;
}

std::shared_ptr<const CPeakSummary> CPeakSummary::Of(const CAudioSource& source)
{
    auto& slot = source.SummarySlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    while (!BuildStep(source))
    {
    }
    return slot.pSummary;
}

void CPeakSummary::Attach(const CAudioSource& source, std::shared_ptr<const CPeakSummary> pSummary)
{
    auto& slot = source.SummarySlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.pSummary = std::move(pSummary);
    slot.pPartial.reset();
    slot.pReader.reset();
}

bool CPeakSummary::IsReady(const CAudioSource& source)
{
    auto& slot = source.SummarySlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.pSummary != nullptr;
}

// ---- CPeakSummaryBuilder ----

CPeakSummaryBuilder::~CPeakSummaryBuilder()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CPeakSummaryBuilder::Add(const std::shared_ptr<const CAudioSource>& pSource)
{
    if (!pSource)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(SQueued{pSource, std::chrono::steady_clock::now() + kSettle});
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
}

void CPeakSummaryBuilder::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        m_wake.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        if (m_bStop)
            return;
        // Sources are queued in the order opened, and so each settles after the ones before it.
        const auto begin = m_queue.front().begin;
        if (m_wake.wait_until(lock, begin, [this] { return m_bStop; }))
            return;
        const std::weak_ptr<const CAudioSource> weak = m_queue.front().source;
        m_queue.pop_front();
        bool done = false;
        while (!done && !m_bStop)
        {
            lock.unlock();
            if (const auto source = weak.lock())
            {
                std::lock_guard<std::mutex> slotLock(source->SummarySlot().mutex);
                done = CPeakSummary::BuildStep(*source);
            }
            else
            {
                done = true;
            }
            lock.lock();
        }
    }
}
