// The POSIX side of preferences: folders, file identity, reading, atomic
// replacement and locking. Every system call goes through the door to the
// kernel (kernel/Kernel.h).
#include "PreferenceFiles.h"

#include "../kernel/WholeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>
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

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    kernel::Result<std::string> entry = kernel::homeOfUser(kernel::getuid());
    if (!entry.ok() || !isAbsolute(entry.value.c_str()))
        return std::string();
    return entry.value;
}

bool usableComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Flushes the folder itself, so that a rename in it is on disk.
kernel::Error syncFolder(const std::string& folder) {
    kernel::Result<int> opened = kernel::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!opened.ok())
        return opened.error;
    kernel::Descriptor dir(opened.value);
    if (kernel::Error e = kernel::fsync(dir.get()))
        return e;
    return dir.close();
}

} // namespace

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

std::string systemPreferencesFolder() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs == nullptr ? "" : dirs;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        if (isAbsolute(entry.c_str()))
            return entry + "/Preferences";
        start = end + 1;
    }
    return "/etc/xdg/Preferences";
}

std::string hostIdentifier() {
    std::string text;
    struct stat info;
    if (!kernel::readWholeFile("/etc/machine-id", kernel::Links::Follow, 4096, text, info)) {
        std::string line = text.substr(0, text.find('\n'));
        if (usableComponent(line))
            return line;
    }
    kernel::Result<std::string> name = kernel::hostName();
    if (name.ok() && usableComponent(name.value))
        return name.value;
    return std::string();
}

kernel::Error statFile(const std::string& path, FileIdentity& identity) {
    struct stat st;
    kernel::Error e = kernel::lstat(path.c_str(), st);
    if (!e)
        identity = identityOf(st);
    return e;
}

kernel::Error readFile(const std::string& path, size_t limit, std::string& bytes,
                       FileIdentity& identity) {
    // No following of a symbolic link planted at the path, and no waiting on
    // a FIFO or device: only a regular file is read.
    struct stat st;
    kernel::Error e = kernel::readWholeFile(path, kernel::Links::Refuse, limit, bytes, st);
    if (!e)
        identity = identityOf(st);
    return e;
}

kernel::Error makeFolders(const std::string& folder, mode_t mode) {
    struct stat st;
    kernel::Error e = kernel::stat(folder.c_str(), st);
    if (!e)
        return S_ISDIR(st.st_mode) ? kernel::Error{} : kernel::Error{"stat", ENOTDIR};
    if (folder.empty() || folder == "/")
        return e;
    if (kernel::Error parent = makeFolders(folderOf(folder), mode))
        return parent;
    e = kernel::mkdir(folder.c_str(), mode);
    if (!e) {
        // The umask must not narrow (or a restrictive one make unusable) the
        // folder's mode: set it exactly.
        return kernel::chmod(folder.c_str(), mode);
    }
    if (e.number != EEXIST)
        return e;
    // Made by someone else meanwhile.
    if (kernel::Error again = kernel::stat(folder.c_str(), st))
        return again;
    return S_ISDIR(st.st_mode) ? kernel::Error{} : kernel::Error{"stat", ENOTDIR};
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
    kernel::Result<int> opened = kernel::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!opened.ok())
        return;
    kernel::Descriptor dirFd(opened.value);
    kernel::Result<DIR*> dir = kernel::fdopendir(dirFd.get());
    if (!dir.ok())
        return;
    dirFd.release(); // the stream owns it now
    std::vector<std::string> stale;
    for (;;) {
        kernel::Result<struct dirent*> entry = kernel::readdir(dir.value);
        if (!entry.ok() || entry.value == nullptr)
            break;
        struct stat st;
        const char* entryName = entry.value->d_name;
        if (isTemporaryName(entryName, name) &&
            !kernel::fstatat(::dirfd(dir.value), entryName, st, AT_SYMLINK_NOFOLLOW) &&
            S_ISREG(st.st_mode) && st.st_uid == kernel::geteuid())
            stale.push_back(entryName);
    }
    for (const std::string& entry : stale)
        kernel::unlinkat(::dirfd(dir.value), entry.c_str(), 0);
    kernel::closedir(dir.value); // closes its descriptor too
}

} // namespace

kernel::Error replaceFile(const std::string& path, const std::string& bytes, mode_t mode,
                          FileIdentity& identity) {
    std::string folder = folderOf(path);
    std::string name = path.substr(folder.size() + 1);
    removeStaleTemporaries(folder, name);
    // mkostemp: an unpredictable name, created with O_EXCL, so nothing that
    // another user planted there (a symbolic link included) is opened.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    kernel::Result<int> created = kernel::mkostemp(temporary, O_CLOEXEC);
    if (!created.ok())
        return created.error;
    kernel::Descriptor file(created.value);
    kernel::Error e = kernel::fchmod(file.get(), mode);
    if (!e)
        e = kernel::writeAll(file.get(), bytes);
    if (!e)
        e = kernel::fsync(file.get());
    kernel::Error closed = file.close();
    if (!e)
        e = closed;
    if (!e)
        e = kernel::rename(temporary.c_str(), path.c_str());
    if (e) {
        kernel::unlink(temporary.c_str());
        return e;
    }
    // The identity is taken after the rename, which may change the change time.
    // A failed stat leaves an identity that matches no file.
    identity = FileIdentity();
    statFile(path, identity);
    // The rename is durable only once the folder is flushed. The new file is
    // in place either way, so a failure here is not the caller's failure (see
    // the header).
    syncFolder(folder);
    return kernel::Error{};
}

kernel::Error FileLock::lockExclusive(const std::string& lockPath, mode_t mode) {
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
    if (kernel::Error e = kernel::flock(file.get(), LOCK_EX))
        return e;
    fd_ = file.release();
    return kernel::Error{};
}

bool FileLock::lockShared(const std::string& lockPath) {
    release();
    kernel::Result<int> opened =
        kernel::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (!opened.ok())
        return true;
    kernel::Descriptor file(opened.value);
    if (!kernel::flock(file.get(), LOCK_SH))
        fd_ = file.release();
    return true;
}

void FileLock::release() {
    if (fd_ >= 0) {
        kernel::close(fd_); // closing the only descriptor drops the flock
        fd_ = -1;
    }
}

} // namespace files
} // namespace platform
