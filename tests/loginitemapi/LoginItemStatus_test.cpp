// The status calls of the login item store on real list files and autostart
// folders: each state reached the way a user or another program reaches it,
// the changes that answer with their state, and the started-at-login word.
#include "LoginItemAPI.h"
#include "PlatformItemRuns.h"
#include "PreferencesTestSupport.h"
#include "StorablePathRows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using prefs_test::exists;
using prefs_test::readFile;
using prefs_test::writeFile;

// Fixture over the scratch preferences: each test gets an items folder holding an executable
// script called App, and uses root, loginFile and userFolder from the base class.
class LoginItemStatusTest : public prefs_test::ScratchPreferences {
protected:
    void SetUp() override {
        ScratchPreferences::SetUp();
        // An items folder that is already there fails this assertion and ends the test, so each
        // SetUp must start from fresh scratch files.
        ASSERT_EQ(::mkdir((root + "/items").c_str(), 0755), 0);
        // app is the item that most rows register, list or ask about.
        app = program("App");
    }

    // Writes a two-line shell script that exits 0 and gives it the requested mode: the default
    // 0755 makes it runnable, while 0644 gives a file that exists but has no execute bit.
    std::string program(const std::string& name, mode_t mode = 0755) {
        std::string path = root + "/items/" + name;
        writeFile(path, "#!/bin/sh\nexit 0\n");
        ::chmod(path.c_str(), mode);
        return path;
    }

    // Writes the user's list as another program would: nothing is published.
    void writeUserList(const std::vector<std::string>& paths) {
        // The list is an XML property list with a single AutoLaunchedApplicationDictionary array,
        // and every path becomes one dict with Hide false, so a status read from it reports Hidden
        // as false.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                           "<dict><key>AutoLaunchedApplicationDictionary</key><array>";
        // An empty vector gives an empty array: a list that is readable but holds nothing.
        for (const std::string& path : paths)
            text +=
                "<dict><key>Hide</key><false/><key>Path</key><string>" + path + "</string></dict>";
        text += "</array></dict></plist>\n";
        ::mkdir((root + "/home").c_str(), 0700);
        ::mkdir(userFolder.c_str(), 0700);
        // The folders are made 0700 and the file is set to 0600 so that the list passes the
        // ownership checks. Errors from mkdir on folders that already exist are ignored, so a
        // second call simply overwrites the file. Rows below loosen these modes afterwards to make
        // the list untrusted.
        writeFile(loginFile, text);
        ::chmod(loginFile.c_str(), 0600);
    }

    // The caches are dropped first so the answer comes from the files as they are now, not from an
    // earlier read. Success is checked with EXPECT, so the answer is returned even when the call
    // fails.
    LoginItemStatus status(const std::string& path) {
        PlatformPreferencesDropCaches();
        LoginItemStatus answer;
        EXPECT_TRUE(GetLoginItemStatus(kCFPreferencesCurrentUser, path.c_str(), &answer));
        return answer;
    }

    // Registers app for the current user with hide false and returns the state that the
    // registration answers with. On failure, the Reason is printed with the failed check.
    LoginItemStatus registered() {
        LoginItemStatus answer;
        EXPECT_TRUE(RegisterLoginItem(kCFPreferencesCurrentUser, app.c_str(), false, &answer))
            << answer.Reason;
        return answer;
    }

    // The kit's entry of the item, after a change published it.
    std::string entryFile() {
        // Returns the first name in the autostart folder that ends in ".desktop". The size > 8
        // test keeps a file named exactly ".desktop" from matching. When no entry exists it
        // returns "", which the checkbox test uses to show the entry was removed.
        for (const std::string& name : prefs_test::listFolder(root + "/home/autostart"))
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
                return root + "/home/autostart/" + name;
        return "";
    }

    std::string app;
};

