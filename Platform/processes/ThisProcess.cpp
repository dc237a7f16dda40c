// This process (PlatformThisProcess.h).
#include "PlatformThisProcess.h"

#include "../kernel/Kernel.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {

pid_t thisProcessId() {
    return kernel::getpid();
}

bool runsAsRoot() {
    return kernel::geteuid() == 0;
}

void ignoreBrokenPipes() {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    kernel::sigaction(SIGPIPE, &ignore, nullptr);
}

long long monotonicMilliseconds() {
    kernel::Result<long long> now = kernel::monotonicMilliseconds();
    return now.ok() ? now.value : 0;
}

void sleepMilliseconds(int milliseconds) {
    if (milliseconds > 0)
        kernel::nanosleep(milliseconds);
}

bool standardErrorIs(unsigned long long device, unsigned long long inode) {
    struct stat info;
    return !kernel::fstat(STDERR_FILENO, info) && info.st_dev == device && info.st_ino == inode;
}

} // namespace platform
