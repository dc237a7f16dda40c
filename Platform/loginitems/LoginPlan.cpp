// The plan of the next login (PlatformLoginPlan.h): each list read as a
// login reads it, with what its autostart folder holds, and each element's
// fate decided here alone.
#include "PlatformLoginPlan.h"

#include "PlatformPathIdentity.h"

#include <set>

namespace platform {

const char kListNotTrusted[] = "the list is not trusted";

namespace {

const char kSwitchedOff[] = "switched off in the desktop's settings";

// The element's "Hide": "true", "false", or "" when it is not a boolean.
std::string hideOf(CFTypeRef element) {
    if (element == nullptr || CFGetTypeID(element) != CFDictionaryGetTypeID())
        return "";
    const void* hide = CFDictionaryGetValue(static_cast<CFDictionaryRef>(element), CFSTR("Hide"));
    return hide == kCFBooleanTrue ? "true" : hide == kCFBooleanFalse ? "false" : "";
}

// Decides the fate of one element; `seen` holds the usable paths met earlier
// in the lists of this login.
void decide(PlannedItem& item, bool trusted, std::set<std::string>& seen) {
    const LoginItemPlan& launch = item.launch;
    item.listedBefore = trusted && launch.pathUsable && !seen.insert(launch.path).second;
    item.fate = ItemFate::skipped;
    if (!trusted) {
        item.reason = kListNotTrusted;
        return;
    }
    if (item.listedBefore) {
        item.reason = kListedBefore;
        return;
    }
    if (!launch.startable) {
        item.reason = launch.reason;
        return;
    }
    if (item.entry.state == PlatformEntryState::switchedOff) {
        item.fate = ItemFate::switchedOff;
        item.reason = item.entry.reason.empty() ? kSwitchedOff : item.entry.reason;
        return;
    }
    item.fate = ItemFate::starts;
    item.reason.clear();
    item.startedBy = item.entry.state == PlatformEntryState::published && item.entry.hadEntry
                         ? StartedBy::desktop
                         : StartedBy::loginwindowStart;
}

ListPlan planList(const LoginList& list, bool reconcile, std::set<std::string>& seen) {
    ListPlan plan;
    plan.list = &list;
    std::vector<PlatformLoginItemEntry> entries;
    CFTypeRef read = nullptr;
    bool usable = PlatformLoginItemEntries(list.user, reconcile, entries, &read, &plan.status);
    plan.value = Held::adopt(read);
    plan.reconciled = usable && reconcile;
    if (!usable && plan.trusted())
        return plan;
    if (!usable) {
        // Not trusted: its elements are still shown, each skipped.
        plan.value = Held::adopt(
            CFPreferencesCopyValue(loginListKey(), loginListDomain(), list.user, list.host));
        PlatformPreferencesFileStatus damage =
            PlatformPreferencesCheckDomain(loginListDomain(), list.user, list.host, false);
        if (damage.state != PlatformPreferencesFileStatus::kFileRead &&
            damage.state != PlatformPreferencesFileStatus::kFileMissing) {
            plan.status = damage;
            plan.value = Held();
            return plan;
        }
        if (plan.value.get() != nullptr && CFGetTypeID(plan.value.get()) != CFArrayGetTypeID()) {
            plan.status.state = PlatformPreferencesFileStatus::kFileDamaged;
            plan.status.reason = "\"AutoLaunchedApplicationDictionary\" is not a list";
            plan.value = Held();
            return plan;
        }
    }
    if (plan.value.get() == nullptr)
        return plan;
    CFArrayRef array = static_cast<CFArrayRef>(plan.value.get());
    CFIndex count = CFArrayGetCount(array);
    for (CFIndex index = 0; index < count; ++index) {
        CFTypeRef element = CFArrayGetValueAtIndex(array, index);
        PlannedItem item;
        item.launch = planLoginItem(element);
        item.hide = hideOf(element);
        if (usable && static_cast<size_t>(index) < entries.size())
            item.entry = entries[static_cast<size_t>(index)];
        else
            item.entry.state = PlatformEntryState::unusable; // nothing known of it
        decide(item, usable, seen);
        plan.items.push_back(std::move(item));
    }
    return plan;
}

} // namespace

bool ListPlan::readable() const {
    return status.state == PlatformPreferencesFileStatus::kFileRead ||
           status.state == PlatformPreferencesFileStatus::kFileMissing || !trusted();
}

std::string ListPlan::failure() const {
    if (status.state == PlatformPreferencesFileStatus::kFileRead ||
        status.state == PlatformPreferencesFileStatus::kFileMissing)
        return "";
    if (status.state == PlatformPreferencesFileStatus::kNoLocation)
        return status.reason;
    if (!trusted())
        return status.file + " is not trusted: " + status.reason;
    return status.file + ": " + status.reason;
}

LoginPlan planNextLogin(bool reconcileUser, bool reconcileAllUsers) {
    LoginPlan plan;
    std::set<std::string> seen;
    plan.user = planList(userLoginList(), reconcileUser, seen);
    plan.allUsers = planList(allUsersLoginList(), reconcileAllUsers, seen);
    return plan;
}

namespace {

const char* switchWord(PlatformEntrySwitch how) {
    switch (how) {
    case PlatformEntrySwitch::hidden:
        return "hidden";
    case PlatformEntrySwitch::gnomeKey:
        return "gnome-key";
    case PlatformEntrySwitch::deleted:
        return "deleted";
    case PlatformEntrySwitch::loginitems:
        return "loginitems";
    case PlatformEntrySwitch::mask:
        return "mask";
    case PlatformEntrySwitch::none:
        break;
    }
    return "hidden";
}

const char* skipWord(const PlannedItem& item) {
    if (item.reason == kListNotTrusted)
        return "list-not-trusted";
    if (item.listedBefore)
        return "listed-before";
    if (!item.launch.pathUsable)
        return "path-unusable";
    if (item.launch.launchError == fnfErr)
        return "not-found";
    if (item.launch.launchError == permErr)
        return "not-launchable";
    return "cannot-start";
}

} // namespace

ItemStatus statusOf(const PlannedItem& item, const ListPlan& list) {
    ItemStatus status;
    status.item = &item;
    status.decidingList = &list;
    status.reason = item.reason;
    switch (item.fate) {
    case ItemFate::starts:
        status.state = ItemState::starts;
        status.word = "starts";
        if (item.startedBy == StartedBy::desktop) {
            status.detail = "desktop-entry";
            status.reason = "the desktop starts it through its autostart entry " + item.entry.file;
        } else {
            status.detail = "loginwindow-start";
            status.reason =
                "loginwindow-start starts it" +
                (item.entry.reason.empty() ? std::string()
                                           : " (no autostart entry: " + item.entry.reason + ")");
        }
        break;
    case ItemFate::switchedOff:
        status.state = ItemState::switchedOff;
        status.word = "switched-off";
        status.detail = switchWord(item.entry.how);
        break;
    case ItemFate::skipped:
        status.state = ItemState::willNotStart;
        status.word = "will-not-start";
        status.detail = skipWord(item);
        if (item.reason == kListNotTrusted && !list.failure().empty())
            status.reason = list.failure();
        break;
    }
    return status;
}

ItemStatus statusOf(const LoginPlan& plan, const std::string& target, bool byName) {
    ItemStatus found;
    bool any = false;
    std::string unreadable;
    for (const ListPlan* list : {&plan.user, &plan.allUsers}) {
        if (!list->readable()) {
            if (unreadable.empty())
                unreadable = list->failure();
            continue;
        }
        for (const PlannedItem& item : list->items) {
            const std::string& path = item.launch.path;
            if (path.empty())
                continue;
            bool matches =
                byName ? applicationName(path) == target : path == target || sameFile(path, target);
            if (!matches)
                continue;
            (list->list->allUsers ? found.inAllUsersList : found.inUserList) = true;
            if (item.listedBefore)
                continue; // the earlier element decides
            bool better =
                !any || (found.state != ItemState::starts && item.fate == ItemFate::starts);
            if (better) {
                bool user = found.inUserList, all = found.inAllUsersList;
                found = statusOf(item, *list);
                found.inUserList = user;
                found.inAllUsersList = all;
                any = true;
            }
        }
    }
    if (any)
        return found;
    if (!unreadable.empty()) {
        found.state = ItemState::willNotStart;
        found.word = "will-not-start";
        found.detail = "list-unreadable";
        found.reason = "a login item list cannot be read: " + unreadable;
        return found;
    }
    found.reason =
        byName ? "no login item has this application name" : "no login item has this path";
    return found;
}

} // namespace platform
