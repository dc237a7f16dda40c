// The history of the last logins in a scratch state folder: what it keeps,
// its bounds, the text that crosses it, and which event says most of an item.
#include "PlatformKernelTesting.h"
#include "PlatformLoginHistory.h"
#include "PreferencesTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::LoginEvent;
using platform::kernel::ScopedKernelEntry;
using platform::kernel::table;

// A write that stops part of the way, as one does on a full disk: half the
// bytes are written, and the next write is refused.
ssize_t halfWrite(int fd, const void* buffer, size_t count) {
    // The flag is static, so it flips on every call and is never reset: the first call writes
    // half, the second is refused, the third writes half again. A call asking for fewer than 2
    // bytes is refused whichever way the flag stands.
    static bool refuse = false;
    refuse = !refuse;
    if (!refuse || count < 2) {
        errno = ENOSPC;
        return -1;
    }
    // count / 2 rounds down: a 9-byte write puts 4 bytes on disk and reports 4, so the caller sees
    // a short write rather than an error.
    return ::write(fd, buffer, count / 2);
}

// Each test gets the scratch folder `root` from ScratchPreferences; the history file is expected
// under it, at root + "/state/lumora/logins".
class LoginHistory : public prefs_test::ScratchPreferences {
protected:
    // Every event shares the same time, pid 42 and how-text, so two events differ only in kind,
    // login, path and reason. Tests that need another pid or status change the returned copy.
    LoginEvent event(LoginEvent::Kind kind, const std::string& login, const std::string& path,
                     const std::string& reason = "") {
        LoginEvent e;
        e.kind = kind;
        e.login = login;
        e.time = 1700000000;
        e.pid = 42;
        e.how = "loginwindow-start";
        e.path = path;
        e.reason = reason;
        return e;
    }

    // A failed read is a non-fatal failure that prints `why`; the vector is returned anyway, so
    // the test goes on with whatever the read left in it.
    std::vector<platform::RecordedLogin> read() {
        std::vector<platform::RecordedLogin> logins;
        std::string why;
        EXPECT_TRUE(platform::readLoginHistory(logins, &why)) << why;
        return logins;
    }
};

TEST_F(LoginHistory, KeepsTheLastLoginsAndTheirTextWhole) {
    EXPECT_EQ(platform::loginHistoryFile(), root + "/state/lumora/logins");
    // A missing history file must read as success with no logins, not as an error.
    EXPECT_TRUE(read().empty()) << "no history yet is no login";
    // The path carries a tab and a line feed, the characters that separate fields and lines in the
    // history's text, plus a literal backslash sequence and non-ASCII bytes. All of them must come
    // back byte for byte.
    const std::string awkward = "/items/tab\there\nline \\x41 \xc3\xa9";
    // Seven logins of two events each. The oldest kept is login-3 and the newest login-7, so the
    // checks below hold only while kLoginsKept is 5.
    for (int login = 1; login <= 7; ++login) {
        std::string id = "login-" + std::to_string(login);
        ASSERT_TRUE(platform::appendLoginEvents(
            {event(LoginEvent::started, id, awkward),
             event(LoginEvent::skipped, id, "/items/Gone", "not found\tat all")}));
    }
    std::vector<platform::RecordedLogin> logins = read();
    ASSERT_EQ(logins.size(), platform::kLoginsKept);
    EXPECT_EQ(logins.front().login, "login-3") << "the oldest went first";
    EXPECT_EQ(logins.back().login, "login-7");
    ASSERT_EQ(logins.back().events.size(), 2u);
    EXPECT_EQ(logins.back().events[0].path, awkward);
    // The reason also holds a tab, and it must survive the trip just as the path does.
    EXPECT_EQ(logins.back().events[1].reason, "not found\tat all");
    struct stat info;
    ASSERT_EQ(::stat(platform::loginHistoryFile().c_str(), &info), 0);
    // Only the owner may read or write the history: mode bits 0600, whatever the umask.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LoginHistory, StaysWithinItsSizeEvenForOneHugeLogin) {
    std::vector<LoginEvent> many;
    // One login of 4000 events, each path about 111 bytes (7 + 100 + up to 4 digits), over 440 KB
    // of paths alone, far more than one file of the limit's size is meant to hold.
    for (int i = 0; i < 4000; ++i)
        many.push_back(event(LoginEvent::skipped, "big",
                             "/items/" + std::string(100, 'x') + std::to_string(i), "skipped"));
    ASSERT_TRUE(platform::appendLoginEvents(many));
    // A small login after the huge one must survive whatever trimming keeps the file within
    // kHistoryLimitBytes.
    ASSERT_TRUE(platform::appendLoginEvents({event(LoginEvent::started, "next", "/items/A")}));
    struct stat info;
    ASSERT_EQ(::stat(platform::loginHistoryFile().c_str(), &info), 0);
    EXPECT_LE(static_cast<size_t>(info.st_size), platform::kHistoryLimitBytes);
    std::vector<platform::RecordedLogin> logins = read();
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.back().login, "next") << "the newest login is always kept";
}

