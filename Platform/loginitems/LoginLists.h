// Internal to the platform layer: where the two login item lists live.
//
// The lists are the preferences domain "loginwindow" under the key
// "AutoLaunchedApplicationDictionary": the current user's for any host, and
// the one kept for all users for this host. Each publishes into the
// "autostart" folder beside the "Preferences" folder that holds it.
#ifndef LUMORA_PLATFORM_LOGIN_LISTS_H
#define LUMORA_PLATFORM_LOGIN_LISTS_H

#include "PlatformLoginItems.h"

#include <string>

namespace platform {
namespace loginitems {

// Where one list lives.
struct ListPlace {
    std::string listFile;     // the list's preference file
    std::string configFolder; // the configuration folder above its Preferences folder
};

// The place of `list`'s file: the one writes replace when `forWriting`, else
// the one reads use (for all users, the first folder of $XDG_CONFIG_DIRS that
// holds it). False when no folder can be found.
bool placeOf(const LoginList& list, bool forWriting, ListPlace& place);

// The list of (domain, currentUser, byHost), as the preferences name a
// domain to their release observer; null when that is no login item list.
const LoginList* listOfDomain(const std::string& domain, bool currentUser, bool byHost);

} // namespace loginitems
} // namespace platform

#endif
