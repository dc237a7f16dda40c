// Internal to the platform layer: the kit's folder of per-user state
// ($XDG_STATE_HOME/lumora), which holds the history of the last logins and
// the runs of the items, and the one rule for trusting it.
//
// Guarantees: a folder is usable only when it is a folder of the user's
// own that nobody else may write; it is made (0700) when missing.
#ifndef LUMORA_PLATFORM_STATE_FOLDER_H
#define LUMORA_PLATFORM_STATE_FOLDER_H

#include <string>

namespace platform {
namespace state {

// The file `name` in the kit's state folder; empty when no home folder can
// be found.
std::string fileIn(const std::string& name);

// Makes the folder of `file` when missing and checks that it is the user's
// alone. False, with `why` when not null, when it cannot be used.
bool usableFolderOf(const std::string& file, std::string* why);

} // namespace state
} // namespace platform

#endif
