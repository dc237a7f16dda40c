// The restart policy of supervised items (PlatformRestartPolicy.h).
#include "PlatformRestartPolicy.h"

#include <algorithm>
#include <string.h>
#include <sys/wait.h>

namespace platform {

// Words for a wait status: exit(3) gives "exited with status 3", and a death by SIGTERM gives
// "killed by SIGTERM", since sigabbrev_np returns the name without its "SIG" prefix; a signal
// without a name is given by number.
std::string endWords(int status) {
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return name != nullptr ? "killed by SIG" + std::string(name)
                               : "killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "ended with wait status " + std::to_string(status);
}

RestartDecision decideRestart(const std::vector<RunEnd>& ends, long long lastStart) {
    RestartDecision decision;
    if (ends.empty())
        return decision;
    const RunEnd& last = ends.back();
    // An empty list, or a last run that exited with status 0, leaves the decision as
    // default-constructed, with no restart.
    if (WIFEXITED(last.status) && WEXITSTATUS(last.status) == 0)
        return decision;
    // Counts the ends less than kRestartWindowSeconds before the last end, measured back from the
    // last end's time.
    int recent = 0;
    for (const RunEnd& end : ends)
        if (last.time - end.time < kRestartWindowSeconds)
            ++recent;
    if (recent >= kRestartEndsLimit) {
        decision.kind = RestartDecision::giveUp;
        decision.why = "gave up after " + std::to_string(kRestartEndsLimit) + " ends within " +
                       std::to_string(kRestartWindowSeconds) +
                       " s; the last: " + endWords(last.status);
        return decision;
    }
    decision.kind = RestartDecision::restart;
    // The restart comes no sooner than the last end, nor sooner than kRestartSpacingSeconds after
    // the last start: a start at 100, spacing 10 and end at 103 give 110.
    decision.at = std::max(last.time, lastStart + kRestartSpacingSeconds);
    return decision;
}

} // namespace platform
