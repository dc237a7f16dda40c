// The loginitems tool: its output on real lists and its command line.
#include "LoginItemAPI.h"
#include "PreferencesTestSupport.h"
#include "StorablePathRows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The tool's exit status, or -1 when it could not be spawned or did not exit normally, and its
// standard output and error as text.
struct ToolRun {
    int status;
    std::string out, err;
};

// Runs loginitems with `args`, in this process's environment; its standard
// output goes to `outputFile` when given.
ToolRun runTool(const std::vector<std::string>& args, const char* outputFile = nullptr) {
    // The first word is the program's path. posix_spawn also uses it as the file to run.
    std::vector<std::string> argv = {LOGINITEMS_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // raw points into argv's own strings, so argv must outlive the spawn. &a[0] gives the writable
    // char* that exec's argument list takes.
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back(&a[0]);
    raw.push_back(nullptr);
    // mkstemp replaces the XXXXXX in place, so the arrays must be writable. They hold the real
    // names that are read back and unlinked afterwards.
    char outPath[] = "/tmp/lumora-tool-out-XXXXXX";
    char errPath[] = "/tmp/lumora-tool-err-XXXXXX";
    // With `outputFile` given, standard output goes to that file, opened write-only, and is never
    // read back, so out stays "". The tests pass /dev/full so that every write fails.
    int outFd = outputFile != nullptr ? ::open(outputFile, O_WRONLY) : ::mkstemp(outPath);
    int errFd = ::mkstemp(errPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptors 1 and 2 are replaced by the two files before the program starts.
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid;
    ToolRun run{-1, "", ""};
    // environ is passed so that HOME and XDG_* variables set by the fixture or by a test, as the
    // setenv further down does, reach the tool.
    if (::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal counts as -1, like a failed spawn.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    // Only the scratch file is read and removed; a given `outputFile` is left in place.
    if (outputFile == nullptr) {
        run.out = prefs_test::readFile(outPath);
        ::unlink(outPath);
    }
    run.err = prefs_test::readFile(errPath);
    ::unlink(errPath);
    return run;
}

using LoginItemsTool = prefs_test::ScratchPreferences;

// The current user's list is the default, and --all-users switches to the all-users list. Options
// are accepted in either order, as the two --count rows show.
TEST_F(LoginItemsTool, PrintsTheListOfEitherUser) {
    ToolRun empty = runTool({});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "LoginItems are Empty (i.e. there are no LoginItems)\n");
    // The last argument 1 makes the item hidden, shown as Hide true.
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser,
                                                 "/Applications/Tools/Foo.app", 1));
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesAnyUser, "/opt/A.app", 0));
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesAnyUser, "/opt/B.app", 0));
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{},
         "LoginItem Index 0:\n\tFull path to App: /Applications/Tools/Foo.app\n"
         "\tHide Info:        true\n\tExecutable Name:  Foo.app\n"},
        {{"--count"}, "1\n"},
        {{"--all-users", "--count"}, "2\n"},
        {{"--count", "--all-users"}, "2\n"},
        {{"--all-users"},
         "LoginItem Index 0:\n\tFull path to App: /opt/A.app\n\tHide Info:        false\n"
         "\tExecutable Name:  A.app\nLoginItem Index 1:\n\tFull path to App: /opt/B.app\n"
         "\tHide Info:        false\n\tExecutable Name:  B.app\n"},
    };
    for (const auto& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

// The plain view shows every item, whatever the store can give of it: a
// value it cannot give is "-", with a line on standard error per value.
TEST_F(LoginItemsTool, ThePlainViewShowsEveryItemAndSaysWhatItCannot) {
    // The property lists in this test are written from Python literals, so it is skipped where
    // Python is not available.
    SKIP_WITHOUT_PYTHON();
    makeUserFolder();
    // Each record probes one way a value may not be showable: a missing Hide, an integer Hide,
    // non-ASCII bytes, a line feed, and a path that is not a string.
    ASSERT_TRUE(prefs_test::writePlist(loginFile,
                                       "{'AutoLaunchedApplicationDictionary': ["
                                       "{'Path': '/opt/NoHide'},"       // no Hide
                                       "{'Path': '/opt/A', 'Hide': 1}," // an integer Hide
                                       "{'Path': '/opt/caf\u00e9', 'Hide': False},"  // not ASCII
                                       "{'Path': '/opt/two\\nlines', 'Hide': True}," // a line feed
                                       "{'Path': 7, 'Hide': False}]}",               // not a string
                                       false));
    ToolRun run = runTool({});
    EXPECT_EQ(run.status, 0) << run.err;
    auto shown = [](int index, const std::string& path, const std::string& hide,
                    const std::string& name) {
        return "LoginItem Index " + std::to_string(index) + ":\n\tFull path to App: " + path +
               "\n\tHide Info:        " + hide + "\n\tExecutable Name:  " + name + "\n";
    };
    // Non-ASCII bytes and the line feed are escaped but still count as shown. Only a Hide that is
    // missing or not a boolean, and a non-string path with its name, become "-".
    EXPECT_EQ(run.out, shown(0, "/opt/NoHide", "-", "NoHide") + shown(1, "/opt/A", "-", "A") +
                           shown(2, "/opt/caf\\xC3\\xA9", "false", "caf\\xC3\\xA9") +
                           shown(3, "/opt/two\\x0Alines", "true", "two\\x0Alines") +
                           shown(4, "-", "false", "-"));
    // Escaped values are not gaps, so only items 0, 1 and 4 get a line, each with the "loginitems:
    // " prefix.
    EXPECT_EQ(run.err,
              "loginitems: item 0 of the current user's login items has no Hide to show: it is "
              "missing or not true or false\n"
              "loginitems: item 1 of the current user's login items has no Hide to show: it is "
              "missing or not true or false\n"
              "loginitems: item 4 of the current user's login items has no path to show: "
              "\"Path\" is not a string\n");
}

// Every write to /dev/full fails for lack of space. Each command, help and audit included, must
// end with status 1 and say so on standard error.
TEST_F(LoginItemsTool, OutputLostToAFullDiskIsAFailureWithItsReason) {
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, "/opt/A", 0));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"list"}, {"--help"}, {"add", "/opt/B"}, {"audit"}}) {
        ToolRun run = runTool(args, "/dev/full");
        EXPECT_EQ(run.status, 1) << args.size();
        // The last line (add also says that /opt/B would not start).
        const std::string last =
            "loginitems: cannot write to standard output: No space left on device\n";
        // Only the tail of standard error is compared. The min keeps substr in range when the
        // error is shorter than the expected line.
        EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), last.size())), last)
            << args.size();
    }
}

