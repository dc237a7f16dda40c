// The login item store: reads, appends to and removes from the list of
// applications that start when a user logs in, kept in the preferences
// domain "loginwindow" under the key "AutoLaunchedApplicationDictionary".
//
// Each item is a dictionary with "Path" (string) and "Hide" (boolean), and
// items are addressed by their 0-based position. The user selector must be
// the very reference kCFPreferencesCurrentUser (whose list is stored for any
// host) or kCFPreferencesAnyUser (stored for the current host); with anything
// else every function fails at once without touching the preferences.
//
// Every change is also published as the desktop's autostart entries
// (PlatformAutostart.h) before the list's lock is released: at once for a
// call made alone, at the outermost PlatformPreferencesUnlockDomain when the
// caller holds the list's lock around several calls. Publishing never changes
// a call's result.
//
// Sandboxed and portable applications. Inside a Flatpak sandbox nothing on
// the host reads the sandbox's own files, so the current user's list is the
// desktop's Background portal: adding an item asks the portal to start it at
// login (the desktop may ask the user), removing it asks the portal to start
// nothing, and nothing is written into the sandbox's configuration folder.
// The portal's rules then hold instead of the store's own:
// - it keeps one item per application: the list holds at most one item, and
//   adding a second, different one is refused;
// - it has no query: the list shows the item the portal last agreed to start,
//   as the kit keeps its last answer inside the sandbox; after a refusal the
//   list is empty and the item requires the user's approval;
// - every request carries the whole item, so adding it again replaces the
//   request and brings back an entry the user deleted in the desktop's
//   settings, while a refusal deletes the entry;
// - there is no list for all users.
// From a mounted AppImage, a path inside the mount (gone once the
// application quits) is never added. GetReasonOfLastLoginItemFailure says
// why such a change failed.
//
// Nothing is thrown and no state is kept between calls except the text in
// ReturnCharacterArray. Text crosses in ASCII only: a path with any other
// character can be neither added nor read back. Meant for one thread.
#ifndef LUMORA_LOGIN_ITEM_API_H
#define LUMORA_LOGIN_ITEM_API_H

#include "PlatformPreferences.h"

// The shared result buffer of ReturnLoginItemPropertyAtIndex: 1,024
// characters and the terminating NUL. Its text is valid until the next
// request, made directly or by a print function.
extern char ReturnCharacterArray[1025];

// Appends an item {"Hide": HidetheApplicationOnLaunch == 1, "Path":
// AbsolutePath} to the user's list and synchronises it. True when the list
// was stored. False, writing nothing, for a refused selector, a path that is
// not ASCII, or a stored value that is not a list; false after staging the
// list when synchronising fails.
Boolean AddLoginItemWithPropertiesToUser(CFStringRef WhosPreferencesToChange,
                                         const char* AbsolutePath,
                                         Boolean HidetheApplicationOnLaunch);

// RequestType 1: the item's "Path"; 2: its last non-empty "/"-separated field
// (split in place in ReturnCharacterArray); 3: "true" or "false" after its
// "Hide". Returns a pointer into ReturnCharacterArray, or null for an unknown
// request, a negative index or one at or past the count, an item that is not
// a dictionary, a missing or mistyped field, a path longer than 1,024
// characters or not ASCII, or a path with no field at all (type 2).
char* ReturnLoginItemPropertyAtIndex(CFStringRef WhosPreferencesToList, int RequestType,
                                     int LoginItemIndex);

// The number of items; 0 when none are stored, the stored value is not a
// list, or the selector is refused.
int GetCountOfLoginItems(CFStringRef WhosPreferencesToList);

// Removes the item at LoginItemIndex and synchronises the shortened list.
// False, writing nothing, for an index outside the list or a refused
// selector; false after staging the list when synchronising fails.
Boolean RemoveLoginItemAtIndex(CFStringRef WhosPreferencesToChange, int LoginItemIndex);

// Why the last AddLoginItemWithPropertiesToUser or RemoveLoginItemAtIndex
// failed, in words, when it failed for a reason of the sandbox or the
// AppImage (the portal refused or cannot be asked, a second item, a path
// inside the image); null otherwise. Valid until the next change.
const char* GetReasonOfLastLoginItemFailure(void);

// Diagnostics on standard output.
// Prints the item's path, hide flag and executable name on three
// tab-indented lines; false (after the lines already printed) when a request
// fails, or at once for a refused selector or an index outside the list.
Boolean PrintOutLoginItemAtIndex(CFStringRef WhosPreferencesToList, int LoginItemIndex);
// Prints every item under a "LoginItem Index n:" heading, or a line saying
// the list is empty; false when an item cannot be printed.
Boolean PrintOutAllLoginItems(CFStringRef WhosPreferencesToList);
// Prints "The number of LoginItems is: n" without a line feed.
Boolean PrintNumberOfLoginItems(CFStringRef WhosPreferencesToList);

#endif
