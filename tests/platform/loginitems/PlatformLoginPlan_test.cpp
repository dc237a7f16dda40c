// The plan of the next login on real list files and autostart folders: each
// fate an element can have, who starts it, and what planning with and
// without reconciling writes.
#include "PlatformLoginPlan.h"
#include "PlatformTesting.h"
#include "PreferencesTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using platform::ItemFate;
using platform::StartedBy;
using prefs_test::exists;
using prefs_test::readFile;
using prefs_test::writeFile;

// The element an autostart entry's start (loginwindow-start --item `id`)
// starts or skips: the first one of a usable list whose entry or path is
// `id`; its list in `list`.
const platform::PlannedItem* entryItemOf(const platform::LoginPlan& plan, const std::string& id,
                                         const platform::ListPlan*& list) {
    // The user's list is searched before the all-users list, so a match in the user's list is
    // returned even when the all-users list also holds one.
    for (const platform::ListPlan* candidate : {&plan.user, &plan.allUsers}) {
        // A list that cannot be read or is not trusted is passed over whole, because its elements
        // are shown but none of them starts.
        if (!candidate->readable() || !candidate->trusted())
            continue;
        for (const platform::PlannedItem& item : candidate->items)
            if (item.launch.pathUsable && (item.entry.id == id || item.launch.path == id)) {
                // The list is reported alongside the element so that callers can check which list
                // decided.
                list = candidate;
                return &item;
            }
    }
    // With no match, both outputs are null. Callers compare the null-ness of the two lookups
    // before dereferencing either.
    list = nullptr;
    return nullptr;
}

// The fixture uses root, loginFile and systemFolder from ScratchPreferences, so every file it
// writes lands in that scratch tree.
class LoginPlan : public prefs_test::ScratchPreferences {
protected:
    void SetUp() override {
        ScratchPreferences::SetUp();
        // The folder holds the scripts that program() writes. ASSERT_EQ stops the test here if
        // mkdir fails, for example because the folder already exists, since mkdir then returns -1.
        ASSERT_EQ(::mkdir((root + "/items").c_str(), 0755), 0);
        // Only the path is kept and nothing is created there, so a test can check that the folder
        // is still absent to show that nothing was published.
        autostart = root + "/home/autostart";
    }

