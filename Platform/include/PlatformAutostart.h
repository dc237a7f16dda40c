// Login items in the desktop's startup settings.
//
// Once PlatformLoginItemsPublishChanges has been called (the login item
// store calls it before every change), after every successful change of a
// login item list in the process (through the store or the preferences:
// domain "loginwindow", the current user's list for any host, the list of
// all users for this host), once the change's lock is about to be released,
// the platform layer publishes each item of the list as a
// freedesktop.org autostart entry, so that the desktop shows it in its
// startup settings, lets the user switch it off there, and starts it at
// login: the current user's items in $XDG_CONFIG_HOME/autostart, those of
// all users in <first folder of $XDG_CONFIG_DIRS>/autostart (when the writer
// may write there). Entries of items gone are removed, entries the kit did
// not write are never touched, and an entry that the user deleted in the
// desktop's settings switches its item off (the item stays in the list).
// Publishing never fails a change of the list.
//
// PlatformLoginItemEntries runs the same reconciliation on demand (the login
// session starter does at every login), or only reports what the autostart
// folder holds for each item.
#ifndef LUMORA_PLATFORM_AUTOSTART_PUBLIC_H
#define LUMORA_PLATFORM_AUTOSTART_PUBLIC_H

#include "PlatformCollections.h"
#include "PlatformPreferences.h"

#include <set>
#include <string>
#include <vector>

// Makes every later change of a login item list in this process published
// before its lock is released, as described above. Idempotent.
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
};

// Removes the autostart entries of `paths` (items of the list of `userName`)
// from every folder the kit wrote them into, before the caller takes the
// items out of the list while holding its lock. False, with `why`, when one
// could not be removed: the caller must then leave the list as it was, since
// an entry left behind keeps starting the item.
Boolean PlatformLoginItemsWithdraw(CFStringRef userName, const std::set<std::string>& paths,
                                   std::string* why);

// Turns the item at `path` of the list of `userName` on (its entry written
// switched on: no Hidden, the GNOME key true) or off (Hidden=true, which
// every autostart runner obeys). False, with `why`, when its entry cannot be
// written. The caller holds the list's lock.
Boolean PlatformLoginItemSetEnabled(CFStringRef userName, const std::string& path, Boolean on,
                                    std::string* why);

// Removes every autostart entry the kit published for the list of
// `userName`, in every folder it wrote into, and the record of them, for
// uninstalling; the list itself is left. `left` receives the entries that
// could not be removed.
Boolean PlatformLoginItemsUnpublish(CFStringRef userName, std::vector<std::string>& left);

// What the last publication of the list of `userName` in this thread found
// for each element, under the list's lock (empty before any): a program that
// changed the list learns from it what its change left, without reading the
// folders again.
const std::vector<PlatformLoginItemEntry>& PlatformLoginItemsLastPublication(CFStringRef userName);

// For the login item list of `userName` (kCFPreferencesCurrentUser: the
// current user's, any host; kCFPreferencesAnyUser: all users', this host):
// with `write`, takes the list's lock, brings its autostart folder in line
// with the list (never taking an item out of it); without, changes nothing. The list is read as the
// login session starter reads it (PlatformPreferencesCopyTrustedValue): a list that fails the trust
// rule is neither read nor published. Fills `entries` with one element per element of the list as
// read (before any removal), and gives a new reference to that list in `*list` when `list` is not
// null (null when there is none). Returns false, with no entries, when the list cannot be read or
// is not trusted (`status`, when given, says why; a value that is not a list is kFileDamaged), or
// (with `write`) its lock cannot be taken; a missing list is an empty one.
Boolean PlatformLoginItemEntries(CFStringRef userName, Boolean write,
                                 std::vector<PlatformLoginItemEntry>& entries, CFTypeRef* list,
                                 PlatformPreferencesFileStatus* status);

#endif
