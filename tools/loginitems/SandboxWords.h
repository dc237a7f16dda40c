// What loginitems says inside a Flatpak sandbox, where the current user's
// list is the desktop portal's one item and there is no list of all users
// (PlatformLoginPlan.h): its refusals and its warning, naming the sandbox's
// application. Which request is refused is the login-item service's answer
// or the plan's; these are only the words. Meant for one thread.
#ifndef LUMORA_LOGINITEMS_SANDBOX_WORDS_H
#define LUMORA_LOGINITEMS_SANDBOX_WORDS_H

#include <string>

namespace loginitems {

// The list of all users was asked for.
std::string noListForAllUsers();

// `command` ("enable", "disable", "unpublish", "entries") is what only the
// host's desktop can do.
std::string hostOnly(const std::string& command);

// An item's options were asked for: the portal's item has none.
std::string noOptionsInSandbox();

// The portal refused to start `path` at login: it requires approval.
std::string awaitingApproval(const std::string& path);

} // namespace loginitems

#endif
