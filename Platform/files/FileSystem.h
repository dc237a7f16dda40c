// Internal to the platform layer: whole files on POSIX. How files that decide
// what runs are read and replaced, and how folders are made and listed (the
// trust rule is in Trust.h, the lock in FileLock.h; both come with this
// header). Every call goes through the door to the kernel; a
// failure comes back as the kernel::Error of the call that failed (empty on
// success). The preferences and the login items build on these.
#ifndef LUMORA_PLATFORM_FILE_SYSTEM_H
#define LUMORA_PLATFORM_FILE_SYSTEM_H

#include "../kernel/Kernel.h"
#include "FileIdentity.h"
#include "FileLock.h"
#include "Trust.h"

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace files {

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

} // namespace files
} // namespace platform

#endif
