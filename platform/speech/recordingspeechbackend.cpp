/*
 * Logs each command, then answers it from member values that the setters or earlier commands left.
 * The log entry is complete before the answer is chosen, so codes without a case are recorded too
 * and return 0.
 */
#include "platform/speech/recordingspeechbackend.h"

int CRecordingSpeechBackend::Entry(int code, intptr_t a1, intptr_t a2, int a3, int a4)
{
    using namespace SpeechCode;
    SCall call{code, a1, a2, a3, a4, QString(), QString()};
    const auto text = [](intptr_t a)
    { return a ? QString::fromUtf8(reinterpret_cast<const char*>(a)) : QString(); };
    // Besides kStart, only these codes pass text. It is copied now because the caller's pointer
    // need not outlive the call; a null pointer gives a null QString.
    if (code == kSpeak || code == kShowHelp || code == kOutputFile)
    {
        call.text1 = text(a1);
        if (code == kShowHelp)
            call.text2 = text(a2);
    }
    else if (code == kStart && a2)
        call.text1 = *reinterpret_cast<const QString*>(a2);
    m_calls.push_back(call);

    switch (code)
    {
    case kStart:
        return m_nStartResult;
    case kSetRate:
        // Kept without clamping to -20 .. 20, so kGetRate gives back an out-of-range value too.
        m_nRate = static_cast<int>(a1);
        return 0;
    case kGetRate:
        *reinterpret_cast<int*>(a1) = m_nRate;
        return 0;
    case kSetVolume:
        m_nVolume = static_cast<int>(a1);
        return 0;
    case kGetVolume:
        *reinterpret_cast<int*>(a1) = m_nVolume;
        return 0;
    case kIsSpeaking:
        return m_bSpeaking ? 1 : 0;
    case kWordOffset:
        *reinterpret_cast<int*>(a1) = m_nWordOffset;
        return 0;
    case kSettingsDialog:
        if (Windows())
            Windows()->ShowSettings(reinterpret_cast<QObject*>(a1));
        return 0;
    case kShowHelp:
        if (Windows())
            Windows()->ShowHelp(call.text1, call.text2);
        return 0;
    default:
        return 0;
    }
}

std::vector<int> CRecordingSpeechBackend::Codes() const
{
    std::vector<int> codes;
    for (const SCall& c : m_calls)
        codes.push_back(c.nCode);
    return codes;
}
