// The record of the last logins (PlatformLoginRecord.h): one line per event,
// fields separated by tabs, tabs, line feeds and backslashes in a field
// escaped; appended under a lock file beside it and rewritten whole only to
// drop old logins.
#include "PlatformLoginRecord.h"

#include "../files/FileSystem.h"
#include "../files/Paths.h"
#include "../files/Places.h"
#include "../kernel/Kernel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

// The process environment, handed to posix_spawn in runCapturing so that systemctl runs with the
// same variables as this process.
extern char** environ;

namespace platform {

namespace {

const char kRecordFolder[] = "lumora";
const char kRecordName[] = "logins";
const char kIdentityName[] = "lumora-login";

// Keeps each field free of tabs and line feeds, which the parsers split on; for example a field
// holding a, tab, b is written as a, backslash, t, b. Backslashes are doubled so a written "\t"
// cannot be mistaken for an escaped tab.
std::string escapeField(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescapeField(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of a field has nothing after it to escape, so it is kept as
        // itself.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        // Any escaped character other than t or n stands for itself, which turns a doubled
        // backslash back into one.
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return out;
}

const char* kindWord(LoginEvent::Kind kind) {
    switch (kind) {
    case LoginEvent::started:
        return "started";
    case LoginEvent::failed:
        return "failed";
    case LoginEvent::exited:
        return "exited";
    case LoginEvent::skipped:
        return "skipped";
    }
    // Reached only for a value outside the four kinds; it is written as "skipped".
    return "skipped";
}

std::string lineOf(const LoginEvent& event) {
    // Always eight tab-separated fields in this order: kind, login, time, pid, status, how, path,
    // reason. parseLine accepts a line only with exactly eight. The numeric fields are not
    // escaped, since to_string gives only digits and a minus sign.
    return std::string(kindWord(event.kind)) + "\t" + escapeField(event.login) + "\t" +
           std::to_string(event.time) + "\t" + std::to_string(static_cast<long>(event.pid)) + "\t" +
           std::to_string(event.status) + "\t" + escapeField(event.how) + "\t" +
           escapeField(event.path) + "\t" + escapeField(event.reason) + "\n";
}

// Parses one line; false for one that is not an event (a torn or foreign
// line is skipped, never trusted further).
bool parseLine(const std::string& line, LoginEvent& event) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // The last field runs to the end of the line. For example "a<tab>b" gives "a" and "b", and
        // an empty line gives one empty field.
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    if (fields.size() != 8)
        return false;
    const std::string& kind = fields[0];
    if (kind == "started")
        event.kind = LoginEvent::started;
    else if (kind == "failed")
        event.kind = LoginEvent::failed;
    else if (kind == "exited")
        event.kind = LoginEvent::exited;
    else if (kind == "skipped")
        event.kind = LoginEvent::skipped;
    else
        return false;
    // The end pointers are never looked at, so a numeric field without leading digits reads as 0.
    char* end = nullptr;
    event.login = unescapeField(fields[1]);
    event.time = std::strtoll(fields[2].c_str(), &end, 10);
    event.pid = static_cast<pid_t>(std::strtol(fields[3].c_str(), &end, 10));
    event.status = static_cast<int>(std::strtol(fields[4].c_str(), &end, 10));
    event.how = unescapeField(fields[5]);
    event.path = unescapeField(fields[6]);
    event.reason = unescapeField(fields[7]);
    // A line without a login is dropped, because events are grouped by their login.
    return !event.login.empty();
}

// Logins come out in the order of their first line, so the front is the oldest and the back the
// latest; appendLoginEvents and lastLoginEvent both depend on that order. A login's time is that
// of its first event, and its events keep their file order even when lines of different logins are
// interleaved.
std::vector<RecordedLogin> parseRecord(const std::string& bytes) {
    std::vector<RecordedLogin> logins;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            break; // a line not yet ended is not read
        LoginEvent event;
        if (parseLine(bytes.substr(start, end - start), event)) {
            auto same = std::find_if(logins.begin(), logins.end(), [&](const RecordedLogin& l) {
                return l.login == event.login;
            });
            if (same == logins.end()) {
                logins.push_back(RecordedLogin{event.login, event.time, {}});
                same = logins.end() - 1;
            }
            same->events.push_back(event);
        }
        start = end + 1;
    }
    return logins;
}

// The record's folder, when it is usable: the user's own, writable by
// nobody else. Made when missing.
bool usableFolder(std::string& folder, std::string* why) {
    std::string file = loginRecordFile();
    if (file.empty()) {
        if (why)
            *why = "no home folder";
        return false;
    }
    folder = paths::parentOf(file);
    if (kernel::Error e = files::makeFolders(folder, 0700)) {
        if (why)
            *why = "cannot make " + folder + ": " + files::describeError(e.number);
        return false;
    }
    struct stat info;
    // The folder must be a real directory, owned by the effective user, with no group or other
    // write bit (mask 022). Otherwise the record is not written.
    if (kernel::stat(folder.c_str(), info) || !S_ISDIR(info.st_mode) ||
        info.st_uid != kernel::geteuid() || (info.st_mode & 022) != 0) {
        if (why)
            *why = folder + " is not a folder of this user's alone";
        return false;
    }
    return true;
}

// A failed clock gives 0 rather than an error, so events are still recorded.
long long now() {
    kernel::Result<long long> seconds = kernel::wallClockSeconds();
    return seconds.ok() ? seconds.value : 0;
}

} // namespace

