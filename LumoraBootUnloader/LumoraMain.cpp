// LumoraBootUnloader: stops LumoraDaemon from starting when the current user
// logs in.
//
// Removes every login item of the current user whose application name (the
// last component of its path) is exactly "LumoraDaemon", and does nothing
// else. Reads no input and prints nothing; answers --help and --version and
// changes nothing then, and ignores every other argument. Exit status
// (the same codes in all three programs, listed in README.md): 0 no such item
// is left; 1 the list's lock could not be taken, the list's file exists but
// cannot be read, or the store refused a removal, which leaves that item and
// the ones before it in the list; 5 an autostart entry of the daemon could
// not be removed, and the list is left as it was; 9 the desktop portal did
// not switch the daemon off (inside a Flatpak sandbox); 10 the desktop
// portal cannot be asked.
//
// Inside a Flatpak sandbox the daemon was registered through the desktop's
// Background portal (PlatformPortal.h), which keeps one item per application:
// the portal is asked to start nothing at login, unless the item it keeps is
// not the daemon's.
#include "LoginItemAPI.h"
#include "LoginItemPaths.h"
#include "PlatformAutostart.h"
#include "PlatformLoginItems.h"
#include "PlatformPortal.h"
#include "PlatformPreferences.h"
#include "ProgramInfo.h"
#include "aString.h"

#include <cstdlib>
#include <exception>
#include <set>
#include <string>

namespace {

enum ExitStatus {
    kExitRemoved = 0,
    kExitStoreFailed = 1,
    kExitEntryStays = 5,
    kExitPortalRefused = 9,
    kExitPortalUnreachable = 10,
};

const lumora::ProgramInfo kInfo = {
    "LumoraBootUnloader",
    "usage: LumoraBootUnloader\n       LumoraBootUnloader --help | --version\n",
    "Stops LumoraDaemon from starting when the current user logs in: removes\n"
    "every login item of the current user whose application name (the last\n"
    "component of its path) is LumoraDaemon, and nothing else. Other arguments\n"
    "are ignored.\n"
    "\n"
    "  --help      print this help and change nothing\n"
    "  --version   print the version and change nothing\n"
    "\n"
    "Exit status: 0 no such item is left; 1 the login item list could not be\n"
    "read or changed (its lock, a damaged file, a refused write), which leaves\n"
    "the items not yet removed in the list; 5 an autostart entry of the daemon\n"
    "could not be removed (a folder that cannot be written), so the list is\n"
    "left as it was; 9 inside a Flatpak sandbox, the desktop portal did not\n"
    "switch the daemon off; 10 the desktop portal cannot be asked (no session\n"
    "bus, no portal, or one without the Background interface). `loginitems list` shows the list, "
    "or why it cannot be\n"
    "read.\n"};

} // namespace

int main(int argc, char** argv) {
    int answered = lumora::answerHelpOrVersion(argc, argv, kInfo);
    if (answered >= 0)
        return answered;

    // An uncaught exception ends the program silently, without a report.
    std::set_terminate(std::abort);
    lumora::useInstalledStarter(true);

    char* viewItemPath;
    aString viewItemPathStr;
    int c;
    int x;

    // Inside a Flatpak sandbox: the portal's entry is the one record.
    if (PlatformSandboxAppId()) {
        PlatformPortalKeptAnswer kept;
        if (PlatformPortalReadKeptAnswer(kept) && kept.registered() &&
            platform::applicationName(kept.path) != "LumoraDaemon")
            return kExitRemoved;
        PlatformPortalResult asked =
            PlatformPortalUnregister("Stop starting LumoraDaemon when you log in");
        if (asked.answer == PlatformPortalAnswer::cannotAsk)
            return kExitPortalUnreachable;
        return asked.answer == PlatformPortalAnswer::refused ? kExitPortalRefused : kExitRemoved;
    }

    // Hold the lock of the current user's login item list (the store keeps it
    // in the domain "loginwindow" for any host) across the walk, so that no
    // other program changes the list in between.
    if (!PlatformPreferencesLockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                       kCFPreferencesAnyHost))
        return kExitStoreFailed;

    // A list that exists but cannot be read may hold the daemon's items: say
    // so rather than report that none is left.
    if (!PlatformPreferencesDomainReadable(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                           kCFPreferencesAnyHost)) {
        PlatformPreferencesUnlockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                        kCFPreferencesAnyHost);
        return kExitStoreFailed;
    }

    // The daemon's autostart entries go first: one left behind would keep
    // starting a daemon no longer registered. When one cannot be removed,
    // the list stays as it was.
    std::set<std::string> daemonPaths;
    c = GetCountOfLoginItems(kCFPreferencesCurrentUser);
    for (x = c - 1; x >= 0; x--) {
        viewItemPath = ReturnLoginItemPropertyAtIndex(kCFPreferencesCurrentUser, 2, x);
        viewItemPathStr = viewItemPath;
        if (viewItemPathStr == aString("LumoraDaemon")) {
            char* path = ReturnLoginItemPropertyAtIndex(kCFPreferencesCurrentUser, 1, x);
            if (path != NULL)
                daemonPaths.insert(path);
        }
    }
    if (!daemonPaths.empty() &&
        !PlatformLoginItemsWithdraw(kCFPreferencesCurrentUser, daemonPaths, NULL)) {
        PlatformPreferencesUnlockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                        kCFPreferencesAnyHost);
        return kExitEntryStays;
    }

    // Remove the daemon's login items, from the last to the first, so that a
    // removal moves only items already looked at; stop at a refused removal.
    Boolean removed = true;
    c = GetCountOfLoginItems(kCFPreferencesCurrentUser);
    for (x = c - 1; x >= 0 && removed; x--) {
        viewItemPath = ReturnLoginItemPropertyAtIndex(kCFPreferencesCurrentUser, 2, x);
        viewItemPathStr = viewItemPath;
        if (viewItemPathStr == aString("LumoraDaemon"))
            removed = RemoveLoginItemAtIndex(kCFPreferencesCurrentUser, x);
    }
    PlatformPreferencesUnlockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                    kCFPreferencesAnyHost);
    return removed ? kExitRemoved : kExitStoreFailed;
}
