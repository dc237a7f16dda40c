/*
 * Builds the sentences loginitems prints inside a Flatpak sandbox. Each one begins with place(),
 * which reads the sandbox's application id on every call instead of taking it as an argument.
 */
#include "SandboxWords.h"

#include "LoginItemPaths.h"
#include "PlatformPortal.h"

namespace loginitems {

namespace {

std::string place() {
    // A missing id and an empty id both become "", so both read as "an application".
    const std::string app = PlatformSandboxAppId().value_or("");
    return "inside the Flatpak sandbox of " + (app.empty() ? "an application" : app);
}

} // namespace

std::string noListForAllUsers() {
    return place() + " there is no login item list for all users";
}

std::string hostOnly(const std::string& command) {
    return place() +
           ", the desktop portal writes the login item's autostart entry on the host, where this "
           "program cannot reach it: switch it in the desktop's settings (" +
           command + " works outside the sandbox only)";
}

std::string noOptionsInSandbox() {
    return place() +
           ", the desktop portal starts the login item on the host, where the kit's options of "
           "an item do not reach (set works outside the sandbox only)";
}

std::string awaitingApproval(const std::string& path) {
    // The path goes through printablePath, so the message stays on one line.
    return place() + ", the desktop portal refused to start " + lumora::printablePath(path) +
           " at login: it requires approval (add it again to ask, or allow it in the desktop's "
           "settings)";
}

} // namespace loginitems
