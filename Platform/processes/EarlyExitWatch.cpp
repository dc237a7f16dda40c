// The watch of this process's children for early exits (PlatformEarlyExits.h).
#include "PlatformEarlyExits.h"

#include "../kernel/Kernel.h"

#include <sys/wait.h>

#include <algorithm>

namespace platform {

namespace {

long long monotonicNow() {
    kernel::Result<long long> clock = kernel::monotonicMilliseconds();
    return clock.ok() ? clock.value : 0;
}

} // namespace

void EarlyExitWatch::started(pid_t pid) {
    watched_.push_back(Watched{pid, monotonicNow() + kEarlyExitSeconds * 1000LL});
}

void EarlyExitWatch::reap() {
    for (;;) {
        int status = 0;
        kernel::Result<pid_t> ended = kernel::waitpid(-1, status, WNOHANG);
        if (!ended.ok() || ended.value <= 0)
            return;
        auto it = std::find_if(watched_.begin(), watched_.end(),
                               [&](const Watched& w) { return w.pid == ended.value; });
        if (it == watched_.end())
            continue;
        kernel::Result<long long> clock = kernel::monotonicMilliseconds();
        if (clock.ok() && clock.value <= it->deadline) {
            kernel::Result<long long> seconds = kernel::wallClockSeconds();
            pending_.push_back(EarlyExit{it->pid, status, seconds.ok() ? seconds.value : 0});
        }
        watched_.erase(it);
    }
}

void EarlyExitWatch::report() {
    if (!pending_.empty() && report_)
        report_(pending_);
    pending_.clear();
    reported_ = monotonicNow();
}

void EarlyExitWatch::watch() {
    report();
    for (;;) {
        reap();
        kernel::Result<long long> clock = kernel::monotonicMilliseconds();
        if (!clock.ok())
            break;
        if (!pending_.empty() && clock.value - reported_ >= kExitReportMilliseconds)
            report();
        watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                      [&](const Watched& w) { return clock.value > w.deadline; }),
                       watched_.end());
        if (watched_.empty())
            break;
        kernel::nanosleep(20);
    }
    report();
}

} // namespace platform
