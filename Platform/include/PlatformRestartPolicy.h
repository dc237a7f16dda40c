// When a supervised login item is started again: the one policy of the
// kit's supervision of keep-alive items, a pure function of the ends seen
// and the clock, so that it is the same wherever it is asked.
//
// Guarantees:
// - An item that ends with status 0 is not started again: it finished.
// - An item ended by a signal or a non-zero status is started again, at
//   least kRestartSpacingSeconds after its previous start.
// - After kRestartEndsLimit ends within kRestartWindowSeconds, it is given
//   up (until the next login), with the reason in words.
// - Pure functions: no call reaches the system; they may be called from
//   several threads.
#ifndef LUMORA_PLATFORM_RESTART_POLICY_H
#define LUMORA_PLATFORM_RESTART_POLICY_H

#include <string>
#include <vector>

namespace platform {

constexpr long long kRestartSpacingSeconds = 10;
constexpr int kRestartEndsLimit = 5;
constexpr long long kRestartWindowSeconds = 60;

// One end of a supervised run: when (seconds on a clock that only goes
// forward) and its wait status (waitpid(2)).
struct RunEnd {
    long long time = 0;
    int status = 0;
};

struct RestartDecision {
    enum Kind {
        finished, // ended with status 0: not started again
        restart,  // started again at `at`
        giveUp,   // not started again in this login; `why` says why
    };
    Kind kind = finished;
    long long at = 0;
    std::string why;
};

// What to do after the last of `ends` (oldest first, at least one), when
// the run before it was started at `lastStart`.
RestartDecision decideRestart(const std::vector<RunEnd>& ends, long long lastStart);

// The wait status `status` in words: "exited with status 3", "killed by
// SIGSEGV".
std::string endWords(int status);

} // namespace platform

#endif
