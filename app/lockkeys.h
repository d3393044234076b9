#pragma once

// The lock keys' states as the window system reports them. False when it reports none (no X11 display, as
// under Wayland or offscreen): the status bar then leaves the CAP, NUM and SCRL panes blank.
struct SLockKeys
{
    bool bCaps = false;
    bool bNum = false;
    bool bScroll = false;
};
bool ReadLockKeys(SLockKeys& keys);
