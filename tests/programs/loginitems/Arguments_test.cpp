// loginitems' command line read into a request, and every usage error with
// its reason, without running the program.
#include "Arguments.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using loginitems::Asked;
using loginitems::Command;
using loginitems::Request;

Asked read(const std::vector<std::string>& args, Request& request, std::string& why) {
    return loginitems::readArguments(args, request, why);
}

TEST(LoginItemsArguments, ReadsEachCommandWithItsOptions) {
    const struct {
        std::vector<std::string> args;
        Command command;
        std::string operand;
        bool allUsers, countOnly, entries, json, hidden;
        const char* reason;
    } cases[] = {
        {{}, Command::show, "", false, false, false, false, false, "no command: the plain view"},
        {{"--count", "--all-users"},
         Command::show,
         "",
         true,
         true,
         false,
         false,
         false,
         "options in any order"},
        {{"--entries"}, Command::show, "", false, false, true, false, false, "entries alone"},
        {{"list", "--json"},
         Command::list,
         "",
         false,
         false,
         false,
         true,
         false,
         "an option after the command"},
        {{"audit", "--json"},
         Command::audit,
         "",
         false,
         false,
         false,
         true,
         false,
         "audit in JSON"},
        {{"list", "--count"},
         Command::list,
         "",
         false,
         true,
         false,
         false,
         false,
         "list counts too"},
        {{"add", "--hidden", "/opt/A"},
         Command::add,
         "/opt/A",
         false,
         false,
         false,
         false,
         true,
         "add with its flag"},
        {{"add", "--", "-A"},
         Command::add,
         "-A",
         false,
         false,
         false,
         false,
         false,
         "after --, a dash starts an operand"},
        {{"--all-users", "remove", "A.app"},
         Command::remove,
         "A.app",
         true,
         false,
         false,
         false,
         false,
         "a name for remove"},
        {{"enable", "x/"}, Command::enable, "x/", false, false, false, false, false, "enable"},
        {{"disable", "x"}, Command::disable, "x", false, false, false, false, false, "disable"},
        {{"--all-users", "unpublish"},
         Command::unpublish,
         "",
         true,
         false,
         false,
         false,
         false,
         "unpublish takes no operand"},
        {{"why", "-"},
         Command::why,
         "-",
         false,
         false,
         false,
         false,
         false,
         "a lone dash is an operand"},
    };
    for (const auto& c : cases) {
        Request request;
        std::string why;
        ASSERT_EQ(read(c.args, request, why), Asked::run) << c.reason << ": " << why;
        EXPECT_EQ(request.command, c.command) << c.reason;
        EXPECT_EQ(request.operand, c.operand) << c.reason;
        EXPECT_EQ(request.allUsers, c.allUsers) << c.reason;
        EXPECT_EQ(request.countOnly, c.countOnly) << c.reason;
        EXPECT_EQ(request.entries, c.entries) << c.reason;
        EXPECT_EQ(request.json, c.json) << c.reason;
        EXPECT_EQ(request.hidden, c.hidden) << c.reason;
    }
}

TEST(LoginItemsArguments, RefusesWhatMakesNoRequestAndSaysWhy) {
    const struct {
        std::vector<std::string> args;
        const char* why;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'", "an unknown option"},
        {{"-c"}, "unknown option '-c'", "no short options"},
        {{"bogus"}, "unknown command 'bogus'", "an unknown command"},
        {{""}, "unknown command ''", "an empty command"},
        {{"caf\xc3\xa9"}, "unknown command 'caf\\xC3\\xA9'", "escaped on its line"},
        {{"--", "list"}, "unknown command 'list'", "after --, no command is read"},
        {{"--count", "extra"}, "unknown command 'extra'", "an operand without a command"},
        {{"add"}, "a path or name is needed", "add needs a path"},
        {{"remove"}, "a path or name is needed", "remove needs a path or name"},
        {{"add", "/a", "/b"}, "too many arguments", "one path at a time"},
        {{"list", "x"}, "too many arguments", "list takes no operand"},
        {{"--json"}, "--json goes with list or audit", "--json without list"},
        {{"why", "--json", "x"}, "--json goes with list or audit", "why has no JSON form"},
        {{"--all-users", "audit"},
         "audit looks at everything: it takes --json alone",
         "audit reads every source, not one list"},
        {{"audit", "--count"},
         "audit looks at everything: it takes --json alone",
         "audit has no count"},
        {{"audit", "x"}, "too many arguments", "audit takes no operand"},
        {{"list", "--json", "--count"}, "--json and --count cannot be combined", "one form"},
        {{"list", "--hidden"}, "--hidden goes with add", "--hidden without add"},
        {{"remove", "--count", "x"}, "--count goes with list", "--count with a change"},
        {{"--all-users", "why", "x"},
         "why looks at both lists: --all-users does not go with it",
         "why reads both lists"},
        {{"list", "--entries"}, "--entries goes alone", "--entries with a command"},
        {{"--entries", "--count"}, "--entries goes alone", "--entries with --count"},
    };
    for (const auto& c : cases) {
        Request request;
        std::string why;
        EXPECT_EQ(read(c.args, request, why), Asked::usage) << c.reason;
        EXPECT_EQ(why, c.why) << c.reason;
    }
}

TEST(LoginItemsArguments, HelpAndVersionAnswerFirstUnlessAfterDashes) {
    const struct {
        std::vector<std::string> args;
        Asked asked;
        const char* reason;
    } cases[] = {
        {{"-h"}, Asked::help, "short help"},
        {{"list", "x", "--help"}, Asked::help, "help wins over a later usage error"},
        {{"list", "--version"}, Asked::version, "version after a command"},
        {{"--bogus", "--help"}, Asked::usage, "an earlier usage error stays one"},
        {{"why", "--", "--help"}, Asked::run, "after --, an operand"},
    };
    for (const auto& c : cases) {
        Request request;
        std::string why;
        EXPECT_EQ(read(c.args, request, why), c.asked) << c.reason;
    }
}

// remove, enable, disable and why take a path when the operand holds a /,
// made absolute as add makes it, and an application name otherwise.
TEST(LoginItemsArguments, AnOperandWithASlashIsAPathMadeAbsolute) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    const struct {
        std::string operand, text;
        bool byName;
        const char* why;
    } cases[] = {
        {"A.app", "A.app", true, "no slash: a name, as given"},
        {"-x y", "-x y", true, "any other bytes stay a name"},
        {"/opt//A.app/./", "/opt/A.app", false, "doubled slashes, . and the last slash dropped"},
        {"./A", here + "/A", false, "relative: against the current folder"},
        {"A/", here + "/A", false, "a trailing slash makes a path"},
    };
    for (const auto& c : cases) {
        loginitems::Target target;
        std::string why;
        ASSERT_TRUE(loginitems::readTarget(c.operand, target, why)) << c.why << ": " << why;
        EXPECT_EQ(target.text, c.text) << c.why;
        EXPECT_EQ(target.byName, c.byName) << c.why;
    }
}

} // namespace