// For each path, lastLoginEvent picks the one event of the last login that says most about it, and
// lastLoginWait the wait that came before it, if any.
TEST_F(LoginHistory, TheEventThatSaysMostOfTheLastLogin) {
    const std::string a = "/items/A";
    // The first login's exit of A must not count: only the second, later login is looked at.
    ASSERT_TRUE(platform::appendLoginEvents({event(LoginEvent::exited, "first", a)}));
    std::vector<LoginEvent> second = {
        event(LoginEvent::skipped, "second", a, "started earlier in this login session"),
        event(LoginEvent::started, "second", a),
        event(LoginEvent::failed, "second", "/items/B", "not launchable"),
    };
    second.push_back(event(LoginEvent::exited, "second", "/items/C"));
    // A wait status holds the exit code in bits 8 to 15, so 3 << 8 (768) reads as "exited 3".
    second.back().status = 3 << 8; // exit status 3
    second.push_back(event(LoginEvent::exited, "second", "/items/D"));
    // A wait status of 9 has the signal number in its low bits and no exit code, so it reads as
    // "killed by signal 9".
    second.back().status = 9; // SIGKILL
    second.push_back(event(LoginEvent::waited, "second", "/items/W", "waited 2 s for its delay"));
    second.push_back(event(LoginEvent::started, "second", "/items/W"));
    second.push_back(event(LoginEvent::waited, "second", "/items/V", "waited 9 s for its delay"));
    second.push_back(
        event(LoginEvent::skipped, "second", "/items/V", "started earlier in this login session"));
    // pid 43 differs from the other events' 42: this skip comes from a second runner in the same
    // login, and it must not outweigh V's wait.
    second.back().pid = 43; // a second runner
    second.push_back(event(LoginEvent::waited, "second", "/items/S", "waited 2 s for its delay"));
    second.push_back(event(LoginEvent::skipped, "second", "/items/S",
                           "after its wait: switched off with loginitems disable"));
    ASSERT_TRUE(platform::appendLoginEvents(second));
    std::vector<platform::RecordedLogin> logins = read();
    struct Row {
        const char* path;
        const char* words; // null: not seen at the last login
        const char* why;
        const char* wait = nullptr; // what it waited for, null: nothing
    } rows[] = {
        {"/items/A", "started", "a start says more than the skip of a second runner"},
        {"/items/B", "failed", "could not be started"},
        {"/items/C", "exited 3", "its exit status"},
        {"/items/D", "killed by signal 9", "the signal that ended it"},
        {"/items/E", nullptr, "only the last login counts, and E was not in it"},
        {"/items/W", "started", "its start after the wait", "waited 2 s for its delay"},
        {"/items/V", "waited", "a wait the login ended, over a second runner's skip",
         "waited 9 s for its delay"},
        {"/items/S", "skipped", "the start that waited looked again and did not start it",
         "waited 2 s for its delay"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Null on either side becomes the text "nothing", so one EXPECT_EQ covers both a wait and
        // its absence.
        const LoginEvent* wait = platform::lastLoginWait(logins, row.path);
        EXPECT_EQ(wait == nullptr ? std::string("nothing") : wait->reason,
                  row.wait == nullptr ? "nothing" : row.wait);
        const LoginEvent* found = platform::lastLoginEvent(logins, row.path);
        if (row.words == nullptr) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(platform::shortWords(*found), row.words);
    }
}

TEST_F(LoginHistory, TornAndForeignLinesAreSkipped) {
    ASSERT_TRUE(platform::appendLoginEvents({event(LoginEvent::started, "one", "/items/A")}));
    {
        std::ofstream history(platform::loginHistoryFile(), std::ios::app);
        // A whole line has eight tab-separated fields, with the kind first, the login second and
        // the path seventh. Each line written here breaks one rule: too few fields, an empty
        // login, an unknown kind, and no closing line feed.
        history << "foreign line without fields\n"
                << "started\t\t1\t2\t-1\tentry\t/items/NoLogin\t\n"
                << "unknown\tone\t1\t2\t-1\tentry\t/items/Kind\t\n"
                << "started\tone\t1\t2\t-1\tentry\t/items/Torn"; // no line feed yet
    }
    struct Row {
        const char* path;
        bool seen;
        const char* why;
    } rows[] = {
        {"/items/A", true, "a whole event"},
        {"/items/NoLogin", false, "an event of no login"},
        {"/items/Kind", false, "a kind no writer writes"},
        {"/items/Torn", false, "a line its writer has not ended"},
    };
    std::vector<platform::RecordedLogin> logins = read();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(platform::lastLoginEvent(logins, row.path) != nullptr, row.seen);
    }
    // The writer must not glue its new line onto the torn tail it finds, or "/items/B" would be
    // read as part of a broken line.
    ASSERT_TRUE(platform::appendLoginEvents({event(LoginEvent::started, "one", "/items/B")}));
    logins = read();
    EXPECT_NE(platform::lastLoginEvent(logins, "/items/B"), nullptr)
        << "an append after a torn line is read whole";
}

