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
// character can be neither added nor read back.
//
// Threads: every call may be made from several threads at once. Each thread
// has its own ReturnCharacterArray, so a result stays valid until that
// thread's next request; the status calls below write only into storage the
// caller owns.
#ifndef LUMORA_LOGIN_ITEM_API_H
#define LUMORA_LOGIN_ITEM_API_H

#include "PlatformPreferences.h"

// The result buffer of ReturnLoginItemPropertyAtIndex, one per thread: 1,024
// characters and the terminating NUL. Its text is valid until the thread's
// next request, made directly or by a print function.
// Defined here, inline, so that every user sees a plain buffer with no
// dynamic initialisation.
inline thread_local char ReturnCharacterArray[1025];

// Appends an item {"Hide": HidetheApplicationOnLaunch == 1, "Path":
// AbsolutePath} to the user's list and synchronises it. True when the list
// was stored. False, writing nothing, for a refused selector, a path that is
// not ASCII, or a stored value that is not a list; false after staging the
// list when synchronising fails.
Boolean AddLoginItemWithPropertiesToUser(CFStringRef WhosPreferencesToChange,
                                         const char* AbsolutePath,
                                         Boolean HidetheApplicationOnLaunch);

// The request types of ReturnLoginItemPropertyAtIndex.
enum {
    kLoginItemRequestPath = 1, // the item's "Path"
    kLoginItemRequestName = 2, // its application name: the last non-empty field of "Path"
    kLoginItemRequestHide = 3, // "true" or "false" after its "Hide"
};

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
// inside the image) or because another program held the list's lock for the
// whole of the five seconds a change waits for it; null otherwise. Valid
// until the next change.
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

// What the next login does with one login item, as loginitems list shows it,
// so that an application's "Start at login" checkbox shows the truth.
//
// States, with the stable words of StateName (the same as "state" in
// loginitems list --json) and of Detail ("detail" there):
//   kLoginItemNotRegistered    "not-registered"    no list holds the item
//   kLoginItemStarts           "starts"            it starts at the next login;
//       Detail "desktop-entry": the desktop starts it through its autostart
//       entry; "loginwindow-start": loginwindow-start does; "portal": inside
//       a Flatpak sandbox, the entry the desktop portal wrote on the host
//       (its last answer, kept by the kit: the portal has no query)
//   kLoginItemSwitchedOff      "switched-off"      the user switched it off; it
//       stays in the list and starts nowhere. Detail: "hidden" (Hidden=true
//       in its entry), "gnome-key" (X-GNOME-Autostart-enabled=false),
//       "deleted" (its entry deleted in the desktop's settings),
//       "loginitems" (loginitems disable or DisableLoginItem), "mask" (an
//       item of all users switched off for this user)
//   kLoginItemWillNotStart     "will-not-start"    listed, but it cannot start.
//       Detail: "not-found", "not-launchable", "path-unusable" (a path the
//       store cannot keep), "list-not-trusted" (the list's file or a folder
//       above it may be written by another user), "list-unreadable",
//       "listed-before", "cannot-start"
//   kLoginItemRequiresApproval "requires-approval" inside a sandbox: the
//       portal's last answer refused starting the application at login (the
//       user or the desktop's policy); registering asks again
// Reason says the same in words, for showing.
typedef enum {
    kLoginItemNotRegistered = 0,
    kLoginItemStarts = 1,
    kLoginItemSwitchedOff = 2,
    kLoginItemWillNotStart = 3,
    kLoginItemRequiresApproval = 4,
} LoginItemState;

// Which list: none, the current user's, or the one of all users of this host.
enum { kLoginItemNoList = 0, kLoginItemUserList = 1, kLoginItemAllUsersList = 2 };

