/*
 * Shows login-item paths on one line and points the autostart entries at the installed session
 * starter.
 */
#include "LoginItemPaths.h"

#include "PlatformLoginItems.h"

#include <cstdio>

namespace lumora {

std::string printablePath(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // Escaping the backslash keeps output unambiguous: a literal \x41 shows as \x5Cx41.
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            // Five bytes fit \xNN plus the terminator.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void useInstalledStarter(bool bundle) {
    platform::useStarterBeside(bundle ? LUMORA_STARTER_FROM_BUNDLE : LUMORA_STARTER_FROM_TOOL);
}

} // namespace lumora