// Whatever the list holds, remove takes away by its path or its name, also
// a path longer than the store gives back (the library's add keeps it).
TEST_F(LoginItemsTool, RemovesWhateverIsListed) {
    // 5 + 1990 + 5 = 2000 bytes, above the 1,024 that add accepts, so only the library call can
    // list it.
    const std::string path = "/opt/" + std::string(1990, 'x') + "/Tool";
    const struct {
        std::string operand;
        const char* reason;
    } cases[] = {
        {path, "by its path"},
        {"Tool", "by its application name"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh list, because the file is unlinked at the end. The long
        // path is therefore always item 1, after /opt/A.
        ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, "/opt/A", 0));
        ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, path.c_str(), 0))
            << c.reason;
        // why must also find an item whose path is this long.
        EXPECT_EQ(runTool({"why", path}).status, 0) << c.reason;
        ToolRun run = runTool({"remove", c.operand});
        EXPECT_EQ(run.status, 0) << c.reason << ": " << run.err;
        // Only the long item goes, whether named by path or by its last component. /opt/A stays,
        // so the count is 1.
        EXPECT_EQ(run.out, "removed " + path + " (item 1)\n") << c.reason;
        EXPECT_EQ(run.err, "") << c.reason;
        EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), 1) << c.reason;
        ::unlink(loginFile.c_str());
    }
}

// A change waits for another program's holding of the list's lock a
// bounded time, then fails with its reason: the tool and the library alike.
TEST_F(LoginItemsTool, AHeldLockEndsAChangeWithItsReason) {
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, "/opt/A", 0));
    // The lock is a separate file next to the list. O_RDONLY is enough for flock, and LOCK_NB
    // makes the test fail at once if the lock is already taken instead of waiting.
    const int held = ::open((loginFile + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // add runs while the lock is held. It must give up with exit 1 and the lock's reason, leaving
    // the list at its one item.
    ToolRun run = runTool({"add", "/opt/B"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the list's lock could not be taken"), std::string::npos) << run.err;
    ::close(held);
    EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), 1);
}

// Root running with another user's HOME and XDG_* variables writes nothing
// into that user's folders, and says why.
TEST_F(LoginItemsTool, NeverWritesIntoAFolderOfAnotherUser) {
    // chown to another user's id needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: folders of another user";
    // A folder that another user owns, with mode 0700. Root could write into it; the tool must
    // not.
    const std::string theirs = root + "/victim";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ::setenv("XDG_CONFIG_HOME", (theirs + "/.config").c_str(), 1);
    ToolRun run = runTool({"add", "/opt/B"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(theirs + " belongs to another user (user 65534)"), std::string::npos)
        << run.err;
    // The library call in this process refuses too, and the checks after it show that no folder
    // was created.
    EXPECT_FALSE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, "/opt/B", 0));
    EXPECT_FALSE(prefs_test::exists(theirs + "/.config")) << "nothing was made";
}

