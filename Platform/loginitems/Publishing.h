// Internal to the platform layer: keeping the desktop's autostart folder in
// line with a login item list.
//
// Each usable item of a list is published as one desktop entry (see
// DesktopEntry.h) in the list's autostart folder: $XDG_CONFIG_HOME/autostart
// for the current user's list, <first XDG_CONFIG_DIRS folder>/autostart for
// the list kept for all users. A record beside the list file (<list
// file>.autostart) says which entries the kit wrote, so that an entry missing
// from the folder tells "the user deleted it in the desktop's settings" (the
// item is then removed from the list) from "never written" (it is written).
//
// Guarantees:
// - Only the kit's entries of this list are written or removed: a file in
//   the folder counts as the kit's when it holds the path key with an item's
//   path, the list key with this list, and the file name made from that
//   path. Anything else there, a link included, is never touched.
// - The user's switches (Hidden, X-GNOME-Autostart-enabled) stay as they
//   were when an entry is rewritten; the switch of an entry removed with its
//   item is remembered in the record (the last kRememberedSwitches paths) and
//   given back when the same path is published again.
// - Entries and the record are written whole (new file, flush, rename), with
//   the list's file mode; an unchanged entry is not written again.
// - An entry is written before the record names it, and removed before the
//   record forgets it, so a crash leaves no entry of the kit unaccounted for
//   and never makes a missing entry look deleted by the user.
// - Nothing here fails a change of the list: a folder that cannot be written
//   leaves items without entries, reported with the reason.
#ifndef LUMORA_PLATFORM_PUBLISHING_H
#define LUMORA_PLATFORM_PUBLISHING_H

#include "../objects/PropertyObjects.h"
#include "PlatformAutostart.h"
#include "PlatformLoginItems.h"

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {
namespace loginitems {

constexpr size_t kRememberedSwitches = 32;

// The elements of the list value `list` (an array of login item records),
// each as the login session starter would start it.
std::vector<LoginItemPlan> itemsOf(CFTypeRef list);

// Where a list publishes.
struct Target {
    std::string folder; // the autostart folder
    std::string record; // the record of what was published
    std::string list;   // "user" or "all users", the entries' list key
    // For all users: the current user's own autostart folder, where a file
    // of an entry's name with its switch off turns the entry off for this
    // user (the standard way). Empty for the user's own list.
    std::string maskFolder;
    mode_t folderMode = 0700;
    mode_t fileMode = 0600;
};

// The target of the current user's list (allUsers false) or of the list kept
// for all users, whose file is `listFile`; `configFolder` is the
// configuration folder that holds its Preferences folder.
Target targetFor(const std::string& configFolder, const std::string& listFile, bool allUsers);

struct Result {
    std::vector<PlatformLoginItemEntry> items; // one per list element, in order
    std::set<std::string> deleted;             // paths whose entries the user deleted
};

// Brings the folder in line with `items` (write true), or only says what it
// holds for them (write false).
Result reconcile(const Target& target, const std::vector<LoginItemPlan>& items, bool write);

} // namespace loginitems
} // namespace platform

#endif
