// loginitems' commands, each run once by the entry point (LumoraMain.cpp)
// with a request it has already checked, each returning its exit status
// (Exit.h) after printing its answer (TextRenderer.h, JsonRenderer.h) and
// saying every failure on standard error.
//
// Listing commands only read; change commands change the list named by
// `where`. Inside a Flatpak sandbox the current user's list is the desktop
// portal's one item. Meant for one thread.
#ifndef LUMORA_LOGINITEMS_COMMANDS_H
#define LUMORA_LOGINITEMS_COMMANDS_H

#include "PlatformLoginItems.h"

#include <optional>
#include <string>

namespace loginitems {

// The list the commands work on.
struct Where {
    const platform::LoginList* list = nullptr;
    std::optional<std::string> sandbox; // the application id inside a Flatpak sandbox
};

// The default view, three lines per item, or with `countOnly` their number.
int showItems(const Where& where, bool countOnly);
// list: one line per item, or with `json` a JSON array.
int listItems(const Where& where, bool json);
// --entries: each item's autostart entry.
int showEntries(const Where& where);

// add: appends `given` (made absolute), hidden or not.
int addItem(const Where& where, const std::string& given, bool hidden);
// remove: every item `target` names (a path when it holds a /, else a name).
int removeItems(const Where& where, const std::string& target);
// enable, disable: switches every item `target` names on or off.
int switchItems(const Where& where, const std::string& target, bool on);
// unpublish: removes every autostart entry the kit published for the list.
int unpublishEntries(const Where& where);

// why: the state of every item `target` names in either list.
int explainItems(const Where& where, const std::string& target);

} // namespace loginitems

#endif
