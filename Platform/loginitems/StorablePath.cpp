// The one rule for a path a login item list can keep
// (PlatformLoginItemService.h): the store reads a path back as ASCII into a
// buffer of kLoginItemPathLimit bytes and its NUL, a property-list file holds
// no control character but tab, line feed and carriage return, and only an
// absolute path names the same file at every login.
#include "PlatformLoginItemService.h"

#include <cstring>

namespace platform {

const char kStorablePathRule[] =
    "a login item's path is absolute ASCII of at most 1024 bytes without DEL or control "
    "characters other than tab, line feed and carriage return";

namespace {

// Why `byte` cannot be part of a kept path, or null when it can.
const char* byteRefusal(unsigned char byte) {
    if (byte == '\0')
        return "holds a NUL character";
    if (byte >= 0x80)
        return "holds a byte outside ASCII";
    if (byte == 0x7F)
        return "holds DEL";
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
        return "holds a control character other than tab, line feed and carriage return";
    return nullptr;
}

bool refuse(std::string* why, const std::string& reason) {
    if (why != nullptr)
        *why = reason;
    return false;
}

} // namespace

bool isStorableLoginItemPath(const char* path, size_t length, std::string* why) {
    if (path == nullptr || length == 0 || path[0] != '/')
        return refuse(why, "is not absolute");
    if (length > kLoginItemPathLimit)
        return refuse(why, "is longer than " + std::to_string(kLoginItemPathLimit) + " bytes");
    for (size_t at = 0; at < length; ++at)
        if (const char* refusal = byteRefusal(static_cast<unsigned char>(path[at])))
            return refuse(why, refusal);
    return true;
}

bool isStorableLoginItemPath(const std::string& path, std::string* why) {
    return isStorableLoginItemPath(path.data(), path.size(), why);
}

} // namespace platform
