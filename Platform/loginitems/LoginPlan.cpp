// The plan of the next login (PlatformLoginPlan.h): each list read as a
// login reads it, with what its autostart folder holds, and each element's
// fate decided here alone; the plan for one target reads the same, but plans
// only the elements that can decide it.
#include "DesktopEntry.h"
#include "ItemMatcher.h"
#include "ListPlanning.h"
#include "LoginLists.h"
#include "PlatformLoginPlan.h"
#include "Publishing.h"

#include <functional>
#include <set>

namespace platform {

const char kListNotTrusted[] = "the list is not trusted";

namespace loginitems {

namespace {

const char kSwitchedOff[] = "switched off in the desktop's settings";

// The element's "Hide": "true", "false", or "" when it is not a boolean.
std::string hideOf(CFTypeRef element) {
    if (element == nullptr || CFGetTypeID(element) != CFDictionaryGetTypeID())
        return "";
    const void* hide = CFDictionaryGetValue(static_cast<CFDictionaryRef>(element), CFSTR("Hide"));
    return hide == kCFBooleanTrue ? "true" : hide == kCFBooleanFalse ? "false" : "";
}

} // namespace

PlannedItem plannedElement(CFTypeRef element, int index) {
    PlannedItem item;
    item.launch = planLoginItem(element);
    item.hide = hideOf(element);
    item.index = index;
    return item;
}

void decideFate(PlannedItem& item, bool trusted, std::set<std::string>& seen) {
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

std::string listedPath(CFTypeRef element) {
    if (element == nullptr || CFGetTypeID(element) != CFDictionaryGetTypeID())
        return "";
    const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(element), CFSTR("Path"));
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID())
        return "";
    char buffer[kLoginItemPathLimit + 1];
    if (CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer,
                           kCFStringEncodingASCII))
        return buffer;
    // Longer than the store reports, or not ASCII: the full plan reads it.
    return planLoginItem(element).path;
}

} // namespace loginitems

