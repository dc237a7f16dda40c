// loginitems audit: everything that will start at the next login, one line
// per thing (text) or one object per thing (JSON, keys source, name, file,
// via, command, trigger, only_show_in, not_show_in, starts, why_not, writer,
// writer_detail, package, owner, modified and problems).
//
// Guarantees: pure functions of their arguments; text lines are always one
// line (every value escaped as list escapes paths), the JSON is valid
// whatever bytes a file held. Safe from several threads.
#ifndef LUMORA_LOGINITEMS_AUDIT_RENDERER_H
#define LUMORA_LOGINITEMS_AUDIT_RENDERER_H

#include "PlatformLoginAudit.h"
#include "PlatformLoginNotice.h"

#include <string>
#include <vector>

namespace loginitems {

// The stable words of a source and a writer.
const char* sourceWord(platform::AuditSource source);
const char* writerWord(platform::AuditWriter writer);
// How a socket, timer or path unit starts its service: "timer", "socket",
// "path" ("none" for a thing that starts by itself, null in the JSON).
const char* triggerWord(platform::AuditTrigger trigger);

// Whether `thing` starts, or may start through a runner that reads what the
// audit did not, with no known writer: what makes the audit's own status.
bool startsUnclaimed(const platform::AuditedThing& thing);

// One tab-separated line per thing: source, starts (with "on a timer", "on a
// connection" or "on a path change" for a unit that starts its service so)
// or why not, name,
// command, desktops, file, writer, owner, modified, problems.
std::string auditText(const std::vector<platform::AuditedThing>& things);

// The JSON array, "[]" when there is nothing, with a line feed after it.
std::string auditJson(const std::vector<platform::AuditedThing>& things);

// audit --new: one tab-separated line per thing (source, name, command,
// file, writer), or a JSON array of objects with source, name, file,
// command, writer and writer_detail.
std::string freshText(const std::vector<platform::NoticedThing>& things);
std::string freshJson(const std::vector<platform::NoticedThing>& things);

} // namespace loginitems

#endif
