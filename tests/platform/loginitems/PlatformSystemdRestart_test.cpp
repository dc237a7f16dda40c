// systemd's restarts of keep-alive items: only a start inside the unit made
// of the item's own entry counts as one, and each is counted in the login's
// run, in a scratch state folder.
#include "PlatformItemRuns.h"
#include "PlatformKernelTesting.h"
#include "PlatformSystemdRestart.h"
#include "PreferencesTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::kernel::ScopedKernelEntry;
using platform::kernel::table;

// The unit the kernel's table answers for this process.
const char* answeredUnit = nullptr;
int answerUnit(pid_t, char** unit) {
    if (answeredUnit == nullptr)
        return -ENODATA;
    *unit = ::strdup(answeredUnit);
    return 0;
}

class SystemdRestart : public prefs_test::ScratchPreferences {};

TEST_F(SystemdRestart, OnlyTheUnitOfTheItemsOwnEntryCounts) {
    const std::string entry = "/home/u/.config/autostart/login-item-A-12ab.desktop";
    const std::string own = "app-login\\x2ditem\\x2dA\\x2d12ab@autostart.service";
    const struct {
        const char* why;
        const char* invocation; // nullptr: unset
        const char* unit;       // nullptr: in no user unit
        bool counts;
    } rows[] = {
        {"inside the entry's own unit", "0123", own.c_str(), true},
        {"another entry's unit restarts another item", "0123",
         "app-login\\x2ditem\\x2dB\\x2d12ab@autostart.service", false},
        {"not started by systemd: no invocation", nullptr, own.c_str(), false},
        {"an empty invocation is none", "", own.c_str(), false},
        {"in no user unit at all", "0123", nullptr, false},
    };
    ScopedKernelEntry units(table().sd_pid_get_user_unit, answerUnit);
    for (const auto& row : rows) {
        if (row.invocation == nullptr)
            ::unsetenv("INVOCATION_ID");
        else
            ::setenv("INVOCATION_ID", row.invocation, 1);
        answeredUnit = row.unit;
        EXPECT_EQ(platform::runsInUnitOfEntry(entry), row.counts) << row.why;
    }
    ::unsetenv("INVOCATION_ID");
    answeredUnit = nullptr;
}

TEST_F(SystemdRestart, EachRestartCountsInTheLoginsRun) {
    const std::string item = root + "/A";
    std::ofstream(item) << "#!/bin/sh\n";
    std::string why;
    ASSERT_TRUE(platform::recordSystemdRestart(item, ::getpid(), "login-1", &why))
        << "no run kept yet: a first start (" << why << ")";
    platform::ItemRun run;
    ASSERT_TRUE(platform::runOfLogin(item, "login-1", run));
    EXPECT_EQ(run.restarts, 0);
    for (int restarts : {1, 2}) {
        ASSERT_TRUE(platform::recordSystemdRestart(item, ::getpid(), "login-1", &why)) << why;
        ASSERT_TRUE(platform::runOfLogin(item, "login-1", run));
        EXPECT_EQ(run.restarts, restarts);
        EXPECT_TRUE(platform::runIsAlive(run));
    }
    // A new login's first start counts from nothing again.
    ASSERT_TRUE(platform::recordSystemdRestart(item, ::getpid(), "login-2", &why)) << why;
    ASSERT_TRUE(platform::runOfLogin(item, "login-2", run));
    EXPECT_EQ(run.restarts, 0);
}

} // namespace