// Help goes to standard output with status 0, -h gives the same text, and the text starts with the
// usage line.
TEST_F(LoginItemsTool, ExplainsItselfAndRefusesUnknownArguments) {
    ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(runTool({"-h"}).out, help.out);
    EXPECT_EQ(help.out.rfind("usage: loginitems", 0), 0u);
    for (const char* word :
         {"--all-users", "--json", "--entries", "add PATH", "remove", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    // --version is accepted even after a command, and prints a name prefix followed by the
    // version.
    ToolRun version = runTool({"list", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("loginitems (Lumora kit) ", 0), 0u) << version.out;
    // Each argument list is a usage error: exit 2, nothing on standard output, and the usage text
    // on standard error.
    const std::vector<std::string> refused[] = {
        {"--bogus"},                   // unknown option
        {"--count", "extra"},          // unknown command
        {"-c"},                        // no short options
        {""},                          // an empty command
        {"add"},                       // add needs a path
        {"add", "/a", "/b"},           // one path at a time
        {"remove"},                    // remove needs a path or name
        {"--json"},                    // --json goes with list
        {"list", "--json", "--count"}, // one output form
        {"list", "--hidden"},          // --hidden goes with add
        {"remove", "--count", "x"},    // --count goes with list
        {"list", "x"},                 // list takes no operand
        {"list", "--entries"},         // --entries is a listing of its own
        {"--entries", "--count"},      // one output form
    };
    for (const std::vector<std::string>& args : refused) {
        ToolRun run = runTool(args);
        // args.back() names the failing case; for the empty command that name is itself empty.
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.out, "") << args.back();
        EXPECT_NE(run.err.find("usage: loginitems"), std::string::npos) << args.back();
    }
    // No refused command created the list file.
    EXPECT_FALSE(prefs_test::exists(loginFile)) << "nothing was written";
}

// The list has six elements, each probing one fate. Item 1 is the app's path with a trailing
// slash, which finds nothing because the app is a file.
TEST_F(LoginItemsTool, ListGivesEachItemsFateAtTheNextLogin) {
    SKIP_WITHOUT_PYTHON();
    std::string app = root + "/App";
    prefs_test::writeFile(app, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(app.c_str(), 0755), 0);
    makeUserFolder();
    ASSERT_TRUE(
        prefs_test::writePlist(loginFile,
                               "{'AutoLaunchedApplicationDictionary': ["
                               "{'Path': '" +
                                   app +
                                   "', 'Hide': True}," // starts, hidden
                                   "{'Path': '" +
                                   app +
                                   "/', 'Hide': False}," // another path: not found
                                   "{'Path': '" +
                                   app +
                                   "', 'Hide': False},"            // a duplicate
                                   "{'Path': 'relative/App'},"     // not absolute, no Hide
                                   "{'Path': '/opt/caf\u00e9\"'}," // not ASCII, JSON-escaped
                                   "'not a record']}",
                               false));
    // The file was just written with the fixture's mode, so the list is trusted and no warning
    // appears, unlike after the chmod below.
    ToolRun json = runTool({"list", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    const std::string notFound =
        "not found (nothing at the path, or a bundle without its executable)";
    // Written by another program: no item has an autostart entry yet, and
    // only those that can start get one.
    const std::string unpublished = "not published yet: the next change or login publishes it";
    // The state's words and the options close every object; no login has
    // been recorded here, and no item has an option.
    auto closing = [](const char* state, const char* detail) {
        return std::string(", \"state\": \"") + state + "\", \"detail\": \"" + detail +
               "\", \"last_login\": null, \"delay\": 0, \"after_tray\": false, "
               "\"keep_alive\": false, \"running\": null, \"gave_up\": false}";
    };
    // The tail of an item that cannot start at all: no entry, entry file or entry reason, and
    // state will-not-start with the given detail.
    auto noEntry = [&](const char* detail) {
        return ", \"entry\": null, \"entry_file\": null, \"entry_reason\": null" +
               closing("will-not-start", detail);
    };
    // Items 0 and 1 both have a missing entry with the unpublished reason, but only item 0 starts,
    // through loginwindow-start. In JSON the UTF-8 bytes stay raw while the quote is escaped as
    // \", and a Hide that is missing becomes null.
    EXPECT_EQ(
        json.out,
        "[\n"
        "{\"index\": 0, \"path\": \"" +
            app +
            "\", \"name\": \"App\", \"hide\": true, "
            "\"starts\": true, \"reason\": null, \"entry\": \"missing\", \"entry_file\": null, "
            "\"entry_reason\": \"" +
            unpublished + "\"" + closing("starts", "loginwindow-start") +
            ",\n"
            "{\"index\": 1, \"path\": \"" +
            app +
            "/\", \"name\": \"App\", \"hide\": false, "
            "\"starts\": false, \"reason\": \"" +
            notFound + "\", \"entry\": \"missing\", \"entry_file\": null, \"entry_reason\": \"" +
            unpublished + "\"" + closing("will-not-start", "not-found") +
            ",\n"
            "{\"index\": 2, \"path\": \"" +
            app +
            "\", \"name\": \"App\", \"hide\": false, "
            "\"starts\": false, \"reason\": \"listed before, started at most once\"" +
            noEntry("listed-before") +
            ",\n"
            "{\"index\": 3, \"path\": \"relative/App\", \"name\": \"App\", \"hide\": null, "
            "\"starts\": false, \"reason\": \"path is not absolute\"" +
            noEntry("path-unusable") +
            ",\n"
            "{\"index\": 4, \"path\": \"/opt/caf\xc3\xa9\\\"\", \"name\": \"caf\xc3\xa9\\\"\", "
            "\"hide\": null, \"starts\": false, \"reason\": \"path is not ASCII\"" +
            noEntry("path-unusable") +
            ",\n"
            "{\"index\": 5, \"path\": null, \"name\": null, \"hide\": null, \"starts\": false, "
            "\"reason\": \"not a login item record\"" +
            noEntry("path-unusable") +
            "\n"
            "]\n");
    ToolRun text = runTool({"list"});
    EXPECT_EQ(text.status, 0);
    // Compares the first two lines: the second find starts after the first line feed, and + 1
    // keeps the second line feed.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n', text.out.find('\n') + 1) + 1),
              "0\ttrue\tApp\t" + app +
                  "\tstarts at login\tno autostart entry (loginwindow-start starts it): " +
                  unpublished + "\t-\t-\n1\tfalse\tApp\t" + app + "/\tskipped: " + notFound +
                  "\tno autostart entry: " + unpublished + "\t-\t-\n");
    // In the text form the non-ASCII bytes are escaped but the quote is not.
    EXPECT_NE(text.out.find("\tcaf\\xC3\\xA9\"\t"), std::string::npos) << text.out;

    // The list of all users comes after the user's: the same path is a
    // duplicate there.
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesAnyUser, app.c_str(), 0));
    // --all-users list shows only the all-users list. Its item 0 is skipped as listed before
    // because the user's list counts first.
    ToolRun all = runTool({"--all-users", "list"});
    EXPECT_EQ(
        all.out.find("0\tfalse\tApp\t" + app + "\tskipped: listed before, started at most once\t"),
        0u)
        << all.out;
    EXPECT_EQ(runTool({"list", "--json", "--all-users"}).out.find("[\n{\"index\": 0"), 0u);

    // A list another user could have written starts nothing, and says so.
    ASSERT_EQ(::chmod(loginFile.c_str(), 0666), 0);
    ToolRun untrusted = runTool({"list"});
    EXPECT_EQ(untrusted.status, 0);
    EXPECT_NE(untrusted.err.find("is writable by others"), std::string::npos) << untrusted.err;
    EXPECT_EQ(untrusted.out.find("0\ttrue\tApp\t" + app +
                                 "\tskipped: the list is not trusted\t-\t-\t-\n"),
              0u);
}

TEST_F(LoginItemsTool, AddsAndRemovesThroughTheStore) {
    SKIP_WITHOUT_PYTHON();
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The tool resolves a relative path against its own working directory, inherited from this
    // process, so the directory is changed only around that one run.
    ASSERT_EQ(::chdir(root.c_str()), 0);
    ToolRun relative = runTool({"add", "./bin//Tool.app"});
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(relative.status, 0) << relative.err;
    // "./bin//Tool.app" is made absolute and its doubled slash collapsed. Nothing is at that path,
    // so a warning goes to standard error while the status stays 0.
    EXPECT_EQ(relative.out, "added " + root + "/bin/Tool.app\n");
    EXPECT_NE(relative.err.find("would be skipped at login: not found"), std::string::npos);

    // The steps share one list. Before the removes it holds Tool.app, /opt/Foo.app, /srv/-Foo.app
    // and /srv/Foo.app as items 0 to 3; removing last first leaves the earlier numbers unchanged,
    // so /srv/-Foo.app then becomes item 1.
    const struct {
        std::vector<std::string> args;
        std::string out;
        const char* reason;
    } steps[] = {
        {{"add", "--hidden", "/opt/Foo.app"}, "added /opt/Foo.app\n", "appended, hidden"},
        {{"add", "/opt/Foo.app"}, "", "already listed: unchanged"},
        {{"add", "--", "/srv/-Foo.app/"},
         "added /srv/-Foo.app\n",
         "a path after --, without its trailing slash"},
        {{"add", "/srv/Foo.app"}, "added /srv/Foo.app\n", "same name, other path"},
        {{"remove", "Foo.app"},
         "removed /srv/Foo.app (item 3)\nremoved /opt/Foo.app (item 1)\n",
         "every item of that name, last first"},
        {{"remove", "/srv/-Foo.app/"},
         "removed /srv/-Foo.app (item 1)\n",
         "nothing there: by its text made absolute"},
        {{"remove", "Tool"}, "", "no such name: nothing removed"},
    };
    // Every step, an unchanged add and a remove that finds nothing included, ends with status 0.
    // Only standard output tells the cases apart.
    for (const auto& step : steps) {
        ToolRun run = runTool(step.args);
        EXPECT_EQ(run.status, 0) << step.reason << ": " << run.err;
        EXPECT_EQ(run.out, step.out) << step.reason;
    }
    std::string seen;
    // Only the first relative add is left, with Hide False. The stored path is the absolute one,
    // and no trailing slash survives.
    EXPECT_TRUE(prefs_test::plistEquals(loginFile,
                                        "{'AutoLaunchedApplicationDictionary': [{'Hide': False, "
                                        "'Path': '" +
                                            root + "/bin/Tool.app'}]}",
                                        &seen))
        << seen;
    EXPECT_EQ(runTool({"--count"}).out, "1\n");
}

// An item's options, given with add, changed with set and shown by list;
// --delay 0 takes the key away again.
TEST_F(LoginItemsTool, SetsAnItemsOptionsAndListsThem) {
    // The JSON tail of an item from its delay key to the end of its object, with running null and
    // gave_up false throughout.
    const auto options = [](int delay, bool tray, bool alive) {
        return "\"delay\": " + std::to_string(delay) +
               ", \"after_tray\": " + (tray ? "true" : "false") +
               ", \"keep_alive\": " + (alive ? "true" : "false") +
               ", \"running\": null, \"gave_up\": false}";
    };
    // The steps share one item, so each expectation follows from the step before it. Usage errors
    // and an unknown item leave the options as they were.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, listed, text; // listed: in list --json; text: list's last two columns
        const char* reason;
    } steps[] = {
        {{"add", "--delay", "30", "--keep-alive", "/opt/Foo.app"},
         0,
         "added /opt/Foo.app\noptions of /opt/Foo.app: delay 30 s, keep alive\n",
         options(30, false, true),
         "\tdelay 30 s, keep alive\t-\n",
         "add gives the options"},
        {{"set", "Foo.app", "--delay", "0", "--after-tray"},
         0,
         "options of /opt/Foo.app: after the tray, keep alive\n",
         options(0, true, true),
         "\tafter the tray, keep alive\t-\n",
         "by name: the delay taken away, the rest kept"},
        {{"set", "--no-keep-alive", "--no-after-tray", "/opt/Foo.app"},
         0,
         "options of /opt/Foo.app: none\n",
         options(0, false, false),
         "\t-\t-\n",
         "by path: all off"},
        {{"set", "Nothing", "--keep-alive"},
         0,
         "",
         options(0, false, false),
         "\t-\t-\n",
         "no such item: said, as remove says it"},
        {{"set", "Foo.app"}, 2, "", options(0, false, false), "\t-\t-\n", "set needs an option"},
        {{"set", "Foo.app", "--delay", "3601"},
         2,
         "",
         options(0, false, false),
         "\t-\t-\n",
         "a delay past the limit"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.reason);
        ToolRun run = runTool(step.args);
        EXPECT_EQ(run.status, step.status) << run.err;
        EXPECT_EQ(run.out, step.out);
        ToolRun listed = runTool({"list", "--json"});
        EXPECT_NE(listed.out.find(step.listed), std::string::npos) << listed.out;
        ToolRun text = runTool({"list"});
        // The assertion keeps the substr below in range when the output is shorter than expected.
        ASSERT_GE(text.out.size(), step.text.size());
        EXPECT_EQ(text.out.substr(text.out.size() - step.text.size()), step.text) << text.out;
    }
    // Options are kept as X-Lumora keys in the list file. Once every option is off, no such key
    // remains.
    EXPECT_EQ(prefs_test::readFile(loginFile).find("X-Lumora"), std::string::npos)
        << "every option taken away left no key";
    ToolRun missing = runTool({"set", "Nothing", "--keep-alive"});
    EXPECT_NE(missing.err.find("no item of the current user's login items has the path or name "
                               "'Nothing'"),
              std::string::npos)
        << missing.err;
    // Adding an item already listed changes nothing, not even when new options are given. The
    // status is 0, and a note points to set.
    ToolRun again = runTool({"add", "--delay", "5", "/opt/Foo.app"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.err.find("nothing changed ('loginitems set' changes its options)"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(prefs_test::readFile(loginFile).find("X-Lumora"), std::string::npos)
        << "an item already listed keeps its options";
}

// Paths are compared as the file system sees them: every spelling of one
// file is one item, and remove takes an argument with a "/" as a path.
TEST_F(LoginItemsTool, EverySpellingOfOneFileIsOneItem) {
    SKIP_WITHOUT_PYTHON();
    // app is reached below by several spellings: a relative path with .., a doubled slash and ".",
    // and a hard link.
    const std::string x = root + "/x", app = x + "/apps/a.sh";
    for (const std::string& folder : {x, x + "/apps", x + "/work"})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    prefs_test::writeFile(app, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(app.c_str(), 0755), 0);
    // hard.sh is a second name for the same file, so adding it must find item 0.
    ASSERT_EQ(::link(app.c_str(), (x + "/hard.sh").c_str()), 0);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    const struct {
        std::string folder;
        std::vector<std::string> args;
        std::string out, err;
        const char* reason;
    } steps[] = {
        {x + "/work",
         {"add", "../apps/a.sh"},
         "added " + app + "\n",
         "",
         "relative, with ..: stored absolute and short"},
        {x, {"add", app}, "", "is already item 0", "the same text"},
        {x, {"add", x + "//apps/./a.sh"}, "", "is already item 0", "doubled slash and ."},
        {x, {"add", "hard.sh"}, "", "is already item 0", "a hard link: the same file"},
        {x + "/apps",
         {"add", "--hidden", "b.sh"},
         "added " + x + "/apps/b.sh\n",
         "would be skipped at login",
         "another file, not there yet"},
        {x + "/work", {"remove", "./a.sh"}, "", "no item", "a path: ./a.sh here is no item"},
        {x + "/apps",
         {"remove", "./a.sh"},
         "removed " + app + " (item 0)\n",
         "",
         "a path, made absolute"},
        {x, {"add", "apps/a.sh"}, "added " + app + "\n", "", "added again"},
        {x, {"remove", "a.sh"}, "removed " + app + " (item 1)\n", "", "a name"},
        {x,
         {"remove", "apps/b.sh"},
         "removed " + x + "/apps/b.sh (item 0)\n",
         "",
         "a path to nothing: by its text made absolute"},
    };
    // Each step runs from its own folder. The directory is restored before any check, so a failed
    // check leaves this process where it was.
    for (const auto& step : steps) {
        ASSERT_EQ(::chdir(step.folder.c_str()), 0);
        ToolRun run = runTool(step.args);
        ASSERT_EQ(::chdir(cwd), 0);
        EXPECT_EQ(run.status, 0) << step.reason << ": " << run.err;
        EXPECT_EQ(run.out, step.out) << step.reason;
        // A step's error text is checked only when one is given.
        if (!step.err.empty()) {
            EXPECT_NE(run.err.find(step.err), std::string::npos) << step.reason << ": " << run.err;
        }
    }
    // Every item added in the steps was removed again.
    EXPECT_EQ(runTool({"--count"}).out, "0\n");
}

// add refuses each path with exit 3 and "cannot store": non-ASCII bytes, a control character, DEL,
// and a path of 1 + 1024 = 1,025 bytes.
TEST_F(LoginItemsTool, RefusesPathsTheStoreCannotKeep) {
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {"/opt/caf\xc3\xa9", "not ASCII"},
        {"/opt/a\x01z", "a control character a property list cannot hold"},
        {"/opt/a\x7fz", "DEL"},
        {"/" + std::string(1024, 'd'), "1,025 bytes: longer than the store gives back"},
    };
    for (const auto& c : cases) {
        ToolRun run = runTool({"add", c.path});
        EXPECT_EQ(run.status, 3) << c.reason;
        EXPECT_NE(run.err.find("cannot store"), std::string::npos) << c.reason;
    }
    EXPECT_FALSE(prefs_test::exists(loginFile)) << "nothing was written";
    // "/" plus 1023 bytes is 1,024 bytes, the longest path that is kept.
    EXPECT_EQ(runTool({"add", "/" + std::string(1023, 'd')}).status, 0) << "1,024 bytes fit";
}

// loginitems add keeps the paths the library's RegisterLoginItem keeps (the
// shared rows), and refuses the others with exit 3, writing nothing.
TEST_F(LoginItemsTool, KeepsTheSamePathsAsTheLibrary) {
    // The rows are the ones the library's tests use. The list is removed before each row, so the
    // count afterwards is 1 or 0.
    for (const storable_paths::Row& row : storable_paths::rows(root + "/absent")) {
        SCOPED_TRACE(row.why);
        ::unlink(loginFile.c_str());
        ToolRun run = runTool({"add", row.path});
        EXPECT_EQ(run.status, row.storable ? 0 : 3) << run.err;
        EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), row.storable ? 1 : 0);
        if (!row.storable) {
            EXPECT_NE(run.err.find("cannot store"), std::string::npos) << run.err;
        }
    }
}

