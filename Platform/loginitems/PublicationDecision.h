// Internal to the platform layer: what publishing decides from a snapshot
// (PublicationSnapshot.h), without touching a file: the verdict on each item
// of a list, and the writes that bring the autostart folder in line with it.
//
// Guarantees:
// - Every function here is pure: its result depends on its arguments alone,
//   so a table of snapshots tests every rule. Any thread may call them.
// - The list says which items exist, the entries whether each is switched on.
//   An item is switched off when its entry says Hidden=true or
//   X-GNOME-Autostart-enabled=false, when its entry is missing from a folder
//   that holds the very marker the record names and the record says the kit
//   wrote it there (and its removal is not under way), or, for the list of
//   all users, when the user's own file of the entry's name says so. A
//   switch, once seen, is remembered in the record.
// - A folder removed, recreated or replaced (another marker, or none)
//   switches nothing off: its entries are written anew. An entry is written
//   under a name the record does not name in the folder only after the folder
//   was given a new marker, so a copy of the folder from before (a backup put
//   back) holds an older marker and never reads that entry as deleted. A folder that is not
//   usable switches nothing off, the switch last seen holds, and nothing is
//   written.
// - Only files that are the kit's entries of this list are written over or
//   removed; a file of another's at an entry's name is left alone, and
//   another copy of an entry the user made is kept.
// - The writes come in the order they are to be made, each durable before
//   the next relies on it: the folder and its marker, the record naming the
//   marker, the entries, the sweep of orphans, the record.
#ifndef LUMORA_PLATFORM_PUBLICATION_DECISION_H
#define LUMORA_PLATFORM_PUBLICATION_DECISION_H

#include "PublicationSnapshot.h"

#include <set>
#include <string>
#include <vector>

namespace platform {
namespace loginitems {

// What the current folder needs before an entry is written into it.
enum class FolderPreparation {
    none,      // nothing is written into it
    keep,      // it holds the marker the record names: the record is made durable
    adopt,     // it holds a marker of the kit the record does not name, and nothing is
               // to be written: the record names it (and forgets the entries it named
               // there)
    newMarker, // it has no marker, or another than the record's with entries to write:
               // a new one is written, then named in the record
    renew,     // it holds the marker the record names, but an entry is to be written
               // under a name the record does not name there: a new marker replaces
               // it (the entries the record names there stay named)
    make,      // it is missing: it is made, then given a new marker
};

// One entry to write into the current folder.
struct EntryWrite {
    size_t item;            // the item's index in the list
    std::string name;       // its file name
    std::string bytes;      // what it is to hold
    std::string legacyName; // the earlier version's entry of the item, removed once
                            // this one is written
};

// One file the sweep of orphans takes out of the record.
struct SweptEntry {
    std::string folder;
    std::string name;
    bool remove = false; // the kit's entry of a path no longer listed: removed first;
                         // else it is gone or not the kit's, and only forgotten
    std::string path;    // the item path it names
    // How the removed entry was switched off: remembered, unless the record
    // already remembers a switch of the path, once it is removed.
    PlatformEntrySwitch switchToKeep = PlatformEntrySwitch::none;
};

struct PublicationDecision {
    std::vector<PlatformLoginItemEntry> verdicts; // one per element of the list, in order
    bool publish = false;                         // whether anything below is to be written at all
    // The record as the verdicts leave it; the preparation, the writes and the
    // sweep change it further as each succeeds.
    PublicationRecord record;
    FolderPreparation preparation = FolderPreparation::none;
    std::vector<EntryWrite> writes;
    std::vector<SweptEntry> sweep;
    std::set<std::string> listed; // the usable paths of the list
};

// The verdict on each of `items` and, with `write`, the writes to make.
// Without `write` nothing is to be written, and an item whose entry is yet to
// be written is reported missing with the reason (the record's last problem,
// or why the folder cannot be written, or that the next change publishes it).
PublicationDecision decidePublication(const PublicationPlace& place,
                                      const std::vector<LoginItemPlan>& items,
                                      const PublicationSnapshot& snapshot, bool write);

// What switching one item on or off writes.
struct SwitchDecision {
    std::string refusal;      // why it cannot be switched ("" when it can): nothing is written
    PublicationRecord record; // the record remembering the switch (or forgetting it)
    FolderPreparation preparation = FolderPreparation::none;
    EntryWrite write; // its entry: switched on (no Hidden, the GNOME key true when
                      // there) or off (Hidden=true, which every runner obeys)
};

// Switching `item` on or off (`on`), from a snapshot read for switching.
SwitchDecision decideSwitch(const PublicationPlace& place, const LoginItemPlan& item, bool on,
                            const PublicationSnapshot& snapshot);

// The entries to remove before the items at `paths` leave the list, from
// every folder the record names and the current one: each path's entry and
// its earlier version's. `record` receives the record marking the paths
// withdrawn.
struct EntryRemoval {
    std::string folder;
    std::string name;
    std::string path;
};
std::vector<EntryRemoval> decideWithdrawal(const PublicationPlace& place,
                                           const std::set<std::string>& paths,
                                           PublicationRecord& record);

// The record unpublishing every entry of a list leaves: its switches alone,
// those it remembers and those the entries about to go still show (their
// Hidden=true, the GNOME key false, or an entry deleted from the folder the
// kit wrote it into), so that an item switched off stays off when the list
// is published again. Empty when nothing was switched off.
PublicationRecord decideUnpublishing(const PublicationPlace& place,
                                     const PublicationSnapshot& snapshot);

// The folders whose marker is no longer needed: those `record` names a
// marker of but no entry in, among the `usable` ones.
std::vector<std::string> markersToRemove(const PublicationRecord& record,
                                         const std::set<std::string>& usable);

} // namespace loginitems
} // namespace platform

#endif
