// Login item lists published as the desktop's autostart entries, on real
// folders: what an entry holds, which entries a change of a list writes and
// removes, the user's switches and deletions, foreign files, and folders that
// cannot be written. The entries are read back with a reader of the desktop
// entry rules written here, independent of the layer's own.
#include "LoginItemAPI.h"
#include "PlatformAutostart.h"
#include "PlatformDesktopEntryTesting.h"
#include "PlatformLoginItemService.h"
#include "PlatformPreferences.h"
#include "PlatformTesting.h"
#include "PreferencesTestSupport.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ftw.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Keys = std::map<std::string, std::string>;
using prefs_test::exists;
using prefs_test::readFile;
using prefs_test::writeFile;

// The keys of the [Desktop Entry] group, string escapes undone.
Keys parseEntry(const std::string& text) {
    // Lines are read one at a time while the last group header seen is remembered. Only keys under
    // exactly "[Desktop Entry]" are kept, and a key that appears twice keeps its later value.
    Keys keys;
    std::string group;
    size_t start = 0;
    while (start < text.size()) {
        // When no line feed is left, substr with npos takes the rest of the text and start jumps
        // to the end, which stops the loop. A trailing line feed therefore adds no extra empty
        // line.
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            group = line;
            continue;
        }
        // The key is everything before the first '=', with no trimming, so "a=b=c" gives key "a"
        // and value "b=c". Lines with no '=' are skipped.
        size_t eq = line.find('=');
        if (group != "[Desktop Entry]" || eq == std::string::npos)
            continue;
        std::string value;
        for (size_t i = eq + 1; i < line.size(); i++) {
            // A backslash followed by s, n, t or r becomes a space, line feed, tab or carriage
            // return. Any other escaped character is kept as itself, so two backslashes give one.
            // A backslash at the very end of a line is kept literally.
            if (line[i] == '\\' && i + 1 < line.size()) {
                char c = line[++i];
                value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            } else {
                value += line[i];
            }
        }
        keys[line.substr(0, eq)] = value;
    }
    return keys;
}

// The arguments of an Exec value: quotes undone, "%%" made "%". An argument
// holding a reserved character outside quotes gives "<unquoted>".
std::vector<std::string> splitExec(const std::string& value) {
    std::vector<std::string> args;
    std::string current;
    // `started` records that an argument has begun, so a pair of empty quotes still yields an
    // empty argument while a run of spaces yields none.
    bool quoted = false, started = false;
    for (size_t i = 0; i < value.size(); i++) {
        char c = value[i];
        if (quoted) {
            // Inside quotes, a backslash escapes only the characters ", `, $ and \. For example,
            // "x\$y" gives x$y, while a backslash before any other character is kept.
            if (c == '\\' && i + 1 < value.size() &&
                std::string("\"`$\\").find(value[i + 1]) != std::string::npos)
                current += value[++i];
            else if (c == '"')
                quoted = false;
            else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%')
                current += value[i++];
            else
                current += c;
        } else if (c == '"') {
            // An opening quote also starts an argument, which is how "" becomes an empty argument
            // rather than nothing.
            quoted = started = true;
        } else if (c == ' ') {
            // Only a space separates arguments. A tab or line feed outside quotes is in the
            // reserved set below instead.
            if (started)
                args.push_back(current);
            current.clear();
            started = false;
        } else {
            // A single reserved character outside quotes replaces the whole result with the
            // one-element marker, which can never equal the vector a test expects.
            if (std::string("\t\n'\\><~|&;$*?#()`%").find(c) != std::string::npos)
                return {"<unquoted>"};
            current += c;
            started = true;
        }
    }
    // A quote left open returns its own marker instead of a partial argument list.
    if (quoted)
        return {"<unterminated>"};
    if (started)
        args.push_back(current);
    return args;
}

// Uses `root` and `loginFile` from ScratchPreferences. The tests expect the current user's entries
// under root/home/autostart and the all-users list's entries under root/system/autostart.
class Autostart : public prefs_test::ScratchPreferences {
protected:
    void SetUp() override {
        ScratchPreferences::SetUp();
        userAutostart = root + "/home/autostart";
        systemAutostart = root + "/system/autostart";
        // program() builds every item under root/items, so this folder must exist first. mkdir
        // fails, and the assertion stops the test, if the folder is already there.
        ASSERT_EQ(::mkdir((root + "/items").c_str(), 0755), 0);
    }

