// Internal to the platform layer: the kit's own folder of state,
// $XDG_STATE_HOME/lumora (default ~/.local/state/lumora), which holds the
// history of the last logins, the record of what the last login saw, and
// the user's notice setting.
//
// Guarantees: the folder is made when missing (mode 0700), and is usable
// only when it is a folder of the user's alone that nobody else may write.
#ifndef LUMORA_PLATFORM_STATE_FOLDER_H
#define LUMORA_PLATFORM_STATE_FOLDER_H

#include "../kernel/Kernel.h"

#include <string>

namespace platform {

// The path of `name` in the kit's state folder; empty when no home folder
// can be found.
std::string stateFile(const std::string& name);

// Makes the kit's state folder when missing and checks it. False, with
// `why`, when there is no home folder, it cannot be made, or it is not the
// user's alone.
bool usableStateFolder(std::string* why);

// Whether what the kit's state folder holds may be believed: true when the
// folder is missing or is the user's alone; false, with `why`, when another
// user could have written into it. Makes nothing.
bool stateFolderTrusted(std::string* why);

// A lock of a state file that could not be taken (FileLock::lockExclusive's
// `error`) in words: "its lock stayed busy", or the refused call.
std::string lockFailure(const kernel::Error& error);

} // namespace platform

#endif
