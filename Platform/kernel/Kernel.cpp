// The door to the kernel: the table of the C library's functions, the one
// loop that retries interrupted calls and the one map from errno values to
// result codes.
#include "Kernel.h"

#include "CgroupSession.h"
#include "CoverageCounts.h"

#include <climits>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace kernel {

namespace {

// open(2) is variadic in the C library; the table's entry is not.
int openFile(const char* path, int flags, mode_t mode) {
    // A fixed-arity wrapper, so the table's entry can have a plain function type.
    return ::open(path, flags, mode);
}

int openFileAt(int dirFd, const char* name, int flags, mode_t mode) {
    return ::openat(dirFd, name, flags, mode);
}

// close_range(2) by its system call number, so that a C library older than
// its wrapper still builds; ENOSYS where the kernel lacks it.
int closeRangeCall(unsigned first, unsigned last, int flags) {
#ifdef SYS_close_range
    // syscall returns long; close_range's answer is only 0 or -1, so narrowing it to int loses
    // nothing.
    return static_cast<int>(::syscall(SYS_close_range, first, last, flags));
#else
    (void)first;
    (void)last;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// pidfd_open(2) by its system call number, as close_range; ENOSYS where the
// kernel lacks it (before Linux 5.3).
int pidfdOpenCall(pid_t pid, unsigned flags) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags));
#else
    (void)pid;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// Each entry points straight at the C library, except the three sd_* entries, which point at the
// cgroup and logind readers of CgroupSession.h. inject starts null, so no call is failed on
// purpose.
Table makeLibraryTable() {
    Table t{};
    t.open = openFile;
    t.openat = openFileAt;
    t.mkostemp = ::mkostemp;
    t.read = ::read;
    t.pread = ::pread;
    t.write = ::write;
    t.fsync = ::fsync;
    t.ftruncate = ::ftruncate;
    t.close = ::close;
    t.rename = ::rename;
    t.unlink = ::unlink;
    t.unlinkat = ::unlinkat;
    t.mkdir = ::mkdir;
    t.mkdirat = ::mkdirat;
    t.chmod = ::chmod;
    t.fchmod = ::fchmod;
    t.stat = ::stat;
    t.lstat = ::lstat;
    t.fstat = ::fstat;
    t.fstatat = ::fstatat;
    t.access = ::access;
    t.flock = ::flock;
    t.realpath = ::realpath;
    t.readlinkat = ::readlinkat;
    t.getcwd = ::getcwd;
    t.opendir = ::opendir;
    t.fdopendir = ::fdopendir;
    t.readdir = ::readdir;
    t.closedir = ::closedir;
    t.pipe2 = ::pipe2;
    t.posix_spawn = ::posix_spawn;
    t.waitpid = ::waitpid;
    t.fork = ::fork;
    t.dup2 = ::dup2;
    // A lambda, since fcntl is variadic; the argument is always passed as an int.
    t.fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); };
    t.close_range = closeRangeCall;
    t.pidfd_open = pidfdOpenCall;
    t.getpid = ::getpid;
    t.setsid = ::setsid;
    t.kill = ::kill;
    // prctl is variadic too; all four arguments are passed on as unsigned long.
    t.prctl = [](int option, unsigned long a, unsigned long b, unsigned long c, unsigned long d) {
        return ::prctl(option, a, b, c, d);
    };
    t.execve = ::execve;
    t.sigprocmask = ::sigprocmask;
    t.nanosleep = ::nanosleep;
    t.clock_gettime = ::clock_gettime;
    t.sigaction = ::sigaction;
    t.getuid = ::getuid;
    t.geteuid = ::geteuid;
    t.getpwuid_r = ::getpwuid_r;
    t.gethostname = ::gethostname;
    t.sd_pid_get_session = cgroupSession;
    t.sd_session_get_state = logindSessionState;
    t.sd_pid_get_user_unit = cgroupUserUnit;
    t.socket = ::socket;
    t.connect = ::connect;
    t.poll = ::poll;
    t.inotifyInit = ::inotify_init1;
    t.inotifyAddWatch = ::inotify_add_watch;
    t.getsockopt = ::getsockopt;
    t.bind = ::bind;
    t.listen = ::listen;
    t.accept4 = ::accept4;
    t.sendmsg = ::sendmsg;
    t.recvmsg = ::recvmsg;
    t.getaddrinfo = ::getaddrinfo;
    t.dlopen = ::dlopen;
    t.inject = nullptr;
    return t;
}

