// The door to the kernel: the one table through which every system call of
// the platform layer is made.
//
// Each entry has the shape of the C library function it stands for and
// defaults to it. Nothing in the layer calls the C library for these
// directly: the calls in Kernel.h read the entry at the moment of the call,
// so a test may replace one entry (PlatformKernelTesting.h) and have every
// service see the replacement, then put the default back.
//
// `inject` is no system call: when set, it is asked before every call with
// the call's name, and a non-zero answer is taken as that call failing with
// that errno, without reaching the kernel. Tests use it to count the calls an
// operation makes and to make any one of them fail.
#ifndef LUMORA_PLATFORM_KERNEL_TABLE_H
#define LUMORA_PLATFORM_KERNEL_TABLE_H

#include <cstdint>
#include <dirent.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace platform {
namespace kernel {

struct Table {
    // Files and folders.
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int dirFd, const char* name, int flags, mode_t mode);
    int (*mkostemp)(char* pattern, int flags);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*unlinkat)(int dirFd, const char* name, int flags);
    int (*mkdir)(const char* path, mode_t mode);
    int (*mkdirat)(int dirFd, const char* name, mode_t mode);
    int (*chmod)(const char* path, mode_t mode);
    int (*fchmod)(int fd, mode_t mode);
    int (*stat)(const char* path, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    int (*fstat)(int fd, struct stat* info);
    int (*fstatat)(int dirFd, const char* name, struct stat* info, int flags);
    int (*access)(const char* path, int mode);
    int (*flock)(int fd, int operation);
    char* (*realpath)(const char* path, char* resolved);
    ssize_t (*readlinkat)(int dirFd, const char* name, char* buffer, size_t size);
    char* (*getcwd)(char* buffer, size_t size);
    // Folder listings.
    DIR* (*opendir)(const char* path);
    DIR* (*fdopendir)(int fd);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    // Processes.
    int (*pipe2)(int fds[2], int flags);
    int (*posix_spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
    pid_t (*waitpid)(pid_t pid, int* status, int options);
    pid_t (*fork)();
    int (*dup2)(int from, int to);
    int (*fcntl)(int fd, int command, int argument);
    int (*close_range)(unsigned first, unsigned last, int flags);
    // pidfd_open(2): a descriptor of the process `pid`, readable once it ends.
    int (*pidfd_open)(pid_t pid, unsigned flags);
    pid_t (*getpid)();
    pid_t (*setsid)();
    int (*kill)(pid_t pid, int signal);
    int (*prctl)(int option, unsigned long a, unsigned long b, unsigned long c, unsigned long d);
    int (*execve)(const char* path, char* const argv[], char* const envp[]);
    int (*sigprocmask)(int how, const sigset_t* set, sigset_t* previous);
    int (*nanosleep)(const struct timespec* duration, struct timespec* left);
    int (*clock_gettime)(clockid_t clock, struct timespec* now);
    int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* previous);
    // Identity of the user and the host.
    uid_t (*getuid)();
    uid_t (*geteuid)();
    int (*getpwuid_r)(uid_t uid, struct passwd* entry, char* buffer, size_t size,
                      struct passwd** found);
    int (*gethostname)(char* name, size_t size);
    // logind's session of a process, as sd_pid_get_session(3) of sd-login
    // answers (CgroupSession.h): a negative errno on failure, the session's
    // name (release it with free) on success.
    int (*sd_pid_get_session)(pid_t pid, char** session);
    // sd_session_get_state(3) of sd-login, read as it reads it
    // (CgroupSession.h): a negative errno on failure, the
    // session's state (release it with free) on success.
    int (*sd_session_get_state)(const char* session, char** state);
    // sd_pid_get_user_unit(3) of sd-login, read as it reads it
    // (CgroupSession.h): a negative errno on failure, the
    // user unit's name (release it with free) on success.
    int (*sd_pid_get_user_unit)(pid_t pid, char** unit);
    // Sockets: whether a display accepts a connection.
    int (*socket)(int domain, int type, int protocol);
    int (*connect)(int fd, const struct sockaddr* address, socklen_t length);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
    int (*inotifyInit)(int flags);
    int (*inotifyAddWatch)(int fd, const char* path, uint32_t mask);
    int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
    // The login's supervisor and the starts that hand it their items.
    int (*bind)(int fd, const struct sockaddr* address, socklen_t length);
    int (*listen)(int fd, int backlog);
    int (*accept4)(int fd, struct sockaddr* address, socklen_t* length, int flags);
    ssize_t (*sendmsg)(int fd, const struct msghdr* message, int flags);
    ssize_t (*recvmsg)(int fd, struct msghdr* message, int flags);
    int (*getaddrinfo)(const char* host, const char* service, const struct addrinfo* hints,
                       struct addrinfo** found);
    // dlopen(3): a library loaded only when a rare path needs it.
    void* (*dlopen)(const char* file, int mode);

    // Test hook, null by default (see above).
    int (*inject)(const char* call);
};

// The table in use. Replacing an entry takes effect at the next call.
Table& table();
// The C library's functions, the table's initial contents.
const Table& defaultTable();

} // namespace kernel
} // namespace platform

#endif
