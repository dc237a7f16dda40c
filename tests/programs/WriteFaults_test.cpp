// Every system call on the write paths of the login item list, made to fail.
//
// Each operation runs once in a child process while KernelFaults counts the
// calls it makes through the platform layer's door to the kernel; then once
// more for every N and every errno that the N-th call can really give, with
// that call failing. After each run the preference file must parse and hold a
// state the operation's steps could have produced (before, between two steps,
// after), with every other item and key as it was; success must be reported
// only when the change was made; an EINTR must change nothing; no new file may
// be left beside the list; and the run must leave no platform object alive.
//
// Runs are made in a forked child so that each starts from the same process
// state, and so that LumoraBootLoader's walk can end the way the program
// does: an exception while it looks for the daemon aborts it.
#include "KernelFaults.h"
#include "LoginItemAPI.h"
#include "PlatformAutostart.h"
#include "PlatformBundles.h"
#include "PlatformKernelTesting.h"
#include "PlatformPreferences.h"
#include "PlatformPropertyListTesting.h"
#include "PlatformTesting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// LumoraBootLoader/LumoraMain.cpp, built into this test with its main renamed.
int LumoraBootLoaderMain(int argc, char** argv);

// Runs it as the program runs without arguments.
int runBootLoader() {
    char name[] = "LumoraBootLoader";
    char* argv[] = {name, nullptr};
    return LumoraBootLoaderMain(1, argv);
}

namespace {

const char* const kKey = "AutoLaunchedApplicationDictionary";

// The list every operation starts from (except a first registration): two
// items of other software, one with a key of its own, two stale daemon items,
// and two keys beside the list.
const char* const kStartingFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>AutoLaunchedApplicationDictionary</key>
	<array>
		<dict><key>Hide</key><false/><key>Path</key><string>/Applications/A.app</string><key>Extra</key><integer>7</integer></dict>
		<dict><key>Hide</key><true/><key>Path</key><string>/old/place/LumoraDaemon</string></dict>
		<dict><key>Path</key><string>/Applications/B.app</string><key>Hide</key><false/></dict>
		<dict><key>Hide</key><false/><key>Path</key><string>/elsewhere/LumoraDaemon/</string></dict>
	</array>
	<key>OtherKey</key>
	<string>kept</string>
	<key>Numbers</key>
	<array><integer>1</integer><real>2.5</real><date>2020-01-02T03:04:05Z</date><data>AAEC</data></array>
</dict>
</plist>
)";

// The errnos each call can really give on these paths. Every call is also
// tried with EINTR, which must change nothing.
const std::map<std::string, std::vector<int>>& errnosByCall() {
    static const std::map<std::string, std::vector<int>> table = {
        {"open", {EACCES, EMFILE, EIO, ENOSPC}},
        {"mkostemp", {ENOSPC, EDQUOT, EROFS, EMFILE}},
        {"write", {ENOSPC, EDQUOT, EIO}},
        {"fsync", {EIO, ENOSPC, EDQUOT}},
        {"close", {EIO, ENOSPC}},
        {"rename", {EIO, ENOSPC, EROFS, EACCES}},
        {"unlink", {EIO, EROFS}},
        {"unlinkat", {EIO, EROFS}},
        {"mkdir", {ENOSPC, EDQUOT, EACCES, EROFS}},
        {"chmod", {EIO, EROFS, EPERM}},
        {"fchmod", {EIO, EROFS, EPERM}},
        {"flock", {ENOLCK}},
        {"read", {EIO}},
        {"readdir", {EIO}},
        {"opendir", {EMFILE, EACCES}},
        {"fdopendir", {EMFILE, ENOMEM}},
    };
    return table;
}

std::vector<int> errnosFor(const std::string& call) {
    std::vector<int> errors;
    auto found = errnosByCall().find(call);
    if (found != errnosByCall().end())
        errors = found->second;
    else
        errors = {EACCES, EIO}; // the stat family, closedir and the rest
    errors.push_back(EINTR);
    return errors;
}

