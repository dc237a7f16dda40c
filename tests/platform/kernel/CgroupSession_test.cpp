// logind's session of a process, read from its cgroup as sd-login reads it,
// and the sd-bus library loaded only when a bus is needed.
#include "KernelFaults.h"
#include "PlatformTray.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

using platform::kernel::ScopedKernelEntry;
using platform::kernel::sessionOfCgroupText;
using platform::kernel::table;

// Each row gives the text of a process's cgroup file and the session id that sessionOfCgroupText
// must return, or "" for none. The rows show the rules: a "1:name=systemd:" line wins over the
// "0::" line (row three gives "4", not "9"). The id comes from a "session-<id>.scope" component
// even when more path follows it. An empty id or one holding "_" gives "". Text with no fields
// gives "", and so does an empty file.
TEST(CgroupSession, TheSessionIsTheScopeBelowTheSlices) {
    const struct {
        const char* text;
        const char* session;
        const char* why;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n", "2", "a session on the unified tree"},
        {"0::/user.slice/user-1000.slice/session-c7.scope", "c7",
         "a display manager's id, no newline"},
        {"12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/session-4.scope\n"
         "0::/user.slice/user-1000.slice/session-9.scope\n",
         "4", "a hybrid tree: systemd's own hierarchy decides"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-x@autostart.service\n", "",
         "a unit of the user's manager is in no session"},
        {"0::/user.slice/user-1000.slice/session-2.scope/inner\n", "2",
         "a cgroup below the scope is still the session's"},
        {"0::/user.slice/user-1000.slice/session-.scope\n", "", "an empty id"},
        {"0::/user.slice/user-1000.slice/session-a_b.scope\n", "",
         "an id with a character not allowed"},
        {"0::/system.slice/ssh.service\n", "", "a system service"},
        {"0::/\n", "", "the root: in a container without systemd"},
        {"9:name=systemd:/\n8:pids:/\n", "", "a legacy tree at its root"},
        {"garbage", "", "a line without fields"},
        {"", "", "an empty file"},
    };
    // The same EXPECT runs for every row, so SCOPED_TRACE attaches the row's reason to any
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(sessionOfCgroupText(c.text), c.session);
    }
}

// cgroupSession takes a pid and an out pointer and returns 0 or a negative errno. A pid that
// cannot exist gives -ESRCH. Pid 0 means the calling process.
TEST(CgroupSession, TheDoorsReaderAnswersAsSdLoginDoes) {
    char* session = nullptr;
    EXPECT_EQ(platform::kernel::cgroupSession(999999999, &session), -ESRCH) << "no such process";
    int mine = platform::kernel::cgroupSession(0, &session);
    // Both results are accepted because whether the runner sits in a logind session depends on
    // where it runs. On 0 the string is the caller's to release with std::free.
    EXPECT_TRUE(mine == 0 || mine == -ENODATA) << mine;
    if (mine == 0) {
        EXPECT_NE(session, nullptr);
        std::free(session);
    }
}

// With the bus library missing, a wait for a tray still ends, saying why
// the bus could not be asked, and nothing aborts.
TEST(CgroupSession, AMissingBusLibraryIsNoBus) {
    // For this scope every dlopen yields nullptr, so sdBus() finds no library. waitForTray(0) must
    // then report none, with kNoBusLibrary in its reason.
    ScopedKernelEntry noLibraries(table().dlopen,
                                  [](const char*, int) -> void* { return nullptr; });
    EXPECT_EQ(platform::kernel::sdBus(), nullptr);
    platform::TrayWait wait = platform::waitForTray(0);
    EXPECT_EQ(wait.found, platform::TrayWait::none);
    EXPECT_NE(wait.why.find(platform::kernel::kNoBusLibrary), std::string::npos) << wait.why;
}

} // namespace
