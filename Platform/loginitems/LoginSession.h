// Internal to the platform layer: which login this process belongs to. A
// login is the desktop session, not the runtime folder: logind keeps that
// folder across logins while the user has another session, or lingers.
//
// Guarantees:
// - loginSessionName() is logind's session of this process (sd-login),
//   else $XDG_SESSION_ID, which pam_systemd gives the session; "" when
//   neither names one. A name is at most 64 letters, digits, '-' or '_', so
//   it can be part of a file name.
// - bootIdentity() tells this boot from every other one; "" when the
//   kernel does not say.
// - Nothing here writes anything; every call goes through the door to the
//   kernel.
#ifndef LUMORA_PLATFORM_LOGIN_SESSION_H
#define LUMORA_PLATFORM_LOGIN_SESSION_H

#include <string>

namespace platform {

std::string loginSessionName();

// The kernel's boot id (/proc/sys/kernel/random/boot_id) without its
// dashes: 32 hexadecimal digits.
std::string bootIdentity();

} // namespace platform

#endif
