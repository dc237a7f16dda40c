// Early exits of real child processes: which are reported, with what status,
// and how a watching child hands its status back; that the watches wake for
// the exit (pidfds) and still report on a kernel without them.
#include "PlatformEarlyExits.h"
#include "PlatformKernelTesting.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

pid_t childThat(int code) {
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(code);
    return child;
}

TEST(EarlyExits, ExitsOfWatchedChildrenAreReportedWithTheirStatus) {
    std::map<pid_t, int> reported;
    int reports = 0;
    platform::EarlyExitWatch watch([&](const std::vector<platform::EarlyExit>& exits) {
        ++reports;
        for (const platform::EarlyExit& exit : exits)
            reported[exit.pid] = exit.status;
    });
    const pid_t three = childThat(3), zero = childThat(0);
    ASSERT_GT(three, 0);
    ASSERT_GT(zero, 0);
    watch.started(three);
    watch.started(zero);
    const pid_t unwatched = childThat(7);
    ASSERT_GT(unwatched, 0);
    watch.watch();
    ASSERT_EQ(reported.count(three), 1u);
    ASSERT_EQ(reported.count(zero), 1u);
    EXPECT_TRUE(WIFEXITED(reported[three]) && WEXITSTATUS(reported[three]) == 3);
    EXPECT_TRUE(WIFEXITED(reported[zero]) && WEXITSTATUS(reported[zero]) == 0);
    EXPECT_EQ(reported.count(unwatched), 0u) << "a child nobody watches is reaped, not reported";
    EXPECT_GE(reports, 1);
}

TEST(EarlyExits, AKilledChildIsReportedWithItsSignal) {
    std::vector<platform::EarlyExit> seen;
    platform::EarlyExitWatch watch(
        [&](const std::vector<platform::EarlyExit>& exits) { seen = exits; });
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    watch.started(child);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    watch.watch();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(WIFSIGNALED(seen[0].status) && WTERMSIG(seen[0].status) == SIGKILL);
    EXPECT_GT(seen[0].time, 0);
}

TEST(EarlyExits, AWatchingChildHandsItsStatusToItsParent) {
    platform::WatchingChild watched;
    platform::WatchingChild::Role role = watched.begin("lumora-test-watch");
    ASSERT_NE(role, platform::WatchingChild::alone);
    if (role == platform::WatchingChild::child)
        watched.finish(5, [] {}); // ends the child
    EXPECT_EQ(watched.role(), platform::WatchingChild::parent);
    EXPECT_EQ(watched.waitForChild(), 5);
    int status = 0;
    while (::waitpid(-1, &status, 0) > 0) {
    }
}

TEST(EarlyExits, AloneTheStatusIsReturnedAndNothingRuns) {
    platform::WatchingChild alone;
    bool ran = false;
    EXPECT_EQ(alone.finish(3, [&] { ran = true; }), 3);
    EXPECT_FALSE(ran);
}

// What pidfd_open answers in a case (0: it works).
int pidfdOpenError = 0;

int pidfdOpenAsTheCaseSays(pid_t pid, unsigned flags) {
    if (pidfdOpenError == 0)
        return platform::kernel::defaultTable().pidfd_open(pid, flags);
    errno = pidfdOpenError;
    return -1;
}

// The watched process ends only once the watch waits: the first wait (a
// poll or a step) closes `releaseOnWait`, which the process reads until
// then, or kills `killOnWait`.
int releaseOnWait = -1;
pid_t killOnWait = 0;
// What the watch did: the first poll's descriptors and timeout, the steps.
nfds_t firstPollCount = 0;
int firstPollTimeout = -1;
int steps = 0;
// Whether the watch may sleep in steps; a watcher that does where it should
// not ends at once without a report.
bool mayStep = true;

void endTheWatched() {
    if (releaseOnWait >= 0)
        ::close(releaseOnWait);
    releaseOnWait = -1;
    if (killOnWait > 0)
        ::kill(killOnWait, SIGKILL);
    killOnWait = 0;
}

int pollThatEndsTheWatched(struct pollfd* fds, nfds_t count, int timeout) {
    if (firstPollTimeout < 0) {
        firstPollCount = count;
        firstPollTimeout = timeout;
    }
    endTheWatched();
    return platform::kernel::defaultTable().poll(fds, count, timeout);
}

int stepThatEndsTheWatched(const struct timespec* duration, struct timespec* left) {
    ++steps;
    if (!mayStep)
        ::_exit(9);
    endTheWatched();
    return platform::kernel::defaultTable().nanosleep(duration, left);
}

// A case of the watches: how the kernel answers their calls.
struct WaitCase {
    int pidfdOpenError;  // what pidfd_open answers (0: it works)
    int closeRangeError; // what close_range answers (0: it works)
    bool steps;          // whether the watch may sleep in steps
    const char* why;
};

const WaitCase kWaitCases[] = {
    {0, 0, false, "pidfds: the watch sleeps until the exit, never in steps"},
    {ENOSYS, ENOSYS, true, "an old kernel, no pidfd_open nor close_range: still seen, in steps"},
    {EMFILE, 0, true, "no descriptor left for a pidfd: the exit is still seen, in steps"},
};

