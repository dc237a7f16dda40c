// A run carried out by a forked child that stays behind to watch
// (PlatformEarlyExits.h).
#include "PlatformEarlyExits.h"

#include "../kernel/Kernel.h"

#include <fcntl.h>

#include <cstdio>
#include <string>

namespace platform {

WatchingChild::Role WatchingChild::begin(const char* name) {
    int fds[2];
    if (kernel::pipe2(fds, O_CLOEXEC))
        return role_ = alone;
    // Nothing buffered may be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    kernel::Result<pid_t> pid = kernel::fork();
    if (!pid.ok()) {
        kernel::close(fds[0]);
        kernel::close(fds[1]);
        return role_ = alone;
    }
    if (pid.value == 0) {
        kernel::close(fds[0]);
        pipe_ = fds[1];
        kernel::setProcessName(name);
        return role_ = child;
    }
    kernel::close(fds[1]);
    pipe_ = fds[0];
    return role_ = parent;
}

int WatchingChild::waitForChild() {
    unsigned char status = 1;
    kernel::Result<size_t> got = kernel::read(pipe_, &status, 1);
    kernel::close(pipe_);
    // The child ends only after its watch: it is not waited for.
    return got.ok() && got.value == 1 ? status : 1;
}

int WatchingChild::finish(int status, const std::function<void()>& watch) {
    if (role_ != child)
        return status;
    unsigned char word = static_cast<unsigned char>(status);
    std::fflush(stdout);
    std::fflush(stderr);
    kernel::writeAll(pipe_, std::string(1, static_cast<char>(word)));
    kernel::close(pipe_);
    // Keeps no pipe of the caller open while it waits.
    kernel::Result<int> null = kernel::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null.ok()) {
        for (int fd = 0; fd <= 2; ++fd)
            kernel::dup2(null.value, fd);
    }
    if (watch)
        watch();
    kernel::exitNow(0);
}

} // namespace platform
