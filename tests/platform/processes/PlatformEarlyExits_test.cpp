// Early exits of real child processes: which are reported, with what status,
// and how a watching child hands its status back.
#include "PlatformEarlyExits.h"

#include <gtest/gtest.h>

#include <map>
#include <signal.h>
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
