// The login-item service on real list files and autostart folders: each
// change it makes (register, register-and-replace, unregister, switch), the
// order of its change protocol, the one rule for a path a list can keep, and
// its answers inside a Flatpak sandbox, where the list is the desktop
// portal's kept answer; and the kit's options of an item, set and read back.
#include "PlatformKernelTesting.h"
#include "PlatformLoginItemService.h"
#include "PlatformPortalTesting.h"
#include "PlatformTesting.h"
#include "PreferencesTestSupport.h"
#include "StorablePathRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::ItemState;
using platform::LoginItemAnswer;
using platform::LoginItemFailure;
using prefs_test::exists;
using prefs_test::readFile;
using prefs_test::writeFile;

// Each test gets the scratch `root` from ScratchPreferences plus two program folders, "items" and
// "other", which let two programs share one name.
class LoginItemService : public prefs_test::ScratchPreferences {
protected:
    void SetUp() override {
        ScratchPreferences::SetUp();
        ASSERT_EQ(::mkdir((root + "/items").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/other").c_str(), 0755), 0);
    }

    // Writes an executable shell script that exits 0 and returns its full path.
    std::string program(const std::string& name, const std::string& folder = "items") {
        std::string path = root + "/" + folder + "/" + name;
        writeFile(path, "#!/bin/sh\nexit 0\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    const platform::LoginList& user() { return platform::userLoginList(); }

    // The user's list as stored now: each element's path.
    std::vector<std::string> listed() {
        // The caches are dropped first, so the list is read back from the store as it is now.
        PlatformPreferencesDropCaches();
        std::vector<std::string> paths;
        CFTypeRef value =
            CFPreferencesCopyValue(CFSTR("AutoLaunchedApplicationDictionary"), CFSTR("loginwindow"),
                                   kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
        if (value == nullptr)
            return paths;
        CFArrayRef array = static_cast<CFArrayRef>(value);
        for (CFIndex i = 0; i < CFArrayGetCount(array); i++) {
            CFTypeRef path = CFDictionaryGetValue(
                static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(array, i)), CFSTR("Path"));
            // The 2048-byte buffer fits the 2004-byte path used in
            // UnregisterReachesEveryListedPath, with room for the terminating NUL.
            char buffer[2048] = "";
            CFStringGetCString(static_cast<CFStringRef>(path), buffer, sizeof buffer,
                               kCFStringEncodingUTF8);
            paths.push_back(buffer);
        }
        CFRelease(value);
        return paths;
    }

    // Starts the user's list as `paths`, each registered in order.
    void start(const std::vector<std::string>& paths) {
        ::unlink(loginFile.c_str());
        PlatformPreferencesDropCaches();
        for (const std::string& path : paths) {
            // Appended whatever is listed: a list another program wrote.
            LoginItemAnswer answer = platform::registerLoginItem(user(), path, false, "\x01");
            // A fatal ASSERT in a helper only leaves the helper; the calling test goes on to its
            // next line.
            ASSERT_TRUE(answer.ok()) << answer.why;
        }
    }

    // The kit's entry of `path` in the user's autostart folder.
    std::string entryOf(const std::string& path) {
        LoginItemAnswer answer = platform::loginItemStatus(path, false);
        // An empty string when the status reports no item, so exists() on it is false.
        return answer.status.item != nullptr ? answer.status.item->entry.file : std::string();
    }
};

TEST_F(LoginItemService, OneRuleForAPathAListCanKeep) {
    // The shared rows of storable and refused absolute paths, plus three refusals only this list
    // needs.
    std::vector<storable_paths::Row> rows = storable_paths::rows(root + "/items");
    rows.push_back({"relative/App", false, "a relative path names another file elsewhere"});
    rows.push_back({"", false, "an empty path"});
    // The NUL is added with std::string(1, '\0') because a NUL inside a string literal would end
    // the C string there.
    rows.push_back({root + "/nul" + std::string(1, '\0') + "byte", false, "a NUL is refused"});
    for (const storable_paths::Row& row : rows) {
        SCOPED_TRACE(row.why);
        std::string why;
        EXPECT_EQ(platform::isStorableLoginItemPath(row.path, &why), row.storable);
        // A reason is given exactly when the path is refused.
        EXPECT_EQ(why.empty(), row.storable) << why;
        // An empty path is only checked with isStorableLoginItemPath; it is not registered.
        if (row.path.empty())
            continue;
        std::vector<std::string> before = listed();
        LoginItemAnswer answer = platform::registerLoginItem(user(), row.path, false);
        EXPECT_EQ(answer.ok(), row.storable) << answer.why;
        if (row.storable)
            continue;
        EXPECT_EQ(answer.failure, LoginItemFailure::pathNotStorable);
        EXPECT_NE(answer.why.find("cannot be kept"), std::string::npos) << answer.why;
        // A refused path must leave the stored list exactly as it was.
        EXPECT_EQ(listed(), before) << "nothing written for a refused path";
    }
}

TEST_F(LoginItemService, RegisterAppendsOnceAndReplacesByName) {
    const std::string app = program("App");
    const std::string daemon = program("LumoraDaemon");
    const std::string oldDaemon = program("LumoraDaemon", "other");
    const std::string lookalike = program("LumoraDaemon.app");
    const std::string link = root + "/items/AppLink";
    ASSERT_EQ(::symlink(app.c_str(), link.c_str()), 0);
    struct Row {
        const char* why;
        std::vector<std::string> before;
        std::string path, replaces;
        std::vector<std::string> after;
        bool alreadyListed;
        std::vector<int> changed; // indexes of the elements removed or already listed
    } rows[] = {
        {"an empty list gains the item", {}, app, "", {app}, false, {}},
        {"listed already: nothing changes", {app}, app, "", {app}, true, {0}},
        {"the same file by another text counts as listed", {app}, link, "", {app}, true, {0}},
        {"replacing removes every item of the name, last first, then appends",
         {app, oldDaemon, lookalike, daemon + "/"},
         daemon,
         "LumoraDaemon",
         {app, lookalike, daemon},
         false,
         {3, 1}},
        {"replacing the very path appends it again at the end",
         {daemon, app},
         daemon,
         "LumoraDaemon",
         {app, daemon},
         false,
         {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        start(row.before);
        LoginItemAnswer answer = platform::registerLoginItem(user(), row.path, false, row.replaces);
        ASSERT_TRUE(answer.ok()) << answer.why;
        // The list after the call must match the row's list element for element.
        EXPECT_EQ(listed(), row.after);
        EXPECT_EQ(answer.alreadyListed, row.alreadyListed);
        std::vector<int> changed;
        for (const platform::LoginItemChanged& element : answer.changed)
            changed.push_back(element.index);
        EXPECT_EQ(changed, row.changed);
        // After each change the item is expected to start at the next login, and the answer
        // carries the plan it was judged by.
        EXPECT_EQ(answer.status.state, ItemState::starts) << answer.status.reason;
        ASSERT_NE(answer.plan, nullptr);
    }
}

TEST_F(LoginItemService, UnregisterRemovesWhatTheTargetNames) {
    const std::string app = program("App");
    const std::string daemon = program("LumoraDaemon");
    const std::string oldDaemon = program("LumoraDaemon", "other");
    const std::string link = root + "/items/AppLink";
    ASSERT_EQ(::symlink(app.c_str(), link.c_str()), 0);
    struct Row {
        const char* why;
        std::vector<std::string> before;
        std::string target;
        bool byName;
        std::vector<std::string> after;
    } rows[] = {
        {"by name, every item of it", {daemon, app, oldDaemon}, "LumoraDaemon", true, {app}},
        {"by path, the same text", {daemon, app, oldDaemon}, daemon, false, {app, oldDaemon}},
        {"by path, the same file through a link", {app, daemon}, link, false, {daemon}},
        {"by name, case and extension differ: nothing", {app}, "app", true, {app}},
        {"none listed is no failure", {}, app, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        start(row.before);
        LoginItemAnswer answer = platform::unregisterLoginItem(user(), row.target, row.byName);
        ASSERT_TRUE(answer.ok()) << answer.why;
        EXPECT_EQ(listed(), row.after);
        // One change is reported per element removed: 3 before and 1 after gives 2.
        EXPECT_EQ(answer.changed.size(), row.before.size() - row.after.size());
        EXPECT_EQ(answer.status.state, ItemState::notRegistered) << answer.status.reason;
        for (const platform::LoginItemChanged& element : answer.changed)
            EXPECT_FALSE(exists(entryOf(element.path))) << "its entry went with it";
    }
}

TEST_F(LoginItemService, SwitchingKeepsTheItemListed) {
    const std::string app = program("App");
    start({app});
    struct Row {
        const char* why;
        std::string target;
        bool byName, on;
        LoginItemFailure failure;
        ItemState state;
        const char* detail;
    } rows[] = {
        {"off by name", "App", true, false, LoginItemFailure::none, ItemState::switchedOff,
         "loginitems"},
        {"on by path", app, false, true, LoginItemFailure::none, ItemState::starts,
         "desktop-entry"},
        {"no such item", "Nothing", true, false, LoginItemFailure::noSuchItem,
         ItemState::notRegistered, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        LoginItemAnswer answer = platform::switchLoginItem(user(), row.target, row.byName, row.on);
        EXPECT_EQ(answer.failure, row.failure) << answer.why;
        EXPECT_EQ(answer.why.empty(), row.failure == LoginItemFailure::none) << answer.why;
        EXPECT_EQ(answer.status.state, row.state) << answer.status.reason;
        // The detail text is expected to be "loginitems" when switched off, "desktop-entry" when
        // starting, and empty when there is no item.
        EXPECT_STREQ(answer.status.detail, row.detail);
        EXPECT_EQ(listed(), std::vector<std::string>{app});
    }
}

// The entry of an item goes before the item: when it cannot be removed, the
// list stays as it was, so nothing starts an item no longer listed.
TEST_F(LoginItemService, AnEntryThatCannotBeWithdrawnLeavesTheListAsItWas) {
    const std::string app = program("App");
    const std::string daemon = program("LumoraDaemon");
    const std::string oldDaemon = program("LumoraDaemon", "other");
    start({oldDaemon, app});
    const std::string entry = entryOf(oldDaemon);
    ASSERT_TRUE(exists(entry)) << entry;
    {
        // Only unlink calls on ".desktop" files fail, with EACCES, so the entry cannot be removed
        // while other files still can.
        platform::kernel::ScopedKernelEntry failing(
            platform::kernel::table().unlink, [](const char* path) {
                const std::string name = path;
                // The size check comes before compare, which would throw std::out_of_range on a
                // name shorter than 8 bytes.
                if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) {
                    errno = EACCES;
                    return -1;
                }
                return ::unlink(path);
            });
        LoginItemAnswer removed = platform::unregisterLoginItem(user(), "LumoraDaemon", true);
        EXPECT_EQ(removed.failure, LoginItemFailure::entryStays) << removed.why;
        EXPECT_NE(removed.why.find("the list is unchanged"), std::string::npos) << removed.why;
        // Both elements are still listed, in their old order.
        EXPECT_EQ(listed(), (std::vector<std::string>{oldDaemon, app}));
        LoginItemAnswer replaced =
            platform::registerLoginItem(user(), daemon, false, "LumoraDaemon");
        // Replacing by name has to remove the old entry first, so it fails the same way and
        // appends nothing.
        EXPECT_EQ(replaced.failure, LoginItemFailure::entryStays) << replaced.why;
        EXPECT_EQ(listed(), (std::vector<std::string>{oldDaemon, app}));
        EXPECT_TRUE(exists(entry));
    }
    // With unlink working again, oldDaemon and its entry go and daemon is appended: {app, daemon}.
    LoginItemAnswer replaced = platform::registerLoginItem(user(), daemon, false, "LumoraDaemon");
    ASSERT_TRUE(replaced.ok()) << replaced.why;
    EXPECT_EQ(listed(), (std::vector<std::string>{app, daemon}));
    EXPECT_FALSE(exists(entry));
}

// Unpublishing takes every entry of the list away and keeps the list; an
// entry that cannot be removed is named, and the others still go.
TEST_F(LoginItemService, UnpublishRemovesEveryEntryAndKeepsTheList) {
    const std::string app = program("App");
    const std::string tool = program("Tool");
    start({app, tool});
    const std::string appEntry = entryOf(app), toolEntry = entryOf(tool);
    ASSERT_TRUE(exists(appEntry) && exists(toolEntry));
    {
        const std::string kept = toolEntry;
        // Only the entry of Tool refuses to be removed; App's entry can still go.
        platform::kernel::ScopedKernelEntry failing(
            platform::kernel::table().unlink, [](const char* path) {
                const std::string name = path;
                if (name.find("Tool") != std::string::npos &&
                    name.compare(name.size() - 8, 8, ".desktop") == 0) {
                    errno = EACCES;
                    return -1;
                }
                return ::unlink(path);
            });
        std::vector<std::string> left;
        LoginItemAnswer answer = platform::unpublishLoginItems(user(), &left);
        // One entry that stays makes the whole call fail with entryStays. It names that entry in
        // `left` and still removes the others.
        EXPECT_EQ(answer.failure, LoginItemFailure::entryStays) << answer.why;
        EXPECT_EQ(left, std::vector<std::string>{kept});
        EXPECT_FALSE(exists(appEntry));
    }
    std::vector<std::string> left;
    // A second call, with unlink working, removes the entry that stayed.
    LoginItemAnswer answer = platform::unpublishLoginItems(user(), &left);
    EXPECT_TRUE(answer.ok()) << answer.why;
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(exists(toolEntry));
    // Both calls leave the list itself as it was.
    EXPECT_EQ(listed(), (std::vector<std::string>{app, tool}));
}

TEST_F(LoginItemService, AListThatCannotBeChangedIsNeverWritten) {
    const std::string app = program("App");
    struct Row {
        const char* why;
        std::string contents; // the list's file; "" for none
        std::string config;   // XDG_CONFIG_HOME
        LoginItemFailure failure;
    } rows[] = {
        {"a damaged file", "not a property list", root + "/home", LoginItemFailure::listUnreadable},
        {"the key holds no list",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>"
         "AutoLaunchedApplicationDictionary</key><string>x</string></dict></plist>",
         root + "/home", LoginItemFailure::listUnreadable},
        {"no folder can hold the lock", "", root + "/afile/config", LoginItemFailure::lockNotTaken},
    };
    writeFile(root + "/afile", "a file where a folder should be");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ::setenv("XDG_CONFIG_HOME", row.config.c_str(), 1);
        if (!row.contents.empty()) {
            ::mkdir((root + "/home").c_str(), 0700);
            ::mkdir(userFolder.c_str(), 0700);
            writeFile(loginFile, row.contents);
        }
        PlatformPreferencesDropCaches();
        // All three answers are computed before the loop runs; each must fail with the row's
        // failure and give a reason.
        for (LoginItemAnswer answer : {platform::registerLoginItem(user(), app, false),
                                       platform::unregisterLoginItem(user(), app, false),
                                       platform::switchLoginItem(user(), app, false, false)}) {
            EXPECT_EQ(answer.failure, row.failure) << answer.why;
            EXPECT_FALSE(answer.why.empty());
        }
        if (!row.contents.empty()) {
            // The list's file must keep its exact bytes after all three attempts.
            EXPECT_EQ(readFile(loginFile), row.contents);
        }
    }
}

// Whatever a list holds can be removed by its path or its name, also a path
// the store cannot report back (another program wrote it); only the
// registration programs' walk keeps to what the store reads.
TEST_F(LoginItemService, UnregisterReachesEveryListedPath) {
    const std::string app = program("App");
    // 1 + 1990 + 13 = 2004 bytes, written straight into the file, past where the store can read it
    // back.
    const std::string longDaemon = "/" + std::string(1990, 'd') + "/LumoraDaemon";
    const std::string accented = "/opt/caf\xc3\xa9/LumoraDaemon";
    struct Row {
        const char* why;
        std::string target;
        bool byName;
        platform::LoginItemReach reach;
        std::vector<std::string> after;
    } rows[] = {
        {"a 2,000-byte path by its path",
         longDaemon,
         false,
         platform::LoginItemReach::listed,
         {app, accented}},
        {"a non-ASCII path by its path",
         accented,
         false,
         platform::LoginItemReach::listed,
         {longDaemon, app}},
        {"both by their name", "LumoraDaemon", true, platform::LoginItemReach::listed, {app}},
        {"the programs' walk leaves what the store cannot read",
         "LumoraDaemon",
         true,
         platform::LoginItemReach::storeReadable,
         {longDaemon, app, accented}},
    };
    makeUserFolder();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The same three-element list is written afresh for every row, and the cache is dropped so
        // the next read sees it.
        writeFile(loginFile, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>"
                             "AutoLaunchedApplicationDictionary</key><array>"
                             "<dict><key>Path</key><string>" +
                                 longDaemon +
                                 "</string></dict>"
                                 "<dict><key>Path</key><string>" +
                                 app +
                                 "</string></dict>"
                                 "<dict><key>Path</key><string>" +
                                 accented + "</string></dict></array></dict></plist>");
        PlatformPreferencesDropCaches();
        ASSERT_EQ(listed().size(), 3u);
        LoginItemAnswer answer =
            platform::unregisterLoginItem(user(), row.target, row.byName, row.reach);
        ASSERT_TRUE(answer.ok()) << answer.why;
        EXPECT_EQ(listed(), row.after);
        // Changes match removals: 3 elements before and 2 after gives one change.
        EXPECT_EQ(answer.changed.size(), 3 - row.after.size());
        // The status is checked only after removing by what is listed, where nothing of the target
        // may remain.
        if (row.reach == platform::LoginItemReach::listed) {
            EXPECT_EQ(platform::loginItemStatus(row.target, row.byName).status.state,
                      ItemState::notRegistered);
        }
        ::unlink(loginFile.c_str());
    }
}

// The kit's options of an item, as the status call reports them.
std::string optionsOf(const LoginItemAnswer& answer) {
    // The text is "delay[ tray][ alive]": a delay of 30 with both switches on reads "30 tray
    // alive".
    if (answer.status.item == nullptr)
        return "no item";
    const platform::LoginItemOptions& options = answer.status.item->launch.options;
    return std::to_string(options.delay) + (options.afterTray ? " tray" : "") +
           (options.keepAlive ? " alive" : "");
}

// Each change sets what it names and keeps the rest; an option back at its
// default loses its key, so a list without options looks as before.
TEST_F(LoginItemService, OptionsAreSetOneByOneAndTakenAway) {
    const std::string app = program("App");
    start({app});
    // A fresh registration reads as delay 0 with both switches off.
    EXPECT_EQ(optionsOf(platform::loginItemStatus(app, false)), "0")
        << "a registered item has no option";
    EXPECT_EQ(readFile(loginFile).find("X-Lumora"), std::string::npos)
        << "registering writes no option";
    struct Row {
        const char* why;
        platform::LoginItemOptionChange change;
        std::string after;
    } rows[] = {
        {"a delay alone", {30, std::nullopt, std::nullopt}, "30"},
        {"switches added, the delay kept", {std::nullopt, true, true}, "30 tray alive"},
        {"one switch off, the other kept", {std::nullopt, std::nullopt, false}, "30 tray"},
        {"delay 0 takes it away", {0, std::nullopt, std::nullopt}, "0 tray"},
        {"all back at their defaults", {std::nullopt, false, std::nullopt}, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        LoginItemAnswer answer = platform::setLoginItemOptions(user(), "App", true, row.change);
        ASSERT_TRUE(answer.ok()) << answer.why;
        // Exactly one element changes, App's, and the list keeps only it.
        ASSERT_EQ(answer.changed.size(), 1u);
        EXPECT_EQ(answer.changed[0].path, app);
        EXPECT_EQ(optionsOf(answer), row.after) << "the answer's state has them";
        PlatformPreferencesDropCaches();
        // The state read back from the store must match the state the answer carried.
        EXPECT_EQ(optionsOf(platform::loginItemStatus(app, false)), row.after) << "as stored";
        EXPECT_EQ(listed(), std::vector<std::string>{app});
    }
    // After all five changes every option is back at its default, and no key of the kit's is left
    // in the file.
    EXPECT_EQ(readFile(loginFile).find("X-Lumora"), std::string::npos)
        << "an option taken away leaves no key behind";
}

// Keys the kit does not know, written by another program, stay with the
// item; so do "Path" and "Hide".
TEST_F(LoginItemService, SettingOptionsKeepsEveryOtherKey) {
    const std::string app = program("App");
    makeUserFolder();
    writeFile(loginFile, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>"
                         "AutoLaunchedApplicationDictionary</key><array><dict>"
                         "<key>Vendor</key><string>kept</string>"
                         "<key>Path</key><string>" +
                             app +
                             "</string><key>Hide</key><true/>"
                             "<key>Count</key><integer>4</integer></dict></array></dict></plist>");
    PlatformPreferencesDropCaches();
    // Delay 12 and keep-alive on; the after-tray switch is left as it was.
    LoginItemAnswer answer =
        platform::setLoginItemOptions(user(), app, false, {12, std::nullopt, true});
    ASSERT_TRUE(answer.ok()) << answer.why;
    const std::string stored = readFile(loginFile);
    for (const char* kept : {"<key>Vendor</key>", "<string>kept</string>", "<key>Hide</key>",
                             "<key>Count</key>", "<integer>4</integer>"})
        EXPECT_NE(stored.find(kept), std::string::npos) << kept << " in " << stored;
    // The key written before "Path" must still come before it.
    EXPECT_LT(stored.find("<key>Vendor</key>"), stored.find("<key>Path</key>"))
        << "the other keys keep their place";
    EXPECT_NE(stored.find("<key>X-Lumora-Delay</key>"), std::string::npos) << stored;
    // The hidden flag comes from the kept "Hide" key, not from anything the change named.
    EXPECT_TRUE(answer.status.item->launch.hidden);
    // Delay 12 and keep-alive on, with the tray switch still off: "12 alive".
    EXPECT_EQ(optionsOf(answer), "12 alive");
}

// A value another program wrote under one of the kit's keys that is not
// what the key holds reads as not set, and the item still starts.
TEST_F(LoginItemService, AMistypedOptionReadsAsNotSet) {
    const std::string app = program("App");
    struct Row {
        const char* why;
        std::string values; // the keys and values beside "Path"
        std::string options;
    } rows[] = {
        {"the values the kit writes",
         "<key>X-Lumora-Delay</key><integer>3600</integer><key>X-Lumora-AfterTray</key><true/>"
         "<key>X-Lumora-KeepAlive</key><true/>",
         "3600 tray alive"},
        {"a delay as a string", "<key>X-Lumora-Delay</key><string>30</string>", "0"},
        {"a delay as a real", "<key>X-Lumora-Delay</key><real>30.0</real>", "0"},
        {"a negative delay", "<key>X-Lumora-Delay</key><integer>-5</integer>", "0"},
        {"a delay past the limit", "<key>X-Lumora-Delay</key><integer>3601</integer>", "0"},
        {"a delay past any int", "<key>X-Lumora-Delay</key><integer>99999999999</integer>", "0"},
        {"a switch as an integer", "<key>X-Lumora-KeepAlive</key><integer>1</integer>", "0"},
        {"a switch as a string", "<key>X-Lumora-AfterTray</key><string>true</string>", "0"},
        {"a switch as a dictionary", "<key>X-Lumora-AfterTray</key><dict/>", "0"},
        {"false is not set", "<key>X-Lumora-KeepAlive</key><false/>", "0"},
    };
    makeUserFolder();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        writeFile(loginFile, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>"
                             "AutoLaunchedApplicationDictionary</key><array><dict>"
                             "<key>Path</key><string>" +
                                 app + "</string>" + row.values + "</dict></array></dict></plist>");
        PlatformPreferencesDropCaches();
        LoginItemAnswer answer = platform::loginItemStatus(app, false);
        // A mistyped option must not stop the item from starting.
        EXPECT_EQ(answer.status.state, ItemState::starts) << answer.status.reason;
        EXPECT_EQ(optionsOf(answer), row.options);
    }
}

TEST_F(LoginItemService, AnOptionChangeThatCannotBeMadeSaysWhy) {
    const std::string app = program("App");
    start({app});
    const std::string before = readFile(loginFile);
    struct Row {
        const char* why;
        std::string target;
        platform::LoginItemOptionChange change;
        LoginItemFailure failure;
    } rows[] = {
        {"no option", "App", {}, LoginItemFailure::invalidRequest},
        {"a delay past the limit",
         "App",
         {3601, std::nullopt, std::nullopt},
         LoginItemFailure::invalidRequest},
        {"a negative delay",
         "App",
         {-1, std::nullopt, std::nullopt},
         LoginItemFailure::invalidRequest},
        {"no target", "", {5, std::nullopt, std::nullopt}, LoginItemFailure::invalidRequest},
        {"no such item", "Nothing", {5, std::nullopt, std::nullopt}, LoginItemFailure::noSuchItem},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        LoginItemAnswer answer =
            platform::setLoginItemOptions(user(), row.target, true, row.change);
        EXPECT_EQ(answer.failure, row.failure);
        EXPECT_FALSE(answer.why.empty());
        EXPECT_TRUE(answer.changed.empty());
        // The list's file keeps its exact bytes after every refusal.
        EXPECT_EQ(readFile(loginFile), before) << "nothing written";
    }
}

// Root running with a user's HOME and XDG_* variables (sudo -E, su without
// "-") writes nothing into that user's folders: no list, lock file, entry or
// record, and says why.
TEST_F(LoginItemService, NeverWritesIntoAFolderOfAnotherUser) {
    // Only root can make folders and give them to another user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: folders of another user";
    const std::string app = program("App");
    // Another uid, which the failure text below is expected to name.
    const uid_t other = 65534;
    const std::string victim = root + "/victim";
    struct Row {
        const char* why;
        std::string config;              // XDG_CONFIG_HOME
        std::vector<std::string> theirs; // folders made and given to the other user
    } rows[] = {
        {"a configuration folder yet to be made in their home",
         victim + "/home/.config",
         {victim + "/home"}},
        {"their configuration folder, nothing in it", victim + "/config", {victim + "/config"}},
        {"their Preferences folder",
         victim + "/full",
         {victim + "/full", victim + "/full/Preferences"}},
        {"their autostart folder under a folder of root's",
         victim + "/shared",
         {victim + "/shared/autostart"}},
    };
    // A sorted list of every path under victim, so a before-and-after comparison shows anything
    // made or removed.
    auto filesBelow = [&victim] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(victim))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    };
    ASSERT_EQ(::mkdir(victim.c_str(), 0755), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        for (const std::string& folder : row.theirs) {
            std::filesystem::create_directories(folder);
            // Every folder of the row is handed to the other user before the calls run.
            ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
        }
        ::setenv("XDG_CONFIG_HOME", row.config.c_str(), 1);
        PlatformPreferencesDropCaches();
        const std::vector<std::string> before = filesBelow();
        // All six answers are computed before the loop; each must be refused with foreignFolder
        // and name the other user.
        for (LoginItemAnswer answer :
             {platform::registerLoginItem(user(), app, false),
              platform::registerLoginItem(user(), app, false, "App"),
              platform::unregisterLoginItem(user(), app, false),
              platform::switchLoginItem(user(), app, false, false),
              platform::setLoginItemOptions(user(), app, false, {5, std::nullopt, std::nullopt}),
              platform::unpublishLoginItems(user(), nullptr)}) {
            EXPECT_EQ(answer.failure, LoginItemFailure::foreignFolder) << answer.why;
            EXPECT_NE(answer.why.find("belongs to another user (user 65534)"), std::string::npos)
                << answer.why;
        }
        EXPECT_EQ(filesBelow(), before) << "nothing was made or written";
        // The store's own route is refused as well where the list's folder
        // is theirs (elsewhere it writes the list, never their entries).
        if (row.theirs.back().find("autostart") != std::string::npos)
            continue;
        CFArrayRef none = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
        CFPreferencesSetValue(CFSTR("AutoLaunchedApplicationDictionary"), none,
                              CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                              kCFPreferencesAnyHost);
        CFRelease(none);
        // Even a direct set and synchronize through the store must fail and leave their folders
        // untouched.
        EXPECT_FALSE(CFPreferencesSynchronize(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                              kCFPreferencesAnyHost));
        EXPECT_EQ(filesBelow(), before) << "the store made or wrote nothing";
    }
    ::setenv("XDG_CONFIG_HOME", (root + "/home").c_str(), 1);
    PlatformPreferencesDropCaches();
    EXPECT_TRUE(platform::registerLoginItem(user(), app, false).ok()) << "root's own folders";
}

// A change waits for another program's holding of the list's lock at most
// kLoginItemLockPatience, then fails and says why.
TEST_F(LoginItemService, AHeldLockEndsAChangeWithItsReason) {
    const std::string app = program("App");
    start({app});
    // Another open file of the lock, held exclusively, so the service's attempt to take it cannot
    // succeed while the call runs.
    const int held = ::open((loginFile + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    LoginItemAnswer answer = platform::unregisterLoginItem(user(), app, false);
    ::close(held);
    EXPECT_EQ(answer.failure, LoginItemFailure::lockNotTaken) << answer.why;
    EXPECT_NE(answer.why.find("another program holds it"), std::string::npos) << answer.why;
    // After waiting at most the patience, the change gives up without touching the list.
    EXPECT_EQ(listed(), std::vector<std::string>{app});
}

// A path the list can keep but nothing can start reads in words.
TEST_F(LoginItemService, APathThatCannotStartSaysWhyInWords) {
    // Within the list's limit, but one name longer than any file system's.
    const std::string longName = root + "/items/" + std::string(990, 'n');
    // The path fits the list's limit, but its last name of 990 bytes is longer than the 255-byte
    // name limit of common Linux file systems.
    ASSERT_LE(longName.size(), platform::kLoginItemPathLimit);
    LoginItemAnswer answer = platform::registerLoginItem(user(), longName, false);
    ASSERT_TRUE(answer.ok()) << answer.why;
    // The path is kept, yet the item is reported as one that will not start.
    EXPECT_EQ(answer.status.state, ItemState::willNotStart);
    // The reason is meant for people: it names the length problem, not an error code.
    EXPECT_EQ(answer.status.reason.find("error"), std::string::npos) << answer.status.reason;
    EXPECT_NE(answer.status.reason.find("too long for the file system"), std::string::npos)
        << answer.status.reason;
}

TEST_F(LoginItemService, APathNamesTheSameFileByAnyText) {
    const std::string app = program("App");
    const std::string hardLink = root + "/items/HardLink";
    const std::string symLink = root + "/items/SymLink";
    ASSERT_EQ(::link(app.c_str(), hardLink.c_str()), 0);
    ASSERT_EQ(::symlink(app.c_str(), symLink.c_str()), 0);
    const std::string other = program("Other");
    struct Row {
        std::string path, target;
        bool byName, matches;
        const char* why;
    } rows[] = {
        {app, app, false, true, "the same text"},
        {hardLink, app, false, true, "a hard link: the same file"},
        {symLink, app, false, true, "a link is followed"},
        {root + "/items/./App", app, false, true, "another text of the same path"},
        {other, app, false, false, "another file"},
        {root + "/items/Gone", root + "/items/Gone", false, true, "nothing there: the same text"},
        {root + "/items/Gone", root + "/items/./Gone", false, false,
         "nothing there: only the text counts"},
        {app + "/", "App", true, true, "by name, a trailing slash makes no empty name"},
        {app, "app", true, false, "by name, case counts"},
        {"", "", true, false, "an element without a path is never named"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(platform::loginItemMatches(row.path, row.target, row.byName), row.matches);
    }
}

// In a long list, the elements of one folder are told apart by one listing
// of it; the elements found must be those a look at each finds.
TEST_F(LoginItemService, ALongListFindsWhatALookAtEachElementFinds) {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; i++)
        paths.push_back(program("Item" + std::to_string(i)));
    // Inserting at index 3 and then at index 10 moves the target from index 25 to 27; Gone is
    // appended at index 42.
    const std::string target = paths[25];
    const std::string hardLink = root + "/items/HardLink";
    const std::string symLink = root + "/items/SymLink";
    ASSERT_EQ(::link(target.c_str(), hardLink.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), symLink.c_str()), 0);
    paths.insert(paths.begin() + 3, hardLink);
    paths.insert(paths.begin() + 10, symLink);
    paths.push_back(root + "/items/Gone");
    start(paths);
    std::vector<int> expected;
    for (size_t i = 0; i < paths.size(); i++)
        if (platform::loginItemMatches(paths[i], target, false))
            expected.push_back(static_cast<int>(i));
    // A look at each element finds the hard link (3), the symbolic link (10) and the target itself
    // (27).
    ASSERT_EQ(expected, (std::vector<int>{3, 10, 27}));
    const platform::LoginPlan part = platform::planFor(target, false);
    std::vector<int> found;
    // The plan, which may find its elements through one listing of the folder, must find the same
    // indexes in the same order.
    for (const platform::PlannedItem& item : part.user.items)
        found.push_back(item.index);
    EXPECT_EQ(found, expected);
    LoginItemAnswer status = platform::loginItemStatus(target, false);
    ASSERT_NE(status.status.item, nullptr);
    // Three elements name the target, and the first of them, index 3, is the one the status
    // reports.
    EXPECT_EQ(status.status.item->index, 3) << "the first that starts decides";
    LoginItemAnswer removed = platform::unregisterLoginItem(user(), target, false);
    ASSERT_TRUE(removed.ok()) << removed.why;
    EXPECT_EQ(removed.changed.size(), 3u);
    // 43 elements before and three removed leave 40.
    EXPECT_EQ(listed().size(), paths.size() - 3);
}

class SandboxedLoginItemService : public LoginItemService {
protected:
    void SetUp() override {
        LoginItemService::SetUp();
        // With this Flatpak info file the service counts as running inside a sandbox.
        writeFile(root + "/flatpak-info", "[Application]\nname=org.lumora.App\n");
        PlatformPortalUseFlatpakInfo(root + "/flatpak-info");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-bus").c_str(), 1);
    }
    void TearDown() override {
        // Puts the portal back on its usual info path, so later tests do not count as sandboxed.
        PlatformPortalUseFlatpakInfo("/.flatpak-info");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        LoginItemService::TearDown();
    }
    // Writes the portal's kept answer where the service reads it in the sandbox.
    void keep(const std::string& record) {
        std::filesystem::create_directories(root + "/state/lumora");
        writeFile(root + "/state/lumora/background-portal", record);
    }
};

TEST_F(SandboxedLoginItemService, ThePortalsKeptAnswerIsTheList) {
    struct Row {
        const char* why;
        const char* kept; // "" keeps nothing
        ItemState state;
        const char* detail;
        size_t planned;
    } rows[] = {
        {"never asked", "", ItemState::notRegistered, "", 0},
        {"granted", "path=/app/bin/helper\nhidden=0\nautostart=1\ngranted=1\n", ItemState::starts,
         "portal", 1},
        {"refused", "path=/app/bin/helper\nhidden=0\nautostart=1\ngranted=0\n",
         ItemState::requiresApproval, "", 1},
        {"asked to start nothing", "path=/app/bin/helper\nhidden=0\nautostart=0\ngranted=1\n",
         ItemState::notRegistered, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row starts with no kept answer; the "never asked" row keeps it that way.
        std::filesystem::remove(root + "/state/lumora/background-portal");
        if (row.kept[0] != '\0')
            keep(row.kept);
        // By path and by name, the answer must agree with the kept record.
        for (LoginItemAnswer answer : {platform::loginItemStatus("/app/bin/helper", false),
                                       platform::loginItemStatus("helper", true)}) {
            EXPECT_EQ(answer.status.state, row.state);
            EXPECT_STREQ(answer.status.detail, row.detail);
            EXPECT_FALSE(answer.status.reason.empty());
            // Only a record that asks for autostart plans the item, granted or not; a refusal
            // reads as requiring approval.
            EXPECT_EQ(answer.plan->user.items.size(), row.planned);
            EXPECT_TRUE(answer.plan->user.sandboxed);
            EXPECT_TRUE(answer.plan->allUsers.items.empty()) << "no list of all users";
        }
        platform::LoginPlan whole = platform::planNextLogin(false, false);
        EXPECT_EQ(whole.user.items.size(), row.planned);
    }
    // In the sandbox nothing is read from or written to the list's file.
    EXPECT_FALSE(exists(loginFile)) << "nothing in the sandbox's configuration folder";
}

TEST_F(SandboxedLoginItemService, ChangesGoToThePortalOrSayWhyNot) {
    keep("path=/app/bin/helper\nhidden=0\nautostart=1\ngranted=1\n");
    struct Row {
        const char* why;
        LoginItemAnswer answer;
        LoginItemFailure failure;
    } rows[] = {
        {"registering asks the portal, which no bus carries",
         platform::registerLoginItem(user(), "/app/bin/helper", false),
         LoginItemFailure::portalCannotAsk},
        {"no list of all users",
         platform::registerLoginItem(platform::allUsersLoginList(), "/app/bin/helper", false),
         LoginItemFailure::noListForAllUsers},
        {"a path the list cannot keep is refused before asking",
         platform::registerLoginItem(user(), "relative", false), LoginItemFailure::pathNotStorable},
        {"switching is the host's desktop's",
         platform::switchLoginItem(user(), "helper", true, false), LoginItemFailure::hostOnly},
        {"the portal's item has no options",
         platform::setLoginItemOptions(user(), "helper", true, {5, std::nullopt, std::nullopt}),
         LoginItemFailure::hostOnly},
        {"nor has a list of all users",
         platform::setLoginItemOptions(platform::allUsersLoginList(), "helper", true,
                                       {std::nullopt, true, std::nullopt}),
         LoginItemFailure::noListForAllUsers},
        {"unregistering the portal's item asks the portal",
         platform::unregisterLoginItem(user(), "helper", true), LoginItemFailure::portalCannotAsk},
        {"unregistering another item asks nothing",
         platform::unregisterLoginItem(user(), "other", true), LoginItemFailure::none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.answer.failure, row.failure) << row.answer.why;
        EXPECT_EQ(row.answer.why.empty(), row.failure == LoginItemFailure::none) << row.answer.why;
        // After every attempt, failed or not, the kept answer still reports the helper as
        // starting.
        EXPECT_EQ(platform::loginItemStatus("helper", true).status.state, ItemState::starts)
            << "the kept answer stands";
    }
    // Not one of the attempts wrote the list's file.
    EXPECT_FALSE(exists(loginFile)) << "nothing in the sandbox's configuration folder";
}

} // namespace
