// LumoraBootUnloader: stops LumoraDaemon from starting when the current user
// logs in.
//
// Asks the login-item service to unregister every login item of the current
// user whose application name (the last component of its path) is exactly
// "LumoraDaemon" (PlatformLoginItemService.h), and does nothing else. Reads
// no input and prints nothing; answers --help and --version and changes
// nothing then, and ignores every other argument. Exit status (the same codes
// in all three programs, listed in README.md), taken from the service's
// answer: 0 no such item is left; 1 the list's lock could not be taken, the
// list's file exists but cannot be read, or the store refused the change,
// which leaves the list as it was; 5 an autostart entry of the daemon could
// not be removed, and the list is left as it was; 9 the desktop portal did
// not switch the daemon off (inside a Flatpak sandbox); 10 the desktop portal
// cannot be asked; 12 no item of the daemon is left in the current user's
// list, but the list of all users still starts it at this user's next login.
// The list is never written into a folder of another user (status 1).
//
// Inside a Flatpak sandbox the daemon was registered through the desktop's
// Background portal (PlatformPortal.h), which keeps one item per application:
// the service asks the portal to start nothing at login, unless the item it
// keeps is not the daemon's.
#include "ChangeExitStatus.h"
#include "LoginItemPaths.h"
#include "PlatformLoginItemService.h"
#include "ProgramInfo.h"

#include <cstdlib>
#include <exception>

namespace {

enum ExitStatus {
    kExitRemoved = 0,
    kExitStoreFailed = 1,
    kExitEntryStays = 5,
    kExitPortalRefused = 9,
    kExitPortalUnreachable = 10,
    kExitStillStartsForAllUsers = 12,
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
    "bus, no portal, or one without the Background interface); 12 no item of\n"
    "the daemon is left in the current user's list, but the list of all users\n"
    "still starts it at the next login (root removes it there with\n"
    "'loginitems --all-users remove LumoraDaemon'). The list is never written\n"
    "into a folder of another user (root with that user's HOME): 1.\n"
    "`loginitems list` shows the list, or why it cannot be read.\n"};

} // namespace

int main(int argc, char** argv) {
    int answered = lumora::answerHelpOrVersion(argc, argv, kInfo);
    if (answered >= 0)
        return answered;

    // An uncaught exception ends the program silently, without a report.
    std::set_terminate(std::abort);
    lumora::useInstalledStarter(true);

    platform::LoginItemAnswer answer = platform::unregisterLoginItem(
        platform::userLoginList(), "LumoraDaemon", true, platform::LoginItemReach::storeReadable);
    if (!answer.ok())
        return lumora::exitStatusOfFailure(answer.failure, true);
    // Removed: whether the next login still starts the daemon from the list
    // of all users. The state is read after the list's lock is let go, so a
    // registration made meanwhile may start it from the user's own list:
    // that is another program's change, not the all-users list's doing.
    const bool allUsersStartIt = answer.status.state == platform::ItemState::starts &&
                                 answer.plan != nullptr &&
                                 answer.status.decidingList == &answer.plan->allUsers;
    return allUsersStartIt ? kExitStillStartsForAllUsers : kExitRemoved;
}
