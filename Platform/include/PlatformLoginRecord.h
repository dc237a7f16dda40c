// The record of the last logins: for every item the kit started, or that
// passed through its start path, what happened to it at each of the last few
// logins, so that a user can ask why an item did not start.
//
// Guarantees:
// - The record lives in $XDG_STATE_HOME/lumora/logins (default
//   ~/.local/state/lumora/logins), a folder of the user's own that nobody
//   else may write; it keeps the last kLoginsKept logins and at most
//   kRecordLimitBytes, the oldest logins going first.
// - Every wait for its lock is bounded (kRecordLockMilliseconds): a login is
//   never held up by it, and an event that cannot be written is dropped.
// - It decides nothing: what starts is the plan's alone (PlatformLoginPlan.h).
//   Its text is shown, never run.
#ifndef LUMORA_PLATFORM_LOGIN_RECORD_H
#define LUMORA_PLATFORM_LOGIN_RECORD_H

#include "PlatformTypes.h"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

constexpr size_t kLoginsKept = 5;
constexpr size_t kRecordLimitBytes = 256 * 1024;
constexpr int kRecordLockMilliseconds = 500;
// How long after its start an item's exit counts as an early one.
constexpr int kEarlyExitSeconds = 5;

// One thing that happened to one item at one login.
struct LoginEvent {
    enum Kind {
        started, // started as process `pid`
        failed,  // could not be started (reason)
        exited,  // ended within kEarlyExitSeconds of its start (status)
        skipped, // not started (reason)
    };
    Kind kind = started;
    std::string login;  // the login's identity (loginIdentity)
    long long time = 0; // seconds since the epoch
    pid_t pid = 0;
    // exited: the wait status (waitpid(2)), or -1 when only the end is known
    int status = -1;
    std::string how;    // started, exited: "loginwindow-start" or "entry"
    std::string path;   // the item's path
    std::string reason; // failed, skipped: why
};

// One login: its identity, when it began, and its events in order.
struct RecordedLogin {
    std::string login;
    long long time = 0;
    std::vector<LoginEvent> events;
};

// The identity of the current login: kept in $XDG_RUNTIME_DIR/lumora-login,
// made by the first start of the session; one of this process's own when
// there is no such folder.
std::string loginIdentity();

// The record's file; empty when no home folder can be found.
std::string loginRecordFile();

// Appends `events` (one write under the record's lock), first dropping the
// oldest logins when the record would keep more than kLoginsKept or grow past
// kRecordLimitBytes. False, with `why` when given, when it cannot.
bool appendLoginEvents(const std::vector<LoginEvent>& events, std::string* why = nullptr);

// The logins of the record, oldest first. False, with `why`, when the record
// exists but cannot be read; a missing record has no logins.
bool readLoginRecord(std::vector<RecordedLogin>& logins, std::string* why = nullptr);

// What the last login of `logins` did with `path`: the event that says most
// (an early exit, else a start, else a failure, else a skip); null when the
// item was not seen at it.
const LoginEvent* lastLoginEvent(const std::vector<RecordedLogin>& logins,
                                 const std::string& path);

// The event in a few words for a column: "started", "exited 3", "killed by
// signal 9", "ended early", "failed", "skipped".
std::string shortWords(const LoginEvent& event);
// The event in a sentence, with its time, process and reason.
std::string sentence(const LoginEvent& event);

// Watches processes this process started for early exits without holding
// anything: reaps its children for kEarlyExitSeconds after the last start
// and appends an `exited` event for each that ended in that time.
class EarlyExitWatch {
public:
    void started(pid_t pid, const std::string& path, const std::string& how,
                 const std::string& login);
    // Reaps the children that have ended, without waiting, recording the
    // exits of watched ones.
    void reap();
    // Waits until every watched start is kEarlyExitSeconds old, recording
    // the exits; returns when none is left to watch.
    void watch();

private:
    struct Watched {
        pid_t pid;
        long long deadline; // monotonic milliseconds
        std::string path, how, login;
    };
    std::vector<Watched> watched_;
};

// Starts the items of one login from a forked watcher process, whose
// children they then are: it answers each request with the new process (or
// why there is none) and, once finish() is called, stays behind on its own
// for kEarlyExitSeconds after its last start to record the items that end in
// that time (`exited` events), holding no lock and no descriptor of its
// caller. Without a watcher (the system refused the fork) watching() is false
// and the caller starts the items itself.
class LoginLauncher {
public:
    // Forks the watcher. The environments are those of shown and hidden items
    // (startDetached); they must stay unchanged while the launcher lives (the
    // watcher holds a copy from the fork). A refused new process is retried
    // for about `patienceMilliseconds`.
    LoginLauncher(char* const* shownEnvironment, char* const* hiddenEnvironment,
                  const std::string& login, long patienceMilliseconds);
    ~LoginLauncher();
    LoginLauncher(const LoginLauncher&) = delete;
    LoginLauncher& operator=(const LoginLauncher&) = delete;

    bool watching() const { return watcher_ > 0; }
    // Starts `executable` for the item at `path`, detached, from the watcher.
    // memFullErr also when the watcher is gone.
    OSErr start(const std::string& executable, const std::string& path, bool hidden, pid_t& pid);
    // Lets the watcher go on alone; idempotent.
    void finish();

private:
    [[noreturn]] void serve(int requests, int answers);

    char* const* shown_;
    char* const* hidden_;
    std::string login_;
    long patience_;
    pid_t watcher_ = 0;
    int toWatcher_ = -1, fromWatcher_ = -1;
};

// Watches the process `pid` (this very process, about to become an item by
// execve) from a detached grandchild that holds no descriptor of the caller:
// when it ends within kEarlyExitSeconds, an `exited` event is appended, with
// its status while it can still be read. False when the watcher could not be
// started (nothing is recorded then).
bool watchReplacedProcess(pid_t pid, const std::string& path, const std::string& how,
                          const std::string& login);

// What systemd's user manager says of the unit it generated for the autostart
// entry file `entryFile` (app-<name>@autostart.service): "active (running)",
// "failed (exit-code, status 3)", ...; empty, with `why`, when it cannot say
// (no user manager, no such unit). Both are printable ASCII.
std::string generatedUnitState(const std::string& entryFile, std::string& why);

} // namespace platform

#endif
