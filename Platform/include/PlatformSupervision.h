// The supervision of a keep-alive login item outside systemd: the start
// path stays as the item's parent, waits for its end on its pidfd, and
// starts it again as the restart policy says (PlatformRestartPolicy.h),
// until the login ends.
//
// Guarantees:
// - Every start gets the same executable and environment as the first.
// - It waits on events (the item's pidfd, changes of the user's runtime
//   folder), never polls; the only timed wait is the spacing between starts.
// - Nothing is started again once the login no longer goes on
//   (loginGoesOn, PlatformLoginHistory.h).
// - Each start is kept in the runs (PlatformItemRuns.h), each start again and
//   the giving up in the history of the last logins; a run that cannot be
//   recorded still starts.
#ifndef LUMORA_PLATFORM_SUPERVISION_H
#define LUMORA_PLATFORM_SUPERVISION_H

#include "PlatformTypes.h"

#include <functional>
#include <string>
#include <sys/types.h>

namespace platform {

// The words of the history for what the supervision did ("how" of its
// events).
extern const char kSupervisorHow[]; // "keep-alive"

// One supervised item.
struct SupervisedItem {
    std::string executable;             // as launchableExecutable gives it
    std::string path;                   // the item's path
    char* const* environment = nullptr; // of every start
    std::string login;                  // loginIdentity of the start
};

// Whether this process runs inside the user unit systemd's autostart
// generator made of an entry (INVOCATION_ID set and the unit named
// app-*@autostart.service): systemd then owns the item's restarts.
bool runsInAutostartUnit();

// Starts `item` and supervises it until it finishes (status 0), is given
// up, or the login ends; then returns noErr. When the first start fails,
// returns its result code at once with the errno in `number`. `started` is
// called with the process of each start.
OSErr superviseItem(const SupervisedItem& item, const std::function<void(pid_t)>& started,
                    int& number);

} // namespace platform

#endif
