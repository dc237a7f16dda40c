// What publishing decides from a snapshot, touching no file
// (PublicationDecision.h).
#include "PublicationDecision.h"

#include "../files/Failure.h"
#include "../files/Paths.h"
#include "DesktopEntry.h"

#include <optional>

namespace platform {
namespace loginitems {

namespace {

std::string offReason(PlatformEntrySwitch how, const std::string& file) {
    switch (how) {
    case PlatformEntrySwitch::hidden:
        return "switched off in the desktop's settings (Hidden=true in " + file + ")";
    case PlatformEntrySwitch::gnomeKey:
        return "switched off in the desktop's settings (X-GNOME-Autostart-enabled=false in " +
               file + ")";
    case PlatformEntrySwitch::deleted:
        return "switched off in the desktop's settings: its autostart entry " + file +
               " was deleted";
    case PlatformEntrySwitch::loginitems:
        return "switched off with loginitems disable (Hidden=true in " + file + ")";
    default:
        return "switched off in the desktop's settings";
    }
}

// The smallest text carrying a switch off: Hidden=true, or the GNOME key.
std::string switchedOffText(bool gnome) {
    return gnome ? withEntryKey("[Desktop Entry]\n", kGnomeEnabledKey, std::string("false"))
                 : withEntryKey("[Desktop Entry]\n", kHiddenKey, std::string("true"));
}

// `bytes` switched on: Hidden gone, the GNOME key (when there) true.
std::string switchedOn(const std::string& bytes) {
    std::string out = withEntryKey(bytes, kHiddenKey, std::nullopt);
    std::map<std::string, std::string> keys;
    if (parseEntry(out, keys) && keys.count(kGnomeEnabledKey))
        out = withEntryKey(out, kGnomeEnabledKey, std::string("true"));
    return out;
}

// The file in the current folder that is an item's entry.
struct ItemEntry {
    InspectedEntry::Kind kind = InspectedEntry::Absent; // Kit only when it names the item
    const InspectedEntry* file = nullptr;
    std::string name;       // its file name
    std::string legacyName; // when it is the earlier version's entry of the item
};

// The entry of the item at `path` in `folder`: the file of its name, or the
// earlier version's entry when there is none.
ItemEntry entryOfItem(const FolderSnapshot& folder, const std::string& path) {
    ItemEntry found;
    found.name = entryFileName(path);
    found.file = &folder.entry(found.name);
    found.kind = found.file->kind;
    if (found.kind == InspectedEntry::Kit && !found.file->isKitEntryOf(path))
        found.kind = InspectedEntry::Foreign; // another path's: not this item's
    if (found.kind != InspectedEntry::Absent || !folder.state.usable())
        return found;
    const std::string old = legacyEntryFileName(path);
    const InspectedEntry& earlier = folder.entry(old);
    if (earlier.isKitEntryOf(path)) {
        found.kind = InspectedEntry::Kit;
        found.file = &earlier;
        found.legacyName = old;
    }
    return found;
}

// Whether `folder` holds the very marker the record names.
bool markedAsRecorded(const AutostartFolder& folder, const PublicationRecord& record,
                      const std::string& path) {
    auto known = record.markers.find(path);
    return folder.usable() && !folder.marker.empty() && known != record.markers.end() &&
           known->second == folder.marker;
}

// Whether one of `writes` is under a name `known` (the record as read) does
// not name in the folder at `path`.
bool writesNewName(const std::vector<EntryWrite>& writes, const PublicationRecord& known,
                   const std::string& path) {
    auto named = known.published.find(path);
    for (const EntryWrite& write : writes)
        if (named == known.published.end() || named->second.count(write.name) == 0)
            return true;
    return false;
}

// What the folder at `path` needs before `writes` are made in it (`known`:
// the record as read); an adopted marker is named in `record`. An entry under
// a new name is written only beside a new marker: a copy of the folder made
// before it (a backup put back) then holds a marker the record no longer
// names, so its missing entry is never taken for a deletion.
FolderPreparation prepare(const AutostartFolder& folder, const std::string& path,
                          const std::vector<EntryWrite>& writes, const PublicationRecord& known,
                          PublicationRecord& record) {
    if (writes.empty() && !folder.usable())
        return FolderPreparation::none;
    if (folder.kind == AutostartFolder::Missing)
        return FolderPreparation::make;
    const bool newName = writesNewName(writes, known, path);
    if (markedAsRecorded(folder, record, path))
        return newName ? FolderPreparation::renew : FolderPreparation::keep;
    if (folder.marker.empty() || !writes.empty())
        return FolderPreparation::newMarker;
    // A marker of the kit, not the one the record names (another record's,
    // or a restored folder), and nothing to write: adopted; the entries the
    // record names there are unknown to be this folder's.
    record.markers[path] = folder.marker;
    record.published.erase(path);
    return FolderPreparation::adopt;
}

// The switch the current folder shows for the item at `path`, given the one
// the record remembers: its entry's own (the kit's Hidden=true from
// loginitems disable staying the kit's), a deletion from the folder holding
// the marker the record names, or else the remembered one.
PlatformEntrySwitch switchShown(const ItemEntry& found, PlatformEntrySwitch remembered,
                                bool recordedMarker, const PublicationRecord& record,
                                const std::string& folder, const std::string& path) {
    if (found.kind == InspectedEntry::Kit) {
        PlatformEntrySwitch seen = entrySwitchOf(found.file->keys);
        if (seen == PlatformEntrySwitch::hidden && remembered == PlatformEntrySwitch::loginitems)
            return remembered;
        return seen;
    }
    if (!recordedMarker || record.withdrawn.count(path))
        return remembered;
    auto published = record.published.find(folder);
    if (published != record.published.end() && published->second.count(found.name) &&
        published->second.at(found.name) == path)
        return PlatformEntrySwitch::deleted; // deleted from the kit's own folder
    return remembered;
}

// For the list of all users: the current user's file of the entry's name
// `name` when it switches the entry off for this user, else "".
std::string maskingFile(const PublicationPlace& place, const PublicationSnapshot& snapshot,
                        const std::string& name) {
    auto mask = snapshot.masks.find(name);
    if (place.maskFolder.empty() || mask == snapshot.masks.end() || !isMask(mask->second))
        return std::string();
    return paths::join(place.maskFolder, name);
}

// The entry of the item at `path` as the kit writes it, over its file (or,
// without one, over the smallest text carrying the switch `off`); none when
// the file already holds it.
std::optional<EntryWrite> entryToWrite(const PublicationPlace& place,
                                       const PublicationSnapshot& snapshot, const ItemEntry& found,
                                       const std::string& path, PlatformEntrySwitch off) {
    EntryContent content;
    content.path = path;
    content.list = place.list;
    content.starter = snapshot.starter;
    std::string existing = found.kind == InspectedEntry::Kit ? found.file->bytes : std::string();
    if (found.kind != InspectedEntry::Kit && off != PlatformEntrySwitch::none)
        existing = switchedOffText(off == PlatformEntrySwitch::gnomeKey);
    EntryWrite write{0, found.name, renderEntry(content, existing), found.legacyName};
    if (write.bytes == found.file->bytes && found.legacyName.empty())
        return std::nullopt; // already as it is to be
    return write;
}

// The verdict on the usable, first listed item at `path` (in `verdict`), the
// switch it leaves in `record`, and its entry when one is to be written.
std::optional<EntryWrite> decideItem(const PublicationPlace& place,
                                     const PublicationSnapshot& snapshot, bool recordedMarker,
                                     const std::string& path, PlatformLoginItemEntry& verdict,
                                     PublicationRecord& record) {
    const FolderSnapshot& folder = snapshot.folder(place.folder);
    auto remembered = record.off.find(path);
    PlatformEntrySwitch off =
        remembered == record.off.end() ? PlatformEntrySwitch::none : remembered->second;
    if (folder.state.refused()) {
        // Neither read for switches nor written: the switch last seen holds.
        verdict.state = off != PlatformEntrySwitch::none ? PlatformEntryState::switchedOff
                                                         : PlatformEntryState::missing;
        verdict.how = off;
        verdict.reason =
            off != PlatformEntrySwitch::none ? offReason(off, verdict.file) : folder.state.reason;
        return std::nullopt;
    }
    const ItemEntry found = entryOfItem(folder, path);
    if (!found.legacyName.empty())
        verdict.file = paths::join(place.folder, found.legacyName);
    if (found.kind == InspectedEntry::Foreign) {
        // The name is taken: by the user's own file switching off the entry
        // of all users for the same path (which stands for this item too),
        // or by something else the kit leaves alone.
        const bool masked = !found.file->keys.empty() &&
                            entrySwitchOf(found.file->keys) != PlatformEntrySwitch::none;
        verdict.state = masked ? PlatformEntryState::switchedOff : PlatformEntryState::missing;
        verdict.how = masked ? PlatformEntrySwitch::mask : PlatformEntrySwitch::none;
        verdict.reason = masked ? "switched off for this user by " + verdict.file
                                : verdict.file + " is there and was not written by the kit";
        return std::nullopt;
    }
    if (found.kind == InspectedEntry::Kit) {
        verdict.hadEntry = true;
        verdict.legacy =
            !found.legacyName.empty() || entryStyle(found.file->keys) != EntryStyle::starter;
        record.published[place.folder][found.legacyName.empty() ? found.name : found.legacyName] =
            path;
    }
    off = switchShown(found, off, recordedMarker, record, place.folder, path);
    rememberSwitch(record, path, off);
    const std::string mask =
        off == PlatformEntrySwitch::none ? maskingFile(place, snapshot, found.name) : "";
    verdict.how = !mask.empty() ? PlatformEntrySwitch::mask : off;
    verdict.state = verdict.how != PlatformEntrySwitch::none ? PlatformEntryState::switchedOff
                                                             : PlatformEntryState::published;
    if (!mask.empty())
        verdict.reason = "switched off for this user by " + mask;
    else if (off != PlatformEntrySwitch::none)
        verdict.reason = offReason(off, verdict.file);
    if (off == PlatformEntrySwitch::deleted)
        return std::nullopt; // the user's deletion stands: nothing is written
    const std::string refusal = starterRefusal(snapshot.starter);
    if (!refusal.empty()) {
        if (!verdict.hadEntry && verdict.state == PlatformEntryState::published) {
            verdict.state = PlatformEntryState::missing;
            verdict.reason = refusal;
        }
        return std::nullopt;
    }
    return entryToWrite(place, snapshot, found, path, off);
}

// The files the sweep takes out of the record: the kit's entries of paths
// no longer listed (and of listed paths under a name not theirs), removed;
// names of files gone or not the kit's, forgotten. `known` is the record
// before the folder was prepared, naming the entries the kit wrote.
std::vector<SweptEntry> decideSweep(const PublicationPlace& place,
                                    const PublicationSnapshot& snapshot,
                                    const PublicationRecord& known,
                                    const std::set<std::string>& listed,
                                    const std::vector<EntryWrite>& writes) {
    std::set<std::string> replacedLegacy; // removed by the write that replaces them
    for (const EntryWrite& write : writes)
        if (!write.legacyName.empty())
            replacedLegacy.insert(write.legacyName);
    std::vector<SweptEntry> sweep;
    const InspectedEntry unread; // a file of a folder that is not usable
    const AutostartFolder& current = snapshot.folder(place.folder).state;
    for (const auto& in : entriesToSweep(known, place.folder, current)) {
        const std::string& where = in.first;
        const FolderSnapshot& folder = snapshot.folder(where);
        auto names = known.published.find(where);
        for (const std::string& name : in.second) {
            const InspectedEntry& found = folder.state.usable() ? folder.entry(name) : unread;
            std::string path = found.kitPath();
            if (found.kind != InspectedEntry::Kit && names != known.published.end() &&
                names->second.count(name))
                path = names->second.at(name);
            const bool isCurrent = where == place.folder && name == entryFileName(path);
            const bool isListed = listed.count(path) != 0;
            if (isListed && isCurrent)
                continue;
            if (found.kind == InspectedEntry::Kit && isListed && name != legacyEntryFileName(path))
                continue; // another copy the user made: left alone
            if (found.kind == InspectedEntry::Kit && where == place.folder &&
                replacedLegacy.count(name))
                continue;
            SweptEntry swept;
            swept.folder = where;
            swept.name = name;
            swept.path = path;
            swept.remove = found.kind == InspectedEntry::Kit;
            if (swept.remove && !isListed)
                swept.switchToKeep = entrySwitchOf(found.keys);
            sweep.push_back(swept);
        }
    }
    return sweep;
}

// Why an entry is not written by a report: the last failure to publish, or
// why the folder cannot be written, or that the next change publishes it.
std::string whyUnwritten(const PublicationPlace& place, const PublicationSnapshot& snapshot) {
    if (!snapshot.record.problem.empty())
        return snapshot.record.problem;
    if (!snapshot.unwritable.empty())
        return files::cannot("write", place.folder, snapshot.unwritable);
    return "not published yet: the next change or login publishes it";
}

} // namespace

PublicationDecision decidePublication(const PublicationPlace& place,
                                      const std::vector<LoginItemPlan>& items,
                                      const PublicationSnapshot& snapshot, bool write) {
    PublicationDecision decision;
    decision.record = snapshot.record;
    const FolderSnapshot& folder = snapshot.folder(place.folder);
    const bool recordedMarker = markedAsRecorded(folder.state, snapshot.record, place.folder);
    for (size_t index = 0; index < items.size(); index++) {
        const LoginItemPlan& item = items[index];
        decision.verdicts.emplace_back();
        PlatformLoginItemEntry& verdict = decision.verdicts.back();
        verdict.path = item.path;
        if (!item.pathUsable) {
            verdict.state = PlatformEntryState::unusable;
            verdict.reason = item.reason;
            continue;
        }
        verdict.file = paths::join(place.folder, entryFileName(item.path));
        verdict.id = itemId(item.path);
        if (!decision.listed.insert(item.path).second) {
            verdict.state = PlatformEntryState::duplicate;
            verdict.reason = kListedBefore;
            continue;
        }
        std::optional<EntryWrite> entry =
            decideItem(place, snapshot, recordedMarker, item.path, verdict, decision.record);
        if (entry) {
            entry->item = index;
            decision.writes.push_back(*entry);
        }
    }
    if (!write || folder.state.refused()) {
        const std::string why = whyUnwritten(place, snapshot);
        for (const EntryWrite& entry : decision.writes) {
            PlatformLoginItemEntry& verdict = decision.verdicts[entry.item];
            if (!verdict.hadEntry && verdict.state == PlatformEntryState::published) {
                verdict.state = PlatformEntryState::missing;
                verdict.reason = why;
            }
        }
        decision.writes.clear();
        return decision;
    }
    decision.publish = true;
    decision.record.problem.clear();
    decision.record.withdrawn.clear();
    const PublicationRecord known = decision.record;
    decision.preparation =
        prepare(folder.state, place.folder, decision.writes, snapshot.record, decision.record);
    decision.sweep = decideSweep(place, snapshot, known, decision.listed, decision.writes);
    return decision;
}

SwitchDecision decideSwitch(const PublicationPlace& place, const LoginItemPlan& item, bool on,
                            const PublicationSnapshot& snapshot) {
    SwitchDecision decision;
    const FolderSnapshot& folder = snapshot.folder(place.folder);
    if (!item.pathUsable) {
        decision.refusal = item.reason;
        return decision;
    }
    if (folder.state.refused()) {
        decision.refusal = folder.state.reason;
        return decision;
    }
    const ItemEntry found = entryOfItem(folder, item.path);
    if (found.kind == InspectedEntry::Foreign) {
        decision.refusal =
            paths::join(place.folder, found.name) + " is there and was not written by the kit";
        return decision;
    }
    decision.record = snapshot.record;
    rememberSwitch(decision.record, item.path,
                   on ? PlatformEntrySwitch::none : PlatformEntrySwitch::loginitems);
    EntryContent content;
    content.path = item.path;
    content.list = place.list;
    content.starter = snapshot.starter;
    const std::string existing =
        found.kind == InspectedEntry::Kit ? found.file->bytes : std::string();
    decision.write.name = found.name;
    decision.write.legacyName = found.legacyName;
    decision.write.bytes =
        on ? switchedOn(renderEntry(content, existing))
           : renderEntry(content, existing.empty()
                                      ? switchedOffText(false)
                                      : withEntryKey(existing, kHiddenKey, std::string("true")));
    decision.preparation =
        prepare(folder.state, place.folder, {decision.write}, snapshot.record, decision.record);
    return decision;
}

std::vector<EntryRemoval> decideWithdrawal(const PublicationPlace& place,
                                           const std::set<std::string>& paths,
                                           PublicationRecord& record) {
    for (const std::string& path : paths)
        record.withdrawn.insert(path);
    std::set<std::string> folders;
    for (const auto& entry : record.published)
        folders.insert(entry.first);
    folders.insert(place.folder);
    // An entry that stays keeps starting the item: every one must go, also
    // from a folder the kit would not write into now.
    std::vector<EntryRemoval> removals;
    for (const std::string& folder : folders)
        for (const std::string& path : paths)
            for (const std::string& name : {entryFileName(path), legacyEntryFileName(path)})
                removals.push_back({folder, name, path});
    return removals;
}

PublicationRecord decideUnpublishing(const PublicationPlace& place,
                                     const PublicationSnapshot& snapshot) {
    const PublicationRecord& record = snapshot.record;
    PublicationRecord kept;
    kept.off = record.off;
    kept.offOrder = record.offOrder;
    const FolderSnapshot& current = snapshot.folder(place.folder);
    for (const auto& in : entriesToSweep(record, place.folder, current.state)) {
        const FolderSnapshot& folder = snapshot.folder(in.first);
        for (const std::string& name : in.second) {
            const InspectedEntry& entry = folder.entry(name);
            if (entry.kind != InspectedEntry::Kit)
                continue;
            const std::string path = entry.kitPath();
            auto remembered = kept.off.find(path);
            PlatformEntrySwitch seen = entrySwitchOf(entry.keys);
            if (remembered != kept.off.end() &&
                remembered->second == PlatformEntrySwitch::loginitems &&
                seen == PlatformEntrySwitch::hidden)
                continue; // the kit's own Hidden=true stays loginitems disable's
            // The current folder's entry is the switch as it stands; another
            // folder's only adds one the record does not know.
            if (in.first == place.folder || seen != PlatformEntrySwitch::none)
                if (remembered == kept.off.end() || remembered->second != seen)
                    rememberSwitch(kept, path, seen);
        }
    }
    // Entries deleted from the kit's own folder since the last reconciling.
    auto published = record.published.find(place.folder);
    if (markedAsRecorded(current.state, record, place.folder) &&
        published != record.published.end())
        for (const auto& entry : published->second)
            if (current.entry(entry.first).kind == InspectedEntry::Absent &&
                !record.withdrawn.count(entry.second) && !kept.off.count(entry.second))
                rememberSwitch(kept, entry.second, PlatformEntrySwitch::deleted);
    return kept;
}

std::vector<std::string> markersToRemove(const PublicationRecord& record,
                                         const std::set<std::string>& usable) {
    std::vector<std::string> folders;
    for (const auto& marker : record.markers)
        if (record.published.count(marker.first) == 0 && usable.count(marker.first))
            folders.push_back(marker.first);
    return folders;
}

} // namespace loginitems
} // namespace platform
