// The rule that keeps a program out of another user's folders
// (ForeignFolder.h).
#include "ForeignFolder.h"

#include "../kernel/Kernel.h"
#include "Paths.h"

#include <sys/stat.h>

namespace platform {
namespace files {

// Climbs from `folder` toward "/" until stat (links followed) finds something that exists, then
// judges only that one by its owner. For example, with "/home/bob/new/sub" and "/home/bob/new"
// both missing, the owner of "/home/bob" decides.
bool foreignFolder(const std::string& folder, std::string* why) {
    if (folder.empty() || folder[0] != '/')
        return false;
    std::string at = folder;
    struct stat info;
    for (;;) {
        kernel::Error e = kernel::stat(at.c_str(), info);
        if (!e)
            break;
        // Any error other than "missing", or reaching "/" without finding anything, answers false,
        // and the write is then left to fail on its own.
        if (!kernel::isMissing(e) || at == "/")
            return false;
        at = paths::parentOf(at);
    }
    const uid_t me = kernel::geteuid();
    // Root-owned counts as the user's own, so a missing folder whose nearest existing ancestor is
    // a system folder such as "/var" is not foreign.
    if (info.st_uid == me || info.st_uid == 0)
        return false;
    if (why != nullptr)
        *why = at + " belongs to another user (user " +
               std::to_string(static_cast<unsigned long long>(info.st_uid)) + ")";
    return true;
}

} // namespace files
} // namespace platform
