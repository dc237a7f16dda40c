/*
 * Converts one list's plan into ItemView values. listing walks the planned items in order and sets
 * aside those whose status is requiresApproval as bare paths. It builds every other item with
 * listedItem, which copies the plan's launch, entry and status fields and adds the last recorded
 * login event when a record is passed.
 */
#include "PlanView.h"

namespace loginitems {

namespace {

EntryKind entryKind(const platform::PlannedItem& item) {
    const PlatformLoginItemEntry& entry = item.entry;
    // Checked first, so an item the portal starts shows as portal whatever its entry state says.
    if (item.fate == platform::ItemFate::starts && item.startedBy == platform::StartedBy::portal)
        return EntryKind::portal;
    switch (entry.state) {
    case PlatformEntryState::published:
        return EntryKind::published;
    case PlatformEntryState::switchedOff:
        // Deleted is a kind of switched-off state, told apart only by how the entry was switched.
        return entry.how == PlatformEntrySwitch::deleted ? EntryKind::deleted
                                                         : EntryKind::switchedOff;
    case PlatformEntryState::missing:
        return EntryKind::missing;
    case PlatformEntryState::duplicate:
        return EntryKind::listedBefore;
    case PlatformEntryState::unusable:
        break;
    }
    return EntryKind::none;
}

} // namespace

ListedItem listedItem(const platform::ListPlan& list, std::size_t index,
                      const std::vector<platform::RecordedLogin>* logins) {
    const platform::PlannedItem& planned = list.items[index];
    ListedItem item;
    // The index is the item's position in the plan, counting items set aside for approval; if item
    // 1 awaits approval, the shown indices are 0 and 2.
    item.index = index;
    item.path = planned.launch.path;
    item.pathReason = planned.launch.reason;
    item.name = platform::applicationName(item.path);
    item.hide = planned.hide;
    item.options = planned.launch.options;
    item.starts = planned.fate == platform::ItemFate::starts;
    item.reason = planned.reason;
    item.entry = entryKind(planned);
    item.entryFile = planned.entry.file;
    item.entryReason = planned.entry.reason;
    // Startable but listed before means a duplicate that the starter does not start again.
    item.starterStarts = planned.launch.startable && !planned.listedBefore;
    const platform::ItemStatus status = platform::statusOf(planned, list);
    item.state = status.word;
    item.detail = status.detail;
    item.runs = status.runs;
    // Looked up only with a record and a path; otherwise lastLogin stays empty and JSON shows
    // null.
    if (logins != nullptr && !item.path.empty())
        if (const platform::LoginEvent* event = platform::lastLoginEvent(*logins, item.path))
            item.lastLogin = *event;
    return item;
}

Listing listing(const platform::ListPlan& list,
                const std::vector<platform::RecordedLogin>* logins) {
    Listing shown;
    shown.listName = list.list->name;
    for (std::size_t index = 0; index < list.items.size(); ++index) {
        const platform::PlannedItem& item = list.items[index];
        // statusOf is evaluated here and again inside listedItem for the same item.
        if (platform::statusOf(item, list).state == platform::ItemState::requiresApproval)
            shown.awaitingApproval.push_back(item.launch.path);
        else
            shown.items.push_back(listedItem(list, index, logins));
    }
    return shown;
}

} // namespace loginitems
