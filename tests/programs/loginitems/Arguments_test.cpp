// loginitems' command line read into a request, and every usage error with
// its reason, without running the program.
#include "Arguments.h"

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace {

using loginitems::Asked;
using loginitems::Command;
using loginitems::Request;

// Forwards to readArguments so each table row reads as one call. request and why are
// out-parameters, and why carries the usage message when the answer is Asked::usage.
Asked read(const std::vector<std::string>& args, Request& request, std::string& why) {
    return loginitems::readArguments(args, request, why);
}

// Every row here must read as Asked::run. All five booleans are compared on each row, so a row
// that sets one flag also proves the other four stay false.
TEST(LoginItemsArguments, ReadsEachCommandWithItsOptions) {
    const struct {
        std::vector<std::string> args;
        Command command;
        std::string operand;
        // These booleans are positional: the rows list them in this order, so reordering the
        // fields would quietly swap what each row expects.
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
    // A fresh Request and why for each row keeps one row's flags or message from leaking into the
    // next.
    for (const auto& c : cases) {
        Request request;
        std::string why;
        // ASSERT stops the row at a failed read, so the field checks never compare a request that
        // was not read. why is printed to show the refusal.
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

// Every row must be refused as usage, and the message is compared word for word, so rewording a
// message in readArguments means editing its row here.
TEST(LoginItemsArguments, RefusesWhatMakesNoRequestAndSaysWhy) {
    const struct {
        std::vector<std::string> args;
        // The exact message put in why. Rows show the offending word quoted back, with an empty
        // word as '' and bytes above ASCII written as \x escapes in uppercase hex.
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
    // The rows show the order of the checks: an unknown word is refused before anything else. For
    // example, --count then extra fails on extra as an unknown command, not on --count, and --json
    // alone fails because no list or audit goes with it.
    for (const auto& c : cases) {
        Request request;
        std::string why;
        // EXPECT rather than ASSERT, so a row that wrongly runs still reports its message mismatch
        // as well.
        EXPECT_EQ(read(c.args, request, why), Asked::usage) << c.reason;
        EXPECT_EQ(why, c.why) << c.reason;
    }
}

// The options of an item: what each form sets, and every way a command
// line gets them wrong. An option not given stays unset (set keeps it).
TEST(LoginItemsArguments, ItemOptionsGoWithAddAndSet) {
    // Named empty optionals keep the rows readable. noDelay means --delay was never given, which
    // is not the same as a delay of 0. unset means neither a switch nor its --no- form was given.
    const std::optional<int> noDelay;
    const std::optional<bool> unset;
    const struct {
        std::vector<std::string> args;
        const char* why; // "" when the request is read
        // The delay read, checked only on rows whose why is empty. Rows show the range 0 to 3600
        // with leading zeros allowed, so 0007 reads as 7, while 99999999999 is refused with the
        // text echoed as typed.
        std::optional<int> delay;
        std::optional<bool> afterTray, keepAlive;
        const char* reason;
    } cases[] = {
        {{"add", "--delay", "30", "/opt/A"}, "", 30, unset, unset, "a delay with add"},
        {{"add", "--after-tray", "--keep-alive", "/opt/A"},
         "",
         noDelay,
         true,
         true,
         "both switches with add"},
        {{"set", "A", "--delay=0"}, "", 0, unset, unset, "0 takes the delay away; =VALUE form"},
        {{"set", "--delay", "3600", "A"}, "", 3600, unset, unset, "the longest delay"},
        {{"set", "--delay", "0007", "A"}, "", 7, unset, unset, "leading zeros are still digits"},
        {{"set", "--no-after-tray", "--no-keep-alive", "A"},
         "",
         noDelay,
         false,
         false,
         "set switches off"},
        {{"--all-users", "set", "--keep-alive", "--", "-A"},
         "",
         noDelay,
         unset,
         true,
         "an operand after --"},
        {{"set", "--delay", "3601", "A"},
         "--delay takes a whole number of seconds from 0 to 3600, not '3601'",
         noDelay,
         unset,
         unset,
         "past the limit"},
        {{"set", "--delay", "-1", "A"},
         "--delay takes a whole number of seconds from 0 to 3600, not '-1'",
         noDelay,
         unset,
         unset,
         "no sign"},
        {{"set", "--delay", "1.5", "A"},
         "--delay takes a whole number of seconds from 0 to 3600, not '1.5'",
         noDelay,
         unset,
         unset,
         "whole seconds only"},
        {{"set", "--delay=", "A"},
         "--delay takes a whole number of seconds from 0 to 3600, not ''",
         noDelay,
         unset,
         unset,
         "an empty value"},
        {{"set", "--delay", "99999999999", "A"},
         "--delay takes a whole number of seconds from 0 to 3600, not '99999999999'",
         noDelay,
         unset,
         unset,
         "too long to be read as a number at all"},
        {{"set", "A", "--delay"},
         "--delay needs a number of seconds",
         noDelay,
         unset,
         unset,
         "the value is missing"},
        {{"set", "--delay", "5", "--delay", "5", "A"},
         "--delay is given twice",
         noDelay,
         unset,
         unset,
         "one delay"},
        {{"set", "--after-tray", "--no-after-tray", "A"},
         "--after-tray and --no-after-tray cannot be combined",
         noDelay,
         unset,
         unset,
         "conflicting switches"},
        {{"set", "--no-keep-alive", "--keep-alive", "A"},
         "--keep-alive and --no-keep-alive cannot be combined",
         noDelay,
         unset,
         unset,
         "conflicting, in the other order"},
        {{"set", "--keep-alive", "--keep-alive", "A"},
         "--keep-alive is given twice",
         noDelay,
         unset,
         unset,
         "repeated"},
        {{"set", "A"},
         "set needs an option: --delay SECONDS, --after-tray, --no-after-tray, --keep-alive or "
         "--no-keep-alive",
         noDelay,
         unset,
         unset,
         "set without an option"},
        {{"set", "--delay", "5"},
         "a path or name is needed",
         noDelay,
         unset,
         unset,
         "set without an item"},
        {{"add", "--no-keep-alive", "/opt/A"},
         "--no-after-tray and --no-keep-alive go with set",
         noDelay,
         unset,
         unset,
         "add sets no option off"},
        {{"remove", "--delay", "5", "A"},
         "--delay, --after-tray and --keep-alive go with add and set",
         noDelay,
         unset,
         unset,
         "options with another change"},
        {{"list", "--keep-alive"},
         "--delay, --after-tray and --keep-alive go with add and set",
         noDelay,
         unset,
         unset,
         "options with list"},
    };
    // Each row takes one of two paths, chosen by whether its expected why is empty.
    for (const auto& c : cases) {
        Request request;
        std::string why;
        const Asked asked = read(c.args, request, why);
        // Checked before the branch, so a row that reads successfully also proves that why stays
        // empty.
        EXPECT_EQ(why, c.why) << c.reason;
        // A non-empty expected message marks a refusal. Only the usage answer is checked then, and
        // the options of a refused request are left unchecked.
        if (*c.why != '\0') {
            EXPECT_EQ(asked, Asked::usage) << c.reason;
            continue;
        }
        // ASSERT, so a wrong Asked skips comparing the options of a request that was not read.
        ASSERT_EQ(asked, Asked::run) << c.reason;
        // std::optional equality compares presence as well as value, so an option given as 0 or
        // false fails against one not given.
        EXPECT_EQ(request.options.delay, c.delay) << c.reason;
        EXPECT_EQ(request.options.afterTray, c.afterTray) << c.reason;
        EXPECT_EQ(request.options.keepAlive, c.keepAlive) << c.reason;
    }
}

// Rows show that -h, --help and --version answer ahead of a usage error that comes after them,
// such as the extra operand in list x. They do not answer ahead of an earlier error like --bogus,
// and after -- they are plain operands.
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
        // Only the Asked value is compared; request and why are not looked at here.
        EXPECT_EQ(read(c.args, request, why), c.asked) << c.reason;
    }
}

// remove, enable, disable and why take a path when the operand holds a /,
// made absolute as add makes it, and an application name otherwise.
TEST(LoginItemsArguments, AnOperandWithASlashIsAPathMadeAbsolute) {
    // A fixed 4096-byte buffer. getcwd returns null when the path does not fit, and the ASSERT
    // then stops the test before building paths from an unset buffer.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The expected absolute forms of relative operands are built from this; for example, ./A is
    // expected as here followed by /A.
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
    // readTarget is called directly, without a command line, so only the slash rule and the path
    // normalising are exercised.
    for (const auto& c : cases) {
        loginitems::Target target;
        std::string why;
        // readTarget reports success as a bool and fills target and why. A failure stops the row
        // and prints its message.
        ASSERT_TRUE(loginitems::readTarget(c.operand, target, why)) << c.why << ": " << why;
        EXPECT_EQ(target.text, c.text) << c.why;
        // byName is true only when the operand holds no slash; a trailing slash alone, as in A/,
        // is enough to make it a path.
        EXPECT_EQ(target.byName, c.byName) << c.why;
    }
}

// audit --new and notices: what each reads, and the usage errors of both.
TEST(LoginItemsArguments, NoticesAndWhatWasNew) {
    // Rows that read as run. fresh is what --new sets, and the operand of notices holds on or off
    // as typed, or nothing for the plain view.
    const struct {
        std::vector<std::string> args;
        Command command;
        std::string operand;
        bool fresh, json;
        const char* reason;
    } reads[] = {
        {{"audit", "--new"}, Command::audit, "", true, false, "what was new at the last login"},
        {{"audit", "--new", "--json"}, Command::audit, "", true, true, "the same in JSON"},
        {{"notices"}, Command::notices, "", false, false, "the setting and who decided it"},
        {{"notices", "off"}, Command::notices, "off", false, false, "switched off"},
        {{"notices", "on"}, Command::notices, "on", false, false, "switched on"},
    };
    // A fresh Request for each row, as in the other tables, with ASSERT so the fields are compared
    // only for a request that was read.
    for (const auto& c : reads) {
        Request request;
        std::string why;
        ASSERT_EQ(read(c.args, request, why), Asked::run) << c.reason << ": " << why;
        EXPECT_EQ(request.command, c.command) << c.reason;
        EXPECT_EQ(request.operand, c.operand) << c.reason;
        EXPECT_EQ(request.fresh, c.fresh) << c.reason;
        EXPECT_EQ(request.json, c.json) << c.reason;
    }
    // Refusals of the two commands. Rows show that notices accepts exactly one of the words on or
    // off, quotes any other word back, and allows no option on its line.
    const struct {
        std::vector<std::string> args;
        const char* why;
        const char* reason;
    } errors[] = {
        {{"list", "--new"}, "--new goes with audit", "only audit keeps what was new"},
        {{"notices", "maybe"}, "notices takes on or off, not 'maybe'", "two words only"},
        {{"notices", "on", "off"}, "too many arguments", "one word"},
        {{"--all-users", "notices", "off"},
         "notices takes on or off alone",
         "the all-users setting is root's file, not a switch"},
        {{"notices", "--json"}, "notices takes on or off alone", "no JSON form"},
    };
    for (const auto& c : errors) {
        Request request;
        std::string why;
        // Checked as both the usage answer and the exact message, like the main refusal table.
        EXPECT_EQ(read(c.args, request, why), Asked::usage) << c.reason;
        EXPECT_EQ(why, c.why) << c.reason;
    }
}

} // namespace