    // An executable script at <root>/items/<name> (folders made as needed).
    std::string program(const std::string& name) {
        std::string path = root + "/items/" + name;
        // The search starts at root.size() + 7, just past "/items/". Each later slash marks a
        // parent folder to create: "Tool.app/Contents/MacOS/Tool" makes Tool.app,
        // Tool.app/Contents and Tool.app/Contents/MacOS. mkdir errors for folders that already
        // exist are ignored.
        for (size_t slash = path.find('/', root.size() + 7); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            ::mkdir(path.substr(0, slash).c_str(), 0755);
        // The script only exits 0. The chmod to 0755 makes it executable.
        writeFile(path, "#!/bin/sh\nexit 0\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // The kit's entries of a folder: file name -> keys.
    std::map<std::string, Keys> entries(const std::string& folder) {
        std::map<std::string, Keys> found;
        for (const std::string& name : prefs_test::listFolder(folder))
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
                found[name] = parseEntry(readFile(folder + "/" + name));
        return found;
    }
    // The one entry of the current user's folder for `path`, or empty keys.
    Keys entryFor(const std::string& path, std::string* file = nullptr) {
        // An entry is matched by its X-Lumora-LoginItem key equal to `path`, not by its file name.
        // The first match in file-name order wins. operator[] on an entry that lacks the key
        // yields "", which matches no real path.
        for (auto& entry : entries(userAutostart))
            if (entry.second["X-Lumora-LoginItem"] == path) {
                if (file != nullptr)
                    *file = userAutostart + "/" + entry.first;
                return entry.second;
            }
        return Keys();
    }

    bool add(const std::string& path, bool hide = false,
             CFStringRef user = kCFPreferencesCurrentUser) {
        return AddLoginItemWithPropertiesToUser(user, path.c_str(), hide);
    }
    // Removes every item named `name`, as LumoraBootUnloader does.
    void removeNamed(const std::string& name, CFStringRef user = kCFPreferencesCurrentUser) {
        // Walks from the last index down so that removing item x does not shift the indices still
        // to be visited. Property 2 is compared with a bare file name here, while listedPaths
        // collects property 1 as full paths.
        for (int x = GetCountOfLoginItems(user) - 1; x >= 0; x--) {
            char* seen = ReturnLoginItemPropertyAtIndex(user, 2, x);
            if (seen != nullptr && name == seen)
                RemoveLoginItemAtIndex(user, x);
        }
    }
    // Removes the items named like `path` and adds `path`, under the list's
    // lock, as LumoraBootLoader does (`locked` false: without holding it).
    void registerAgain(const std::string& path, bool locked = true) {
        if (locked)
            PlatformPreferencesLockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                          kCFPreferencesAnyHost);
        // The name is the part after the last '/', so every item whose name equals that of `path`
        // goes, even one in another folder.
        removeNamed(path.substr(path.rfind('/') + 1));
        add(path);
        if (locked)
            PlatformPreferencesUnlockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                            kCFPreferencesAnyHost);
    }
    std::vector<std::string> listedPaths(CFStringRef user = kCFPreferencesCurrentUser) {
        std::vector<std::string> paths;
        for (int x = 0; x < GetCountOfLoginItems(user); x++) {
            char* seen = ReturnLoginItemPropertyAtIndex(user, 1, x);
            // A null property is shown as "<null>" so that it stays visible in vector comparisons
            // instead of being dereferenced.
            paths.push_back(seen == nullptr ? "<null>" : seen);
        }
        return paths;
    }
    std::vector<PlatformLoginItemEntry> report(bool write,
                                               CFStringRef user = kCFPreferencesCurrentUser) {
        std::vector<PlatformLoginItemEntry> found;
        // `write` selects whether the call also reconciles. The tests below rely on report(true)
        // writing missing entries back and on report(false) only reading.
        EXPECT_TRUE(PlatformLoginItemEntries(user, write, found, nullptr, nullptr));
        return found;
    }

    std::string userAutostart, systemAutostart;
};

// What desktop-file-validate says of `file`; "" when it is clean or the
// program is not installed.
std::string validate(const std::string& file) {
    // Returns "" when the validator is missing, so these checks pass vacuously. The static `said`
    // limits the notice to once per process.
    if (!exists("/usr/bin/desktop-file-validate")) {
        static bool said = false;
        if (!said)
            std::printf("desktop-file-validate is not installed (package desktop-file-utils): "
                        "entries are not validated\n");
        said = true;
        return "";
    }
    ProgramRun run = runProgram("/usr/bin/desktop-file-validate", {file});
    // An entry counts as clean only if the exit status is 0 and nothing was printed, so warnings
    // alone also fail the check.
    return run.status == 0 && run.output.empty() ? "" : "invalid: " + run.output;
}

TEST_F(Autostart, EachItemGetsAnEntryThatStartsItAsTheStarterWould) {
    const struct {
        std::string name;
        bool hide;
        const char* why;
    } cases[] = {
        {"LumoraDaemon", false, "the plain case"},
        {"Helper", true, "a hidden item: the starter sets LOGIN_ITEM_HIDDEN itself"},
        {"with space/Lumora Daemon", false, "spaces need quotes"},
        {"shell;&|<>()*?#~[]{}!/run me", true, "reserved characters of Exec, in quotes"},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        paths.push_back(program(c.name));
        // The cases cover a plain name, a hidden item, a space in a folder and in the name, and a
        // name made of Exec's reserved characters.
        ASSERT_TRUE(add(paths.back(), c.hide)) << c.why;
    }
    // For a bundle the folder path is what gets added, and the executable inside it is created so
    // that the bundle exists.
    std::string bundle = root + "/items/Tool.app";
    std::string bundleExe = program("Tool.app/Contents/MacOS/Tool");
    ASSERT_TRUE(add(bundle));
    // One entry per case plus one for the bundle, and nothing else ending in ".desktop".
    ASSERT_EQ(entries(userAutostart).size(), std::size(cases) + 1);
    EXPECT_EQ(prefs_test::modeOf(userAutostart), 0700u);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].why);
        std::string file;
        Keys keys = entryFor(paths[i], &file);
        EXPECT_EQ(keys["Type"], "Application");
        std::string name = paths[i].substr(paths[i].rfind('/') + 1);
        EXPECT_EQ(keys["Name"], name);
        // Started through the starter, by the item's identity.
        std::vector<std::string> exec = {keys["TryExec"], "--item", keys["X-Lumora-LoginItem-Id"]};
        EXPECT_EQ(splitExec(keys["Exec"]), exec);
        // If "/loginwindow-start" is absent, rfind returns npos, which cannot equal size minus the
        // suffix length. So the check fails unless TryExec ends with that suffix.
        EXPECT_EQ(keys["TryExec"].rfind("/loginwindow-start"),
                  keys["TryExec"].size() - std::strlen("/loginwindow-start"));
        EXPECT_EQ(keys["X-Lumora-LoginItem-Id"].size(), 32u);
        EXPECT_EQ(keys["X-Lumora-LoginItemList"], "user");
        // Even the hidden item has neither NoDisplay nor Hidden. A Hidden=true written here would
        // read as the user's switch being off.
        EXPECT_EQ(keys.count("NoDisplay") + keys.count("Hidden"), 0u);
        EXPECT_EQ(prefs_test::modeOf(file), 0600u);
        EXPECT_EQ(validate(file), "");
        // Stable, readable names: the application name (made safe) and 32 hex.
        std::string base = file.substr(file.rfind('/') + 1);
        // rfind with a start of 0 can only match at position 0, so this is a prefix test.
        EXPECT_EQ(base.rfind("login-item-", 0), 0u) << base;
        EXPECT_EQ(base.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789._-"),
                  std::string::npos)
            << base;
    }
    std::string daemonFile;
    entryFor(paths[0], &daemonFile);
    std::string daemonName = daemonFile.substr(daemonFile.rfind('/') + 1);
    const std::string head = "login-item-LumoraDaemon-", tail = ".desktop";
    // "login-item-LumoraDaemon-" is 24 characters, so the name must be 24 + 32 + 8 = 64 long.
    // find_first_not_of returning exactly head.size() + 32 proves the 32 characters after the head
    // are lowercase hex.
    EXPECT_TRUE(daemonName.size() == head.size() + 32 + tail.size() &&
                daemonName.compare(0, head.size(), head) == 0 &&
                daemonName.find_first_not_of("0123456789abcdef", head.size()) == head.size() + 32 &&
                daemonName.compare(head.size() + 32, tail.size(), tail) == 0)
        << daemonName;
    Keys tool = entryFor(bundle);
    EXPECT_EQ(splitExec(tool["Exec"]),
              (std::vector<std::string>{tool["TryExec"], "--item", tool["X-Lumora-LoginItem-Id"]}))
        << "a bundle: through the starter too";
    // The Name of a bundle is its folder's last component, suffix included.
    EXPECT_EQ(tool["Name"], "Tool.app");
}

