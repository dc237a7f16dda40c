// loginitems: shows and changes the login item list of the current user (or
// of all users of this host): the applications started when a user logs in.
//
// The entry point: reads the command line (Arguments.h), answers --help,
// --version and usage errors, runs the one command asked for (Commands.h)
// and ends with its exit status once the output is written (Exit.h).
//
// Listing reads the list as loginwindow-start does and shows, for each item,
// the verdict that loginwindow-start would reach at the next login and what
// the desktop's autostart folder holds for it. A list that cannot be read (a
// damaged file, or a value that is not a list) is an error, never shown as
// an empty list. Inside a Flatpak sandbox the list is the desktop portal's
// one item per application (PlatformPortal.h); what only the host's desktop
// can do (switching the item, the entries, the list of all users) is refused
// with the reason.
#include "Arguments.h"
#include "Commands.h"
#include "Exit.h"
#include "HelpText.h"
#include "LoginItemPaths.h"
#include "PlatformPortal.h"
#include "SandboxView.h"

#include <cstdio>

namespace {

using loginitems::Command;
using loginitems::Request;

int usageError(const std::string& text) {
    loginitems::complain(text);
    std::fputs(loginitems::kUsage, stderr);
    return loginitems::kExitUsage;
}

// The command's word, as a refusal inside a sandbox names it.
std::string commandWord(const Request& request) {
    const char* words[] = {"show",   "list",    "add",       "remove",
                           "enable", "disable", "unpublish", "why"};
    return request.entries ? "entries" : words[static_cast<int>(request.command)];
}

int run(const Request& request) {
    loginitems::Where where;
    where.list = request.allUsers ? &platform::allUsersLoginList() : &platform::userLoginList();
    where.sandbox = PlatformSandboxAppId();
    if (where.sandbox) {
        const std::string refusal =
            loginitems::sandboxRefusal(*where.sandbox, request.allUsers, commandWord(request));
        if (!refusal.empty()) {
            loginitems::complain(refusal);
            return loginitems::kExitListFailed;
        }
    }
    switch (request.command) {
    case Command::add:
        return loginitems::addItem(where, request.operand, request.hidden);
    case Command::remove:
        return loginitems::removeItems(where, request.operand);
    case Command::enable:
    case Command::disable:
        return loginitems::switchItems(where, request.operand, request.command == Command::enable);
    case Command::unpublish:
        return loginitems::unpublishEntries(where);
    case Command::why:
        return loginitems::explainItems(where, request.operand);
    case Command::list:
        if (request.countOnly)
            return loginitems::showItems(where, true);
        return loginitems::listItems(where, request.json);
    case Command::show:
        break;
    }
    if (request.entries)
        return loginitems::showEntries(where);
    return loginitems::showItems(where, request.countOnly);
}

} // namespace

int main(int argc, char** argv) {
    lumora::useInstalledStarter(false);
    Request request;
    std::string why;
    switch (
        loginitems::readArguments(std::vector<std::string>(argv + 1, argv + argc), request, why)) {
    case loginitems::Asked::help:
        return loginitems::finished(lumora::printHelp(loginitems::kInfo));
    case loginitems::Asked::version:
        return loginitems::finished(lumora::printVersion(loginitems::kInfo));
    case loginitems::Asked::usage:
        return usageError(why);
    case loginitems::Asked::run:
        break;
    }
    return loginitems::finished(run(request));
}
