// logind's session of a process from its cgroup (CgroupSession.h). This is the
// raw side of the door: it calls the C library directly, as the table does.
#include "CgroupSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace kernel {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The cgroup path of systemd's hierarchy in the text of a cgroup file.
std::string systemdPath(const std::string& text) {
    std::string unified;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // hierarchy-ID:controllers:path
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (controllers == "name=systemd")
            return line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            unified = line.substr(second + 1);
    }
    return unified;
}

} // namespace

std::string sessionOfCgroupText(const std::string& text) {
    const std::string path = systemdPath(text);
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || endsWith(part, ".slice"))
            continue;
        // The first unit below the slices decides.
        const std::string prefix = "session-", suffix = ".scope";
        if (part.size() <= prefix.size() + suffix.size() ||
            part.compare(0, prefix.size(), prefix) != 0 || !endsWith(part, suffix))
            return "";
        const std::string id =
            part.substr(prefix.size(), part.size() - prefix.size() - suffix.size());
        for (char c : id)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return "";
        return id;
    }
    return "";
}

int cgroupSession(pid_t pid, char** session) {
    char file[64];
    if (pid == 0)
        std::snprintf(file, sizeof file, "/proc/self/cgroup");
    else
        std::snprintf(file, sizeof file, "/proc/%ld/cgroup", static_cast<long>(pid));
    int fd;
    do
        fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? -ESRCH : -errno;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int number = errno;
            ::close(fd);
            return -number;
        }
        if (n == 0 || text.size() > 65536)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    const std::string id = sessionOfCgroupText(text);
    if (id.empty())
        return -ENODATA;
    *session = ::strdup(id.c_str());
    return *session != nullptr ? 0 : -ENOMEM;
}

} // namespace kernel
} // namespace platform
