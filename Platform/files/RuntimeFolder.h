// Internal to the platform layer: the one rule for "the user's own runtime
// folder", the folder of what lasts as long as the user's login (the record
// of the items this login started, the login's identity).
//
// Guarantees:
// - The folder is $XDG_RUNTIME_DIR (Places.h) when it names a folder owned by
//   the effective user alone and writable by nobody else (the trust rule of
//   Trust.h); root's own variables pointing into another user's folder, a
//   folder open to others, or anything else gives no folder.
// - What is opened is the folder that was checked: the descriptor is taken
//   first and checked through it, so a rename in between cannot swap it.
#ifndef LUMORA_PLATFORM_RUNTIME_FOLDER_H
#define LUMORA_PLATFORM_RUNTIME_FOLDER_H

#include "../kernel/Kernel.h"

#include <string>

namespace platform {
namespace files {

struct OwnRuntimeFolder {
    enum State {
        Ready,   // `folder` is open, `path` its name
        Unset,   // XDG_RUNTIME_DIR is unset or not absolute
        Refused, // the folder cannot be opened or is not the user's own
    } state = Unset;
    std::string path;
    kernel::Descriptor folder; // while Ready
    std::string reason;        // Unset, Refused: why there is no folder, in words
};

// Opens the user's own runtime folder (read-only, as a folder).
OwnRuntimeFolder openOwnRuntimeFolder();

} // namespace files
} // namespace platform

#endif
