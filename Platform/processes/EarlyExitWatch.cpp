// The watch of this process's children for early exits (PlatformEarlyExits.h).
//
// It waits on the children's pidfds, all in one poll(2) whose timeout is the
// next deadline or report, so it wakes for an exit and not otherwise. Pidfds
// rather than SIGCHLD through a signalfd: that signal would have to stay
// blocked in this whole process, and a blocked mask is handed on to every
// program started meanwhile; a pidfd changes nothing of a child. A child
// whose pidfd cannot be had (a kernel before Linux 5.3, no descriptor left)
// is looked at in steps of kStepMilliseconds instead.
#include "PlatformEarlyExits.h"

#include "../kernel/Kernel.h"

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>

namespace platform {

namespace {

// How often a child without a pidfd is looked at.
const long long kStepMilliseconds = 20;

long long monotonicNow() {
    kernel::Result<long long> clock = kernel::monotonicMilliseconds();
    return clock.ok() ? clock.value : 0;
}

} // namespace

EarlyExitWatch::~EarlyExitWatch() {
    forget([](const Watched&) { return true; });
}

template <typename Done> void EarlyExitWatch::forget(Done done) {
    auto gone = std::stable_partition(watched_.begin(), watched_.end(),
                                      [&](const Watched& w) { return !done(w); });
    for (auto it = gone; it != watched_.end(); ++it)
        if (it->pidfd >= 0)
            kernel::close(it->pidfd);
    watched_.erase(gone, watched_.end());
}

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
        forget([&](const Watched& w) { return w.pid == ended.value; });
    }
}

void EarlyExitWatch::report() {
    if (!pending_.empty() && report_)
        report_(pending_);
    pending_.clear();
    reported_ = monotonicNow();
}

void EarlyExitWatch::openPidfds() {
    // A watched child is not reaped yet, so its pid is still its own.
    for (Watched& w : watched_)
        if (w.pidfd < 0 && !w.waitsInSteps) {
            kernel::Result<int> pidfd = kernel::pidfdOpen(w.pid);
            w.waitsInSteps = !pidfd.ok();
            if (pidfd.ok())
                w.pidfd = pidfd.value;
        }
}

void EarlyExitWatch::waitForEvent(long long now) {
    long long until = LLONG_MAX;
    std::vector<struct pollfd> fds;
    for (const Watched& w : watched_) {
        until = std::min(until, w.deadline + 1);
        if (w.waitsInSteps)
            until = std::min(until, now + kStepMilliseconds);
        else
            fds.push_back(pollfd{w.pidfd, POLLIN, 0});
    }
    if (!pending_.empty())
        until = std::min(until, reported_ + kExitReportMilliseconds);
    const long long timeout = std::max(0LL, std::min<long long>(until - now, INT_MAX));
    if (!kernel::poll(fds.data(), fds.size(), static_cast<int>(timeout)).ok())
        // Not waited: a short step, so that a failing poll is no busy loop.
        kernel::nanosleep(kStepMilliseconds);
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
        forget([&](const Watched& w) { return clock.value > w.deadline; });
        if (watched_.empty())
            break;
        openPidfds();
        waitForEvent(clock.value);
    }
    report();
}

} // namespace platform
