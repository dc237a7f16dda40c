// The plan of the next login: for each of the two login item lists, and for
// each element of it, what the next login does with it. It is the one place
// that decides; the login session starter (tools/loginwindow-start.cpp)
// carries it out and the tools that show a list report it, so a listing and
// a login always agree.
//
// An element's fate, decided in this order:
// - the list is not trusted (PlatformPreferencesCopyTrustedValue): skipped;
// - the same path came earlier, in this list or in the current user's list
//   before the one of all users: skipped, it starts at most once;
// - its own plan (planLoginItem) cannot start it: skipped, with that reason;
// - it is switched off (its entry says so, was deleted from the folder the
//   kit wrote it into, or loginitems disable did): switched off, with how;
// - its entry was there before this plan: the desktop starts it through the
//   entry, which runs it through loginwindow-start --item (an entry left by
//   an earlier version starts it directly);
// - otherwise loginwindow-start starts it.
// Inside a Flatpak sandbox the current user's list is the desktop portal's
// one item, read from the kit's kept answer (PlatformPortal.h): it starts
// through the portal's entry on the host, or requires approval after a
// refusal; there is no list of all users.
// Every start through the kit is checked against the session record, so an
// item starts once per login whichever of the entry, loginwindow-start or a
// second runner comes first.
//
// Effects: with `reconcile`, planning a list is PlatformLoginItemEntries with
// write: it takes the list's lock and brings the autostart folder in line
// with it. Nothing takes an item out of a list. Without, nothing is written.
#ifndef LUMORA_PLATFORM_LOGIN_PLAN_H
#define LUMORA_PLATFORM_LOGIN_PLAN_H

#include "PlatformAutostart.h"
#include "PlatformHeld.h"
#include "PlatformItemRuns.h"
#include "PlatformLoginItems.h"
#include "PlatformPreferences.h"

#include <string>
#include <vector>

namespace platform {

// What the next login does with one element of a list.
enum class ItemFate {
    starts,      // it starts (see StartedBy)
    switchedOff, // switched off (see entry.how and reason): it starts nowhere
    skipped,     // it will not start (see reason); inside a sandbox: the desktop
                 // portal refused it, so it requires approval (ItemState)
};

// Who starts an item whose fate is `starts`.
enum class StartedBy {
    desktop,          // the desktop, through the item's autostart entry (entry.legacy:
                      // directly, so loginwindow-start leaves it alone)
    loginwindowStart, // loginwindow-start, which finds no entry for it
    portal,           // inside a sandbox: the host's desktop, through the entry the portal wrote
};

// The words of the reason given for every element of a list not trusted.
extern const char kListNotTrusted[];

struct PlannedItem {
    LoginItemPlan launch;         // the element's own plan: path, hide, executable
    PlatformLoginItemEntry entry; // what its autostart folder holds for it
    std::string hide;             // "true", "false", or "" when "Hide" is not a boolean
    bool listedBefore = false;    // the same path came earlier in the lists
    ItemFate fate = ItemFate::skipped;
    StartedBy startedBy = StartedBy::loginwindowStart;
    // skipped: why; switchedOff: how. Empty when it starts.
    std::string reason;
    int index = -1; // its position in its list
};

struct ListPlan {
    const LoginList* list = nullptr;
    // The read of the list: kFileRead or kFileMissing when usable (a
    // missing list is an empty one), kFileUntrusted when it fails the trust
    // rule (its elements are still given, each skipped), otherwise the
    // reason it could not be read (a value that is not a list is
    // kFileDamaged) and no elements.
    PlatformPreferencesFileStatus status;
    bool reconciled = false; // the entries were brought in line with the list
    Held value;              // the list's value as read; null when there is none
    // Every element of the list, in order; a plan made for one target
    // (planFor) holds only the elements that can decide it.
    std::vector<PlannedItem> items;
    // Inside a Flatpak sandbox: the list is the desktop portal's item from
    // its kept answer (the current user's), or stands for no list at all
    // (all users'); both read as kFileRead or kFileMissing.
    bool sandboxed = false;