TEST_F(Autostart, EveryPathTheStoreKeepsGetsAnEntryOthersAreReportedWithTheReason) {
    std::string good = program("Good");
    const struct {
        // The C++ escapes pass through into the literal: "q\\'uote" is q\'uote there and the path
        // q'uote, "back\\\\slash" is the path back\slash, and "new\\nline" is a path holding a
        // real line feed.
        std::string value; // Python literal of the element
        PlatformEntryState state;
        const char* reason;
        const char* why;
    } cases[] = {
        {"{'Path': '" + root + "/items/pct%d/App', 'Hide': False}", PlatformEntryState::published,
         "", "no path reaches Exec: %"},
        {"{'Path': '" + root + "/items/a=b/App', 'Hide': False}", PlatformEntryState::published, "",
         "="},
        {"{'Path': '" + root + "/items/q\\'uote/App', 'Hide': False}",
         PlatformEntryState::published, "", "'"},
        {"{'Path': '" + root + "/items/dq\"uote/App', 'Hide': False}",
         PlatformEntryState::published, "", "\""},
        {"{'Path': '" + root + "/items/back\\\\slash/App', 'Hide': False}",
         PlatformEntryState::published, "", "\\"},
        {"{'Path': '" + root + "/items/do$llar/App', 'Hide': False}", PlatformEntryState::published,
         "", "$"},
        {"{'Path': '" + root + "/items/back`tick/App', 'Hide': False}",
         PlatformEntryState::published, "", "`"},
        {"{'Path': '" + root + "/items/new\\nline/App', 'Hide': True}",
         PlatformEntryState::published, "", "a line feed, escaped in the path's key"},
        {"{'Path': '" + root + "/items/missing', 'Hide': False}", PlatformEntryState::published, "",
         "nothing at the path yet: the starter looks again at each login"},
        {"{'Path': '/tmp/caf\\u00e9', 'Hide': False}", PlatformEntryState::unusable, "not ASCII",
         "the store cannot read or remove it"},
        {"{'Path': 'relative', 'Hide': False}", PlatformEntryState::unusable, "not absolute",
         "a relative path"},
        {"{'Hide': False}", PlatformEntryState::unusable, "no \"Path\"", "no path at all"},
        {"{'Path': '" + good + "', 'Hide': True}", PlatformEntryState::duplicate, "listed before",
         "the same path twice counts once"},
    };
    // Creates the programs the first eight paths name, with the folder names as they read once
    // decoded. "missing" is left uncreated on purpose.
    for (const char* folder :
         {"pct%d", "a=b", "q'uote", "dq\"uote", "back\\slash", "do$llar", "back`tick", "new\nline"})
        program(std::string(folder) + "/App");
    // `good` comes first, so found[0] is `good` and found[i + 1] is cases[i]. The last case
    // repeats `good` and so must come back as a duplicate.
    std::string list =
        "{'AutoLaunchedApplicationDictionary': [{'Path': '" + good + "', 'Hide': False}";
    for (const auto& c : cases)
        list += ", " + c.value;
    makeUserFolder();
    ASSERT_TRUE(prefs_test::writePlist(loginFile, list + "]}", false));
    std::vector<PlatformLoginItemEntry> found = report(true);
    // Every element of the stored list is reported, unusable ones included.
    ASSERT_EQ(found.size(), std::size(cases) + 1);
    EXPECT_EQ(found[0].state, PlatformEntryState::published);
    // hadEntry is false here because no entry existed before this report wrote one.
    EXPECT_FALSE(found[0].hadEntry);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(found[i + 1].state, cases[i].state) << cases[i].why;
        // For published cases the reason is "", and find("") returns 0, so this check only tests
        // the cases with a non-empty reason.
        EXPECT_NE(found[i + 1].reason.find(cases[i].reason), std::string::npos)
            << cases[i].why << ": " << found[i + 1].reason;
    }
    // Ten entries: `good` plus the nine published cases, which are the eight odd characters and
    // the missing program.
    EXPECT_EQ(entries(userAutostart).size(), 10u) << "every usable path has an entry";
    // A read-only report now sees the entry that report(true) wrote.
    EXPECT_EQ(report(false)[0].hadEntry, true);
}

