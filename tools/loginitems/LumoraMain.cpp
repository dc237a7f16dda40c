// loginitems: shows and changes the login item list of the current user (or
// of all users of this host): the applications started when a user logs in.
//
// The entry point: reads the command line (Arguments.h), answers --help,
// --version and usage errors, runs the one command asked for (Commands.h)
// and ends with its exit status once the output is written (Exit.h).
//
// Listing shows, for each item, what the plan of the next login does with it
// (the verdict loginwindow-start reaches) and what the desktop's autostart
// folder holds for it; a list that cannot be read (a damaged file, or a value
// that is not a list) is an error, never shown as an empty list. Changes are
// the login-item service's. Inside a Flatpak sandbox the list is the desktop
// portal's one item per application; what only the host's desktop can do
// (switching the item, the entries, the list of all users) is refused with
// the reason.
#include "Arguments.h"
#include "Commands.h"
#include "Exit.h"
#include "HelpText.h"
#include "LoginItemPaths.h"

#include <cstdio>

namespace {

using loginitems::Command;
using loginitems::Request;

int usageError(const std::string& text) {
    loginitems::complain(text);
    std::fputs(loginitems::kUsage, stderr);
    return loginitems::kExitUsage;
}

int run(const Request& request) {
    const platform::LoginList& list =
        request.allUsers ? platform::allUsersLoginList() : platform::userLoginList();
    switch (request.command) {
    case Command::add:
        return loginitems::addItem(list, request.operand, request.hidden, request.options);
    case Command::set:
        return loginitems::setOptions(list, request.operand, request.options);
    case Command::remove:
        return loginitems::removeItems(list, request.operand);
    case Command::enable:
    case Command::disable:
        return loginitems::switchItems(list, request.operand, request.command == Command::enable);
    case Command::unpublish:
        return loginitems::unpublishEntries(list);
    case Command::why:
        return loginitems::explainItems(request.operand);
    case Command::audit:
        if (request.fresh)
            return loginitems::auditNew(request.json);
        return loginitems::auditLogin(request.json);
    case Command::notices:
        return loginitems::noticesSetting(request.operand);
    case Command::list:
        if (request.countOnly)
            return loginitems::showItems(list, true);
        return loginitems::listItems(list, request.json);
    case Command::show:
        break;
    }
    if (request.entries)
        return loginitems::showEntries(list);
    return loginitems::showItems(list, request.countOnly);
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