// Made on first use, so that a call from another file's static
// initialisation finds the table filled.
const Table& libraryTable() {
    static const Table library = makeLibraryTable();
    return library;
}

Table& currentTable() {
    // A changeable copy of the library table, which table() hands out. defaultTable() keeps the
    // original, so assigning defaultTable() to table() restores the C library.
    static Table current = libraryTable();
    return current;
}

// Makes one call through the door: asks the test hook first, then runs
// `attempt`, which returns 0 or the errno of its failure, again for as long
// as it is interrupted.
template <typename Attempt> Error make(const char* call, Attempt attempt) {
    // The table is looked up again on every pass, so a change of table or hook between retries
    // takes effect. A non-zero errno from inject fails the call without running attempt. An
    // injected EINTR loops and asks inject again, as a real interruption would.
    for (;;) {
        const Table& current = currentTable();
        int number = current.inject != nullptr ? current.inject(call) : 0;
        if (number == 0)
            number = attempt();
        if (number != EINTR)
            return number == 0 ? Error{} : Error{call, number};
    }
}

// The errno of a call that reports failure by returning -1 (or null).
int failed(bool failure) {
    // A failure reported with errno left at 0 becomes EIO, so a failure never turns into success.
    return failure ? (errno != 0 ? errno : EIO) : 0;
}

} // namespace

Table& table() {
    return currentTable();
}

const Table& defaultTable() {
    return libraryTable();
}

// Example: EROFS gives permErr. Any errno not listed here, EINTR and ENOSPC included, gives ioErr.
OSErr resultOf(int number) {
    switch (number) {
    case 0:
        return noErr;
    case ENOENT:
        return fnfErr;
    case ENOTDIR:
        return dirNFErr;
    case EACCES:
    case EPERM:
    case EROFS:
        return permErr;
    case ENAMETOOLONG:
        return bdNamErr;
    case ENOMEM:
    case EAGAIN:
        return memFullErr;
    default:
        return ioErr;
    }
}

Result<int> open(const char* path, int flags, mode_t mode) {
    Result<int> r;
    // On failure r.value keeps the -1 that open returned.
    r.error = make("open", [&] { return failed((r.value = table().open(path, flags, mode)) < 0); });
    return r;
}

Result<int> openat(int dirFd, const char* name, int flags, mode_t mode) {
    Result<int> r;
    r.error = make(
        "openat", [&] { return failed((r.value = table().openat(dirFd, name, flags, mode)) < 0); });
    return r;
}

Result<int> mkostemp(std::string& pattern, int flags) {
    Result<int> r;
    // Each attempt starts again from the unchanged pattern, so a retry does not inherit the
    // letters that a failed attempt wrote over the XXXXXX.
    const std::string original = pattern;
    r.error = make("mkostemp", [&] {
        pattern = original; // a failed attempt may have changed the XXXXXX
        return failed((r.value = table().mkostemp(&pattern[0], flags)) < 0);
    });
    return r;
}

Result<size_t> read(int fd, void* buffer, size_t count) {
    Result<size_t> r;
    r.error = make("read", [&] {
        ssize_t n = table().read(fd, buffer, count);
        // A failed read leaves value 0, so callers check error before taking 0 as the end of the
        // file.
        r.value = n < 0 ? 0 : static_cast<size_t>(n);
        return failed(n < 0);
    });
    return r;
}

Result<size_t> pread(int fd, void* buffer, size_t count, off_t offset) {
    Result<size_t> r;
    r.error = make("pread", [&] {
        ssize_t n = table().pread(fd, buffer, count, offset);
        r.value = n < 0 ? 0 : static_cast<size_t>(n);
        return failed(n < 0);
    });
    return r;
}

Result<size_t> write(int fd, const void* buffer, size_t count) {
    Result<size_t> r;
    r.error = make("write", [&] {
        ssize_t n = table().write(fd, buffer, count);
        r.value = n < 0 ? 0 : static_cast<size_t>(n);
        return failed(n < 0);
    });
    return r;
}

