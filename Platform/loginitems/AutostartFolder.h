// Internal to the platform layer: an autostart folder as the kit finds it,
// and the marker the kit keeps in each folder it writes.
//
// Guarantees:
// - A folder that is not the owner's alone (owned by another user than the
//   given owner or root, or writable by group or others) is Untrusted and is
//   not listed; one that cannot be examined or listed, or is not a folder, is
//   Unreadable. Only a Usable folder has a marker, and names when it was
//   examined with them.
// - The marker is a file of the kit (".lumora-login-items") holding a random
//   identity of 128 bits; a folder removed, recreated or replaced has another
//   identity or none, so it is known by the marker alone, never by device and
//   inode numbers. Only a regular file holding a well-formed identity counts.
// - examineAutostartFolder reads and writes nothing but the folder's status,
//   its listing and its marker. No call keeps state: any thread may call them.
#ifndef LUMORA_PLATFORM_AUTOSTART_FOLDER_H
#define LUMORA_PLATFORM_AUTOSTART_FOLDER_H

#include "../kernel/Kernel.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {
namespace loginitems {

extern const char kMarkerName[]; // .lumora-login-items

struct AutostartFolder {
    enum Kind { Missing, Usable, Untrusted, Unreadable } kind = Missing;
    std::string reason;             // Untrusted, Unreadable: why
    std::string marker;             // Usable: the marker's identity, "" when none
    std::vector<std::string> names; // Usable: its file names
    bool usable() const { return kind == Usable; }
    // Neither read for switches nor written.
    bool refused() const { return kind == Untrusted || kind == Unreadable; }
};

enum class FolderNames { listed, unlisted };

// `folder` as the kit finds it, for a list whose folders `owner` (or root)
// may own; `unlisted` only opens it to know that it can be read, for a caller
// that looks at named files alone.
AutostartFolder examineAutostartFolder(const std::string& folder, uid_t owner,
                                       FolderNames names = FolderNames::listed);

// Whether `name` is named like an entry of the kit (login-item-*.desktop).
bool isEntryFileName(const std::string& name);

// Writes a new marker into `folder` (file `mode`) and gives its identity in
// `identity`. False, with `why` ("cannot ...", when not null) and no
// identity, when the system gives no random numbers or the file cannot be
// written.
bool writeNewMarker(const std::string& folder, mode_t mode, std::string& identity,
                    std::string* why);

// Removes the marker of `folder`; the failed call, empty when none is left.
kernel::Error removeMarker(const std::string& folder);

} // namespace loginitems
} // namespace platform

#endif
