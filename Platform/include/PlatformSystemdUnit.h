// The state of the unit that systemd's autostart generator made of an
// autostart entry, as the user manager of this session tells it.
//
// Guarantees:
// - It only asks: `systemctl --user show` is run with an argument vector
//   (never a shell) from /usr/bin or /bin, for about three seconds at most
//   in all; nothing is changed.
// - What it hands back is printable ASCII, shown and never run.
// - A call that can fail hands back an empty result and, on failure only,
//   writes the reason into its last parameter `why` when that is not null.
// - May be called from several threads (each call runs its own systemctl).
#ifndef LUMORA_PLATFORM_SYSTEMD_UNIT_H
#define LUMORA_PLATFORM_SYSTEMD_UNIT_H

#include <string>

namespace platform {

// What systemd's user manager says of the unit it generated for the autostart
// entry file `entryFile` (app-<name>@autostart.service): "active (running)",
// "failed (exit-code, exit status 3)", ...; empty, with `why`, when it
// cannot say (no user manager, no systemctl answer, no such unit).
std::string generatedUnitState(const std::string& entryFile, std::string* why = nullptr);

} // namespace platform

#endif
