// The notice of what is new at login on real folders: how two logins
// compare, the record kept between them (damaged, planted or refused), the
// setting and who decides it, the line said without a notification server,
// and one notification shown by a real server on a private session bus.
#include "PlatformKernelTesting.h"
#include "PlatformLoginNotice.h"
#include "ScopedVariable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Declared so Spawned can pass the parent's environment on to children.
extern char** environ;

namespace {

using platform::AuditSource;
using platform::AuditWriter;
using platform::NoticedThing;
using Words = std::vector<std::string>;

// A thing with defaults: writer unknown, name "n", source autostart. Each test row changes only
// the field it is about.
NoticedThing thing(const std::string& file, const Words& command,
                   AuditWriter writer = AuditWriter::unknown, const std::string& name = "n",
                   AuditSource source = AuditSource::autostart) {
    NoticedThing made;
    made.source = source;
    made.name = name;
    made.file = file;
    made.command = command;
    made.writer = writer;
    return made;
}

// The whole file as bytes. A missing file yields an empty string, which waitFor relies on while a
// child has not written yet.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates parent folders, truncates, then applies the given mode. Tests depend on exact modes
// because folders and files others may write are refused.
void writeText(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
}

// A thing's identity is its source, file and command. A changed thing therefore counts once as
// added and once as removed, which is why both sizes are checked against the same flag.
TEST(LoginNoticeComparison, ThingsAreKnownBySourceFileAndCommand) {
    const NoticedThing before = thing("/a.desktop", {"/bin/a"});
    struct Row {
        NoticedThing now;
        bool added;
        const char* reason;
    } rows[] = {
        {thing("/a.desktop", {"/bin/a"}), false, "the same thing is not new"},
        {thing("/a.desktop", {"/bin/a"}, AuditWriter::package, "renamed"), false,
         "a new name or writer alone is the same thing"},
        {thing("/a.desktop", {"/bin/a", "--evil"}), true, "a changed command is new"},
        {thing("/b.desktop", {"/bin/a"}), true, "another file is new"},
        {thing("/a.desktop", {"/bin/a"}, AuditWriter::unknown, "n", AuditSource::portal), true,
         "another source is new"},
    };
    for (const Row& row : rows) {
        platform::LoginComparison comparison = platform::compareStarts({before}, {row.now});
        EXPECT_EQ(comparison.added.size(), row.added ? 1u : 0u) << row.reason;
        EXPECT_EQ(comparison.removed.size(), row.added ? 1u : 0u) << row.reason;
    }
}

// Package is the only writer that needs no notice; kit, portal, snap and unknown all do.
TEST(LoginNoticeComparison, OnlyWhatNoPackageWroteIsWorthANotice) {
    struct Row {
        AuditWriter writer;
        bool worth;
        const char* reason;
    } rows[] = {
        {AuditWriter::package, false, "the system's installation wrote it"},
        {AuditWriter::unknown, true, "nobody known wrote it"},
        {AuditWriter::kit, true, "any program of the user can add a login item"},
        {AuditWriter::portal, true, "any sandboxed application can ask the portal"},
        {AuditWriter::snap, true, "a snap writes its own autostart folder"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::worthANotice(thing("/f", {"/c"}, row.writer)), row.worth) << row.reason;
}

// starts appears twice and off has neither flag set. The result keeps input order, drops the twin,
// and keeps unread only because a runner may start it.
TEST(LoginNoticeComparison, OnlyWhatStartsIsKeptOnce) {
    platform::AuditedThing starts, off, unread;
    starts.file = "/s.desktop";
    starts.starts = true;
    off.file = "/off.desktop";
    unread.file = "/unread.desktop";
    unread.runnerMayStart = true;
    const std::vector<NoticedThing> kept = platform::startingThings({starts, off, unread, starts});
    ASSERT_EQ(kept.size(), 2u) << "a switched-off thing does not start; a twin is one thing";
    EXPECT_EQ(kept[0].file, "/s.desktop");
    EXPECT_EQ(kept[1].file, "/unread.desktop") << "an unread thing a runner may start counts";
}

// The file path carries a newline and a forged log prefix, and the name carries markup. The line
// must have neither a newline nor '<'; '<' shows up as the text \x3c.
TEST(LoginNoticeComparison, NamesCannotForgeALineOrCarryMarkup) {
    std::vector<NoticedThing> fresh = {
        thing("/x\nloginwindow-start[1]: forged", {"/c"}, AuditWriter::unknown, "<b>bold</b>&")};
    const std::string line = platform::freshThingsText(fresh, "; ");
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('<'), std::string::npos) << line;
    EXPECT_NE(line.find("\\x3cb\\x3ebold"), std::string::npos) << line;
    EXPECT_NE(line.find("written by unknown"), std::string::npos) << line;
    // kNoticeThingsNamed + 3 copies: only kNoticeThingsNamed are named, and the other 3 are
    // counted in "and 3 more".
    std::vector<NoticedThing> many(platform::kNoticeThingsNamed + 3, fresh[0]);
    EXPECT_NE(platform::freshThingsText(many, "\n").find("and 3 more"), std::string::npos);
}

// A scratch state and configuration, and an autostart folder the audit reads.
class LoginNotice : public ::testing::Test {
protected:
    // All roots point into the scratch tree. bin/app is an executable in the folder given as
    // commandFolders, and each entry's default Exec names it.
    void SetUp() override {
        roots.user = ::getuid();
        roots.home = tree / "home";
        roots.userConfig = tree / "home/.config";
        roots.systemConfig = {tree / "etc/xdg"};
        roots.commandFolders = {tree / "bin"};
        roots.withLists = false;
        writeText(tree / "bin/app", "#!/bin/sh\n", 0755);
        std::filesystem::create_directories(tree / "home/.config/autostart");
    }

