// The two lists, one element's plan, the application name and the session
// record on real files.
#include "PlatformLoginItems.h"

#include "PlatformHeld.h"
#include "PlatformKernelTesting.h"
#include "PlatformPreferences.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::Held;
using platform::LoginSessionRecord;
using platform::kernel::ScopedKernelEntry;
using platform::kernel::table;

// The logind session sd-login reports for this process ("" for none).
std::string& logindSession() {
    static std::string session;
    return session;
}

// Replaces sd_pid_get_session through the kernel table and ignores the pid. With no session set it
// returns -ENODATA. Otherwise it hands back a strdup'd copy, which the caller owns, and returns 0.
int reportedSession(pid_t, char** session) {
    if (logindSession().empty())
        return -ENODATA;
    *session = ::strdup(logindSession().c_str());
    return 0;
}

// A scratch runtime folder of the user's own, the login's session given by
// sd-login and $XDG_SESSION_ID as each test says.
class SessionRecordFolder : public ::testing::Test {
protected:
    // For the fixture's life, the kernel table's sd_pid_get_session entry answers from
    // logindSession(). The folder is made 0700 because a runtime folder others may write leaves
    // the record Unusable. Each test starts with no logind session and XDG_SESSION_ID set to "1".
    SessionRecordFolder() : logind(table().sd_pid_get_session, reportedSession) {
        ::chmod(temp.path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
        inSession("", "1");
    }
    // Clears both variables and the shared session, so a later test does not inherit this test's
    // login.
    ~SessionRecordFolder() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_SESSION_ID");
        logindSession().clear();
    }
    // Sets both sources a login's session is taken from. An empty logind string means sd-login
    // reports none, and a null variable unsets XDG_SESSION_ID. Tests call this before each open to
    // act as a given login.
    void inSession(const char* logind, const char* variable) {
        logindSession() = logind;
        if (variable != nullptr)
            ::setenv("XDG_SESSION_ID", variable, 1);
        else
            ::unsetenv("XDG_SESSION_ID");
    }
    // Gives the record file's size in bytes, or -1 when stat fails, for example when the file is
    // missing. So 0 means the file exists but holds nothing.
    off_t recordSize() const {
        struct stat info;
        return ::stat((temp / "loginwindow-start.started").c_str(), &info) == 0 ? info.st_size : -1;
    }

    TempFolder temp;
    // Stays in place for the fixture's lifetime. It is declared after temp, so temp is constructed
    // first.
    ScopedKernelEntry<int (*)(pid_t, char**)> logind;
};

// Builds a dictionary shaped like a login item record. "Hide" is always set, and "Path" is set
// only for a non-null path, so record(nullptr) yields a record without a path. The CFString is
// released after being stored because the dictionary's value callbacks retain it. Held::adopt
// receives the dictionary's creation reference.
Held record(const char* path, CFTypeRef hide = kCFBooleanFalse) {
    CFMutableDictionaryRef item = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(item, CFSTR("Hide"), hide);
    if (path != nullptr) {
        CFStringRef text = CFStringCreateWithCString(nullptr, path, kCFStringEncodingUTF8);
        CFDictionarySetValue(item, CFSTR("Path"), text);
        CFRelease(text);
    }
    return Held::adopt(item);
}

// loginListOf maps the two preference constants to the two lists. A CFString whose text merely
// spells the constant's name is a different object, so it yields null.
TEST(PlatformLoginItems, TheTwoListsAndTheirSelectors) {
    EXPECT_FALSE(platform::userLoginList().allUsers);
    EXPECT_TRUE(platform::allUsersLoginList().allUsers);
    EXPECT_EQ(platform::loginListOf(kCFPreferencesCurrentUser), &platform::userLoginList());
    EXPECT_EQ(platform::loginListOf(kCFPreferencesAnyUser), &platform::allUsersLoginList());
    EXPECT_EQ(platform::loginListOf(CFSTR("kCFPreferencesCurrentUser")), nullptr)
        << "selectors are compared by identity";
}