// Writes the rest again after each short write. A write that moves zero bytes without an error
// becomes EIO, so the loop cannot spin forever.
Error writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        Result<size_t> n = write(fd, bytes.data() + done, bytes.size() - done);
        if (!n.ok())
            return n.error;
        if (n.value == 0)
            return Error{"write", EIO};
        done += n.value;
    }
    return Error{};
}

Error fsync(int fd) {
    return make("fsync", [&] { return failed(table().fsync(fd) != 0); });
}

Error ftruncate(int fd, off_t length) {
    return make("ftruncate", [&] { return failed(table().ftruncate(fd, length) != 0); });
}

Error close(int fd) {
    // Linux releases the descriptor even when close is interrupted, so it is
    // never made twice: a second close could close another thread's file.
    Error e = make("close", [&] {
        // An interrupted close counts as success and is not retried, because make would repeat any
        // other EINTR.
        int number = failed(table().close(fd) != 0);
        return number == EINTR ? 0 : number;
    });
    return e;
}

Error rename(const char* from, const char* to) {
    return make("rename", [&] { return failed(table().rename(from, to) != 0); });
}

Error unlink(const char* path) {
    return make("unlink", [&] { return failed(table().unlink(path) != 0); });
}

Error unlinkat(int dirFd, const char* name, int flags) {
    return make("unlinkat", [&] { return failed(table().unlinkat(dirFd, name, flags) != 0); });
}

Error mkdir(const char* path, mode_t mode) {
    return make("mkdir", [&] { return failed(table().mkdir(path, mode) != 0); });
}

Error mkdirat(int dirFd, const char* name, mode_t mode) {
    return make("mkdirat", [&] { return failed(table().mkdirat(dirFd, name, mode) != 0); });
}

Error chmod(const char* path, mode_t mode) {
    return make("chmod", [&] { return failed(table().chmod(path, mode) != 0); });
}

Error fchmod(int fd, mode_t mode) {
    return make("fchmod", [&] { return failed(table().fchmod(fd, mode) != 0); });
}

Error stat(const char* path, struct stat& info) {
    return make("stat", [&] { return failed(table().stat(path, &info) != 0); });
}

Error lstat(const char* path, struct stat& info) {
    return make("lstat", [&] { return failed(table().lstat(path, &info) != 0); });
}

Error fstat(int fd, struct stat& info) {
    return make("fstat", [&] { return failed(table().fstat(fd, &info) != 0); });
}

Error fstatat(int dirFd, const char* name, struct stat& info, int flags) {
    return make("fstatat", [&] { return failed(table().fstatat(dirFd, name, &info, flags) != 0); });
}

Error access(const char* path, int mode) {
    return make("access", [&] { return failed(table().access(path, mode) != 0); });
}

Error flock(int fd, int operation) {
    return make("flock", [&] { return failed(table().flock(fd, operation) != 0); });
}

Result<std::string> realpath(const char* path) {
    Result<std::string> r;
    r.error = make("realpath", [&] {
        // With a null buffer realpath allocates the result; it is copied into the string and
        // freed.
        char* resolved = table().realpath(path, nullptr);
        if (resolved == nullptr)
            return failed(true);
        r.value = resolved;
        std::free(resolved);
        return 0;
    });
    return r;
}

Result<std::string> readlinkat(int dirFd, const char* name) {
    Result<std::string> r;
    r.error = make("readlinkat", [&] {
        // readlinkat does not NUL-terminate, so the text is taken by its returned length n.
        char buffer[PATH_MAX];
        ssize_t n = table().readlinkat(dirFd, name, buffer, sizeof buffer);
        if (n < 0)
            return failed(true);
        r.value.assign(buffer, static_cast<size_t>(n));
        return 0;
    });
    return r;
}

Result<std::string> currentFolder() {
    Result<std::string> r;
    r.error = make("getcwd", [&] {
        // A folder deeper than the buffer gives ERANGE: try a larger one.
        for (size_t size = 4096; size <= (size_t(1) << 20); size *= 4) {
            std::vector<char> buffer(size);
            if (table().getcwd(buffer.data(), buffer.size()) != nullptr) {
                r.value = buffer.data();
                return 0;
            }
            // Any error but ERANGE ends the search at once with that errno.
            if (errno != ERANGE)
                return failed(true);
        }
        return ENAMETOOLONG;
    });
    return r;
}

