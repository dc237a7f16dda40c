// The wait of a login item before it starts: first its delay, counted from
// the login's beginning (LoginSessionRecord::began), then the desktop's tray
// (PlatformTray.h), at most until kTrayPatienceSeconds after that beginning.
//
// Guarantees:
// - Every part is counted from the login's beginning, never from the start
//   that waits: a start that comes late (an autostart runner that waited on
//   its own, a second run) waits only for what is left, so an item waits
//   once per login whichever start carries it out.
// - The delay is one timed wait on the monotonic clock (one sleep of the
//   whole time left, taken up again with what is left only after a signal
//   ended it early), never steps; the tray's wait listens for the tray
//   (waitForTray).
// - It decides nothing about starting: once the wait is over the item
//   starts, with a tray or without one.
// - What a wait was is worded here alone, for the start's report and the
//   history of the last logins.
#ifndef LUMORA_PLATFORM_LOGIN_WAIT_H
#define LUMORA_PLATFORM_LOGIN_WAIT_H

#include "PlatformLoginItems.h"

#include <string>

namespace platform {

// How long after the login's beginning an item waits for a tray at most.
constexpr int kTrayPatienceSeconds = 30;

// Whether an item with `options` has something left to wait for in a login
// that began at `began`, the monotonic clock standing at `now`
// (milliseconds): a delay not yet over, or a tray.
bool hasWaitAhead(const LoginItemOptions& options, long long began, long long now);

// What such an item would wait for, in words, for a start that waits for
// nothing (--dry-run): "its delay, 2 s after the login's beginning (1 s from
// now)", "a tray, at most until 30 s after the login's beginning", joined by
// ", then "; empty when nothing is left.
std::string waitAheadWords(const LoginItemOptions& options, long long began, long long now);

// Waits as above and says, in words, what the wait was: "waited 12 s for its
// delay", "waited 3 s for a StatusNotifierItem host", "no tray within 30 s
// of the login: started anyway", joined by "; "; empty when there was
// nothing to wait for.
std::string waitBeforeStart(const LoginItemOptions& options, long long began);

} // namespace platform

#endif
