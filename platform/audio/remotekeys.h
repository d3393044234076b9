#pragma once

#include <cstdint>
#include <optional>

// Key codes a remote controller or shuttle sends to the program (even numbers; the main frame maps them to
// commands), and the table from Linux input events to them.
namespace RemoteKey
{
constexpr int16_t kPlay = 256;
constexpr int16_t kStop = 258;
constexpr int16_t kSkipBack = 260;
constexpr int16_t kSkipForward = 262;
constexpr int16_t kRecordOver = 264;
constexpr int16_t kStartLevel1 = 282;
constexpr int16_t kLevelUp = 348;
constexpr int16_t kLevelDown = 350;
constexpr int16_t kPriorNavPoint = 352;
constexpr int16_t kNextNavPoint = 354;
// Shuttle ring, slowest to fastest.
constexpr int16_t kScrubBack[4] = {512, 514, 516, 520};
constexpr int16_t kScrubForward[4] = {528, 530, 532, 536};
// Jog wheel steps.
constexpr int16_t kJogBack = 544;
constexpr int16_t kJogForward = 560;
} // namespace RemoteKey

class CRemoteKeyTable
{
public:
    // The code for a key press (evdev EV_KEY code), none for keys the program does not use.
    static std::optional<int16_t> ForKey(uint16_t nKey);
    // The code for a relative axis movement (evdev EV_REL code and value): the jog wheel (REL_DIAL) steps
    // back or forward, the shuttle ring (REL_WHEEL, -7 to 7) scrubs at four speeds; 0 gives nothing.
    static std::optional<int16_t> ForRelative(uint16_t nAxis, int32_t nValue);
};