namespace {

using loginitems::ItemMatcher;

// A list that fails the trust rule: its value read without the rule, so its
// elements can be shown (each skipped). False, with `plan` saying why, when
// even that read fails or gives something that is not a list.
bool readUntrusted(const LoginList& list, ListPlan& plan) {
    plan.value = Held::adopt(
        CFPreferencesCopyValue(loginListKey(), loginListDomain(), list.user, list.host));
    PlatformPreferencesFileStatus damage =
        PlatformPreferencesCheckDomain(loginListDomain(), list.user, list.host, false);
    if (damage.state != PlatformPreferencesFileStatus::kFileRead &&
        damage.state != PlatformPreferencesFileStatus::kFileMissing) {
        plan.status = damage;
        plan.value = Held();
        return false;
    }
    if (plan.value.get() != nullptr && CFGetTypeID(plan.value.get()) != CFArrayGetTypeID()) {
        plan.status.state = PlatformPreferencesFileStatus::kFileDamaged;
        plan.status.reason = "\"AutoLaunchedApplicationDictionary\" is not a list";
        plan.value = Held();
        return false;
    }
    return true;
}

// The elements of the plan's value, or none.
CFIndex countOf(const ListPlan& plan) {
    return plan.value.get() == nullptr ? 0
                                       : CFArrayGetCount(static_cast<CFArrayRef>(plan.value.get()));
}

CFTypeRef elementAt(const ListPlan& plan, CFIndex index) {
    return CFArrayGetValueAtIndex(static_cast<CFArrayRef>(plan.value.get()), index);
}

// Plans every element of `list`, reconciling its entries first when asked.
ListPlan planList(const LoginList& list, bool reconcile, std::set<std::string>& seen) {
    ListPlan plan;
    plan.list = &list;
    std::vector<PlatformLoginItemEntry> entries;
    CFTypeRef read = nullptr;
    bool usable = PlatformLoginItemEntries(list.user, reconcile, entries, &read, &plan.status);
    plan.value = Held::adopt(read);
    plan.reconciled = usable && reconcile;
    if (!usable && (plan.trusted() || !readUntrusted(list, plan)))
        return plan;
    const CFIndex count = countOf(plan);
    for (CFIndex index = 0; index < count; ++index) {
        PlannedItem item =
            loginitems::plannedElement(elementAt(plan, index), static_cast<int>(index));
        if (usable && static_cast<size_t>(index) < entries.size())
            item.entry = entries[static_cast<size_t>(index)];
        else
            item.entry.state = PlatformEntryState::unusable; // nothing known of it
        loginitems::decideFate(item, usable, seen);
        plan.items.push_back(std::move(item));
    }
    return plan;
}

// Which elements of a list a partial plan holds: given the path of every
// element as listed, whether each is planned.
using Selection = std::function<std::vector<bool>(const std::vector<std::string>& paths)>;

// The elements `matcher` names.
Selection namedBy(ItemMatcher& matcher) {
    return [&matcher](const std::vector<std::string>& paths) {
        matcher.prepare(paths);
        std::vector<bool> chosen;
        for (const std::string& path : paths)
            chosen.push_back(matcher.matches(path));
        return chosen;
    };
}

// The elements whose path is `id`, or whose entry is `id` (itemId of their
// path): no file is looked at.
Selection ofEntry(const std::string& id) {
    return [id](const std::vector<std::string>& paths) {
        std::vector<bool> chosen;
        for (const std::string& path : paths)
            chosen.push_back(!path.empty() && (path == id || loginitems::isItemIdOf(id, path)));
        return chosen;
    };
}

// Plans the elements of `list` that `select` chooses, read as planList reads
// the list, their entries inspected alone.
ListPlan planMatching(const LoginList& list, const Selection& select, std::set<std::string>& seen) {
    ListPlan plan;
    plan.list = &list;
    plan.value = Held::adopt(PlatformPreferencesCopyTrustedValue(
        loginListKey(), loginListDomain(), list.user, list.host, &plan.status));
    bool usable = plan.status.state == PlatformPreferencesFileStatus::kFileRead ||
                  plan.status.state == PlatformPreferencesFileStatus::kFileMissing;
    if (usable && plan.value.get() != nullptr &&
        CFGetTypeID(plan.value.get()) != CFArrayGetTypeID()) {
        plan.status.state = PlatformPreferencesFileStatus::kFileDamaged;
        plan.status.reason = "\"AutoLaunchedApplicationDictionary\" is not a list";
        usable = false;
    }
    loginitems::PublicationPlace target;
    if (usable && !loginitems::publicationPlaceOf(list, false, target)) {
        plan.status.state = PlatformPreferencesFileStatus::kNoLocation;
        plan.status.reason = "no configuration folder holds the list";
        usable = false;
    }
    if (!usable) {
        plan.value = Held();
        if (plan.trusted() || !readUntrusted(list, plan))
            return plan;
    }
    const CFIndex count = countOf(plan);
    std::vector<std::string> paths;
    for (CFIndex index = 0; index < count; ++index)
        paths.push_back(loginitems::listedPath(elementAt(plan, index)));
    const std::vector<bool> chosen = select(paths);
    for (CFIndex index = 0; index < count; ++index)
        if (chosen[static_cast<size_t>(index)])
            plan.items.push_back(
                loginitems::plannedElement(elementAt(plan, index), static_cast<int>(index)));
    if (usable && !plan.items.empty()) {
        std::vector<LoginItemPlan> launches;
        for (const PlannedItem& item : plan.items)
            launches.push_back(item.launch);
        std::vector<PlatformLoginItemEntry> entries =
            loginitems::reconcile(target, launches, false).items;
        for (size_t at = 0; at < plan.items.size() && at < entries.size(); ++at)
            plan.items[at].entry = entries[at];
    }
    for (PlannedItem& item : plan.items) {
        if (!usable)
            item.entry.state = PlatformEntryState::unusable;
        loginitems::decideFate(item, usable, seen);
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
    if (loginitems::inSandbox()) {
        plan.user = loginitems::portalListPlan();
        plan.allUsers = loginitems::noListInSandbox();
        return plan;
    }
    std::set<std::string> seen;
    plan.user = planList(userLoginList(), reconcileUser, seen);
    plan.allUsers = planList(allUsersLoginList(), reconcileAllUsers, seen);
    return plan;
}

LoginPlan planFor(const std::string& target, bool byName) {
    ItemMatcher matcher(target, byName);
    LoginPlan plan;
    if (loginitems::inSandbox()) {
        plan.user = loginitems::portalListPlan();
        plan.allUsers = loginitems::noListInSandbox();
        std::vector<PlannedItem>& items = plan.user.items;
        if (!items.empty() && !matcher.matches(items.front().launch.path))
            items.clear();
        return plan;
    }
    std::set<std::string> seen;
    plan.user = planMatching(userLoginList(), namedBy(matcher), seen);
    plan.allUsers = planMatching(allUsersLoginList(), namedBy(matcher), seen);
    return plan;
}

LoginPlan planForEntry(const std::string& id) {
    LoginPlan plan;
    // The desktop portal's list holds one item at most: it is the whole plan.
    if (loginitems::inSandbox())
        return planNextLogin(false, false);
    const Selection select = ofEntry(id);
    std::set<std::string> seen;
    plan.user = planMatching(userLoginList(), select, seen);
    plan.allUsers = planMatching(allUsersLoginList(), select, seen);
    return plan;
}

} // namespace platform
