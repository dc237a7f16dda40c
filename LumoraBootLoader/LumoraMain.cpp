// LumoraBootLoader: makes LumoraDaemon start when the current user logs in.
//
// Finds the item named exactly "LumoraDaemon" in the folder that contains this
// program's bundle, removes every login item of the current user whose
// application name is "LumoraDaemon", and appends one item with the daemon's
// absolute path, not hidden. Reads no input and prints nothing; answers
// --help and --version and changes nothing then, and ignores every other
// argument (an installer may pass its own). Nothing is removed unless the
// daemon is there and its path can be stored. Exit status (the same codes in
// all three programs, listed in README.md): 0 registered; 1 the list's lock
// could not be taken, the list could not be read, or the store refused a
// removal or the add (the platform refuses every change of a list that failed
// to read while its lock is held, so a list that could not be counted is
// never added to); 2 the bundle, its folder or the daemon is missing; 3 the
// daemon's path cannot be made or stored; 6 registered, but the user switched
// it off in the desktop's settings, and it stays off until the user turns it
// on; 7 a folder on the way to the daemon could not be read (nothing
// changed); 8 the daemon is registered, but what lies at its path cannot be
// started as it is (not executable, or a bundle without its executable);
// 9 the desktop portal refused (inside a Flatpak sandbox); 10 the desktop
// portal cannot be asked.
//
// From a mounted AppImage the daemon's path lies inside the mount, gone once
// the application quits: that path is never stored (status 3). Inside a
// Flatpak sandbox the daemon is registered through the desktop's Background
// portal instead of the list (PlatformPortal.h): the portal keeps one item per
// application, so the earlier items of the daemon are replaced by the one
// request, and an item of another name is never replaced (status 9).
#include "LoginItemAPI.h"
#include "LoginItemPaths.h"
#include "PlatformAutostart.h"
#include "PlatformFiles.h"
#include "PlatformLaunch.h"
#include "PlatformPortal.h"
#include "PlatformPreferences.h"
#include "ProgramInfo.h"
#include "aException.h"
#include "aFolderItem.h"
#include "aString.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace {

enum ExitStatus {
    kExitRegistered = 0,
    kExitStoreFailed = 1,
    kExitItemMissing = 2,
    kExitPathUnusable = 3,
    kExitSwitchedOff = 6,
    kExitFolderUnreadable = 7,
    kExitDaemonCannotStart = 8,
    kExitPortalRefused = 9,
    kExitPortalUnreachable = 10,
};

const lumora::ProgramInfo kInfo = {
    "LumoraBootLoader", "usage: LumoraBootLoader\n       LumoraBootLoader --help | --version\n",
    "Makes LumoraDaemon start when the current user logs in: finds the item named\n"
    "LumoraDaemon in the folder that holds this program's bundle, removes every\n"
    "login item of the current user whose application name is LumoraDaemon, and\n"
    "adds one item with the daemon's absolute path, not hidden. Other arguments\n"
    "are ignored.\n"
    "\n"
    "  --help      print this help and change nothing\n"
    "  --version   print the version and change nothing\n"
    "\n"
    "Exit status: 0 registered; 1 the login item list could not be read or\n"
    "changed (its lock, a damaged file, a refused write); 2 the bundle, its\n"
    "folder or LumoraDaemon is missing; 3 the daemon's path is longer than 999\n"
    "bytes or holds a byte outside ASCII or a control character; 6 registered,\n"
    "but switched off by the user in the desktop's settings: it stays off until\n"
    "the user turns it on there (or with 'loginitems enable'); 7 a folder on the\n"
    "way to the daemon could not be read; 8 registered, but LumoraDaemon cannot\n"
    "be started as it is (not executable, or a bundle without its executable);\n"
    "9 inside a Flatpak sandbox, the desktop portal refused (the user or the\n"
    "desktop's policy), or the application already has another login item;\n"
    "10 the desktop portal cannot be asked (no session bus, no portal, or one\n"
    "without the Background interface). From a mounted AppImage the daemon's\n"
    "path is never stored (3): install the daemon outside the image first.\n"
    "Nothing is removed unless the daemon is there and its path can be stored.\n"
    "`loginitems list` shows the list and what the next login makes of each\n"
    "item, or why the list cannot be read.\n"};

} // namespace