// Three unusable list files, each run through seven commands. Every one must fail with exit 1 and
// the read error, rather than act on an empty list.
TEST_F(LoginItemsTool, AnUnusableListIsAnErrorNeverAnEmptyOne) {
    SKIP_WITHOUT_PYTHON();
    const struct {
        const char* plist; // a Python literal, or null for bytes that are no property list
        const char* reason;
    } files[] = {
        {nullptr, "a damaged file"},
        {"['not', 'a', 'dictionary']", "a root that is not a dictionary"},
        {"{'AutoLaunchedApplicationDictionary': 'not a list'}", "a value that is not a list"},
    };
    const std::vector<std::string> commands[] = {
        {},
        {"--count"},
        {"list"},
        {"list", "--json"},
        {"--entries"},
        {"add", "/opt/A.app"},
        {"remove", "A.app"},
    };
    for (const auto& file : files) {
        makeUserFolder();
        if (file.plist == nullptr)
            prefs_test::writeFile(loginFile, "<?xml version=\"1.0\"?><plist><dict><key>");
        else
            ASSERT_TRUE(prefs_test::writePlist(loginFile, file.plist, false));
        // The bytes before any command, so that even add and remove can be shown to leave the file
        // alone.
        std::string before = prefs_test::readFile(loginFile);
        for (const auto& args : commands) {
            ToolRun run = runTool(args);
            std::string shown = file.reason + std::string(": ") +
                                (args.empty() ? std::string("(listing)") : args[0]);
            EXPECT_EQ(run.status, 1) << shown;
            EXPECT_EQ(run.out, "") << shown;
            EXPECT_EQ(run.err.rfind("loginitems: cannot read the current user's login items: ", 0),
                      0u)
                << shown << ": " << run.err;
        }
        // After each file the list, its lock file and the user folder are removed, so
        // makeUserFolder starts from nothing again.
        EXPECT_EQ(prefs_test::readFile(loginFile), before) << file.reason;
        ::unlink(loginFile.c_str());
        ::unlink((loginFile + ".lock").c_str());
        ::rmdir(userFolder.c_str());
    }
}