// The last path component is kept, and a trailing slash is dropped first: "/opt/Tool.app/" gives
// "Tool.app". "/" and "" both give "", and a bare relative name comes back unchanged.
TEST(PlatformLoginItems, ApplicationNames) {
    struct Row {
        const char* path;
        const char* name;
    } rows[] = {
        {"/opt/App", "App"},      {"/opt/Tool.app/", "Tool.app"}, {"/", ""}, {"", ""},
        {"relative", "relative"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::applicationName(row.path), row.name) << row.path;
}

TEST(PlatformLoginItems, WhatOneElementWouldStart) {
    TempFolder temp;
    const std::string app = temp / "app";
    // A shell script made 0755 so the first row's path is launchable.
    std::ofstream(app) << "#!/bin/sh\n";
    ::chmod(app.c_str(), 0755);
    // "/" plus 1100 'a' is 1101 bytes, which is over the 1024 bytes named in the expected reason.
    const std::string longPath = "/" + std::string(1100, 'a');
    // A missing file ("/nonexistent/app") is the one case where the path is usable but nothing
    // starts. Every other refusal makes both flags false.
    struct Row {
        const char* why;
        Held element;
        bool startable, pathUsable;
        const char* reason;
    } rows[] = {
        {"a launchable absolute path", record(app.c_str(), kCFBooleanTrue), true, true, ""},
        {"a record without a path", record(nullptr), false, false, "no \"Path\""},
        {"a relative path", record("app"), false, false, "path is not absolute"},
        {"a path outside ASCII", record("/opt/caf\xc3\xa9"), false, false, "path is not ASCII"},
        {"a path longer than the store reports", record(longPath.c_str()), false, false,
         "path is longer than 1024 bytes"},
        {"nothing there: usable, not startable", record("/nonexistent/app"), false, true,
         "not found"},
        {"not a record at all", Held::retain(CFSTR("/opt/app")), false, false,
         "not a login item record"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        platform::LoginItemPlan plan = platform::planLoginItem(row.element.get());
        EXPECT_EQ(plan.startable, row.startable);
        EXPECT_EQ(plan.pathUsable, row.pathUsable);
        // rfind(prefix, 0) == 0 checks that plan.reason begins with the row's reason. With "" it
        // is always 0, so the first row places no condition on the reason.
        EXPECT_EQ(plan.reason.rfind(row.reason, 0), 0u) << plan.reason;
    }
    // Only rows[0] was built with Hide set to true.
    EXPECT_TRUE(platform::planLoginItem(rows[0].element.get()).hidden);
    EXPECT_NE(platform::launchFailureReason(fnfErr).find("not found"), std::string::npos);
}

// The record outlives a LoginSessionRecord. An exclusive open adds /opt/a and is destroyed at the
// end of the block, and a later non-exclusive open still finds it. This test keeps the
// fixture-less environment, so no session is faked.
TEST(PlatformLoginItems, TheSessionRecordRemembersStartsAcrossOpenings) {
    TempFolder temp;
    ::chmod(temp.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
    {
        platform::LoginSessionRecord first;
        ASSERT_EQ(first.open(true), platform::LoginSessionRecord::State::Ready) << first.reason();
        EXPECT_FALSE(first.contains("/opt/a"));
        EXPECT_TRUE(first.add("/opt/a"));
    }
    platform::LoginSessionRecord second;
    ASSERT_EQ(second.open(false), platform::LoginSessionRecord::State::Ready);
    EXPECT_TRUE(second.contains("/opt/a"));
    EXPECT_FALSE(second.contains("/opt/b"));

    // A runtime folder others may write is not used.
    ::chmod(temp.path().c_str(), 0777);
    platform::LoginSessionRecord refused;
    EXPECT_EQ(refused.open(false), platform::LoginSessionRecord::State::Unusable);
    ::chmod(temp.path().c_str(), 0700);
    ::unsetenv("XDG_RUNTIME_DIR");
    platform::LoginSessionRecord none;
    EXPECT_EQ(none.open(false), platform::LoginSessionRecord::State::NoRuntimeFolder);
}

// The record is created once up front. Each row then changes only the folder mode, the file mode
// or the lock, so the reason in that row alone explains the refusal.
TEST(PlatformLoginItems, TheSessionRecordIsUsedOnlyWhenTrustedAndFree) {
    TempFolder temp;
    ::chmod(temp.path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
    const std::string file = temp / "loginwindow-start.started";
    {
        platform::LoginSessionRecord made;
        ASSERT_EQ(made.open(true), platform::LoginSessionRecord::State::Ready) << made.reason();
    }
    struct Row {
        mode_t folderMode, fileMode;
        bool heldElsewhere;
        const char* reason; // null: usable
        const char* why;
    } rows[] = {
        {0700, 0600, false, nullptr, "the user's own folder and record"},
        {0770, 0600, false, " is not this user's own folder", "its group may write the folder"},
        {0700, 0606, false, " cannot be used as the record", "others may write the record"},
        {0700, 0600, true, " is held by another run for too long",
         "another run keeps the record's lock past the login's patience"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_EQ(::chmod(temp.path().c_str(), row.folderMode), 0);
        ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
        int holder = -1;
        if (row.heldElsewhere) {
            // A second, independent open of the file, so its flock conflicts with the lock taken
            // by open(true) even though both are in this process.
            holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        platform::LoginSessionRecord record;
        platform::LoginSessionRecord::State state = record.open(true);
        // The holder is released right after the open returns, so the next row's open is not kept
        // waiting.
        if (holder >= 0)
            ::close(holder);
        if (row.reason == nullptr) {
            EXPECT_EQ(state, platform::LoginSessionRecord::State::Ready) << record.reason();
        } else {
            EXPECT_EQ(state, platform::LoginSessionRecord::State::Unusable);
            EXPECT_NE(record.reason().find(row.reason), std::string::npos) << record.reason();
        }
    }
    ::chmod(temp.path().c_str(), 0700);
    ::unsetenv("XDG_RUNTIME_DIR");
}

// A login is the desktop session, not the runtime folder, which logind may
// keep from one login to the next: a record of another session is a
// previous login's and starts nothing off.
TEST_F(SessionRecordFolder, TwoSessionsInOneRuntimeFolderAreTwoLogins) {
    struct Row {
        const char* logind;   // sd-login's session of the process ("" none)
        const char* variable; // XDG_SESSION_ID (null: unset)
        bool startedBefore;   // the item started in the first login counts
        const char* why;
    } rows[] = {
        {"", "1", true, "the same session, told by XDG_SESSION_ID"},
        {"", "2", false, "the next login in the same folder"},
        {"1", "2", true, "sd-login's session comes before the variable"},
        {"", "1/..", false, "a variable that cannot name a session is no session"},
        {"", nullptr, false, "no session at all is not the first login's"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Every row writes the first login's record as session "1" again. Earlier rows leave the
        // file behind and may have left it under another session, so /opt/a is added only when
        // missing.
        inSession("", "1");
        {
            LoginSessionRecord first;
            ASSERT_EQ(first.open(true), LoginSessionRecord::State::Ready) << first.reason();
            if (!first.contains("/opt/a")) {
                ASSERT_TRUE(first.add("/opt/a"));
            }
        }
        // The row's login now reads the record the first login left.
        inSession(row.logind, row.variable);
        LoginSessionRecord looking;
        ASSERT_EQ(looking.open(false), LoginSessionRecord::State::Ready) << looking.reason();
        EXPECT_EQ(looking.contains("/opt/a"), row.startedBefore);
        LoginSessionRecord held;
        // An exclusive open under the row's session must see the same answer as a reader, and it
        // can still add.
        ASSERT_EQ(held.open(true), LoginSessionRecord::State::Ready) << held.reason();
        EXPECT_EQ(held.contains("/opt/a"), row.startedBefore);
        EXPECT_TRUE(held.add("/opt/b"));
    }
}

// The login's beginning is kept by the first start of the session, so every
// later start waits from the same moment; a record that does not hold it,
// or holds another session's, cannot hold back or hurry a start.
TEST_F(SessionRecordFolder, TheLoginsBeginningIsTheFirstStartsAndKept) {
    // The clock stands at 500 s for every open here.
    ScopedKernelEntry fixedClock(table().clock_gettime, [](clockid_t clock, struct timespec* now) {
        // Only CLOCK_MONOTONIC is pinned, at 500 s, which is 500000 ms in the began column. Other
        // clocks read the real time.
        if (clock != CLOCK_MONOTONIC)
            return ::clock_gettime(clock, now);
        now->tv_sec = 500;
        now->tv_nsec = 0;
        return 0;
    });
    // The header of a record of session "1", the fixture's default session.
    const std::string ours = std::string("session 1\n");
    struct Row {
        // Records hold a "session N" line, then NUL-terminated fields: an optional "begun <ms>"
        // followed by paths. Take the 900000 row: 900000 ms is ahead of the 500000 ms clock, so it
        // is dropped and now is used instead.
        std::string before; // the record's bytes before the opens ("" missing)
        long long began;    // what every open then reads, in milliseconds
        bool startedA;      // /opt/a counts as started
        const char* why;
    } rows[] = {
        {"", 500000, false, "a new record begins the login now"},
        {ours + "begun 470000" + '\0' + "/opt/a" + '\0', 470000, true,
         "a begun login keeps its beginning for a later start"},
        {ours + "/opt/a" + '\0', 500000, true,
         "a record written before beginnings were kept reads as begun now"},
        {"session 2\nbegun 100000" + std::string(1, '\0') + "/opt/a" + '\0', 500000, false,
         "another session's beginning is a previous login's"},
        {ours + "begun 900000" + '\0', 500000, false,
         "a beginning ahead of the clock is older than this boot"},
        {ours + "begun 12x" + '\0' + "/opt/a" + '\0', 500000, true,
         "a damaged beginning is none, and no path"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string file = temp / "loginwindow-start.started";
        ::unlink(file.c_str());
        if (!row.before.empty()) {
            std::ofstream(file, std::ios::binary) << row.before;
            ::chmod(file.c_str(), 0600);
        }
        LoginSessionRecord looking;
        ASSERT_EQ(looking.open(false), LoginSessionRecord::State::Ready) << looking.reason();
        EXPECT_EQ(looking.began(), row.began) << "a reader that writes nothing";
        EXPECT_EQ(looking.contains("/opt/a"), row.startedA);
        {
            LoginSessionRecord held;
            ASSERT_EQ(held.open(true), LoginSessionRecord::State::Ready) << held.reason();
            EXPECT_EQ(held.began(), row.began);
            EXPECT_EQ(held.contains("/opt/a"), row.startedA);
            // The damaged "begun 12x" field must not be read as a path either.
            EXPECT_FALSE(held.contains("begun 12x"));
        }
        // Later starts of the same login read what the first one kept,
        // even when the clock has moved on.
        ScopedKernelEntry later(table().clock_gettime, [](clockid_t, struct timespec* now) {
            now->tv_sec = 520;
            now->tv_nsec = 0;
            return 0;
        });
        // false looks at the record and true holds it; both must read the kept beginning.
        for (bool exclusive : {false, true}) {
            LoginSessionRecord again;
            ASSERT_EQ(again.open(exclusive), LoginSessionRecord::State::Ready) << again.reason();
            EXPECT_EQ(again.began(), row.began) << (exclusive ? "held" : "looked at");
            EXPECT_EQ(again.contains("/opt/a"), row.startedA);
        }
    }
}

// A full runtime folder: a write that is refused, or stops part of the way,
// leaves the record as it was, says why, and the next one can still add.
TEST_F(SessionRecordFolder, AFailedAddLeavesTheRecordWhole) {
    // Two ways for write to fail: refused with ENOSPC, or a short write of half the requested
    // count. Both must leave the size unchanged and give a "cannot write" reason.
    struct Row {
        ssize_t (*write)(int, const void*, size_t);
        const char* why;
    } rows[] = {
        {[](int, const void*, size_t) -> ssize_t {
             errno = ENOSPC;
             return -1;
         },
         "the folder is full"},
        {[](int fd, const void* buffer, size_t count) -> ssize_t {
             return ::write(fd, buffer, count / 2);
         },
         "the write stops half way"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        LoginSessionRecord record;
        ASSERT_EQ(record.open(true), LoginSessionRecord::State::Ready) << record.reason();
        const off_t before = recordSize();
        {
            // The failing write is in place only inside this block, so the add on the last line of
            // the loop uses the real write.
            ScopedKernelEntry full(table().write, row.write);
            EXPECT_FALSE(record.add("/opt/lost"));
        }
        EXPECT_NE(record.reason().find("cannot write"), std::string::npos) << record.reason();
        EXPECT_EQ(recordSize(), before) << "no torn entry stays behind";
        EXPECT_TRUE(record.add("/opt/kept"));
    }
    // Across both rows, nothing from the failed adds was kept, and the successful ones were.
    LoginSessionRecord reading;
    ASSERT_EQ(reading.open(false), LoginSessionRecord::State::Ready);
    EXPECT_FALSE(reading.contains("/opt/lost"));
    EXPECT_TRUE(reading.contains("/opt/kept"));
}

// A record that cannot name its session (the folder is full when the login
// begins) is not used: the caller is told why.
TEST_F(SessionRecordFolder, ARecordThatCannotNameItsSessionIsNotUsed) {
    // Every write fails from the start, so the session header cannot be written. The file is still
    // created, which is why recordSize() is 0 and not -1.
    ScopedKernelEntry full(table().write, [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    LoginSessionRecord record;
    EXPECT_EQ(record.open(true), LoginSessionRecord::State::Unusable);
    EXPECT_NE(record.reason().find("cannot write"), std::string::npos) << record.reason();
    EXPECT_EQ(recordSize(), 0);
}

} // namespace