std::string loginRecordFile() {
    // XDG_STATE_HOME is used only when it is an absolute path. With it set to /s the record is
    // /s/lumora/logins; otherwise it is ~/.local/state/lumora/logins. Empty when no home folder is
    // known.
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        std::string home = files::homeFolder();
        if (home.empty())
            return "";
        base = home + "/.local/state";
    }
    return paths::join(paths::join(base, kRecordFolder), kRecordName);
}

std::string loginIdentity() {
    // Computed once per process as "<seconds>-<pid>", so every call in one process returns the
    // same value when no shared file is used.
    static const std::string own =
        std::to_string(now()) + "-" + std::to_string(static_cast<long>(kernel::getpid()));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return own;
    const std::string file = paths::join(runtime, kIdentityName);
    // The first start of the session makes it; every later one reads it.
    kernel::Result<int> made =
        kernel::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made.ok()) {
        kernel::writeAll(made.value, own + "\n");
        kernel::close(made.value);
        return own;
    }
    std::string bytes;
    files::FileIdentity identity;
    // A file without its final line feed is taken as not fully written yet and is read again after
    // a short sleep, up to 20 times. Content other than digits and '-' falls back to the process's
    // own identity.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // readFile returns a false error on success.
        if (!files::readFile(file, 256, bytes, identity) && !bytes.empty() &&
            bytes.back() == '\n') {
            bytes.pop_back();
            bool plain =
                !bytes.empty() && bytes.find_first_not_of("0123456789-") == std::string::npos;
            return plain ? bytes : own;
        }
        kernel::nanosleep(5); // its maker is still writing it
    }
    return own;
}

