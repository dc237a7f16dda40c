// Internal to the platform layer: what an audit reads in a systemd unit
// file (PlatformLoginAudit.h): its name's template, the command of its
// [Service] group, how a socket, timer or path unit starts the unit it
// triggers, and which unit that is.
//
// Guarantees: pure functions of the names and text given, reading the keys
// the way systemd reads them (the last value of a key wins, an empty
// ExecStart resets the list, ';' and '#' open comments); they may be called
// from several threads.
#ifndef LUMORA_PLATFORM_AUDIT_UNIT_FILE_H
#define LUMORA_PLATFORM_AUDIT_UNIT_FILE_H

#include "PlatformLoginAudit.h"

#include <string>
#include <vector>

namespace platform {
namespace loginitems {

// The name systemd looks up for `unit` when no file of its own name is
// found: a template (name@.service) for an instance (name@x.service), else
// "".
std::string templateOf(const std::string& unit);

// The first command of the [Service] group of `text` (ExecStart), split at
// blanks and quotes as systemd splits it, without its prefixes (-, @, :, +,
// !); none when it has none.
std::vector<std::string> execStartOf(const std::string& text);

// How `unit` starts what it triggers, from its name's suffix: .socket on a
// connection, .timer on a timer, .path on a path change; none for others.
AuditTrigger triggerOf(const std::string& unit);

// The unit that the socket, timer or path unit `unit` of `text` starts:
// the socket's Service= or the timer's or path's Unit=, else its own name
// with .service (a socket that accepts each connection on its own starts
// instances of name@.service).
std::string triggeredUnit(const std::string& unit, const std::string& text);

} // namespace loginitems
} // namespace platform

#endif
