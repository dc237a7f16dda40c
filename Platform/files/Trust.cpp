// The one trust rule (Trust.h).
#include "Trust.h"

#include "FileSystem.h"
#include "Paths.h"

namespace platform {
namespace files {

std::string trustBreach(const struct stat& st, bool folder, uid_t owner, TrustedOwners owners) {
    const bool rootToo = owners == TrustedOwners::userOrRoot;
    if (st.st_uid != owner && (st.st_uid != 0 || !rootToo))
        return "is owned by user " + std::to_string(st.st_uid) +
               (owner == 0 ? ", not root"
                : rootToo  ? ", neither this user nor root"
                           : ", not this user");
    if (rootToo && folder && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0)
        return std::string();
    if ((st.st_mode & S_IWOTH) != 0)
        return "is writable by others";
    if ((st.st_mode & S_IWGRP) != 0)
        return "is writable by its group";
    return std::string();
}

namespace {

// Checks `folder` and each folder above it, as written, up to `top` when
// `folder` lies below it, else up to "/". False with `check` filled in at
// the first folder that breaks the rule or cannot be examined.
bool foldersTrusted(const std::string& folder, const std::string& top, uid_t owner,
                    TrustCheck& check) {
    const bool bounded = !top.empty() && paths::isAtOrBelow(folder, top);
    std::string current = folder;
    for (;;) {
        struct stat st;
        if (kernel::Error e = kernel::stat(current.c_str(), st)) {
            check.verdict = TrustCheck::Failed;
            check.error = e;
            check.reason = "its folder " + current + ": " + describeError(e.number);
            return false;
        }
        std::string breach = trustBreach(st, true, owner);
        if (!breach.empty()) {
            check.verdict = TrustCheck::Untrusted;
            check.reason = "its folder " + current + " " + breach;
            return false;
        }
        if (current == "/" || (bounded && current == top))
            return true;
        current = paths::parentOf(current);
    }
}

// The real path of `path`, or `path` itself when it cannot be resolved.
std::string realPathOf(const std::string& path) {
    kernel::Result<std::string> real = kernel::realpath(path.c_str());
    return real.ok() ? real.value : path;
}

} // namespace

TrustCheck checkTrust(const std::string& file, const std::string& top, uid_t owner) {
    TrustCheck check;
    struct stat st;
    if (kernel::Error e = kernel::lstat(file.c_str(), st)) {
        check.error = e;
        if (kernel::isMissing(e)) {
            check.verdict = TrustCheck::Missing;
        } else {
            check.verdict = TrustCheck::Failed;
            check.reason = describeError(e.number);
        }
        return check;
    }
    std::string breach = trustBreach(st, false, owner);
    if (!breach.empty()) {
        check.verdict = TrustCheck::Untrusted;
        check.reason = "it " + breach;
        return check;
    }
    const std::string folder = paths::parentOf(file);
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

} // namespace files
} // namespace platform