// A list that loginwindow-start would refuse is still printed, with a line
// saying why it would start nothing.
TEST_F(LoginItemsTool, SaysWhenLoginwindowStartWouldRefuseTheList) {
    // While the list has the fixture's mode it is trusted, and --count prints no warning.
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, "/opt/A.app", 0));
    ToolRun trusted = runTool({"--count"});
    EXPECT_EQ(trusted.err, "");
    // Mode 0666 lets others write the list. Each form still prints with status 0 and names the
    // file on standard error.
    ASSERT_EQ(::chmod(loginFile.c_str(), 0666), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--count"}, {}, {"list", "--json"}}) {
        ToolRun refused = runTool(args);
        EXPECT_EQ(refused.status, 0);
        EXPECT_NE(refused.out, "");
        EXPECT_NE(refused.err.find(loginFile + " is not trusted: it is writable by others"),
                  std::string::npos)
            << refused.err;
    }
    // Distrust changes no count: the one item is still counted.
    EXPECT_EQ(runTool({"--count"}).out, "1\n");
}

} // namespace

namespace {

// add publishes an entry into root/home/autostart, and the library's add does too, so two entries
// are expected.
TEST_F(LoginItemsTool, SaysWhatTheDesktopsAutostartFolderHoldsForEachItem) {
    std::string daemon = root + "/LumoraDaemon";
    prefs_test::writeFile(daemon, "#!/bin/sh\n");
    ::chmod(daemon.c_str(), 0755);
    ToolRun added = runTool({"add", daemon});
    ASSERT_EQ(added.status, 0) << added.err;
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, "/nowhere/X", 0));
    std::string folder = root + "/home/autostart/";
    std::vector<std::string> published;
    // Only names ending in ".desktop" count. The size check also keeps compare in range and
    // excludes a name that is only ".desktop".
    for (const std::string& name : prefs_test::listFolder(folder))
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
            published.push_back(name);
    ASSERT_EQ(published.size(), 2u) << "loginitems add publishes too";
    // The folder's order is not relied on. The daemon's entry is found by its
    // "login-item-LumoraDaemon-" prefix.
    const bool daemonFirst = published[0].rfind("login-item-LumoraDaemon-", 0) == 0;
    std::string entry = folder + published[daemonFirst ? 0 : 1];
    std::string other = folder + published[daemonFirst ? 1 : 0];
    // The daemon was added first, so it is item 0 and /nowhere/X is item 1. Both have entries,
    // even the one with nothing at its path.
    ToolRun run = runTool({"--entries"});
    EXPECT_EQ(run.status, 0) << run.err;
    // An item with nothing at its path yet still has its entry: the starter
    // looks again at each login.
    EXPECT_EQ(run.out, "LoginItem Index 0: autostart entry " + entry +
                           "\nLoginItem Index 1: autostart entry " + other + "\n");

    // The entry as the desktop's settings leave it, step by step, and what
    // list --json then says of the daemon's item.
    const struct {
        const char* change; // what the user did to the entry
        std::string item;   // the start of the daemon's object, after its name and hide
        const char* reason;
    } steps[] = {
        {nullptr,
         "\"starts\": true, \"reason\": null, \"entry\": \"published\", \"entry_file\": \"" +
             entry + "\", \"entry_reason\": null, \"state\": \"starts\", \"detail\": " +
             "\"desktop-entry\"",
         "published: the desktop starts it"},
        {"Hidden=true\n",
         "\"starts\": false, \"reason\": \"switched off in the desktop's settings "
         "(Hidden=true in " +
             entry + ")\", \"entry\": \"switched-off\", \"entry_file\": \"" + entry +
             "\", \"entry_reason\": \"switched off in the desktop's settings (Hidden=true in " +
             entry + ")\", \"state\": \"switched-off\", \"detail\": \"hidden\"",
         "switched off: nothing starts it"},
        {"",
         "\"starts\": false, \"reason\": \"switched off in the desktop's settings: its "
         "autostart entry " +
             entry + " was deleted\", \"entry\": \"deleted\", \"entry_file\": \"" + entry +
             "\", \"entry_reason\": \"switched off in the desktop's settings: its autostart "
             "entry " +
             entry + " was deleted\", \"state\": \"switched-off\", \"detail\": \"deleted\"",
         "deleted: the item is switched off and stays listed"},
    };
    // The steps apply in order: nullptr leaves the entry alone, "Hidden=true\n" is appended to it,
    // and "" deletes it.
    for (const auto& step : steps) {
        if (step.change != nullptr && *step.change != '\0')
            prefs_test::writeFile(entry, prefs_test::readFile(entry) + step.change);
        else if (step.change != nullptr)
            ::unlink(entry.c_str());
        ToolRun json = runTool({"list", "--json"});
        EXPECT_EQ(json.status, 0) << step.reason << ": " << json.err;
        // The daemon's object is found after its name and Hide, which stay the same in every step.
        EXPECT_NE(json.out.find("\"name\": \"LumoraDaemon\", \"hide\": false, " + step.item),
                  std::string::npos)
            << step.reason << ": " << json.out;
    }
    // After the entry was deleted, --entries says the item is switched off.
    run = runTool({"--entries"});
    EXPECT_NE(run.out.find("LoginItem Index 0: autostart entry " + entry +
                           " deleted in the desktop's settings: the item is switched off"),
              std::string::npos)
        << run.out;
    // Listing and reading entries changed no list: the two items are still there.
    EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), 2) << "only looked";
}

