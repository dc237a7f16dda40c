// The lock of a file and the one bounded wait for a lock (FileLock.h).
#include "FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {
namespace files {

kernel::Error lockWithin(int fd, std::optional<int> milliseconds) {
    if (!milliseconds)
        return kernel::flock(fd, LOCK_EX);
    constexpr long kStepMilliseconds = 10;
    kernel::Result<long long> start = kernel::monotonicMilliseconds();
    if (!start.ok())
        return start.error;
    const long long deadline = start.value + std::max(0, *milliseconds);
    for (;;) {
        kernel::Error e = kernel::flock(fd, LOCK_EX | LOCK_NB);
        if (!FileLock::isBusy(e))
            return e;
        kernel::Result<long long> now = kernel::monotonicMilliseconds();
        if (!now.ok())
            return now.error;
        if (now.value >= deadline)
            return e;
        if (kernel::Error slept =
                kernel::nanosleep(std::min<long long>(kStepMilliseconds, deadline - now.value)))
            return slept;
    }
}

kernel::Error FileLock::lockExclusive(const std::string& lockPath, mode_t mode,
                                      std::optional<int> milliseconds) {
    release();
    // flock needs no write access; O_NONBLOCK keeps a FIFO planted at the
    // path from blocking the open, and the lock file must be a regular file.
    kernel::Result<int> opened = kernel::open(
        lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    if (!opened.ok())
        return opened.error;
    kernel::Descriptor file(opened.value);
    struct stat st;
    if (kernel::Error e = kernel::fstat(file.get(), st))
        return e;
    if (!S_ISREG(st.st_mode))
        return kernel::Error{"fstat", EINVAL};
    // A lock file this user made under a umask that narrowed its mode gets
    // the intended one.
    if (st.st_uid == kernel::geteuid() && (st.st_mode & 07777) != mode)
        kernel::fchmod(file.get(), mode);
    if (kernel::Error e = lockWithin(file.get(), milliseconds))
        return e;
    fd_ = file.release();
    return kernel::Error{};
}

void FileLock::release() {
    if (fd_ >= 0) {
        kernel::close(fd_); // closing the only descriptor drops the flock
        fd_ = -1;
    }
}

} // namespace files
} // namespace platform