    std::string program(const std::string& name) {
        // For example, program("App") writes root + "/items/App", a shell script that exits 0, and
        // makes it executable with mode 0755 so that the plan sees it as launchable.
        std::string path = root + "/items/" + name;
        writeFile(path, "#!/bin/sh\nexit 0\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // Writes a list file as another program would: nothing is published.
    void writeList(const std::string& file, const std::vector<std::string>& paths) {
        // Each path goes verbatim into a Path string inside its own dict with Hide false, in the
        // order given. An empty vector still writes an empty array under the key.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                           "<dict><key>AutoLaunchedApplicationDictionary</key><array>";
        for (const std::string& path : paths)
            text +=
                "<dict><key>Hide</key><false/><key>Path</key><string>" + path + "</string></dict>";
        text += "</array></dict></plist>\n";
        // The folder is everything before the last slash, e.g. root + "/home/x" for root +
        // "/home/x/list.plist". Only that folder and root/home are made, so deeper folders must
        // exist already.
        std::string folder = file.substr(0, file.rfind('/'));
        ::mkdir((root + "/home").c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        // The mkdir calls ignore errors because the folders may already exist; this check is what
        // catches a real failure.
        ASSERT_TRUE(exists(folder)) << folder;
        writeFile(file, text);
        ::chmod(file.c_str(), 0600);
    }

    // Everything in the user's list goes to the base fixture's loginFile.
    void writeUserList(const std::vector<std::string>& paths) { writeList(loginFile, paths); }

    std::string autostart;
};

TEST_F(LoginPlan, EachFateOfAnElementOfTheUsersList) {
    const std::string app = program("App");
    // The four elements are a launchable program, a missing file, a relative path, and the first
    // path again.
    writeUserList({app, root + "/items/Gone", "relative/App", app});
    // The first argument false asks for a plan without reconciling.
    platform::LoginPlan plan = platform::planNextLogin(false, false);
    ASSERT_TRUE(plan.user.readable());
    ASSERT_TRUE(plan.user.trusted());
    EXPECT_FALSE(plan.user.reconciled);
    ASSERT_EQ(plan.user.items.size(), 4u);
    struct Row {
        const char* why;
        ItemFate fate;
        const char* reasonStart;
    } rows[] = {
        {"launchable and no entry yet: loginwindow-start starts it", ItemFate::starts, ""},
        {"nothing at the path", ItemFate::skipped, "not found"},
        {"a relative path never starts", ItemFate::skipped, "path is not absolute"},
        {"the same path again starts once", ItemFate::skipped, platform::kListedBefore},
    };
    for (size_t i = 0; i < 4; i++) {
        const platform::PlannedItem& item = plan.user.items[i];
        SCOPED_TRACE(rows[i].why);
        EXPECT_EQ(item.fate, rows[i].fate);
        // rfind(prefix, 0) == 0 means the reason begins with the prefix. The first row's empty
        // prefix matches any reason, so that row checks only the fate.
        EXPECT_EQ(item.reason.rfind(rows[i].reasonStart, 0), 0u) << item.reason;
    }
    // No autostart entry exists yet, so it is loginwindow-start, not the desktop, that starts the
    // element.
    EXPECT_EQ(plan.user.items[0].startedBy, StartedBy::loginwindowStart);
    // The fourth element repeats the first element's path, which is why it is marked listedBefore
    // and skipped.
    EXPECT_TRUE(plan.user.items[3].listedBefore);
    // Planning without reconciling writes nothing.
    EXPECT_FALSE(exists(autostart));
}

TEST_F(LoginPlan, ReconcilingPublishesAndTheNextPlanLeavesTheItemToTheDesktop) {
    const std::string app = program("App");
    writeUserList({app});
    // Passing true reconciles: the plan also writes the autostart entry of each usable element,
    // and entry.file holds where it went.
    platform::LoginPlan first = platform::planNextLogin(true, false);
    ASSERT_EQ(first.user.items.size(), 1u);
    EXPECT_TRUE(first.user.reconciled);
    // The entry written by this very plan does not start the item at this
    // login: loginwindow-start does.
    EXPECT_EQ(first.user.items[0].fate, ItemFate::starts);
    EXPECT_EQ(first.user.items[0].startedBy, StartedBy::loginwindowStart);
    const std::string file = first.user.items[0].entry.file;
    ASSERT_TRUE(exists(file)) << file;

    // A second plan finds the entry already in place, so the desktop now starts the element
    // instead.
    platform::LoginPlan second = platform::planNextLogin(false, false);
    ASSERT_EQ(second.user.items.size(), 1u);
    EXPECT_EQ(second.user.items[0].fate, ItemFate::starts);
    EXPECT_EQ(second.user.items[0].startedBy, StartedBy::desktop);

    // Switched off in the desktop's settings.
    std::string text = readFile(file);
    // The original text is kept so that the entry can be restored. Appending Hidden=true switches
    // it off.
    writeFile(file, text + "Hidden=true\n");
    platform::LoginPlan off = platform::planNextLogin(false, false);
    EXPECT_EQ(off.user.items[0].fate, ItemFate::switchedOff);
    EXPECT_FALSE(off.user.items[0].reason.empty());

    // The entry deleted in the desktop's settings: switched off, still listed.
    writeFile(file, text);
    // The entry is restored and reconciled once more, so that the deletion below starts from a
    // published entry.
    platform::planNextLogin(true, false);
    ASSERT_EQ(::unlink(file.c_str()), 0);
    // Reconciling after the entry was deleted does not write it again: the element stays listed
    // and is marked switched off, with how set to deleted.
    platform::LoginPlan deleted = platform::planNextLogin(true, false);
    ASSERT_EQ(deleted.user.items.size(), 1u);
    EXPECT_EQ(deleted.user.items[0].fate, ItemFate::switchedOff);
    EXPECT_EQ(deleted.user.items[0].entry.how, PlatformEntrySwitch::deleted);
}

TEST_F(LoginPlan, AnItemOfBothListsStartsOnceThroughTheUsersList) {
    const std::string app = program("App");
    writeUserList({app});
    // The all-users file name holds the host identifier: the plan says where
    // it looked.
    platform::LoginPlan probe = platform::planNextLogin(false, false);
    // The all-users file does not need to exist for the plan to report where it looked. That path
    // is needed here because writeList only makes the last folder.
    std::string allUsersFile = probe.allUsers.status.file;
    ASSERT_FALSE(allUsersFile.empty());
    ::mkdir((root + "/system").c_str(), 0755);
    ::mkdir(systemFolder.c_str(), 0755);
    ::mkdir((systemFolder + "/ByHost").c_str(), 0755);
    writeList(allUsersFile, {app});
    ::chmod(allUsersFile.c_str(), 0644);

    // The element starts through the user's list whether or not the all-users list can be trusted.
    platform::LoginPlan plan = platform::planNextLogin(false, false);
    ASSERT_EQ(plan.user.items.size(), 1u);
    EXPECT_EQ(plan.user.items[0].fate, ItemFate::starts);
    // When the test is not run as root, the all-users file it wrote belongs to the test user, so
    // the test ends after the trust check.
    if (::geteuid() != 0) {
        // Another user's files: the all-users list is trusted only when root
        // owns it.
        EXPECT_FALSE(plan.allUsers.trusted());
        return;
    }
    ASSERT_TRUE(plan.allUsers.trusted()) << plan.allUsers.failure();
    ASSERT_EQ(plan.allUsers.items.size(), 1u);
    // Under root, the all-users element repeats a path that the user's list already names, so it
    // is listedBefore and skipped, and the item starts once.
    EXPECT_TRUE(plan.allUsers.items[0].listedBefore);
    EXPECT_EQ(plan.allUsers.items[0].fate, ItemFate::skipped);
}

TEST_F(LoginPlan, AListThatCannotBeUsedSaysWhy) {
    const std::string app = program("App");
    struct Row {
        const char* why;
        std::string contents;
        mode_t mode;
        bool readable, trusted;
        const char* failure;
    } rows[] = {
        {"others may write it: its items are shown, none starts", "", 0666, true, false,
         "is not trusted: "},
        {"not a property list", "not a list at all", 0600, false, true, "damaged"},
        {"the key holds no list",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>"
         "AutoLaunchedApplicationDictionary</key><string>x</string></dict></plist>",
         0600, false, true, "is not a list"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Empty contents stand for a well-formed list holding app. The row's mode is then applied
        // to whichever file was written.
        if (row.contents.empty())
            writeUserList({app});
        else
            writeFile(loginFile, row.contents);
        ::chmod(loginFile.c_str(), row.mode);
        // Every row rewrites the same loginFile, so caches are dropped so that the plan reads this
        // row's file.
        PlatformPreferencesDropCaches();
        // Reconciling is asked for, to show that an unusable list still publishes nothing.
        platform::LoginPlan plan = platform::planNextLogin(true, false);
        EXPECT_EQ(plan.user.readable(), row.readable);
        EXPECT_EQ(plan.user.trusted(), row.trusted);
        // The failure text only needs to contain the row's phrase, e.g. "damaged" for text that is
        // not a property list.
        EXPECT_NE(plan.user.failure().find(row.failure), std::string::npos) << plan.user.failure();
        // Every element of an unusable list, including one that is merely untrusted, carries
        // kListNotTrusted as its reason.
        for (const platform::PlannedItem& item : plan.user.items)
            EXPECT_EQ(item.reason, platform::kListNotTrusted);
        // Nothing is published from a list that cannot be used.
        EXPECT_FALSE(exists(autostart));
    }
}

// The plan for one target reads only what can decide it; it must say what
// the whole plan says, for every target, whatever the lists hold.
TEST_F(LoginPlan, ThePlanForOneTargetSaysWhatTheWholePlanSays) {
    const std::string app = program("App");
    const std::string other = program("Other");
    const std::string daemon = program("LumoraDaemon");
    ::mkdir((root + "/items/elsewhere").c_str(), 0755);
    // This file has the same base name as daemon but mode 0644, so it is not launchable. LinkToApp
    // is a symlink to app, Gone is never created, and tooLong is a slash followed by 1030
    // characters.
    const std::string daemon2 = root + "/items/elsewhere/LumoraDaemon";
    writeFile(daemon2, "#!/bin/sh\n");
    ::chmod(daemon2.c_str(), 0644); // not launchable
    const std::string link = root + "/items/LinkToApp";
    ASSERT_EQ(::symlink(app.c_str(), link.c_str()), 0);
    const std::string gone = root + "/items/Gone";
    const std::string tooLong = "/" + std::string(1030, 'x');
    struct Row {
        const char* why;
        std::vector<std::string> user, allUsers;
        bool publish;        // the user's list published (its entries written)
        bool switchOffFirst; // the first element's entry says Hidden=true
    } rows[] = {
        {"empty lists", {}, {}, false, false},
        {"one item, not yet published", {app}, {}, false, false},
        {"published items", {app, other, daemon}, {}, true, false},
        {"the same path twice and a link to it", {app, other, app, link}, {}, true, false},
        {"two daemons, one not launchable", {daemon2, app, daemon}, {}, true, false},
        {"switched off first, started later by another text", {app, link}, {}, true, true},
        {"an item of both lists", {other}, {other, app}, false, false},
        {"paths that cannot start or be kept",
         {gone, "relative/App", tooLong, app},
         {},
         true,
         false},
    };
    // The flag is true for bare names and false for paths, and it is passed unchanged to planFor
    // and to both statusOf calls.
    const std::vector<std::pair<std::string, bool>> targets = {{app, false},
                                                               {link, false},
                                                               {other, false},
                                                               {daemon, false},
                                                               {gone, false},
                                                               {tooLong, false},
                                                               {"LumoraDaemon", true},
                                                               {"App", true},
                                                               {"Other", true},
                                                               {"Nothing", true},
                                                               {root + "/items/none", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row overwrites the user's list, so rows do not build on one another's elements.
        writeUserList(row.user);
        if (!row.allUsers.empty()) {
            // As in the test above, a probe plan supplies the all-users file name before the
            // folders and the list are made.
            platform::LoginPlan probe = platform::planNextLogin(false, false);
            std::string allUsersFile = probe.allUsers.status.file;
            ::mkdir((root + "/system").c_str(), 0755);
            ::mkdir(systemFolder.c_str(), 0755);
            ::mkdir((systemFolder + "/ByHost").c_str(), 0755);
            writeList(allUsersFile, row.allUsers);
            ::chmod(allUsersFile.c_str(), 0644);
        }
        // Caches are dropped before publishing so that reconciling reads the list this row just
        // wrote.
        PlatformPreferencesDropCaches();
        if (row.publish) {
            platform::planNextLogin(true, false);
            if (row.switchOffFirst) {
                platform::LoginPlan published = platform::planNextLogin(false, false);
                const std::string file = published.user.items.at(0).entry.file;
                // The first element's published entry is switched off; later elements, such as the
                // link to the same program, keep their entries.
                writeFile(file, readFile(file) + "Hidden=true\n");
            }
        }
        PlatformPreferencesDropCaches();
        // The whole plan is read fresh after every write of the row and is the reference for all
        // the comparisons below.
        const platform::LoginPlan whole = platform::planNextLogin(false, false);
        for (const auto& target : targets) {
            SCOPED_TRACE(target.first);
            // Caches are dropped before each partial plan so that it cannot reuse anything the
            // whole plan read.
            PlatformPreferencesDropCaches();
            const platform::LoginPlan part = platform::planFor(target.first, target.second);
            const platform::ItemStatus expected =
                platform::statusOf(whole, target.first, target.second);
            const platform::ItemStatus found =
                platform::statusOf(part, target.first, target.second);
            EXPECT_EQ(found.state, expected.state);
            EXPECT_STREQ(found.word, expected.word);
            EXPECT_STREQ(found.detail, expected.detail);
            EXPECT_EQ(found.reason, expected.reason);
            EXPECT_EQ(found.inUserList, expected.inUserList);
            EXPECT_EQ(found.inAllUsersList, expected.inAllUsersList);
            // Whether an item was found must agree before the item fields are dereferenced.
            ASSERT_EQ(found.item == nullptr, expected.item == nullptr);
            if (found.item != nullptr) {
                EXPECT_EQ(found.item->index, expected.item->index);
                EXPECT_EQ(found.item->launch.path, expected.item->launch.path);
                EXPECT_EQ(found.decidingList->list, expected.decidingList->list);
                EXPECT_EQ(found.item->entry.state, expected.item->entry.state);
            }
        }
        // The plan for one autostart entry, by its ID or its item's path.
        std::vector<std::string> ids = {"0123456789abcdef", root + "/items/none"};
        for (const platform::ListPlan* list : {&whole.user, &whole.allUsers})
            for (const platform::PlannedItem& item : list->items) {
                ids.push_back(item.launch.path);
                // An element has no entry ID when it was not published, as in the rows where
                // publish is false.
                if (!item.entry.id.empty())
                    ids.push_back(item.entry.id);
            }
        for (const std::string& id : ids) {
            SCOPED_TRACE("entry " + id);
            PlatformPreferencesDropCaches();
            // A plan for one entry must agree with the whole plan on whether each list is readable
            // and trusted, and on the element the entry would start or skip.
            const platform::LoginPlan part = platform::planForEntry(id);
            EXPECT_EQ(part.user.readable(), whole.user.readable());
            EXPECT_EQ(part.allUsers.readable(), whole.allUsers.readable());
            EXPECT_EQ(part.user.trusted(), whole.user.trusted());
            EXPECT_EQ(part.allUsers.trusted(), whole.allUsers.trusted());
            const platform::ListPlan *expectedList = nullptr, *foundList = nullptr;
            const platform::PlannedItem* expected = entryItemOf(whole, id, expectedList);
            const platform::PlannedItem* found = entryItemOf(part, id, foundList);
            ASSERT_EQ(found == nullptr, expected == nullptr);
            if (found == nullptr)
                continue;
            EXPECT_EQ(foundList->list, expectedList->list);
            EXPECT_EQ(found->index, expected->index);
            EXPECT_EQ(found->launch.path, expected->launch.path);
            EXPECT_EQ(found->fate, expected->fate);
            EXPECT_EQ(found->reason, expected->reason);
            EXPECT_EQ(found->listedBefore, expected->listedBefore);
            EXPECT_EQ(found->entry.state, expected->entry.state);
            EXPECT_EQ(found->launch.executable, expected->launch.executable);
            EXPECT_EQ(found->launch.hidden, expected->launch.hidden);
        }
        ::unlink(loginFile.c_str());
        ::unlink((loginFile + ".autostart").c_str());
        if (!row.allUsers.empty())
            ::unlink(whole.allUsers.status.file.c_str());
    }
}

// Every element keeps its position in its list, for a caller that names it
// by index.
TEST_F(LoginPlan, EachElementKnowsItsIndex) {
    const std::string app = program("App");
    // The relative path sits at index 1 between two copies of app.
    writeUserList({app, "relative", app});
    platform::LoginPlan plan = platform::planNextLogin(false, false);
    ASSERT_EQ(plan.user.items.size(), 3u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(plan.user.items[i].index, static_cast<int>(i));
    // A plan for app keeps only the elements at indices 0 and 2, and each keeps its index from the
    // full list rather than its position in the part.
    platform::LoginPlan part = platform::planFor(app, false);
    ASSERT_EQ(part.user.items.size(), 2u) << "only the elements that name it";
    EXPECT_EQ(part.user.items[0].index, 0);
    EXPECT_EQ(part.user.items[1].index, 2);
    // The element at index 2 repeats app, so it is marked listedBefore even in the partial plan.
    EXPECT_TRUE(part.user.items[1].listedBefore);
}

// An element another program wrote with a path no list of the kit can keep
// never starts, whatever lies there, and says why in words.
TEST_F(LoginPlan, APathTheRuleRefusesNeverStarts) {
    // One path holds a DEL character and the other a tab. Both scripts exist and are launchable,
    // so only the path rule decides.
    const std::string del = program("Del\x7f");
    const std::string tab = program("Tab\there");
    writeUserList({del, tab});
    platform::LoginPlan plan = platform::planNextLogin(false, false);
    ASSERT_EQ(plan.user.items.size(), 2u);
    EXPECT_EQ(plan.user.items[0].fate, ItemFate::skipped);
    EXPECT_EQ(plan.user.items[0].reason, "path holds DEL");
    // The overload for a single element and its list gives the status detail, here "path-unusable"
    // for the refused path.
    platform::ItemStatus status = platform::statusOf(plan.user.items[0], plan.user);
    EXPECT_STREQ(status.detail, "path-unusable");
    // A tab is accepted in a path, so that element starts like any launchable program.
    EXPECT_EQ(plan.user.items[1].fate, ItemFate::starts)
        << "a tab is kept: " << plan.user.items[1].reason;
}

} // namespace
