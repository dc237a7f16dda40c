// The plan of the next login (PlatformLoginPlan.h): each list read as a
// login reads it, with what its autostart folder holds, and each element's
// fate decided here alone.
#include "PlatformLoginPlan.h"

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

} // namespace platform
