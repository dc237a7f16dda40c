// Test seams of the portal room: where the sandbox's marker file is, and
// how long a request waits for the portal. Reachable only by targets that
// link PlatformTesting.
#ifndef LUMORA_PLATFORM_PORTAL_TESTING_H
#define LUMORA_PLATFORM_PORTAL_TESTING_H

#include "../portal/Sandbox.h"

#include <string>

// Makes PlatformSandboxAppId read `path` instead of /.flatpak-info (a missing
// file: not in a sandbox).
inline void PlatformPortalUseFlatpakInfo(const std::string& path) {
    platform::portal::setFlatpakInfoPath(path);
}

inline void PlatformPortalUseAnswerTimeout(int milliseconds) {
    platform::portal::setAnswerTimeoutMilliseconds(milliseconds);
}

#endif
