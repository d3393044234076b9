/*
 * Translates Linux key and relative-axis events into the program's remote codes, without state,
 * and answers with nothing for input that has no code.
 */
#include "platform/audio/remotekeys.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdlib>

// KEY_STOP, KEY_PAUSE and the arrow keys work here once a device is open, though none of them is
// among the media keys that make CRemoteController offer a device.
std::optional<int16_t> CRemoteKeyTable::ForKey(uint16_t nKey)
{
    switch (nKey)
    {
    case KEY_PLAY:
    case KEY_PLAYPAUSE:
    case KEY_PLAYCD:
        return RemoteKey::kPlay;
    case KEY_STOP:
    case KEY_STOPCD:
    case KEY_PAUSE:
    case KEY_PAUSECD:
        return RemoteKey::kStop;
    case KEY_REWIND:
        return RemoteKey::kSkipBack;
    case KEY_FASTFORWARD:
    case KEY_FORWARD:
        return RemoteKey::kSkipForward;
    case KEY_RECORD:
        return RemoteKey::kRecordOver;
    case KEY_OK:
    case KEY_SELECT:
        return RemoteKey::kStartLevel1;
    case KEY_UP:
    case KEY_CHANNELUP:
        return RemoteKey::kLevelUp;
    case KEY_DOWN:
    case KEY_CHANNELDOWN:
        return RemoteKey::kLevelDown;
    case KEY_PREVIOUSSONG:
    case KEY_PREVIOUS:
    case KEY_LEFT:
        return RemoteKey::kPriorNavPoint;
    case KEY_NEXTSONG:
    case KEY_NEXT:
    case KEY_RIGHT:
        return RemoteKey::kNextNavPoint;
    default:
        return std::nullopt;
    }
}

// The sign picks the direction and the size picks the speed. A ring value of -5 gives index (5 -
// 1) / 2 = 2, so kScrubBack[2], which is 516; 20 would give 9 and is capped at 3. A dial sends one
// step per event, whatever the size of the value.
std::optional<int16_t> CRemoteKeyTable::ForRelative(uint16_t nAxis, int32_t nValue)
{
    if (nValue == 0)
        return std::nullopt;
    if (nAxis == REL_DIAL)
        return nValue < 0 ? RemoteKey::kJogBack : RemoteKey::kJogForward;
    if (nAxis == REL_WHEEL || nAxis == REL_HWHEEL)
    {
        // Ring positions 1-2, 3-4, 5-6 and 7 (or beyond) give the four speeds.
        const int nSpeed = std::min(3, (std::abs(nValue) - 1) / 2);
        return nValue < 0 ? RemoteKey::kScrubBack[nSpeed] : RemoteKey::kScrubForward[nSpeed];
    }
    return std::nullopt;
}
