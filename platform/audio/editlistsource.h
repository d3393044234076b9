#pragma once

#include "platform/audio/audiosource.h"
#include "platform/audio/pcmsource.h"

#include <mutex>

// A snapshot of a buffer's edit list read as a CPcmSource. The sources behind it are shared with playback,
// so every read takes the engine's lock (a read is at most a few seconds of audio), or a lock of the
// snapshot's own for a reader on a thread of its own (each source still guards its file with its ReadLock).
class CEditListSource : public CPcmSource
{
public:
    CEditListSource(CEditList audio, int nRate, int nChannels, std::mutex& mutex)
        : m_audio(std::move(audio)), m_nRate(nRate), m_nChannels(nChannels), m_mutex(mutex)
    {
    }
    CEditListSource(CEditList audio, int nRate, int nChannels)
        : m_audio(std::move(audio)), m_nRate(nRate), m_nChannels(nChannels), m_mutex(m_ownMutex)
    {
    }
    int Rate() const override { return m_nRate; }
    int Channels() const override { return m_nChannels; }
    int64_t Frames() const override { return m_audio.Frames(); }
    int64_t Read(int64_t nFrame, int64_t nCount, float* pOut) const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_audio.Read(nFrame, pOut, nCount, m_nChannels);
    }

private:
    CEditList m_audio;
    int m_nRate;
    int m_nChannels;
    mutable std::mutex m_ownMutex;
    std::mutex& m_mutex;
};
