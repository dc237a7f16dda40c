// loginitems' usage lines and its help text, as --help prints them and a
// usage error repeats the usage lines.
#ifndef LUMORA_LOGINITEMS_HELP_TEXT_H
#define LUMORA_LOGINITEMS_HELP_TEXT_H

#include "ProgramInfo.h"

namespace loginitems {

// The usage lines, each ending with a line feed.
extern const char kUsage[];

// What --help and --version answer.
extern const lumora::ProgramInfo kInfo;

} // namespace loginitems

#endif
