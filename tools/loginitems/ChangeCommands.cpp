// The change commands: add, remove, enable, disable and set, each one call of the
// login-item service, which holds the list's lock, matches, withdraws and
// writes; and unpublish. Each shows the service's answer: what changed, the
// failure with its reason, and afterwards what the next login does with an
// item it added or switched on when that is not a plain start.
#include "Commands.h"

#include "Arguments.h"
#include "Exit.h"
#include "LoginItemPaths.h"
#include "PlatformAutostart.h"
#include "PlatformLoginItemService.h"
#include "SandboxWords.h"
#include "TextRenderer.h"

#include <set>
#include <vector>

namespace loginitems {

using lumora::printablePath;
using platform::LoginItemAnswer;
using platform::LoginItemFailure;

namespace {

// Whether the answer's list is the desktop portal's item.
bool byPortal(const LoginItemAnswer& answer, const LoginList& list) {
    return answer.plan != nullptr && answer.plan->of(list).sandboxed;
}

// Says why the service refused `command` on `target` (the path or name as
// the user gave it, or the path made absolute); returns the exit status.
int refused(const LoginItemAnswer& answer, const LoginList& list, const std::string& command,
            const std::string& target) {
    const std::string why = printablePath(answer.why);
    switch (answer.failure) {
    case LoginItemFailure::pathNotStorable:
    case LoginItemFailure::pathInsideAppImage:
        complain("cannot store '" + printablePath(target) + "': " + why);
        return kExitPathUnusable;
    case LoginItemFailure::noListForAllUsers:
        complain(noListForAllUsers());
        break;
    case LoginItemFailure::hostOnly:
        complain(command == "set" ? noOptionsInSandbox() : hostOnly(command));
        break;
    case LoginItemFailure::listUnreadable:
        complain(why); // names the list
        break;
    case LoginItemFailure::lockNotTaken:
    case LoginItemFailure::foreignFolder:
    case LoginItemFailure::storeRefused:
        complain(std::string("cannot change ") + list.name + ": " + why);
        break;
    case LoginItemFailure::noSuchItem:
        complain("no item of " + std::string(list.name) + " has the path or name '" +
                 printablePath(target) + "'");
        break;
    case LoginItemFailure::entryStays:
        complain("cannot " + command + " '" + printablePath(target) + "': " + why +
                 "; the list is unchanged");
        break;
    default:
        complain("cannot " + command + " " + printablePath(target) + ": " + why);
        break;
    }
    return kExitListFailed;
}

// Says what the next login does with the item at `path` of `list`, as the
// answer's plan has it, when that is not a plain start: switched off by the
// user, skipped, or started without an entry of its own.
void tellFate(const LoginItemAnswer& answer, const LoginList& list, const std::string& path) {
    if (answer.plan == nullptr)
        return;
    for (const platform::PlannedItem& item : answer.plan->of(list).items) {
        if (item.launch.path != path || item.listedBefore)
            continue;
        const std::string shown = printablePath(path);
        if (item.fate == platform::ItemFate::switchedOff)
            complain("note: " + shown + " stays " + printablePath(item.reason) + "; " +
                     (item.entry.how == PlatformEntrySwitch::mask
                          ? "this user's 'loginitems enable' (without --all-users) turns it on"
                          : "'loginitems enable' turns it on"));
        else if (item.fate == platform::ItemFate::skipped)
            complain("note: " + shown +
                     " would be skipped at login: " + printablePath(item.reason));
        else if (item.entry.state == PlatformEntryState::missing)
            complain("note: " + shown + " has no autostart entry (" +
                     printablePath(item.entry.reason) + "); loginwindow-start starts it at login");
        return;
    }
}

// The options the answer's plan gives the item at `path` of `list`: those
// of its first element there.
platform::LoginItemOptions optionsOf(const LoginItemAnswer& answer, const LoginList& list,
                                     const std::string& path) {
    if (answer.plan != nullptr)
        for (const platform::PlannedItem& item : answer.plan->of(list).items)
            if (item.launch.path == path)
                return item.launch.options;
    return platform::LoginItemOptions();
}

} // namespace

int addItem(const LoginList& list, const std::string& given, bool hidden,
            const platform::LoginItemOptionChange& options) {
    std::string path, why;
    if (!absoluteOperand(given, path, why)) {
        complain(why);
        return kExitPathUnusable;
    }
    const LoginItemAnswer answer = platform::registerLoginItem(list, path, hidden);
    if (!answer.ok())
        return refused(answer, list, "add", path);
    if (answer.alreadyListed && !answer.changed.empty()) {
        complain(printablePath(path) + " is already item " +
                 std::to_string(answer.changed.front().index) + " of " + list.name +
                 "; nothing changed" +
                 (options.empty() ? "" : " ('loginitems set' changes its options)"));
        return kExitDone;
    }
    print(addedText(path, byPortal(answer, list)));
    if (!options.empty()) {
        // Added without options first: the store's add writes none.
        const LoginItemAnswer set = platform::setLoginItemOptions(list, path, false, options);
        if (!set.ok()) {
            complain("added " + printablePath(path) +
                     " without its options: " + printablePath(set.why));
            return kExitListFailed;
        }
        print(optionsSetText(path, optionsOf(set, list, path)));
        tellFate(set, list, path);
        return kExitDone;
    }
    tellFate(answer, list, path);
    return kExitDone;
}

int removeItems(const LoginList& list, const std::string& operand) {
    Target target;
    std::string why;
    if (!readTarget(operand, target, why)) {
        complain(why);
        return kExitPathUnusable;
    }
    const LoginItemAnswer answer = platform::unregisterLoginItem(list, target.text, target.byName);
    if (!answer.ok())
        return refused(answer, list, "remove", operand);
    for (const platform::LoginItemChanged& removed : answer.changed)
        print(removedText(removed.path, static_cast<std::size_t>(removed.index)));
    if (answer.changed.empty())
        complain((byPortal(answer, list) ? std::string("no login item")
                                         : "no item of " + std::string(list.name)) +
                 " has the path or name '" + printablePath(operand) + "'");
    return kExitDone;
}

int switchItems(const LoginList& list, const std::string& operand, bool on) {
    Target target;
    std::string why;
    if (!readTarget(operand, target, why)) {
        complain(why);
        return kExitPathUnusable;
    }
    const LoginItemAnswer answer = platform::switchLoginItem(list, target.text, target.byName, on);
    for (const platform::LoginItemChanged& switched : answer.changed)
        print(switchedText(switched.path, on));
    if (!answer.ok())
        return refused(answer, list, on ? "enable" : "disable", operand);
    if (on)
        for (const platform::LoginItemChanged& switched : answer.changed)
            tellFate(answer, list, switched.path);
    return kExitDone;
}

int setOptions(const LoginList& list, const std::string& operand,
               const platform::LoginItemOptionChange& options) {
    Target target;
    std::string why;
    if (!readTarget(operand, target, why)) {
        complain(why);
        return kExitPathUnusable;
    }
    const LoginItemAnswer answer =
        platform::setLoginItemOptions(list, target.text, target.byName, options);
    if (answer.failure == LoginItemFailure::noSuchItem) {
        // As remove says it: nothing named, nothing changed.
        complain("no item of " + std::string(list.name) + " has the path or name '" +
                 printablePath(operand) + "'");
        return kExitDone;
    }
    if (!answer.ok())
        return refused(answer, list, "set", operand);
    std::set<std::string> shown;
    for (const platform::LoginItemChanged& changed : answer.changed)
        if (shown.insert(changed.path).second)
            print(optionsSetText(changed.path, optionsOf(answer, list, changed.path)));
    return kExitDone;
}

int unpublishEntries(const LoginList& list) {
    std::vector<std::string> left;
    const LoginItemAnswer answer = platform::unpublishLoginItems(list, &left);
    if (answer.failure == LoginItemFailure::entryStays) {
        for (const std::string& file : left)
            complain("cannot remove " + printablePath(file));
        if (left.empty())
            complain(std::string("cannot find the autostart entries of ") + list.name);
        return kExitListFailed;
    }
    if (!answer.ok())
        return refused(answer, list, "unpublish", std::string());
    print(unpublishedText(list.name));
    return kExitDone;
}

} // namespace loginitems
