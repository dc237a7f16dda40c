// Internal to the platform layer: the desktop's autostart entries of a login
// item list, and the record beside the list that keeps the two in line.
//
// The list says which items exist; the entries say whether each is switched
// on. Each usable item of a list is published as one desktop entry (see
// DesktopEntry.h) in the list's autostart folder: $XDG_CONFIG_HOME/autostart
// for the current user's list, <first XDG_CONFIG_DIRS folder>/autostart for
// the list kept for all users. Every entry starts its item through the kit
// (loginwindow-start --item), which checks the plan and the session record
// first, so an item starts once per login whatever runs the entries.
//
// Guarantees:
// - Nothing here takes an item out of a list.
// - An item is switched off when its entry says Hidden=true or
//   X-GNOME-Autostart-enabled=false, or when its entry was deleted from a
//   folder the kit wrote it into. A deletion is told from a folder removed,
//   recreated or replaced by the marker file the kit keeps in each folder it
//   writes (a random identity, named in the record): only a missing entry of
//   a folder holding the very marker the record names counts. A switch, once
//   seen, is kept in the record per item (also after the item is removed, for
//   the last kRememberedSwitches paths), so it lasts until the user turns the
//   item on in the same settings, or loginitems enable does.
// - Only the kit's entries are written or removed: a file counts as the
//   kit's when it holds the path key with an item's path and the list key
//   with this list. Anything else, a link included, is never touched. Keys
//   the user added to the kit's entries are kept.
// - A folder that is not the owner's alone (writable by group or others, or
//   owned by another user) is neither written nor read for switches; one that
//   cannot be read switches nothing off and is not written.
// - Order of the steps, each durable before the next relies on it: the
//   marker, then an entry, then the record naming it; for a removal, the
//   record marking the path withdrawn, then the entry's unlink, then the
//   list's change (by the caller), then the record forgetting it. A crash
//   between any two leaves an entry the record names or a withdrawn path, and
//   neither is ever taken for a user's switch.
// - Orphans (the kit's entries of this list for paths the list no longer
//   holds) are removed from every folder the record names and from the
//   current folder at each reconciling; those that cannot be are reported.
#ifndef LUMORA_PLATFORM_PUBLISHING_H
#define LUMORA_PLATFORM_PUBLISHING_H

#include "../objects/PropertyObjects.h"
#include "PlatformAutostart.h"
#include "PlatformLoginItems.h"

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {
namespace loginitems {

constexpr size_t kRememberedSwitches = 64;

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
    uid_t owner = 0; // who may own the folder besides root
};

// The target of the current user's list (allUsers false) or of the list kept
// for all users, whose file is `listFile`; `configFolder` is the
// configuration folder that holds its Preferences folder.
Target targetFor(const std::string& configFolder, const std::string& listFile, bool allUsers);

// What the record beside a list holds.
struct Record {
    std::map<std::string, std::string> markers; // folder -> identity of the kit's marker there
    // folder -> (entry file name -> item path): the entries the kit wrote
    std::map<std::string, std::map<std::string, std::string>> published;
    std::map<std::string, PlatformEntrySwitch> off; // path -> how it was switched off
    std::vector<std::string> offOrder;              // paths of `off`, oldest first
    std::set<std::string> withdrawn;                // paths whose removal is under way
    std::string problem;                            // the last failure to publish
    bool operator==(const Record& o) const {
        return markers == o.markers && published == o.published && off == o.off &&
               withdrawn == o.withdrawn && problem == o.problem;
    }
    bool operator!=(const Record& o) const { return !(*this == o); }
};

// The record of the bytes of a record file (unknown lines are ignored), and
// the bytes of a record.
Record parseRecord(const std::string& bytes);
std::string renderRecord(const Record& record);

struct Result {
    std::vector<PlatformLoginItemEntry> items; // one per list element, in order
    std::vector<std::string> orphans;          // the kit's entries it could not remove
};

// Brings the folder in line with `items` (write true), or only says what it
// holds for them (write false). The caller holds the list's lock to write.
Result reconcile(const Target& target, const std::vector<LoginItemPlan>& items, bool write);

// Removes the entries of `paths` from every folder the kit wrote them into,
// before the caller takes the items out of the list: the record says they are
// withdrawn first. False, with `why`, when one of them could not be removed:
// the caller then leaves the list as it was. The caller holds the list's lock.
bool withdraw(const Target& target, const std::set<std::string>& paths, std::string& why);

// Turns the item `item` on (its entry written without a switch off, the
// record forgetting how it was off) or off (Hidden=true in its entry, which
// every runner obeys). False, with `why`, when the entry cannot be written.
bool setSwitch(const Target& target, const LoginItemPlan& item, bool on, std::string& why);

// Removes every entry the kit published for this list, from every folder the
// record names and the current one, and the record itself, for uninstalling.
// `left` receives the entries that could not be removed.
bool unpublishAll(const Target& target, std::vector<std::string>& left);

} // namespace loginitems
} // namespace platform

#endif
