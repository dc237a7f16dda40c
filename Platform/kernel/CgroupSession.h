// logind's session of a process, its unit of the user's service manager and
// a session's state, found as sd-login finds them, without loading
// libsystemd for them (every start of an item asks).
//
// Guarantees:
// - The session is the unit of the process's cgroup in systemd's hierarchy
//   (the "name=systemd" line where there is one, else the unified "0::"
//   line), slices skipped, when that unit is "session-<id>.scope" and <id> is
//   letters and digits. Anything else is no session.
// - The user unit is the first unit below the slices under "user@<uid>.service"
//   in that same path; anything else is no user unit.
// - A session's state is the STATE= line of logind's record of the session,
//   /run/systemd/sessions/<id>; no record is no such session.
// - Each reads its one file once, and nothing else.
#ifndef LUMORA_PLATFORM_KERNEL_CGROUP_SESSION_H
#define LUMORA_PLATFORM_KERNEL_CGROUP_SESSION_H

#include <string>
#include <sys/types.h>

namespace platform {
namespace kernel {

// The session named by the text of a cgroup file; empty for none.
std::string sessionOfCgroupText(const std::string& text);

// The user unit named by the text of a cgroup file; empty for none.
std::string userUnitOfCgroupText(const std::string& text);

// The shapes of sd_pid_get_user_unit(3) and sd_session_get_state(3): -ENODATA
// when the process runs in no user unit, -ENXIO when there is no session of
// that id (or the id is not one logind gives).
int cgroupUserUnit(pid_t pid, char** unit);
int logindSessionState(const char* session, char** state);

// The shape of sd_pid_get_session(3), for the door's table: 0 and the
// session in `session` (release it with free), or a negative errno: -ENODATA
// when the process is in no session, -ESRCH when there is no such process.
int cgroupSession(pid_t pid, char** session);

} // namespace kernel
} // namespace platform

#endif