Result<DIR*> opendir(const char* path) {
    Result<DIR*> r;
    r.error = make("opendir", [&] { return failed((r.value = table().opendir(path)) == nullptr); });
    return r;
}

Result<DIR*> fdopendir(int fd) {
    Result<DIR*> r;
    r.error =
        make("fdopendir", [&] { return failed((r.value = table().fdopendir(fd)) == nullptr); });
    return r;
}

Result<struct dirent*> readdir(DIR* dir) {
    Result<struct dirent*> r;
    r.error = make("readdir", [&] {
        // The end of the listing is null with errno untouched.
        errno = 0;
        r.value = table().readdir(dir);
        // Null with errno still 0 is the end of the listing: success, with value null.
        return r.value == nullptr ? errno : 0;
    });
    return r;
}

Error closedir(DIR* dir) {
    // As close: the stream and its descriptor are gone whatever it answers.
    return make("closedir", [&] {
        int number = failed(table().closedir(dir) != 0);
        return number == EINTR ? 0 : number;
    });
}

Error pipe2(int fds[2], int flags) {
    return make("pipe2", [&] { return failed(table().pipe2(fds, flags) != 0); });
}

Result<pid_t> posixSpawn(const char* path, const posix_spawn_file_actions_t* actions,
                         const posix_spawnattr_t* attributes, char* const argv[],
                         char* const envp[]) {
    Result<pid_t> r;
    // posix_spawn returns its error instead of setting errno.
    r.error = make("posix_spawn", [&] {
        // The error number goes back as it stands; failed() is not used.
        return table().posix_spawn(&r.value, path, actions, attributes, argv, envp);
    });
    return r;
}

Result<pid_t> waitpid(pid_t pid, int& status, int options) {
    Result<pid_t> r;
    r.error = make("waitpid",
                   [&] { return failed((r.value = table().waitpid(pid, &status, options)) < 0); });
    return r;
}

Result<pid_t> fork() {
    Result<pid_t> r;
    r.error = make("fork", [&] { return failed((r.value = table().fork()) < 0); });
    // Only the child, where fork answered 0, forgets the parent's counts.
    if (r.ok() && r.value == 0)
        forgetParentsCounts();
    return r;
}

Error dup2(int from, int to) {
    return make("dup2", [&] { return failed(table().dup2(from, to) < 0); });
}

Result<int> fcntl(int fd, int command, int argument) {
    Result<int> r;
    r.error =
        make("fcntl", [&] { return failed((r.value = table().fcntl(fd, command, argument)) < 0); });
    return r;
}

Error closeRange(unsigned first, unsigned last, int flags) {
    return make("close_range",
                [&] { return failed(table().close_range(first, last, flags) != 0); });
}

Result<int> pidfdOpen(pid_t pid) {
    Result<int> r;
    r.error =
        make("pidfd_open", [&] { return failed((r.value = table().pidfd_open(pid, 0)) < 0); });
    return r;
}

pid_t getpid() {
    return table().getpid();
}

Error setsid() {
    return make("setsid", [&] { return failed(table().setsid() < 0); });
}

Error kill(pid_t pid, int signal) {
    return make("kill", [&] { return failed(table().kill(pid, signal) != 0); });
}

Error setProcessName(const char* name) {
    return make("prctl", [&] {
        return failed(table().prctl(PR_SET_NAME, reinterpret_cast<unsigned long>(name), 0, 0, 0) !=
                      0);
    });
}

// _exit skips exit handlers and stdio flushing, so the counts are written out first.
void exitNow(int status) {
    writeCountsBeforeExit();
    ::_exit(status);
}

Result<long long> wallClockSeconds() {
    Result<long long> r;
    r.error = make("clock_gettime", [&] {
        struct timespec now = {0, 0};
        // On failure now stays {0, 0}, so value is 0 alongside the error.
        int number = failed(table().clock_gettime(CLOCK_REALTIME, &now) != 0);
        r.value = static_cast<long long>(now.tv_sec);
        return number;
    });
    return r;
}