    // Writes a minimal desktop entry into the user's autostart folder and returns its path. Tests
    // compare what is said and recorded against that path.
    std::string entry(const std::string& name, const std::string& exec = "app") {
        const std::string file = tree / ("home/.config/autostart/" + name + ".desktop");
        writeText(file,
                  "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n");
        return file;
    }

    // Clears said before each run, so said holds only this run's lines.
    platform::LoginNoticeOutcome notice() {
        said.clear();
        return platform::noticeNewAtLogin(roots,
                                          [&](const std::string& line) { said.push_back(line); });
    }

    // Fails the test, showing the reason, when the record cannot be read.
    platform::NoticeRecord record() {
        platform::NoticeRecord read;
        std::string why;
        EXPECT_TRUE(platform::readNoticeRecord(read, &why)) << why;
        return read;
    }

    // tree must be declared before the ScopedVariables because their initializers use it, and
    // members are built in declaration order.
    TempFolder tree;
    platform::AuditRoots roots;
    // The record and the user's setting live under tree/state; the setting file is
    // tree/state/lumora/notices.
    ScopedVariable state{"XDG_STATE_HOME", tree / "state"};
    ScopedVariable systemConfig{"XDG_CONFIG_DIRS", tree / "etc/xdg"};
    // No session bus: the notice is said as a line.
    ScopedVariable bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tree / "no-bus")};
    Words said;
};

// The first run only records a baseline. Later runs say only things absent from the last record,
// and the things said are stored as fresh.
TEST_F(LoginNotice, FirstLoginRecordsThenOnlyNewThingsAreSaid) {
    entry("old");
    platform::LoginNoticeOutcome first = notice();
    EXPECT_EQ(first.state, platform::LoginNoticeOutcome::baseline);
    EXPECT_TRUE(said.empty()) << "a first use brings no flood";
    EXPECT_EQ(record().seen.size(), 1u);

    EXPECT_EQ(notice().state, platform::LoginNoticeOutcome::nothingNew) << "the same starts";
    EXPECT_TRUE(said.empty());

    const std::string fresh = entry("fresh");
    platform::LoginNoticeOutcome next = notice();
    EXPECT_EQ(next.state, platform::LoginNoticeOutcome::line);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("new at login: fresh.desktop (" + fresh + ", written by unknown)", 0),
              0u)
        << said[0];
    ASSERT_EQ(record().fresh.size(), 1u) << "what was new is recorded";
    EXPECT_EQ(record().fresh[0].file, fresh);

    // A removed entry leaves nothing to say and empties fresh.
    std::filesystem::remove(fresh);
    EXPECT_EQ(notice().state, platform::LoginNoticeOutcome::nothingNew) << "a removal is not news";
    EXPECT_TRUE(record().fresh.empty());
}

