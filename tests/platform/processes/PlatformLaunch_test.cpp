// launchableExecutable and startDetached on real files: which file starting
// an item runs, the result codes of what cannot be started, and a started
// process's environment and session; what replaceProcess hands its program.
#include "PlatformKernelTesting.h"
#include "PlatformLaunch.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The ofstream is a temporary, so it is flushed and closed at the end of the statement, before
// chmod sets the mode; neither write nor chmod is checked.
void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

TEST(PlatformLaunch, WhatStartingAnItemRuns) {
    TempFolder temp;
    writeFile(temp / "tool", "#!/bin/sh\n", 0755);
    writeFile(temp / "plain", "text\n", 0644);
    ::mkdir((temp / "Tool.app").c_str(), 0755);
    ::mkdir((temp / "Tool.app/Contents").c_str(), 0755);
    ::mkdir((temp / "Tool.app/Contents/MacOS").c_str(), 0755);
    writeFile(temp / "Tool.app/Contents/MacOS/Tool", "#!/bin/sh\n", 0755);
    ::mkdir((temp / "Named.app").c_str(), 0755);
    ::mkdir((temp / "Named.app/Contents").c_str(), 0755);
    ::mkdir((temp / "Named.app/Contents/MacOS").c_str(), 0755);
    writeFile(temp / "Named.app/Contents/MacOS/run", "#!/bin/sh\n", 0755);
    // The plist names "run", so Named.app must resolve to Contents/MacOS/run, not to an executable
    // named after the folder.
    writeFile(temp / "Named.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
              "<string>run</string></dict></plist>",
              0644);
    ::mkdir((temp / "Empty.app").c_str(), 0755);
    // One item to start: the result expected from launchableExecutable and, only when that is
    // noErr, the path it must put in executable.
    struct Row {
        const char* why;
        std::string path;
        OSErr result;
        std::string executable;
    } rows[] = {
        {"an executable file runs itself", temp / "tool", noErr, temp / "tool"},
        {"a bundle runs the executable named after it", temp / "Tool.app", noErr,
         temp / "Tool.app/Contents/MacOS/Tool"},
        {"Info.plist names the executable", temp / "Named.app", noErr,
         temp / "Named.app/Contents/MacOS/run"},
        {"nothing there", temp / "missing", fnfErr, ""},
        {"a bundle without its executable", temp / "Empty.app", fnfErr, ""},
        {"a file that may not be executed", temp / "plain", permErr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        std::string executable;
        EXPECT_EQ(platform::launchableExecutable(row.path, executable), row.result);
        // Failing rows carry an empty executable, so the path is compared only for noErr rows.
        if (row.result == noErr) {
            EXPECT_EQ(executable, row.executable);
        }
    }
}

TEST(PlatformLaunch, AStartedProcessGetsTheGivenEnvironmentInASessionOfItsOwn) {
    TempFolder temp;
    const std::string out = temp / "out";
    // The script writes three words: the variable's value, its session id from ps (tr strips the
    // padding ps adds) and its own pid; equal session and pid mean it leads its own session.
    writeFile(temp / "item",
              "#!/bin/sh\necho \"$LOGIN_ITEM_HIDDEN $(ps -o sid= -p $$ | tr -d ' ') $$\" > '" +
                  out + "'\n",
              0755);
    char hidden[] = "LOGIN_ITEM_HIDDEN=1";
    // The script calls ps and tr by name, so the given environment carries a PATH for them.
    char path[] = "PATH=/usr/bin:/bin";
    char* environment[] = {hidden, path, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(platform::startDetached(temp / "item", environment, pid), noErr);
    int status = 0;
    // The test waits on the pid, so the started process is its child; reading the file only after
    // reaping ensures the script has finished writing.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream in(out);
    std::string value, session, self;
    in >> value >> session >> self;
    EXPECT_EQ(value, "1");
    EXPECT_EQ(session, self) << "the item leads a session of its own";

    // A missing item gives fnfErr; pid is not checked here.
    EXPECT_EQ(platform::startDetached(temp / "missing", environment, pid), fnfErr);
}

// Whether the descriptor the test left open was close-on-exec when execve
// was called (-1: execve was not called).
int inheritedWasCloseOnExec = -1;
// These globals and the static closeRangeError below are read from lambdas that capture nothing.
int inheritedDescriptor = -1;

TEST(PlatformLaunch, AReplacedProcessHandsOnStandardDescriptorsOnly) {
    TempFolder temp;
    writeFile(temp / "tool", "#!/bin/sh\n", 0755);
    struct Case {
        int closeRangeError; // what close_range answers (0: it works)
        const char* why;
    };
    const Case cases[] = {
        {0, "close_range marks every descriptor at once"},
        {ENOSYS, "a kernel without close_range: each descriptor is marked"},
        {EINVAL, "a kernel without CLOSE_RANGE_CLOEXEC: each descriptor is marked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Opened without O_CLOEXEC, so only replaceProcess can have marked it by the time execve
        // is called; it must lie above the standard descriptors.
        inheritedDescriptor = ::open((temp / "tool").c_str(), O_RDONLY);
        ASSERT_GE(inheritedDescriptor, 3);
        inheritedWasCloseOnExec = -1;
        // Static, so the captureless close_range stub can read the current case's answer; it is
        // reset on each pass.
        static int closeRangeError;
        closeRangeError = c.closeRangeError;
        // The signal state of the test's own process is left alone.
        platform::kernel::ScopedKernelEntry quietSignals(
            platform::kernel::table().sigaction,
            [](int, const struct sigaction*, struct sigaction*) { return 0; });
        // Since execve fails, the test process keeps running after replaceProcess; these stubs
        // report success without touching its signal handlers or mask.
        platform::kernel::ScopedKernelEntry quietMask(
            platform::kernel::table().sigprocmask,
            [](int, const sigset_t*, sigset_t*) { return 0; });
        // A nonzero answer fails close_range with that errno, so replaceProcess must mark each
        // descriptor itself.
        platform::kernel::ScopedKernelEntry closeRange(
            platform::kernel::table().close_range, [](unsigned first, unsigned last, int flags) {
                if (closeRangeError == 0)
                    return platform::kernel::defaultTable().close_range(first, last, flags);
                errno = closeRangeError;
                return -1;
            });
        // Records whether the probe descriptor was close-on-exec at the moment of exec, then fails
        // with ENOEXEC so the test process is not replaced.
        platform::kernel::ScopedKernelEntry failingExec(
            platform::kernel::table().execve, [](const char*, char* const*, char* const*) {
                inheritedWasCloseOnExec = (::fcntl(inheritedDescriptor, F_GETFD) & FD_CLOEXEC) != 0;
                errno = ENOEXEC;
                return -1;
            });
        char* environment[] = {nullptr};
        int number = 0;
        // A failed execve gives ioErr, with its errno handed back through number.
        EXPECT_EQ(platform::replaceProcess(temp / "tool", environment, &number), ioErr);
        EXPECT_EQ(number, ENOEXEC);
        EXPECT_EQ(inheritedWasCloseOnExec, 1);
        // Descriptors 0 to 2 must stay inheritable: replaceProcess marks only those above them.
        for (int fd = 0; fd <= 2; ++fd)
            EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
        ::close(inheritedDescriptor);
    }
}

} // namespace
