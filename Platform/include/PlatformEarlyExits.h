// Early exits: which of the processes a program started ended within their
// first seconds, and how. The kit's login starter watches the items it
// starts with these, and records what they report (PlatformLoginHistory.h).
//
// Guarantees:
// - A watch holds nothing of its caller while it waits: no lock, no file,
//   and (for the watchers that stay behind) no descriptor of the caller.
// - An exit is reported only when it came within kEarlyExitSeconds of the
//   start, with the wait status when it can still be read; every watch ends
//   after kEarlyExitSeconds.
// - Exits are handed back as plain values (EarlyExit) to the caller's own
//   function; nothing here writes a file.
// - Every call goes through the layer's door to the kernel. Meant for one
//   thread: a watch reaps this process's children.
#ifndef LUMORA_PLATFORM_EARLY_EXITS_H
#define LUMORA_PLATFORM_EARLY_EXITS_H

#include "PlatformTypes.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// How long after its start a process's exit counts as an early one.
constexpr int kEarlyExitSeconds = 5;

// One early exit.
struct EarlyExit {
    pid_t pid = 0;
    // The wait status (waitpid(2)), or -1 when only the end is known.
    int status = -1;
    long long time = 0; // when it was seen, in seconds since the epoch
};

// Watches children this process started: reaps its children for
// kEarlyExitSeconds after the last start and hands the early exits of the
// watched ones to `report`, several together, at most every
// kExitReportMilliseconds while watching and once at its end, so that many
// short processes do not cost a report each.
class EarlyExitWatch {
public:
    using Report = std::function<void(const std::vector<EarlyExit>&)>;
    explicit EarlyExitWatch(Report report = Report()) : report_(std::move(report)) {}
    ~EarlyExitWatch();
    EarlyExitWatch(const EarlyExitWatch&) = delete;
    EarlyExitWatch& operator=(const EarlyExitWatch&) = delete;

    // Watches the child `pid`, started just now.
    void started(pid_t pid);
    // Reaps the children that have ended, without waiting, noting the exits
    // of watched ones (reported later, by watch()).
    void reap();
    // Waits until every watched start is kEarlyExitSeconds old, reporting
    // the exits; returns when none is left to watch and every exit is
    // reported. It sleeps until a watched child ends, a start comes of age
    // or a report is due, not in steps (but where the kernel gives no
    // pidfd of a child).
    void watch();

    static constexpr int kExitReportMilliseconds = 250;

private:
    struct Watched {
        pid_t pid;
        long long deadline;        // monotonic milliseconds
        int pidfd = -1;            // owned; readable once the child ends
        bool waitsInSteps = false; // no pidfd could be had: looked at in steps
    };
    void report();
    void openPidfds();
    // Stops watching the children for which `done` holds.
    template <typename Done> void forget(Done done);
    // Sleeps until an event of the watch, `now` being the monotonic time.
    void waitForEvent(long long now);
    Report report_;
    std::vector<Watched> watched_;
    std::vector<EarlyExit> pending_;
    long long reported_ = 0; // monotonic milliseconds of the last report
};

// A run carried out by a forked child that stays behind as the watcher of
// the processes it started: begin() forks; the parent waits in
// waitForChild() for the child's exit status and ends with it, so that
// whoever ran the program sees it end as soon as the work is done. The child
// does the work (the processes it starts are its children), then finish()
// hands the status over, points its standard streams at /dev/null, runs the
// given watch and ends: it holds no lock and no descriptor of its caller
// while it waits. When the fork is refused the caller goes on alone,
// unwatched.
class WatchingChild {
public:
    enum Role { alone, parent, child };
    // Forks; the child is named `name` for process listings.
    Role begin(const char* name);
    Role role() const { return role_; }
    // Parent: the status the child handed over; 1 when it ended without.
    int waitForChild();
    // Child: hands `status` to the parent, then runs `watch` and ends. Alone
    // or parent: returns `status` (nothing is run).
    int finish(int status, const std::function<void()>& watch);

private:
    Role role_ = alone;
    int pipe_ = -1;
};

// Watches the process `pid` (this very process, about to become another
// program by execve) from a detached grandchild that holds no descriptor of
// the caller: when it ends within kEarlyExitSeconds, the grandchild calls
// `report` with its exit (with its status while it can still be read). False
// when the watcher could not be started (nothing is reported then).
bool watchReplacedProcess(pid_t pid, const std::function<void(const EarlyExit&)>& report);

// Replaces this process with `executable` and `environment` (replaceProcess,
// PlatformLaunch.h), watched from a detached grandchild forked first. The
// grandchild learns whether the execve worked from a close-on-exec pipe (end
// of file: it did; the errno: it did not), so nothing counts the process as
// started before it is. The grandchild holds no descriptor (and so no
// lock) of the caller. Once the execve worked, it calls `started`, then
// `ended` when the process ends within kEarlyExitSeconds. When no watcher can be forked, `started`
// is called here before the execve and nothing is watched. Returns only when the execve failed:
// replaceProcess's result code, with its errno in `number`; the watcher then ends, calling neither.
OSErr replaceProcessWatched(const std::string& executable, char* const environment[],
                            const std::function<void()>& started,
                            const std::function<void(const EarlyExit&)>& ended, int& number);

} // namespace platform

#endif
