// logind's session of a process from its cgroup (CgroupSession.h). This is the
// raw side of the door: it calls the C library directly, as the table does.
#include "CgroupSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace kernel {

namespace {

// True when `end` is a suffix of `text`. The size check comes first so that the offset given to
// compare never goes below zero: text "a" with end ".slice" gives false at once.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The cgroup path of systemd's hierarchy in the text of a cgroup file.
std::string systemdPath(const std::string& text) {
    // Walks the file line by line. A "name=systemd" line is returned as soon as it is seen; the
    // unified line "0::path" is only kept, and returned when no "name=systemd" line appears
    // anywhere. Example: the single line "0::/user.slice/session-2.scope" gives
    // "/user.slice/session-2.scope". No matching line gives empty.
    std::string unified;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Moves past the newline. A last line without one sets start to size + 1, which ends the
        // loop.
        start = end + 1;
        // hierarchy-ID:controllers:path
        const size_t first = line.find(':');
        // When there is no first colon, second stays npos, so a line with fewer than two colons is
        // skipped.
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (controllers == "name=systemd")
            return line.substr(second + 1);
        // Compares the hierarchy id, the text before the first colon, with "0".
        if (line.compare(0, first, "0") == 0 && controllers.empty())
            unified = line.substr(second + 1);
    }
    return unified;
}

// The components of `path`, empty ones left out.
std::vector<std::string> componentsOf(const std::string& path) {
    // Example: "/user.slice//a.scope/" gives {"user.slice", "a.scope"}. Leading, doubled and
    // trailing slashes add no empty part.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Non-empty and only ASCII letters and digits. A session id that passes cannot hold '/' or '.', so
// it cannot step out of /run/systemd/sessions/ when joined to it.
bool isIdText(const std::string& id) {
    if (id.empty())
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// The whole of a small file of the kernel or of logind, or a negative errno.
int readSmallFile(const char* file, std::string& text) {
    // Appends to `text` and does not clear it first, so callers pass an empty string. The open is
    // made again while it is interrupted.
    int fd;
    do
        fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -errno;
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
        // The size is checked before the append, so reading stops with at most about 65536 + 4096
        // bytes kept. The rest of a larger file is left unread.
        if (n == 0 || text.size() > 65536)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

int cgroupText(pid_t pid, std::string& text) {
    char file[64];
    // pid 0 stands for this process, read through /proc/self.
    if (pid == 0)
        std::snprintf(file, sizeof file, "/proc/self/cgroup");
    else
        std::snprintf(file, sizeof file, "/proc/%ld/cgroup", static_cast<long>(pid));
    int answer = readSmallFile(file, text);
    // A missing /proc entry means there is no such process, so ENOENT is reported as -ESRCH, the
    // shape sd_pid_get_session uses.
    return answer == -ENOENT ? -ESRCH : answer;
}

// An empty value is -ENODATA. Otherwise *out gets a malloc'd copy that the caller frees; a failed
// copy is -ENOMEM.
int answerWith(const std::string& value, char** out) {
    if (value.empty())
        return -ENODATA;
    *out = ::strdup(value.c_str());
    return *out != nullptr ? 0 : -ENOMEM;
}

} // namespace

std::string userUnitOfCgroupText(const std::string& text) {
    bool inManager = false;
    for (const std::string& part : componentsOf(systemdPath(text))) {
        if (endsWith(part, ".slice"))
            continue;
        if (inManager)
            return part;
        if (part.compare(0, 5, "user@") != 0 || !endsWith(part, ".service"))
            return "";
        inManager = true;
    }
    return "";
}

int cgroupUserUnit(pid_t pid, char** unit) {
    std::string text;
    int answer = cgroupText(pid, text);
    return answer < 0 ? answer : answerWith(userUnitOfCgroupText(text), unit);
}

int logindSessionState(const char* session, char** state) {
    // An id that logind would not give, including null, counts as no such session. The file is
    // never read for it.
    if (session == nullptr || !isIdText(session))
        return -ENXIO;
    const std::string file = std::string("/run/systemd/sessions/") + session;
    std::string text;
    int answer = readSmallFile(file.c_str(), text);
    if (answer == -ENOENT)
        return -ENXIO;
    if (answer < 0)
        return answer;
    // Matches STATE= at the very start or at the start of any later line. For a later line, at
    // points at the newline, so the ++ steps over it, then += 6 steps past "STATE=".
    size_t at = text.compare(0, 6, "STATE=") == 0 ? 0 : text.find("\nSTATE=");
    if (at == std::string::npos)
        return -ENODATA;
    if (at != 0)
        ++at;
    at += 6;
    // With no newline after the value, find gives npos. npos - at is then huge, and substr stops
    // at the end of the text.
    return answerWith(text.substr(at, text.find('\n', at) - at), state);
}

std::string sessionOfCgroupText(const std::string& text) {
    for (const std::string& part : componentsOf(systemdPath(text))) {
        if (endsWith(part, ".slice"))
            continue;
        // The first unit below the slices decides.
        const std::string prefix = "session-", suffix = ".scope";
        // The length check demands at least one character between "session-" and ".scope", so
        // "session-.scope" is not a session.
        if (part.size() <= prefix.size() + suffix.size() ||
            part.compare(0, prefix.size(), prefix) != 0 || !endsWith(part, suffix))
            return "";
        const std::string id =
            part.substr(prefix.size(), part.size() - prefix.size() - suffix.size());
        return isIdText(id) ? id : "";
    }
    return "";
}

int cgroupSession(pid_t pid, char** session) {
    std::string text;
    int answer = cgroupText(pid, text);
    return answer < 0 ? answer : answerWith(sessionOfCgroupText(text), session);
}

} // namespace kernel
} // namespace platform