Error execve(const char* path, char* const argv[], char* const envp[]) {
    // Returns only on failure.
    writeCountsBeforeReplacing();
    // The counts are written once, before the first attempt; an interrupted execve is made again
    // without writing them again.
    return make("execve", [&] { return failed(table().execve(path, argv, envp) != 0); });
}

Error sigprocmask(int how, const sigset_t* set, sigset_t* previous) {
    return make("sigprocmask",
                [&] { return failed(table().sigprocmask(how, set, previous) != 0); });
}

Error nanosleep(long milliseconds) {
    // An interrupted sleep is not made again: the callers wait in short steps
    // and look again anyway.
    return make("nanosleep", [&] {
        // Example: 1500 ms gives {1, 500000000}.
        struct timespec duration = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
        int number = failed(table().nanosleep(&duration, nullptr) != 0);
        return number == EINTR ? 0 : number;
    });
}

Result<long long> monotonicMilliseconds() {
    Result<long long> r;
    r.error = make("clock_gettime", [&] {
        struct timespec now = {0, 0};
        int number = failed(table().clock_gettime(CLOCK_MONOTONIC, &now) != 0);
        // Example: tv_sec 12 and tv_nsec 345678901 give 12345 ms; the part below a millisecond is
        // dropped.
        r.value = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        return number;
    });
    return r;
}

Error sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    return make("sigaction",
                [&] { return failed(table().sigaction(signal, action, previous) != 0); });
}

uid_t getuid() {
    return table().getuid();
}

uid_t geteuid() {
    return table().geteuid();
}

Result<std::string> homeOfUser(uid_t uid) {
    Result<std::string> r;
    r.error = make("getpwuid_r", [&] {
        struct passwd entry;
        struct passwd* found = nullptr;
        // One fixed 16384-byte buffer. getpwuid_r's ERANGE for a larger record comes back as the
        // call's error; it is not retried with a larger one.
        std::vector<char> buffer(16384);
        int number = table().getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (number != 0)
            return number;
        if (found == nullptr || found->pw_dir == nullptr)
            return ENOENT; // no such user in the database
        r.value = found->pw_dir;
        return 0;
    });
    return r;
}

Result<std::string> hostName() {
    Result<std::string> r;
    r.error = make("gethostname", [&] {
        char name[256] = {0};
        // Passing one byte less than the buffer keeps its last byte zero, so the name ends with a
        // NUL even when it is cut short.
        if (table().gethostname(name, sizeof name - 1) != 0)
            return failed(true);
        r.value = name;
        return 0;
    });
    return r;
}

Result<std::string> loginSessionOf(pid_t pid) {
    Result<std::string> r;
    r.error = make("sd_pid_get_session", [&] {
        char* session = nullptr;
        int answer = table().sd_pid_get_session(pid, &session);
        // The sd_* shape returns a negative errno; it is turned positive for make.
        if (answer < 0)
            return -answer;
        r.value = session != nullptr ? session : "";
        std::free(session);
        // An empty or null answer counts as ENODATA, so success always carries a session.
        return r.value.empty() ? ENODATA : 0;
    });
    return r;
}

Result<std::string> sessionState(const std::string& session) {
    Result<std::string> r;
    r.error = make("sd_session_get_state", [&] {
        char* state = nullptr;
        int answer = table().sd_session_get_state(session.c_str(), &state);
        if (answer < 0)
            return -answer;
        // As loginSessionOf: an empty state counts as ENODATA, and the string is freed after it is
        // copied.
        r.value = state != nullptr ? state : "";
        std::free(state);
        return r.value.empty() ? ENODATA : 0;
    });
    return r;
}

Result<std::string> userUnitOf(pid_t pid) {
    Result<std::string> r;
    r.error = make("sd_pid_get_user_unit", [&] {
        char* unit = nullptr;
        int answer = table().sd_pid_get_user_unit(pid, &unit);
        if (answer < 0)
            return -answer;
        // As loginSessionOf: an empty unit counts as ENODATA.
        r.value = unit != nullptr ? unit : "";
        std::free(unit);
        return r.value.empty() ? ENODATA : 0;
    });
    return r;
}

Result<int> socket(int domain, int type, int protocol) {
    Result<int> r;
    r.error = make("socket",
                   [&] { return failed((r.value = table().socket(domain, type, protocol)) < 0); });
    return r;
}

