/*
 * Reads an audit's folders and files relative to a descriptor held for each folder, never
 * following a link. openAuditFolder opens the folder and notes its ownership problems. namesIn
 * lists it, and readAuditFile stats a name without following links, then reads it only if it is a
 * regular file within kAuditMaxFileBytes and valid UTF-8. Each failure becomes words in problems
 * or failure, and runnerMayStart says whether a runner, as the same user, might still read what
 * the audit could not. Absence (ENOENT, ENOTDIR) is never a failure.
 */
#include "AuditReading.h"

#include "../kernel/WholeFile.h"
#include "../objects/PropertyObjects.h"
#include "PlatformLoginAudit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace loginitems {

namespace {

// The words of who may change a file or folder besides `user` and root.
void ownershipProblems(const struct stat& info, uid_t user, const char* writable,
                       const char* foreign, std::vector<std::string>& problems) {
    // Write bits are not checked on a link, because a symbolic link's mode bits are not used for
    // access on Linux. Ownership by the user or by root is not flagged.
    if (!S_ISLNK(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problems.push_back(writable);
    if (info.st_uid != user && info.st_uid != 0)
        problems.push_back(foreign);
}

// The reason and word for a failed read of a file known to be regular.
void failedRead(const kernel::Error& error, AuditFile& file) {
    // Only EACCES and EPERM leave runnerMayStart false. Any other error is taken as the audit's
    // own failure, which a runner might not meet.
    file.runnerMayStart = !runnerMeetsToo(error.number);
    if (error.number == EFBIG) {
        file.unreadWhy = "larger than " + std::to_string(kAuditMaxFileBytes) + " bytes";
        file.problems.push_back("too-large");
        return;
    }
    file.unreadWhy = std::string("cannot be read: ") + std::strerror(error.number);
    file.problems.push_back("unreadable");
}

// Records why `folder` could not be read, unless it is simply not there.
void failedFolder(const kernel::Error& error, AuditFolder& folder) {
    // A missing folder leaves failure empty, so addFolderFailure adds nothing for it.
    if (error.number == ENOENT || error.number == ENOTDIR)
        return;
    folder.error = error.number;
    folder.failure = std::string("cannot be read: ") + std::strerror(error.number);
}

// Whether a failed look at a file means it is not there.
bool absent(const kernel::Error& error) {
    return error.number == ENOENT || error.number == ENOTDIR;
}

} // namespace

bool runnerMeetsToo(int error) {
    return error == EACCES || error == EPERM;
}

// A relative or empty path gives a folder that is not open and has no failure, the same as a
// missing one. If fstat fails, the descriptor is closed so that open() reports false.
AuditFolder openAuditFolder(const std::string& path, uid_t user) {
    AuditFolder folder;
    folder.path = path;
    if (path.empty() || path[0] != '/')
        return folder;
    kernel::Result<int> opened =
        kernel::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (!opened.ok()) {
        failedFolder(opened.error, folder);
        return folder;
    }
    folder.fd = kernel::Descriptor(opened.value);
    if (kernel::Error e = kernel::fstat(folder.fd.get(), folder.info)) {
        failedFolder(e, folder);
        folder.fd.close();
        return folder;
    }
    ownershipProblems(folder.info, user, "folder-writable-by-others", "folder-foreign-owner",
                      folder.problems);
    return folder;
}

// Reopens "." so that fdopendir and closedir own a separate descriptor. folder.fd stays open for
// later fstatat and openat calls, and each listing starts from the beginning. If readdir fails,
// the names gathered so far are still returned, sorted, while failure records the error.
std::vector<std::string> namesIn(AuditFolder& folder) {
    std::vector<std::string> names;
    if (!folder.open())
        return names;
    kernel::Result<int> again =
        kernel::openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!again.ok()) {
        failedFolder(again.error, folder);
        return names;
    }
    kernel::Result<DIR*> dir = kernel::fdopendir(again.value);
    if (!dir.ok()) {
        failedFolder(dir.error, folder);
        kernel::close(again.value);
        return names;
    }
    for (;;) {
        kernel::Result<struct dirent*> entry = kernel::readdir(dir.value);
        if (!entry.ok())
            failedFolder(entry.error, folder);
        if (!entry.ok() || entry.value == nullptr)
            break;
        std::string name = entry.value->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    kernel::closedir(dir.value);
    std::sort(names.begin(), names.end());
    return names;
}

// Any fstatat error other than absence counts as present, so "may exist". A folder that is not
// open gives false.
bool presentIn(const AuditFolder& folder, const std::string& name, struct stat* info) {
    struct stat own;
    return folder.open() &&
           !absent(kernel::fstatat(folder.fd.get(), name.c_str(), info != nullptr ? *info : own,
                                   AT_SYMLINK_NOFOLLOW));
}

// Gives "" when the name is not a link or cannot be read.
std::string linkIn(const AuditFolder& folder, const std::string& name) {
    if (!folder.open())
        return "";
    kernel::Result<std::string> target = kernel::readlinkat(folder.fd.get(), name.c_str());
    return target.ok() ? target.value : "";
}

// The file inherits the folder's problems. A link is not read, but runnerMayStart is set because a
// runner would follow it. Another non-regular file leaves runnerMayStart false. After a read, info
// is replaced by the status taken at read time. Invalid UTF-8 clears the bytes but leaves
// runnerMayStart set.
AuditFile readAuditFile(const AuditFolder& folder, const std::string& name, uid_t user) {
    AuditFile file;
    file.name = name;
    file.path = folder.path + "/" + name;
    file.problems = folder.problems;
    if (name.find('\n') != std::string::npos)
        file.problems.push_back("newline-in-name");
    if (!folder.open())
        return file;
    if (kernel::Error e =
            kernel::fstatat(folder.fd.get(), name.c_str(), file.info, AT_SYMLINK_NOFOLLOW)) {
        if (!absent(e))
            failedRead(e, file);
        return file;
    }
    file.present = true;
    ownershipProblems(file.info, user, "writable-by-others", "foreign-owner", file.problems);
    if (S_ISLNK(file.info.st_mode)) {
        file.linkTarget = linkIn(folder, name);
        file.unreadWhy = "a link to " + file.linkTarget + ", not followed";
        file.problems.push_back("link");
        file.runnerMayStart = true;
        return file;
    }
    if (!S_ISREG(file.info.st_mode)) {
        file.unreadWhy = "not a regular file";
        file.problems.push_back("not-regular");
        return file;
    }
    struct stat info;
    if (kernel::Error e =
            kernel::readWholeFileAt(folder.fd.get(), name, kAuditMaxFileBytes, file.bytes, info)) {
        file.bytes.clear();
        failedRead(e, file);
        return file;
    }
    file.info = info;
    if (!isValidUtf8(file.bytes)) {
        file.bytes.clear();
        file.unreadWhy = "not UTF-8";
        file.problems.push_back("not-utf8");
        file.runnerMayStart = true;
        return file;
    }
    file.read = true;
    return file;
}

// stat follows links. A file that exists but is not regular gives false. For a regular file,
// absence or EACCES from access gives false, and any other error from stat or access counts as
// found. A command containing '/' must be absolute, and folders that are not absolute are skipped.
// For example, "sh" with {"/usr/bin"} checks "/usr/bin/sh".
bool commandExists(const std::string& command, const std::vector<std::string>& folders,
                   std::string* found) {
    auto executable = [&](const std::string& path) {
        struct stat info;
        kernel::Error e = kernel::stat(path.c_str(), info);
        if (!e && S_ISREG(info.st_mode))
            e = kernel::access(path.c_str(), X_OK);
        else if (!e)
            return false;
        if (e && (absent(e) || e.number == EACCES))
            return false;
        if (found != nullptr)
            *found = path;
        return true;
    };
    if (command.empty())
        return false;
    if (command.find('/') != std::string::npos)
        return command[0] == '/' && executable(command);
    for (const std::string& folder : folders)
        if (!folder.empty() && folder[0] == '/' && executable(folder + "/" + command))
            return true;
    return false;
}

} // namespace loginitems
} // namespace platform
