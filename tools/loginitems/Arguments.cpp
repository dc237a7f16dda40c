/*
 * Turns the arguments after the program name into a Request in one pass, then checks the whole
 * request at once. readArguments reads the arguments left to right. Plain flags go through
 * readOption and item options (--delay, --after-tray, --keep-alive and their --no- forms) through
 * readItemOption. The first bare word is looked up in kCommands, and later words collect as
 * operands. Only after the loop does mismatch decide whether the command, flags and operands fit
 * together, so flags may come in any order. readTarget and absoluteOperand then turn an operand
 * into a name or an absolute path.
 */
#include "Arguments.h"

#include "LoginItemPaths.h"
#include "PlatformPathIdentity.h"

#include <optional>

namespace loginitems {

namespace {

// Pairs a command word with its Command; only the lookup in readArguments reads it.
struct CommandWord {
    const char* word;
    Command command;
};

// Command::show has no word here: it is the command when no word is given.
const CommandWord kCommands[] = {
    {"list", Command::list},       {"add", Command::add},         {"remove", Command::remove},
    {"enable", Command::enable},   {"disable", Command::disable}, {"unpublish", Command::unpublish},
    {"why", Command::why},         {"audit", Command::audit},     {"set", Command::set},
    {"notices", Command::notices},
};

// These are the commands that need exactly one operand; notices takes an optional one and is
// checked apart in mismatch.
bool takesOperand(Command command) {
    return command == Command::add || command == Command::remove || command == Command::enable ||
           command == Command::disable || command == Command::why || command == Command::set;
}

// The seconds of --delay: digits only, 0 to kLoginItemDelayLimit.
bool readDelay(const std::string& text, int& seconds) {
    // At most four digits, so std::stoi can neither overflow nor throw; "", "-1", "1.5" and
    // "12345" all fail here.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    seconds = std::stoi(text);
    return seconds <= platform::kLoginItemDelayLimit;
}

// One switch of an item's options: `on` for --NAME, off for --no-NAME; a
// usage error when it was given before.
bool readSwitch(std::optional<bool>& option, bool on, const std::string& name, std::string& why) {
    // A second --NAME or --no-NAME is an error, and the message tells a repeat ("--keep-alive is
    // given twice") from a clash ("--keep-alive and --no-keep-alive cannot be combined").
    if (option) {
        why = *option == on ? "--" + std::string(on ? "" : "no-") + name + " is given twice"
                            : "--" + name + " and --no-" + name + " cannot be combined";
        return false;
    }
    option = on;
    return true;
}

// Reads an option of an item's options at `arguments[at]`, with --delay's
// value after it (at moves onto it). Returns false when it is none of them;
// on a usage error, true with `why`.
bool readItemOption(const std::vector<std::string>& arguments, size_t& at, Request& request,
                    std::string& why) {
    const std::string& arg = arguments[at];
    platform::LoginItemOptionChange& options = request.options;
    if (arg == "--after-tray" || arg == "--no-after-tray") {
        // The returned bool is not needed here: an error shows up as a non-empty `why`, which
        // readArguments checks.
        readSwitch(options.afterTray, arg == "--after-tray", "after-tray", why);
        return true;
    }
    if (arg == "--keep-alive" || arg == "--no-keep-alive") {
        readSwitch(options.keepAlive, arg == "--keep-alive", "keep-alive", why);
        return true;
    }
    std::string value;
    if (arg == "--delay") {
        if (at + 1 >= arguments.size()) {
            why = "--delay needs a number of seconds";
            return true;
        }
        // Advancing `at` makes the caller's loop skip the value, so in "--delay 30" the 30 is not
        // read again as a command or operand.
        value = arguments[++at];
    } else if (arg.compare(0, 8, "--delay=") == 0) {
        value = arg.substr(8);
    } else {
        return false;
    }
    int seconds = 0;
    if (options.delay)
        why = "--delay is given twice";
    else if (!readDelay(value, seconds))
        why = "--delay takes a whole number of seconds from 0 to " +
              std::to_string(platform::kLoginItemDelayLimit) + ", not '" +
              lumora::printablePath(value) + "'";
    else
        options.delay = seconds;
    return true;
}

// Reads one option; false when `arg` is none of them.
bool readOption(const std::string& arg, Request& request) {
    if (arg == "--count")
        request.countOnly = true;
    else if (arg == "--all-users")
        request.allUsers = true;
    else if (arg == "--entries")
        request.entries = true;
    else if (arg == "--json")
        request.json = true;
    else if (arg == "--hidden")
        request.hidden = true;
    else if (arg == "--new")
        request.fresh = true;
    else
        return false;
    return true;
}

// Why the options and operands read do not make one request; "" when they do.
std::string mismatch(const Request& request, const std::vector<std::string>& operands,
                     bool commandGiven) {
    const Command command = request.command;
    const bool operand = takesOperand(command);
    // Operands without a command word arise only after "--", since any bare word before it is
    // taken as the command; "loginitems -- list" ends here.
    if (!commandGiven && !operands.empty())
        return "unknown command '" + lumora::printablePath(operands[0]) + "'";
    // notices is settled here, so none of the rules below ever apply to it.
    if (command == Command::notices) {
        if (operands.size() > 1)
            return "too many arguments";
        if (!operands.empty() && operands[0] != "on" && operands[0] != "off")
            return "notices takes on or off, not '" + lumora::printablePath(operands[0]) + "'";
        if (request.allUsers || request.json || request.countOnly || request.fresh)
            return "notices takes on or off alone";
        return "";
    }
    if (request.fresh && command != Command::audit)
        return "--new goes with audit";
    // For example, "remove" alone gives "a path or name is needed" and "remove a b" gives "too
    // many arguments".
    if (operand && operands.size() != 1)
        return operands.empty() ? "a path or name is needed" : "too many arguments";
    if (!operand && !operands.empty())
        return "too many arguments";
    if (request.json && command != Command::list && command != Command::audit)
        return "--json goes with list or audit";
    if (request.json && request.countOnly)
        return "--json and --count cannot be combined";
    if (request.hidden && command != Command::add)
        return "--hidden goes with add";
    const platform::LoginItemOptionChange& options = request.options;
    if (!options.empty() && command != Command::add && command != Command::set)
        return "--delay, --after-tray and --keep-alive go with add and set";
    // add may switch options on but not off; the --no- forms go only with set.
    if (command == Command::add &&
        ((options.afterTray && !*options.afterTray) || (options.keepAlive && !*options.keepAlive)))
        return "--no-after-tray and --no-keep-alive go with set";
    if (command == Command::set && options.empty())
        return "set needs an option: --delay SECONDS, --after-tray, --no-after-tray, "
               "--keep-alive or --no-keep-alive";
    if (request.countOnly && operand)
        return "--count goes with list";
    if (command == Command::why && request.allUsers)
        return "why looks at both lists: --all-users does not go with it";
    if (command == Command::audit && (request.allUsers || request.countOnly))
        return "audit looks at everything: it takes --json alone";
    // --entries is accepted only with no command word and without --count.
    if (request.entries && (commandGiven || request.countOnly))
        return "--entries goes alone";
    return "";
}

} // namespace

Asked readArguments(const std::vector<std::string>& arguments, Request& request, std::string& why) {
    bool options = true, commandGiven = false;
    std::vector<std::string> operands;
    std::string problem;
    for (size_t at = 0; at < arguments.size(); ++at) {
        const std::string& arg = arguments[at];
        // After "--" every argument, even one starting with '-', is an operand; the command word
        // must come before it.
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            return Asked::help;
        } else if (options && arg == "--version") {
            return Asked::version;
        } else if (options && readOption(arg, request)) {
            continue;
        } else if (options && readItemOption(arguments, at, request, problem)) {
            if (!problem.empty()) {
                why = problem;
                return Asked::usage;
            }
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            why = "unknown option '" + lumora::printablePath(arg) + "'";
            return Asked::usage;
        } else if (!commandGiven && options) {
            const CommandWord* found = nullptr;
            for (const CommandWord& command : kCommands)
                if (arg == command.word)
                    found = &command;
            if (found == nullptr) {
                why = "unknown command '" + lumora::printablePath(arg) + "'";
                return Asked::usage;
            }
            request.command = found->command;
            commandGiven = true;
        } else {
            operands.push_back(arg);
        }
    }
    why = mismatch(request, operands, commandGiven);
    if (!why.empty())
        return Asked::usage;
    // mismatch has allowed at most one operand, so the first is the only one.
    if (!operands.empty())
        request.operand = operands[0];
    return Asked::run;
}

bool absoluteOperand(const std::string& path, std::string& absolute, std::string& why) {
    // An empty result from platform::absolutePath is taken as failure.
    absolute = platform::absolutePath(path);
    if (!absolute.empty())
        return true;
    why = "cannot make '" + lumora::printablePath(path) +
          "' absolute: the current folder cannot be found";
    return false;
}

bool readTarget(const std::string& operand, Target& target, std::string& why) {
    // Any '/' makes a path: "./app" and "bin/app" are made absolute, while "app" is a name kept as
    // written.
    target.byName = operand.find('/') == std::string::npos;
    if (target.byName) {
        target.text = operand;
        return true;
    }
    return absoluteOperand(operand, target.text, why);
}

} // namespace loginitems
