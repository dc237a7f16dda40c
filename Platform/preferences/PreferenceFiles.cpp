// The POSIX side of preferences: folders, file identity, reading, atomic
// replacement and locking.
#include "PreferenceFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace platform {
namespace files {

namespace {

FileIdentity identityOf(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedSeconds = st.st_mtim.tv_sec;
    id.modifiedNanoseconds = st.st_mtim.tv_nsec;
    id.changedSeconds = st.st_ctim.tv_sec;
    id.changedNanoseconds = st.st_ctim.tv_nsec;
    return id;
}

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

bool usableComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool flockRetrying(int fd, int operation) {
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Whether `path` is `top` or lies below it (both absolute, as written).
bool isAtOrBelow(const std::string& path, const std::string& top) {
    if (top == "/")
        return true;
    return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
                           path[top.size()] == '/');
}

// What about the item `st` describes breaks the trust rule, or "" when
// nothing does.
std::string breachOf(const struct stat& st, bool folder, uid_t owner) {
    if (st.st_uid != owner && st.st_uid != 0)
        return "is owned by user " + std::to_string(st.st_uid) +
               (owner == 0 ? ", not root" : ", neither this user nor root");
    if (folder && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0)
        return std::string();
    if ((st.st_mode & S_IWOTH) != 0)
        return "is writable by others";
    if ((st.st_mode & S_IWGRP) != 0)
        return "is writable by its group";
    return std::string();
}

// Checks `folder` and each folder above it, as written, up to `top` when
// `folder` lies below it, else up to "/". False with `check` filled in at
// the first folder that breaks the rule or cannot be examined.
bool foldersTrusted(const std::string& folder, const std::string& top, uid_t owner,
                    TrustCheck& check) {
    const bool bounded = !top.empty() && isAtOrBelow(folder, top);
    std::string current = folder;
    for (;;) {
        struct stat st;
        if (::stat(current.c_str(), &st) != 0) {
            check.verdict = TrustCheck::Failed;
            check.error = errno;
            check.reason = "its folder " + current + ": " + describeError(errno);
            return false;
        }
        std::string breach = breachOf(st, true, owner);
        if (!breach.empty()) {
            check.verdict = TrustCheck::Untrusted;
            check.reason = "its folder " + current + " " + breach;
            return false;
        }
        if (current == "/" || (bounded && current == top))
            return true;
        current = folderOf(current);
    }
}

// The real path of `path`, or `path` itself when it cannot be resolved.
std::string realPathOf(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// Makes a file-size limit (RLIMIT_FSIZE) fail a write with EFBIG, rather
// than end the process with SIGXFSZ, while it lives. The layer is meant for
// one thread, so changing the disposition for the moment is safe.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        saved_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (saved_)
            ::sigaction(SIGXFSZ, &previous_, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction previous_;
    bool saved_ = false;
};

} // namespace

std::string describeError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENAMETOOLONG:
        return "the path is too long";
    case ELOOP:
        return "too many symbolic links in the path";
    case ENOTDIR:
        return "a part of the path is not a folder";
    case ENOENT:
        return "it does not exist";
    default:
        return std::strerror(error);
    }
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || !isAbsolute(found->pw_dir))
        return std::string();
    return found->pw_dir;
}

bool FileIdentity::operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds &&
           changedSeconds == o.changedSeconds && changedNanoseconds == o.changedNanoseconds;
}

std::string userPreferencesFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(config))
        return std::string(config) + "/Preferences";
    std::string home = homeFolder();
    return home.empty() ? home : home + "/.config/Preferences";
}

std::vector<std::string> systemPreferencesFolders() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs == nullptr ? "" : dirs;
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        if (isAbsolute(entry.c_str()))
            folders.push_back(entry + "/Preferences");
        start = end + 1;
    }
    if (folders.empty())
        folders.push_back("/etc/xdg/Preferences");
    return folders;
}

std::string hostIdentifier() {
    std::ifstream machineId("/etc/machine-id");
    std::string line;
    if (machineId && std::getline(machineId, line) && usableComponent(line))
        return line;
    char name[256] = {0};
    if (::gethostname(name, sizeof name - 1) == 0 && usableComponent(name))
        return name;
    return std::string();
}

Stat statFile(const std::string& path, FileIdentity& identity) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Stat::Missing : Stat::Failed;
    identity = identityOf(st);
    return Stat::Present;
}

Read readFile(const std::string& path, size_t limit, std::string& bytes, FileIdentity& identity,
              ReadProblem* problem) {
    ReadProblem ignored;
    ReadProblem& why = problem != nullptr ? *problem : ignored;
    why = ReadProblem();
    // No following of a symbolic link planted at the path, and no waiting on
    // a FIFO or device: only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Read::Missing;
        why.kind = errno == ELOOP ? ReadProblem::NotRegular : ReadProblem::System;
        why.error = errno;
        return Read::Failed;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok)
        why = {ReadProblem::System, errno};
    else if (!S_ISREG(st.st_mode))
        why.kind = ReadProblem::NotRegular;
    else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit)
        why.kind = ReadProblem::TooLarge;
    ok = ok && why.kind == ReadProblem::None;
    if (ok) {
        identity = identityOf(st);
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                why = {ReadProblem::System, errno};
            ok = n > 0;
            done += ok ? static_cast<size_t>(n) : 0;
        }
        // A file that grew while being read is refused as well.
        char extra;
        if (ok && ::read(fd, &extra, 1) != 0) {
            why.kind = ReadProblem::TooLarge;
            ok = false;
        }
    }
    ::close(fd);
    return ok ? Read::Read : Read::Failed;
}

