// The change commands: add, remove, enable and disable, unpublish. Each
// holds the list's lock for the change, as the registration programs do, and
// says afterwards what the next login does with an item it added or switched
// on when that is not a plain start.
#include "Commands.h"

#include "Exit.h"
#include "ListReading.h"
#include "LoginItemAPI.h"
#include "LoginItemPaths.h"
#include "PlatformPathIdentity.h"
#include "PlatformPortal.h"
#include "TextRenderer.h"

#include <cstdio>
#include <set>
#include <unistd.h>
#include <vector>

namespace loginitems {

using lumora::printablePath;
using platform::LoginList;

namespace {

void print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

// Holds the list's lock for a change and refuses a list that cannot be read.
class ListChange {
public:
    explicit ListChange(const LoginList& nlist) : list(nlist) {
        locked = PlatformPreferencesLockDomain(platform::loginListDomain(), list.user, list.host);
    }
    ~ListChange() { release(); }
    // Releases the lock now (the change is published then).
    void release() {
        if (locked)
            PlatformPreferencesUnlockDomain(platform::loginListDomain(), list.user, list.host);
        locked = false;
    }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

    // Whether the change may go on; says why not.
    bool ready() {
        if (!locked) {
            complain(std::string("cannot change ") + list.name +
                     ": its lock could not be taken (no permission, or no folder for it)");
            return false;
        }
        const platform::LoginPlan next = currentPlan();
        const platform::ListPlan& current = next.of(list);
        if (!current.readable()) {
            complain(unreadable(current));
            return false;
        }
        return true;
    }

private:
    const LoginList& list;
    bool locked = false;
};

bool mayChange(const LoginList& list) {
    if (list.user == kCFPreferencesAnyUser && ::geteuid() != 0) {
        complain(std::string("cannot change ") + list.name + ": that needs root");
        return false;
    }
    return true;
}

// Says what the next login does with the item at `path` of `list` when it
// is not a plain start: switched off by the user, skipped, or started
// without an entry of its own.
void tellFate(const LoginList& list, const std::string& path) {
    const platform::LoginPlan next = currentPlan();
    for (const platform::PlannedItem& item : next.of(list).items) {
        if (item.launch.path != path || item.listedBefore)
            continue;
        std::string shown = printablePath(path);
        if (item.fate == platform::ItemFate::switchedOff)
            complain("note: " + shown + " stays " + printablePath(item.reason) +
                     "; 'loginitems enable' turns it on");
        else if (item.fate == platform::ItemFate::skipped)
            complain("note: " + shown +
                     " would be skipped at login: " + printablePath(item.reason));
        else if (item.entry.state == PlatformEntryState::missing)
            complain("note: " + shown + " has no autostart entry (" +
                     printablePath(item.entry.reason) + "); loginwindow-start starts it at login");
        return;
    }
}

// Why the portal or the store refused, in words.
std::string refusal() {
    const char* why = GetReasonOfLastLoginItemFailure();
    return why != nullptr ? printablePath(why) : std::string("the desktop portal refused");
}

int addToPortal(const std::string& given, bool hidden) {
    std::string path = platform::absolutePath(given);
    if (path.empty() || !lumora::isStorablePath(path.data(), path.size()) ||
        path.find('\0') != std::string::npos) {
        complain("cannot store '" + printablePath(given) +
                 "': a login item's path must be absolute, at most 999 bytes of ASCII without "
                 "control characters other than tab, line feed and carriage return");
        return kExitPathUnusable;
    }
    if (!AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, path.c_str(),
                                          hidden ? 1 : 0)) {
        complain("cannot add " + printablePath(path) + ": " + refusal());
        return kExitListFailed;
    }
    print(addedText(path, true));
    return kExitDone;
}

int removeFromPortal(const std::string& target) {
    PlatformPortalItem kept;
    const bool registered = PlatformPortalReadItem(kept) && kept.registered();
    const bool byPath = target.find('/') != std::string::npos;
    if (!registered || (byPath ? platform::absolutePath(target) != kept.path
                               : platform::applicationName(kept.path) != target)) {
        complain("no login item has the path or name '" + printablePath(target) + "'");
        return kExitDone;
    }
    if (!RemoveLoginItemAtIndex(kCFPreferencesCurrentUser, 0)) {
        complain("cannot remove " + printablePath(kept.path) + ": " + refusal());
        return kExitListFailed;
    }
    print(removedText(kept.path, 0));
    return kExitDone;
}

// The indexes of the items that `target` names, last first: an argument
// holding a "/" is a path, matched by the file it names (or, where nothing is
// there, by its text made absolute); any other is an application name.
std::vector<int> matching(const LoginList& list, const std::string& target,
                          std::set<std::string>& paths) {
    std::vector<int> found;
    const bool byPath = target.find('/') != std::string::npos;
    const std::string targetPath = byPath ? platform::absolutePath(target) : std::string();
    for (int index = GetCountOfLoginItems(list.user) - 1; index >= 0; --index) {
        const char* stored = ReturnLoginItemPropertyAtIndex(list.user, 1, index);
        if (stored == nullptr)
            continue;
        std::string path = stored;
        const char* name = ReturnLoginItemPropertyAtIndex(list.user, 2, index);
        bool matches = byPath ? path == target || platform::sameFile(path, targetPath)
                              : name != nullptr && target == name;
        if (!matches)
            continue;
        found.push_back(index);
        paths.insert(path);
    }
    return found;
}

// Says why `target` cannot be taken as a path; false then.
bool usableTarget(const std::string& target) {
    if (target.find('/') != std::string::npos && platform::absolutePath(target).empty()) {
        complain("cannot make '" + printablePath(target) +
                 "' absolute: the current folder cannot be found");
        return false;
    }
    return true;
}

} // namespace