// Each row builds one state from scratch, then checks the state, its word, its detail and where in
// the lists it was found.
TEST_F(LoginItemStatusTest, EachStateReachedOnRealFiles) {
    // why labels the trace, and state, word and detail are the answer the status must give for the
    // path that arrange returns.
    struct Row {
        const char* why;
        std::function<std::string()> arrange; // gives the path asked about
        LoginItemState state;
        const char* word;
        const char* detail;
    } rows[] = {
        {"nothing listed", [&] { return app; }, kLoginItemNotRegistered, "not-registered", ""},
        {"registered through the store: its entry starts it",
         [&] {
             // Registering publishes an entry, and that entry is what the detail "desktop-entry"
             // names.
             registered();
             return app;
         },
         kLoginItemStarts, "starts", "desktop-entry"},
        {"listed by another program, not yet published",
         [&] {
             // Only the list is written and no entry exists, so the detail names the list as what
             // starts it.
             writeUserList({app});
             return app;
         },
         kLoginItemStarts, "starts", "loginwindow-start"},
        {"switched off in Xfce's or KDE's settings",
         [&] {
             registered();
             // entryFile is read after registered(), so the published entry exists, and appending
             // the key to it switches the item off.
             writeFile(entryFile(), readFile(entryFile()) + "Hidden=true\n");
             return app;
         },
         kLoginItemSwitchedOff, "switched-off", "hidden"},
        {"switched off by an older GNOME tool",
         [&] {
             registered();
             writeFile(entryFile(), readFile(entryFile()) + "X-GNOME-Autostart-enabled=false\n");
             return app;
         },
         kLoginItemSwitchedOff, "switched-off", "gnome-key"},
        {"entry deleted in the desktop's settings",
         [&] {
             // The list still holds the item after its entry is deleted, so the answer is
             // switched-off, not not-registered.
             registered();
             ::unlink(entryFile().c_str());
             return app;
         },
         kLoginItemSwitchedOff, "switched-off", "deleted"},
        {"switched off through the library",
         [&] {
             registered();
             LoginItemStatus answer;
             // The disable call answers with the new state itself, and the status call below must
             // agree with it.
             EXPECT_TRUE(DisableLoginItem(kCFPreferencesCurrentUser, app.c_str(), &answer));
             EXPECT_EQ(answer.State, kLoginItemSwitchedOff) << "the change answers at once";
             return app;
         },
         kLoginItemSwitchedOff, "switched-off", "loginitems"},
        {"nothing at the path",
         [&] {
             // The path is listed, but nothing exists at it.
             writeUserList({root + "/items/Gone"});
             return root + "/items/Gone";
         },
         kLoginItemWillNotStart, "will-not-start", "not-found"},
        {"a file that is not executable",
         [&] {
             // Mode 0644: the file exists but cannot be run.
             std::string text = program("Text", 0644);
             writeUserList({text});
             return text;
         },
         kLoginItemWillNotStart, "will-not-start", "not-launchable"},
        {"a list file others may write",
         [&] {
             // The list is then opened to everyone (0666), which makes it untrusted even though
             // the listed path is fine.
             writeUserList({app});
             ::chmod(loginFile.c_str(), 0666);
             return app;
         },
         kLoginItemWillNotStart, "will-not-start", "list-not-trusted"},
        {"a folder above the list others may write",
         [&] {
             // The same, but with the folder above the list opened to 0777.
             writeUserList({app});
             ::chmod(userFolder.c_str(), 0777);
             return app;
         },
         kLoginItemWillNotStart, "will-not-start", "list-not-trusted"},
        {"a damaged list",
         [&] {
             writeUserList({app});
             // The valid list is overwritten with a truncated plist, so no item or index can be
             // read from it.
             writeFile(loginFile, "<?xml version='1.0'?><plist><dict><key>");
             return app;
         },
         kLoginItemWillNotStart, "will-not-start", "list-unreadable"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.why);
        // TearDown then SetUp gives each row a fresh start, so one row's changes cannot carry into
        // the next.
        TearDown();
        SetUp();
        std::string path = row.arrange();
        LoginItemStatus answer = status(path);
        EXPECT_EQ(answer.State, row.state);
        EXPECT_STREQ(answer.StateName, row.word);
        EXPECT_STREQ(answer.Detail, row.detail);
        // Every state, not only the failures, comes with a non-empty Reason.
        EXPECT_NE(answer.Reason[0], '\0');
        // Rows where the item was found in the user's list report the asked path, the user list as
        // both deciding and holding, and index 0. The not-registered and unreadable-list rows
        // report no list and index -1.
        if (row.state != kLoginItemNotRegistered && row.detail != std::string("list-unreadable")) {
            EXPECT_STREQ(answer.Path, path.c_str());
            EXPECT_EQ(answer.DecidingList, kLoginItemUserList);
            EXPECT_EQ(answer.ListsHolding, kLoginItemUserList);
            EXPECT_EQ(answer.Index, 0);
        } else {
            EXPECT_EQ(answer.DecidingList, kLoginItemNoList);
            EXPECT_EQ(answer.Index, -1);
        }
    }
}

