// The login-item service: the one door through which a program registers,
// unregisters, switches, sets the options of or asks about one login item,
// answered from the plan of the next login.
//
// Guarantees:
// - It is the only place that knows the change protocol of a login item
//   list: refuse to write into a folder of another user, take the list's
//   lock (waiting at most kLoginItemLockPatience milliseconds), refuse a list
//   that cannot be read, find the items the target names, withdraw their
//   autostart entries, remove them from the last to the first, then append.
//   The change is published as the desktop's autostart entries when the lock
//   is released (PlatformAutostart.h). An
//   entry that cannot be withdrawn leaves the list as it was.
// - It is the only place that knows which path a list can keep
//   (isStorableLoginItemPath), how a target names an item (loginItemMatches),
//   and where an item lives: inside a Flatpak sandbox the current user's list
//   is the desktop portal's one item and its kept answer (PlatformPortal.h),
//   and there is no list for all users; outside, the two preference lists.
// - A path inside the mounted AppImage this program runs from is never
//   registered: it is gone once the application quits.
// - Every answer carries the state the next login gives the target after the
//   call (also after a failure, when the lists can be read), taken from the
//   plan (PlatformLoginPlan.h), so a program never computes a verdict itself.
// - Nothing is printed, nothing is thrown, and nothing takes an item out of a
//   list but unregisterLoginItem and the replacing part of registerLoginItem;
//   nothing but unpublishLoginItems takes every entry of a list away.
//
// Failures: a call that fails answers with `failure` other than none and
// `why` in words (one line, no trailing punctuation); `status` is then the
// state as it stands.
//
// Threads: outside a sandbox every call may be made from several threads at
// once; two changes of one list exclude each other through the list's lock,
// as two processes do. Inside a sandbox the changes ask the portal, whose
// calls are meant for one thread (PlatformPortal.h). An answer is a value: it
// stays valid after later calls.
#ifndef LUMORA_PLATFORM_LOGIN_ITEM_SERVICE_H
#define LUMORA_PLATFORM_LOGIN_ITEM_SERVICE_H

#include "PlatformLoginPlan.h"
#include "PlatformPortal.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// How long a change waits for another program that holds the list's lock.
constexpr int kLoginItemLockPatience = 5000;

// The one rule for a path a login item list can keep and show back: absolute,
// ASCII, at most kLoginItemPathLimit bytes, no control character other than
// tab, line feed and carriage return (DEL included). `length` bytes at `path`
// (a NUL among them is refused). False, with `why` (may be null) saying which
// part of the rule it breaks, as the end of a sentence about the path ("is
// not absolute", "holds DEL", ...), otherwise.
bool isStorableLoginItemPath(const char* path, size_t length, std::string* why);
bool isStorableLoginItemPath(const std::string& path, std::string* why);

// The words every program shows for the rule above.
extern const char kStorablePathRule[];

// Whether the element whose path is `path` is one `target` names: with
// `byName`, its application name (applicationName) equals `target` exactly;
// otherwise `path` is `target` with the same text, or names the same file
// (PlatformPathIdentity.h). An empty `path` is never named.
bool loginItemMatches(const std::string& path, const std::string& target, bool byName);

// Why a call failed.
enum class LoginItemFailure {
    none,               // it did what was asked
    invalidRequest,     // an empty target or path
    noListForAllUsers,  // inside a Flatpak sandbox, the list of all users was asked for
    hostOnly,           // inside a Flatpak sandbox, a switch only the host's desktop can make
    pathNotStorable,    // the path breaks isStorableLoginItemPath
    pathInsideAppImage, // the path lies inside the mounted AppImage this program runs from
    lockNotTaken,       // the list's lock could not be taken in time (or at all)
    foreignFolder,      // the change would write into a folder of another user (root with
                        // that user's HOME): files::foreignFolder; nothing was written
    listUnreadable,     // the list's file cannot be read, or its value is not a list
    noSuchItem,         // switching: no item of the list is named by the target
    entryStays,         // an autostart entry could not be withdrawn: the list is as it was
    entryNotWritten,    // switching: an item's autostart entry could not be written
    storeRefused,       // the store refused to write the list (it may hold earlier removals)
    portalRefused,      // the desktop portal refused (the user, the desktop's policy, or a
                        // second item of this application)
    portalCannotAsk,    // no session bus, no portal, no Background interface, or no answer
};

// The stable word of a failure ("none", "invalid-request", ...,
// "portal-cannot-ask"), for messages and tests.
const char* loginItemFailureWord(LoginItemFailure failure);

// One element a change touched.
struct LoginItemChanged {
    std::string path; // its path as listed
    int index = -1;   // its index in the list when it was touched (before a removal)
};

// What a call answers.
struct LoginItemAnswer {
    LoginItemFailure failure = LoginItemFailure::none;
    std::string why; // on failure: why, in words; empty otherwise
    bool ok() const { return failure == LoginItemFailure::none; }