int addItem(const Where& where, const std::string& given, bool hidden) {
    if (where.sandbox)
        return addToPortal(given, hidden);
    const LoginList& list = *where.list;
    std::string path = platform::absolutePath(given);
    if (path.empty()) {
        complain("cannot make '" + printablePath(given) +
                 "' absolute: the current folder cannot be found");
        return kExitPathUnusable;
    }
    if (!lumora::isStorablePath(path.data(), path.size()) || path.find('\0') != std::string::npos) {
        complain("cannot store '" + printablePath(path) +
                 "': a login item's path must be at most 999 bytes of ASCII without control "
                 "characters other than tab, line feed and carriage return");
        return kExitPathUnusable;
    }
    if (PlatformPathInsideAppImage(path)) {
        complain("cannot store '" + printablePath(path) +
                 "': it lies inside the mounted AppImage this program runs from, which is gone "
                 "once it quits; install it outside the image first");
        return kExitPathUnusable;
    }
    if (!mayChange(list))
        return kExitListFailed;
    ListChange change(list);
    if (!change.ready())
        return kExitListFailed;
    int count = GetCountOfLoginItems(list.user);
    for (int index = 0; index < count; ++index) {
        const char* stored = ReturnLoginItemPropertyAtIndex(list.user, 1, index);
        if (stored != nullptr && platform::sameFile(path, stored)) {
            complain(printablePath(path) + " is already item " + std::to_string(index) + " of " +
                     list.name + "; nothing changed");
            return kExitDone;
        }
    }
    if (!AddLoginItemWithPropertiesToUser(list.user, path.c_str(), hidden ? 1 : 0)) {
        complain(std::string("cannot change ") + list.name +
                 ": the store refused the new item (the file changed meanwhile, or it "
                 "cannot be written)");
        return kExitListFailed;
    }
    print(addedText(path, false));
    change.release();
    tellFate(list, path);
    return kExitDone;
}

int removeItems(const Where& where, const std::string& target) {
    if (where.sandbox)
        return removeFromPortal(target);
    if (!usableTarget(target))
        return kExitPathUnusable;
    const LoginList& list = *where.list;
    if (!mayChange(list))
        return kExitListFailed;
    ListChange change(list);
    if (!change.ready())
        return kExitListFailed;
    std::set<std::string> paths;
    std::vector<int> found = matching(list, target, paths);
    if (found.empty()) {
        complain("no item of " + std::string(list.name) + " has the path or name '" +
                 printablePath(target) + "'");
        return kExitDone;
    }
    // The entries go first: an entry left behind would keep starting an item
    // no longer listed.
    std::string why;
    if (!PlatformLoginItemsWithdraw(list.user, paths, &why)) {
        complain("cannot remove '" + printablePath(target) + "': " + printablePath(why) +
                 "; the list is unchanged");
        return kExitListFailed;
    }
    // From the last item to the first, so that a removal moves only items
    // already looked at.
    for (int index : found) {
        std::string path = ReturnLoginItemPropertyAtIndex(list.user, 1, index);
        if (!RemoveLoginItemAtIndex(list.user, index)) {
            complain(std::string("cannot change ") + list.name + ": the store refused to remove " +
                     printablePath(path) + " (item " + std::to_string(index) + ")");
            return kExitListFailed;
        }
        print(removedText(path, static_cast<std::size_t>(index)));
    }
    return kExitDone;
}

int switchItems(const Where& where, const std::string& target, bool on) {
    if (!usableTarget(target))
        return kExitPathUnusable;
    const LoginList& list = *where.list;
    if (!mayChange(list))
        return kExitListFailed;
    ListChange change(list);
    if (!change.ready())
        return kExitListFailed;
    std::set<std::string> paths;
    if (matching(list, target, paths).empty()) {
        complain("no item of " + std::string(list.name) + " has the path or name '" +
                 printablePath(target) + "'");
        return kExitListFailed;
    }
    for (const std::string& path : paths) {
        std::string why;
        if (!PlatformLoginItemSetEnabled(list.user, path, on, &why)) {
            complain("cannot switch " + printablePath(path) + (on ? " on: " : " off: ") +
                     printablePath(why));
            return kExitListFailed;
        }
        print(switchedText(path, on));
    }
    change.release();
    if (on)
        for (const std::string& path : paths)
            tellFate(list, path);
    return kExitDone;
}

int unpublishEntries(const Where& where) {
    const LoginList& list = *where.list;
    if (!mayChange(list))
        return kExitListFailed;
    ListChange change(list);
    std::vector<std::string> left;
    if (!PlatformLoginItemsUnpublish(list.user, left)) {
        for (const std::string& file : left)
            complain("cannot remove " + printablePath(file));
        if (left.empty())
            complain(std::string("cannot find the autostart entries of ") + list.name);
        return kExitListFailed;
    }
    print(unpublishedText(list.name));
    return kExitDone;
}

} // namespace loginitems