// The exit status of a child whose operation threw, as the program would
// abort.
constexpr int kAborted = 86;

// What a run in the child reported.
struct Outcome {
    int result = 0;                 // the operation's result; -SIGABRT when aborted
    bool released = false;          // no platform object left alive
    std::vector<std::string> calls; // calls made through the door
};

// Runs `operation` in a child process, with the n-th call failing with
// `error` when n > 0.
Outcome runInChild(const std::function<int()>& operation, long n, int error) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return Outcome{};
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string report;
        {
            long before = PlatformLiveObjectCount();
            KernelFaults faults;
            if (n > 0)
                faults.failAt(n, error);
            int result;
            try {
                result = operation();
            } catch (...) {
                // The program lets no exception out: it aborts, having
                // changed nothing yet. Nothing of this process lives on.
                ::_exit(kAborted);
            }
            PlatformPreferencesDropCaches();
            bool released = PlatformLiveObjectCount() == before;
            report = std::to_string(result) + "\n" + (released ? "1" : "0") + "\n";
            for (const std::string& call : faults.calls())
                report += call + "\n";
        }
        const char* p = report.data();
        size_t left = report.size();
        while (left > 0) {
            ssize_t w = ::write(pipeFds[1], p, left);
            if (w <= 0)
                break;
            p += w;
            left -= static_cast<size_t>(w);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome outcome;
    if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == kAborted)) {
        outcome.result = -SIGABRT;
        outcome.released = true; // the process is gone with everything it held
        return outcome;
    }
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    outcome.result = std::atoi(line.c_str());
    std::getline(lines, line);
    outcome.released = line == "1";
    while (std::getline(lines, line))
        outcome.calls.push_back(line);
    return outcome;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The property list in `bytes` written out again by the layer's writer, so
// that two lists compare equal exactly when their values do; "" when the
// bytes do not parse.
std::string canonical(const std::string& bytes) {
    CFTypeRef root = platform::parsePropertyList(bytes);
    std::string text;
    if (root == nullptr || !platform::writeXmlPropertyList(root, text))
        text.clear();
    CFRelease(root);
    return text;
}

// A step of an expected state: an item of the starting list by index, or
// the new item (kNew).
constexpr int kNew = -1;

// The canonical text of the starting file (or of an empty one) with its list
// replaced by `items`; "" for `absent` (no file at all).
std::string stateOf(const std::vector<int>& items, const std::string& newPath, bool absent,
                    bool fromStartingFile) {
    if (absent)
        return std::string();
    CFTypeRef start = platform::parsePropertyList(
        fromStartingFile ? kStartingFile : "<plist version=\"1.0\"><dict></dict></plist>");
    auto* root = CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(start));
    auto* list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayRef old = static_cast<CFArrayRef>(
        CFDictionaryGetValue(root, CFSTR("AutoLaunchedApplicationDictionary")));
    CFStringRef path = CFStringCreateWithCString(nullptr, newPath.c_str(), kCFStringEncodingUTF8);
    auto* item = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks);
    CFDictionaryAddValue(item, CFSTR("Hide"), kCFBooleanFalse);
    CFDictionaryAddValue(item, CFSTR("Path"), path);
    for (int i : items)
        CFArrayAppendValue(list, i == kNew ? static_cast<const void*>(item)
                                           : CFArrayGetValueAtIndex(old, i));
    CFDictionarySetValue(root, CFSTR("AutoLaunchedApplicationDictionary"), list);
    std::string text;
    platform::writeXmlPropertyList(root, text);
    CFRelease(item);
    CFRelease(path);
    CFRelease(list);
    CFRelease(root);
    CFRelease(start);
    return text;
}

// One operation of the table below.
struct Operation {
    const char* name;
    bool startWithList;                    // false: no Preferences folder at all
    std::function<int()> run;              // the operation's result
    int success;                           // the result that reports the change done
    std::vector<std::vector<int>> states;  // before, between..., after (list items)
    bool noFileBefore;                     // the state before is "no file"
    bool changesList = true;               // false: the list stays as it is
    bool publishFirst = false;             // the entries exist before it runs
    const char* switchedOffPath = nullptr; // the one item it switches off, if any
};

