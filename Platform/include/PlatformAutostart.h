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
// desktop's settings removes its item from the list. Publishing never fails
// a change of the list.
//
// PlatformLoginItemEntries runs the same reconciliation on demand (the login
// session starter does at every login), or only reports what the autostart
// folder holds for each item.
#ifndef LUMORA_PLATFORM_AUTOSTART_PUBLIC_H
#define LUMORA_PLATFORM_AUTOSTART_PUBLIC_H

#include "PlatformCollections.h"
#include "PlatformPreferences.h"

#include <string>
#include <vector>

// Makes every later change of a login item list in this process published
// before its lock is released, as described above. Idempotent.
void PlatformLoginItemsPublishChanges();

// What the desktop's autostart folder holds for one element of a list.
enum class PlatformEntryState {
    published,     // the kit's entry is there: the desktop starts the item
    switchedOff,   // the entry is there, switched off by the user: nothing starts the item
    deletedByUser, // the user deleted the entry: the item leaves the list
    missing,       // no entry (see reason): the login session starter starts the item
    unusable,      // the element cannot start at all (see reason)
    duplicate,     // the same path is listed before: it counts once
};

struct PlatformLoginItemEntry {
    PlatformEntryState state = PlatformEntryState::missing;
    bool hadEntry = false; // the kit's entry was in the folder before this call
    std::string path;      // the item's path ("" when it has none usable)
    std::string file;      // the entry's file (absolute), when the item has a usable path
    std::string reason;    // why the entry is missing, or why the item cannot start
};

// For the login item list of `userName` (kCFPreferencesCurrentUser: the
// current user's, any host; kCFPreferencesAnyUser: all users', this host):
// with `write`, takes the list's lock, brings its autostart folder in line
// with the list and removes from the list the items whose entries the user
// deleted; without, changes nothing. The list is read as the login session
// starter reads it (PlatformPreferencesCopyTrustedValue): a list that fails
// the trust rule is neither read nor published. Fills `entries` with one
// element per element of the list as read (before any removal), and gives a
// new reference to that list in `*list` when `list` is not null (null when
// there is none). Returns false, with no entries, when the list cannot be
// read or is not trusted (`status`, when given, says why; a value that is
// not a list is kFileDamaged), or (with `write`) its lock cannot be taken; a
// missing list is an empty one.
Boolean PlatformLoginItemEntries(CFStringRef userName, Boolean write,
                                 std::vector<PlatformLoginItemEntry>& entries, CFTypeRef* list,
                                 PlatformPreferencesFileStatus* status);

#endif
