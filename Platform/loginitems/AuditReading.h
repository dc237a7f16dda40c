// Internal to the platform layer: the files of a folder as an audit reads
// them, each under the folder's own descriptor and never through a link.
//
// Guarantees: a folder is opened once and its files looked at with fstatat
// and openat without following links; only a regular file is opened (never a
// FIFO or device, so nothing blocks), and read only up to kAuditMaxFileBytes.
// Every failure is a word in the file's problems, never an exception or a
// failed audit. No state is kept: any thread may call these.
#ifndef LUMORA_PLATFORM_AUDIT_READING_H
#define LUMORA_PLATFORM_AUDIT_READING_H

#include "../kernel/Kernel.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace platform {
namespace loginitems {

// A folder open for reading its files.
struct AuditFolder {
    std::string path;
    kernel::Descriptor fd;             // invalid when it cannot be opened
    struct stat info {};               // when open
    std::vector<std::string> problems; // "folder-writable-by-others", "folder-foreign-owner"
    // Why it is there but could not be opened or listed ("" when it could,
    // or is missing), and the errno.
    std::string failure;
    int error = 0;
    bool open() const { return fd.valid(); }
};

// Opens `path` (a missing folder is simply not open) for the user `user`.
AuditFolder openAuditFolder(const std::string& path, uid_t user);

// The names in `folder`, sorted; none when it cannot be listed (failure
// then says why).
std::vector<std::string> namesIn(AuditFolder& folder);

// Whether a failure with `error` keeps a runner from reading what the audit
// could not: only a refused permission, which the runner, as the same user,
// meets too.
bool runnerMeetsToo(int error);

// One file of a folder as read.
struct AuditFile {
    std::string name, path;
    bool present = false; // something is there by that name
    struct stat info {};  // its own status (a link's, not its target's)
    bool read = false;    // bytes hold the whole file, valid UTF-8
    std::string bytes;
    std::string linkTarget;      // for a link: where it points
    std::string unreadWhy;       // when not read: why, in words
    bool runnerMayStart = false; // not read, but a runner would read it
    std::vector<std::string> problems;
};

// The file `name` of `folder`, for the user `user`; the folder's problems
// are among its own.
AuditFile readAuditFile(const AuditFolder& folder, const std::string& name, uid_t user);

// Whether the file `name` of `folder` may exist (a link counts; not
// followed): only its absence says no.
bool presentIn(const AuditFolder& folder, const std::string& name, struct stat* info = nullptr);

// The link `name` of `folder`: its text, or "" when it is none.
std::string linkIn(const AuditFolder& folder, const std::string& name);

// Whether `command` names an executable file: absolute, or found in one of
// `folders`; its full path in `found` when given. A file that cannot be
// examined for another reason than its absence counts as there.
bool commandExists(const std::string& command, const std::vector<std::string>& folders,
                   std::string* found = nullptr);

} // namespace loginitems
} // namespace platform

#endif