// The kernel of one case, for the scope of a test.
class CaseKernel {
public:
    explicit CaseKernel(const WaitCase& c)
        : pidfdOpen_(platform::kernel::table().pidfd_open, pidfdOpenAsTheCaseSays),
          closeRange_(platform::kernel::table().close_range,
                      [](unsigned first, unsigned last, int flags) {
                          if (closeRangeError_ == 0)
                              return platform::kernel::defaultTable().close_range(first, last,
                                                                                  flags);
                          errno = closeRangeError_;
                          return -1;
                      }),
          poll_(platform::kernel::table().poll, pollThatEndsTheWatched),
          step_(platform::kernel::table().nanosleep, stepThatEndsTheWatched) {
        pidfdOpenError = c.pidfdOpenError;
        closeRangeError_ = c.closeRangeError;
        mayStep = c.steps;
        firstPollCount = 0;
        firstPollTimeout = -1;
        steps = 0;
    }

private:
    static int closeRangeError_;
    platform::kernel::ScopedKernelEntry<decltype(platform::kernel::Table::pidfd_open)> pidfdOpen_;
    platform::kernel::ScopedKernelEntry<decltype(platform::kernel::Table::close_range)> closeRange_;
    platform::kernel::ScopedKernelEntry<decltype(platform::kernel::Table::poll)> poll_;
    platform::kernel::ScopedKernelEntry<decltype(platform::kernel::Table::nanosleep)> step_;
};
int CaseKernel::closeRangeError_ = 0;

TEST(EarlyExits, TheWatchOfChildrenWakesForTheirExit) {
    for (const WaitCase& c : kWaitCases) {
        SCOPED_TRACE(c.why);
        CaseKernel kernel(c);
        std::vector<platform::EarlyExit> seen;
        platform::EarlyExitWatch watch([&](const std::vector<platform::EarlyExit>& exits) {
            seen.insert(seen.end(), exits.begin(), exits.end());
        });
        int release[2];
        ASSERT_EQ(::pipe(release), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(release[1]);
            char byte;
            while (::read(release[0], &byte, 1) > 0) {
            }
            ::_exit(4);
        }
        ::close(release[0]);
        releaseOnWait = release[1];
        watch.started(child);
        watch.watch();
        endTheWatched();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].pid, child);
        EXPECT_TRUE(WIFEXITED(seen[0].status) && WEXITSTATUS(seen[0].status) == 4);
        if (!c.steps) {
            EXPECT_EQ(steps, 0);
            // Asleep on the child's pidfd until its exit or the end of its
            // window, not for a step.
            EXPECT_EQ(firstPollCount, 1u);
            EXPECT_GT(firstPollTimeout, 1000);
        }
    }
}

// The descriptors open in this process above standard error.
int openDescriptorsAbove2() {
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    while (struct dirent* entry = ::readdir(folder))
        if (std::atoi(entry->d_name) > 2)
            ++count;
    ::closedir(folder);
    return count - 1; // the listing's own
}

TEST(EarlyExits, TheWatcherOfAReplacedProcessWakesForItsEnd) {
    for (const WaitCase& c : kWaitCases) {
        SCOPED_TRACE(c.why);
        TempFolder temp;
        const std::string fifo = temp / "exits";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Open before the watcher starts, so that it must close it.
        int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        pid_t process = ::fork();
        ASSERT_GE(process, 0);
        if (process == 0) {
            ::pause();
            ::_exit(0);
        }
        CaseKernel kernel(c);
        // Killed by the watcher's first wait, in the watcher.
        killOnWait = process;
        ASSERT_TRUE(platform::watchReplacedProcess(process, [&](const platform::EarlyExit& exit) {
            // In the watcher: what it saw, and what it holds of its caller.
            const std::string line =
                std::to_string(exit.status) + " " + std::to_string(openDescriptorsAbove2()) + "\n";
            int writer = ::open(fifo.c_str(), O_WRONLY);
            if (writer >= 0 && ::write(writer, line.data(), line.size()) > 0)
                ::close(writer);
        }));
        killOnWait = 0;
        // Not a time limit on the watch: only a bound on how long a watcher
        // that never reports can hold the test.
        struct pollfd ready = {reader, POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 30000), 1) << "no report from the watcher";
        char buffer[64] = {};
        EXPECT_GT(::read(reader, buffer, sizeof buffer - 1), 0);
        ::close(reader);
        ::kill(process, SIGKILL);
        int status = 0, open = -1;
        EXPECT_EQ(std::sscanf(buffer, "%d %d", &status, &open), 2);
        // Not reaped until now: the watcher read the status of the zombie.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << buffer;
        EXPECT_EQ(open, 0) << "the watcher keeps descriptors of its caller";
        int reaped = 0;
        EXPECT_EQ(::waitpid(process, &reaped, 0), process);
    }
}

TEST(EarlyExits, AProcessThatIsGoneIsNotWatched) {
    pid_t child = childThat(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    bool reported = false;
    EXPECT_FALSE(platform::watchReplacedProcess(
        child, [&](const platform::EarlyExit&) { reported = true; }));
    EXPECT_FALSE(reported);
}

} // namespace
