// This process (PlatformThisProcess.h).
#include "PlatformThisProcess.h"

#include "../kernel/Kernel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {

void openStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        kernel::Result<int> flags = kernel::fcntl(fd, F_GETFD);
        // Only a descriptor that fcntl reports as EBADF, meaning closed, is filled in; an open one
        // or any other failure is left alone.
        if (flags.ok() || flags.error.number != EBADF)
            continue;
        // The lowest free descriptor is the one asked for, since the lower
        // ones are open by now.
        kernel::Result<int> null = kernel::open("/dev/null", O_RDWR);
        // When open already returned the wanted descriptor there is nothing to move; otherwise the
        // copy is put in place and the extra descriptor closed.
        if (null.ok() && null.value != fd) {
            kernel::dup2(null.value, fd);
            kernel::close(null.value);
        }
    }
}

pid_t thisProcessId() {
    return kernel::getpid();
}

bool runsAsRoot() {
    return kernel::geteuid() == 0;
}

// With SIGPIPE ignored, a write to a pipe with no reader fails with EPIPE instead of ending the
// process.
void ignoreBrokenPipes() {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    kernel::sigaction(SIGPIPE, &ignore, nullptr);
}

long long monotonicMilliseconds() {
    kernel::Result<long long> now = kernel::monotonicMilliseconds();
    // 0 when the clock cannot be read.
    return now.ok() ? now.value : 0;
}

void sleepMilliseconds(int milliseconds) {
    // Zero or a negative count returns at once.
    if (milliseconds > 0)
        kernel::nanosleep(milliseconds);
}

bool standardErrorIs(unsigned long long device, unsigned long long inode) {
    struct stat info;
    // False also when fstat on stderr fails, for example when it is closed.
    return !kernel::fstat(STDERR_FILENO, info) && info.st_dev == device && info.st_ino == inode;
}

} // namespace platform
