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
const LoginEvent* lastLoginEvent(const std::vector<RecordedLogin>& logins, const std::string& path);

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
    // Reaps the children that have ended, without waiting, noting the exits
    // of watched ones. Notes are appended to the record together, at most
    // every kExitFlushMilliseconds while watching and at its end, so that a
    // login of many short items does not rewrite the record for each.
    void reap();
    // Waits until every watched start is kEarlyExitSeconds old, recording
    // the exits; returns when none is left to watch and every note is
    // written.
    void watch();

    static constexpr int kExitFlushMilliseconds = 250;

private:
    struct Watched {
        pid_t pid;
        long long deadline; // monotonic milliseconds
        std::string path, how, login;
    };
    void flush();
    std::vector<Watched> watched_;
    std::vector<LoginEvent> pending_;
    long long flushed_ = 0; // monotonic milliseconds of the last append
};

// A login carried out by a forked child that stays behind as the watcher of
// the items it started: begin() forks; the parent waits in waitForChild()
// for the child's exit status and ends with it, so that whoever ran the
// starter sees it end as soon as the items are started. The child starts the
// items itself (their early exits are its children's), then finish() hands
// the status over, points its standard streams at /dev/null, watches
// (EarlyExitWatch) and ends: it holds no lock and no descriptor of its caller
// while it waits. When the fork is refused the caller goes on alone,
// unwatched.
class WatchedLogin {
public:
    enum Role { alone, parent, child };
    // Forks; the child is named `name` for process listings.
    Role begin(const char* name);
    // Parent: the status the child handed over; 1 when it ended without.
    int waitForChild();
    EarlyExitWatch* watch() { return role_ == child ? &watch_ : nullptr; }
    // Child: hands `status` to the parent, then watches and ends. Alone or
    // parent: returns `status`.
    int finish(int status);

private:
    Role role_ = alone;
    int pipe_ = -1;
    pid_t child_ = 0;
    EarlyExitWatch watch_;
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
