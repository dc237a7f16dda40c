// LumoraBootLoader: makes LumoraDaemon start when the current user logs in.
//
// Finds the item named exactly "LumoraDaemon" in the folder that contains this
// program's bundle, then asks the login-item service to register its absolute
// path, not hidden, replacing every login item of the current user whose
// application name is "LumoraDaemon" (PlatformLoginItemService.h). Reads no
// input and prints nothing; answers --help and --version and changes nothing
// then, and ignores every other argument (an installer may pass its own).
// Nothing is removed unless the daemon is there and its path can be stored.
// Exit status (the same codes in all three programs, listed in README.md),
// taken from the service's answer: 0 registered; 1 the list's lock could not
// be taken, the list could not be read, an entry of a replaced item could not
// be withdrawn, or the store refused the change (the list is then as it was);
// 2 the bundle, its folder or the daemon is missing; 3 the daemon's path
// cannot be made or stored; 6 registered, but the user switched it off in the
// desktop's settings, and it stays off until the user turns it on; 7 a folder
// on the way to the daemon could not be read (nothing changed); 8 the daemon
// is registered, but the next login cannot start what lies at its path as it
// is (not executable, or a bundle without its executable); 9 the desktop
// portal refused (inside a Flatpak sandbox); 10 the desktop portal cannot be
// asked; 11 the daemon is registered, but the next login will not start it
// (the list is not trusted); 1 also when the list's folder belongs to another
// user (root running with that user's variables), and nothing is written.
//
// From a mounted AppImage the daemon's path lies inside the mount, gone once
// the application quits: that path is never stored (status 3). Inside a
// Flatpak sandbox the service registers the daemon through the desktop's
// Background portal instead of the list (PlatformPortal.h): the portal keeps
// one item per application, so the earlier item of the daemon is replaced by
// the one request, and an item of another name is never replaced (status 9).
#include "ChangeExitStatus.h"
#include "LoginItemPaths.h"
#include "PlatformFiles.h"
#include "PlatformLoginItemService.h"
#include "ProgramInfo.h"
#include "aException.h"
#include "aFolderItem.h"
#include "aString.h"

#include <cstdlib>
#include <exception>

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
    kExitWillNotStart = 11,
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
    "bytes or holds a byte outside ASCII, DEL or a control character; 6 registered,\n"
    "but switched off by the user in the desktop's settings: it stays off until\n"
    "the user turns it on there (or with 'loginitems enable'); 7 a folder on the\n"
    "way to the daemon could not be read; 8 registered, but LumoraDaemon cannot\n"
    "be started as it is (not executable, or a bundle without its executable);\n"
    "9 inside a Flatpak sandbox, the desktop portal refused (the user or the\n"
    "desktop's policy), or the application already has another login item;\n"
    "10 the desktop portal cannot be asked (no session bus, no portal, or one\n"
    "without the Background interface); 11 registered, but the next login will\n"
    "not start it: the list is not trusted (a folder on its way, or the file,\n"
    "writable by others or owned by another user). The list is never written\n"
    "into a folder of another user (root with that user's HOME): 1. From a\n"
    "mounted AppImage the daemon's path is never stored (3): install the\n"
    "daemon outside the image first.\n"
    "Nothing is removed unless the daemon is there and its path can be stored.\n"
    "`loginitems list` shows the list and what the next login makes of each\n"
    "item, or why the list cannot be read.\n"};

// The exit status of the service's answer to the registration.
int exitStatusOf(const platform::LoginItemAnswer& answer) {
    if (!answer.ok())
        return lumora::exitStatusOfFailure(answer.failure, false);
    // Registered: the next login's state of the daemon, where what lies at
    // its path comes first, as in the plan.
    const platform::PlannedItem* daemon = answer.status.item;
    // The state is read once the list's lock is let go: a daemon that the
    // lists, read whole, no longer hold was removed by another program after
    // this registration, which was made. That is not the daemon failing to
    // start.
    if (daemon == NULL && answer.status.state == platform::ItemState::notRegistered)
        return kExitRegistered;
    if (daemon == NULL || !daemon->launch.startable)
        return kExitDaemonCannotStart;
    switch (answer.status.state) {
    case platform::ItemState::starts:
        return kExitRegistered;
    case platform::ItemState::switchedOff:
        return kExitSwitchedOff;
    default:
        return kExitWillNotStart;
    }
}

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

    // Make its absolute path.
    itemRefPath = new char[1001];
    OSStatus pathErr = FSRefMakePath(&itemRef, reinterpret_cast<UInt8*>(itemRefPath), 1000);
    if (pathErr == noErr)
        itemRefPathStr = itemRefPath;
    delete[] itemRefPath;
    if (pathErr != noErr)
        return kExitPathUnusable;
    itemPath = static_cast<char*>(itemRefPathStr);

    // Register it at the end of the current user's list, not hidden, in place
    // of every item named LumoraDaemon; the service refuses a path the list
    // cannot keep before it removes anything.
    platform::LoginItemAnswer answer =
        platform::registerLoginItem(platform::userLoginList(), itemPath, false, "LumoraDaemon");
    delete[] itemPath;
    return exitStatusOf(answer);
}
