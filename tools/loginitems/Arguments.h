// loginitems' command line, read into a plain request before anything is
// looked at or changed.
//
// Guarantees: reading the arguments changes nothing and prints nothing; a
// request it returns is whole (one command, its one operand where the command
// takes one, options that go with it), so a command never checks its
// arguments again. Meant for one thread.
#ifndef LUMORA_LOGINITEMS_ARGUMENTS_H
#define LUMORA_LOGINITEMS_ARGUMENTS_H

#include "PlatformLoginItemService.h"

#include <string>
#include <vector>

namespace loginitems {

enum class Command {
    show,      // no command: every item, three lines each (or --count, --entries)
    list,      // list
    add,       // add PATH
    remove,    // remove PATH|NAME
    enable,    // enable PATH|NAME
    disable,   // disable PATH|NAME
    unpublish, // unpublish
    why,       // why PATH|NAME
    audit,     // audit: everything that starts at the next login
    set,       // set PATH|NAME with options
    notices,   // notices [on|off]: whether what is new at login is told
};

struct Request {
    Command command = Command::show;
    // the path or name of add, remove, enable, disable and why; on or off
    // (or nothing) for notices
    std::string operand;
    bool allUsers = false;
    bool countOnly = false; // --count
    bool entries = false;   // --entries
    bool json = false;      // --json
    bool fresh = false;     // --new
    bool hidden = false;    // --hidden
    // --delay, --after-tray, --no-after-tray, --keep-alive, --no-keep-alive
    platform::LoginItemOptionChange options;
};

// What the command line asks for.
enum class Asked {
    run,     // the request
    help,    // --help or -h, before any other answer
    version, // --version
    usage,   // a usage error, said in `why`
};

// Reads the arguments after the program's name into `request`. On a usage
// error returns Asked::usage with the reason (one line, without the usage
// lines) in `why`, and leaves `request` partly filled.
Asked readArguments(const std::vector<std::string>& arguments, Request& request, std::string& why);

// What an operand of remove, enable, disable, set and why names: an argument
// holding a / is a path, made absolute against the current folder ("." parts
// and repeated slashes dropped, links not resolved); any other is an
// application name.
struct Target {
    std::string text; // the path made absolute, or the name
    bool byName = false;
};

// False, with `why`, when a path cannot be made absolute (the current folder
// cannot be found).
bool readTarget(const std::string& operand, Target& target, std::string& why);

// `path` made absolute as above; false, with `why`, when it cannot be.
bool absoluteOperand(const std::string& path, std::string& absolute, std::string& why);

} // namespace loginitems

#endif
