// Internal to the platform layer: where the two login item lists live, for
// the autostart service that publishes them.
#ifndef LUMORA_PLATFORM_LOGIN_LISTS_H
#define LUMORA_PLATFORM_LOGIN_LISTS_H

#include "PlatformTypes.h"

#include <string>

namespace platform {
namespace preferences {

// The file of the login item list of `userName` (kCFPreferencesCurrentUser:
// the current user's, any host; kCFPreferencesAnyUser: all users', this
// host) and the configuration folder whose Preferences folder holds it
// ($XDG_CONFIG_HOME or ~/.config; for all users the first folder of
// $XDG_CONFIG_DIRS when `forWriting`, else the first that holds the list).
// False for any other user or when no folder can be found.
bool loginListLocation(CFStringRef userName, bool forWriting, std::string& listFile,
                       std::string& configFolder);

} // namespace preferences
} // namespace platform

#endif