// A full disk: an append that fails part of the way leaves no torn line,
// and one that a writer of another kind left torn is cut off before the next
// append, which needs no room for a second copy of the history.
TEST_F(LoginHistory, AppendsAfterAFailedWriteAreReadWhole) {
    // A whole first line, so each row starts from a history that holds something.
    ASSERT_TRUE(platform::appendLoginEvents({event(LoginEvent::started, "one", "/items/A")}));
    struct Row {
        bool tornOnDisk; // a torn line is already there
        bool failWrite;  // the append's own write stops part of the way
        const char* item;
        const char* why;
    } rows[] = {
        {true, false, "/items/B", "a torn tail from an earlier failed append is cut off first"},
        {false, true, "/items/Lost", "a write refused part of the way is cut back"},
    };
    const std::string file = platform::loginHistoryFile();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Row one leaves a line with no line feed, as an append cut short by another writer would.
        if (row.tornOnDisk)
            std::ofstream(file, std::ios::app) << "started\tone\t1\t2\t-1\tentry\t/items/To";
        {
            // No room for a rewritten copy: the temporary file cannot be made.
            ScopedKernelEntry full(table().mkostemp, [](char*, int) {
                errno = ENOSPC;
                return -1;
            });
            // Only the second row cuts its own write short; the first keeps the real write.
            ScopedKernelEntry partly(table().write, row.failWrite ? halfWrite : ::write);
            // The append reports success exactly when its own write went through whole.
            EXPECT_EQ(platform::appendLoginEvents({event(LoginEvent::started, "one", row.item)}),
                      !row.failWrite);
        }
        // This append runs with the real mkostemp and write again, and must succeed in both rows.
        ASSERT_TRUE(platform::appendLoginEvents({event(LoginEvent::started, "one", "/items/C")}));
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        // No piece of the torn line written above may be left in the file.
        EXPECT_EQ(text.find("/items/To"), std::string::npos) << text;
        std::vector<platform::RecordedLogin> logins = read();
        EXPECT_NE(platform::lastLoginEvent(logins, "/items/C"), nullptr) << text;
        // The item of row one is found; the half-written item of row two is not.
        EXPECT_EQ(platform::lastLoginEvent(logins, row.item) != nullptr, !row.failWrite) << text;
        // "/items/Lo" is the start of "/items/Lost", so any half of that line that stayed would
        // match here.
        EXPECT_EQ(text.find("/items/Lo"), std::string::npos) << "no half line is left";
    }
}

