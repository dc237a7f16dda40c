// What the record of the last logins adds to a login of 100 items, as
// loginwindow-start runs one: without the record, 100 detached starts; with
// it, the login handed to a forked child (WatchingChild) that makes the same
// starts, watching each, appends the login's 100 events to the record and
// hands its status back, timed until the parent has it. The child's wait for
// early exits comes after that and is not part of the login's time. Items
// are /bin/true; every iteration is a new login.
#include "PlatformLaunch.h"
#include "PlatformLoginHistory.h"
#include "PlatformLoginItems.h"
#include "PlatformTesting.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const int kItems = 100;
const char kItem[] = "/bin/true";

// A scratch state folder for the record.
class ScratchState {
public:
    ScratchState() {
        char pattern[] = "/tmp/lumora-bench-record-XXXXXX";
        root_ = ::mkdtemp(pattern) != nullptr ? pattern : "";
        ::setenv("XDG_STATE_HOME", root_.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~ScratchState() {
        ::nftw(
            root_.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); },
            16, FTW_DEPTH | FTW_PHYS);
    }

private:
    std::string root_;
};

// Waits, outside the timing, for every child of this process that has
// ended: the items started without the record, the watching children done.
void reapAll() {
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
}

void BM_LoginWithoutRecord(benchmark::State& state) {
    ScratchState scratch;
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i) {
            pid_t pid = 0;
            if (platform::startDetached(kItem, environ, pid) != noErr)
                state.SkipWithError("an item could not be started");
        }
        platform::reapEndedChildren();
        state.PauseTiming();
        reapAll();
        if (state.range(0) == 1) {
            // As long a quiet moment as a watcher takes after a login with
            // the record, so that both begin each login from the same rest.
            std::this_thread::sleep_for(std::chrono::seconds(platform::kEarlyExitSeconds));
        }
        state.ResumeTiming();
    }
}
// Arg 0: logins back to back; arg 1: one login at a time, each after the
// same untimed rest that a login with the record waits for its watcher.
BENCHMARK(BM_LoginWithoutRecord)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoginWithoutRecord)
    ->Arg(1)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LoginWithRecord(benchmark::State& state) {
    ScratchState scratch;
    int login = 0;
    for (auto _ : state) {
        const std::string id = "bench-" + std::to_string(++login);
        platform::WatchingChild watched;
        if (watched.begin("lumora-watch") == platform::WatchingChild::parent) {
            if (watched.waitForChild() != 0)
                state.SkipWithError("the login failed");
            state.PauseTiming();
            if (state.range(0) == 1) {
                // One login at a time, as a machine has them: the watcher
                // of this one ends before the next begins.
                int status = 0;
                while (::waitpid(-1, &status, 0) > 0) {
                }
            }
            reapAll(); // the children that are done watching
            state.ResumeTiming();
            continue;
        }
        std::vector<platform::LoginEvent> events;
        platform::LoginExitWatch exits;
        const bool watching = watched.role() == platform::WatchingChild::child;
        int status = 0;
        for (int i = 0; i < kItems; ++i) {
            pid_t pid = 0;
            if (watching)
                exits.reap();
            if (platform::startDetached(kItem, environ, pid) != noErr)
                status = 1;
            platform::LoginEvent event;
            event.kind = platform::LoginEvent::started;
            event.login = id;
            event.pid = pid;
            event.how = "loginwindow-start";
            event.path = "/items/" + std::to_string(i);
            events.push_back(event);
            if (watching)
                exits.started(pid, event.path, event.how, id);
        }
        platform::appendLoginEvents(events);
        watched.finish(status, [&] { exits.watch(); }); // the child ends here
    }
}
// Arg 0: logins back to back, the watchers of earlier ones still polling;
// arg 1: one login at a time (each waits untimed for the last watcher, about
// five seconds, so it runs few iterations).
BENCHMARK(BM_LoginWithRecord)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoginWithRecord)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
