// The runs of items in a scratch state folder: what is kept per file, when a
// run counts as alive, and a runs file written by someone else.
#include "PlatformItemRuns.h"
#include "PlatformKernelTesting.h"
#include "PreferencesTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::ItemRun;
using platform::kernel::ScopedKernelEntry;
using platform::kernel::table;

// Fixture over a scratch preferences root. Each test gets its own items folder under root, and the
// runs file lands under root too, as the first test checks. SetUp asserts the mkdir, so a test
// stops at once if the folder cannot be made fresh.
class ItemRuns : public prefs_test::ScratchPreferences {
protected:
    void SetUp() override {
        ScratchPreferences::SetUp();
        items = root + "/items";
        ASSERT_EQ(::mkdir(items.c_str(), 0700), 0);
    }

    // An item file at `name` under the items folder.
    std::string item(const std::string& name) {
        std::string path = items + "/" + name;
        // Only the file's device and inode matter to a run, and runOf reads both by stat. The
        // script line just gives the file some content.
        std::ofstream(path) << "#!/bin/sh\n";
        return path;
    }

    // A run of the file at `path` by the process `pid` with its start time.
    ItemRun runOf(const std::string& path, pid_t pid) {
        // A run names its file by device and inode and its process by pid plus start ticks. That
        // pairing is what lets the later tests tell a hard link from another file, and a reused
        // pid from the recorded process.
        ItemRun run;
        struct stat info;
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        run.path = path;
        run.device = info.st_dev;
        run.inode = info.st_ino;
        run.pid = pid;
        // The start ticks must be readable for a live pid. If they could not be read, startTicks
        // would keep its default, and the aliveness rows below would no longer test reuse.
        EXPECT_TRUE(platform::processStartTicks(pid, run.startTicks));
        run.since = 1700000000;
        // runOfLogin later matches against this login, so every run these helpers build shares it.
        run.login = "login-1";
        return run;
    }

    std::vector<ItemRun> read() {
        std::vector<ItemRun> runs;
        std::string why;
        // A missing runs file must still read as success with no runs, as the first test expects.
        // Only an unreadable file makes this expectation fail.
        EXPECT_TRUE(platform::readItemRuns(runs, &why)) << why;
        return runs;
    }