bool appendLoginEvents(const std::vector<LoginEvent>& events, std::string* why) {
    if (events.empty())
        return true;
    std::string folder;
    if (!usableFolder(folder, why))
        return false;
    const std::string file = loginRecordFile();
    files::FileLock lock;
    // An exclusive lock on "<record>.lock" serialises appends from the several processes that
    // write here: the login itself, its watcher and any watchReplacedProcess grandchild. If the
    // lock stays busy past kRecordLockMilliseconds, nothing is written.
    if (kernel::Error e = lock.lockExclusive(file + ".lock", 0600, kRecordLockMilliseconds)) {
        if (why)
            *why = files::FileLock::isBusy(e) ? "its lock stayed busy"
                                              : "its lock: " + files::describeError(e.number);
        return false;
    }
    std::string added;
    for (const LoginEvent& event : events)
        added += lineOf(event);
    std::string bytes;
    files::FileIdentity identity;
    // Reading up to twice the limit leaves room for a record that grew past it, so it can still be
    // trimmed.
    kernel::Error read = files::readFile(file, kRecordLimitBytes * 2, bytes, identity);
    // After a failure other than a missing file, the old contents are discarded. Because `read` is
    // then set, `fits` is false and the rewrite keeps only the new events. A missing file also
    // takes the rewrite path, which creates the file.
    if (read && !kernel::isMissing(read))
        bytes.clear(); // unreadable or oversized: started afresh
    if (!bytes.empty() && bytes.back() != '\n')
        bytes.erase(bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1);
    // The logins there are, from the second field of each line (escaped as
    // written: it is only compared).
    std::set<std::string> known;
    // Counts the logins present from each line's second field, still escaped; that is why the new
    // logins are escaped too before being added.
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        size_t first = bytes.find('\t', start);
        if (end == std::string::npos)
            break;
        // find returns npos when there is no tab, and npos is larger than `end`, so a line without
        // tabs is skipped here.
        if (first < end) {
            size_t second = bytes.find('\t', first + 1);
            if (second < end)
                known.insert(bytes.substr(first + 1, second - first - 1));
        }
        start = end + 1;
    }
    for (const LoginEvent& event : events)
        known.insert(escapeField(event.login));
    const bool fits =
        known.size() <= kLoginsKept && bytes.size() + added.size() <= kRecordLimitBytes && !read;
    if (fits) {
        // O_APPEND places each write at the current end of the file, even if the file has changed
        // since it was read.
        kernel::Result<int> fd = kernel::open(
            file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (!fd.ok()) {
            if (why)
                *why = files::describeError(fd.error.number);
            return false;
        }
        kernel::Error written = kernel::writeAll(fd.value, added);
        kernel::close(fd.value);
        if (written && why)
            *why = files::describeError(written.number);
        return !written;
    }
    // Rewritten without the oldest logins, down to what fits.
    std::vector<RecordedLogin> kept = parseRecord(bytes + added);
    std::string text;
    for (;;) {
        // Trims first by count, then drops whole logins by size, oldest first, until the text
        // fits.
        while (kept.size() > kLoginsKept)
            kept.erase(kept.begin());
        text.clear();
        for (const RecordedLogin& login : kept)
            for (const LoginEvent& event : login.events)
                text += lineOf(event);
        if (text.size() <= kRecordLimitBytes || kept.empty())
            break;
        if (kept.size() > 1) {
            kept.erase(kept.begin());
        } else {
            // One login larger than the limit keeps its latest events.
            std::vector<LoginEvent>& only = kept.front().events;
            // Erases the older half plus one. For example, 5 events lose 3 and keep the last 2. A
            // single event is erased entirely, which leaves empty text, and the loop then ends.
            only.erase(only.begin(), only.begin() + static_cast<long>(only.size() / 2 + 1));
        }
    }
    // Given the identity of the file as it was read.
    kernel::Error replaced = files::replaceFile(file, text, 0600, identity, false);
    if (replaced && why)
        *why = files::describeError(replaced.number);
    return !replaced;
}

// Takes no lock: parseRecord already skips an unfinished last line. No home folder and no file
// both count as success with no logins; only another read failure returns false.
bool readLoginRecord(std::vector<RecordedLogin>& logins, std::string* why) {
    logins.clear();
    const std::string file = loginRecordFile();
    if (file.empty())
        return true;
    std::string bytes;
    files::FileIdentity identity;
    kernel::Error read = files::readFile(file, kRecordLimitBytes * 2, bytes, identity);
    if (kernel::isMissing(read))
        return true;
    if (read) {
        if (why)
            *why = file + ": " + files::describeError(read.number);
        return false;
    }
    logins = parseRecord(bytes);
    return true;
}

const LoginEvent* lastLoginEvent(const std::vector<RecordedLogin>& logins,
                                 const std::string& path) {
    // Only the latest login (the back of the list) is searched.
    if (logins.empty())
        return nullptr;
    // Later kinds say more: an exit after a start, a start after a skip by
    // a second runner.
    auto rank = [](LoginEvent::Kind kind) {
        switch (kind) {
        case LoginEvent::exited:
            return 4;
        case LoginEvent::started:
            return 3;
        case LoginEvent::failed:
            return 2;
        case LoginEvent::skipped:
            return 1;
        }
        return 0;
    };
    const LoginEvent* best = nullptr;
    // `>=` lets a later event of equal rank replace an earlier one. A start followed by an exit
    // gives the exit; an exit followed by a later start still gives the exit.
    for (const LoginEvent& event : logins.back().events)
        if (event.path == path && (best == nullptr || rank(event.kind) >= rank(best->kind)))
            best = &event;
    return best;
}