TEST_F(LoginNotice, SwitchedOffItIsRecordedButNotSaid) {
    // Records a baseline first, so the entry written after it counts as new.
    notice();
    std::string why;
    ASSERT_TRUE(platform::setUserNotices(false, &why)) << why;
    entry("quiet");
    EXPECT_EQ(notice().state, platform::LoginNoticeOutcome::off);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(record().fresh.size(), 1u);
}

// The default is on, decided byDefault. A user setting in a folder others may write is ignored, so
// notices read as on again at 0777.
TEST_F(LoginNotice, TheSettingAndWhoDecidedIt) {
    const std::string allUsers = tree / "etc/xdg/lumora/notices";
    EXPECT_TRUE(platform::noticeSetting().on);
    EXPECT_EQ(platform::noticeSetting().decider, platform::NoticeSetting::byDefault);
    std::string why;
    ASSERT_TRUE(platform::setUserNotices(false, &why)) << why;
    EXPECT_FALSE(platform::noticeSetting().on);
    EXPECT_EQ(platform::noticeSetting().decider, platform::NoticeSetting::user);
    EXPECT_EQ(platform::noticeSetting().file, tree / "state/lumora/notices");
    ::chmod((tree / "state/lumora").c_str(), 0777);
    EXPECT_TRUE(platform::noticeSetting().on) << "a setting others could have written";
    ::chmod((tree / "state/lumora").c_str(), 0700);
    ASSERT_TRUE(platform::setUserNotices(true, &why)) << why;
    EXPECT_TRUE(platform::noticeSetting().on);

    // An all-users file at 0666 decides nothing, and its path shows up in ignored. The case where
    // it does decide needs a root-owned file, so non-root runs stop here.
    writeText(allUsers, "off\n", 0666);
    platform::NoticeSetting planted = platform::noticeSetting();
    EXPECT_TRUE(planted.on) << "a file others may write decides nothing";
    EXPECT_NE(planted.ignored.find(allUsers), std::string::npos) << planted.ignored;
    if (::geteuid() != 0) {
        std::printf("skipped the all-users setting that counts: it must be root's own\n");
        return;
    }
    ::chmod(allUsers.c_str(), 0644);
    platform::NoticeSetting admin = platform::noticeSetting();
    EXPECT_FALSE(admin.on) << "root's all-users setting switches notices off over the user's";
    EXPECT_EQ(admin.decider, platform::NoticeSetting::allUsers);
    EXPECT_EQ(admin.file, allUsers);
}

TEST_F(LoginNotice, ADamagedOrPlantedRecordIsNeverTrusted) {
    entry("one");
    notice();
    // whole is a valid record that sees the one entry "one". Each row writes a damaged variant in
    // its place.
    const std::string file = platform::noticeRecordFile();
    const std::string whole = readAll(file);
    struct Row {
        std::string text;
        bool exists;
        size_t seen;
        const char* reason;
    } rows[] = {
        {"", false, 0, "an empty record is none"},
        {"garbage\nseen\tautostart\tunknown\tn\t/f\t\t/c\n", false, 0, "no header: no record"},
        {whole + "seen\tautostart\tunknown\tn\t/torn", true, 1, "a torn last line is left out"},
        {whole + "seen\tmartian\tunknown\tn\t/f\t\t/c\n", true, 1, "an unknown source is skipped"},
        {whole + "seen\ttoo\tfew\n", true, 1, "a short line is skipped"},
    };
    for (const Row& row : rows) {
        writeText(file, row.text, 0600);
        platform::NoticeRecord read = record();
        EXPECT_EQ(read.exists, row.exists) << row.reason;
        EXPECT_EQ(read.seen.size(), row.seen) << row.reason;
    }

    // The record path becomes a link to a copy of a good record. Reading must refuse it and give a
    // reason, and a run then says one line.
    std::filesystem::remove(file);
    writeText(tree / "elsewhere", whole);
    std::filesystem::create_symlink(tree / "elsewhere", file);
    platform::NoticeRecord linked;
    std::string why;
    EXPECT_FALSE(platform::readNoticeRecord(linked, &why)) << "a link is never followed";
    EXPECT_FALSE(why.empty());
    notice();
    EXPECT_EQ(said.size(), 1u) << "an unreadable record is said once";

    ::chmod((tree / "state/lumora").c_str(), 0777);
    EXPECT_FALSE(platform::readNoticeRecord(linked, &why))
        << "a record others could have written may hide what they planted";
    EXPECT_FALSE(platform::writeNoticeRecord(platform::NoticeRecord(), &why))
        << "a folder others may write is never written into";
    EXPECT_NE(why.find("not a folder of this user's alone"), std::string::npos) << why;
}

