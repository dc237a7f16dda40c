// The supervision of a keep-alive item (PlatformSupervision.h): the item is
// this process's child; its pidfd and an inotify watch of the user's runtime
// folder are the only things waited on.
#include "PlatformSupervision.h"

#include "PlatformItemRuns.h"
#include "PlatformLaunch.h"
#include "PlatformLoginHistory.h"
#include "PlatformLoginItems.h"
#include "PlatformRestartPolicy.h"

#include "../kernel/Kernel.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

namespace platform {

const char kSupervisorHow[] = "keep-alive";

namespace {

long long wallSeconds() {
    kernel::Result<long long> now = kernel::wallClockSeconds();
    return now.ok() ? now.value : 0;
}

long long clockSeconds() {
    kernel::Result<long long> now = kernel::monotonicMilliseconds();
    return now.ok() ? now.value / 1000 : 0;
}

// Wakes when the user's runtime folder changes (the file naming the login
// replaced or removed, the folder itself going at the last logout).
class LoginChanges {
public:
    LoginChanges() {
        const std::string folder = loginFolder();
        kernel::Result<int> fd = kernel::inotifyInit(IN_CLOEXEC | IN_NONBLOCK);
        if (folder.empty() || !fd.ok())
            return;
        descriptor_ = kernel::Descriptor(fd.value);
        if (kernel::inotifyAddWatch(descriptor_.get(), folder,
                                    IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR))
            descriptor_.close();
    }
    int fd() const { return descriptor_.get(); }
    // Reads what was heard, so that the next wait waits again.
    void drain() {
        char buffer[4096];
        while (descriptor_.valid() && kernel::read(descriptor_.get(), buffer, sizeof buffer).ok())
            ;
    }

private:
    kernel::Descriptor descriptor_;
};

class Supervisor {
public:
    Supervisor(const SupervisedItem& nitem, const std::function<void(pid_t)>& nstarted)
        : item(nitem), started(nstarted) {
        run.path = item.path;
        run.login = item.login;
        struct stat info;
        if (!kernel::stat(item.path.c_str(), info)) {
            run.device = static_cast<unsigned long long>(info.st_dev);
            run.inode = static_cast<unsigned long long>(info.st_ino);
        }
    }

    OSErr start(int& number) {
        pid_t pid = 0;
        OSErr err = startDetached(item.executable, item.environment, pid, &number);
        if (err != noErr)
            return err;
        child = pid;
        kernel::Result<int> pidfd = kernel::pidfdOpen(pid);
        childFd = pidfd.ok() ? kernel::Descriptor(pidfd.value) : kernel::Descriptor();
        lastStart = clockSeconds();
        run.pid = pid;
        run.startTicks = 0;
        processStartTicks(pid, run.startTicks);
        if (run.since == 0)
            run.since = wallSeconds();
        recordRun();
        started(pid);
        return noErr;
    }

    // Waits for the item to end and starts it again as the policy says.
    void supervise() {
        for (;;) {
            int status = 0;
            if (!waitForEnd(status))
                return; // the login ended: the item is left to it
            ends.push_back({clockSeconds(), status});
            // The policy looks at no more ends than it counts.
            if (ends.size() > static_cast<size_t>(kRestartEndsLimit))
                ends.erase(ends.begin());
            RestartDecision decision = decideRestart(ends, lastStart);
            if (decision.kind == RestartDecision::finished)
                return;
            if (decision.kind == RestartDecision::giveUp) {
                run.gaveUp = true;
                run.why = decision.why;
                recordRun();
                note(LoginEvent::skipped, child, -1, decision.why);
                return;
            }
            if (!waitUntil(decision.at) || !loginGoesOn(item.login))
                return;
            int number = 0;
            ++run.restarts;
            OSErr err = start(number);
            if (err != noErr) {
                note(LoginEvent::failed, 0, status, launchFailureReason(err));
                return;
            }
            note(LoginEvent::started, child, status, "the run before: " + endWords(status));
        }
    }

private:
    void recordRun() { recordItemRun(run); }

    void note(LoginEvent::Kind kind, pid_t pid, int status, const std::string& reason) {
        LoginEvent event = loginEventNow(kind, item.login, kSupervisorHow, item.path, pid, reason);
        event.status = status;
        appendLoginEvents({event});
    }

    // Waits for the child's end; false when the login ended first.
    bool waitForEnd(int& status) {
        for (;;) {
            std::vector<struct pollfd> fds;
            fds.push_back(pollfd{childFd.get(), POLLIN, 0});
            if (changes.fd() >= 0)
                fds.push_back(pollfd{changes.fd(), POLLIN, 0});
            // Without a pidfd the end is waited for in waitpid alone.
            if (childFd.valid() && !kernel::poll(fds.data(), fds.size(), -1).ok())
                return reaped(status, 0);
            if (!childFd.valid() || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                return reaped(status, 0);
            changes.drain();
            if (!loginGoesOn(item.login))
                return false;
        }
    }

    bool reaped(int& status, int options) {
        kernel::Result<pid_t> got = kernel::waitpid(child, status, options);
        return got.ok() && got.value == child;
    }

    // Waits until `at` on the clock of the ends; false when the login ended.
    bool waitUntil(long long at) {
        for (;;) {
            long long left = at - clockSeconds();
            if (left <= 0)
                return true;
            struct pollfd fd = {changes.fd(), POLLIN, 0};
            kernel::poll(&fd, changes.fd() >= 0 ? 1 : 0, static_cast<int>(left * 1000));
            if (fd.revents != 0) {
                changes.drain();
                if (!loginGoesOn(item.login))
                    return false;
            }
        }
    }

    const SupervisedItem& item;
    const std::function<void(pid_t)>& started;
    LoginChanges changes;
    ItemRun run;
    pid_t child = 0;
    kernel::Descriptor childFd;
    long long lastStart = 0;
    std::vector<RunEnd> ends;
};

} // namespace

bool runsInAutostartUnit() {
    const char* invocation = std::getenv("INVOCATION_ID");
    if (invocation == nullptr || invocation[0] == '\0')
        return false;
    kernel::Result<std::string> unit = kernel::userUnitOf(0);
    const std::string prefix = "app-", suffix = "@autostart.service";
    return unit.ok() && unit.value.size() > prefix.size() + suffix.size() &&
           unit.value.compare(0, prefix.size(), prefix) == 0 &&
           unit.value.compare(unit.value.size() - suffix.size(), suffix.size(), suffix) == 0;
}

OSErr superviseItem(const SupervisedItem& item, const std::function<void(pid_t)>& started,
                    int& number) {
    Supervisor supervisor(item, started);
    OSErr err = supervisor.start(number);
    if (err != noErr)
        return err;
    supervisor.supervise();
    return noErr;
}

} // namespace platform
