// The desktop's tray, for an item that needs one before it starts.
//
// Guarantees:
// - A tray is there when a StatusNotifierItem host is (the session bus name
//   org.kde.StatusNotifierWatcher whose IsStatusNotifierHostRegistered is
//   true) or an XEmbed tray is (an owner of the display's
//   _NET_SYSTEM_TRAY_S<screen> selection).
// - The wait listens: to the bus's NameOwnerChanged and the watcher's
//   StatusNotifierHostRegistered signals, and to the MANAGER message a tray
//   sends the root window when it takes the selection. It wakes for those
//   and for its bound, never in steps.
// - Nothing is started to answer: the bus is asked without activating a
//   service, and no window is mapped.
// - Neither a missing bus nor a missing display is a failure: each is one
//   fewer place a tray can appear, said in `why` when none did.
#ifndef LUMORA_PLATFORM_TRAY_H
#define LUMORA_PLATFORM_TRAY_H

#include <string>

namespace platform {

struct TrayWait {
    enum Found { none, statusNotifierHost, xembedTray };
    Found found = none;
    // For none: where the wait listened, or why it could not.
    std::string why;
};

// Waits at most `milliseconds` (0: only looks) for a tray on the session bus
// of DBUS_SESSION_BUS_ADDRESS and the display of DISPLAY.
TrayWait waitForTray(int milliseconds);

// "a StatusNotifierItem host", "an XEmbed tray" or "no tray".
const char* trayWords(TrayWait::Found found);

} // namespace platform

#endif
