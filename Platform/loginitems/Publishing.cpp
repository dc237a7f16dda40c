// The operations of publishing: each reads a snapshot, decides from it, and
// writes in the durable order (Publishing.h).
#include "Publishing.h"

#include "../files/Failure.h"
#include "../files/FileSystem.h"
#include "../files/ForeignFolder.h"
#include "../files/Paths.h"
#include "DesktopEntry.h"
#include "EntryInspection.h"
#include "PublicationDecision.h"
#include "RestartDropIn.h"

namespace platform {
namespace loginitems {

namespace {

// Hands `reason` back through `why`, when the caller asked for it.
void tell(std::string* why, const std::string& reason) {
    if (why != nullptr)
        *why = reason;
}

// Prepares the folder of `place` as `preparation` says and makes `record`
// (which the file holds as `durable`) durable, naming the folder's marker.
// False, with `why`, when the folder, its marker or the record cannot be
// written; `made` tells whether the folder was made.
bool prepareFolder(const PublicationPlace& place, FolderPreparation preparation,
                   PublicationRecord& durable, PublicationRecord& record, bool& made,
                   std::string* why) {
    made = false;
    if (preparation == FolderPreparation::make) {
        kernel::Error failed = files::makeFolders(place.folder, place.folderMode);
        if (failed) {
            tell(why, files::cannot("write", place.folder, failed.number));
            return false;
        }
        made = true;
    }
    if (preparation == FolderPreparation::make || preparation == FolderPreparation::newMarker ||
        preparation == FolderPreparation::renew) {
        std::string identity;
        if (!writeNewMarker(place.folder, place.fileMode, identity, why))
            return false;
        record.markers[place.folder] = identity;
        // A renewed marker replaces the one the record named: the entries
        // it names there are still the folder's.
        if (preparation != FolderPreparation::renew)
            record.published.erase(place.folder);
    }
    // The marker is named in the record before any entry relies on it.
    kernel::Error failed = writePublicationRecord(place.record, place.fileMode, durable, record);
    if (failed) {
        tell(why, files::cannot("write the record", place.record, failed.number));
        return false;
    }
    durable = record;
    return true;
}

// Writes the entries decided; a failed one is reported missing (when it had
// no entry before) and its reason kept as the record's problem.
void writeEntries(const PublicationPlace& place, const PublicationDecision& decision, bool ready,
                  const std::string& problem, PublicationRecord& record,
                  std::vector<PlatformLoginItemEntry>& verdicts) {
    for (const EntryWrite& entry : decision.writes) {
        PlatformLoginItemEntry& verdict = verdicts[entry.item];
        const std::string file = paths::join(place.folder, entry.name);
        files::FileIdentity identity;
        kernel::Error failed;
        if (ready)
            failed = files::replaceFile(file, entry.bytes, place.fileMode, identity);
        if (ready && !failed) {
            verdict.file = file;
            verdict.legacy = false;
            record.published[place.folder][entry.name] = verdict.path;
            if (!entry.legacyName.empty() &&
                !files::removeFile(paths::join(place.folder, entry.legacyName)))
                record.published[place.folder].erase(entry.legacyName);
            continue;
        }
        if (!verdict.hadEntry && verdict.state == PlatformEntryState::published) {
            verdict.state = PlatformEntryState::missing;
            verdict.reason =
                !problem.empty() ? problem : files::cannot("write", file, failed.number);
        }
        if (record.problem.empty())
            record.problem = verdict.reason;
    }
}

// Gives each published entry of a keep-alive item the kit's drop-in for
// systemd's restarts, and takes it from every other entry of the list and
// from the entries' earlier names; a drop-in that is not the kit's, or that
// cannot be written or removed, is said in the item's verdict.
void placeRestartDropIns(const PublicationPlace& place, const std::vector<LoginItemPlan>& items,
                         const PublicationDecision& decision,
                         std::vector<PlatformLoginItemEntry>& verdicts) {
    std::string foreign;
    files::foreignFolder(place.unitFolder, &foreign);
    for (size_t i = 0; i < items.size() && i < verdicts.size(); ++i) {
        PlatformLoginItemEntry& verdict = verdicts[i];
        if (verdict.state == PlatformEntryState::duplicate || !items[i].pathUsable)
            continue;
        const std::string name = entryFileName(items[i].path);
        const bool wanted = items[i].options.keepAlive && !verdict.file.empty() &&
                            paths::parentOf(verdict.file) == place.folder;
        if (!foreign.empty())
            verdict.restarts = items[i].options.keepAlive ? foreign : "";
        else if (wanted)
            verdict.restarts = writeRestartDropIn(place, name);
        else
            verdict.restarts = removeRestartDropIn(place, name);
    }
    if (!foreign.empty())
        return;
    for (const EntryWrite& entry : decision.writes)
        if (!entry.legacyName.empty() && entry.item < verdicts.size() &&
            verdicts[entry.item].file == paths::join(place.folder, entry.name))
            removeRestartDropIn(place, entry.legacyName);
}

// Removes the orphans the sweep decided and forgets what is gone; the
// entries that could not be removed are added to `orphans`.
void sweepOrphans(const PublicationPlace& place, const std::vector<SweptEntry>& sweep,
                  PublicationRecord& record, std::vector<std::string>& orphans) {
    for (const SweptEntry& swept : sweep) {
        if (swept.remove) {
            const std::string file = paths::join(swept.folder, swept.name);
            if (files::removeFile(file)) {
                orphans.push_back(file);
                continue;
            }
            removeRestartDropIn(place, swept.name);
            if (swept.switchToKeep != PlatformEntrySwitch::none && !record.off.count(swept.path))
                rememberSwitch(record, swept.path, swept.switchToKeep);
        }
        record.published[swept.folder].erase(swept.name);
        if (record.published[swept.folder].empty())
            record.published.erase(swept.folder);
    }
}

// A folder the kit has no entry in any more needs no marker.
void removeUnneededMarkers(const PublicationSnapshot& snapshot, const PublicationPlace& place,
                           bool made, PublicationRecord& record) {
    std::set<std::string> usable;
    for (const auto& folder : snapshot.folders)
        if (folder.second.state.usable())
            usable.insert(folder.first);
    if (made)
        usable.insert(place.folder);
    for (const std::string& folder : markersToRemove(record, usable))
        if (!removeMarker(folder))
            record.markers.erase(folder);
}

} // namespace

std::vector<LoginItemPlan> itemsOf(CFTypeRef list) {
    std::vector<LoginItemPlan> items;
    const PlatformArrayObject* array = asArray(list);
    if (array != nullptr)
        for (const Object* element : array->elements)
            items.push_back(planLoginItem(element));
    return items;
}

Reconciliation reconcile(const PublicationPlace& place, const std::vector<LoginItemPlan>& items,
                         bool write) {
    // Nothing is written into another user's folders: root running with a
    // user's variables reports on the entries and leaves them to the user.
    if (write && (files::foreignFolder(place.folder, nullptr) ||
                  files::foreignFolder(paths::parentOf(place.record), nullptr)))
        write = false;
    const PublicationSnapshot snapshot = readPublicationSnapshot(
        place, items, write ? SnapshotPurpose::reconciling : SnapshotPurpose::report);
    PublicationDecision decision = decidePublication(place, items, snapshot, write);
    Reconciliation result;
    result.items = std::move(decision.verdicts);
    if (!decision.publish)
        return result;
    PublicationRecord durable = snapshot.record; // what the record file holds
    PublicationRecord& record = decision.record;
    std::string problem;
    bool ready = false, made = false;
    if (decision.preparation != FolderPreparation::none)
        ready = prepareFolder(place, decision.preparation, durable, record, made, &problem);
    writeEntries(place, decision, ready, problem, record, result.items);
    placeRestartDropIns(place, items, decision, result.items);
    sweepOrphans(place, decision.sweep, record, result.orphans);
    removeUnneededMarkers(snapshot, place, made, record);
    boundSwitches(record, decision.listed);
    writePublicationRecord(place.record, place.fileMode, durable, record);
    return result;
}

bool withdraw(const PublicationPlace& place, const std::set<std::string>& paths, std::string* why) {
    const PublicationSnapshot snapshot =
        readPublicationSnapshot(place, {}, SnapshotPurpose::withdrawing);
    PublicationRecord record = snapshot.record;
    const std::vector<EntryRemoval> removals = decideWithdrawal(place, paths, record);
    // Said before any entry goes, so that a crash in between never makes a
    // missing entry look deleted by the user.
    kernel::Error failed =
        writePublicationRecord(place.record, place.fileMode, snapshot.record, record);
    if (failed) {
        tell(why, files::cannot("write the record", place.record, failed.number));
        return false;
    }
    bool done = true;
    for (const EntryRemoval& removal : removals) {
        if (!removeKitEntry(removal.folder, place.list, removal.name, removal.path)) {
            tell(why, files::cannot("remove", paths::join(removal.folder, removal.name), ""));
            done = false;
            continue;
        }
        // Without its entry the unit is gone; so goes what restarted it.
        removeRestartDropIn(place, removal.name);
    }
    return done;
}

bool setSwitch(const PublicationPlace& place, const LoginItemPlan& item, bool on,
               std::string* why) {
    const PublicationSnapshot snapshot =
        readPublicationSnapshot(place, {item}, SnapshotPurpose::switching);
    SwitchDecision decision = decideSwitch(place, item, on, snapshot);
    if (!decision.refusal.empty()) {
        tell(why, decision.refusal);
        return false;
    }
    PublicationRecord durable = snapshot.record;
    PublicationRecord& record = decision.record;
    bool made = false;
    if (!prepareFolder(place, decision.preparation, durable, record, made, why))
        return false;
    const std::string file = paths::join(place.folder, decision.write.name);
    files::FileIdentity identity;
    kernel::Error failed = files::replaceFile(file, decision.write.bytes, place.fileMode, identity);
    if (failed) {
        tell(why, files::cannot("write", file, failed.number));
        return false;
    }
    record.published[place.folder][decision.write.name] = item.path;
    if (!decision.write.legacyName.empty() &&
        !files::removeFile(paths::join(place.folder, decision.write.legacyName)))
        record.published[place.folder].erase(decision.write.legacyName);
    writePublicationRecord(place.record, place.fileMode, durable, record);
    return true;
}

bool unmask(const PublicationPlace& place, const std::string& path, std::string* why) {
    if (place.maskFolder.empty())
        return true;
    return removeMask(place.maskFolder, place.list, entryFileName(path), why);
}

bool unpublishAll(const PublicationPlace& place, std::vector<std::string>& left) {
    const PublicationSnapshot snapshot =
        readPublicationSnapshot(place, {}, SnapshotPurpose::unpublishing);
    const AutostartFolder& current = snapshot.folder(place.folder).state;
    const PublicationRecord kept = decideUnpublishing(place, snapshot);
    for (const auto& in : entriesToSweep(snapshot.record, place.folder, current))
        for (const std::string& name : in.second)
            if (!removeKitEntry(in.first, place.list, name, ""))
                left.push_back(paths::join(in.first, name));
            else
                removeRestartDropIn(place, name);
    for (const auto& marker : snapshot.record.markers)
        removeMarker(marker.first);
    if (current.usable() && !current.marker.empty())
        removeMarker(place.folder);
    // The switches outlive the entries: published again, an item switched
    // off stays off.
    if (left.empty())
        writePublicationRecord(place.record, place.fileMode, snapshot.record, kept);
    return left.empty();
}

} // namespace loginitems
} // namespace platform
