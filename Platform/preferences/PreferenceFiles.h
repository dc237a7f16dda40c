// Internal to the platform layer: the POSIX side of preferences. Where the
// files live, how they are read, locked and replaced. Every system call of the
// preferences service is made here; errors become plain results.
#ifndef LUMORA_PLATFORM_PREFERENCE_FILES_H
#define LUMORA_PLATFORM_PREFERENCE_FILES_H

#include <sys/types.h>

#include <cstddef>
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

// $HOME when absolute, else the password database's home folder of the
// effective user. Empty when neither gives one.
std::string homeFolder();
// $XDG_CONFIG_HOME/Preferences when XDG_CONFIG_HOME is absolute, else
// <homeFolder()>/.config/Preferences. Empty when no home folder can be found.
std::string userPreferencesFolder();
// <entry>/Preferences for every absolute entry of $XDG_CONFIG_DIRS, in order;
// /etc/xdg/Preferences when there is none. Never empty: reads use the first
// that holds the file, writes the first.
std::vector<std::string> systemPreferencesFolders();
// The first line of /etc/machine-id, else the host name. Empty when neither
// gives a usable single path component.
std::string hostIdentifier();

enum class Stat { Missing, Present, Failed };
// Reads the identity of the item at `path` itself: a symbolic link there is
// not followed (and is then refused by readFile).
Stat statFile(const std::string& path, FileIdentity& identity);

enum class Read { Missing, Read, Failed };
// Why a read failed: the kernel refused (`error` holds its errno), something
// other than a regular file is at the path, or the file is too large.
struct ReadProblem {
    enum Kind { None, System, NotRegular, TooLarge } kind = None;
    int error = 0;
};
// Reads the whole regular file at `path` into `bytes` with its identity at
// the time of reading. Failed when it cannot be opened or read, is not a
// regular file (a symbolic link, FIFO or device is never followed or
// opened for reading), or is larger than `limit` bytes; `problem` then says
// which.
Read readFile(const std::string& path, size_t limit, std::string& bytes, FileIdentity& identity,
              ReadProblem* problem = nullptr);

// The trust rule for a file that decides what runs: the file and every
// folder above it, up to `top` (inclusive) or up to "/" when the file does
// not lie below `top` (an empty `top`: always up to "/"), are owned by
// `owner` or by root and writable by neither group nor others. A root-owned
// folder with the sticky bit (like /tmp) is accepted whatever its mode.
// Folders are checked both along the path as written and along its real
// path, so a link in the path can lead nowhere unchecked. Relies on lstat(2),
// stat(2) and realpath(3); the file itself is never followed.
struct TrustCheck {
    enum Verdict { Trusted, Missing, Untrusted, Failed } verdict = Failed;
    std::string reason;    // Untrusted or Failed: what breaks the rule, in words
    int error = 0;         // Failed: the errno of the refused call
    FileIdentity identity; // Trusted: the file that was checked
};
TrustCheck checkTrust(const std::string& file, const std::string& top, uid_t owner);

// Creates `folder` and its missing parents with `mode`, exactly, whatever the
// umask. Existing folders are reached as the path names them; each missing
// one is made relative to its open parent and then opened without following
// a link (O_NOFOLLOW | O_DIRECTORY) to set its mode through the descriptor,
// so a link swapped in between never receives the mode. False on failure or
// when something other than a folder of this user is in the way.
bool makeFolders(const std::string& folder, mode_t mode);

// Replaces the file at `path` by one holding `bytes` with permissions `mode`:
// writes a new file in the same folder, flushes it, renames it over `path`
// and flushes the folder. On failure the old file is left untouched and the
// new one removed; a file-size limit (RLIMIT_FSIZE) makes the write fail
// with EFBIG instead of raising SIGXFSZ. Returns the identity of the new file in `identity`. The
// caller holds the file's exclusive lock: new files that writers killed
// before their rename left behind are removed first. With `flush` false the
// new file and the folder are not flushed: still whole for every reader, but
// a crash of the whole system may leave the old file, or an empty one, at the
// path (for files whose loss is harmless).
bool replaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                 FileIdentity& identity, bool flush = true);

// Whether `folder` is a folder (a symbolic link to one counts: autostart
// folders are often links into a collection of settings).
bool isFolder(const std::string& folder);

// The names in `folder`, without "." and "..". False when it cannot be read.
bool folderNames(const std::string& folder, std::vector<std::string>& names);

// Removes the file or symbolic link at `path` (never a folder). True when
// nothing is there afterwards.
bool removeFile(const std::string& path);

// Why this process cannot create files in `folder` (the system's words, as
// "Permission denied"), or "" when it can. A missing folder is judged by its
// nearest existing parent.
std::string whyNotWritable(const std::string& folder);

// A lock taken with flock(2) on a lock file; released when destroyed.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Exclusive lock; creates the lock file with `mode` (a lock file of this
    // user with another mode is given `mode`). Waits for other holders.
    // False when the file cannot be opened or locked. Readers take no lock:
    // every write is a whole-file rename.
    bool lockExclusive(const std::string& lockPath, mode_t mode);
    void release();

private:
    int fd_ = -1; // open lock file while locked, else -1
};

} // namespace files
} // namespace platform

#endif