int main(int argc, char** argv) {
    int answered = lumora::answerHelpOrVersion(argc, argv, kInfo);
    if (answered >= 0)
        return answered;

    // An uncaught exception ends the program without a report on its
    // standard streams.
    std::set_terminate(std::abort);
    lumora::useInstalledStarter(true);

    aFolderItem* fBundle = NULL;
    aFolderItem* fContainingFolder = NULL;
    aFolderItem* fItem = NULL;
    FSRef itemRef;
    char* itemRefPath;
    aString itemRefPathStr;
    char* itemPath;
    char* viewItemPath;
    aString viewItemPathStr;
    int c;
    int x;

    // Find the daemon beside this program's bundle. A folder on the way that
    // cannot be read ends the program with its own status, before any change.
    try {
        fBundle = aFolderItem::GetBundleFolder();
        if (fBundle == NULL)
            return kExitItemMissing;
        fContainingFolder = fBundle->getParent();
        delete fBundle;
        fBundle = NULL;
        if (fContainingFolder == NULL)
            return kExitItemMissing;
        fItem = fContainingFolder->getChild(aString("LumoraDaemon"));
        delete fContainingFolder;
        fContainingFolder = NULL;
        if (fItem == NULL)
            return kExitItemMissing;
        itemRef = fItem->getAsFSRef();
        delete fItem;
    } catch (const aException&) {
        delete fBundle;
        delete fContainingFolder;
        delete fItem;
        return kExitFolderUnreadable;
    }

    // Make its absolute path, and make sure the store can keep it before any
    // login item is removed.
    itemRefPath = new char[1001];
    OSStatus pathErr = FSRefMakePath(&itemRef, reinterpret_cast<UInt8*>(itemRefPath), 1000);
    if (pathErr == noErr)
        itemRefPathStr = itemRefPath;
    delete[] itemRefPath;
    if (pathErr != noErr ||
        !lumora::isStorablePath(itemRefPathStr.getValue(), itemRefPathStr.getLength()))
        return kExitPathUnusable;
    std::string daemonPath(itemRefPathStr.getValue(), itemRefPathStr.getLength());
    if (PlatformPathInsideAppImage(daemonPath))
        return kExitPathUnusable;

    // Inside a Flatpak sandbox the portal's entry is the one record: one
    // request replaces the daemon's earlier one.
    if (PlatformSandboxAppId()) {
        PlatformPortalResult asked = PlatformPortalRegister(
            daemonPath, false, "Start LumoraDaemon when you log in", "LumoraDaemon");
        if (asked.answer == PlatformPortalAnswer::cannotAsk)
            return kExitPortalUnreachable;
        if (asked.answer == PlatformPortalAnswer::refused)
            return kExitPortalRefused;
        std::string executable;
        return platform::launchableExecutable(daemonPath, executable) == noErr
                   ? kExitRegistered
                   : kExitDaemonCannotStart;
    }
    itemPath = static_cast<char*>(itemRefPathStr);

    // Hold the lock of the current user's login item list (the store keeps it
    // in the domain "loginwindow" for any host) from the count to the add,
    // so that no other program changes the list in between.
    if (!PlatformPreferencesLockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                       kCFPreferencesAnyHost)) {
        delete[] itemPath;
        return kExitStoreFailed;
    }

    // Remove the daemon's login items, from the last to the first, so that a
    // removal moves only items already looked at; stop at a refused removal.
    Boolean stored = true;
    c = GetCountOfLoginItems(kCFPreferencesCurrentUser);
    for (x = c - 1; x >= 0 && stored; x--) {
        viewItemPath = ReturnLoginItemPropertyAtIndex(kCFPreferencesCurrentUser, 2, x);
        viewItemPathStr = viewItemPath;
        if (viewItemPathStr == aString("LumoraDaemon"))
            stored = RemoveLoginItemAtIndex(kCFPreferencesCurrentUser, x);
    }

    // Register the daemon at the end of the list, not hidden.
    if (stored)
        stored = AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, itemPath, false);
    PlatformPreferencesUnlockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                    kCFPreferencesAnyHost);

    // Registered: say so when the daemon cannot start at the next login as it
    // lies there now, or when the publication made as the lock was released
    // found its entry switched off by the user (read under the lock, so no
    // other change is seen half made). The first wins, as in the plan of the
    // next login.
    std::string executable;
    bool startable = platform::launchableExecutable(itemPath, executable) == noErr;
    Boolean switchedOff = false;
    if (stored)
        for (const PlatformLoginItemEntry& entry :
             PlatformLoginItemsLastPublication(kCFPreferencesCurrentUser))
            if (entry.path == itemPath && entry.state == PlatformEntryState::switchedOff)
                switchedOff = true;
    delete[] itemPath;
    if (!stored)
        return kExitStoreFailed;
    if (!startable)
        return kExitDaemonCannotStart;
    return switchedOff ? kExitSwitchedOff : kExitRegistered;
}
