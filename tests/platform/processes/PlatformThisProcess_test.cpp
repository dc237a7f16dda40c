// What this process says of itself, checked against the kernel's own answers.
#include "PlatformThisProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ThisProcess, IdAndUserAreThisProcesss) {
    // Both answers are compared with the kernel's own calls made in the same process.
    EXPECT_EQ(platform::thisProcessId(), ::getpid());
    EXPECT_EQ(platform::runsAsRoot(), ::geteuid() == 0);
}

TEST(ThisProcess, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
    // The child changes how SIGPIPE is handled, so the test runner's own handling stays untouched.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::ignoreBrokenPipes();
        int fds[2];
        // Exit code 2 means the pipe could not be made, and 1 means the write did not fail with
        // EPIPE.
        if (::pipe(fds) != 0)
            ::_exit(2);
        ::close(fds[0]);
        bool failed = ::write(fds[1], "x", 1) == -1 && errno == EPIPE;
        ::_exit(failed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If ignoring SIGPIPE did not take effect, the child dies by that signal and the message names
    // it.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ThisProcess, TheClockMovesOnBySleeps) {
    const long long start = platform::monotonicMilliseconds();
    EXPECT_GT(start, 0);
    platform::sleepMilliseconds(30);
    EXPECT_GE(platform::monotonicMilliseconds() - start, 30);
    const long long before = platform::monotonicMilliseconds();
    // A negative duration must return without sleeping or failing.
    platform::sleepMilliseconds(-5);
    EXPECT_GE(platform::monotonicMilliseconds(), before) << "no sleep is no failure";
}

TEST(ThisProcess, StandardErrorIsKnownByDeviceAndInode) {
    TempFolder temp;
    const std::string file = temp / "errors";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The real standard error is kept so it can be put back. All results are held in bools and
    // checked only after restoring it, so failure messages reach the real output.
    int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(fd, STDERR_FILENO), STDERR_FILENO);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    const bool same = platform::standardErrorIs(info.st_dev, info.st_ino);
    // The same device with the next inode number names a different file.
    const bool other = platform::standardErrorIs(info.st_dev, info.st_ino + 1);
    ::close(STDERR_FILENO);
    const bool closed = platform::standardErrorIs(info.st_dev, info.st_ino);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(fd);
    EXPECT_TRUE(same);
    EXPECT_FALSE(other) << "another inode is another file";
    EXPECT_FALSE(closed) << "a closed standard error is no file";
}

} // namespace
