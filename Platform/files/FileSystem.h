// Internal to the platform layer: whole files on POSIX. How files that decide
// what runs are read, checked for trust, locked and replaced, and how folders
// are made and listed. Every call goes through the door to the kernel; a
// failure comes back as the kernel::Error of the call that failed (empty on
// success). The preferences and the login items build on these.
#ifndef LUMORA_PLATFORM_FILE_SYSTEM_H
#define LUMORA_PLATFORM_FILE_SYSTEM_H

#include "../kernel/Kernel.h"

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace files {

// What identifies one version of a file: a file replaced by rename has a new
// inode; one changed in place has new times (and usually size).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0, modifiedNanoseconds = 0;
    long long changedSeconds = 0, changedNanoseconds = 0;
    bool operator==(const FileIdentity& other) const;
};

// The kernel's refusal `error` (an errno value) in a few words for a
// message: "permission denied", "the path is too long", ...
std::string describeError(int error);

// Reads the identity of the item at `path` itself: a symbolic link there is
// not followed (and is then refused by readFile). kernel::isMissing tells a
// missing file.
kernel::Error statFile(const std::string& path, FileIdentity& identity);

// Reads the whole regular file at `path` into `bytes` with its identity at
// the time of reading. Fails (kernel::isMissing when nothing is there) when it
// cannot be opened or read, is not a regular file (a symbolic link, FIFO or
// device is never followed or opened for reading), is larger than `limit`
// bytes, or changed size while being read.
kernel::Error readFile(const std::string& path, size_t limit, std::string& bytes,
                       FileIdentity& identity);

// Creates `folder` and its missing parents with `mode`, exactly, whatever the
// umask. Existing folders are reached as the path names them; each missing
// one is made relative to its open parent and then opened without following
// a link (O_NOFOLLOW | O_DIRECTORY) to set its mode through the descriptor,
// so a link swapped in between never receives the mode (the open fails with
// ELOOP or ENOTDIR). Fails when a call fails, something other than a folder
// is in the way (ENOTDIR), or a folder just made is not this user's (EPERM).
kernel::Error makeFolders(const std::string& folder, mode_t mode);

// The trust rule for a file that decides what runs: the file and every
// folder above it, up to `top` (inclusive) or up to "/" when the file does
// not lie below `top` (an empty `top`: always up to "/"), are owned by
// `owner` or by root and writable by neither group nor others. A root-owned
// folder with the sticky bit (like /tmp) is accepted whatever its mode.
// Folders are checked both along the path as written and along its real
// path, so a link in the path cannot lead somewhere unchecked. The file
// itself is never followed (lstat).
struct TrustCheck {
    enum Verdict { Trusted, Missing, Untrusted, Failed } verdict = Failed;
    std::string reason;    // Untrusted or Failed: what breaks the rule, in words
    kernel::Error error;   // Failed: the refused call
    FileIdentity identity; // Trusted: the file that was checked
};
TrustCheck checkTrust(const std::string& file, const std::string& top, uid_t owner);

// Replaces the file at `path` by one holding `bytes` with permissions `mode`:
// writes a new file in the same folder, flushes it, renames it over `path`
// and flushes the folder. On failure the old file is left untouched and the
// new one removed; a file-size limit (RLIMIT_FSIZE) makes the write fail with
// EFBIG instead of raising SIGXFSZ. Returns the identity of the new file in `identity`. The
// caller holds the file's exclusive lock: new files that writers killed
// before their rename left behind are removed first.
// Success means the rename was made: every reader now sees the new file, and
// it survives the end of the process. The flush of the folder that follows is
// not part of the result: when it fails, the change is in place but a crash
// of the whole system before the kernel writes the folder out may bring the
// old file back (whole, never torn). With `flush` false neither the new file
// nor the folder is flushed: still whole for every reader, but a crash of the
// whole system may leave the old file, or an empty one, at the path (for
// files whose loss is harmless).
kernel::Error replaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                          FileIdentity& identity, bool flush = true);

// Whether `folder` is a folder (a symbolic link to one counts: autostart
// folders are often links into a collection of settings).
bool isFolder(const std::string& folder);

// The names in `folder`, without "." and "..".
kernel::Error folderNames(const std::string& folder, std::vector<std::string>& names);

// Removes the file or symbolic link at `path` (never a folder). Succeeds
// when nothing is there afterwards.
kernel::Error removeFile(const std::string& path);

// Why this process cannot create files in `folder`, in the words of
// describeError, or "" when it can. A missing folder is judged by its nearest
// existing parent, where it would be made.
std::string whyNotWritable(const std::string& folder);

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