// What list --json says of the item at `path`: from its "state" key to the
// end of its "detail"; "" when the item is not there.
std::string stateOf(const ToolRun& json, const std::string& path) {
    // Finds the path's object, then the first state key after it, then the last_login key after
    // that. A search that fails gives npos, which every later search passes on.
    size_t item = json.out.find("\"path\": \"" + path + "\"");
    size_t state = json.out.find("\"state\": ", item);
    size_t end = json.out.find(", \"last_login\"", state);
    if (item == std::string::npos || state == std::string::npos || end == std::string::npos)
        return "";
    // The text between the state key and ", \"last_login\"", which holds the state and the detail.
    return json.out.substr(state, end - state);
}

// enable, disable and unpublish, step by step on one item: what each says,
// its exit status, and what the next login then does with the item.
TEST_F(LoginItemsTool, SwitchesItemsOnAndOffAndUnpublishesTheirEntries) {
    // The app is executable, so once added it starts and has a published entry.
    const std::string app = root + "/App";
    prefs_test::writeFile(app, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(app.c_str(), 0755), 0);
    ASSERT_EQ(runTool({"add", app}).status, 0);
    const std::string folder = root + "/home/autostart";
    const std::string starts = "\"state\": \"starts\", \"detail\": \"desktop-entry\"";
    const std::string disabled = "\"state\": \"switched-off\", \"detail\": \"loginitems\"";
    const std::string unpublished = "removed every autostart entry of the current user's login "
                                    "items\n";
    // The steps share one item. A refused step leaves the state as the step before it left it.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;   // a part of standard error ("" for none at all)
        std::string state; // the item's state and detail in list --json afterwards
        const char* reason;
    } steps[] = {
        {{"disable", "App"},
         0,
         "switched off " + app + "\n",
         "",
         disabled,
         "by name: Hidden=true in its entry"},
        {{"disable", app},
         0,
         "switched off " + app + "\n",
         "",
         disabled,
         "by path, again: it stays off"},
        {{"unpublish"},
         0,
         unpublished,
         "",
         disabled,
         "the entry goes, the switch stays for the next publication"},
        {{"enable", "Other"},
         1,
         "",
         "no item of the current user's login items has the path or name 'Other'",
         disabled,
         "no item of that name: nothing changes"},
        {{"enable", root + "/nowhere"},
         1,
         "",
         "has the path or name '" + root + "/nowhere'",
         disabled,
         "no item at that path: nothing changes"},
        {{"enable"}, 2, "", "", disabled, "no operand: a usage error"},
        {{"disable", "App", "App"}, 2, "", "", disabled, "two operands: a usage error"},
        {{"enable", app}, 0, "switched on " + app + "\n", "", starts, "switched on again"},
        {{"unpublish"},
         0,
         unpublished,
         "",
         "\"state\": \"starts\", \"detail\": \"loginwindow-start\"",
         "an item switched on still starts, without its entry until the next login"},
    };
    for (const auto& step : steps) {
        ToolRun run = runTool(step.args);
        EXPECT_EQ(run.status, step.status) << step.reason << ": " << run.err;
        EXPECT_EQ(run.out, step.out) << step.reason;
        // A usage error writes the usage text on standard error, so emptiness is checked only for
        // other steps. find("") always succeeds, so the next check asks nothing when no error text
        // is given.
        if (step.err.empty() && step.status != 2) {
            EXPECT_EQ(run.err, "") << step.reason;
        }
        EXPECT_NE(run.err.find(step.err), std::string::npos) << step.reason << ": " << run.err;
        // The next login publishes the list again, as list --json shows it.
        ToolRun json = runTool({"list", "--json"});
        // list --json itself publishes the list again, so after unpublish a switched-on item still
        // starts, through loginwindow-start.
        EXPECT_EQ(stateOf(json, app), step.state) << step.reason << ": " << json.out;
    }
    // enable, disable and unpublish change entries, never the list.
    EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), 1) << "the list is never changed";

    // A folder the kit cannot even examine (a link to itself, as a dotfile
    // manager can leave it): the switch is refused with why, and the entry
    // unpublish cannot remove is named.
    ASSERT_EQ(runTool({"disable", "App"}).status, 0);
    // The autostart folder is moved away and replaced by a link named "autostart" that points to
    // "autostart" itself, so resolving it never reaches a folder.
    ASSERT_EQ(::rename(folder.c_str(), (root + "/moved").c_str()), 0);
    ASSERT_EQ(::symlink("autostart", folder.c_str()), 0);
    ToolRun refused = runTool({"enable", "App"});
    EXPECT_EQ(refused.status, 1);
    // enable is refused with exit 1 and names the folder. unpublish also exits 1, names the entry
    // it could not remove, and prints nothing.
    EXPECT_NE(refused.err.find("cannot enable App: the autostart folder " + folder +
                               " cannot be examined"),
              std::string::npos)
        << refused.err;
    ToolRun stays = runTool({"unpublish"});
    EXPECT_EQ(stays.status, 1);
    EXPECT_NE(stays.err.find("cannot remove " + folder + "/login-item-"), std::string::npos)
        << stays.err;
    EXPECT_EQ(stays.out, "");
}

