// loginitems' commands, each run once by the entry point (LumoraMain.cpp)
// with a request it has already checked, each returning its exit status
// (Exit.h) after printing its answer (TextRenderer.h, JsonRenderer.h) and
// saying every failure on standard error.
//
// Listing commands read the plan of the next login and write nothing. Change
// commands are one call each of the login-item service
// (PlatformLoginItemService.h), which decides everything, and show its
// answer. Inside a Flatpak sandbox both find the desktop portal's one item
// where the current user's list is. Meant for one thread.
#ifndef LUMORA_LOGINITEMS_COMMANDS_H
#define LUMORA_LOGINITEMS_COMMANDS_H

#include "PlatformLoginItemService.h"

#include <string>

namespace loginitems {

using platform::LoginList;

// The default view, three lines per item, or with `countOnly` their number.
int showItems(const LoginList& list, bool countOnly);
// list: one line per item, or with `json` a JSON array.
int listItems(const LoginList& list, bool json);
// --entries: each item's autostart entry.
int showEntries(const LoginList& list);

// add: appends `given` (made absolute), hidden or not, then gives it
// `options` when any is given.
int addItem(const LoginList& list, const std::string& given, bool hidden,
            const platform::LoginItemOptionChange& options);
// remove: every item `operand` names (a path when it holds a /, else a name).
int removeItems(const LoginList& list, const std::string& operand);
// enable, disable: switches every item `operand` names on or off.
int switchItems(const LoginList& list, const std::string& operand, bool on);
// set: changes the options of every item `operand` names.
int setOptions(const LoginList& list, const std::string& operand,
               const platform::LoginItemOptionChange& options);
// unpublish: removes every autostart entry the kit published for the list.
int unpublishEntries(const LoginList& list);

// why: the state of every item `operand` names in either list.
int explainItems(const std::string& operand);

// audit: everything that will start at the next login, from every source,
// or with `json` a JSON array; kExitUnclaimedStarts when something starts
// that no package, portal, snap or the kit wrote.
int auditLogin(bool json);

// audit --new: what was new at the last login and told of (the record of
// the login's notice), one line each or with `json` a JSON array.
int auditNew(bool json);

// notices: whether what is new at login is told, and who decided it; with
// `operand` on or off, keeps the user's setting.
int noticesSetting(const std::string& operand);

} // namespace loginitems

#endif
