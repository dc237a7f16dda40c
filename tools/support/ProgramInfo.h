// What every program of the kit answers before it does anything else:
// --help (its usage, what it does, its exit statuses) and --version (the
// kit's version). Both print to standard output and end the program with
// status 0, or 1 when standard output cannot be written, so a request for
// help can never be taken for a request to act.
#ifndef LUMORA_PROGRAM_INFO_H
#define LUMORA_PROGRAM_INFO_H

#include <string>

namespace lumora {

struct ProgramInfo {
    const char* name;  // the program's name, as its manual page gives it
    const char* usage; // the usage lines, each ending with a line feed
    const char* help;  // the rest of --help: what it does, options, exit status
};

// The kit's version, "X.Y.Z".
const char* kitVersion();

// Prints the usage lines and the help text; returns the exit status.
int printHelp(const ProgramInfo& info);

// Prints "<name> (Lumora kit) <version>"; returns the exit status.
int printVersion(const ProgramInfo& info);

// Flushes standard output. False when anything written to it so far was
// lost (a full disk, a closed pipe), with `why` saying so and, where the
// system gave one, its first reason.
bool flushStandardOutput(std::string& why);

// Looks at every argument after the program's name (also past "--"): the
// first --help or --version is answered as above and its exit status
// returned; -1 when neither is there, with nothing printed. For the programs
// that ignore every other argument.
int answerHelpOrVersion(int argc, char** argv, const ProgramInfo& info);

} // namespace lumora

#endif