// Tabs, newlines, a literal backslash sequence, an argument with a space, an empty argument and a
// non-ASCII name must all survive a write and a read. The file must end up at mode 0600.
TEST_F(LoginNotice, RoundTripKeepsAwkwardTextWhole) {
    platform::NoticeRecord written;
    written.time = 1700000000;
    written.seen = {thing("/tab\there\nline \\x41", {"/bin/a", "two words", ""}, AuditWriter::kit,
                          "\xc3\xa9", AuditSource::list)};
    written.fresh = written.seen;
    std::string why;
    ASSERT_TRUE(platform::writeNoticeRecord(written, &why)) << why;
    platform::NoticeRecord read = record();
    EXPECT_TRUE(read.exists);
    EXPECT_EQ(read.time, 1700000000);
    ASSERT_EQ(read.seen.size(), 1u);
    ASSERT_EQ(read.fresh.size(), 1u);
    EXPECT_TRUE(platform::sameThing(read.seen[0], written.seen[0]));
    EXPECT_EQ(read.seen[0].name, "\xc3\xa9");
    EXPECT_EQ(read.seen[0].writer, AuditWriter::kit);
    struct stat info;
    ASSERT_EQ(::stat(platform::noticeRecordFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LoginNotice, ARefusedWriteKeepsTheOldRecordAndSaysWhy) {
    entry("kept");
    notice();
    const std::string before = readAll(platform::noticeRecordFile());
    entry("new");
    {
        // Only rename fails, with ENOSPC, while the run still reaches the notice itself.
        platform::kernel::ScopedKernelEntry failing(platform::kernel::table().rename,
                                                    [](const char*, const char*) {
                                                        errno = ENOSPC;
                                                        return -1;
                                                    });
        notice();
    }
    // The file is byte-for-byte as before the run, even though "new" was added since.
    EXPECT_EQ(readAll(platform::noticeRecordFile()), before) << "the old record stays whole";
    ASSERT_EQ(said.size(), 2u) << "the refusal, then the notice itself";
    EXPECT_NE(said[0].find("cannot keep what starts at login"), std::string::npos) << said[0];
    EXPECT_EQ(said[1].rfind("new at login: new.desktop", 0), 0u) << said[1];
}

// A process of a test, ended and reaped when the test ends.
class Spawned {
public:
    // argv and environment are copied into owned strings because posix_spawn takes non-const char
    // pointers. The extra variables come before the inherited ones. stdout goes to a file created
    // 0600 and stderr to /dev/null. args[0] is used as a path, so callers give absolute paths. If
    // spawning fails, pid_ is -1 and running() is false.
    Spawned(const Words& argv, const std::string& output, const Words& environment = {}) {
        std::vector<char*> args, env;
        std::vector<std::string> copies = argv;
        for (std::string& arg : copies)
            args.push_back(&arg[0]);
        args.push_back(nullptr);
        std::vector<std::string> variables = environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            variables.push_back(*entry);
        for (std::string& variable : variables)
            env.push_back(&variable[0]);
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // SIGTERM, then waitpid, so no child outlives or lingers after the test.
    ~Spawned() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// The first line of `file` once it holds `part`, waiting at most 10 s.
std::string waitFor(const std::string& file, const std::string& part) {
    // 200 tries of 50 ms each, about 10 s. It returns the whole text, and after the last try
    // whatever is there, so callers check for what they waited for themselves.
    for (int tries = 0; tries < 200; ++tries) {
        std::string text = readAll(file);
        if (text.find(part) != std::string::npos)
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return readAll(file);
}

bool executable(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

TEST(LoginNoticeDesktop, ARealServerShowsTheNoticeAndNoServerIsStarted) {
    const std::string server = "/usr/lib/notification-daemon/notification-daemon";
    for (const std::string& program :
         {std::string("/usr/bin/dbus-daemon"), std::string("/usr/bin/dbus-monitor"),
          std::string("/usr/bin/Xvfb"), server})
        if (!executable(program)) {
            std::printf("skipped: %s is not installed\n", program.c_str());
            GTEST_SKIP() << program << " is not installed";
        }
    // The bus can activate a Notifications service whose Exec only creates a marker file. If the
    // marker exists afterwards, sending the notice started a server.
    TempFolder scratch;
    // A session bus that could start a notification server on demand: one
    // that runs a program leaving a mark.
    writeText(scratch / "activated", "#!/bin/sh\n: > '" + scratch / "started-on-demand" + "'\n",
              0755);
    writeText(scratch / "services/org.freedesktop.Notifications.service",
              "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" + scratch / "activated" +
                  "\n");
    writeText(scratch / "bus.conf",
              "<busconfig><type>session</type><listen>unix:dir=" + scratch.path() +
                  "</listen><auth>EXTERNAL</auth><servicedir>" + scratch / "services" +
                  "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                  "</policy></busconfig>\n");
    // --print-address=1 writes the bus address to stdout, which Spawned sends to the address file.
    Spawned daemon({"/usr/bin/dbus-daemon", "--config-file=" + scratch / "bus.conf", "--nofork",
                    "--print-address=1"},
                   scratch / "address");
    ASSERT_TRUE(daemon.running());
    std::string address = waitFor(scratch / "address", "\n");
    ASSERT_NE(address.find('\n'), std::string::npos) << "the bus gave no address";
    // Keeps only the first line, the address.
    address.erase(address.find('\n'));
    ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", address);

    std::string why;
    EXPECT_EQ(platform::sendDesktopNotice("New at login", "body", &why),
              platform::NoticeDelivery::noServer)
        << "nobody owns the name yet";
    EXPECT_EQ(why, "no notification server is running");
    EXPECT_FALSE(std::filesystem::exists(scratch / "started-on-demand"))
        << "a login never starts a notification server";

    // -displayfd 1 makes Xvfb print its display number on stdout, and the notification server is
    // given DISPLAY=:<number>.
    Spawned display({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp"}, scratch / "display");
    std::string number = waitFor(scratch / "display", "\n");
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display";
    number.erase(number.find('\n'));
    // Records Notify calls on the bus so the fields sent can be checked.
    Spawned monitor({"/usr/bin/dbus-monitor", "--address", address,
                     "interface='org.freedesktop.Notifications',member='Notify'"},
                    scratch / "monitor");
    Spawned notifications({server}, scratch / "server", {"DISPLAY=:" + number});
    platform::NoticeDelivery delivery = platform::NoticeDelivery::noServer;
    // Up to 100 tries, 100 ms apart, while the server starts and takes the name.
    for (int tries = 0; tries < 100 && delivery == platform::NoticeDelivery::noServer; ++tries) {
        delivery = platform::sendDesktopNotice("New at login", "planted.desktop (unknown)", &why);
        if (delivery == platform::NoticeDelivery::noServer)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(delivery, platform::NoticeDelivery::desktop) << why;
    const std::string seen = waitFor(scratch / "monitor", "planted.desktop (unknown)");
    // The monitor must show the sent fields: "Login items" alongside the summary and the body.
    EXPECT_NE(seen.find("string \"Login items\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("string \"New at login\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("string \"planted.desktop (unknown)\""), std::string::npos) << seen;
}

} // namespace
