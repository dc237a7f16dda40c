// The start time of a live process, read from /proc (PlatformItemRuns.h): what
// tells a run from a later process that was given the same id.
#include "PlatformItemRuns.h"

#include "../kernel/Kernel.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {
// Field 22 of /proc/<pid>/stat is the 20th after the ")" that ends the
// command's name (field 2, which may itself hold spaces and parentheses).
constexpr int kFieldsAfterName = 20;
} // namespace

bool processStartTicks(pid_t pid, unsigned long long& ticks) {
    if (pid <= 0)
        return false;
    const std::string file = "/proc/" + std::to_string(pid) + "/stat";
    kernel::Result<int> opened = kernel::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (!opened.ok())
        return false;
    kernel::Descriptor fd(opened.value);
    char buffer[1024];
    std::string text;
    for (;;) {
        kernel::Result<size_t> got = kernel::read(fd.get(), buffer, sizeof buffer);
        if (!got.ok())
            return false;
        if (got.value == 0)
            break;
        text.append(buffer, got.value);
        if (text.size() > 4096)
            return false;
    }
    size_t at = text.rfind(')');
    if (at == std::string::npos)
        return false;
    ++at;
    for (int field = 0; field < kFieldsAfterName; ++field) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        size_t end = text.find(' ', at);
        if (end == std::string::npos || at >= text.size())
            return false;
        // An ended process not yet reaped (a zombie) runs nothing.
        if (field == 0 && (text[at] == 'Z' || text[at] == 'X'))
            return false;
        if (field == kFieldsAfterName - 1) {
            const std::string value = text.substr(at, end - at);
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                return false;
            errno = 0;
            ticks = std::strtoull(value.c_str(), nullptr, 10);
            return errno == 0;
        }
        at = end;
    }
    return false;
}

} // namespace platform
