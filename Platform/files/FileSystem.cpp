// Whole files on POSIX: identity, reading, atomic replacement, folders. Every system call goes
// through the door to the kernel (kernel/Kernel.h).
#include "FileSystem.h"

#include "../kernel/WholeFile.h"
#include "Paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace files {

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

namespace {

using platform::paths::parentOf;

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

// Makes a file-size limit (RLIMIT_FSIZE) fail a write with EFBIG, rather
// than end the process with SIGXFSZ, while it lives. The disposition is
// process-wide, so the holders of all threads share one switch: the first
// saves the disposition and ignores the signal, the last puts it back.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        std::lock_guard<std::mutex> guard(shared().mutex);
        if (shared().holders++ > 0)
            return;
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        shared().saved = !kernel::sigaction(SIGXFSZ, &ignore, &shared().previous);
    }
    ~FileSizeSignalIgnored() {
        std::lock_guard<std::mutex> guard(shared().mutex);
        if (--shared().holders == 0 && shared().saved)
            kernel::sigaction(SIGXFSZ, &shared().previous, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct Switch {
        std::mutex mutex;
        int holders = 0;
        struct sigaction previous;
        bool saved = false;
    };
    static Switch& shared() {
        static auto* one = new Switch();
        return *one;
    }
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

bool FileIdentity::operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds &&
           changedSeconds == o.changedSeconds && changedNanoseconds == o.changedNanoseconds;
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

namespace {

// Walks up from folder to the deepest path that exists: existing and st name
// it, and missing holds the names below it, deepest first. Fails with the
// first error other than "no such file", or when nothing up to "/" exists.
kernel::Error deepestExisting(const std::string& folder, std::string& existing, struct stat& st,
                              std::vector<std::string>& missing) {
    existing = folder;
    for (;;) {
        kernel::Error e = kernel::stat(existing.c_str(), st);
        if (!e)
            return e;
        if (e.number != ENOENT || existing.empty() || existing == "/")
            return e;
        missing.push_back(existing.substr(existing.rfind('/') + 1));
        existing = parentOf(existing);
    }
}

} // namespace

kernel::Error makeFolders(const std::string& folder, mode_t mode) {
    // The deepest folder that exists, and the names to make below it.
    std::vector<std::string> missing;
    std::string existing;
    struct stat st;
    if (kernel::Error e = deepestExisting(folder, existing, st, missing))
        return e;
    if (!S_ISDIR(st.st_mode))
        return kernel::Error{"stat", ENOTDIR};
    if (missing.empty())
        return kernel::Error{};
    kernel::Result<int> opened = kernel::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!opened.ok())
        return opened.error;
    kernel::Descriptor parent(opened.value);
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        if (name->empty() || *name == ".")
            continue;
        kernel::Error made = kernel::mkdirat(parent.get(), name->c_str(), mode);
        if (made && made.number != EEXIST)
            return made;
        // Whatever is at the name now is opened only when it is a folder and
        // not a link; the mode goes to that very folder, exactly (the umask
        // must not narrow it, nor a restrictive one make it unusable).
        kernel::Result<int> child = kernel::openat(parent.get(), name->c_str(),
                                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (!child.ok())
            return child.error;
        kernel::Descriptor folderMade(child.value);
        if (!made) {
            if (kernel::Error e = kernel::fstat(folderMade.get(), st))
                return e;
            if (st.st_uid != kernel::geteuid())
                return kernel::Error{"fstat", EPERM};
            if (kernel::Error e = kernel::fchmod(folderMade.get(), mode))
                return e;
        }
        parent = std::move(folderMade);
    }
    return kernel::Error{};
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
                          FileIdentity& identity, bool flush) {
    std::string folder = parentOf(path);
    std::string name = path.substr(folder.size() + 1);
    removeStaleTemporaries(folder, name);
    // mkostemp: an unpredictable name, created with O_EXCL, so nothing that
    // another user planted there (a symbolic link included) is opened.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    kernel::Result<int> created = kernel::mkostemp(temporary, O_CLOEXEC);
    if (!created.ok())
        return created.error;
    kernel::Descriptor file(created.value);
    FileSizeSignalIgnored fileSizeLimitFailsTheWrite;
    kernel::Error e = kernel::fchmod(file.get(), mode);
    if (!e)
        e = kernel::writeAll(file.get(), bytes);
    if (!e && flush)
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
    if (flush)
        syncFolder(folder);
    return kernel::Error{};
}

bool isFolder(const std::string& folder) {
    struct stat st;
    return !kernel::stat(folder.c_str(), st) && S_ISDIR(st.st_mode);
}

kernel::Error folderNames(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    kernel::Result<DIR*> dir = kernel::opendir(folder.c_str());
    if (!dir.ok())
        return dir.error;
    kernel::Error e;
    for (;;) {
        kernel::Result<struct dirent*> entry = kernel::readdir(dir.value);
        if (!entry.ok())
            e = entry.error;
        if (!entry.ok() || entry.value == nullptr)
            break;
        std::string name = entry.value->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    kernel::closedir(dir.value);
    return e;
}

kernel::Error removeFile(const std::string& path) {
    kernel::Error e = kernel::unlink(path.c_str());
    return kernel::isMissing(e) ? kernel::Error{} : e;
}

std::string whyNotWritable(const std::string& folder) {
    std::vector<std::string> missing;
    std::string existing;
    struct stat st;
    if (kernel::Error e = deepestExisting(folder, existing, st, missing))
        return describeError(e.number);
    if (!S_ISDIR(st.st_mode))
        return existing + " is not a folder";
    kernel::Error e = kernel::access(existing.c_str(), W_OK | X_OK);
    return e ? describeError(e.number) : std::string();
}

} // namespace files
} // namespace platform
