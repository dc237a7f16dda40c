// Internal to the platform layer: the parts of an audit of the next login
// (PlatformLoginAudit.h), one per source, and the verdict on one desktop
// entry that the autostart, portal and snap parts share.
//
// Guarantees: each part only reads (AuditReading.h) and hands back plain
// values in its own order; writers outside the kit, the portal and snaps are
// left unknown here and settled by the caller from dpkg's database. No state
// is kept: any thread may call these.
#ifndef LUMORA_PLATFORM_AUDIT_PARTS_H
#define LUMORA_PLATFORM_AUDIT_PARTS_H

#include "AuditReading.h"
#include "PlatformLoginAudit.h"

#include <set>
#include <string>
#include <vector>

namespace platform {
namespace loginitems {

// A thing for `file` with what was learnt of the file itself: its owner,
// mtime, problems, and why it could not be read.
AuditedThing thingOfFile(const AuditFile& file, AuditSource source);

// A thing for a folder that is there but could not be read, so that what
// it holds is not silently left out; false when `folder` has no failure.
bool addFolderFailure(const AuditFolder& folder, AuditSource source,
                      std::vector<AuditedThing>& things);

// The verdict of the runners on the desktop entry read into `thing` from
// `file` (read): the command, the desktops, whether it starts and why not.
void judgeEntry(const AuditFile& file, const AuditRoots& roots, AuditedThing& thing);

// The autostart and portal entries in login order, a user's entry hiding the
// system's of the same name; `kitEntries` are the files the kit's lists
// account for, left out.
std::vector<AuditedThing> auditAutostart(const AuditRoots& roots,
                                         const std::set<std::string>& kitEntries);

// The entries of ~/snap/<snap>/current/.config/autostart.
std::vector<AuditedThing> auditSnaps(const AuditRoots& roots);

// The systemd user units the session starts.
std::vector<AuditedThing> auditUnits(const AuditRoots& roots);

// The elements of the kit's lists, as the plan of the next login has them,
// and the entry files they account for.
std::vector<AuditedThing> auditLists(std::set<std::string>& kitEntries);

} // namespace loginitems
} // namespace platform

#endif
