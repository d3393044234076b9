/*
 * Maps speech rates to words per minute and back along two lines meeting at 175, and builds the
 * engine's notify event.
 */
#include "platform/speech/speechbackend.h"

#include <algorithm>
#include <cmath>

namespace
{
// espeak-ng's slowest, normal and fastest rates in words per minute.
constexpr int kWpmSlowest = 80;
constexpr int kWpmNormal = 175;
constexpr int kWpmFastest = 450;

// Only the sign of the argument counts, so a words-per-minute difference works too.
double StepWpm(int rate)
{
    return rate < 0 ? double(kWpmNormal - kWpmSlowest) / -kSpeechRateMin
                    : double(kWpmFastest - kWpmNormal) / kSpeechRateMax;
}
} // namespace

int SpeechRateToWordsPerMinute(int rate)
{
    rate = std::clamp(rate, kSpeechRateMin, kSpeechRateMax);
    // Rate 10 gives 137.5, rounded to 138, so 313; back, 138 / 13.75 rounds to 10.
    return kWpmNormal + static_cast<int>(std::lround(rate * StepWpm(rate)));
}

int WordsPerMinuteToSpeechRate(int wordsPerMinute)
{
    const int delta = wordsPerMinute - kWpmNormal;
    const int rate = static_cast<int>(std::lround(delta / StepWpm(delta)));
    return std::clamp(rate, kSpeechRateMin, kSpeechRateMax);
}

CSpeechNotifyEvent::CSpeechNotifyEvent(int message, int param1, int param2)
    : QEvent(EventType()), m_nMessage(message), m_nParam1(param1), m_nParam2(param2)
{
}

QEvent::Type CSpeechNotifyEvent::EventType()
{
    // Each registration yields a new number, so the static keeps one for all events.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
