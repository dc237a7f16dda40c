// The login-item service (PlatformLoginItemService.h): each call checks what
// it is given, makes its change through the list's change protocol
// (ListChange.h) or, inside a Flatpak sandbox, through the desktop portal
// (PortalChanges.h), and answers with the state the plan gives the target.
#include "PlatformLoginItemService.h"

#include "ListChange.h"
#include "ListPlanning.h"
#include "PortalChanges.h"

#include "PlatformAutostart.h"

#include "../files/Failure.h"

#include <set>

namespace platform {

namespace {

using loginitems::ItemMatcher;
using loginitems::ListChange;

// Sets the answer's state: the target's state at the next login as it
// stands now.
void settle(LoginItemAnswer& answer, const std::string& target, bool byName) {
    // The plan is built once and shared: the status is read from that same plan before it moves
    // into the answer, so the state reported and the plan handed back come from one reading.
    auto plan = std::make_shared<LoginPlan>(planFor(target, byName));
    answer.status = statusOf(*plan, target, byName);
    answer.plan = std::move(plan);
}

// An answer that failed before anything changed.
LoginItemAnswer refused(LoginItemFailure failure, const std::string& why, const std::string& target,
                        bool byName) {
    LoginItemAnswer answer;
    answer.failure = failure;
    answer.why = why;
    // Even a refusal carries the target's current state, so a caller sees what stands at the next
    // login without a second call.
    settle(answer, target, byName);
    return answer;
}

// Why `path` cannot be registered, before any list is looked at: the
// AppImage it lies in, or the one rule for a path a list can keep.
LoginItemFailure pathRefusal(const std::string& path, std::string& why) {
    // The AppImage check runs first, so a path inside the mounted image is reported as such even
    // when it would also break the storable-path rule.
    LoginItemFailure failure = registrationRefusal(path, &why);
    if (failure != LoginItemFailure::none)
        return failure;
    std::string broken;
    if (isStorableLoginItemPath(path, &broken))
        return LoginItemFailure::none;
    // `broken` completes the sentence after "it", and the rule itself is appended in parentheses
    // for the reader.
    why = "the path cannot be kept: it " + broken + " (" + kStorablePathRule + ")";
    return LoginItemFailure::pathNotStorable;
}

// The change on the list outside a sandbox, once the lock is held and the
// list read: fills `answer`'s failure and changed elements.
void registerInList(ListChange& change, const std::string& path, bool hidden,
                    const std::string& replacesName, LoginItemAnswer& answer) {
    std::vector<LoginItemChanged> removed;
    // With no name to replace, a path already in the list is not written a second time; the answer
    // only points at the existing element.
    if (replacesName.empty()) {
        std::vector<LoginItemChanged> same =
            change.find(ItemMatcher(path, false), LoginItemReach::listed);
        if (!same.empty()) {
            answer.alreadyListed = true;
            // `find` gives the latest element first, so back() is the first listed; the failure
            // stays none.
            answer.changed.push_back(same.back()); // the first listed
            return;
        }
    } else {
        // Replacing goes by application name and reaches every element the store can read, not
        // only those listed, so stale entries of the old item are caught too.
        removed = change.find(ItemMatcher(replacesName, true), LoginItemReach::storeReadable);
        // The entry of the very path registered stays, with its switch.
        if (!change.withdraw(removed, path, answer.why)) {
            answer.failure = LoginItemFailure::entryStays;
            return;
        }
    }
    // The removed elements and the new path go to the store in one write. When it fails, the
    // withdrawn entries are not brought back here.
    if (!change.write(removed, path, hidden, answer.why)) {
        answer.failure = LoginItemFailure::storeRefused;
        return;
    }
    // `changed` holds only what was replaced; a plain new registration leaves it empty.
    answer.changed = removed;
}

// Switching on, for the current user, the items of all users that `target`
// names and the user's own file switches off: that file removed, so the
// entry of all users starts them again. Fills `answer` when one was named.
void unmaskForThisUser(const std::string& target, bool byName, LoginItemAnswer& answer) {
    // Only elements of the all-users list whose entry is switched off by a mask count, and `done`
    // keeps a path listed twice from being unmasked twice.
    const LoginPlan plan = planFor(target, byName);
    std::vector<LoginItemChanged> unmasked;
    std::set<std::string> done;
    for (const PlannedItem& item : plan.of(allUsersLoginList()).items) {
        const std::string& path = item.launch.path;
        if (item.entry.how != PlatformEntrySwitch::mask ||
            !loginItemMatches(path, target, byName) || !done.insert(path).second)
            continue;
        std::string why;
        // The first failure stops the loop; `changed` then holds the paths already unmasked, which
        // stay unmasked.
        if (!PlatformLoginItemUnmask(path, &why)) {
            answer.failure = LoginItemFailure::entryNotWritten;
            answer.why = why;
            answer.changed = unmasked;
            return;
        }
        unmasked.push_back({path, item.index});
    }
    // With nothing masked, the caller's noSuchItem answer stands untouched.
    if (unmasked.empty())
        return;
    // A match clears the caller's noSuchItem and its reason, since the item will now start.
    answer.failure = LoginItemFailure::none;
    answer.why.clear();
    answer.changed = unmasked;
}

} // namespace

const char* loginItemFailureWord(LoginItemFailure failure) {
    switch (failure) {
    case LoginItemFailure::none:
        return "none";
    case LoginItemFailure::invalidRequest:
        return "invalid-request";
    case LoginItemFailure::noListForAllUsers:
        return "no-list-for-all-users";
    case LoginItemFailure::hostOnly:
        return "host-only";
    case LoginItemFailure::pathNotStorable:
        return "path-not-storable";
    case LoginItemFailure::pathInsideAppImage:
        return "path-inside-appimage";
    case LoginItemFailure::lockNotTaken:
        return "lock-not-taken";
    case LoginItemFailure::foreignFolder:
        return "foreign-folder";
    case LoginItemFailure::listUnreadable:
        return "list-unreadable";
    case LoginItemFailure::noSuchItem:
        return "no-such-item";
    case LoginItemFailure::entryStays:
        return "entry-stays";
    case LoginItemFailure::entryNotWritten:
        return "entry-not-written";
    case LoginItemFailure::storeRefused:
        return "store-refused";
    case LoginItemFailure::portalRefused:
        return "portal-refused";
    case LoginItemFailure::portalCannotAsk:
        return "portal-cannot-ask";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "invalid-request";
}

LoginItemFailure registrationRefusal(const std::string& path, std::string* why) {
    if (!PlatformPathInsideAppImage(path))
        return LoginItemFailure::none;
    // `why` may be null, so a caller that needs only the failure kind passes nullptr.
    if (why != nullptr)
        *why = path +
               " lies inside the mounted AppImage this program runs from, which is gone once it "
               "quits: install it outside the image first";
    return LoginItemFailure::pathInsideAppImage;
}

bool loginItemsInSandbox(std::optional<PlatformPortalKeptAnswer>* listed) {
    if (!loginitems::inSandbox())
        return false;
    // `listed` is filled only when asked for, and is nullopt when the portal's kept answer cannot
    // be read or records no registration.
    if (listed != nullptr) {
        PlatformPortalKeptAnswer kept;
        *listed = PlatformPortalReadKeptAnswer(kept) && kept.registered()
                      ? std::optional<PlatformPortalKeptAnswer>(kept)
                      : std::nullopt;
    }
    return true;
}

LoginItemAnswer registerLoginItem(const LoginList& list, const std::string& path, bool hidden,
                                  const std::string& replacesName) {
    const bool sandboxed = loginitems::inSandbox();
    // Inside the sandbox the all-users list is refused before the path is even looked at.
    if (sandboxed && list.allUsers)
        return refused(LoginItemFailure::noListForAllUsers, loginitems::kNoListForAllUsers, path,
                       false);
    if (path.empty())
        return refused(LoginItemFailure::invalidRequest, "no path was given", path, false);
    std::string why;
    LoginItemFailure failure = pathRefusal(path, why);
    if (failure != LoginItemFailure::none)
        return refused(failure, why, path, false);
    LoginItemAnswer answer;
    // In the sandbox the portal makes the change. Outside it, `ready` takes the lock and reads the
    // list, and on failure fills the answer's failure and reason so no change is tried.
    if (sandboxed) {
        loginitems::portalRegister(path, hidden, replacesName, answer);
    } else {
        ListChange change(list);
        if (change.ready(answer.failure, answer.why))
            registerInList(change, path, hidden, replacesName, answer);
    }
    // Settled whether the change succeeded or not, so the status always reflects what is on disk
    // now.
    settle(answer, path, false);
    return answer;
}

LoginItemAnswer unregisterLoginItem(const LoginList& list, const std::string& target, bool byName,
                                    LoginItemReach reach) {
    const bool sandboxed = loginitems::inSandbox();
    if (sandboxed && list.allUsers)
        return refused(LoginItemFailure::noListForAllUsers, loginitems::kNoListForAllUsers, target,
                       byName);
    if (target.empty())
        return refused(LoginItemFailure::invalidRequest, "no path or name was given", target,
                       byName);
    const ItemMatcher matcher(target, byName);
    LoginItemAnswer answer;
    // The portal path ignores `reach`, and settles without any list lock.
    if (sandboxed) {
        loginitems::portalUnregister(matcher, answer);
        settle(answer, target, byName);
        return answer;
    }
    ListChange change(list);
    if (change.ready(answer.failure, answer.why)) {
        std::vector<LoginItemChanged> found = change.find(matcher, reach);
        // The entries go first: one left behind would keep starting the item.
        if (!change.withdraw(found, std::string(), answer.why))
            answer.failure = LoginItemFailure::entryStays;
        else if (!found.empty() && !change.write(found, std::string(), false, answer.why))
            answer.failure = LoginItemFailure::storeRefused;
        else
            answer.changed = found;
    }
    // The lock is released before settling, so the state reported is read after the whole change.
    change.release();
    settle(answer, target, byName);
    return answer;
}

LoginItemAnswer switchLoginItem(const LoginList& list, const std::string& target, bool byName,
                                bool on) {
    // Switching is refused in the sandbox for either list: the all-users list has none there, and
    // a user's own list can only be switched on the host.
    if (loginitems::inSandbox())
        return refused(list.allUsers ? LoginItemFailure::noListForAllUsers
                                     : LoginItemFailure::hostOnly,
                       list.allUsers ? loginitems::kNoListForAllUsers : loginitems::kHostOnlySwitch,
                       target, byName);
    if (target.empty())
        return refused(LoginItemFailure::invalidRequest, "no path or name was given", target,
                       byName);
    LoginItemAnswer answer;
    ListChange change(list);
    if (change.ready(answer.failure, answer.why)) {
        std::vector<LoginItemChanged> found =
            change.find(ItemMatcher(target, byName), LoginItemReach::listed);
        // With noSuchItem set, answer.ok() is false and the loop below does not run.
        if (found.empty()) {
            answer.failure = LoginItemFailure::noSuchItem;
            answer.why = std::string("no item of ") + list.name +
                         (byName ? " has this application name" : " has this path");
        }
        // First listed first; one switch per path.
        std::set<std::string> switched;
        // Walking in reverse gives first-listed order, and the loop stops at the first write that
        // fails, leaving later paths unswitched.
        for (auto element = found.rbegin(); answer.ok() && element != found.rend(); ++element) {
            // Several elements of one path are switched once, through their shared entry.
            if (!switched.insert(element->path).second)
                continue;
            // Each path is switched through the autostart layer, for the list's user, one entry at
            // a time.
            if (!PlatformLoginItemSetEnabled(list.user, element->path, on, &answer.why))
                answer.failure = LoginItemFailure::entryNotWritten;
            else
                answer.changed.push_back(*element);
        }
    }
    change.release();
    // Not in the user's own list: an item of all users the user switched
    // off for themselves is theirs to switch on again.
    if (answer.failure == LoginItemFailure::noSuchItem && on && !list.allUsers)
        unmaskForThisUser(target, byName, answer);
    settle(answer, target, byName);
    return answer;
}

LoginItemAnswer setLoginItemOptions(const LoginList& list, const std::string& target, bool byName,
                                    const LoginItemOptionChange& options) {
    if (loginitems::inSandbox())
        return refused(
            list.allUsers ? LoginItemFailure::noListForAllUsers : LoginItemFailure::hostOnly,
            list.allUsers ? loginitems::kNoListForAllUsers : loginitems::kHostOnlyOptions, target,
            byName);
    if (target.empty())
        return refused(LoginItemFailure::invalidRequest, "no path or name was given", target,
                       byName);
    // An option change that sets nothing is refused rather than taking the lock for no write.
    if (options.empty())
        return refused(LoginItemFailure::invalidRequest, "no option was given", target, byName);
    // The same range the reader accepts: with the limit as L, 0 and L pass, while -1 or L+1 is
    // refused here instead of being read back as no delay.
    if (options.delay && (*options.delay < 0 || *options.delay > kLoginItemDelayLimit))
        return refused(LoginItemFailure::invalidRequest,
                       "the delay is not a whole number of seconds from 0 to " +
                           std::to_string(kLoginItemDelayLimit),
                       target, byName);
    LoginItemAnswer answer;
    ListChange change(list);
    if (change.ready(answer.failure, answer.why)) {
        std::vector<LoginItemChanged> found =
            change.find(ItemMatcher(target, byName), LoginItemReach::listed);
        if (found.empty()) {
            answer.failure = LoginItemFailure::noSuchItem;
            answer.why = std::string("no item of ") + list.name +
                         (byName ? " has this application name" : " has this path");
        } else if (!change.writeOptions(found, options, answer.why)) {
            answer.failure = LoginItemFailure::storeRefused;
        } else {
            // `found` comes latest first; it is reversed so the answer lists the first-listed
            // element first.
            answer.changed.assign(found.rbegin(), found.rend()); // first listed first
        }
    }
    change.release();
    settle(answer, target, byName);
    return answer;
}

LoginItemAnswer unpublishLoginItems(const LoginList& list, std::vector<std::string>* left) {
    LoginItemAnswer answer;
    if (loginitems::inSandbox()) {
        answer.failure =
            list.allUsers ? LoginItemFailure::noListForAllUsers : LoginItemFailure::hostOnly;
        answer.why = list.allUsers ? loginitems::kNoListForAllUsers : loginitems::kHostOnlySwitch;
        return answer;
    }
    ListChange change(list);
    // `locked` only takes the lock; the list itself is not read, since unpublishing removes every
    // entry whatever the list holds.
    if (!change.locked(answer.failure, answer.why))
        return answer;
    std::vector<std::string> stayed;
    if (!PlatformLoginItemsUnpublish(list.user, stayed)) {
        answer.failure = LoginItemFailure::entryStays;
        // An empty `stayed` means no autostart place was found at all; otherwise the first file
        // that could not be removed is named.
        answer.why = stayed.empty()
                         ? std::string("cannot find the autostart entries of ") + list.name
                         : files::cannot("remove", stayed.front(), std::string());
    }
    if (left != nullptr)
        *left = std::move(stayed);
    return answer;
}

// A plain query: no lock, no change, only the state the plan gives.
LoginItemAnswer loginItemStatus(const std::string& target, bool byName) {
    LoginItemAnswer answer;
    settle(answer, target, byName);
    return answer;
}

} // namespace platform
