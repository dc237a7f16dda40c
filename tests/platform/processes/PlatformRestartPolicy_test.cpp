// The restart policy of supervised items, as a table of the ends seen and
// the clock: no process runs and nothing sleeps.
#include "PlatformRestartPolicy.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using platform::RestartDecision;
using platform::RunEnd;

// A normal exit is encoded as a wait status with the code in bits 8 to 15, so exitedWith(3) gives
// 768.
int exitedWith(int code) {
    return code << 8;
}
// A death by signal is encoded as a wait status whose low bits hold the signal number and whose
// high byte is zero.
int killedBy(int signal) {
    return signal;
}

TEST(RestartPolicy, DecidesFromTheEndsAndTheClock) {
    // Each row gives the ends seen so far as (time, wait status) pairs, the time of the last
    // start, and the expected decision. Times are in seconds: in the SIGKILL row an end at 102
    // after a start at 100 restarts at 100 + 10 = 110.
    struct Row {
        std::vector<RunEnd> ends;
        long long lastStart;
        RestartDecision::Kind kind;
        long long at;    // restart: when
        const char* why; // giveUp: the reason
        const char* reason;
    } rows[] = {
        {{{100, exitedWith(0)}},
         50,
         RestartDecision::finished,
         0,
         "",
         "status 0 finished: it is not started again"},
        {{{100, exitedWith(3)}},
         50,
         RestartDecision::restart,
         100,
         "",
         "a non-zero status restarts at once when the last start is long past"},
        {{{100, killedBy(SIGSEGV)}}, 50, RestartDecision::restart, 100, "", "a crash restarts"},
        {{{102, killedBy(SIGKILL)}},
         100,
         RestartDecision::restart,
         110,
         "",
         "an end 2 s after its start waits for 10 s after that start"},
        {{{10, exitedWith(1)}, {20, exitedWith(1)}, {30, exitedWith(1)}, {40, exitedWith(1)}},
         30,
         RestartDecision::restart,
         40,
         "",
         "four ends within a minute still restart"},
        {{{10, exitedWith(1)},
          {20, exitedWith(1)},
          {30, exitedWith(1)},
          {40, exitedWith(1)},
          {50, killedBy(SIGSEGV)}},
         40,
         RestartDecision::giveUp,
         0,
         "gave up after 5 ends within 60 s; the last: killed by SIGSEGV",
         "the fifth end within 60 s gives up"},
        {{{0, exitedWith(1)},
          {100, exitedWith(1)},
          {200, exitedWith(1)},
          {300, exitedWith(1)},
          {400, exitedWith(1)}},
         390,
         RestartDecision::restart,
         400,
         "",
         "five ends spread over minutes keep restarting"},
        {{{10, exitedWith(1)},
          {20, exitedWith(1)},
          {30, exitedWith(1)},
          {40, exitedWith(1)},
          {50, exitedWith(0)}},
         40,
         RestartDecision::finished,
         0,
         "",
         "a clean exit is never given up on: it finished"},
    };
    // The rows together expect a restart no earlier than the last end and no earlier than 10 s
    // after the last start. For example, max(40, 30 + 10) = 40, and five ends over 40 s give up
    // while five over 400 s do not.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        RestartDecision decision = platform::decideRestart(row.ends, row.lastStart);
        EXPECT_EQ(decision.kind, row.kind);
        // `at` means something only for a restart, so it is checked only on those rows.
        if (row.kind == RestartDecision::restart) {
            EXPECT_EQ(decision.at, row.at);
        }
        // `why` is compared on every row, so rows other than give-up expect an empty reason.
        EXPECT_EQ(decision.why, row.why);
    }
}

TEST(RestartPolicy, SaysHowARunEnded) {
    // exitedWith(3) is the status 768, which is put into words as status 3.
    EXPECT_EQ(platform::endWords(exitedWith(3)), "exited with status 3");
    EXPECT_EQ(platform::endWords(killedBy(SIGSEGV)), "killed by SIGSEGV");
    EXPECT_EQ(platform::endWords(killedBy(SIGTERM)), "killed by SIGTERM");
}

} // namespace