// The login's identity: one file per session in the user's own runtime
// folder, never one in a folder the record of started items would refuse,
// else the session within this boot.
TEST_F(LoginHistory, TheLoginsIdentityFollowsTheSession) {
    // logind knows no session for the process, so the identity has to come from XDG_SESSION_ID and
    // the runtime folder.
    ScopedKernelEntry noLogind(table().sd_pid_get_session, [](pid_t, char**) { return -ENODATA; });
    const std::string runtime = root + "/runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    struct Row {
        const char* session; // XDG_SESSION_ID (null: unset)
        mode_t folderMode;
        const char* file; // the identity's file in the folder (null: none)
        const char* why;
    } rows[] = {
        {"5", 0700, "lumora-login.5", "one file per session"},
        {nullptr, 0777, nullptr, "a folder others may write holds no identity"},
        {nullptr, 0700, "lumora-login", "without a session the folder keeps the login's"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_EQ(::chmod(runtime.c_str(), row.folderMode), 0);
        if (row.session != nullptr)
            ::setenv("XDG_SESSION_ID", row.session, 1);
        else
            ::unsetenv("XDG_SESSION_ID");
        const std::string login = platform::loginIdentity();
        EXPECT_FALSE(login.empty());
        // Asking twice gives the same identity: the file made by the first call is what the second
        // call reads.
        EXPECT_EQ(platform::loginIdentity(), login) << "every start of one login agrees";
        // The plain "lumora-login" file exists only in the row without a session and with a
        // private folder. The 0777 row makes no file at all, and the session row makes
        // "lumora-login.5" instead.
        EXPECT_EQ(prefs_test::exists(runtime + "/lumora-login"),
                  row.file != nullptr && std::string(row.file) == "lumora-login");
        if (row.file != nullptr) {
            EXPECT_TRUE(prefs_test::exists(runtime + "/" + row.file));
        }
    }
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_SESSION_ID", "6", 1);
    // Session 6 in the same folder gets a file of its own beside the one of session 5.
    platform::loginIdentity();
    EXPECT_TRUE(prefs_test::exists(runtime + "/lumora-login.6"))
        << "two sessions in one folder are two logins, each with its own file";
    ::unsetenv("XDG_RUNTIME_DIR");
    // With no runtime folder there is no file to read, yet sessions 5 and 6 still get different
    // identities.
    const std::string six = platform::loginIdentity();
    ::setenv("XDG_SESSION_ID", "5", 1);
    EXPECT_NE(platform::loginIdentity(), six)
        << "without a runtime folder the boot and the session still name the login";
    ::unsetenv("XDG_SESSION_ID");
}

