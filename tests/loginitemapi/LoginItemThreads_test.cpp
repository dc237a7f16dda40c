// Several threads of one program using the login item store at once: status
// calls, changes through the state-returning calls, and the Part's own
// requests, each thread with items of its own. Built and run under
// ThreadSanitizer by scripts/test, which reports any data race; here the
// results must also be exactly what each thread did.
#include "LoginItemAPI.h"
#include "PreferencesTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using prefs_test::writeFile;

class LoginItemThreads : public prefs_test::ScratchPreferences {
protected:
    void SetUp() override {
        ScratchPreferences::SetUp();
        ASSERT_EQ(::mkdir((root + "/items").c_str(), 0755), 0);
    }

    std::string program(const std::string& name) {
        std::string path = root + "/items/" + name;
        writeFile(path, "#!/bin/sh\nexit 0\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(LoginItemThreads, ConcurrentStatusCallsAndChangesKeepEachThreadsItems) {
    const int kThreads = 4, kRounds = 6;
    std::vector<std::string> apps;
    for (int t = 0; t < kThreads; ++t)
        apps.push_back(program("App" + std::to_string(t)));
    std::atomic<int> failures{0};
    auto fail = [&](const std::string& what) {
        ++failures;
        ADD_FAILURE() << what;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const char* app = apps[t].c_str();
            const std::string name = "App" + std::to_string(t);
            LoginItemStatus status;
            for (int round = 0; round < kRounds; ++round) {
                if (!RegisterLoginItem(kCFPreferencesCurrentUser, app, false, &status) ||
                    status.State != kLoginItemStarts)
                    fail(name + " register: " + status.StateName + ": " + status.Reason);
                if (!DisableLoginItem(kCFPreferencesCurrentUser, app, &status) ||
                    status.State != kLoginItemSwitchedOff)
                    fail(name + " disable: " + status.StateName + ": " + status.Reason);
                if (!EnableLoginItem(kCFPreferencesCurrentUser, app, &status) ||
                    status.State != kLoginItemStarts)
                    fail(name + " enable: " + status.StateName + ": " + status.Reason);
                // The Part's requests: each thread's buffer is its own, and
                // type 2 splits it in place.
                int count = GetCountOfLoginItems(kCFPreferencesCurrentUser);
                bool seen = false;
                for (int index = 0; index < count; ++index) {
                    const char* field =
                        ReturnLoginItemPropertyAtIndex(kCFPreferencesCurrentUser, 2, index);
                    seen = seen || (field != nullptr && name == field);
                }
                if (!seen)
                    fail(name + " is not among the names of the list");
                if (!GetLoginItemStatusByName(kCFPreferencesCurrentUser, name.c_str(), &status) ||
                    std::string(status.Path) != app)
                    fail(name + " by name: " + status.Path);
                // Every other round ends with the item gone.
                if (round % 2 == 1 &&
                    (!UnregisterLoginItem(kCFPreferencesCurrentUser, app, &status) ||
                     status.State != kLoginItemNotRegistered))
                    fail(name + " unregister: " + status.StateName + ": " + status.Reason);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), 0)
        << "every thread's last round removed its item";
    for (const std::string& app : apps) {
        LoginItemStatus status;
        ASSERT_TRUE(GetLoginItemStatus(kCFPreferencesCurrentUser, app.c_str(), &status));
        EXPECT_EQ(status.State, kLoginItemNotRegistered) << app;
    }
}

} // namespace