// An item of all users that the user switched off for themselves (their own
// file of its entry's name with Hidden=true): the user's enable switches it
// on again, and the advice after --all-users enable names that command.
TEST_F(LoginItemsTool, TheUserSwitchesOnAnItemOfAllUsersTheySwitchedOff) {
    // Added with --all-users, its entry goes under root/system/autostart, and the user's list
    // stays empty.
    const std::string app = root + "/Shared";
    prefs_test::writeFile(app, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(app.c_str(), 0755), 0);
    ASSERT_EQ(runTool({"--all-users", "add", app}).status, 0);
    const std::string system = root + "/system/autostart", user = root + "/home/autostart";
    // The entry's name is found by its "login-item-" prefix, and the user's file must use the same
    // name.
    std::string name;
    for (const std::string& file : prefs_test::listFolder(system))
        if (file.rfind("login-item-", 0) == 0)
            name = file;
    ASSERT_FALSE(name.empty());
    ::mkdir((root + "/home").c_str(), 0700);
    ::mkdir(user.c_str(), 0700);
    // The user's file has the same name as the all-users entry: its text plus Hidden=true. It
    // shows the item as switched off with detail "mask".
    const std::string mask = user + "/" + name;
    prefs_test::writeFile(mask, prefs_test::readFile(system + "/" + name) + "Hidden=true\n");
    const std::string off = "\"state\": \"switched-off\", \"detail\": \"mask\"";
    EXPECT_EQ(stateOf(runTool({"--all-users", "list", "--json"}), app), off);

    // The all-users enable succeeds, but the user's file still switches the item off. Standard
    // error names that file and the command that removes it.
    ToolRun allUsers = runTool({"--all-users", "enable", "Shared"});
    EXPECT_EQ(allUsers.status, 0) << allUsers.err;
    EXPECT_NE(allUsers.err.find("stays switched off for this user by " + mask +
                                "; this user's 'loginitems enable' (without --all-users) "
                                "turns it on"),
              std::string::npos)
        << allUsers.err;
    EXPECT_TRUE(prefs_test::exists(mask)) << "the user's own file is the user's";

    // The user's own enable removes the file, and the item starts through its entry again. Nothing
    // is added to the user's list.
    ToolRun own = runTool({"enable", "Shared"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(own.out, "switched on " + app + "\n");
    EXPECT_FALSE(prefs_test::exists(mask));
    EXPECT_EQ(stateOf(runTool({"--all-users", "list", "--json"}), app),
              "\"state\": \"starts\", \"detail\": \"desktop-entry\"");
    EXPECT_EQ(GetCountOfLoginItems(kCFPreferencesCurrentUser), 0) << "nothing added";

    // A file of that name that switches nothing off is no switch of the
    // user's: enable finds no item and leaves it.
    prefs_test::writeFile(mask, "[Desktop Entry]\nType=Application\nExec=/bin/true\n");
    ToolRun none = runTool({"enable", "Shared"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no item of the current user's login items"), std::string::npos)
        << none.err;
    EXPECT_TRUE(prefs_test::exists(mask));
}

} // namespace
