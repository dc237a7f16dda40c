// Internal to the platform layer: the one trust rule for what decides what
// runs (a list, a record of started items, a folder of the layer's own
// state) and for every lock or folder another user can reach.
//
// Guarantees:
// - One rule: an item is trusted when its owner is the expected user (or
//   root, where root may own it) and neither its group nor others may write
//   it; a root-owned folder with the sticky bit (like /tmp) is accepted
//   whatever its mode where root may own it.
// - A file is never followed (lstat); its folders are checked along the path
//   as written and along its real path.
// - Every call goes through the door to the kernel and may be made from
//   several threads.
#ifndef LUMORA_PLATFORM_TRUST_H
#define LUMORA_PLATFORM_TRUST_H

#include "../kernel/Kernel.h"
#include "FileIdentity.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform {
namespace files {

// Who may own a trusted item besides the expected user.
enum class TrustedOwners {
    userOrRoot, // the user or root (a root-owned sticky folder passes)
    userAlone,  // the user alone
};

// What about the item `info` (from stat(2)) describes breaks the trust rule
// for `owner`, in words ("is writable by others", ...), or "" when nothing
// does. `folder` says whether the item is a folder.
std::string trustBreach(const struct stat& info, bool folder, uid_t owner,
                        TrustedOwners owners = TrustedOwners::userOrRoot);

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

} // namespace files
} // namespace platform

#endif
