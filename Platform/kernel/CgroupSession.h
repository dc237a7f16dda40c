// logind's session of a process, found as sd-login finds it, without loading
// libsystemd for it (every start of an item asks).
//
// Guarantees:
// - The session is the unit of the process's cgroup in systemd's hierarchy
//   (the "name=systemd" line where there is one, else the unified "0::"
//   line), slices skipped, when that unit is "session-<id>.scope" and <id> is
//   letters and digits. Anything else is no session.
// - It reads /proc/<pid>/cgroup (pid 0: this process) once, and nothing else.
#ifndef LUMORA_PLATFORM_KERNEL_CGROUP_SESSION_H
#define LUMORA_PLATFORM_KERNEL_CGROUP_SESSION_H

#include <string>
#include <sys/types.h>

namespace platform {
namespace kernel {

// The session named by the text of a cgroup file; empty for none.
std::string sessionOfCgroupText(const std::string& text);

// The shape of sd_pid_get_session(3), for the door's table: 0 and the
// session in `session` (release it with free), or a negative errno: -ENODATA
// when the process is in no session, -ESRCH when there is no such process.
int cgroupSession(pid_t pid, char** session);

} // namespace kernel
} // namespace platform

#endif
