// One item's state at the next login, read off the plan
// (PlatformLoginPlan.h): the home of the stable words and details the
// library's status call, loginitems and the programs' exit statuses give.
#include "ItemMatcher.h"
#include "ListPlanning.h"
#include "PlatformLoginPlan.h"

namespace platform {

namespace {

const char kPortalStarts[] =
    "the desktop portal agreed to start it at login and wrote its autostart entry on the host "
    "(the user may still switch it off there, which nobody inside the sandbox is told)";
const char kPortalNotAsked[] = "the desktop portal was not asked to start it at login";

// The checks run in order and the first that holds names the skip. An untrusted list outranks
// everything, then an earlier element, then an unusable path, then the launch error; any other
// launch error is cannot-start.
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

ItemStatus startsStatus(const PlannedItem& item) {
    ItemStatus status;
    status.state = ItemState::starts;
    status.word = "starts";
    switch (item.startedBy) {
    case StartedBy::portal:
        status.detail = "portal";
        status.reason = kPortalStarts;
        break;
    case StartedBy::desktop:
        status.detail = "desktop-entry";
        status.reason = "the desktop starts it through its autostart entry " + item.entry.file;
        break;
    case StartedBy::loginwindowStart:
        status.detail = "loginwindow-start";
        status.reason =
            "loginwindow-start starts it" +
            (item.entry.reason.empty() ? std::string()
                                       : " (no autostart entry: " + item.entry.reason + ")");
        break;
    }
    return status;
}

// In a sandboxed list, every skipped item is reported as requiring approval, with the item's
// reason and no detail.
ItemStatus skippedStatus(const PlannedItem& item, const ListPlan& list) {
    ItemStatus status;
    status.reason = item.reason;
    if (list.sandboxed) {
        status.state = ItemState::requiresApproval;
        status.word = "requires-approval";
        return status;
    }
    status.state = ItemState::willNotStart;
    status.word = "will-not-start";
    status.detail = skipWord(item);
    // For an untrusted list, the list's own failure, when it has one, replaces the item's general
    // reason.
    if (item.reason == kListNotTrusted && !list.failure().empty())
        status.reason = list.failure();
    return status;
}

} // namespace

const char* switchedOffDetail(PlatformEntrySwitch how) {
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
    // none, and any value the switch does not name, fall back to hidden.
    return "hidden";
}

ItemStatus statusOf(const PlannedItem& item, const ListPlan& list) {
    ItemStatus status;
    switch (item.fate) {
    case ItemFate::starts:
        status = startsStatus(item);
        break;
    case ItemFate::switchedOff:
        status.state = ItemState::switchedOff;
        status.word = "switched-off";
        status.detail = switchedOffDetail(item.entry.how);
        status.reason = item.reason;
        break;
    case ItemFate::skipped:
        status = skippedStatus(item, list);
        break;
    }
    status.item = &item;
    status.decidingList = &list;
    // Run state is looked up only for items with a launch path, since itemRunStateOf must stat a
    // file.
    if (!item.launch.path.empty())
        status.runs = itemRunStateOf(item.launch.path);
    return status;
}

ItemStatus statusOf(const LoginPlan& plan, const std::string& target, bool byName) {
    loginitems::ItemMatcher matcher(target, byName);
    std::vector<std::string> paths;
    // Paths of both lists, readable or not, are gathered so that prepare lists each crowded folder
    // once for the whole plan.
    for (const ListPlan* list : {&plan.user, &plan.allUsers})
        for (const PlannedItem& item : list->items)
            paths.push_back(item.launch.path);
    matcher.prepare(paths);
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
            if (!matcher.matches(item.launch.path))
                continue;
            (list->list->allUsers ? found.inAllUsersList : found.inUserList) = true;
            if (item.listedBefore)
                continue; // the earlier element decides
            // The first deciding match wins unless a later one starts while the found one does
            // not. A skipped user element followed by a starting all-users element reports starts,
            // but a second starting element never replaces the first.
            bool better =
                !any || (found.state != ItemState::starts && item.fate == ItemFate::starts);
            if (better) {
                // statusOf returns fresh membership flags, so the flags gathered so far are
                // carried over.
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
    // An unreadable list is reported only when no readable list has the item, because that list
    // might have held it.
    if (!unreadable.empty()) {
        found.state = ItemState::willNotStart;
        found.word = "will-not-start";
        found.detail = "list-unreadable";
        found.reason = "a login item list cannot be read: " + unreadable;
        return found;
    }
    if (plan.user.sandboxed)
        found.reason = kPortalNotAsked;
    else
        found.reason =
            byName ? "no login item has this application name" : "no login item has this path";
    // With no match, the status keeps its default state and detail; only the reason is set.
    return found;
}

} // namespace platform
