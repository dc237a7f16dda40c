// Internal to the platform layer: the login-item service's changes inside a
// Flatpak sandbox, where the current user's list is the desktop portal's one
// item (PlatformPortal.h) and there is no list of all users. Each fills the
// failure of an answer; the service adds the state.
#ifndef LUMORA_PLATFORM_PORTAL_CHANGES_H
#define LUMORA_PLATFORM_PORTAL_CHANGES_H

#include "ItemMatcher.h"
#include "PlatformLoginItemService.h"

#include <string>

namespace platform {
namespace loginitems {

// The portal's words for what only the host's desktop can do.
extern const char kNoListForAllUsers[];
extern const char kHostOnlySwitch[];
extern const char kHostOnlyOptions[];

// Asks the portal to start `path` at login, replacing its item of
// `replacesName` when not empty.
void portalRegister(const std::string& path, bool hidden, const std::string& replacesName,
                    LoginItemAnswer& answer);

// Asks the portal to start nothing at login, unless the item its kept
// answer asked for is one `matcher` does not name (then nothing is asked).
void portalUnregister(const ItemMatcher& matcher, LoginItemAnswer& answer);

} // namespace loginitems
} // namespace platform

#endif