// Whether a login still goes on: what ends the supervision of kept-alive
// items at logout.
TEST_F(LoginHistory, ALoginGoesOnUntilItsSessionOrItsFileGoes) {
    ::unsetenv("XDG_SESSION_ID");
    const std::string runtime = root + "/runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The lambdas below capture nothing, so the state they answer from lives in a static that each
    // row sets before asking.
    static std::string sessionState;
    // With sessionState empty the process is outside logind; otherwise it belongs to session "c7".
    ScopedKernelEntry logind(table().sd_pid_get_session, [](pid_t, char** session) {
        if (sessionState.empty())
            return -ENODATA;
        *session = ::strdup("c7");
        return 0;
    });
    // "gone" makes logind answer that no such session exists; any other text is given back as the
    // session's state.
    ScopedKernelEntry state(table().sd_session_get_state, [](const char*, char** answer) {
        if (sessionState == "gone")
            return -ENXIO;
        *answer = ::strdup(sessionState.c_str());
        return 0;
    });
    struct Row {
        const char* session; // logind's state ("" outside logind, "gone": no such session)
        const char* file;    // what the login's file holds (null: removed)
        bool goesOn;
        const char* why;
    } rows[] = {
        {"", "same", true, "outside logind the file names the login"},
        {"", nullptr, false, "the file removed (the runtime folder goes at logout)"},
        {"", "other", false, "a new login's file"},
        {"active", "same", true, "an active session"},
        {"closing", "same", false, "a session being closed"},
        {"gone", "same", false, "a session logind no longer knows"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        sessionState = row.session;
        // Outside logind the identity file has no suffix; inside, it carries the session's name
        // "c7".
        const std::string file =
            runtime + (sessionState.empty() ? "/lumora-login" : "/lumora-login.c7");
        ::unlink(file.c_str());
        // The row then changes the file behind the identity's back: it removes it, or puts another
        // login's contents in it.
        const std::string login = platform::loginIdentity();
        if (row.file == nullptr)
            ASSERT_EQ(::unlink(file.c_str()), 0);
        else if (std::string(row.file) == "other")
            std::ofstream(file, std::ios::trunc) << "1-2\n";
        // The login goes on only if its file still names it and, inside logind, the session is
        // active. Closing, unknown, or a removed or foreign file each end it.
        EXPECT_EQ(platform::loginGoesOn(login), row.goesOn) << login;
        // loginGoesOn must only look: where the row removed the file, it must still be gone.
        EXPECT_EQ(row.file == nullptr, !prefs_test::exists(file)) << "asking makes no file";
    }
    sessionState = "";
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(LoginHistory, AnEventOfNowCarriesTheClocksTime) {
    // The time is taken before the call, so an event stamped with the clock cannot carry an
    // earlier time.
    const long long before = static_cast<long long>(::time(nullptr));
    LoginEvent now = platform::loginEventNow(LoginEvent::failed, "l", "entry", "/items/A", 7, "r");
    EXPECT_GE(now.time, before);
    EXPECT_EQ(now.kind, LoginEvent::failed);
    EXPECT_EQ(now.pid, 7);
    EXPECT_EQ(now.reason, "r");
}

TEST_F(LoginHistory, AFolderOthersMayWriteIsNotUsed) {
    ASSERT_EQ(::mkdir((root + "/state").c_str(), 0700), 0);
    // mkdir's mode is masked by the umask, so the chmod below is what makes the folder writable by
    // others for sure.
    ASSERT_EQ(::mkdir((root + "/state/lumora").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((root + "/state/lumora").c_str(), 0777), 0);
    std::string why;
    // The append refuses such a folder, says why, and creates no history file in it.
    EXPECT_FALSE(platform::appendLoginEvents({event(LoginEvent::started, "x", "/a")}, &why));
    EXPECT_NE(why.find("not a folder of this user's alone"), std::string::npos) << why;
    EXPECT_FALSE(prefs_test::exists(root + "/state/lumora/logins"));
}

TEST_F(LoginHistory, EarlyExitsOfChildrenAreRecordedWithTheirStatus) {
    platform::LoginExitWatch watch;
    // Two children that exit at once with codes 3 and 0; each is registered with the watch after
    // the fork.
    for (int code : {3, 0}) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // _exit ends the child without running atexit handlers or the test framework's teardown,
        // which belong to the parent.
        if (child == 0)
            ::_exit(code);
        watch.started(child, "/items/exit" + std::to_string(code), "loginwindow-start", "w");
    }
    // watch() is expected to collect both early exits and record them before it returns, all under
    // one login.
    watch.watch();
    std::vector<platform::RecordedLogin> logins = read();
    ASSERT_EQ(logins.size(), 1u);
    const LoginEvent* three = platform::lastLoginEvent(logins, "/items/exit3");
    const LoginEvent* zero = platform::lastLoginEvent(logins, "/items/exit0");
    ASSERT_NE(three, nullptr);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(platform::shortWords(*three), "exited 3");
    // A clean exit is recorded too, as "exited 0", not dropped.
    EXPECT_EQ(platform::shortWords(*zero), "exited 0");
}

} // namespace