bool makeFolders(const std::string& folder, mode_t mode) {
    // The deepest folder that exists, and the names to make below it.
    std::vector<std::string> missing;
    std::string existing = folder;
    struct stat st;
    while (::stat(existing.c_str(), &st) != 0) {
        if (errno != ENOENT || existing.empty() || existing == "/")
            return false;
        missing.push_back(existing.substr(existing.rfind('/') + 1));
        existing = folderOf(existing);
    }
    if (!S_ISDIR(st.st_mode))
        return false;
    if (missing.empty())
        return true;
    int parent = ::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = parent >= 0;
    for (auto name = missing.rbegin(); ok && name != missing.rend(); ++name) {
        if (name->empty() || *name == ".")
            continue;
        bool made = ::mkdirat(parent, name->c_str(), mode) == 0;
        if (!made && errno != EEXIST) {
            ok = false;
            break;
        }
        // Whatever is at the name now is opened only if it is a folder and
        // not a link; the mode goes to that very folder, exactly (the umask
        // must not narrow it, nor a restrictive one make it unusable).
        int child =
            ::openat(parent, name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ok = child >= 0;
        if (ok && made)
            ok = ::fstat(child, &st) == 0 && st.st_uid == ::geteuid() && ::fchmod(child, mode) == 0;
        ::close(parent);
        parent = child;
    }
    if (parent >= 0)
        ::close(parent);
    return ok;
}

TrustCheck checkTrust(const std::string& file, const std::string& top, uid_t owner) {
    TrustCheck check;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) {
        check.error = errno;
        if (errno == ENOENT || errno == ENOTDIR) {
            check.verdict = TrustCheck::Missing;
        } else {
            check.verdict = TrustCheck::Failed;
            check.reason = describeError(errno);
        }
        return check;
    }
    std::string breach = breachOf(st, false, owner);
    if (!breach.empty()) {
        check.verdict = TrustCheck::Untrusted;
        check.reason = "it " + breach;
        return check;
    }
    const std::string folder = folderOf(file);
    if (!foldersTrusted(folder, top, owner, check))
        return check;
    const std::string realFolder = realPathOf(folder);
    if (realFolder != folder &&
        !foldersTrusted(realFolder, top.empty() ? top : realPathOf(top), owner, check))
        return check;
    check.verdict = TrustCheck::Trusted;
    check.identity = identityOf(st);
    return check;
}

namespace {

// Whether `entry` is a name that replaceFile gives its new files for the
// file called `name`: "." name "." and six characters of mkstemp's alphabet.
bool isTemporaryName(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.size(); i++) {
        char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes new files left behind by writers killed before their rename: with
// the domain's lock held no writer of this layer is between creating and
// renaming its file, so every one found is stale. Only regular files of
// this user are removed; symbolic links and others are left alone.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
        struct stat st;
        if (isTemporaryName(entry->d_name, name) &&
            ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            stale.push_back(entry->d_name);
    }
    for (const std::string& entry : stale)
        ::unlinkat(dirFd, entry.c_str(), 0);
    ::closedir(dir); // closes dirFd too
}

} // namespace

bool replaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                 FileIdentity& identity, bool flush) {
    std::string folder = folderOf(path);
    std::string name = path.substr(folder.size() + 1);
    removeStaleTemporaries(folder, name);
    // mkostemp: an unpredictable name, created with O_EXCL, so nothing that
    // another user planted there (a symbolic link included) is opened.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    FileSizeSignalIgnored fileSizeLimitFailsTheWrite;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && (!flush || ::fsync(fd) == 0);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The identity is taken after the rename, which may change the change time.
    // A failed stat leaves an identity that matches no file.
    identity = FileIdentity();
    statFile(path, identity);
    // The rename itself is durable only once the folder is flushed; the new
    // file is in place either way.
    if (flush)
        syncFolder(folder);
    return true;
}

bool isFolder(const std::string& folder) {
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool folderNames(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string whyNotWritable(const std::string& folder) {
    std::string existing = folder;
    struct stat st;
    while (::stat(existing.c_str(), &st) != 0) {
        if (errno != ENOENT || existing == "/")
            return std::strerror(errno);
        existing = folderOf(existing);
    }
    if (!S_ISDIR(st.st_mode))
        return existing + " is not a folder";
    if (::access(existing.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return std::string();
}

bool FileLock::lockExclusive(const std::string& lockPath, mode_t mode) {
    release();
    // flock needs no write access; O_NONBLOCK keeps a FIFO planted at the
    // path from blocking the open, and the lock file must be a regular file.
    int fd =
        ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    if (fd < 0)
        return false;
    struct stat st;
    bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A lock file this user made under a umask that narrowed its mode gets
    // the intended one.
    if (usable && st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
    if (!usable || !flockRetrying(fd, LOCK_EX)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void FileLock::release() {
    if (fd_ >= 0) {
        ::close(fd_); // closing the only descriptor drops the flock
        fd_ = -1;
    }
}

} // namespace files
} // namespace platform