// Test names and messages show an operation by its name.
void PrintTo(const Operation& op, std::ostream* out) {
    *out << op.name;
}

// The installed layout that LumoraBootLoader finds itself in: its bundle
// beside LumoraDaemon. Made once per process, since the main bundle is.
class Installation {
public:
    static Installation& get() {
        static Installation installation;
        return installation;
    }
    std::string daemonPath() const { return folder_.path() + "/LumoraDaemon"; }

private:
    Installation() {
        std::filesystem::create_directories(folder_ / "LumoraBootLoader.app/Contents/MacOS");
        std::ofstream(daemonPath()) << "#!/bin/sh\n";
        executable() = folder_ / "LumoraBootLoader.app/Contents/MacOS/LumoraBootLoader";
        // The bundle is found from the executable's real path; this test
        // answers that question for the one call that makes the bundle.
        platform::kernel::ScopedKernelEntry realpath(
            platform::kernel::table().realpath,
            [](const char*, char*) -> char* { return ::strdup(executable().c_str()); });
        CFBundleGetMainBundle();
    }
    static std::string& executable() {
        static std::string path;
        return path;
    }
    TempFolder folder_;
};

const char* const kNewApp = "/Applications/New.app";

std::vector<Operation> operations() {
    return {
        {"store add",
         true,
         [] {
             return int(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, kNewApp, 0));
         },
         1,
         {{0, 1, 2, 3}, {0, 1, 2, 3, kNew}},
         false},
        {"store remove",
         true,
         [] { return int(RemoveLoginItemAtIndex(kCFPreferencesCurrentUser, 1)); },
         1,
         {{0, 1, 2, 3}, {0, 2, 3}},
         false},
        // The daemon of the Installation is a plain file without execute
        // permission: a registration ends with 8, registered but unable to
        // start.
        {"LumoraBootLoader",
         true,
         [] { return runBootLoader(); },
         8,
         {{0, 1, 2, 3}, {0, 1, 2}, {0, 2}, {0, 2, kNew}},
         false},
        {"first registration", false, [] { return runBootLoader(); }, 8, {{}, {kNew}}, true},
        // An unregistration: the entries of the items go first, then the items.
        {"unregister",
         true,
         [] {
             if (!PlatformPreferencesLockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                                kCFPreferencesAnyHost))
                 return 0;
             bool done = PlatformLoginItemsWithdraw(
                 kCFPreferencesCurrentUser, {"/old/place/LumoraDaemon", "/elsewhere/LumoraDaemon/"},
                 nullptr);
             for (int x = 3; done && x >= 1; x -= 2)
                 done = RemoveLoginItemAtIndex(kCFPreferencesCurrentUser, x);
             PlatformPreferencesUnlockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                             kCFPreferencesAnyHost);
             return int(done);
         },
         1,
         {{0, 1, 2, 3}, {0, 1, 2}, {0, 2}},
         false,
         true,
         true},
        {"disable",
         true,
         [] {
             return int(PlatformLoginItemSetEnabled(kCFPreferencesCurrentUser,
                                                    "/Applications/B.app", false, nullptr));
         },
         1,
         {{0, 1, 2, 3}},
         false,
         false,
         true,
         "/Applications/B.app"},
        {"login",
         true,
         [] {
             std::vector<PlatformLoginItemEntry> entries;
             return int(PlatformLoginItemEntries(kCFPreferencesCurrentUser, true, entries, nullptr,
                                                 nullptr));
         },
         1,
         {{0, 1, 2, 3}},
         false,
         false,
         false},
    };
}

