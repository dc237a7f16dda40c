// The loginitems tool: its output on real lists and its command line.
#include "LoginItemAPI.h"
#include "PreferencesTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// status is the exit code, or -1 when the spawn failed or the tool did not exit normally. out and
// err hold its captured streams.
struct ToolRun {
    int status;
    std::string out, err;
};

// Runs loginitems with `args`, in this process's environment.
ToolRun runTool(const std::vector<std::string>& args) {
    // The program path is both argv[0] and the file posix_spawn runs.
    std::vector<std::string> argv = {LOGINITEMS_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // raw points into the strings in argv, so argv must stay alive and unchanged until the spawn.
    // &a[0] gives the writable char* that the argv type needs.
    for (auto& a : argv)
        raw.push_back(&a[0]);
    raw.push_back(nullptr);
    // mkstemp replaces the XXXXXX and opens a new file. The child's stdout and stderr are dup2'd
    // onto these files, which are read back after the wait.
    char outPath[] = "/tmp/lumora-tool-out-XXXXXX";
    char errPath[] = "/tmp/lumora-tool-err-XXXXXX";
    int outFd = ::mkstemp(outPath), errFd = ::mkstemp(errPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid;
    ToolRun run{-1, "", ""};
    // environ passes this process's environment, so the tool reads the same scratch preferences
    // the test wrote.
    if (::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A tool that is killed by a signal counts as -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    run.out = prefs_test::readFile(outPath);
    run.err = prefs_test::readFile(errPath);
    ::unlink(outPath);
    ::unlink(errPath);
    return run;
}

using LoginItemsTool = prefs_test::ScratchPreferences;

TEST_F(LoginItemsTool, PrintsTheListOfEitherUser) {
    // With nothing listed, the tool prints a fixed message and exits 0.
    ToolRun empty = runTool({});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "LoginItems are Empty (i.e. there are no LoginItems)\n");
    // One hidden item goes in the current user's list and two shown items go in the all-users
    // list. Plain output lists only the current user's items, and --all-users selects the other
    // list, before or after --count.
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

TEST_F(LoginItemsTool, ExplainsItselfAndRefusesUnknownArguments) {
    ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: loginitems"), std::string::npos);
    EXPECT_NE(help.out.find("--all-users"), std::string::npos);
    // Every bad argument list must exit 2 with the usage on stderr and nothing on stdout.
    // args.back() labels the case.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"--count", "extra"}, {"-c"}, {""}}) {
        ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(run.out, "") << args.back();
        EXPECT_NE(run.err.find("usage: loginitems"), std::string::npos) << args.back();
    }
    // None of the runs created the list file.
    EXPECT_FALSE(prefs_test::exists(loginFile)) << "nothing was written";
}

} // namespace
