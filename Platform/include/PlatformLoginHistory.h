// The history of the last logins: for every item the kit started, or that
// passed through its start path, what happened to it at each of the last few
// logins, so that a user can ask why an item did not start.
//
// Guarantees:
// - The history lives in $XDG_STATE_HOME/lumora/logins (default
//   ~/.local/state/lumora/logins), in a folder of the user's own that nobody
//   else may write; it keeps the last kLoginsKept logins and at most
//   kHistoryLimitBytes, the oldest logins going first.
// - Appending is one write under the history's lock, and every wait for
//   that lock is bounded (kHistoryLockMilliseconds): a login is never held
//   up by it, and an event that cannot be written is dropped. An append
//   first cuts off a line a failed writer left unended, and cuts back one
//   of its own that fails part of the way. Readers take no lock: a line not
//   yet ended, or one that is not an event, is skipped.
// - It decides nothing: what starts is the plan's alone (PlatformLoginPlan.h).
//   Its text is shown, never run.
// - A call that can fail returns false and, on failure only, writes the
//   reason into its last parameter `why` when that is not null.
// - Calls may be made from several threads and processes at once (the lock
//   orders the writers); a LoginExitWatch belongs to one thread.
#ifndef LUMORA_PLATFORM_LOGIN_HISTORY_H
#define LUMORA_PLATFORM_LOGIN_HISTORY_H

#include "PlatformEarlyExits.h"
#include "PlatformTypes.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

constexpr size_t kLoginsKept = 5;
constexpr size_t kHistoryLimitBytes = 256 * 1024;
constexpr int kHistoryLockMilliseconds = 500;

// One thing that happened to one item at one login.
struct LoginEvent {
    enum Kind {
        started, // started as process `pid`
        failed,  // could not be started (reason)
        exited,  // ended within kEarlyExitSeconds of its start (status)
        skipped, // not started (reason)
        waited,  // waited before it started (reason: what for, and how long)
    };
    Kind kind = started;
    std::string login;  // the login's identity (loginIdentity)
    long long time = 0; // seconds since the epoch
    pid_t pid = 0;
    // exited: the wait status (waitpid(2)), or -1 when only the end is known
    int status = -1;
    std::string how;    // started, exited: "loginwindow-start" or "entry"
    std::string path;   // the item's path
    std::string reason; // failed, skipped: why; waited: the wait in words
};

// One login: its identity, when it began, and its events in order.
struct RecordedLogin {
    std::string login;
    long long time = 0;
    std::vector<LoginEvent> events;
};

// An event of the login `login` that happens now (its time is the clock's)
// to the item at `path`, started `how`. Never fails.
LoginEvent loginEventNow(LoginEvent::Kind kind, const std::string& login, const std::string& how,
                         const std::string& path, pid_t pid = 0,
                         const std::string& reason = std::string());

// The identity of the current login, the desktop session (logind's
// session, else $XDG_SESSION_ID): kept in lumora-login.<session> (or
// lumora-login without one) in the user's own runtime folder
// (files::openOwnRuntimeFolder), made by the first start of the session, so
// two sessions sharing that folder are two logins. Where no such file can
// be kept, this boot's and the session's names; one of this process's own
// when there is no session either. Never fails.
std::string loginIdentity();

// Whether the login `login` (as loginIdentity gave it) still goes on: its
// logind session, when this process is in one, is not closing or gone, and
// the file that names the login, when it had one, still names it (the user's
// runtime folder goes at the last logout). Reads the file, never makes it.
bool loginGoesOn(const std::string& login);

// The user's runtime folder, where the file naming the login is kept; empty
// when there is none of the user's own. A change in it may end the login.
std::string loginFolder();

// The history's file; empty when no home folder can be found.
std::string loginHistoryFile();

// Appends `events` (one write under the history's lock), first dropping the
// oldest logins when the history would keep more than kLoginsKept or grow
// past kHistoryLimitBytes. False, with `why`, when it cannot: no home
// folder, a folder that is not the user's alone, a lock that stayed busy,
// a refused write.
bool appendLoginEvents(const std::vector<LoginEvent>& events, std::string* why = nullptr);

// The logins of the history, oldest first. False, with `why`, when the
// history exists but cannot be read; a missing history has no logins.
bool readLoginHistory(std::vector<RecordedLogin>& logins, std::string* why = nullptr);

// What the last login of `logins` did with `path`: the event that says most
// (an early exit, else a start, else a failure, else a skip); null when the
// item was not seen at it.
const LoginEvent* lastLoginEvent(const std::vector<RecordedLogin>& logins, const std::string& path);

// What the last login of `logins` waited for before it started `path`: its
// last `waited` event; null when it waited for nothing.
const LoginEvent* lastLoginWait(const std::vector<RecordedLogin>& logins, const std::string& path);

// The event in a few words for a column: "started", "exited 3", "killed by
// signal 9", "ended early", "failed", "skipped", "waited".
std::string shortWords(const LoginEvent& event);
// The event in a sentence, with its time, process and reason.
std::string sentence(const LoginEvent& event);

// Watches the items a login started (this process's children) for early
// exits (EarlyExitWatch) and appends an `exited` event to the history for
// each, several together.
class LoginExitWatch {
public:
    LoginExitWatch();
    LoginExitWatch(const LoginExitWatch&) = delete;
    LoginExitWatch& operator=(const LoginExitWatch&) = delete;

    // Watches the child `pid`, the item at `path` started `how` at `login`.
    void started(pid_t pid, const std::string& path, const std::string& how,
                 const std::string& login);
    // As EarlyExitWatch::reap and EarlyExitWatch::watch.
    void reap() { watch_.reap(); }
    void watch() { watch_.watch(); }

private:
    struct Item {
        std::string path, how, login;
    };
    void record(const std::vector<EarlyExit>& exits);
    std::map<pid_t, Item> items_;
    EarlyExitWatch watch_;
};

// Replaces this process with the item at `path`, whose executable is
// `executable` (replaceProcessWatched): `started` is called once the execve
// worked (or before it, when it cannot be watched), and an `exited` event of
// the login `login`, started `how`, is appended when the item ends within
// kEarlyExitSeconds. Returns only when the execve failed, with its result
// code and its errno in `number` (execFailureWords says it in words).
OSErr replaceWithWatchedItem(const std::string& executable, char* const environment[],
                             const std::string& path, const std::string& how,
                             const std::string& login, const std::function<void()>& started,
                             int& number);

// Why an item's executable, found a moment before, could not be run by
// execve, from the errno `number`: "not an executable ...", "its
// interpreter was not found", and so on.
std::string execFailureWords(int number);

} // namespace platform

#endif