TEST_F(Autostart, ChangesOfTheListWriteAndRemoveOnlyTheirOwnEntries) {
    std::string a = program("A"), b = program("B");
    std::string otherA = program("elsewhere/A");
    makeUserFolder();
    // The folder is created beforehand with mode 0755 so that the user's own files can sit in it
    // before the kit writes anything.
    ASSERT_EQ(::mkdir(userAutostart.c_str(), 0755), 0);
    // The user's own entries, and one that merely looks like the kit's.
    writeFile(userAutostart + "/mine.desktop",
              "[Desktop Entry]\nType=Application\nName=M\nExec=m\n");
    ASSERT_TRUE(add(a));
    ASSERT_TRUE(add(b));
    ASSERT_TRUE(add(otherA));
    auto published = entries(userAutostart);
    // A and elsewhere/A share the name "A" but have different paths, so the kit writes three
    // entries, and mine.desktop makes four.
    EXPECT_EQ(published.size(), 4u) << "two items named A in two folders: two entries";
    std::string aFile;
    entryFor(a, &aFile);
    // This file uses the kit's name prefix but has no X-Lumora-LoginItem key.
    std::string lookalike = userAutostart + "/login-item-Z-00000000.desktop";
    writeFile(lookalike, "[Desktop Entry]\nType=Application\nName=Z\nExec=z\n");

    // An unchanged entry is not written again.
    struct stat before, after;
    // An unchanged inode after B's removal shows that A's file was not replaced by a new file.
    ASSERT_EQ(::stat(aFile.c_str(), &before), 0);
    removeNamed("B");
    ASSERT_EQ(::stat(aFile.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_TRUE(entryFor(b).empty()) << "the removed item's entry goes";
    // removeNamed matches by name, so this removes both items named A.
    removeNamed("A");
    EXPECT_TRUE(entryFor(a).empty());
    EXPECT_TRUE(entryFor(otherA).empty());
    EXPECT_TRUE(exists(userAutostart + "/mine.desktop"));
    EXPECT_TRUE(exists(lookalike)) << "no key of the kit: never touched";
    // Only mine.desktop and the lookalike remain. listFolder also lists dot files, so the kit's
    // marker is gone too.
    EXPECT_EQ(prefs_test::listFolder(userAutostart).size(), 2u);
    EXPECT_FALSE(exists(loginFile + ".autostart")) << "nothing left to remember";
}

TEST_F(Autostart, TheUsersSwitchSurvivesRewritesAndRegistrationsAgain) {
    const struct {
        const char* key;
        const char* value;
        bool locked;
        const char* why;
    } cases[] = {
        {"Hidden", "true", true, "KDE, Xfce, dex: Hidden=true"},
        {"X-GNOME-Autostart-enabled", "false", true, "GNOME's switch"},
        {"Hidden", "true", false, "removed and added without holding the lock"},
    };
    // Each case starts from scratch: registerAgain first removes any item named LumoraDaemon, and
    // the end of the loop drops caches and the record file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string daemon = program("LumoraDaemon");
        registerAgain(daemon);
        std::string file;
        ASSERT_FALSE(entryFor(daemon, &file).empty());
        // The switch is appended by hand, as a desktop's settings tool would append it, and is not
        // reconciled before re-registering.
        writeFile(file, readFile(file) + c.key + "=" + c.value + "\n");
        registerAgain(daemon, c.locked);
        EXPECT_EQ(entryFor(daemon)[c.key], c.value);
        // A read-only report already counts the item as switched off.
        EXPECT_EQ(report(false)[0].state, PlatformEntryState::switchedOff);
        // A rewrite (the item now hidden) keeps it too.
        removeNamed("LumoraDaemon");
        // Re-added as hidden, the item's entry is rewritten, but the user's key must survive and
        // the item must still start through the starter.
        add(daemon, true);
        EXPECT_EQ(entryFor(daemon)[c.key], c.value);
        EXPECT_EQ(splitExec(entryFor(daemon)["Exec"])[1], "--item");
        removeNamed("LumoraDaemon");
        EXPECT_TRUE(entries(userAutostart).empty());
        // Dropping the caches and the record means the next case starts without any remembered
        // switch.
        PlatformPreferencesDropCaches();
        ::unlink((loginFile + ".autostart").c_str());
    }
}

TEST_F(Autostart, AnEntryTheUserDeletedSwitchesItsItemOffUntilItComesBack) {
    std::string a = program("A"), b = program("B"), c = program("C");
    ASSERT_TRUE(add(a));
    ASSERT_TRUE(add(b));
    std::string bFile;
    entryFor(b, &bFile);
    const std::string saved = readFile(bFile);
    // Deleting the kit's entry is how the user switches item b off. Index 1 in the report is b,
    // following list order a, b.
    ASSERT_EQ(::unlink(bFile.c_str()), 0);
    std::vector<PlatformLoginItemEntry> found = report(false);
    EXPECT_EQ(found[1].state, PlatformEntryState::switchedOff);
    EXPECT_EQ(found[1].how, PlatformEntrySwitch::deleted);
    // A change keeps the item and its deletion.
    ASSERT_TRUE(add(c));
    EXPECT_EQ(listedPaths(), (std::vector<std::string>{a, b, c}));
    EXPECT_FALSE(exists(bFile));
    // Removed and registered again, it stays off.
    removeNamed("B");
    ASSERT_TRUE(add(b));
    EXPECT_FALSE(exists(bFile));
    EXPECT_EQ(report(false)[2].how, PlatformEntrySwitch::deleted);
    // The entry put back turns it on.
    writeFile(bFile, saved);
    EXPECT_EQ(report(true)[2].state, PlatformEntryState::published);

    // Every entry deleted one by one from the kit's folder: all off, none
    // written again.
    for (const auto& entry : entries(userAutostart))
        ASSERT_EQ(::unlink((userAutostart + "/" + entry.first).c_str()), 0);
    for (const auto& entry : report(true))
        EXPECT_EQ(entry.how, PlatformEntrySwitch::deleted) << entry.path;
    EXPECT_TRUE(entries(userAutostart).empty());
}

TEST_F(Autostart, AFolderRemovedRecreatedOrReplacedSwitchesNothingOff) {
    std::string a = program("A"), b = program("B");
    ASSERT_TRUE(add(a));
    ASSERT_TRUE(add(b));
    std::string bFile;
    entryFor(b, &bFile);
    ASSERT_EQ(::unlink(bFile.c_str()), 0);
    // A writing report keeps b off after its entry was deleted, and the later cases then check
    // that this survives the folder's loss.
    ASSERT_EQ(report(true)[1].how, PlatformEntrySwitch::deleted);
    // FTW_DEPTH visits a folder's contents before the folder, so each remove() finds the folder
    // already empty. FTW_PHYS removes a link itself rather than following it. The 8 caps the file
    // descriptors nftw may hold.
    auto removeFolder = [&] {
        ::nftw(
            userAutostart.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 8,
            FTW_DEPTH | FTW_PHYS);
    };
    const struct {
        const char* why;
        bool recreate, relink;
    } cases[] = {
        {"removed", false, false},
        {"removed and made again empty", true, false},
        {"replaced by a link to a fresh folder", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        removeFolder();
        if (c.recreate) {
            ASSERT_EQ(::mkdir(userAutostart.c_str(), 0700), 0);
        }
        if (c.relink) {
            // &c - cases is the case's index, so each linked case gets its own fresh folder.
            std::string elsewhere = root + "/dotfiles-" + std::to_string(&c - cases);
            ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
            ASSERT_EQ(::symlink(elsewhere.c_str(), userAutostart.c_str()), 0);
        }
        std::vector<PlatformLoginItemEntry> found = report(true);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].state, PlatformEntryState::published);
        // Losing the whole folder is not read as the user deleting a's entry, but b's earlier
        // deletion is kept.
        EXPECT_EQ(found[1].how, PlatformEntrySwitch::deleted) << "an off seen before stays off";
        EXPECT_FALSE(entryFor(a).empty()) << "written anew";
        EXPECT_EQ(listedPaths().size(), 2u);
        // Only the link is removed, and the folder it pointed to stays.
        if (c.relink)
            ::unlink(userAutostart.c_str());
    }
}

