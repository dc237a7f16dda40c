// The lock of a file and the one bounded wait for a lock (FileLock.h).
#include "FileLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace platform {
namespace files {

namespace {

// The longest wait for a close of the lock file before trying again: the
// one case it covers is a holder that unlocks without closing, which no
// program of the kit does.
constexpr int kLongestQuietMilliseconds = 500;

// A descriptor that becomes readable when the file open at `fd` is closed by
// anyone (a holder's release closes its descriptor, and so does its end);
// -1 when the system gives none.
int closesOf(int fd) {
    kernel::Result<int> watch = kernel::inotifyInit(IN_CLOEXEC | IN_NONBLOCK);
    if (!watch.ok())
        return -1;
    if (kernel::inotifyAddWatch(watch.value, "/proc/self/fd/" + std::to_string(fd), IN_CLOSE)) {
        kernel::close(watch.value);
        return -1;
    }
    return watch.value;
}

// Waits at most `milliseconds` for an event of `watch` and reads them all;
// without one, sleeps a short step. Sets `heard` when a close was heard; the
// failed call, if the wait failed.
kernel::Error awaitClose(int watch, long long milliseconds, bool& heard) {
    heard = false;
    if (watch < 0)
        return kernel::nanosleep(std::min<long long>(10, milliseconds));
    struct pollfd ready = {watch, POLLIN, 0};
    kernel::Result<int> woken = kernel::poll(
        &ready, 1, static_cast<int>(std::min<long long>(kLongestQuietMilliseconds, milliseconds)));
    if (!woken.ok() && woken.error.number != EINTR)
        return woken.error;
    char events[4096];
    while (kernel::read(watch, events, sizeof events).ok())
        heard = true;
    return kernel::Error();
}

} // namespace

kernel::Error lockWithin(int fd, std::optional<int> milliseconds) {
    if (!milliseconds)
        return kernel::flock(fd, LOCK_EX);
    return lockWithin(fd, *milliseconds, Patience::overall);
}

kernel::Error lockWithin(int fd, int milliseconds, Patience patience) {
    kernel::Error e = kernel::flock(fd, LOCK_EX | LOCK_NB);
    if (!FileLock::isBusy(e))
        return e;
    kernel::Result<long long> start = kernel::monotonicMilliseconds();
    if (!start.ok())
        return start.error;
    const long long bound = std::max(0, milliseconds);
    long long deadline = start.value + bound;
    // Watched before the next try, so that a release in between is heard.
    kernel::Descriptor watch(closesOf(fd));
    for (;;) {
        e = kernel::flock(fd, LOCK_EX | LOCK_NB);
        if (!FileLock::isBusy(e))
            return e;
        kernel::Result<long long> now = kernel::monotonicMilliseconds();
        if (!now.ok())
            return now.error;
        if (now.value >= deadline)
            return e;
        bool heard = false;
        if (kernel::Error waited = awaitClose(watch.get(), deadline - now.value, heard))
            return waited;
        if (heard && patience == Patience::sinceLastRelease) {
            now = kernel::monotonicMilliseconds();
            if (!now.ok())
                return now.error;
            deadline = now.value + bound;
        }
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
