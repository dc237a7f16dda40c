// The detached watcher of a process that replaces itself by execve
// (PlatformEarlyExits.h): it reads /proc/<pid>/stat, since the process is
// not its child.
#include "PlatformEarlyExits.h"

#include "../kernel/Kernel.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace platform {

namespace {

// Fields of /proc/<pid>/stat after the command's closing parenthesis: [0] is
// the state (field 3), so field n is at n - 3.
bool processStat(pid_t pid, std::vector<std::string>& fields) {
    std::string bytes;
    // /proc files report no size, so they are read with one read(2).
    kernel::Result<int> fd =
        kernel::open(("/proc/" + std::to_string(static_cast<long>(pid)) + "/stat").c_str(),
                     O_RDONLY | O_CLOEXEC);
    if (!fd.ok())
        return false;
    char buffer[1024];
    kernel::Result<size_t> got = kernel::read(fd.value, buffer, sizeof buffer);
    kernel::close(fd.value);
    if (!got.ok())
        return false;
    bytes.assign(buffer, got.value);
    size_t close = bytes.rfind(')');
    if (close == std::string::npos)
        return false;
    fields.clear();
    size_t start = close + 2;
    while (start < bytes.size()) {
        size_t space = bytes.find(' ', start);
        fields.push_back(bytes.substr(start, space == std::string::npos ? space : space - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    return fields.size() > 19;
}

// Points standard input, output and error at /dev/null and closes every
// other descriptor, so that a watcher keeps no pipe of its caller open.
void detachDescriptors() {
    kernel::Result<int> null = kernel::open("/dev/null", O_RDWR);
    if (null.ok()) {
        for (int fd = 0; fd <= 2; ++fd)
            kernel::dup2(null.value, fd);
        if (null.value > 2)
            kernel::close(null.value);
    }
    for (int fd = 3; fd < 1024; ++fd)
        kernel::close(fd);
}

} // namespace

bool watchReplacedProcess(pid_t pid, const std::function<void(const EarlyExit&)>& report) {
    std::vector<std::string> fields;
    if (!processStat(pid, fields))
        return false;
    const std::string startTime = fields[19];
    kernel::Result<pid_t> child = kernel::fork();
    if (!child.ok())
        return false;
    if (child.value > 0) {
        int status = 0;
        kernel::waitpid(child.value, status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The child starts the grandchild and leaves at once, so that the
    // process (this pid after execve) is not left a child to reap.
    kernel::Result<pid_t> grandchild = kernel::fork();
    if (!grandchild.ok() || grandchild.value > 0)
        kernel::exitNow(grandchild.ok() ? 0 : 1);
    kernel::setsid();
    detachDescriptors();
    kernel::Result<long long> clock = kernel::monotonicMilliseconds();
    const long long deadline = (clock.ok() ? clock.value : 0) + kEarlyExitSeconds * 1000LL;
    for (;;) {
        kernel::Result<long long> at = kernel::monotonicMilliseconds();
        if (!at.ok() || at.value > deadline)
            kernel::exitNow(0);
        bool alive = processStat(pid, fields) && fields[19] == startTime;
        bool zombie = alive && fields[0] == "Z";
        if (!alive || zombie) {
            kernel::Result<long long> seconds = kernel::wallClockSeconds();
            EarlyExit exit;
            exit.pid = pid;
            exit.time = seconds.ok() ? seconds.value : 0;
            exit.status = zombie && fields.size() > 49 ? std::atoi(fields[49].c_str()) : -1;
            if (report)
                report(exit);
            kernel::exitNow(0);
        }
        kernel::nanosleep(20);
    }
}

} // namespace platform