    // Whether the list was read: its elements are given (each skipped when
    // it is not trusted). False when it could not be read at all.
    bool readable() const;
    bool trusted() const { return status.state != PlatformPreferencesFileStatus::kFileUntrusted; }
    // Why the list cannot be used, for one line of a message: "<file> is not
    // trusted: <reason>", "<file>: <reason>", or the reason alone when no file
    // was found. Empty when it can.
    std::string failure() const;
};

// The plan of the next login of the current user: the current user's list,
// then the one of all users of this host.
struct LoginPlan {
    ListPlan user, allUsers;
    const ListPlan& of(const LoginList& list) const { return list.allUsers ? allUsers : user; }
};

// Plans both lists in the order a login reads them. `reconcileUser` and
// `reconcileAllUsers` bring the entries of the list in line first (see the
// effects above).
LoginPlan planNextLogin(bool reconcileUser, bool reconcileAllUsers);

// The part of the plan of the next login that decides `target` (as statusOf
// below names it): each list read once, and only its elements that `target`
// names planned, with their entries (an element of the same path earlier in
// the lists is among them, so "listed before" comes out as in the whole
// plan). Writes nothing. statusOf gives the same answer on it as on
// planNextLogin(false, false).
LoginPlan planFor(const std::string& target, bool byName);

// The part of the plan of the next login that decides the item of the
// autostart entry `id` (or the item whose path is `id`), as planFor: each
// list read once, and only the elements whose path is `id` or whose entry
// has `id` planned, with their entries (the elements of one path share
// their entry, so "listed before" comes out as in the whole plan). Looks at
// no file of the other elements; writes nothing.
LoginPlan planForEntry(const std::string& id);

// One item's state at the next login, in the stable words the library's
// status call and loginitems list --json give (see LoginItemAPI.h).
enum class ItemState {
    notRegistered,    // "not-registered": no list holds it
    starts,           // "starts": it starts at the next login
    switchedOff,      // "switched-off": the user switched it off
    willNotStart,     // "will-not-start": it is listed but cannot start
    requiresApproval, // "requires-approval": inside a sandbox, the desktop must approve it
};

struct ItemStatus {
    ItemState state = ItemState::notRegistered;
    const char* word = "not-registered";
    // The stable word of how or why (see statusOf); "" when there is none.
    const char* detail = "";
    std::string reason;                // in words
    const PlannedItem* item = nullptr; // the element that decides; null when none
    const ListPlan* decidingList = nullptr;
    bool inUserList = false, inAllUsersList = false; // which lists hold it
    ItemRunState runs; // what the runs say of the deciding item (PlatformItemRuns.h)
};

// The state of one element of `list`. Details: starts: "desktop-entry" or
// "loginwindow-start" (who starts it); switched-off: "hidden", "gnome-key",
// "deleted", "loginitems" or "mask" (how); will-not-start: "not-found",
// "not-launchable", "path-unusable", "list-not-trusted", "listed-before" or
// "cannot-start". Inside a sandbox, starts: "portal" (the entry the desktop
// portal wrote on the host); requires-approval: "".
ItemStatus statusOf(const PlannedItem& item, const ListPlan& list);

// The stable detail word of how an item was switched off ("hidden",
// "gnome-key", "deleted", "loginitems", "mask"); "hidden" for none.
const char* switchedOffDetail(PlatformEntrySwitch how);

// The state at the next login of the item that `target` names: a path (held
// by any list with the same text or naming the same file) or, with `byName`,
// an application name. The element that decides is the first in login order
// that starts, else the first that holds it. A target no readable list holds
// is "not-registered", or "will-not-start" with detail "list-unreadable" when
// a list could not be read.
ItemStatus statusOf(const LoginPlan& plan, const std::string& target, bool byName);

} // namespace platform

#endif
