// loginitems notices and audit --new run as a program over a scratch state
// and configuration: who decides whether notices are told, and what the
// last login found new, as a user reads them.
#include "PreferencesTestSupport.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Each test runs the program as a separate process over the fixture's scratch root, so its exit
// status and its whole standard output can be compared as a user would see them.
class LoginItemsNotices : public prefs_test::ScratchPreferences {
protected:
    ProgramRun loginitems(const std::vector<std::string>& args) const {
        return runProgram(LOGINITEMS_PROGRAM, args);
    }
    // The kit's own state folder under the scratch root. The user's notices setting and the
    // next-login record are both read from here.
    std::string stateFolder() const { return root + "/state/lumora"; }
};

// The rows share one state and run in order. Each row's expected output depends on the setting
// that the row before it wrote, so reordering them changes what is expected.
TEST_F(LoginItemsNotices, TheStateAndWhoDecidedIt) {
    const std::string allUsers = root + "/system/lumora/notices";
    const std::string own = stateFolder() + "/notices";
    struct Row {
        std::vector<std::string> args;
        std::string output;
        const char* reason;
    } rows[] = {
        {{"notices"}, "on (the default)\n", "nothing decided yet"},
        {{"notices", "off"}, "off (your setting, " + own + ")\n", "the user switches it off"},
        {{"notices"}, "off (your setting, " + own + ")\n", "and it stays"},
        {{"notices", "on"}, "on (your setting, " + own + ")\n", "and on again"},
    };
    // A row's reason is streamed after each check, so a failure names the step that broke.
    for (const Row& row : rows) {
        const ProgramRun run = loginitems(row.args);
        EXPECT_EQ(run.status, 0) << row.reason;
        EXPECT_EQ(run.output, row.output) << row.reason;
    }
    std::filesystem::create_directories(root + "/system/lumora");
    prefs_test::writeFile(allUsers, "off\n");
    ::chmod(allUsers.c_str(), 0666);
    // Mode 0666 lets others write the all-users file, so its "off" is ignored. The user's own
    // "on", written by the last row, still decides.
    EXPECT_EQ(loginitems({"notices"}).output, "on (your setting, " + own + ")\n")
        << "an all-users file others may write decides nothing";
    // The all-users file belongs to whoever created it. Only when the test runs as root is it
    // root's own, so otherwise the rest is reported and the test returns early.
    if (::geteuid() != 0) {
        std::printf("skipped the all-users setting that counts: it must be root's own\n");
        return;
    }
    ::chmod(allUsers.c_str(), 0644);
    // The same file, now root's and mode 0644, decides: its "off" wins over the user's "on" and is
    // named with its path.
    EXPECT_EQ(loginitems({"notices"}).output, "off (the all-users setting, " + allUsers + ")\n")
        << "root's setting wins over the user's";
}

// Before any record exists, --new lists nothing and still exits 0. An empty JSON array is printed,
// never an error.
TEST_F(LoginItemsNotices, WhatWasNewComesFromTheRecordAlone) {
    ProgramRun run = loginitems({"audit", "--new", "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "[]\n") << "no login has recorded anything yet";

    ::mkdir((root + "/state").c_str(), 0700);
    ::mkdir(stateFolder().c_str(), 0700);
    // A header line, then one tab-separated row per item. Only the row marked fresh appears in the
    // expected output; the row marked seen is left out.
    prefs_test::writeFile(stateFolder() + "/next-login",
                          "lumora-next-login 1\t1700000000\n"
                          "seen\tautostart\tunknown\tx.desktop\t/a/x.desktop\t\t/bin/x\n"
                          "fresh\tsnap\tsnap\tx.desktop\t/a/x.desktop\tfoo\t/bin/x\t-q\n");
    run = loginitems({"audit", "--new"});
    EXPECT_EQ(run.status, 0);
    // Worked from the fresh row: source "snap", name "x.desktop", the command "/bin/x" and its
    // argument "-q" joined by a space, then the file, then the writer "snap" and its detail "foo"
    // joined by a space.
    EXPECT_EQ(run.output, "snap\tx.desktop\t/bin/x -q\t/a/x.desktop\tsnap foo\n");
    run = loginitems({"audit", "--new", "--json"});
    // In JSON the command stays a list of its words, and the writer and its detail are separate
    // keys.
    EXPECT_EQ(run.output, "[\n{\"source\": \"snap\", \"name\": \"x.desktop\", \"file\": "
                          "\"/a/x.desktop\", \"command\": [\"/bin/x\", \"-q\"], \"writer\": "
                          "\"snap\", \"writer_detail\": \"foo\"}\n]\n");

    ::chmod(stateFolder().c_str(), 0777);
    run = loginitems({"audit", "--new"});
    // With the state folder mode 0777, anyone could have written the record. The program exits 1
    // and prints nothing rather than showing it.
    EXPECT_EQ(run.status, 1) << "a record others could have written is not shown";
    EXPECT_EQ(run.output, "");
}

} // namespace
