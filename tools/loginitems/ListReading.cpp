/*
 * Reading helpers shared by the commands. The plan is always asked for with both planNextLogin
 * flags false. Messages name the list and its failure through printablePath. Each check complains
 * on standard error and returns whether the command should go on.
 */
#include "ListReading.h"

#include "Exit.h"
#include "LoginItemPaths.h"
#include "SandboxWords.h"

namespace loginitems {

using lumora::printablePath;

platform::LoginPlan currentPlan() {
    return platform::planNextLogin(false, false);
}

std::string unreadable(const platform::ListPlan& list) {
    return std::string("cannot read ") + list.list->name + ": " + printablePath(list.failure());
}

std::string startsNothing(const platform::ListPlan& list) {
    return "nothing of " + std::string(list.list->name) +
           " starts at login: " + printablePath(list.failure());
}

// Outside a sandbox nothing is refused. Inside one, the all-users list is refused before any
// host-only word is considered, and the user's list with a null word passes.
bool shownHere(const platform::ListPlan& list, const char* hostOnlyCommand) {
    if (!list.sandboxed)
        return true;
    if (list.list->allUsers)
        complain(noListForAllUsers());
    else if (hostOnlyCommand != nullptr)
        complain(hostOnly(hostOnlyCommand));
    else
        return true;
    return false;
}

bool usable(const platform::ListPlan& list) {
    if (!list.readable()) {
        complain(unreadable(list));
        return false;
    }
    // An untrusted list is still shown, so this is only a warning.
    if (!list.trusted())
        complain(startsNothing(list));
    return true;
}

std::vector<platform::RecordedLogin> recordedLogins() {
    std::vector<platform::RecordedLogin> logins;
    std::string why;
    // On failure the command goes on with whatever `logins` holds.
    if (!platform::readLoginHistory(logins, &why))
        complain("no record of the last logins: " + printablePath(why));
    return logins;
}

} // namespace loginitems
