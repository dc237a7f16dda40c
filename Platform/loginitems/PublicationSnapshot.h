// Internal to the platform layer: what publishing reads before it decides
// anything, as plain values: the publication record, the autostart folders
// and the files in them that can decide an item, the masks of the current
// user, and the starter the entries run.
//
// Guarantees:
// - Reading changes nothing: no file is written, made or removed.
// - Each file is read at most once per snapshot, and only what the purpose
//   needs: the entries of the items (and the earlier version's names of
//   those that have none) in the current folder when it is usable; the masks
//   for the list of all users; for reconciling, also every file the sweep of
//   orphans looks at, in every folder the record names (so too for
//   unpublishing, whose entries' switches outlive them); for a report, why
//   the current folder cannot be written. Only reconciling and unpublishing
//   list the current folder; a report reads the record for its items alone
//   (PublicationRecord.h), so a report's record is never written back.
// - A folder that is not usable (AutostartFolder.h) has no files read in it.
// - No call keeps state: any thread may read a snapshot; the caller holds the
//   list's lock when it acts on what it read.
#ifndef LUMORA_PLATFORM_PUBLICATION_SNAPSHOT_H
#define LUMORA_PLATFORM_PUBLICATION_SNAPSHOT_H

#include "AutostartFolder.h"
#include "EntryInspection.h"
#include "PlatformLoginItems.h"
#include "PublicationPlace.h"
#include "PublicationRecord.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {
namespace loginitems {

// One autostart folder as examined, and the files read in it by name.
struct FolderSnapshot {
    AutostartFolder state;
    std::map<std::string, InspectedEntry> entries;
    // The file `name` as read; Absent when it was not read or is not there.
    const InspectedEntry& entry(const std::string& name) const;
};

struct PublicationSnapshot {
    PublicationRecord record;
    std::string starter; // the login session starter the entries run
    // The current folder, and (for reconciling) every folder the record names.
    std::map<std::string, FolderSnapshot> folders;
    // For the list of all users: the current user's own files of the entries'
    // names (the masks), by name.
    std::map<std::string, InspectedEntry> masks;
    // For a report: why the current folder cannot be written ("" when it can).
    std::string unwritable;
    // The folder `folder` as examined; a Missing one when it was not.
    const FolderSnapshot& folder(const std::string& folder) const;
};

enum class SnapshotPurpose {
    report,       // what the folder holds for the items, changing nothing
    reconciling,  // the same, and what the sweep of orphans needs
    switching,    // one item's entry, to switch it
    unpublishing, // the record, and every file the sweep of orphans looks at
    withdrawing,  // the record alone
};

// The files the sweep of orphans looks at, by folder: every entry `record`
// names, and in the current folder `current` (when usable) every file named
// like an entry of the kit.
std::map<std::string, std::set<std::string>> entriesToSweep(const PublicationRecord& record,
                                                            const std::string& currentFolder,
                                                            const AutostartFolder& current);

// Reads what `purpose` needs of the publication of `items` at `place`.
PublicationSnapshot readPublicationSnapshot(const PublicationPlace& place,
                                            const std::vector<LoginItemPlan>& items,
                                            SnapshotPurpose purpose);

} // namespace loginitems
} // namespace platform

#endif
