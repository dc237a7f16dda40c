// Internal to the platform layer: what the layers above the preferences may
// know of a domain beyond its values: the files that hold it, and a word
// before a lock written under is released. Nothing here knows what any
// domain holds.
#ifndef LUMORA_PLATFORM_PREFERENCE_DOMAINS_H
#define LUMORA_PLATFORM_PREFERENCE_DOMAINS_H

#include "PlatformStrings.h"

#include <string>

namespace platform {
namespace preferences {

// The file writes of (applicationID, userName, hostName) replace
// (`writeFile`) and the one reads use (`readFile`: for all users, the first
// folder of $XDG_CONFIG_DIRS holding the file, else `writeFile`). False, with
// `why` when given, for refused arguments or when no folder can be found.
bool domainFiles(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName,
                 std::string& writeFile, std::string& readFile, std::string* why = nullptr);

// Called before the outermost holding of a domain's lock is released, when
// the domain's file was written under it: with the domain's name, whether it
// is the current user's (else all users') and whether it is kept per host.
// The lock is still held; the observer may read and write the domain, and is
// called again (at most three times in all) when it wrote it.
using ReleaseObserver = void (*)(const std::string& domain, bool currentUser, bool byHost);

// Sets the one release observer of the process (null: none).
void setReleaseObserver(ReleaseObserver observer);

// Forgets the parsed files of every domain, and what this thread holds for
// them (values last read, staged values) except held locks.
void dropCaches();

} // namespace preferences
} // namespace platform

#endif
