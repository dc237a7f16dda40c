// The calls of the door to the kernel (KernelTable.h), as the services of the
// platform layer make them.
//
// Guarantees:
// - Every call goes through the entry of table() of the same name, read at
//   the moment of the call.
// - A call interrupted by a signal (EINTR) is made again, here and nowhere
//   else, until it gives another answer; callers never see EINTR. The one
//   exception is close, which Linux completes even when interrupted: its
//   EINTR counts as done.
// - A failure comes back as an Error carrying the call's name and its errno,
//   unchanged, up to the service's public function, which turns it into a
//   result code with resultOf, the layer's one map from errno values to
//   result codes.
// - errno itself is left as the C library left it; read the Error instead.
#ifndef LUMORA_PLATFORM_KERNEL_H
#define LUMORA_PLATFORM_KERNEL_H

#include "KernelTable.h"
#include "PlatformTypes.h"

#include <cerrno>
#include <cstddef>
#include <string>

namespace platform {
namespace kernel {

// What a failed call leaves behind; a default Error means success.
// Invariant: `call` is null exactly when `number` is 0.
struct Error {
    const char* call = nullptr; // name of the table entry that failed
    int number = 0;             // the errno it gave
    explicit operator bool() const { return number != 0; }
};

// A value, valid when `error` is empty.
template <typename T> struct Result {
    T value{};
    Error error;
    bool ok() const { return !error; }
};

// The layer's result code for a failure (noErr for none):
// ENOENT fnfErr; ENOTDIR dirNFErr (a folder on the path is not one);
// EACCES, EPERM, EROFS permErr; ENAMETOOLONG bdNamErr; ENOMEM, EAGAIN
// memFullErr (the system is short of memory or processes); anything else
// ioErr.
OSErr resultOf(int number);
inline OSErr resultOf(const Error& error) {
    return resultOf(error.number);
}

// Whether the error says that nothing is at the path (ENOENT, or ENOTDIR: a
// folder on the path is a file).
inline bool isMissing(const Error& error) {
    return error.number == ENOENT || error.number == ENOTDIR;
}

// --- Files and folders ---
Result<int> open(const char* path, int flags, mode_t mode = 0);
// openat(2): `name` relative to the open folder `dirFd`.
Result<int> openat(int dirFd, const char* name, int flags, mode_t mode = 0);
// mkostemp(3): replaces the trailing XXXXXX of `pattern` and creates the file
// exclusively; the descriptor in the result.
Result<int> mkostemp(std::string& pattern, int flags);
// One read(2) or write(2): the count transferred (0 at the end of a file).
Result<size_t> read(int fd, void* buffer, size_t count);
Result<size_t> write(int fd, const void* buffer, size_t count);
// One pread(2) at `offset`.
Result<size_t> pread(int fd, void* buffer, size_t count, off_t offset);
// Writes all of `bytes`, as many write(2) calls as it takes; a write that
// transfers nothing fails with EIO.
Error writeAll(int fd, const std::string& bytes);
Error fsync(int fd);
// ftruncate(2): cuts the open file `fd` to `length` bytes.
Error ftruncate(int fd, off_t length);
Error close(int fd);
Error rename(const char* from, const char* to);
Error unlink(const char* path);
Error unlinkat(int dirFd, const char* name, int flags);
Error mkdir(const char* path, mode_t mode);
// mkdirat(2): `name` relative to the open folder `dirFd`.
Error mkdirat(int dirFd, const char* name, mode_t mode);
Error chmod(const char* path, mode_t mode);
Error fchmod(int fd, mode_t mode);
Error stat(const char* path, struct stat& info);
Error lstat(const char* path, struct stat& info);
Error fstat(int fd, struct stat& info);
Error fstatat(int dirFd, const char* name, struct stat& info, int flags);
Error access(const char* path, int mode);
Error flock(int fd, int operation);
// realpath(3) of `path`.
Result<std::string> realpath(const char* path);
// The text of the symbolic link `name` of the folder `dirFd` (at most
// PATH_MAX bytes; a longer one is cut).
Result<std::string> readlinkat(int dirFd, const char* name);
// getcwd(3): the current folder's absolute path, however long.
Result<std::string> currentFolder();

// --- Folder listings ---
Result<DIR*> opendir(const char* path);
// Takes over `fd` on success only.
Result<DIR*> fdopendir(int fd);
// The next entry, or null at the end of the listing.
Result<struct dirent*> readdir(DIR* dir);
Error closedir(DIR* dir);

// --- Processes ---
Error pipe2(int fds[2], int flags);
Result<pid_t> posixSpawn(const char* path, const posix_spawn_file_actions_t* actions,
                         const posix_spawnattr_t* attributes, char* const argv[],
                         char* const envp[]);
Result<pid_t> waitpid(pid_t pid, int& status, int options);
// fork(2): 0 in the child, the child's pid in the parent.
Result<pid_t> fork();
Error dup2(int from, int to);
// fcntl(2) with an int argument (F_GETFD, F_SETFD, ...): the call's answer.
Result<int> fcntl(int fd, int command, int argument = 0);
// close_range(2): closes the descriptors `first` to `last`, or with
// CLOSE_RANGE_CLOEXEC marks them close-on-exec. ENOSYS (or EINVAL for a
// flag it does not know) from a kernel older than the call.
Error closeRange(unsigned first, unsigned last, int flags);
// pidfd_open(2): a close-on-exec descriptor of the process `pid` that poll(2)
// finds readable once the process has ended (a zombie counts as ended).
// ENOSYS from a kernel older than the call (before Linux 5.3); ESRCH when no
// such process is left.
Result<int> pidfdOpen(pid_t pid);
pid_t getpid();
Error setsid();
Error kill(pid_t pid, int signal);
// The name process listings show for this process (prctl PR_SET_NAME; at
// most 15 bytes are kept).
Error setProcessName(const char* name);
// _exit(2): ends the process at once, without running exit handlers or
// flushing standard I/O (for a forked child).
[[noreturn]] void exitNow(int status);
// The time of day (CLOCK_REALTIME) in whole seconds since the epoch.
Result<long long> wallClockSeconds();
// Sleeps about `milliseconds`; a signal may end the sleep early (no error).
// Replaces the process; returns only when that failed.
Error execve(const char* path, char* const argv[], char* const envp[]);
Error sigprocmask(int how, const sigset_t* set, sigset_t* previous);
Error nanosleep(long milliseconds);
// The monotonic clock (clock_gettime(2), CLOCK_MONOTONIC) in milliseconds:
// for deadlines, never for the time of day.
Result<long long> monotonicMilliseconds();
// sigaction(2): the disposition of `signal`.
Error sigaction(int signal, const struct sigaction* action, struct sigaction* previous);

// --- Identity of the user and the host ---
uid_t getuid();
uid_t geteuid();
// The home folder of the user `uid` in the password database.
Result<std::string> homeOfUser(uid_t uid);
Result<std::string> hostName();
// The logind session `pid` belongs to (0: this process), through sd-login's
// sd_pid_get_session(3); ENODATA (or ENXIO, ENOENT) when it is in none.
Result<std::string> loginSessionOf(pid_t pid);
// The state of the logind session `session` ("online", "active", "closing"),
// through sd-login's sd_session_get_state(3); ENXIO when there is no such
// session.
Result<std::string> sessionState(const std::string& session);
// The systemd user unit `pid` runs in (0: this process), through sd-login's
// sd_pid_get_user_unit(3); ENODATA when it runs in none.
Result<std::string> userUnitOf(pid_t pid);

// --- Sockets ---
Result<int> socket(int domain, int type, int protocol);
// connect(2); on a non-blocking socket EINPROGRESS says the connection is
// under way (poll for writing, then read SO_ERROR).
Error connect(int fd, const struct sockaddr* address, socklen_t length);
// poll(2): the number of descriptors ready, 0 when `timeout` ms passed.
Result<int> poll(struct pollfd* fds, nfds_t count, int timeout);
// inotify_init1(2) and inotify_add_watch(2): a descriptor that reports the
// events `mask` of the file at `path` (links followed).
Result<int> inotifyInit(int flags);
Error inotifyAddWatch(int fd, const std::string& path, uint32_t mask);
Error getsockopt(int fd, int level, int name, void* value, socklen_t& length);
Error bind(int fd, const struct sockaddr* address, socklen_t length);
Error listen(int fd, int backlog);
// accept4(2) without the peer's address: the connection's descriptor.
Result<int> accept4(int fd, int flags);
// sendmsg(2) and recvmsg(2): the bytes sent or received (0 at the end of
// a connection).
Result<size_t> sendmsg(int fd, const struct msghdr& message, int flags);
Result<size_t> recvmsg(int fd, struct msghdr& message, int flags);
// dlopen(3) with RTLD_NOW | RTLD_LOCAL: the library's handle, never closed;
// ENOENT when it cannot be loaded.
Result<void*> openLibrary(const char* file);
// getaddrinfo(3): the list (release it with freeaddrinfo). A name that cannot
// be resolved gives EHOSTUNREACH (EAGAIN for a temporary failure).
Result<struct addrinfo*> getaddrinfo(const char* host, const char* service,
                                     const struct addrinfo& hints);

// An open descriptor, closed when dropped; -1 when none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int nfd) : fd_(nfd) {}
    ~Descriptor() { close(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release();
    // Closes now and reports how the close went.
    Error close();

private:
    int fd_ = -1; // owned, or -1
};

} // namespace kernel
} // namespace platform

#endif