// The user keeps a copy of the folder (its marker included), adds an item,
// and puts the copy back: the item added since was never deleted by the
// user, so it is published again, however often the copy comes back.
TEST_F(Autostart, AFolderPutBackFromABackupSwitchesOffNoItemAddedSince) {
    std::string a = program("A");
    ASSERT_TRUE(add(a));
    // The backup takes every file in the folder, dot files included, and the next assertion relies
    // on that.
    std::map<std::string, std::string> backup;
    for (const std::string& name : prefs_test::listFolder(userAutostart))
        backup[name] = readFile(userAutostart + "/" + name);
    ASSERT_EQ(backup.count(".lumora-login-items"), 1u) << "the copy holds the kit's marker";
    std::string b = program("B");
    ASSERT_TRUE(add(b));
    ASSERT_FALSE(entryFor(b).empty());
    // Putting the copy back twice checks that a second restore does not turn b into a deletion
    // either.
    for (int restored = 1; restored <= 2; restored++) {
        SCOPED_TRACE("put back " + std::to_string(restored) + " time(s)");
        for (const std::string& name : prefs_test::listFolder(userAutostart))
            ASSERT_EQ(::unlink((userAutostart + "/" + name).c_str()), 0);
        for (const auto& file : backup) {
            writeFile(userAutostart + "/" + file.first, file.second);
            ::chmod((userAutostart + "/" + file.first).c_str(), 0600);
        }
        // The copy predates b, so b's entry is absent, just as a user deletion would leave it.
        ASSERT_TRUE(entryFor(b).empty());
        std::vector<PlatformLoginItemEntry> found = report(true);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].state, PlatformEntryState::published);
        // The reason is printed on failure to show why b was judged switched off.
        EXPECT_EQ(found[1].state, PlatformEntryState::published) << found[1].reason;
        EXPECT_FALSE(entryFor(b).empty()) << "written anew";
    }
}