std::string shortWords(const LoginEvent& event) {
    switch (event.kind) {
    case LoginEvent::started:
        return "started";
    case LoginEvent::failed:
        return "failed";
    case LoginEvent::skipped:
        return "skipped";
    case LoginEvent::exited:
        // A negative status means the exit was seen without a wait status, as when
        // watchReplacedProcess writes -1; any other value is decoded as a wait status.
        if (event.status < 0)
            return "ended early";
        if (WIFSIGNALED(event.status))
            return "killed by signal " + std::to_string(WTERMSIG(event.status));
        return "exited " + std::to_string(WEXITSTATUS(event.status));
    }
    return "";
}

std::string sentence(const LoginEvent& event) {
    char when[32] = "";
    std::time_t time = static_cast<std::time_t>(event.time);
    struct tm local;
    // If localtime_r fails, `when` stays the empty string.
    if (localtime_r(&time, &local) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const std::string by =
        event.how == "entry" ? " through its autostart entry" : " by loginwindow-start";
    const std::string process = " (process " + std::to_string(static_cast<long>(event.pid)) + ")";
    switch (event.kind) {
    case LoginEvent::started:
        return std::string("started at ") + when + by + process;
    case LoginEvent::failed:
        return std::string("could not be started at ") + when + ": " + event.reason;
    case LoginEvent::skipped:
        return std::string("skipped at ") + when + ": " + event.reason;
    case LoginEvent::exited:
        if (event.status < 0)
            return std::string("ended within ") + std::to_string(kEarlyExitSeconds) +
                   " seconds of its start" + by + process + ", at " + when +
                   " (its exit status went to the program that started it)";
        return (WIFSIGNALED(event.status)
                    ? "was killed by signal " + std::to_string(WTERMSIG(event.status))
                    : "exited with status " + std::to_string(WEXITSTATUS(event.status))) +
               " within " + std::to_string(kEarlyExitSeconds) + " seconds of its start" + by +
               process + ", at " + when;
    }
    return "";
}

void EarlyExitWatch::started(pid_t pid, const std::string& path, const std::string& how,
                             const std::string& login) {
    kernel::Result<long long> clock = kernel::monotonicMilliseconds();
    long long start = clock.ok() ? clock.value : 0;
    // The deadline is kEarlyExitSeconds after the start, in monotonic milliseconds. A failed clock
    // counts the start as 0.
    watched_.push_back(Watched{pid, start + kEarlyExitSeconds * 1000LL, path, how, login});
}

void EarlyExitWatch::reap() {
    for (;;) {
        int status = 0;
        // Waits for any child, not only watched ones, without blocking. Unknown children are
        // reaped and ignored. A watched child that ends after its deadline is dropped without an
        // event.
        kernel::Result<pid_t> ended = kernel::waitpid(-1, status, WNOHANG);
        if (!ended.ok() || ended.value <= 0)
            return;
        auto it = std::find_if(watched_.begin(), watched_.end(),
                               [&](const Watched& w) { return w.pid == ended.value; });
        if (it == watched_.end())
            continue;
        kernel::Result<long long> clock = kernel::monotonicMilliseconds();
        if (clock.ok() && clock.value <= it->deadline) {
            LoginEvent event;
            event.kind = LoginEvent::exited;
            event.login = it->login;
            event.time = now();
            event.pid = it->pid;
            event.status = status;
            event.how = it->how;
            event.path = it->path;
            pending_.push_back(event);
        }
        watched_.erase(it);
    }
}

// Pending events are cleared even if the append fails, and the flush time restarts either way, so
// a failing write is not retried in a tight loop.
void EarlyExitWatch::flush() {
    if (!pending_.empty())
        appendLoginEvents(pending_);
    pending_.clear();
    kernel::Result<long long> clock = kernel::monotonicMilliseconds();
    flushed_ = clock.ok() ? clock.value : 0;
}

// Polls every 20 units of kernel::nanosleep until no watched process is left within its deadline.
// Flushes at most once per kExitFlushMilliseconds while running, and once more at the end for
// whatever is still pending.
void EarlyExitWatch::watch() {
    flush();
    for (;;) {
        reap();
        kernel::Result<long long> clock = kernel::monotonicMilliseconds();
        if (!clock.ok())
            break;
        if (!pending_.empty() && clock.value - flushed_ >= kExitFlushMilliseconds)
            flush();
        watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                      [&](const Watched& w) { return clock.value > w.deadline; }),
                       watched_.end());
        if (watched_.empty())
            break;
        kernel::nanosleep(20);
    }
    flush();
}

