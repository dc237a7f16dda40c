// A keep-alive item restarted by systemd's user manager
// (PlatformSystemdRestart.h).
#include "PlatformSystemdRestart.h"

#include "PlatformItemRuns.h"

#include "../kernel/Kernel.h"
#include "GeneratedUnit.h"

#include <cstdlib>

namespace platform {

const char kSystemdRestartHow[] = "systemd restart";

bool runsInUnitOfEntry(const std::string& entryFile) {
    // systemd sets INVOCATION_ID for the processes it runs as a unit, so without it this process
    // cannot be in the entry's unit.
    const char* invocation = std::getenv("INVOCATION_ID");
    if (invocation == nullptr || invocation[0] == '\0' || entryFile.empty())
        return false;
    kernel::Result<std::string> unit = kernel::userUnitOf(0);
    return unit.ok() && unit.value == systemd::generatedUnitOfEntry(entryFile);
}

bool recordSystemdRestart(const std::string& path, pid_t pid, const std::string& login,
                          std::string* why) {
    // With no run recorded for this path and login, the restart is recorded as a first start.
    ItemRun run;
    if (!runOfLogin(path, login, run))
        return recordItemStart(path, pid, login, why);
    // The run is a local copy, so when the process cannot be read nothing is written.
    if (!processStartTicks(pid, run.startTicks)) {
        if (why)
            *why = "process " + std::to_string(pid) + " cannot be seen";
        return false;
    }
    run.pid = pid;
    // The existing run keeps its record and is moved to the new process, with its restart count
    // raised by one.
    ++run.restarts;
    return recordItemRun(run, why);
}

} // namespace platform