class WriteFaults : public ::testing::TestWithParam<Operation> {
protected:
    void SetUp() override {
        Installation::get();
        config = std::make_unique<TempFolder>();
        ::setenv("XDG_CONFIG_HOME", (config->path() + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (config->path() + "/system").c_str(), 1);
        folder = config->path() + "/config/Preferences";
        file = folder + "/loginwindow.plist";
    }
    void TearDown() override { config.reset(); }

    // Puts the starting state in place, removing what a run left.
    void arrange(const Operation& op) {
        std::filesystem::remove_all(config->path() + "/config");
        if (!op.startWithList)
            return;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::ofstream(file, std::ios::binary) << kStartingFile;
        if (op.publishFirst) {
            std::vector<PlatformLoginItemEntry> entries;
            PlatformLoginItemEntries(kCFPreferencesCurrentUser, true, entries, nullptr, nullptr);
            PlatformPreferencesDropCaches();
        }
    }

    // What the next login (a clean reconciling) finds after a run: no item
    // looks switched off but the one the operation switched off when it
    // succeeded, no entry of the kit starts an item the list does not hold,
    // and no temporary file is left.
    void checkTheNextLogin(const Operation& op, bool succeeded) {
        PlatformPreferencesDropCaches();
        std::vector<PlatformLoginItemEntry> entries;
        CFTypeRef list = nullptr;
        if (!PlatformLoginItemEntries(kCFPreferencesCurrentUser, true, entries, &list, nullptr))
            return; // a list the run could not write at all: checked above
        if (list != nullptr)
            CFRelease(list);
        PlatformPreferencesDropCaches();
        std::set<std::string> listed;
        for (const PlatformLoginItemEntry& entry : entries) {
            listed.insert(entry.path);
            bool mayBeOff = op.switchedOffPath != nullptr && entry.path == op.switchedOffPath;
            if (!mayBeOff) {
                EXPECT_NE(entry.state, PlatformEntryState::switchedOff)
                    << entry.path << " looks switched off: " << entry.reason;
            } else if (succeeded) {
                EXPECT_EQ(entry.state, PlatformEntryState::switchedOff) << entry.path;
            }
        }
        const std::string autostart = config->path() + "/config/autostart";
        std::error_code ignored;
        for (const auto& found : std::filesystem::directory_iterator(autostart, ignored)) {
            std::string name = found.path().filename().string();
            EXPECT_TRUE(name[0] != '.' || name == ".lumora-login-items")
                << "left in the autostart folder: " << name;
            std::ifstream in(found.path());
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("X-Lumora-LoginItem=", 0) == 0) {
                    EXPECT_TRUE(listed.count(line.substr(19)))
                        << name << " starts an item no list holds";
                }
            }
        }
        EXPECT_TRUE(leftovers().empty()) << "left beside the list after the next login";
    }

    // New files that a writer left beside the list.
    std::vector<std::string> leftovers() {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            std::string name = entry.path().filename().string();
            // The record of the list's entries is the kit's own state, not a
            // leftover; a temporary file of it would be.
            if (name != "loginwindow.plist" && name != "loginwindow.plist.lock" &&
                name != "loginwindow.plist.autostart")
                found.push_back(name);
        }
        return found;
    }

    std::unique_ptr<TempFolder> config;
    std::string folder, file;
};

std::string describe(const std::string& call, long n, int error) {
    return "call " + std::to_string(n) + " (" + call + ") failing with " + std::strerror(error);
}