WatchedLogin::Role WatchedLogin::begin(const char* name) {
    int fds[2];
    // The parent and child talk through this pipe. When it or the fork fails, the caller runs
    // everything itself as `alone`.
    if (kernel::pipe2(fds, O_CLOEXEC))
        return role_ = alone;
    // Nothing buffered may be written twice.
    std::fflush(stdout);
    // stdio buffers are flushed before fork so that output already buffered is not written by both
    // processes.
    std::fflush(stderr);
    kernel::Result<pid_t> pid = kernel::fork();
    if (!pid.ok()) {
        kernel::close(fds[0]);
        kernel::close(fds[1]);
        return role_ = alone;
    }
    if (pid.value == 0) {
        kernel::close(fds[0]);
        // The child keeps the write end and the parent the read end; waitForChild and finish use
        // them in that order.
        pipe_ = fds[1];
        kernel::setProcessName(name);
        return role_ = child;
    }
    kernel::close(fds[1]);
    pipe_ = fds[0];
    child_ = pid.value;
    return role_ = parent;
}

int WatchedLogin::waitForChild() {
    unsigned char status = 1;
    // Blocks until the child's finish writes its status byte. If the child closes the pipe first,
    // 0 bytes are read and the result is 1.
    kernel::Result<size_t> got = kernel::read(pipe_, &status, 1);
    kernel::close(pipe_);
    // The child ends only after its watch: it is not waited for.
    return got.ok() && got.value == 1 ? status : 1;
}

int WatchedLogin::finish(int status) {
    if (role_ != child)
        return status;
    // Only the low byte of the status crosses the pipe, so 256 arrives as 0.
    unsigned char word = static_cast<unsigned char>(status);
    std::fflush(stdout);
    std::fflush(stderr);
    kernel::writeAll(pipe_, std::string(1, static_cast<char>(word)));
    kernel::close(pipe_);
    // Keeps no pipe of the caller open while it waits.
    kernel::Result<int> null = kernel::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null.ok()) {
        // Standard input, output and error become /dev/null so that a caller waiting for those
        // pipes to close is released while the watch goes on.
        for (int fd = 0; fd <= 2; ++fd)
            kernel::dup2(null.value, fd);
    }
    watch_.watch();
    // The child never returns from finish: it exits once the watch ends.
    kernel::exitNow(0);
}

