// Login items in the desktop's startup settings: each item of a login item
// list published as a freedesktop.org autostart entry, so that the desktop
// shows it in its startup settings, lets the user switch it off there, and
// starts it at login: the current user's items in $XDG_CONFIG_HOME/autostart,
// those of all users in <first folder of $XDG_CONFIG_DIRS>/autostart (when
// the writer may write there).
//
// Guarantees:
// - The list says which items exist, the entries whether each is switched
//   on. Nothing here takes an item out of a list: an entry that the user
//   deleted in the desktop's settings switches its item off, and the item
//   stays in the list.
// - Entries of items gone are removed; files the kit did not write are never
//   written or removed.
// - A folder removed, recreated or replaced switches nothing off; one that
//   cannot be read, or is not the owner's alone, switches nothing off and is
//   not written.
// - Publishing never fails a change of the list: an entry that cannot be
//   written is reported missing, with why, and the login session starter
//   starts its item.
// - Every call that writes does so under the list's lock, in an order that a
//   crash at any point never turns into a user's switch.
//
// Failures: a call that can fail returns false and writes why into its last
// argument (`why`, which may be null) on failure only; PlatformLoginItemEntries
// says why in `status`, the state of the list's file.
//
// Threads: every call may be made from several threads at once; changes of
// one list exclude each other through the list's lock, as they do between
// processes. PlatformLoginItemsLastPublication answers for the calling thread.
#ifndef LUMORA_PLATFORM_AUTOSTART_PUBLIC_H
#define LUMORA_PLATFORM_AUTOSTART_PUBLIC_H

#include "PlatformCollections.h"
#include "PlatformPreferences.h"

#include <set>
#include <string>
#include <vector>

// Makes every later change of a login item list in this process published
// before its lock is released: after every successful change of a list
// (through the store or the preferences: domain "loginwindow", the current
// user's list for any host, the list of all users for this host), once the
// change's lock is about to be released, the list's autostart folder is
// brought in line with it, as PlatformLoginItemEntries with `write` does.
// Idempotent; cannot fail.
void PlatformLoginItemsPublishChanges();

// What the desktop's autostart folder holds for one element of a list.
enum class PlatformEntryState {
    published,   // the kit's entry is there and switched on: it starts the item
    switchedOff, // the user switched the item off (see how): nothing starts it
    missing,     // no entry (see reason): the login session starter starts the item
    unusable,    // the element cannot start at all (see reason)
    duplicate,   // the same path is listed before: it counts once
};

// How an item was switched off.
enum class PlatformEntrySwitch {
    none,
    hidden,     // Hidden=true in its entry (Xfce's settings, a hand edit)
    gnomeKey,   // X-GNOME-Autostart-enabled=false in its entry (older GNOME tools)
    deleted,    // its entry was deleted from the folder the kit wrote it into
    loginitems, // loginitems disable (Hidden=true written by the kit)
    mask,       // for all users: the user's own file of the entry's name, switched off
};

struct PlatformLoginItemEntry {
    PlatformEntryState state = PlatformEntryState::missing;
    PlatformEntrySwitch how = PlatformEntrySwitch::none; // when switchedOff
    bool hadEntry = false; // the kit's entry was in the folder before this call
    // The entry there was left by an earlier version of the kit: it starts the
    // item directly, not through the kit, until the next change or login
    // rewrites it.
    bool legacy = false;
    std::string path;   // the item's path ("" when it has none usable)
    std::string file;   // the entry's file (absolute), when the item has a usable path
    std::string id;     // the entry's identity (loginwindow-start --item ID), likewise
    std::string reason; // why the entry is missing or how it was switched off, or why
                        // the item cannot start
    // For a keep-alive item: why systemd's user manager will not restart it
    // (its drop-in beside the entry is not the kit's or cannot be written);
    // "" when nothing needs saying.
    std::string restarts;
};

// Removes the autostart entries of `paths` (items of the list of `userName`)
// from every folder the kit wrote them into, before the caller takes the
// items out of the list while holding its lock. False, with `why`, when one
// could not be removed, or the record that says the paths are withdrawn
// cannot be written first (then none is removed): the caller must then leave
// the list as it was, since an entry left behind keeps starting the item.
Boolean PlatformLoginItemsWithdraw(CFStringRef userName, const std::set<std::string>& paths,
                                   std::string* why);

// Turns the item at `path` of the list of `userName` on (its entry written
// switched on: no Hidden, the GNOME key true) or off (Hidden=true, which
// every autostart runner obeys). False, with `why`, when the path is not
// absolute, the folder cannot be used, a file the kit did not write holds
// the entry's name, or the folder, the entry or the record of them cannot be
// written. The caller holds the list's lock.
Boolean PlatformLoginItemSetEnabled(CFStringRef userName, const std::string& path, Boolean on,
                                    std::string* why);

// For an item of the list of all users at `path`: switches it on again for
// the current user, by removing the user's own file of its entry's name that
// switches the entry off (Hidden=true or X-GNOME-Autostart-enabled=false),
// the file the desktop's settings write. Only a regular file that switches
// the entry off is removed. True when none is left; false, with `why`, when
// it cannot be removed. Cannot be made for another user.
Boolean PlatformLoginItemUnmask(const std::string& path, std::string* why);

// Removes every autostart entry the kit published for the list of
// `userName`, in every folder it wrote into, and the record of them, for
// uninstalling; the list itself is left, and so are the items' switches: an
// item switched off stays off when the list is published again. False when
// no folder holds the list or an entry could not be removed: `left` (emptied
// first) then receives the entries left, and the record of them is kept.
Boolean PlatformLoginItemsUnpublish(CFStringRef userName, std::vector<std::string>& left);

// What the last publication of the list of `userName` in this thread found
// for each element, under the list's lock (empty before any): a program that
// changed the list learns from it what its change left, without reading the
// folders again. Cannot fail.
const std::vector<PlatformLoginItemEntry>& PlatformLoginItemsLastPublication(CFStringRef userName);

// For the login item list of `userName` (kCFPreferencesCurrentUser: the
// current user's, any host; kCFPreferencesAnyUser: all users', this host):
// with `write`, takes the list's lock (waiting about a second at most),
// brings its autostart folder in line with the list and releases the lock;
// without `write`, or when the lock stays taken, or where there is no list,
// writes nothing and only reports. The list is read as the login session
// starter reads it (PlatformPreferencesCopyTrustedValue): a list that fails
// the trust rule is neither read nor published. Fills `entries` with one
// element per element of the list as read, and gives a new reference to that
// list in `*list` when `list` is not null (null when there is none). A
// missing list is an empty one. Returns false, with no entries and `*list`
// null, when the list cannot be read, is not trusted or no folder holds it:
// `status`, when given, says why (a value that is not a list is
// kFileDamaged).
Boolean PlatformLoginItemEntries(CFStringRef userName, Boolean write,
                                 std::vector<PlatformLoginItemEntry>& entries, CFTypeRef* list,
                                 PlatformPreferencesFileStatus* status);

#endif