// Filled by the status calls; owned by the caller.
typedef struct {
    LoginItemState State;
    char StateName[24]; // the stable word of State
    char Detail[24];    // the stable word of how or why; "" when there is none
    char Reason[1025];  // in words, cut to fit
    char Path[1025];    // the item's path as listed; "" when not registered
    int ListsHolding;   // kLoginItemUserList | kLoginItemAllUsersList, or kLoginItemNoList
    int DecidingList;   // the list whose item decides; kLoginItemNoList when none
    int Index;          // the deciding item's index in that list; -1 when none
    Boolean Hidden;     // the deciding item's "Hide" is true
    // The deciding item's options (see SetLoginItemOptions); 0 and false
    // when none decides, or when an option is not set.
    int DelaySeconds;  // seconds the item waits before it starts; 0: none
    Boolean AfterTray; // it starts once the desktop's tray is there
    Boolean KeepAlive; // it is started again when it crashes
    // What the kit sees of the item's run now: the process that runs it and
    // since when (seconds since the epoch), 0 when the kit sees none
    // running; the starts again since then; whether its keep-alive gave up
    // in this login.
    int RunningPid;
    long long RunningSince;
    int Restarts;
    Boolean GaveUp;
} LoginItemStatus;

// The state at the next login of the item at AbsolutePath (listed with the
// same text, or naming the same file), taken from the plan that loginitems
// and loginwindow-start follow; both lists are looked at whatever the
// selector. False, with Status untouched, for a refused selector or a null
// argument.
Boolean GetLoginItemStatus(CFStringRef WhosPreferencesToList, const char* AbsolutePath,
                           LoginItemStatus* Status);
// The same for the items whose application name (RequestType 2) is
// ApplicationName, as the registration programs find them: the first one that
// starts decides, else the first one listed.
Boolean GetLoginItemStatusByName(CFStringRef WhosPreferencesToList, const char* ApplicationName,
                                 LoginItemStatus* Status);

// Changes that answer with the resulting state. Each holds the list's lock
// for the whole change and fills Status afterwards (also on failure, when the
// list can be read). False when the change could not be made; Reason then
// says why.
//
// RegisterLoginItem appends AbsolutePath unless an item naming the same file
// is listed already; an item the user switched off stays switched off (the
// state says so: EnableLoginItem turns it on). A path the store cannot keep
// is refused.
Boolean RegisterLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                          Boolean HidetheApplicationOnLaunch, LoginItemStatus* Status);
// Removes every item naming the same file as AbsolutePath, with its entries.
// True also when none was listed.
Boolean UnregisterLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                            LoginItemStatus* Status);
// Switches the listed items naming AbsolutePath on or off, in the entries
// every autostart runner reads; they stay in the list. False when none is
// listed.
Boolean EnableLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                        LoginItemStatus* Status);
Boolean DisableLoginItem(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                         LoginItemStatus* Status);

// What SetLoginItemOptions changes: each field a value, or
// kLoginItemOptionKept to keep the item's own.
enum { kLoginItemOptionKept = -1 };
typedef struct {
    int DelaySeconds; // 0 (no delay) to 3600
    int AfterTray;    // 1 on, 0 off
    int KeepAlive;    // 1 on, 0 off
} LoginItemOptionChange;

// Sets the options of the listed items naming AbsolutePath, kept in their
// records beside "Path" and "Hide"; nothing else of them changes. Adding an
// item sets no option. False when none is listed, when Change keeps every
// option or holds a value out of range, or inside a Flatpak sandbox (the
// portal's item has no options).
Boolean SetLoginItemOptions(CFStringRef WhosPreferencesToChange, const char* AbsolutePath,
                            const LoginItemOptionChange* Change, LoginItemStatus* Status);

// Whether this process was started at login (LOGIN_ITEM_STARTED_AT_LOGIN=1,
// which loginwindow-start gives an item it starts at login, also through the
// item's autostart entry, and nothing else gives). The first call reads the
// variable and LOGIN_ITEM_HIDDEN and removes both from the environment, so
// that the item's own children do not inherit them; every call answers the
// same. StartHidden, when not null, receives whether LOGIN_ITEM_HIDDEN was
// 1. Call it early, before other threads read the environment.
Boolean TakeStartedAtLogin(Boolean* StartHidden);

#endif