    // Writes `text` as the runs file with `mode`.
    void plant(const std::string& text, mode_t mode = 0600) {
        // plant makes the state folders itself, because no run may have been recorded yet. The
        // mkdir results are ignored since an earlier row may already have made them.
        const std::string file = platform::itemRunsFile();
        ::mkdir((root + "/state").c_str(), 0700);
        ::mkdir((root + "/state/lumora").c_str(), 0700);
        std::ofstream(file) << text;
        // The mode is set after writing, so it is exactly the row's mode whatever the umask was.
        // The untrusted rows depend on write bits for others, such as 0622.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    }

    std::string items;
};

TEST_F(ItemRuns, KeepsOneRunPerFileWithItsTextWhole) {
    EXPECT_EQ(platform::itemRunsFile(), root + "/state/lumora/runs");
    EXPECT_TRUE(read().empty()) << "no file yet is no run";
    // A tab inside the file name. Tab separates the fields of a runs line (see the line built in
    // the stranger test), so the path must still come back whole.
    const std::string a = item("tab\there");
    const std::string b = item("B");
    ItemRun first = runOf(a, ::getpid());
    // The why text carries a line feed, a backslash and a tab. Unless these are kept inside the
    // field, the file would hold a broken line and read back as something other than two runs.
    first.why = "line\nbreak \\ and tab\t";
    ASSERT_TRUE(platform::recordItemRun(first));
    ASSERT_TRUE(platform::recordItemRun(runOf(b, ::getpid())));
    ItemRun again = runOf(a, ::getpid());
    again.restarts = 3;
    again.gaveUp = true;
    again.why = "gave up";
    ASSERT_TRUE(platform::recordItemRun(again)) << "a second run of A takes the place of the first";
    std::vector<ItemRun> runs = read();
    // Two runs, not three: a second record of the same file replaces the first. The replacement
    // goes after B, so runs[0] is B and runs[1] is the new A.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].path, b);
    EXPECT_EQ(runs[1].path, a);
    EXPECT_EQ(runs[1].restarts, 3);
    EXPECT_TRUE(runs[1].gaveUp);
    EXPECT_EQ(runs[1].why, "gave up");
    EXPECT_EQ(runs[1].login, "login-1");
    struct stat info;
    ASSERT_EQ(::stat(platform::itemRunsFile().c_str(), &info), 0);
    // The runs file is created for its owner alone, whatever the umask.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ItemRuns, ARunIsAliveOnlyWhileItsProcessIsTheSame) {
    const std::string a = item("A");
    // The child waits in pause until the SIGKILL below ends it. That keeps its pid and start ticks
    // stable for the rows.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ItemRun living = runOf(a, child);
    ItemRun reused = living;
    // Same pid, start ticks one higher: this stands for the pid having been reused by another
    // process.
    reused.startTicks += 1;
    ItemRun mine = runOf(a, ::getpid());
    struct Row {
        ItemRun run;
        bool alive;
        const char* reason;
    } rows[] = {
        {living, true, "the process that was recorded"},
        {reused, false, "the same pid with another start time is another process"},
        {mine, true, "any live process, not only a child"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(platform::runIsAlive(row.run), row.alive);
    }
    ASSERT_TRUE(platform::recordItemRun(living));
    ASSERT_EQ(::link(a.c_str(), (items + "/linked").c_str()), 0);
    ItemRun found;
    // The hard link has another path but the same device and inode, so the recorded run is found
    // by the file, not by its name.
    EXPECT_TRUE(platform::aliveRunOf(items + "/linked", found)) << "the same file by another name";
    EXPECT_EQ(found.pid, child);
    // item("Other") creates a new file with an inode of its own, so no recorded run matches it.
    EXPECT_FALSE(platform::aliveRunOf(item("Other"), found)) << "another file has no run";
    ::kill(child, SIGKILL);
    siginfo_t ended;
    // WNOWAIT leaves the child a zombie. The next check shows that an ended process still holding
    // its pid is not counted as running.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(platform::runIsAlive(living)) << "an ended process not yet reaped runs nothing";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(platform::runIsAlive(living)) << "an ended process runs nothing";
    EXPECT_FALSE(platform::aliveRunOf(a, found));
    // The record outlives its process: runOfLogin finds it by file and login even though
    // aliveRunOf no longer does.
    EXPECT_TRUE(platform::runOfLogin(a, "login-1", found)) << "the ended run is still kept";
    EXPECT_FALSE(platform::runOfLogin(a, "login-2", found));
}

TEST_F(ItemRuns, AStrangersFileGivesNoRun) {
    const std::string a = item("A");
    ItemRun mine = runOf(a, ::getpid());
    // A well-formed line of eleven tab-separated fields: the tag, the path, device, inode, pid,
    // start ticks, since, then two counters, an empty why and a login. The row with 2 in the ninth
    // field shows the ninth is gave up.
    const std::string good = "run\t" + a + "\t" + std::to_string(mine.device) + "\t" +
                             std::to_string(mine.inode) + "\t" + std::to_string(::getpid()) + "\t" +
                             std::to_string(mine.startTicks) + "\t1700000000\t0\t0\t\tl\n";
    struct Row {
        std::string text;
        mode_t mode;
        bool readable;
        size_t runs;
        const char* reason;
    } rows[] = {
        {good, 0600, true, 1, "a run as written"},
        {good, 0622, false, 0, "a file others may write decides nothing"},
        {"junk\n\n\t\t\n" + good, 0600, true, 1, "lines that are no run are passed over"},
        {"run\trelative\t1\t2\t3\t4\t5\t0\t0\t\tl\n", 0600, true, 0, "a path that is not absolute"},
        {"run\t/x\t1\t2\t-3\t4\t5\t0\t0\t\tl\n", 0600, true, 0, "a negative pid"},
        {"run\t/x\t1\t2\t0\t4\t5\t0\t0\t\tl\n", 0600, true, 0, "pid 0 names no process"},
        {"run\t/x\t1\t2\t99999999999\t4\t5\t0\t0\t\tl\n", 0600, true, 0, "a pid out of range"},
        {"run\t/x\t1\t2\t3\t4\t5\t0\t2\t\tl\n", 0600, true, 0, "gave up is 0 or 1"},
        {"run\t/x\t1\t2\t3\t4\t5\t0\t0\t\tl\textra\n", 0600, true, 0, "a field too many"},
        {good.substr(0, good.size() - 1), 0600, true, 0, "a torn last line"},
        {std::string(platform::kRunsLimitBytes + 1, '\n'), 0600, false, 0, "an oversized file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // Every row overwrites the same runs file and reapplies its own mode, so no row depends on
        // the one before it.
        plant(row.text, row.mode);
        std::vector<ItemRun> runs;
        std::string why;
        EXPECT_EQ(platform::readItemRuns(runs, &why), row.readable);
        EXPECT_EQ(runs.size(), row.runs);
        if (!row.readable) {
            EXPECT_FALSE(why.empty());
        }
    }
    plant(good, 0622);
    ItemRun found;
    EXPECT_FALSE(platform::aliveRunOf(a, found)) << "a run in an untrusted file is no run";
    // Recording over a file others may write still succeeds. The read that follows expects a
    // readable file, so the new file cannot keep the 0622 mode.
    ASSERT_TRUE(platform::recordItemRun(mine)) << "an untrusted file is started afresh";
    EXPECT_EQ(read().size(), 1u);

    const std::string file = platform::itemRunsFile();
    ASSERT_EQ(::unlink(file.c_str()), 0);
    // The runs file becomes a symlink to a valid runs file elsewhere. Reading must refuse it
    // rather than read the target.
    ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), file.c_str()), 0);
    std::ofstream(root + "/elsewhere") << good;
    std::vector<ItemRun> runs;
    EXPECT_FALSE(platform::readItemRuns(runs)) << "a link is never followed";
    ASSERT_EQ(::unlink(file.c_str()), 0);
    // Opening a FIFO for reading would block until a writer came, so refusing it keeps the reader
    // from stalling.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(platform::readItemRuns(runs)) << "a fifo is not waited on";
    ASSERT_EQ(::unlink(file.c_str()), 0);

