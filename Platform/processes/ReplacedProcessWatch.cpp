// The detached watcher of a process that replaces itself by execve
// (PlatformEarlyExits.h): it learns from a close-on-exec pipe whether the
// execve worked, waits for the end on the process's pidfd, and reads
// /proc/<pid>/stat for the status, since the process is not its child.
#include "PlatformEarlyExits.h"
#include "PlatformLaunch.h"

#include "../kernel/Kernel.h"
#include "ExecDescriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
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
// other descriptor but `keep`, so that a watcher keeps no pipe, file or lock
// of its caller open.
void detachDescriptors(int keep = -1) {
    kernel::Result<int> null = kernel::open("/dev/null", O_RDWR);
    if (null.ok()) {
        for (int fd = 0; fd <= 2; ++fd)
            kernel::dup2(null.value, fd);
        if (null.value > 2)
            kernel::close(null.value);
    }
    closeDescriptorsAbove(keep);
}

// How a wait for the end of the watched process came out.
enum class Wait { ended, windowClosed, cannotWait };

// The milliseconds left until `deadline` (monotonic), or -1 when none are.
long long leftUntil(long long deadline) {
    kernel::Result<long long> now = kernel::monotonicMilliseconds();
    return now.ok() && now.value <= deadline ? deadline - now.value : -1;
}

// Whether `pid` is still the process that started at `startTime` and has
// not ended; `fields` hold its stat when it is there at all.
bool stillRunning(pid_t pid, const std::string& startTime, std::vector<std::string>& fields) {
    return processStat(pid, fields) && fields[19] == startTime && fields[0] != "Z";
}

// Waits on the process's pidfd, which the kernel makes readable when it
// ends: one poll(2) until then or until `deadline`, and no wake-up between.
Wait waitOnPidfd(pid_t pid, const std::string& startTime, long long deadline) {
    kernel::Result<int> opened = kernel::pidfdOpen(pid);
    if (!opened.ok())
        return opened.error.number == ESRCH ? Wait::ended : Wait::cannotWait;
    kernel::Descriptor pidfd(opened.value);
    // The pidfd is of whichever process has `pid` now: the start time read
    // after it was opened says it is still the watched one.
    std::vector<std::string> fields;
    if (!stillRunning(pid, startTime, fields))
        return Wait::ended;
    for (;;) {
        const long long left = leftUntil(deadline);
        if (left < 0)
            return Wait::windowClosed;
        struct pollfd ready = {pidfd.get(), POLLIN, 0};
        kernel::Result<int> got =
            kernel::poll(&ready, 1, static_cast<int>(std::min<long long>(left + 1, INT_MAX)));
        if (!got.ok())
            return Wait::cannotWait;
        if (got.value > 0)
            return Wait::ended;
    }
}

// For a kernel without pidfds: looks at the process every
// kStepMilliseconds until it ends or `deadline` passes.
Wait lookInSteps(pid_t pid, const std::string& startTime, long long deadline) {
    const long kStepMilliseconds = 20;
    std::vector<std::string> fields;
    for (;;) {
        if (leftUntil(deadline) < 0)
            return Wait::windowClosed;
        if (!stillRunning(pid, startTime, fields))
            return Wait::ended;
        kernel::nanosleep(kStepMilliseconds);
    }
}

// The exit of `pid`, which has ended: with its status while it is a zombie
// its parent has not reaped, else -1.
EarlyExit endOf(pid_t pid, const std::string& startTime) {
    std::vector<std::string> fields;
    EarlyExit exit;
    exit.pid = pid;
    kernel::Result<long long> seconds = kernel::wallClockSeconds();
    exit.time = seconds.ok() ? seconds.value : 0;
    if (processStat(pid, fields) && fields[19] == startTime && fields[0] == "Z" &&
        fields.size() > 49)
        exit.status = std::atoi(fields[49].c_str());
    return exit;
}

// The watch itself, in the detached grandchild that holds no descriptor of
// its caller: until `pid` (started at `startTime`) ends or is
// kEarlyExitSeconds old. Never returns.
[[noreturn]] void watchUntilEarlyExit(pid_t pid, const std::string& startTime,
                                      const std::function<void(const EarlyExit&)>& report) {
    kernel::Result<long long> clock = kernel::monotonicMilliseconds();
    const long long deadline = (clock.ok() ? clock.value : 0) + kEarlyExitSeconds * 1000LL;
    Wait wait = waitOnPidfd(pid, startTime, deadline);
    if (wait == Wait::cannotWait)
        wait = lookInSteps(pid, startTime, deadline);
    if (wait == Wait::ended && report)
        report(endOf(pid, startTime));
    kernel::exitNow(0);
}

// Forks the watcher: a grandchild in a session of its own, so that the
// process (this pid after execve) is not left a child to reap. True in the
// grandchild; in the caller, whether it runs.
bool forkWatcher(bool& watcher) {
    watcher = false;
    std::fflush(stdout);
    std::fflush(stderr);
    kernel::Result<pid_t> child = kernel::fork();
    if (!child.ok())
        return false;
    if (child.value > 0) {
        int status = 0;
        kernel::waitpid(child.value, status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    kernel::Result<pid_t> grandchild = kernel::fork();
    if (!grandchild.ok() || grandchild.value > 0)
        kernel::exitNow(grandchild.ok() ? 0 : 1);
    kernel::setsid();
    watcher = true;
    return true;
}

} // namespace

bool watchReplacedProcess(pid_t pid, const std::function<void(const EarlyExit&)>& report) {
    std::vector<std::string> fields;
    if (!processStat(pid, fields))
        return false;
    bool watcher = false;
    bool running = forkWatcher(watcher);
    if (watcher) {
        detachDescriptors();
        watchUntilEarlyExit(pid, fields[19], report);
    }
    return running;
}

OSErr replaceProcessWatched(const std::string& executable, char* const environment[],
                            const std::function<void()>& started,
                            const std::function<void(const EarlyExit&)>& ended, int& number) {
    const pid_t self = kernel::getpid();
    std::vector<std::string> fields;
    int fds[2] = {-1, -1};
    bool watched = processStat(self, fields) && !kernel::pipe2(fds, O_CLOEXEC);
    bool watcher = false;
    if (watched && !forkWatcher(watcher)) {
        kernel::close(fds[0]);
        kernel::close(fds[1]);
        watched = false;
    }
    if (watched && !watcher)
        kernel::close(fds[0]);
    if (watcher) {
        // The write end closes with the execve that worked; one that failed
        // writes its errno first. The caller's locks are its own again.
        detachDescriptors(fds[0]);
        int failure = 0;
        kernel::Result<size_t> got = kernel::read(fds[0], &failure, sizeof failure);
        kernel::close(fds[0]);
        if (!got.ok() || got.value != 0)
            kernel::exitNow(0);
        if (started)
            started();
        watchUntilEarlyExit(self, fields[19], ended);
    }
    if (!watched && started)
        started();
    OSErr err = replaceProcess(executable, environment, &number);
    if (watched) {
        kernel::writeAll(fds[1],
                         std::string(reinterpret_cast<const char*>(&number), sizeof number));
        kernel::close(fds[1]);
    }
    return err;
}

} // namespace platform
