// The wait of a login item before it starts, on a clock of the test's own:
// the kernel's monotonic clock reads what the test says, and a sleep moves
// it on, so every wait is seen as the sleeps it makes.
#include "PlatformLoginWait.h"

#include "PlatformKernelTesting.h"
#include "ScopedVariable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

namespace {

using platform::LoginItemOptions;
using platform::kernel::ScopedKernelEntry;
using platform::kernel::table;

// The test's clock in milliseconds, and the sleeps asked of it.
long long clockNow = 0;
std::vector<long long> sleeps;
// How far the next sleep gets before a signal ends it (-1: all the way).
long long cutAfter = -1;

int readClock(clockid_t, struct timespec* now) {
    now->tv_sec = static_cast<time_t>(clockNow / 1000);
    now->tv_nsec = static_cast<long>(clockNow % 1000) * 1000000L;
    return 0;
}

int sleepOnClock(const struct timespec* duration, struct timespec*) {
    const long long asked = duration->tv_sec * 1000LL + duration->tv_nsec / 1000000L;
    sleeps.push_back(asked);
    if (cutAfter >= 0) {
        clockNow += cutAfter;
        cutAfter = -1;
        errno = EINTR;
        return -1;
    }
    clockNow += asked;
    return 0;
}

class LoginWait : public ::testing::Test {
protected:
    LoginWait()
        : clock(table().clock_gettime, readClock), sleep(table().nanosleep, sleepOnClock),
          // Nowhere a tray could appear: a bus that is not there, no display.
          bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp / "no-bus")),
          display("DISPLAY", std::nullopt) {
        clockNow = 100000;
        sleeps.clear();
        cutAfter = -1;
    }

    static LoginItemOptions options(int delay, bool afterTray) {
        LoginItemOptions o;
        o.delay = delay;
        o.afterTray = afterTray;
        return o;
    }

    TempFolder temp;
    ScopedKernelEntry<int (*)(clockid_t, struct timespec*)> clock;
    ScopedKernelEntry<int (*)(const struct timespec*, struct timespec*)> sleep;
    ScopedVariable bus, display;
};

// The wait counts from the login's beginning, so a late start waits only
// for what is left, and one sleep covers it.
TEST_F(LoginWait, ADelayIsOneSleepUntilItsEndAfterTheLogin) {
    struct Row {
        int delay;
        long long began;              // the login's beginning on the clock
        long long cut;                // a signal ends the first sleep after this (-1: none)
        std::vector<long long> slept; // the sleeps asked for
        std::string words;
        const char* why;
    } rows[] = {
        {12, 100000, -1, {12000}, "waited 12 s for its delay", "the login just began"},
        {12, 97000, -1, {9000}, "waited 9 s for its delay", "a start that came 3 s late"},
        {2, 90000, -1, {}, "", "a runner that already waited: no second wait"},
        {5,
         100000,
         2000,
         {5000, 3000},
         "waited 5 s for its delay",
         "a signal ends the sleep early: only what is left is slept"},
        {1, 99800, -1, {800}, "waited 1 s for its delay", "rounded to the nearest second"},
        {1,
         99200,
         -1,
         {200},
         "waited less than a second for its delay",
         "what rounds to none is said so"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        clockNow = 100000;
        sleeps.clear();
        cutAfter = row.cut;
        const LoginItemOptions o = options(row.delay, false);
        EXPECT_EQ(platform::hasWaitAhead(o, row.began, clockNow), !row.slept.empty());
        EXPECT_EQ(platform::waitBeforeStart(o, row.began), row.words);
        EXPECT_EQ(sleeps, row.slept);
        EXPECT_EQ(clockNow, std::max<long long>(100000, row.began + row.delay * 1000LL))
            << "it starts at the delay's end";
    }
}

// A tray that does not come within its patience of the login's beginning
// holds the item no longer, and the history is told so.
TEST_F(LoginWait, NoTrayWithinItsPatienceStartsItAnyway) {
    const long long began = clockNow - (platform::kTrayPatienceSeconds * 1000LL + 1000);
    const LoginItemOptions both = options(5, true);
    EXPECT_TRUE(platform::hasWaitAhead(both, began, clockNow)) << "a tray is always looked for";
    EXPECT_EQ(platform::waitAheadWords(both, began, clockNow),
              "a tray, at most until 30 s after the login's beginning")
        << "its delay is over";
    EXPECT_EQ(platform::waitBeforeStart(both, began),
              "no tray within 30 s of the login: started anyway");
    EXPECT_TRUE(sleeps.empty()) << "nothing left to sleep for";
}

// What a start that waits for nothing (a dry run) says it would wait for.
TEST_F(LoginWait, WhatAWaitWouldBeInWords) {
    struct Row {
        LoginItemOptions options;
        long long began;
        const char* words;
        const char* why;
    } rows[] = {
        {options(0, false), 100000, "", "no options"},
        {options(10, false), 99000, "its delay, 10 s after the login's beginning (9 s from now)",
         "a delay partly over"},
        {options(10, true), 100000,
         "its delay, 10 s after the login's beginning (10 s from now), then a tray, at most "
         "until 30 s after the login's beginning",
         "the delay first, then the tray"},
        {options(0, true), 100000, "a tray, at most until 30 s after the login's beginning",
         "a tray alone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(platform::waitAheadWords(row.options, row.began, clockNow), row.words);
        EXPECT_EQ(platform::hasWaitAhead(row.options, row.began, clockNow), row.words[0] != '\0');
    }
    EXPECT_TRUE(sleeps.empty()) << "saying it waits for nothing";
}

} // namespace