// Walks one item through register, a repeated register, disable, register, enable and unregister,
// then the two calls that have nothing to act on.
TEST_F(LoginItemStatusTest, ACheckboxTurnsAnItemOnOffAndBackOn) {
    LoginItemStatus answer = registered();
    EXPECT_EQ(answer.State, kLoginItemStarts);
    // The list is saved as text so the second registration can be shown to write the same bytes
    // instead of a duplicate entry.
    std::string listed = readFile(loginFile);
    answer = registered();
    EXPECT_EQ(readFile(loginFile), listed) << "a second registration adds nothing";

    ASSERT_TRUE(DisableLoginItem(kCFPreferencesCurrentUser, app.c_str(), &answer));
    EXPECT_STREQ(answer.StateName, "switched-off");
    answer = registered();
    EXPECT_STREQ(answer.StateName, "switched-off") << "registering keeps the user's off";
    // Enabling undoes the user's off that the repeated registration kept.
    ASSERT_TRUE(EnableLoginItem(kCFPreferencesCurrentUser, app.c_str(), &answer));
    EXPECT_STREQ(answer.StateName, "starts");

    ASSERT_TRUE(UnregisterLoginItem(kCFPreferencesCurrentUser, app.c_str(), &answer));
    EXPECT_STREQ(answer.StateName, "not-registered");
    // After unregistering, the list is empty and the published entry is gone.
    EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), 0);
    EXPECT_EQ(entryFile(), "") << "its entry went with it";
    // Removing an item that is not there succeeds, but enabling it fails.
    ASSERT_TRUE(UnregisterLoginItem(kCFPreferencesCurrentUser, app.c_str(), &answer))
        << "nothing to remove is no failure";
    EXPECT_FALSE(EnableLoginItem(kCFPreferencesCurrentUser, app.c_str(), &answer))
        << "nothing to switch on";
}

// Options come only from SetLoginItemOptions: neither the store's add nor
// RegisterLoginItem writes one, and the status gives back what was set.
TEST_F(LoginItemStatusTest, TheStatusTellsOnlyARunTheKitSees) {
    // The item is listed but nothing recorded a start, so RunningPid must be 0.
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, app.c_str(), false));
    LoginItemStatus answer = status(app);
    EXPECT_EQ(answer.RunningPid, 0) << "nothing started it";
    // This process stands for the item's run, as the starter records it.
    ASSERT_TRUE(platform::recordItemStart(app, ::getpid(), "login"));
    // With a start recorded for this live process, the status reports this pid, a start time after
    // zero, no restarts and no give-up.
    answer = status(app);
    EXPECT_EQ(answer.RunningPid, ::getpid());
    EXPECT_GT(answer.RunningSince, 0);
    EXPECT_EQ(answer.Restarts, 0);
    EXPECT_FALSE(answer.GaveUp) << "nothing gave up";
    std::vector<platform::ItemRun> runs;
    // The recorded runs are read back directly so that one field can be altered.
    ASSERT_TRUE(platform::readItemRuns(runs));
    ASSERT_EQ(runs.size(), 1u);
    // Bumping startTicks by one makes the record describe a different process that holds the same
    // pid. The status must then report no run and no start time.
    runs[0].startTicks += 1; // the pid now names another process
    ASSERT_TRUE(platform::recordItemRun(runs[0]));
    answer = status(app);
    EXPECT_EQ(answer.RunningPid, 0) << "a reused pid is no run";
    EXPECT_EQ(answer.RunningSince, 0);
}

