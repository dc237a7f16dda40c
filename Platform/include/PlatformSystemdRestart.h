// A keep-alive item restarted by systemd's user manager: under systemd the
// unit its autostart entry became restarts it (the kit's drop-in beside the
// entry asks for that), and each restart comes through the kit's start path
// again, after the first start of the login was already recorded.
//
// Guarantees:
// - Only a start inside the very unit made of the item's own entry counts as
//   systemd's restart: another entry's unit, or a start outside systemd,
//   never does.
// - A restart is kept in the runs (PlatformItemRuns.h) as one more start of
//   the login's run, so the status says how often it came back.
// - A call that can fail returns false and, on failure only, writes the
//   reason into its last parameter `why` when that is not null.
#ifndef LUMORA_PLATFORM_SYSTEMD_RESTART_H
#define LUMORA_PLATFORM_SYSTEMD_RESTART_H

#include <string>
#include <sys/types.h>

namespace platform {

// The words of the history for a start that systemd's restart made ("how"
// of its events).
extern const char kSystemdRestartHow[]; // "systemd restart"

// Whether this process runs in the unit systemd's autostart generator made
// of the autostart entry at `entryFile` (INVOCATION_ID set and the unit of
// this process named after that entry).
bool runsInUnitOfEntry(const std::string& entryFile);

// Records that the process `pid` runs the item at `path` again for the login
// `login`: the run kept for that login counts one restart more (a first
// start is recorded when none is kept). False, with `why`, when it cannot.
bool recordSystemdRestart(const std::string& path, pid_t pid, const std::string& login,
                          std::string* why = nullptr);

} // namespace platform

#endif
