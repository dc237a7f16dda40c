// Internal to the platform layer: the line format of the history of the
// last logins (PlatformLoginHistory.h). One line per event, eight fields
// separated by tabs: kind, login, time, pid, status, how, path, reason; the
// text fields escaped (files/LineFields.h). Pure functions: they may be
// called from several threads.
#ifndef LUMORA_PLATFORM_LOGIN_HISTORY_FORMAT_H
#define LUMORA_PLATFORM_LOGIN_HISTORY_FORMAT_H

#include "PlatformLoginHistory.h"

#include <set>
#include <string>
#include <vector>

namespace platform {
namespace history {

// The line of `event`, ended by a line feed.
std::string lineOf(const LoginEvent& event);

// The logins of `bytes`, oldest first, each with its events in order. A line
// not yet ended, or one that is not an event (torn or foreign), is skipped,
// never trusted further.
std::vector<RecordedLogin> parseHistory(const std::string& bytes);

// The login field of every ended line of `bytes` that has one, as written
// (escaped): the logins there are, for counting only.
std::set<std::string> loginFieldsOf(const std::string& bytes);

} // namespace history
} // namespace platform

#endif
