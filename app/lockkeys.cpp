#include "app/lockkeys.h"

#include <QGuiApplication>

// X11's headers define macros (KeyPress, None, Bool) that clash with Qt's names: they stay in this file.
#if QT_CONFIG(xcb) && defined(VX_HAVE_XKB)
#include <X11/XKBlib.h>
#endif

bool ReadLockKeys(SLockKeys& keys)
{
#if QT_CONFIG(xcb) && defined(VX_HAVE_XKB)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // Indicators by name: their bit positions differ between keyboards and servers.
    const auto read = [display](const char* name, bool& on)
    {
        const Atom atom = XInternAtom(display, name, True);
        int state = 0;
        if (atom == 0 || !XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr))
            return false;
        on = state != 0;
        return true;
    };
    const bool caps = read("Caps Lock", keys.bCaps);
    const bool num = read("Num Lock", keys.bNum);
    const bool scroll = read("Scroll Lock", keys.bScroll);
    return caps || num || scroll;
#else
    (void)keys;
    return false;
#endif
}
