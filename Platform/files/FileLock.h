// Internal to the platform layer: the one lock of a file the layer writes,
// and the one bounded wait for a lock.
//
// Guarantees:
// - A lock is an flock(2) on a lock file beside what it guards; it is
//   dropped when its holder releases it, is destroyed, or ends.
// - Every wait with a bound ends after about that bound, on the monotonic
//   clock; a lock let go during the wait is taken at most one short step
//   later.
// - Every call goes through the door to the kernel. A FileLock belongs to
//   one thread at a time; distinct FileLocks may be used from several.
#ifndef LUMORA_PLATFORM_FILE_LOCK_H
#define LUMORA_PLATFORM_FILE_LOCK_H

#include "../kernel/Kernel.h"

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {
namespace files {

// Takes an exclusive flock on the open file `fd`: without `milliseconds`,
// waiting as long as another holder keeps it; with it, at most about that
// long (0: not at all), trying at once and again each time the lock file is
// closed by anyone (a holder's release; heard through inotify, or after
// short sleeps where the system gives no inotify). Fails
// with EWOULDBLOCK (FileLock::isBusy) when another holder kept the lock all
// that time, or with the refused call (flock, the clock, the wait).
kernel::Error lockWithin(int fd, std::optional<int> milliseconds);

// How a bounded wait counts its bound.
enum class Patience {
    // From the start of the wait: for one holder at a time, as a change of
    // a list is.
    overall,
    // From the last time anyone let the file go: for a lock that many runs
    // queue for, each holding it a moment, so that the last in the queue
    // waits as long as the queue moves and gives up only on a holder that
    // keeps it the whole bound. Where the system gives no inotify, nothing
    // is heard and the bound counts from the start.
    sinceLastRelease,
};

// lockWithin with the bound counted as `patience` says.
kernel::Error lockWithin(int fd, int milliseconds, Patience patience);

// A lock taken with flock(2) on a lock file; released when destroyed.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Exclusive lock; creates the lock file with `mode` (a lock file of this
    // user with another mode is given `mode`). Without `milliseconds`, waits
    // for other holders as long as they hold it. With it, waits at most about
    // that long (0: not at all): tries at once, then again in short sleeps
    // until the deadline on the monotonic clock, and fails with EWOULDBLOCK
    // (isBusy) when another holder kept the lock all that time. Fails with
    // the refused call otherwise: when the file cannot be opened or locked,
    // is not a regular file (EINVAL), or the clock or a sleep fails. Readers
    // take no lock: every write is a whole-file rename.
    kernel::Error lockExclusive(const std::string& lockPath, mode_t mode,
                                std::optional<int> milliseconds = std::nullopt);
    void release();

    // Whether a failure of lockExclusive means that another holder kept the
    // lock for the whole of the wait.
    static bool isBusy(const kernel::Error& error) { return error.number == EWOULDBLOCK; }

private:
    int fd_ = -1; // open lock file while locked, else -1
};

} // namespace files
} // namespace platform

#endif
