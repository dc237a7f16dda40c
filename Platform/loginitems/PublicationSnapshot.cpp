// What publishing reads before it decides (PublicationSnapshot.h).
#include "PublicationSnapshot.h"

#include "../files/FileSystem.h"
#include "DesktopEntry.h"

namespace platform {
namespace loginitems {

namespace {

// A shared empty entry that FolderSnapshot::entry hands back by reference for a name never read;
// being static, the reference stays valid after the call returns.
const InspectedEntry& absent() {
    static const InspectedEntry none;
    return none;
}

// Reads the file `name` of the usable folder `folder` once.
void readEntry(FolderSnapshot& folder, const std::string& path, const std::string& list,
               const std::string& name) {
    // The usable() test keeps files in unusable folders unread, and the count test keeps a name
    // read by readItemFiles from being read again by readSweep.
    if (folder.state.usable() && folder.entries.count(name) == 0)
        folder.entries[name] = inspectEntry(path, list, name);
}

// The entries of the usable paths of `items` in the current folder: each
// path's entry, or its earlier version's when it has none; with `masks`, the
// current user's files of the same names (list of all users).
void readItemFiles(PublicationSnapshot& snapshot, const PublicationPlace& place,
                   const std::vector<LoginItemPlan>& items, bool masks) {
    // operator[] finds the current folder that readPublicationSnapshot has already examined.
    FolderSnapshot& current = snapshot.folders[place.folder];
    for (const LoginItemPlan& item : items) {
        if (!item.pathUsable)
            continue;
        const std::string name = entryFileName(item.path);
        readEntry(current, place.folder, place.list, name);
        // The earlier version's name is tried only when the current name reads Absent, which also
        // covers an unusable folder; there readEntry skips that name as well.
        if (current.entry(name).kind == InspectedEntry::Absent)
            readEntry(current, place.folder, place.list, legacyEntryFileName(item.path));
        // Masks are keyed by the current entry name, so two items with the same name read one
        // mask.
        if (masks && snapshot.masks.count(name) == 0)
            snapshot.masks[name] = inspectEntry(place.maskFolder, place.list, name);
    }
}

// Every folder the record names, and the files the sweep looks at in them.
void readSweep(PublicationSnapshot& snapshot, const PublicationPlace& place) {
    const PublicationRecord& record = snapshot.record;
    std::set<std::string> named;
    for (const auto& marked : record.markers)
        named.insert(marked.first);
    for (const auto& folder : record.published)
        named.insert(folder.first);
    // The current folder is skipped because the caller examined it with its own naming mode, and
    // examining it again would overwrite that state.
    for (const std::string& folder : named)
        if (folder != place.folder)
            snapshot.folders[folder].state = examineAutostartFolder(folder, place.owner);
    // The current folder's state passed here is the one readPublicationSnapshot set before
    // calling, so its listed names join the sweep.
    for (const auto& in :
         entriesToSweep(record, place.folder, snapshot.folders[place.folder].state))
        for (const std::string& name : in.second)
            readEntry(snapshot.folders[in.first], in.first, place.list, name);
}

} // namespace

const InspectedEntry& FolderSnapshot::entry(const std::string& name) const {
    auto found = entries.find(name);
    return found == entries.end() ? absent() : found->second;
}

const FolderSnapshot& PublicationSnapshot::folder(const std::string& path) const {
    static const FolderSnapshot none;
    auto found = folders.find(path);
    return found == folders.end() ? none : found->second;
}

std::map<std::string, std::set<std::string>> entriesToSweep(const PublicationRecord& record,
                                                            const std::string& currentFolder,
                                                            const AutostartFolder& current) {
    std::map<std::string, std::set<std::string>> candidates;
    for (const auto& folder : record.published)
        for (const auto& name : folder.second)
            candidates[folder.first].insert(name.first);
    // For example, published {"/a": {"x"}} and a usable "/b" whose names are "y" and "z", where
    // isEntryFileName accepts only "y", give {"/a": {"x"}, "/b": {"y"}}.
    if (current.usable())
        for (const std::string& name : current.names)
            if (isEntryFileName(name))
                candidates[currentFolder].insert(name);
    return candidates;
}

PublicationSnapshot readPublicationSnapshot(const PublicationPlace& place,
                                            const std::vector<LoginItemPlan>& items,
                                            SnapshotPurpose purpose) {
    PublicationSnapshot snapshot;
    const bool report = purpose == SnapshotPurpose::report;
    // A report reads only its items' lines of the record, so it must never write that record back.
    if (report) {
        ItemPaths asked;
        for (const LoginItemPlan& item : items)
            asked.insert(item.path);
        snapshot.record = readPublicationRecord(place.record, &asked);
    } else {
        snapshot.record = readPublicationRecord(place.record);
    }
    // Withdrawing returns before any folder is examined, leaving folders empty.
    if (purpose == SnapshotPurpose::withdrawing)
        return snapshot;
    FolderSnapshot& current = snapshot.folders[place.folder];
    const bool sweeps =
        purpose == SnapshotPurpose::reconciling || purpose == SnapshotPurpose::unpublishing;
    current.state = examineAutostartFolder(place.folder, place.owner,
                                           sweeps ? FolderNames::listed : FolderNames::unlisted);
    // Unpublishing sweeps even a refused folder; readEntry then reads nothing in it, and neither
    // starter nor item files are read.
    if (purpose == SnapshotPurpose::unpublishing) {
        readSweep(snapshot, place); // the switches the entries still carry
        return snapshot;
    }
    // A refused current folder gets no starter and no item files.
    if (current.state.refused())
        return snapshot;
    snapshot.starter = starterPath();
    const bool switching = purpose == SnapshotPurpose::switching;
    // Switching reads no masks, and masks are read only when the place has a mask folder.
    readItemFiles(snapshot, place, items, !switching && !place.maskFolder.empty());
    if (switching)
        return snapshot;
    if (sweeps)
        readSweep(snapshot, place);
    else if (snapshot.record.problem.empty())
        snapshot.unwritable = files::whyNotWritable(place.folder);
    return snapshot;
}

} // namespace loginitems
} // namespace platform