// Unpublishing takes the entries away, not the user's switches: published
// again, what was off stays off, however it was switched off.
TEST_F(Autostart, UnpublishingKeepsTheSwitchesForTheNextPublication) {
    std::string a = program("A"), b = program("B"), c = program("C");
    for (const std::string& path : {a, b, c})
        ASSERT_TRUE(add(path));
    std::string why, bFile;
    // Switches a off through the API, unlike b, whose Hidden=true is appended by hand below.
    ASSERT_TRUE(PlatformLoginItemSetEnabled(kCFPreferencesCurrentUser, a, false, &why)) << why;
    entryFor(b, &bFile);
    writeFile(bFile, readFile(bFile) + "Hidden=true\n"); // not reconciled since
    std::vector<std::string> left;
    // An empty `left` is expected, with nothing reported as left over.
    ASSERT_TRUE(PlatformLoginItemsUnpublish(kCFPreferencesCurrentUser, left));
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(entries(userAutostart).empty());
    EXPECT_FALSE(exists(userAutostart + "/.lumora-login-items"));
    std::vector<PlatformLoginItemEntry> found = report(true);
    ASSERT_EQ(found.size(), 3u);
    // Each switch is remembered together with the way it was made: a through the list, b through
    // Hidden.
    EXPECT_EQ(found[0].how, PlatformEntrySwitch::loginitems) << found[0].reason;
    EXPECT_EQ(found[1].how, PlatformEntrySwitch::hidden) << found[1].reason;
    EXPECT_EQ(found[2].state, PlatformEntryState::published);
    // Republished, a's entry carries Hidden=true, because the switch made through the list is
    // written into the entry.
    EXPECT_EQ(entryFor(a)["Hidden"], "true") << "written again switched off";
    EXPECT_EQ(entryFor(b)["Hidden"], "true");
    EXPECT_EQ(entryFor(c).count("Hidden"), 0u);

    // Nothing switched off: nothing is left behind the entries.
    ASSERT_TRUE(PlatformLoginItemSetEnabled(kCFPreferencesCurrentUser, a, true, &why)) << why;
    ASSERT_TRUE(PlatformLoginItemSetEnabled(kCFPreferencesCurrentUser, b, true, &why)) << why;
    ASSERT_TRUE(PlatformLoginItemsUnpublish(kCFPreferencesCurrentUser, left));
    EXPECT_FALSE(exists(loginFile + ".autostart"));
}

TEST_F(Autostart, EachSwitchTurnedOnAgainTheWayItWasTurnedOff) {
    const struct {
        const char* why;
        const char* key;
        const char* off;
        const char* on;
    } cases[] = {
        {"Xfce's settings", "Hidden", "true", "false"},
        {"older GNOME tools", "X-GNOME-Autostart-enabled", "false", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string daemon = program("LumoraDaemon");
        registerAgain(daemon);
        std::string file;
        ASSERT_FALSE(entryFor(daemon, &file).empty());
        std::string onText = readFile(file);
        // onText is kept so that the entry can later be restored with the same switch set to its
        // "on" value.
        writeFile(file, onText + c.key + "=" + c.off + "\n");
        EXPECT_EQ(report(true)[0].state, PlatformEntryState::switchedOff);
        // Re-registering the item must not reset the switch that the entry holds.
        registerAgain(daemon);
        EXPECT_EQ(report(false)[0].state, PlatformEntryState::switchedOff) << "registered again";
        // The key is set to its "on" value rather than removed, and the kit must keep it that way
        // rather than rewrite it.
        writeFile(file, onText + c.key + "=" + c.on + "\n");
        EXPECT_EQ(report(true)[0].state, PlatformEntryState::published);
        EXPECT_EQ(entryFor(daemon)[c.key], c.on) << "the user's own switch is kept";
        removeNamed("LumoraDaemon");
        PlatformPreferencesDropCaches();
        ::unlink((loginFile + ".autostart").c_str());
    }
}

TEST_F(Autostart, UnregisteringRemovesTheEntryFirstAndFailsWhenItCannot) {
    std::string a = program("A");
    ASSERT_TRUE(add(a));
    std::string file;
    entryFor(a, &file);
    ASSERT_TRUE(exists(file));
    // Running as root would ignore the folder's permissions, so the failure half runs only for
    // other users.
    if (::geteuid() != 0) {
        ::chmod(userAutostart.c_str(), 0500);
        std::string why;
        // Withdrawal must fail with "cannot remove" in its reason and leave the file in place.
        EXPECT_FALSE(PlatformLoginItemsWithdraw(kCFPreferencesCurrentUser, {a}, &why));
        EXPECT_NE(why.find("cannot remove"), std::string::npos) << why;
        EXPECT_TRUE(exists(file));
        ::chmod(userAutostart.c_str(), 0700);
    }
    std::string why;
    EXPECT_TRUE(PlatformLoginItemsWithdraw(kCFPreferencesCurrentUser, {a}, &why)) << why;
    EXPECT_FALSE(exists(file));
    // Still listed (a crash before the list's change): the missing entry is no
    // deletion by the user, and the next reconciling writes it again.
    std::vector<PlatformLoginItemEntry> found = report(true);
    EXPECT_EQ(found[0].state, PlatformEntryState::published);
    EXPECT_TRUE(exists(file));
}

TEST_F(Autostart, AFolderThatCannotBeWrittenNeverFailsARegistration) {
    std::string a = program("A");
    ::mkdir((root + "/home").c_str(), 0700);
    // A regular file where the folder should be makes every write into it fail.
    writeFile(userAutostart, "a file where the folder should be");
    ASSERT_TRUE(add(a)) << "the list is the record";
    EXPECT_EQ(listedPaths(), std::vector<std::string>{a});
    // Both the writing and the read-only report give "missing" with a reason naming the
    // non-folder.
    for (bool write : {true, false}) {
        std::vector<PlatformLoginItemEntry> found = report(write);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].state, PlatformEntryState::missing);
        EXPECT_NE(found[0].reason.find("is not a folder"), std::string::npos) << found[0].reason;
    }
    // Once the folder can be written, the next change publishes.
    ::unlink(userAutostart.c_str());
    // After the file is removed, adding B writes entries for both A and B.
    ASSERT_TRUE(add(program("B")));
    EXPECT_EQ(entries(userAutostart).size(), 2u);
}