    // The target's state at the next login after the call. Its `item` and
    // `decidingList` point into `plan`, which the answer shares.
    ItemStatus status;
    std::shared_ptr<const LoginPlan> plan;

    // registerLoginItem: the elements of the replaced name that were removed,
    // last first; unregisterLoginItem: the elements removed, last first;
    // switchLoginItem: the elements switched, first first. Inside a sandbox,
    // the portal's item (index 0).
    std::vector<LoginItemChanged> changed;
    // registerLoginItem without a name to replace: an element naming the same
    // file was listed already (in `changed`), so nothing was added.
    bool alreadyListed = false;
};

// Registers `path` in `list`, hidden or not at launch. Without
// `replacesName`, appends it unless an element naming the same file is listed
// already (then nothing changes: alreadyListed). With it, the bundle loader's
// register-and-replace: removes every element whose application name is
// `replacesName` and whose path the store reports back
// (LoginItemReach::storeReadable), from the last to the first (withdrawing
// the entries of those with another path than `path`), then appends `path`;
// inside a sandbox, one portal request replaces the portal's item of that
// name. An element the user switched off stays off: its entry is kept.
LoginItemAnswer registerLoginItem(const LoginList& list, const std::string& path, bool hidden,
                                  const std::string& replacesName = std::string());

// Which elements of a list a removal can name.
enum class LoginItemReach {
    listed,        // every element by the path it lists, whatever its length or characters
    storeReadable, // only those whose path the store reports back (ASCII, at most
                   // kLoginItemPathLimit bytes): the registration programs' walk, which
                   // never removes an element it cannot read
};

// Removes every element of `list` that `target` names (a path, or with
// `byName` an application name) within `reach`, their entries first.
// Succeeds, with nothing changed, when none is listed. Inside a sandbox, asks
// the portal to start nothing when its item is named.
LoginItemAnswer unregisterLoginItem(const LoginList& list, const std::string& target, bool byName,
                                    LoginItemReach reach = LoginItemReach::listed);

// Switches every element of `list` that `target` names on or off in the
// autostart entry every runner reads; they stay in the list. Switching on in
// the current user's list, when none is listed there: the items of all users
// that `target` names and that the user's own file switches off for this
// user are switched on for this user, that file removed (`changed` then
// names their elements of the list of all users). noSuchItem when none is
// listed (nor switched off so); hostOnly inside a sandbox.
LoginItemAnswer switchLoginItem(const LoginList& list, const std::string& target, bool byName,
                                bool on);

// A change of the kit's options of an item (LoginItemOptions,
// PlatformLoginItems.h): each option given is set, each left empty stays as
// it is. A delay of 0 takes the delay away.
struct LoginItemOptionChange {
    std::optional<int> delay; // seconds, 0 to kLoginItemDelayLimit
    std::optional<bool> afterTray, keepAlive;
    bool empty() const { return !delay && !afterTray && !keepAlive; }
};

// Sets the options of every element of `list` that `target` names, in its
// record, keeping every other key of it; an option set to its default
// ("none", false) takes its key away. Options are written only by this call:
// registering an item writes none. invalidRequest for an empty target, an
// empty change or a delay out of range; noSuchItem when none is listed;
// hostOnly or noListForAllUsers inside a sandbox, where the portal's item
// has no options. `changed` names the elements changed, first first.
LoginItemAnswer setLoginItemOptions(const LoginList& list, const std::string& target, bool byName,
                                    const LoginItemOptionChange& change);

// Removes every autostart entry the kit published for `list`, in every
// folder it wrote into, and the publication record, under the list's lock,
// for uninstalling; the list itself stays, and so do the items' switches (an
// item switched off stays off when the list is published again). entryStays, with `left` (may be
// null) given the entries that could not be removed, when one stays; hostOnly
// or noListForAllUsers inside a sandbox. The answer names no target: its
// status is "not-registered" and it has no plan.
LoginItemAnswer unpublishLoginItems(const LoginList& list, std::vector<std::string>* left);

// The state at the next login of the item `target` names (statusOf of
// PlatformLoginPlan.h), reading only the elements that can decide it. Both
// lists are looked at, in login order, whatever list the caller asks about.
// Never fails: a list that cannot be read gives "will-not-start" with detail
// "list-unreadable".
LoginItemAnswer loginItemStatus(const std::string& target, bool byName);

// For the store's index-based calls, which keep their own shapes: true inside
// a Flatpak sandbox, where the current user's list is the desktop portal's
// one item, with `listed` (may be null) given that item when the portal's
// kept answer starts it at login (nothing otherwise). False outside.
bool loginItemsInSandbox(std::optional<PlatformPortalKeptAnswer>* listed);

// Whether `path` may be registered from this program at all, before any
// rule of a list: pathInsideAppImage, with `why` (may be null), for a path
// inside the mounted AppImage it runs from; none otherwise.
LoginItemFailure registrationRefusal(const std::string& path, std::string* why);

} // namespace platform

#endif
