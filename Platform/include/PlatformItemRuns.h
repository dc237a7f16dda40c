// The runs of login items the kit started, kept per user so that a start
// can tell whether the item already runs, and the status can say since when.
//
// Guarantees:
// - The runs live in $XDG_STATE_HOME/lumora/runs (default
//   ~/.local/state/lumora/runs), beside the history of the last logins and
//   under the same rules: a folder of the user's own that nobody else may
//   write, a file of the user's own that nobody else may write, a lock
//   waited for at most kRunsLockMilliseconds, one write per change. They
//   outlive the runtime folder, as a user's processes may outlive the login.
// - A run is alive only while its process exists with the start time that
//   was recorded: a process id the system gave to another process since is
//   not the run.
// - The file's text is read as a stranger's: a line that is not a run,
//   a field out of range, a file of another owner or mode, too large, or
//   not a regular file, gives no run. It decides nothing by itself; a run
//   only keeps a second copy of the same file from starting.
// - A call that can fail returns false and, on failure only, writes the
//   reason into its last parameter `why` when that is not null.
#ifndef LUMORA_PLATFORM_ITEM_RUNS_H
#define LUMORA_PLATFORM_ITEM_RUNS_H

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

constexpr int kRunsLockMilliseconds = 500;
// The most runs kept; the oldest go first.
constexpr size_t kRunsKept = 256;
constexpr size_t kRunsLimitBytes = 128 * 1024;

// One run of one item.
struct ItemRun {
    std::string path;                  // the item's path
    unsigned long long device = 0;     // the identity of the item's file
    unsigned long long inode = 0;      //
    pid_t pid = 0;                     // the process running it
    unsigned long long startTicks = 0; // its start time (processStartTicks)
    long long since = 0;               // seconds since the epoch of the first start
    int restarts = 0;                  // starts after the first
    bool gaveUp = false;               // the supervision gave up at `login`
    std::string why;                   // when it gave up: why
    std::string login;                 // the login that started it (loginIdentity)
};

// The runs file; empty when no home folder can be found.
std::string itemRunsFile();

// The runs kept, oldest first. A missing file has none; false, with `why`,
// when one is there that cannot be read or is not the user's alone.
bool readItemRuns(std::vector<ItemRun>& runs, std::string* why = nullptr);

// Records `run` in place of the run kept for the same file (device and
// inode), under the lock, in one write. False, with `why`, when it cannot.
bool recordItemRun(const ItemRun& run, std::string* why = nullptr);

// Records that the process `pid` runs the item at `path` from now on, for
// the login `login`, in place of an earlier run of the same file. False,
// with `why`, when the file is not there or the run cannot be kept.
bool recordItemStart(const std::string& path, pid_t pid, const std::string& login,
                     std::string* why = nullptr);

// Why an item whose `run` is alive is not started again: "still running
// since <local time> (process N)".
std::string stillRunningWords(const ItemRun& run);

// The start time of the process `pid`, in clock ticks since boot (field 22 of
// /proc/<pid>/stat). False when there is no such process, it has ended and
// waits to be reaped, or it cannot be read.
bool processStartTicks(pid_t pid, unsigned long long& ticks);

// Whether the process of `run` still runs it: the same pid with the same
// start time.
bool runIsAlive(const ItemRun& run);

// The alive run kept for the file at `path` (the same file by device and
// inode), into `run`. False when there is none, or the file is not there.
bool aliveRunOf(const std::string& path, ItemRun& run);

// What the runs say of the item at `path` now.
struct ItemRunState {
    bool running = false; // `run` is alive
    bool gaveUp = false;  // the supervision gave up on it in the login that goes on
    ItemRun run;          // the run kept for its file, when there is one
};
// Never claims a run it cannot see: a run is reported only when alive, and
// a giving up only while its login goes on (loginGoesOn).
ItemRunState itemRunStateOf(const std::string& path);

// The run of `path` kept for the login `login`, alive or not, into `run`.
bool runOfLogin(const std::string& path, const std::string& login, ItemRun& run);

} // namespace platform

#endif
