// What an execve hands on (ExecDescriptors.h).
#include "ExecDescriptors.h"

#include "../kernel/Kernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#if defined(__has_include)
#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif
#endif
#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace platform {

namespace {

const int kFirstInherited = STDERR_FILENO + 1;
// Where /proc cannot be read, the descriptors below this are looked at.
const int kDescriptorsWithoutProc = 1024;

bool markCloseOnExec(int fd) {
    kernel::Result<int> flags = kernel::fcntl(fd, F_GETFD);
    if (!flags.ok())
        return flags.error.number == EBADF;
    if (flags.value & FD_CLOEXEC)
        return true;
    return kernel::fcntl(fd, F_SETFD, flags.value | FD_CLOEXEC).ok();
}

// The open descriptors above standard error, as /proc/self/fd lists them;
// false when it cannot be read.
bool listedDescriptors(std::vector<int>& fds) {
    kernel::Result<DIR*> folder = kernel::opendir("/proc/self/fd");
    if (!folder.ok())
        return false;
    for (;;) {
        kernel::Result<struct dirent*> entry = kernel::readdir(folder.value);
        if (!entry.ok() || entry.value == nullptr)
            break;
        char* end = nullptr;
        long fd = std::strtol(entry.value->d_name, &end, 10);
        if (end != entry.value->d_name && *end == '\0' && fd >= kFirstInherited)
            fds.push_back(static_cast<int>(fd));
    }
    kernel::closedir(folder.value);
    return true;
}

// The descriptors above standard error that may be open: as /proc/self/fd
// lists them, else every one below kDescriptorsWithoutProc.
std::vector<int> openDescriptors() {
    std::vector<int> fds;
    if (!listedDescriptors(fds))
        for (int fd = kFirstInherited; fd < kDescriptorsWithoutProc; ++fd)
            fds.push_back(fd);
    return fds;
}

// close_range(2) with `flags` of every descriptor above standard error but
// `keep`. False when the kernel refused one of them.
bool closeRangeBut(int keep, int flags) {
    const unsigned first = kFirstInherited;
    if (keep < kFirstInherited)
        return !kernel::closeRange(first, ~0U, flags);
    const unsigned kept = static_cast<unsigned>(keep);
    if (kept > first && kernel::closeRange(first, kept - 1, flags))
        return false;
    return !kernel::closeRange(kept + 1, ~0U, flags);
}

} // namespace

void closeDescriptorsAbove(int keep) {
    if (closeRangeBut(keep, 0))
        return;
    // The listing's own descriptor, closed by now, answers EBADF.
    for (int fd : openDescriptors())
        if (fd != keep)
            kernel::close(fd);
}

bool keepOnlyStandardDescriptorsOnExec() {
    if (closeRangeBut(-1, static_cast<int>(CLOSE_RANGE_CLOEXEC)))
        return true;
    const std::vector<int> fds = openDescriptors();
    bool every = true;
    // The listing's own descriptor, closed by now, answers EBADF.
    for (int fd : fds)
        every = markCloseOnExec(fd) && every;
    return every;
}

} // namespace platform
