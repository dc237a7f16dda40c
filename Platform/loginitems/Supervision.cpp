// The supervision of keep-alive items (PlatformSupervision.h): one process
// per login, the first start of a keep-alive item, supervises every such
// item of the login as its children. Later starts hand their item over
// through the login's socket (SupervisorChannel.h) and end. The only things
// waited on are the children's pidfds, the socket and an inotify watch of
// the user's runtime folder; the only timed wait is the spacing between
// starts.
#include "PlatformSupervision.h"

#include "PlatformItemRuns.h"
#include "PlatformLaunch.h"
#include "PlatformLoginHistory.h"
#include "PlatformLoginItems.h"
#include "PlatformRestartPolicy.h"
#include "SupervisorChannel.h"

#include "../kernel/Kernel.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

const char kSupervisorHow[] = "keep-alive";

namespace {

long long wallSeconds() {
    kernel::Result<long long> now = kernel::wallClockSeconds();
    return now.ok() ? now.value : 0;
}

long long clockMilliseconds() {
    kernel::Result<long long> now = kernel::monotonicMilliseconds();
    return now.ok() ? now.value : 0;
}

long long clockSeconds() {
    return clockMilliseconds() / 1000;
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

// An item as the supervisor keeps it: its own copy of everything a start
// needs, and the start's output, error and working folder when it came
// from another process.
struct KeptItem {
    std::string executable, path, login;
    std::vector<std::string> environment;
    std::vector<char*> environmentVector;
    kernel::Descriptor places[3];

    void seal() {
        environmentVector.clear();
        for (std::string& entry : environment)
            environmentVector.push_back(&entry[0]);
        environmentVector.push_back(nullptr);
    }
    StartPlace place() const { return {places[0].get(), places[1].get(), places[2].get()}; }
};

// One supervised item: its child, the ends seen, and what comes next.
class Run {
public:
    explicit Run(std::unique_ptr<KeptItem> nitem) : item(std::move(nitem)) {
        run.path = item->path;
        run.login = item->login;
        struct stat info;
        if (!kernel::stat(item->path.c_str(), info)) {
            run.device = static_cast<unsigned long long>(info.st_dev);
            run.inode = static_cast<unsigned long long>(info.st_ino);
        }
    }

    // Starts the item; the process in `pid`.
    OSErr start(pid_t& pid, int& number) {
        OSErr err = startDetached(item->executable, item->environmentVector.data(), item->place(),
                                  pid, &number);
        if (err != noErr)
            return err;
        child = pid;
        kernel::Result<int> pidfd = kernel::pidfdOpen(pid);
        childFd = pidfd.ok() ? kernel::Descriptor(pidfd.value) : kernel::Descriptor();
        lastStartMilliseconds = clockMilliseconds();
        lastStart = lastStartMilliseconds / 1000;
        run.pid = pid;
        run.startTicks = 0;
        processStartTicks(pid, run.startTicks);
        if (run.since == 0)
            run.since = wallSeconds();
        recordItemRun(run);
        state = childFd.valid() ? State::running : State::unwatched;
        return noErr;
    }

    // The pidfd to wait on while the item runs, else -1.
    int waitable() const { return state == State::running ? childFd.get() : -1; }
    // When it is to be started again, on the monotonic clock (ms), while it
    // waits for that; else -1. The policy counts whole seconds: the spacing
    // is kept from the start's own millisecond.
    long long restartAt() const {
        if (state != State::waiting)
            return -1;
        return std::max(at * 1000, lastStartMilliseconds + kRestartSpacingSeconds * 1000);
    }
    // Whether nothing is left to do for it in this login.
    bool done() const { return state == State::done || state == State::unwatched; }

    // The child ended (its pidfd is readable): decides what comes next.
    void ended() {
        int status = 0;
        kernel::Result<pid_t> got = kernel::waitpid(child, status, WNOHANG);
        if (!got.ok() || got.value != child)
            return;
        childFd.close();
        lastStatus = status;
        ends.push_back({clockSeconds(), status});
        // The policy looks at no more ends than it counts.
        if (ends.size() > static_cast<size_t>(kRestartEndsLimit))
            ends.erase(ends.begin());
        RestartDecision decision = decideRestart(ends, lastStart);
        if (decision.kind == RestartDecision::finished) {
            state = State::done;
            return;
        }
        if (decision.kind == RestartDecision::giveUp) {
            run.gaveUp = true;
            run.why = decision.why;
            recordItemRun(run);
            note(LoginEvent::skipped, child, -1, decision.why);
            state = State::done;
            return;
        }
        at = decision.at;
        state = State::waiting;
    }

    // Starts it again, its time having come.
    void restart() {
        int number = 0;
        pid_t pid = 0;
        ++run.restarts;
        OSErr err = start(pid, number);
        if (err != noErr) {
            note(LoginEvent::failed, 0, lastStatus, launchFailureReason(err));
            state = State::done;
            return;
        }
        note(LoginEvent::started, pid, lastStatus, "the run before: " + endWords(lastStatus));
    }

private:
    enum class State { running, waiting, done, unwatched };

    void note(LoginEvent::Kind kind, pid_t pid, int status, const std::string& reason) {
        LoginEvent event =
            loginEventNow(kind, item->login, kSupervisorHow, item->path, pid, reason);
        event.status = status;
        appendLoginEvents({event});
    }

    std::unique_ptr<KeptItem> item;
    ItemRun run;
    State state = State::done;
    pid_t child = 0;
    kernel::Descriptor childFd;
    long long lastStart = 0, lastStartMilliseconds = 0, at = 0;
    int lastStatus = 0;
    std::vector<RunEnd> ends;
};

// The supervisor of one login: every run, and the socket later starts hand
// their items to while it listens.
class LoginSupervisor {
public:
    LoginSupervisor(const std::string& nlogin, supervision::Meeting nmeeting)
        : login(nlogin), meeting(std::move(nmeeting)) {}
    ~LoginSupervisor() { supervision::stopListening(meeting); }
    LoginSupervisor(const LoginSupervisor&) = delete;
    LoginSupervisor& operator=(const LoginSupervisor&) = delete;

    // Starts `item`, this process's own; the process in `pid`.
    OSErr startOwn(const SupervisedItem& own, pid_t& pid, int& number) {
        auto item = std::make_unique<KeptItem>();
        item->executable = own.executable;
        item->path = own.path;
        item->login = own.login;
        for (char* const* entry = own.environment; entry != nullptr && *entry != nullptr; ++entry)
            item->environment.push_back(*entry);
        item->seal();
        return add(std::move(item), pid, number);
    }

    // Supervises until the login ends or nothing is left to supervise.
    void serve() {
        // What planning the first item left on the heap is not kept for the
        // whole login.
        malloc_trim(0);
        for (;;) {
            runs.erase(std::remove_if(runs.begin(), runs.end(),
                                      [](const std::unique_ptr<Run>& run) { return run->done(); }),
                       runs.end());
            if (runs.empty() && !lastCall())
                return;
            if (!waitForEvents())
                return;
        }
    }

private:
    OSErr add(std::unique_ptr<KeptItem> item, pid_t& pid, int& number) {
        auto run = std::make_unique<Run>(std::move(item));
        OSErr err = run->start(pid, number);
        if (err == noErr)
            runs.push_back(std::move(run));
        return err;
    }

    // With nothing left to supervise: stops listening and serves the starts
    // that connected meanwhile. False when none did.
    bool lastCall() {
        if (meeting.kind != supervision::Meeting::listening)
            return false;
        supervision::stopListening(meeting);
        for (;;) {
            struct pollfd ready = {meeting.socket.get(), POLLIN, 0};
            kernel::Result<int> got = kernel::poll(&ready, 1, 0);
            if (!got.ok() || got.value == 0)
                break;
            serveStart();
        }
        meeting.socket.close();
        meeting.kind = supervision::Meeting::alone;
        return !runs.empty();
    }

    // One wait for whatever comes first; false when the login ended.
    bool waitForEvents() {
        std::vector<struct pollfd> fds;
        const bool listening = meeting.kind == supervision::Meeting::listening;
        if (listening)
            fds.push_back(pollfd{meeting.socket.get(), POLLIN, 0});
        const size_t changesAt = fds.size();
        if (changes.fd() >= 0)
            fds.push_back(pollfd{changes.fd(), POLLIN, 0});
        const size_t runsAt = fds.size();
        long long next = -1;
        for (const std::unique_ptr<Run>& run : runs) {
            fds.push_back(pollfd{run->waitable(), POLLIN, 0});
            const long long at = run->restartAt();
            if (at >= 0 && (next < 0 || at < next))
                next = at;
        }
        const long long now = clockMilliseconds();
        const int timeout =
            next < 0 ? -1
                     : static_cast<int>(std::min<long long>(std::max(0LL, next - now), INT_MAX));
        kernel::Result<int> got = kernel::poll(fds.data(), fds.size(), timeout);
        if (!got.ok())
            return false;
        if (changes.fd() >= 0 && fds[changesAt].revents != 0) {
            changes.drain();
            if (!loginGoesOn(login))
                return false;
        }
        for (size_t i = 0; i < runs.size(); ++i)
            if (fds[runsAt + i].fd >= 0 && fds[runsAt + i].revents != 0)
                runs[i]->ended();
        const long long after = clockMilliseconds();
        for (size_t i = 0; i < runs.size(); ++i) {
            const long long at = runs[i]->restartAt();
            if (at < 0 || at > after)
                continue;
            if (!loginGoesOn(login))
                return false;
            runs[i]->restart();
        }
        if (listening && fds[0].revents != 0)
            serveStart();
        return true;
    }

    // Takes over the item of a start that connected, and answers it.
    void serveStart() {
        kernel::Descriptor connection = supervision::acceptStart(meeting.socket.get());
        if (!connection.valid())
            return;
        supervision::Request request;
        auto item = std::make_unique<KeptItem>();
        if (!supervision::receiveRequest(connection.get(), request, item->places))
            return;
        supervision::Reply reply;
        if (request.login != login) {
            reply.err = paramErr;
            supervision::sendReply(connection.get(), reply);
            return;
        }
        item->executable = request.executable;
        item->path = request.path;
        item->login = request.login;
        item->environment = std::move(request.environment);
        item->seal();
        pid_t pid = 0;
        int number = 0;
        reply.err = add(std::move(item), pid, number);
        reply.number = number;
        reply.pid = pid;
        supervision::sendReply(connection.get(), reply);
    }

    const std::string login;
    supervision::Meeting meeting;
    LoginChanges changes;
    std::vector<std::unique_ptr<Run>> runs;
};

// Hands `item` to the login's supervisor. False when it could not be asked
// (then this process supervises); otherwise its answer in `err`.
bool handToSupervisor(int socket, const SupervisedItem& item,
                      const std::function<void(pid_t)>& started, OSErr& err, int& number) {
    supervision::Request request;
    request.executable = item.executable;
    request.path = item.path;
    request.login = item.login;
    for (char* const* entry = item.environment; entry != nullptr && *entry != nullptr; ++entry)
        request.environment.push_back(*entry);
    kernel::Result<int> folder = kernel::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    kernel::Descriptor here(folder.ok() ? folder.value : -1);
    const int places[3] = {1, 2, here.valid() ? here.get() : 1};
    supervision::Reply reply;
    bool sent = false;
    if (!supervision::handOver(socket, request, places, reply, sent)) {
        if (!sent)
            return false;
        // The supervisor may have it: not started a second time here.
        err = ioErr;
        number = ECONNRESET;
        return true;
    }
    err = static_cast<OSErr>(reply.err);
    number = reply.number;
    if (err == noErr)
        started(static_cast<pid_t>(reply.pid));
    return true;
}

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
    supervision::Meeting meeting = supervision::meetSupervisor(item.login);
    if (meeting.kind == supervision::Meeting::supervisor) {
        OSErr err = noErr;
        if (handToSupervisor(meeting.socket.get(), item, started, err, number))
            return err;
        meeting = supervision::Meeting();
    }
    LoginSupervisor supervisor(item.login, std::move(meeting));
    pid_t pid = 0;
    OSErr err = supervisor.startOwn(item, pid, number);
    if (err != noErr)
        return err;
    started(pid);
    supervisor.serve();
    return noErr;
}

} // namespace platform