TEST_F(LoginItemStatusTest, OptionsAreSetOnlyWhenAskedAndReportedByTheStatus) {
    // Added with hide true. Registering the same path again must keep that Hide and must write no
    // option keys.
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, app.c_str(), true));
    LoginItemStatus answer = registered();
    // The raw list text is searched for the options' key prefix, and the text is printed if it is
    // found.
    EXPECT_EQ(readFile(loginFile).find("X-Lumora"), std::string::npos) << readFile(loginFile);
    EXPECT_EQ(answer.DelaySeconds, 0);
    EXPECT_FALSE(answer.AfterTray);
    EXPECT_FALSE(answer.KeepAlive);

    // Fields are the delay in seconds, the after-tray switch and the keep-alive switch, and
    // kLoginItemOptionKept leaves a field as it is. Here {20, kept, 1} sets a 20 s delay, leaves
    // AfterTray false and turns KeepAlive on.
    const LoginItemOptionChange change = {20, kLoginItemOptionKept, 1};
    ASSERT_TRUE(SetLoginItemOptions(kCFPreferencesCurrentUser, app.c_str(), &change, &answer))
        << answer.Reason;
    EXPECT_EQ(answer.DelaySeconds, 20);
    EXPECT_FALSE(answer.AfterTray);
    EXPECT_TRUE(answer.KeepAlive);
    // After the caches are dropped, the values come from the stored list, and Hidden is still the
    // true given to the add call.
    answer = status(app);
    EXPECT_EQ(answer.DelaySeconds, 20) << "as stored";
    EXPECT_TRUE(answer.KeepAlive);
    EXPECT_TRUE(answer.Hidden) << "the store's Hide is kept";
    // Setting options changes the existing entry; it adds no second one.
    EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), 1);

    // Each refused change must fail, give a reason, and still fill in the current state, with the
    // delay staying 20.
    const struct {
        LoginItemOptionChange change;
        const char* why;
    } refused[] = {
        {{kLoginItemOptionKept, kLoginItemOptionKept, kLoginItemOptionKept}, "nothing to set"},
        {{3601, kLoginItemOptionKept, kLoginItemOptionKept}, "a delay past the limit"},
        {{kLoginItemOptionKept, 2, kLoginItemOptionKept}, "a switch is 0 or 1"},
    };
    // The list text is saved so that all the refusals below can be shown to write nothing.
    const std::string before = readFile(loginFile);
    for (const auto& c : refused) {
        EXPECT_FALSE(
            SetLoginItemOptions(kCFPreferencesCurrentUser, app.c_str(), &c.change, &answer))
            << c.why;
        EXPECT_NE(answer.Reason[0], '\0') << c.why;
        EXPECT_EQ(answer.DelaySeconds, 20) << c.why << ": the state as it stands";
    }
    EXPECT_EQ(readFile(loginFile), before) << "nothing written";
    // An unlisted path and a null change are refused too.
    EXPECT_FALSE(SetLoginItemOptions(kCFPreferencesCurrentUser, (app + "-not-listed").c_str(),
                                     &change, &answer))
        << "no such item";
    EXPECT_FALSE(SetLoginItemOptions(kCFPreferencesCurrentUser, app.c_str(), nullptr, &answer));
}

