// Which login this process belongs to (LoginSession.h).
#include "LoginSession.h"

#include "../kernel/Kernel.h"

#include <fcntl.h>

#include <cstdlib>

namespace platform {

namespace {

// A name passes only when it is 1 to 64 ASCII letters, digits, '-' or '_'; anything else, such as
// "c2/x", counts as no name.
bool isUsableName(const std::string& name) {
    return !name.empty() && name.size() <= 64 &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") == std::string::npos;
}

} // namespace

std::string loginSessionName() {
    kernel::Result<std::string> session = kernel::loginSessionOf(0);
    // The kernel's answer wins; the environment is consulted only when that call fails or names
    // nothing usable.
    if (session.ok() && isUsableName(session.value))
        return session.value;
    const char* variable = std::getenv("XDG_SESSION_ID");
    // An unset variable becomes "", which the check rejects, so the result is then "".
    const std::string named = variable != nullptr ? variable : "";
    return isUsableName(named) ? named : std::string();
}

std::string bootIdentity() {
    kernel::Result<int> opened =
        kernel::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (!opened.ok())
        return "";
    kernel::Descriptor file(opened.value);
    char text[64];
    kernel::Result<size_t> n = kernel::read(file.get(), text, sizeof text);
    if (!n.ok())
        return "";
    std::string digits;
    // Copies up to the line feed or the end of the read, dropping dashes.
    for (size_t i = 0; i < n.value && text[i] != '\n'; ++i)
        if (text[i] != '-')
            digits += text[i];
    // Anything but exactly 32 lowercase hex digits, such as a short read, yields "".
    bool hex =
        digits.size() == 32 && digits.find_first_not_of("0123456789abcdef") == std::string::npos;
    return hex ? digits : std::string();
}

} // namespace platform