Error connect(int fd, const struct sockaddr* address, socklen_t length) {
    // Made again after an interruption, a connection under way answers
    // EALREADY: it is still in progress.
    bool again = false;
    return make("connect", [&] {
        int number = failed(table().connect(fd, address, length) != 0);
        if (again && number == EALREADY)
            number = EINPROGRESS;
        again = true;
        return number;
    });
}

Result<int> poll(struct pollfd* fds, nfds_t count, int timeout) {
    Result<int> r;
    r.error =
        make("poll", [&] { return failed((r.value = table().poll(fds, count, timeout)) < 0); });
    return r;
}

Result<int> inotifyInit(int flags) {
    Result<int> r;
    r.error =
        make("inotify_init1", [&] { return failed((r.value = table().inotifyInit(flags)) < 0); });
    return r;
}

Error inotifyAddWatch(int fd, const std::string& path, uint32_t mask) {
    return make("inotify_add_watch",
                [&] { return failed(table().inotifyAddWatch(fd, path.c_str(), mask) < 0); });
}

Result<void*> openLibrary(const char* file) {
    Result<void*> r;
    r.error = make("dlopen", [&] {
        // dlopen does not set errno, so every failure is reported as ENOENT, and dlerror's text is
        // not kept.
        return (r.value = table().dlopen(file, RTLD_NOW | RTLD_LOCAL)) != nullptr ? 0 : ENOENT;
    });
    return r;
}

Error getsockopt(int fd, int level, int name, void* value, socklen_t& length) {
    return make("getsockopt",
                [&] { return failed(table().getsockopt(fd, level, name, value, &length) != 0); });
}

Error bind(int fd, const struct sockaddr* address, socklen_t length) {
    return make("bind", [&] { return failed(table().bind(fd, address, length) != 0); });
}

Error listen(int fd, int backlog) {
    return make("listen", [&] { return failed(table().listen(fd, backlog) != 0); });
}

Result<int> accept4(int fd, int flags) {
    Result<int> r;
    r.error = make("accept4", [&] {
        return failed((r.value = table().accept4(fd, nullptr, nullptr, flags)) < 0);
    });
    return r;
}

Result<size_t> sendmsg(int fd, const struct msghdr& message, int flags) {
    Result<size_t> r;
    r.error = make("sendmsg", [&] {
        ssize_t n = table().sendmsg(fd, &message, flags);
        r.value = n < 0 ? 0 : static_cast<size_t>(n);
        return failed(n < 0);
    });
    return r;
}

Result<size_t> recvmsg(int fd, struct msghdr& message, int flags) {
    Result<size_t> r;
    r.error = make("recvmsg", [&] {
        ssize_t n = table().recvmsg(fd, &message, flags);
        r.value = n < 0 ? 0 : static_cast<size_t>(n);
        return failed(n < 0);
    });
    return r;
}

Result<struct addrinfo*> getaddrinfo(const char* host, const char* service,
                                     const struct addrinfo& hints) {
    Result<struct addrinfo*> r;
    r.error = make("getaddrinfo", [&] {
        // Cleared so that the errno read for EAI_SYSTEM comes from this call; failed() turns a 0
        // into EIO.
        errno = 0;
        int answer = table().getaddrinfo(host, service, &hints, &r.value);
        if (answer == 0)
            return 0;
        // On any failure value is reset to null, so a caller has nothing to release.
        r.value = nullptr;
        if (answer == EAI_SYSTEM)
            return failed(true);
        // A name that cannot be resolved (now or ever) is a host out of reach.
        return answer == EAI_AGAIN ? EAGAIN : EHOSTUNREACH;
    });
    return r;
}

// Closes the descriptor it holds before it takes the other's. Self-assignment is skipped, or it
// would close its own descriptor.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

// Hands over ownership. -1 marks the Descriptor as empty, so it no longer closes the descriptor.
int Descriptor::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// An empty Descriptor does nothing. release() runs before the close, so fd_ is -1 even when close
// fails.
Error Descriptor::close() {
    if (fd_ < 0)
        return Error{};
    return kernel::close(release());
}

} // namespace kernel
} // namespace platform