TEST_F(LoginItemStatusTest, RefusalsAnswerWithTheirReason) {
    LoginItemStatus answer;
    // Filling the answer with 0x55 bytes shows whether a refused call wrote into it: an Index
    // still reading 0x55555555 means it was left untouched.
    memset(&answer, 0x55, sizeof answer);
    // A user selector other than the two the store knows is refused before any field is written.
    EXPECT_FALSE(GetLoginItemStatus(CFSTR("someone"), app.c_str(), &answer));
    EXPECT_EQ(answer.Index, 0x55555555) << "a refused selector touches nothing";
    EXPECT_FALSE(GetLoginItemStatus(kCFPreferencesCurrentUser, nullptr, &answer));

    // A relative path is refused with "cannot be kept", and the next path, with bytes outside
    // ASCII, is refused as well.
    EXPECT_FALSE(RegisterLoginItem(kCFPreferencesCurrentUser, "relative/App", false, &answer));
    EXPECT_NE(std::string(answer.Reason).find("cannot be kept"), std::string::npos)
        << answer.Reason;
    EXPECT_FALSE(RegisterLoginItem(kCFPreferencesCurrentUser, "/opt/caf\xc3\xa9", false, &answer));

    writeUserList({app});
    // The list is replaced by a truncated plist, so every change must fail with "cannot read"
    // rather than treat the list as empty and overwrite it.
    writeFile(loginFile, "<?xml version='1.0'?><plist><dict><key>");
    // The three calls share one signature, so they can be looped over as function pointers.
    for (auto change : {UnregisterLoginItem, EnableLoginItem, DisableLoginItem}) {
        EXPECT_FALSE(change(kCFPreferencesCurrentUser, app.c_str(), &answer))
            << "a list that cannot be read is never taken for an empty one";
        EXPECT_NE(std::string(answer.Reason).find("cannot read"), std::string::npos)
            << answer.Reason;
    }
    EXPECT_FALSE(RegisterLoginItem(kCFPreferencesCurrentUser, app.c_str(), false, &answer));
    // The failed registration left the damaged bytes exactly as they were.
    EXPECT_EQ(readFile(loginFile), "<?xml version='1.0'?><plist><dict><key>");
}

// RegisterLoginItem keeps the paths `loginitems add` keeps, and refuses the
// others with the reason, writing nothing.
TEST_F(LoginItemStatusTest, RegisteringAcceptsAndRefusesTheSamePathsAsTheTool) {
    // The shared path table says, for each path, whether the tool can store it. Deleting the list
    // before each row makes the count reflect this row's registration only.
    for (const storable_paths::Row& row : storable_paths::rows(root + "/absent")) {
        SCOPED_TRACE(row.why);
        ::unlink(loginFile.c_str());
        LoginItemStatus answer;
        EXPECT_EQ(RegisterLoginItem(kCFPreferencesCurrentUser, row.path.c_str(), false, &answer),
                  row.storable)
            << answer.Reason;
        // A stored path makes one entry and a refused one makes none.
        EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), row.storable ? 1 : 0);
        if (!row.storable) {
            EXPECT_NE(std::string(answer.Reason).find("cannot be kept"), std::string::npos)
                << answer.Reason;
            continue;
        }
        // Nothing is at these paths: the state says so in words.
        EXPECT_STREQ(answer.StateName, "will-not-start");
        EXPECT_STREQ(answer.Detail, "not-found") << answer.Reason;
        // The reason is written in words and contains no "error" text.
        EXPECT_EQ(std::string(answer.Reason).find("error"), std::string::npos) << answer.Reason;
    }
}

// A path the store cannot keep, written by other software, reads in words.
TEST_F(LoginItemStatusTest, APathTheStoreCannotKeepReadsInWords) {
    // The prefix plus 1100 'x' bytes is past the 1024-byte limit named in the reason, so only
    // another program's list could hold this path.
    const std::string tooLong = root + "/items/" + std::string(1100, 'x');
    writeUserList({tooLong});
    LoginItemStatus answer = status(tooLong);
    EXPECT_STREQ(answer.StateName, "will-not-start");
    EXPECT_STREQ(answer.Detail, "path-unusable");
    EXPECT_NE(std::string(answer.Reason).find("longer than 1024 bytes"), std::string::npos)
        << answer.Reason;
    EXPECT_EQ(std::string(answer.Reason).find("error"), std::string::npos) << answer.Reason;
}

