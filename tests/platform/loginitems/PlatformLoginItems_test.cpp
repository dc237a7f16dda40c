// The two lists, one element's plan, the application name and the session
// record on real files.
#include "PlatformLoginItems.h"

#include "PlatformHeld.h"
#include "PlatformPreferences.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::Held;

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

TEST(PlatformLoginItems, TheTwoListsAndTheirSelectors) {
    EXPECT_FALSE(platform::userLoginList().allUsers);
    EXPECT_TRUE(platform::allUsersLoginList().allUsers);
    EXPECT_EQ(platform::loginListOf(kCFPreferencesCurrentUser), &platform::userLoginList());
    EXPECT_EQ(platform::loginListOf(kCFPreferencesAnyUser), &platform::allUsersLoginList());
    EXPECT_EQ(platform::loginListOf(CFSTR("kCFPreferencesCurrentUser")), nullptr)
        << "selectors are compared by identity";
}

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
    std::ofstream(app) << "#!/bin/sh\n";
    ::chmod(app.c_str(), 0755);
    const std::string longPath = "/" + std::string(1100, 'a');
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
        EXPECT_EQ(plan.reason.rfind(row.reason, 0), 0u) << plan.reason;
    }
    EXPECT_TRUE(platform::planLoginItem(rows[0].element.get()).hidden);
    EXPECT_NE(platform::launchFailureReason(fnfErr).find("not found"), std::string::npos);
}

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
            holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        }
        platform::LoginSessionRecord record;
        platform::LoginSessionRecord::State state = record.open(true);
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

} // namespace