    // Opening the state folder to everyone makes recording refuse, and the why names that cause.
    ASSERT_EQ(::chmod((root + "/state/lumora").c_str(), 0777), 0);
    std::string why;
    EXPECT_FALSE(platform::recordItemRun(mine, &why)) << "a folder others may write is not used";
    EXPECT_NE(why.find("not a folder of this user's alone"), std::string::npos) << why;
}

TEST_F(ItemRuns, ARefusedCallClaimsNothing) {
    const std::string a = item("A");
    ItemRun mine = runOf(a, ::getpid());
    ASSERT_TRUE(platform::recordItemRun(mine));
    {
        // Within this block every rename fails with EIO. The record fails, and the file read
        // afterwards still holds only the earlier run, so the new runs reach the file through a
        // rename.
        ScopedKernelEntry refused(table().rename, [](const char*, const char*) {
            errno = EIO;
            return -1;
        });
        ItemRun other = runOf(item("B"), ::getpid());
        std::string why;
        EXPECT_FALSE(platform::recordItemRun(other, &why));
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(read().size(), 1u) << "a refused write leaves the runs as they were";
    {
        // Opens under /proc fail with EACCES while other paths pass through. A run whose process
        // cannot be inspected is reported as not alive rather than guessed to be alive.
        ScopedKernelEntry noProc(table().open, [](const char* path, int flags, mode_t mode) {
            if (std::strncmp(path, "/proc/", 6) == 0) {
                errno = EACCES;
                return -1;
            }
            return ::open(path, flags, mode);
        });
        EXPECT_FALSE(platform::runIsAlive(mine)) << "a run the kit cannot see is not claimed";
    }
    // Once the entry is restored at the end of the block, the same run is alive again.
    EXPECT_TRUE(platform::runIsAlive(mine));
}

} // namespace