namespace {

// Fields of /proc/<pid>/stat after the command's closing parenthesis: [0] is
// the state (field 3), so field n is at n - 3.
bool processStat(pid_t pid, std::vector<std::string>& fields) {
    std::string bytes;
    // /proc files report no size, so they are read with one read(2).
    kernel::Result<int> fd =
        kernel::open(("/proc/" + std::to_string(static_cast<long>(pid)) + "/stat").c_str(),
                     O_RDONLY | O_CLOEXEC);
    if (!fd.ok())
        return false;
    char buffer[1024];
    // One read of up to 1024 bytes; a longer stat line is cut short.
    kernel::Result<size_t> got = kernel::read(fd.value, buffer, sizeof buffer);
    kernel::close(fd.value);
    if (!got.ok())
        return false;
    bytes.assign(buffer, got.value);
    // The last ')' is searched because the command name inside the parentheses may itself hold
    // spaces or ')'. The state starts two characters after it.
    size_t close = bytes.rfind(')');
    if (close == std::string::npos)
        return false;
    fields.clear();
    size_t start = close + 2;
    while (start < bytes.size()) {
        size_t space = bytes.find(' ', start);
        fields.push_back(bytes.substr(start, space == std::string::npos ? space : space - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    // At least 20 fields are needed, so that fields[19] (field 22, the start time) exists.
    return fields.size() > 19;
}

// Points standard input, output and error at /dev/null and closes every
// other descriptor, so that a watcher keeps no pipe of its caller open.
void detachDescriptors() {
    // Opened without O_CLOEXEC. Once duplicated onto 0-2, the extra descriptor is closed unless it
    // already is one of them.
    kernel::Result<int> null = kernel::open("/dev/null", O_RDWR);
    if (null.ok()) {
        for (int fd = 0; fd <= 2; ++fd)
            kernel::dup2(null.value, fd);
        if (null.value > 2)
            kernel::close(null.value);
    }
    // Closes descriptors 3 to 1023, whatever they are.
    for (int fd = 3; fd < 1024; ++fd)
        kernel::close(fd);
}

} // namespace

bool watchReplacedProcess(pid_t pid, const std::string& path, const std::string& how,
                          const std::string& login) {
    std::vector<std::string> fields;
    if (!processStat(pid, fields))
        return false;
    // The start time tells this process apart from a later one that reuses the pid.
    const std::string startTime = fields[19];
    kernel::Result<pid_t> child = kernel::fork();
    if (!child.ok())
        return false;
    if (child.value > 0) {
        int status = 0;
        kernel::waitpid(child.value, status, 0);
        // True only when the intermediate child forked the watcher and exited 0.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The child starts the grandchild and leaves at once, so that the item
    // (this pid after execve) is not left a child to reap.
    kernel::Result<pid_t> grandchild = kernel::fork();
    if (!grandchild.ok() || grandchild.value > 0)
        kernel::exitNow(grandchild.ok() ? 0 : 1);
    // setsid and detachDescriptors leave the watcher outside the caller's session and holding none
    // of its descriptors.
    kernel::setsid();
    detachDescriptors();
    kernel::Result<long long> clock = kernel::monotonicMilliseconds();
    const long long deadline = (clock.ok() ? clock.value : 0) + kEarlyExitSeconds * 1000LL;
    for (;;) {
        kernel::Result<long long> at = kernel::monotonicMilliseconds();
        if (!at.ok() || at.value > deadline)
            kernel::exitNow(0);
        // A missing /proc entry, or a different start time, means the process is gone.
        bool alive = processStat(pid, fields) && fields[19] == startTime;
        bool zombie = alive && fields[0] == "Z";
        if (!alive || zombie) {
            LoginEvent event;
            event.kind = LoginEvent::exited;
            event.login = login;
            event.time = now();
            event.pid = pid;
            event.how = how;
            event.path = path;
            // A zombie's exit code is read from field 52, when the kernel reports it; otherwise
            // the status is -1, which shortWords and sentence show as "ended early".
            event.status = zombie && fields.size() > 49 ? std::atoi(fields[49].c_str()) : -1;
            appendLoginEvents({event});
            kernel::exitNow(0);
        }
        kernel::nanosleep(20);
    }
}

namespace {

// The unit name systemd's autostart generator gives the entry `name` (its
// file name without .desktop): app-<name escaped>@autostart.service.
std::string generatedUnitName(const std::string& name) {
    std::string escaped;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == ':' || c == '_' || (c == '.' && i > 0);
        if (c == '/') {
            escaped += '-';
        } else if (plain) {
            escaped += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            escaped += hex;
        }
    }
    return "app-" + escaped + "@autostart.service";
}

// Runs `argv` with standard output into `output`, giving up after
// `milliseconds`. False when it cannot be run or does not end in time.
bool runCapturing(const std::vector<std::string>& argv, int milliseconds, std::string& output,
                  int& status) {
    int fds[2];
    if (kernel::pipe2(fds, O_CLOEXEC))
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // Standard error and input go to /dev/null, so only standard output reaches the pipe.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::vector<char>> storage;
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        storage.emplace_back(arg.begin(), arg.end());
        storage.back().push_back('\0');
    }
    for (auto& arg : storage)
        args.push_back(arg.data());
    args.push_back(nullptr);
    kernel::Result<pid_t> pid =
        kernel::posixSpawn(args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end; otherwise the read end would never see end of
    // file.
    kernel::close(fds[1]);
    if (!pid.ok()) {
        kernel::close(fds[0]);
        return false;
    }
    kernel::Result<long long> start = kernel::monotonicMilliseconds();
    bool ended = false;
    for (;;) {
        kernel::Result<long long> at = kernel::monotonicMilliseconds();
        // Time left is measured from the start. When either clock read fails, the whole budget
        // applies again on that round.
        long long left = milliseconds - (at.ok() && start.ok() ? at.value - start.value : 0);
        if (left <= 0)
            break;
        struct pollfd ready = {fds[0], POLLIN, 0};
        kernel::Result<int> polled = kernel::poll(&ready, 1, static_cast<int>(left));
        if (!polled.ok() || polled.value == 0)
            break;
        char buffer[4096];
        kernel::Result<size_t> got = kernel::read(fds[0], buffer, sizeof buffer);
        // `ended` is set only at end of file or a read error; a timeout or failed poll leaves it
        // false.
        if (!got.ok() || got.value == 0) {
            ended = true;
            break;
        }
        output.append(buffer, got.value);
    }
    kernel::close(fds[0]);
    // A command that has not finished is killed, and it is always waited for, so no zombie is
    // left.
    if (!ended)
        kernel::kill(pid.value, SIGKILL);
    kernel::waitpid(pid.value, status, 0);
    return ended;
}

} // namespace

std::string generatedUnitState(const std::string& entryFile, std::string& why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info;
    // The user manager is taken as running only when $XDG_RUNTIME_DIR/systemd/private exists.
    if (runtime == nullptr || runtime[0] != '/' ||
        kernel::stat((std::string(runtime) + "/systemd/private").c_str(), info)) {
        why = "no systemd user manager runs this session";
        return "";
    }
    std::string name = paths::lastComponentOf(entryFile);
    const std::string suffix = ".desktop";
    // Only a name longer than ".desktop" loses that suffix; "foo.desktop" becomes "foo".
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    const std::string unit = generatedUnitName(name);
    std::string output;
    int status = 0;
    bool ran = false;
    for (const char* systemctl : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (kernel::access(systemctl, X_OK))
            continue;
        // A manager busy with a start may drop a new connection: asked a
        // few times, at most about three seconds in all.
        for (int attempt = 0; attempt < 10; ++attempt) {
            output.clear();
            ran = runCapturing({systemctl, "--user", "show",
                                "--property=LoadState,ActiveState,SubState,Result,ExecMainCode,"
                                "ExecMainStatus",
                                unit},
                               500, output, status);
            // Stops retrying at the first run that exits 0. Each attempt is bounded by 500 ms plus
            // a short sleep.
            if (ran && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                break;
            kernel::nanosleep(100);
        }
        // Only the first executable systemctl is used. If it fails, the other path is not tried.
        break;
    }
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = "systemctl --user cannot tell of " + unit;
        return "";
    }
    std::string load, active, sub, result, code, exitStatus;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? end : end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            std::string key = line.substr(0, equals), value;
            // Shown as it is: only printable ASCII is kept.
            for (char c : line.substr(equals + 1))
                if (c >= 0x20 && c < 0x7F && c != '\\')
                    value += c;
            if (key == "LoadState")
                load = value;
            else if (key == "ActiveState")
                active = value;
            else if (key == "SubState")
                sub = value;
            else if (key == "Result")
                result = value;
            else if (key == "ExecMainCode")
                code = value;
            else if (key == "ExecMainStatus")
                exitStatus = value;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (load != "loaded") {
        why = unit + " is " + (load.empty() ? "unknown" : load) + " to the user manager";
        return "";
    }
    std::string words = unit + ": " + active + " (" + sub;
    if (!result.empty() && result != "success")
        words += ", " + result;
    // ExecMainCode 1 is CLD_EXITED: the status is an exit status.
    if (code == "1" && !exitStatus.empty())
        words += ", exit status " + exitStatus;
    else if ((code == "2" || code == "3") && !exitStatus.empty())
        words += ", killed by signal " + exitStatus;
    return words + ")";
}

} // namespace platform