TEST_F(Autostart, TheAllUsersListPublishesIntoTheFirstConfigurationFolder) {
    std::string a = program("A");
    // Added to the all-users list, whose entry goes to the system folder.
    ASSERT_TRUE(add(a, false, kCFPreferencesAnyUser));
    auto published = entries(systemAutostart);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.begin()->second["X-Lumora-LoginItemList"], "all users");
    // Mode 0644 lets every user read the all-users entry, and the kit is the only one that can
    // change it.
    EXPECT_EQ(prefs_test::modeOf(systemAutostart + "/" + published.begin()->first), 0644u);
    EXPECT_TRUE(entries(userAutostart).empty());
    // The user switches it off the standard way: a copy in their own folder
    // with Hidden=true. The user's list never takes that copy for its own.
    ASSERT_EQ(::mkdir((root + "/home").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(userAutostart.c_str(), 0700), 0);
    std::string copy = userAutostart + "/" + published.begin()->first;
    // The copy has the same file name as the system entry plus Hidden=true, which is how the user
    // masks it.
    writeFile(copy, readFile(systemAutostart + "/" + published.begin()->first) + "Hidden=true\n");
    // A change of the user's own list must not claim or remove the copy.
    ASSERT_TRUE(add(program("U")));
    removeNamed("U");
    EXPECT_TRUE(exists(copy));
    // The same path in the user's own list: the copy stands for it too.
    ASSERT_TRUE(add(a));
    // With a in the user's own list too, the masking copy switches that item off as well.
    EXPECT_EQ(report(true)[0].state, PlatformEntryState::switchedOff);
    removeNamed("A");
    EXPECT_TRUE(exists(copy));
    std::vector<PlatformLoginItemEntry> found = report(false, kCFPreferencesAnyUser);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].state, PlatformEntryState::switchedOff) << "for this user";
    // The all-users report, for this user, names the copy as the switch.
    EXPECT_NE(found[0].reason.find(copy), std::string::npos) << found[0].reason;
    // Removing the all-users item removes only the system entry, and the user's copy stays.
    removeNamed("A", kCFPreferencesAnyUser);
    EXPECT_TRUE(entries(systemAutostart).empty());
    EXPECT_TRUE(exists(copy)) << "the user's own file";
}

TEST_F(Autostart, AnEntryLeftByALostRecordIsStillRemovedWithItsItem) {
    std::string a = program("A");
    ASSERT_TRUE(add(a));
    // The record file is deleted, so only the entry's own keys still tie it to item A.
    ASSERT_EQ(::unlink((loginFile + ".autostart").c_str()), 0);
    removeNamed("A");
    EXPECT_TRUE(entries(userAutostart).empty());
}

// The unit systemd's autostart generator makes of the entry file `entry`,
// escaped as systemd-escape does: every byte outside [A-Za-z0-9:_.] as \xNN.
std::string unitOfEntry(const std::string& entry) {
    // Drops the 8 characters of ".desktop", so `entry` must end with it. For example,
    // "login-item-A-<hex>.desktop" becomes "app-login\x2ditem\x2dA\x2d<hex>@autostart.service".
    std::string name = entry.substr(0, entry.size() - 8), escaped;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == ':' || c == '_' || c == '.') {
            escaped += static_cast<char>(c);
        } else {
            // Five bytes hold "\x", two hex digits and the terminating NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            escaped += hex;
        }
    }
    return "app-" + escaped + "@autostart.service";
}

// The keep-alive option of the user's item `path` set to `on`.
void keepAlive(const std::string& path, bool on) {
    // Only keepAlive is set in the change, and the call's answer must be ok.
    platform::LoginItemOptionChange change;
    change.keepAlive = on;
    platform::LoginItemAnswer answer =
        platform::setLoginItemOptions(platform::userLoginList(), path, false, change);
    ASSERT_TRUE(answer.ok()) << answer.why;
}

