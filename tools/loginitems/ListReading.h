// How the commands read what they show: the plan of the next login as it
// stands, the list's usability said on standard error, and the record of the
// last logins. Meant for one thread.
#ifndef LUMORA_LOGINITEMS_LIST_READING_H
#define LUMORA_LOGINITEMS_LIST_READING_H

#include "PlatformLoginPlan.h"
#include "PlatformLoginHistory.h"

#include <string>
#include <vector>

namespace loginitems {

// The plan of the next login, as it stands without changing anything.
platform::LoginPlan currentPlan();

// "cannot read LIST: WHY", for a list that cannot be read.
std::string unreadable(const platform::ListPlan& list);

// "nothing of LIST starts at login: WHY", for a list that fails the trust
// rule.
std::string startsNothing(const platform::ListPlan& list);

// False, after saying why, when `list` is not there to look at: inside a
// Flatpak sandbox, the list of all users, or with `hostOnly` (a command's
// word) the autostart entries the host's desktop keeps. True otherwise.
bool shownHere(const platform::ListPlan& list, const char* hostOnly);

// False, after saying why, when `list` could not be read; true otherwise,
// after a warning when loginwindow-start would start nothing of it because
// it fails the trust rule.
bool usable(const platform::ListPlan& list);

// The logins recorded so far; none, after saying why, when the record
// cannot be read (the command goes on without it).
std::vector<platform::RecordedLogin> recordedLogins();

} // namespace loginitems

#endif
