#include "LoginItemPaths.h"

#include "PlatformLoginItems.h"

#include <cstdio>

namespace lumora {

bool isStorablePath(const char* path, std::size_t length) {
    if (length > kLongestStorablePath)
        return false;
    for (std::size_t i = 0; i < length; i++) {
        unsigned char byte = static_cast<unsigned char>(path[i]);
        if (byte > 0x7F || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r'))
            return false;
    }
    return true;
}

std::string printablePath(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F || c == '\\') {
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
