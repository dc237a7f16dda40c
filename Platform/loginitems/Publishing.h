// Internal to the platform layer: publishing a login item list as the
// desktop's autostart entries, and the operations on what it published:
// reconciling a folder with its list, withdrawing entries before their items
// leave the list, switching one item, and unpublishing everything.
//
// The list says which items exist; the entries say whether each is switched
// on. Each usable item of a list is published as one desktop entry (see
// DesktopEntry.h) in the list's autostart folder (PublicationPlace.h). Every
// entry starts its item through the kit (loginwindow-start --item), which
// checks the plan and the session record first, so an item starts once per
// login whatever runs the entries.
//
// Each operation reads a snapshot (PublicationSnapshot.h), decides from it
// alone (PublicationDecision.h, where the rules of switches, markers and
// orphans are stated), then writes.
//
// Guarantees:
// - Nothing here takes an item out of a list.
// - A switch, once seen, is kept in the publication record per item (also
//   after the item is removed, for the last kRememberedSwitches paths), so it
//   lasts until the user turns the item on in the same settings, or
//   loginitems enable does.
// - Only the kit's entries are written or removed: a file counts as the
//   kit's when it holds the path key with an item's path and the list key
//   with this list. Anything else, a link included, is never touched. Keys
//   the user added to the kit's entries are kept.
// - Order of the steps, each durable before the next relies on it: the
//   marker, then the record naming it, then an entry, then the record naming
//   the entry; for a removal, the record marking the path withdrawn, then the
//   entry's unlink, then the list's change (by the caller), then the record
//   forgetting it (at the reconciling that follows the change). A crash
//   between any two leaves an entry the record names or a withdrawn path, and
//   neither is ever taken for a user's switch.
// - Orphans (the kit's entries of this list for paths the list no longer
//   holds) are removed from every folder the record names and from the
//   current folder at each reconciling; those that cannot be are reported.
// - A call that can fail returns false and writes why ("cannot VERB PATH:
//   REASON", or the reason the item or the folder is refused) into its last
//   argument `why` (may be null) on failure only.
// - The caller holds the list's lock for every operation that writes; the
//   operations keep no state of their own, so any thread may call them.
#ifndef LUMORA_PLATFORM_PUBLISHING_H
#define LUMORA_PLATFORM_PUBLISHING_H

#include "../objects/PropertyObjects.h"
#include "PlatformAutostart.h"
#include "PlatformLoginItems.h"
#include "PublicationPlace.h"

#include <set>
#include <string>
#include <vector>

namespace platform {
namespace loginitems {

// The elements of the list value `list` (an array of login item records),
// each as the login session starter would start it.
std::vector<LoginItemPlan> itemsOf(CFTypeRef list);

// What reconciling found and did.
struct Reconciliation {
    std::vector<PlatformLoginItemEntry> items; // one per list element, in order
    std::vector<std::string> orphans;          // the kit's entries it could not remove
};

// Brings the folder of `place` in line with `items` (write true), or only
// says what it holds for them (write false: nothing is written). Never
// fails: an entry that cannot be written is reported missing with the
// reason, which the record keeps as its last problem.
Reconciliation reconcile(const PublicationPlace& place, const std::vector<LoginItemPlan>& items,
                         bool write);

// Removes the entries of `paths` from every folder the kit wrote them into,
// before the caller takes the items out of the list: the record says they are
// withdrawn first. False, with `why` ("cannot ..."), when the record cannot
// be written (nothing is removed) or one of them could not be removed: the
// caller then leaves the list as it was.
bool withdraw(const PublicationPlace& place, const std::set<std::string>& paths, std::string* why);

// Turns the item `item` on (its entry written without a switch off, the
// record forgetting how it was off) or off (Hidden=true in its entry, which
// every runner obeys). False, with `why`, when the item has no usable path,
// the folder is not usable, a file not the kit's holds the entry's name, or
// the folder, its marker, the record or the entry cannot be written.
bool setSwitch(const PublicationPlace& place, const LoginItemPlan& item, bool on, std::string* why);

// For the list of all users: switches the item at `path` on again for the
// current user by removing the user's own file that switches its entry off
// (EntryInspection.h, removeMask). True when no such file is left; false,
// with `why`, when it cannot be removed.
bool unmask(const PublicationPlace& place, const std::string& path, std::string* why);

// Removes every entry the kit published for this list, from every folder the
// record names and the current one, their markers, and the record of them,
// for uninstalling; the record keeps the items' switches alone (and is
// removed when none is off), so an item switched off stays off when the list
// is published again. False when an entry could not be removed: `left`
// receives those, and the record is kept whole.
bool unpublishAll(const PublicationPlace& place, std::vector<std::string>& left);

} // namespace loginitems
} // namespace platform

#endif