// The gone path and app both end in /App, and Other does not. The lookup by name passes over the
// gone entry at index 0 and answers with the one that starts, at index 2. When the gone entry is
// the only one left, it is the answer, with detail not-found.
TEST_F(LoginItemStatusTest, ByNameTheItemThatStartsDecides) {
    std::string gone = root + "/gone/App";
    std::string other = program("Other");
    writeUserList({gone, other, app});
    LoginItemStatus answer;
    ASSERT_TRUE(GetLoginItemStatusByName(kCFPreferencesCurrentUser, "App", &answer));
    EXPECT_STREQ(answer.StateName, "starts");
    EXPECT_STREQ(answer.Path, app.c_str());
    EXPECT_EQ(answer.Index, 2);
    writeUserList({gone});
    ASSERT_TRUE(GetLoginItemStatusByName(kCFPreferencesCurrentUser, "App", &answer));
    EXPECT_STREQ(answer.Detail, "not-found");
}

// Runs only as root. Alone, the all-users entry, added with hide 1, decides the answer. Once the
// user's list also holds the item, ListsHolding is the bitwise or of both lists, the user's list
// decides, and Hidden follows its Hide false.
TEST_F(LoginItemStatusTest, BothListsHoldItAndTheUsersDecides) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "the list of all users is trusted only in folders of root";
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesAnyUser, app.c_str(), 1));
    LoginItemStatus answer = status(app);
    EXPECT_STREQ(answer.StateName, "starts");
    EXPECT_EQ(answer.ListsHolding, kLoginItemAllUsersList);
    EXPECT_EQ(answer.DecidingList, kLoginItemAllUsersList);
    EXPECT_TRUE(answer.Hidden);
    writeUserList({app});
    answer = status(app);
    EXPECT_EQ(answer.ListsHolding, kLoginItemUserList | kLoginItemAllUsersList);
    EXPECT_EQ(answer.DecidingList, kLoginItemUserList);
    EXPECT_FALSE(answer.Hidden);
}

// Runs in a child, so that the environment of the test program is left alone.
TEST(TakeStartedAtLogin, ReadsOnceAndLeavesNothingToChildren) {
    // atLogin and hidden are the values to set, with nullptr meaning unset. started and
    // startedHidden are the expected answers.
    struct Row {
        const char* why;
        const char* atLogin;
        const char* hidden;
        bool started, startedHidden;
    } rows[] = {
        {"started at login, hidden", "1", "1", true, true},
        {"started at login", "1", nullptr, true, false},
        {"started by hand", nullptr, nullptr, false, false},
        {"a value other than 1 is no login start", "yes", nullptr, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // fork keeps setenv and unsetenv inside the child, and the child reports through its exit
        // status.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (row.atLogin != nullptr)
                ::setenv("LOGIN_ITEM_STARTED_AT_LOGIN", row.atLogin, 1);
            else
                ::unsetenv("LOGIN_ITEM_STARTED_AT_LOGIN");
            if (row.hidden != nullptr)
                ::setenv("LOGIN_ITEM_HIDDEN", row.hidden, 1);
            else
                ::unsetenv("LOGIN_ITEM_HIDDEN");
            // 7 is neither 0 nor 1, so a row that expects not-hidden passes only if the call
            // writes the flag.
            Boolean hidden = 7;
            // The first call must answer and remove both variables. The second call, with a null
            // pointer, must still give the same answer although the variables are gone.
            bool ok = TakeStartedAtLogin(&hidden) == row.started &&
                      (hidden != 0) == row.startedHidden &&
                      std::getenv("LOGIN_ITEM_STARTED_AT_LOGIN") == nullptr &&
                      std::getenv("LOGIN_ITEM_HIDDEN") == nullptr &&
                      TakeStartedAtLogin(nullptr) == row.started;
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child exits 0 only when every check held, and a crash also fails this check.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace
