// The supervision of keep-alive login items outside systemd: one process per
// login, the first start of a keep-alive item, stays as the parent of every
// keep-alive item of that login, waits for their ends on their pidfds, and
// starts each again as the restart policy says (PlatformRestartPolicy.h),
// until the login ends. Later starts hand their item to it and end.
//
// Guarantees:
// - Every start of an item gets the same executable, environment, output,
//   error and working folder as its first.
// - One supervisor per login (its socket in the user's runtime folder);
//   where none can be reached or made, the start supervises its own item.
// - It waits on events (the items' pidfds, its socket, changes of the
//   user's runtime folder), never polls; the only timed wait is the spacing
//   between starts. It ends when the login ends or nothing is left to
//   supervise.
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

// Starts `item` under the supervision of its login, with `started` called
// with the process of its first start. Handed to the login's supervisor, it
// returns noErr as soon as that started it; when this process becomes the
// supervisor, it returns noErr once the login ends or nothing is left to
// supervise. When the first start fails, returns its result code with the
// errno in `number`.
OSErr superviseItem(const SupervisedItem& item, const std::function<void(pid_t)>& started,
                    int& number);

} // namespace platform

#endif