TEST_P(WriteFaults, EveryCallOnTheWayFailsCleanly) {
    const Operation& op = GetParam();
    // The registrations (status 8, see above) add the daemon; the store calls add kNewApp.
    const std::string newPath =
        op.success == 8 ? Installation::get().daemonPath() : std::string(kNewApp);
    std::vector<std::string> states;
    for (size_t i = 0; i < op.states.size(); i++)
        states.push_back(
            stateOf(op.states[i], newPath, op.noFileBefore && i == 0, op.startWithList));
    const std::string& after = states.back();

    arrange(op);
    Outcome clean = runInChild(op.run, 0, 0);
    ASSERT_EQ(clean.result, op.success) << "the operation fails without any fault";
    ASSERT_EQ(canonical(readBytes(file)), after);
    ASSERT_FALSE(clean.calls.empty());

    long runs = 0;
    for (long n = 1; n <= static_cast<long>(clean.calls.size()); n++) {
        const std::string& call = clean.calls[static_cast<size_t>(n - 1)];
        for (int error : errnosFor(call)) {
            SCOPED_TRACE(describe(call, n, error));
            arrange(op);
            Outcome outcome = runInChild(op.run, n, error);
            ++runs;
            std::string seen = std::filesystem::exists(file) ? canonical(readBytes(file)) : "";
            bool known = false;
            for (const std::string& state : states)
                known = known || seen == state;
            EXPECT_TRUE(known) << "the file holds a state no step makes:\n" << readBytes(file);
            if (outcome.result == op.success) {
                EXPECT_EQ(seen, after) << "success reported without the change";
            } else if (op.changesList) {
                EXPECT_NE(seen, after) << "failure reported with the change made";
            }
            checkTheNextLogin(op, outcome.result == op.success);
            if (error == EINTR) {
                EXPECT_EQ(outcome.result, op.success) << "an interrupted call changed the result";
                EXPECT_EQ(seen, after);
            }
            EXPECT_TRUE(leftovers().empty()) << "left beside the list: " << leftovers().front();
            EXPECT_TRUE(outcome.released) << "platform objects left alive";
        }
    }
    std::printf("%s: %zu calls, %ld injected runs\n", op.name, clean.calls.size(), runs);
}

INSTANTIATE_TEST_SUITE_P(WritePaths, WriteFaults, ::testing::ValuesIn(operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; c++)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace

namespace {

// The open of the user's list fails with EACCES, once.
int failFirstOpenOfTheList(const char* path, int flags, mode_t mode) {
    static bool failed = false;
    const std::string name = path;
    const std::string list = "/loginwindow.plist";
    if (!failed && name.size() > list.size() &&
        name.compare(name.size() - list.size(), list.size(), list) == 0) {
        failed = true;
        errno = EACCES;
        return -1;
    }
    return platform::kernel::defaultTable().open(path, flags, mode);
}

class FailedReads : public WriteFaults {};

TEST_F(FailedReads, AWriteAfterAFailedReadFailsUntilTheLockIsReleased) {
    arrange(operations().front());
    Outcome outcome = runInChild(
        [] {
            CFStringRef domain = CFSTR("loginwindow");
            PlatformPreferencesLockDomain(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
            int count;
            {
                platform::kernel::ScopedKernelEntry failing(platform::kernel::table().open,
                                                            failFirstOpenOfTheList);
                count = GetCountOfLoginItems(kCFPreferencesCurrentUser);
            }
            // The list reads well now, but this holding of the lock saw it fail.
            Boolean added = AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, kNewApp, 0);
            int countAgain = GetCountOfLoginItems(kCFPreferencesCurrentUser);
            PlatformPreferencesUnlockDomain(domain, kCFPreferencesCurrentUser,
                                            kCFPreferencesAnyHost);
            Boolean addedAfterUnlock =
                AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, kNewApp, 0);
            return count * 1000 + countAgain * 100 + added * 10 + addedAfterUnlock;
        },
        0, 0);
    // count 0 (unreadable), add refused, the list still has 4 items, then added.
    EXPECT_EQ(outcome.result, 0 * 1000 + 4 * 100 + 0 * 10 + 1);
    EXPECT_EQ(canonical(readBytes(file)), stateOf({0, 1, 2, 3, kNew}, kNewApp, false, true));
}

TEST_F(FailedReads, LumoraBootLoaderExitsOneAndChangesNothingWhenTheListCannotBeRead) {
    arrange(operations().front());
    const std::string before = readBytes(file);
    Outcome outcome = runInChild(
        [] {
            platform::kernel::table().open = failFirstOpenOfTheList;
            return runBootLoader();
        },
        0, 0);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(readBytes(file), before);
}

} // namespace