// systemd's user manager restarts a keep-alive item itself when the unit
// made of its entry has the kit's drop-in; the drop-in follows the option
// and the entry, and a file of that name the kit did not write stays.
TEST_F(Autostart, AKeepAliveItemsEntryHasTheDropInForSystemdsRestarts) {
    const std::string a = program("A");
    ASSERT_TRUE(add(a));
    std::string entryFile;
    entryFor(a, &entryFile);
    // The drop-in folder is named after the unit made from the entry's file name, under
    // root/home/systemd/user.
    const std::string folder = root + "/home/systemd/user/" +
                               unitOfEntry(entryFile.substr(entryFile.rfind('/') + 1)) + ".d";
    const std::string dropIn = folder + "/lumora-keep-alive.conf";
    EXPECT_FALSE(exists(folder)) << "an item not kept alive has none";

    keepAlive(a, true);
    ASSERT_TRUE(exists(dropIn));
    const std::string text = readFile(dropIn);
    // A leading "\n" anchors each line to the start of a line. The two group headers carry no
    // anchor and can match anywhere.
    for (const char* line : {"[Unit]\n", "\nStartLimitIntervalSec=60\n", "\nStartLimitBurst=5\n",
                             "[Service]\n", "\nRestart=on-failure\n", "\nRestartSec=10\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    EXPECT_EQ(prefs_test::modeOf(dropIn), 0600u);
    // An empty `restarts` means the report has nothing to say about the drop-in.
    EXPECT_TRUE(report(true)[0].restarts.empty()) << report(true)[0].restarts;

    keepAlive(a, false);
    // Switching keep-alive off removes both the file and its now-empty folder.
    EXPECT_FALSE(exists(folder)) << "keep-alive taken away: the drop-in and its folder go";

    keepAlive(a, true);
    ASSERT_TRUE(exists(dropIn));
    removeNamed("A");
    EXPECT_FALSE(exists(folder)) << "the item removed: its drop-in goes with its entry";

    // Files of the kit's name the kit did not write, each left alone and said.
    const struct {
        const char* why;
        std::string text; // written there first; "" for a link
    } foreign[] = {
        {"the user's own restart settings", "[Service]\nRestart=always\n"},
        {"a link is never followed nor replaced", ""},
    };
    for (const auto& row : foreign) {
        // Each row re-adds A, which was removed at the end of the previous step, and makes the
        // folders, ignoring errors when they already exist.
        ASSERT_TRUE(add(a));
        ::mkdir((root + "/home/systemd").c_str(), 0700);
        ::mkdir((root + "/home/systemd/user").c_str(), 0700);
        ::mkdir(folder.c_str(), 0700);
        const std::string target = root + "/target.conf";
        // An empty text selects the link case: the drop-in's name is a link to a file of the
        // user's.
        if (row.text.empty()) {
            writeFile(target, "[Service]\nRestart=no\n");
            ASSERT_EQ(::symlink(target.c_str(), dropIn.c_str()), 0);
        } else {
            writeFile(dropIn, row.text);
        }
        keepAlive(a, true);
        std::vector<PlatformLoginItemEntry> found = report(true);
        ASSERT_EQ(found.size(), 1u);
        // Every foreign file is reported as "not the kit's".
        EXPECT_NE(found[0].restarts.find("not the kit's"), std::string::npos)
            << row.why << ": " << found[0].restarts;
        // After keep-alive is turned off and the item removed, the foreign file must be exactly as
        // it was.
        keepAlive(a, false);
        removeNamed("A");
        if (row.text.empty()) {
            EXPECT_EQ(readFile(target), "[Service]\nRestart=no\n") << row.why;
            struct stat info;
            // lstat rather than stat, so the check is on the link itself, not its target.
            EXPECT_EQ(::lstat(dropIn.c_str(), &info), 0) << row.why;
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << row.why;
        } else {
            EXPECT_EQ(readFile(dropIn), row.text) << row.why;
        }
        ::unlink(dropIn.c_str());
    }
}

// An earlier version's entry of a keep-alive item, written again under the
// entry's name of now: its drop-in moves with it.
TEST_F(Autostart, TheDropInFollowsTheEntryToItsNewName) {
    const std::string a = program("A");
    ASSERT_TRUE(add(a));
    keepAlive(a, true);
    std::string entryFile;
    entryFor(a, &entryFile);
    const std::string name = entryFile.substr(entryFile.rfind('/') + 1);
    // The entry is moved to the legacy name, and the record is edited to name that legacy file.
    const std::string legacy = platform::loginitems::legacyEntryFileName(a);
    const std::string units = root + "/home/systemd/user/";
    const std::string now = units + unitOfEntry(name) + ".d",
                      before = units + unitOfEntry(legacy) + ".d";
    ASSERT_TRUE(exists(now + "/lumora-keep-alive.conf"));
    // As the earlier version left it: its entry, the record naming it, and a
    // drop-in of the kit's beside it.
    ASSERT_EQ(::rename(entryFile.c_str(), (userAutostart + "/" + legacy).c_str()), 0);
    std::string record = readFile(loginFile + ".autostart");
    ASSERT_NE(record.find(name), std::string::npos);
    // Replaces only the first occurrence of the current name in the record.
    record.replace(record.find(name), name.size(), legacy);
    writeFile(loginFile + ".autostart", record);
    // The drop-in folder is moved to the unit name made from the legacy entry name.
    ASSERT_EQ(::rename(now.c_str(), before.c_str()), 0);

    std::vector<PlatformLoginItemEntry> found = report(true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].state, PlatformEntryState::published);
    // Reconciling writes the entry back under the current name and moves the drop-in folder back
    // with it.
    EXPECT_EQ(found[0].file, entryFile) << "written under its name of now";
    EXPECT_TRUE(exists(now + "/lumora-keep-alive.conf")) << found[0].restarts;
    EXPECT_FALSE(exists(before)) << "the earlier name's drop-in goes with its entry";
}

TEST_F(Autostart, PublishingLeavesNoPlatformObjectAlive) {
    std::string a = program("A");
    // The live count is taken before any list change so that publishing, removal and reporting are
    // all covered.
    long before = PlatformLiveObjectCount();
    ASSERT_TRUE(add(a));
    removeNamed("A");
    report(true);
    // Caches are dropped first so that objects held by the caches are not counted as left alive.
    PlatformPreferencesDropCaches();
    EXPECT_EQ(PlatformLiveObjectCount(), before);
}

} // namespace
