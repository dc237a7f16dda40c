// The user's own runtime folder (RuntimeFolder.h).
#include "RuntimeFolder.h"

#include "Failure.h"
#include "Places.h"
#include "Trust.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace files {

OwnRuntimeFolder openOwnRuntimeFolder() {
    OwnRuntimeFolder own;
    own.path = runtimeFolder();
    if (own.path.empty()) {
        own.reason = "XDG_RUNTIME_DIR is not set to an absolute path";
        return own;
    }
    // From here on, every failure is Refused rather than Unset, because the variable itself was
    // usable.
    own.state = OwnRuntimeFolder::Refused;
    // O_DIRECTORY makes anything that is not a folder fail at open, and O_CLOEXEC keeps the
    // descriptor out of programs this process starts.
    kernel::Result<int> opened = kernel::open(own.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!opened.ok()) {
        own.reason = cannot("open", own.path, opened.error.number);
        return own;
    }
    kernel::Descriptor folder(opened.value);
    struct stat info;
    // The examination goes through the descriptor already held, not the path, so the folder
    // checked is the folder kept.
    if (kernel::Error e = kernel::fstat(folder.get(), info)) {
        own.reason = cannot("examine", own.path, e.number);
        return own;
    }
    // userAlone refuses a root-owned folder and skips the sticky-folder exception: only the
    // effective user may own it, and neither group nor others may write it.
    if (!trustBreach(info, true, kernel::geteuid(), TrustedOwners::userAlone).empty()) {
        own.reason = own.path + " is not this user's own folder";
        return own;
    }
    own.state = OwnRuntimeFolder::Ready;
    // The descriptor is moved in only here, so `folder` is empty in the Unset and Refused states.
    own.folder = std::move(folder);
    return own;
}

} // namespace files
} // namespace platform
