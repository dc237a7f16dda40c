#include "Arguments.h"

#include "LoginItemPaths.h"
#include "PlatformPathIdentity.h"

namespace loginitems {

namespace {

struct CommandWord {
    const char* word;
    Command command;
};

const CommandWord kCommands[] = {
    {"list", Command::list},     {"add", Command::add},         {"remove", Command::remove},
    {"enable", Command::enable}, {"disable", Command::disable}, {"unpublish", Command::unpublish},
    {"why", Command::why},       {"audit", Command::audit},
};

bool takesOperand(Command command) {
    return command == Command::add || command == Command::remove || command == Command::enable ||
           command == Command::disable || command == Command::why;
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
    else
        return false;
    return true;
}

// Why the options and operands read do not make one request; "" when they do.
std::string mismatch(const Request& request, const std::vector<std::string>& operands,
                     bool commandGiven) {
    const Command command = request.command;
    const bool operand = takesOperand(command);
    if (!commandGiven && !operands.empty())
        return "unknown command '" + lumora::printablePath(operands[0]) + "'";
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
    if (request.countOnly && operand)
        return "--count goes with list";
    if (command == Command::why && request.allUsers)
        return "why looks at both lists: --all-users does not go with it";
    if (command == Command::audit && (request.allUsers || request.countOnly))
        return "audit looks at everything: it takes --json alone";
    if (request.entries && (commandGiven || request.countOnly))
        return "--entries goes alone";
    return "";
}

} // namespace

Asked readArguments(const std::vector<std::string>& arguments, Request& request, std::string& why) {
    bool options = true, commandGiven = false;
    std::vector<std::string> operands;
    for (const std::string& arg : arguments) {
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            return Asked::help;
        } else if (options && arg == "--version") {
            return Asked::version;
        } else if (options && readOption(arg, request)) {
            continue;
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
    if (!operands.empty())
        request.operand = operands[0];
    return Asked::run;
}

bool absoluteOperand(const std::string& path, std::string& absolute, std::string& why) {
    absolute = platform::absolutePath(path);
    if (!absolute.empty())
        return true;
    why = "cannot make '" + lumora::printablePath(path) +
          "' absolute: the current folder cannot be found";
    return false;
}

bool readTarget(const std::string& operand, Target& target, std::string& why) {
    target.byName = operand.find('/') == std::string::npos;
    if (target.byName) {
        target.text = operand;
        return true;
    }
    return absoluteOperand(operand, target.text, why);
}

} // namespace loginitems
