// The audit of the next login on real folders: which file decides each
// name, how the switches and desktops decide, the portal's and snaps'
// entries, systemd's user units, dpkg's owners, and trees planted to
// mislead or stall a reader.
#include "KernelFaults.h"
#include "PlatformLoginAudit.h"
#include "ScopedVariable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::AuditedThing;
using platform::AuditSource;
using platform::AuditTrigger;
using platform::AuditWriter;
using Words = std::vector<std::string>;

// Fixture whose roots all point into one temporary tree. The home and its config, the two system
// config folders in order, three unit folders in systemd's order with the user's first, a dpkg
// database and a bin folder for command lookup. GNOME is the current desktop, and "app" exists in
// bin so that Exec=app resolves.
class LoginAudit : public ::testing::Test {
protected:
    void SetUp() override {
        roots.user = ::getuid();
        roots.home = tree / "home";
        roots.userConfig = tree / "home/.config";
        // The order decides precedence: a name held in etc/xdg hides the same name in usr/xdg.
        roots.systemConfig = {tree / "etc/xdg", tree / "usr/xdg"};
        roots.unitFolders = {tree / "home/.config/systemd/user", tree / "etc/systemd/user",
                             tree / "usr/lib/systemd/user"};
        roots.packageDatabase = tree / "dpkg";
        roots.desktops = {"GNOME"};
        roots.commandFolders = {tree / "bin"};
        roots.withLists = false;
        program("app");
    }

    // Writes `text` to `relative` under the tree, making its folders.
    std::string write(const std::string& relative, const std::string& text, mode_t mode = 0644) {
        const std::string path = tree / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string link(const std::string& relative, const std::string& target) {
        const std::string path = tree / relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The target is stored as given. It may be relative to the link's folder, absolute inside
        // the tree, or a path outside it such as /etc/passwd.
        std::filesystem::create_symlink(target, path);
        return path;
    }
    std::string program(const std::string& name) {
        return write("bin/" + name, "#!/bin/sh\n", 0755);
    }
    // A minimal application entry. `more` is appended after the Exec line, so its keys add to the
    // entry; the default command is the "app" program SetUp put in bin.
    std::string entry(const std::string& more, const std::string& exec = "app") {
        return "[Desktop Entry]\nType=Application\nName=N\nExec=" + exec + "\n" + more;
    }

    std::vector<AuditedThing> audit() const { return platform::auditNextLogin(roots); }
    // Returns the first audited thing with that exact name, or nullptr. Callers assert non-null
    // before using the result.
    static const AuditedThing* named(const std::vector<AuditedThing>& things,
                                     const std::string& name) {
        for (const AuditedThing& thing : things)
            if (thing.name == name)
                return &thing;
        return nullptr;
    }
    // Problems are matched as whole codes, so "link" does not match a code that merely contains
    // it.
    static bool has(const AuditedThing& thing, const std::string& problem) {
        return std::find(thing.problems.begin(), thing.problems.end(), problem) !=
               thing.problems.end();
    }

    TempFolder tree;
    platform::AuditRoots roots;
};

// Each name is decided by the first folder holding it: the user's, then
// $XDG_CONFIG_DIRS in order; a user's file switching it off hides it.
TEST_F(LoginAudit, TheFirstFolderHoldingANameDecidesIt) {
    const struct {
        const char* name;
        bool user, first, second; // which folders hold it (the user's on, the others too)
        const char* decidedIn;
        bool starts;
        const char* reason;
    } rows[] = {
        {"a.desktop", true, true, true, "home/.config/autostart", false,
         "the user's Hidden copy hides the system's entry"},
        {"b.desktop", false, true, true, "etc/xdg/autostart", true,
         "the first system folder hides the second"},
        {"c.desktop", false, false, true, "usr/xdg/autostart", true,
         "a system entry nobody hides is read"},
        {"d.desktop", true, false, false, "home/.config/autostart", false,
         "the user's own entry, switched off"},
    };
    // All four names are written before one audit. The user's copies always carry Hidden=true and
    // the system copies carry no switch, so the start flag shows which file decided.
    for (const auto& row : rows) {
        if (row.user)
            write(std::string("home/.config/autostart/") + row.name, entry("Hidden=true\n"));
        if (row.first)
            write(std::string("etc/xdg/autostart/") + row.name, entry(""));
        if (row.second)
            write(std::string("usr/xdg/autostart/") + row.name, entry(""));
    }
    const std::vector<AuditedThing> things = audit();
    // One thing per name: the hidden system copies are not listed beside the file that decided.
    ASSERT_EQ(things.size(), 4u);
    for (const auto& row : rows) {
        const AuditedThing* thing = named(things, row.name);
        ASSERT_NE(thing, nullptr) << row.reason;
        EXPECT_EQ(thing->source, AuditSource::autostart) << row.reason;
        // The reported file is the deciding one. For a.desktop that is the user's Hidden copy, not
        // the etc/xdg entry it hides.
        EXPECT_EQ(thing->file, tree / row.decidedIn + "/" + row.name) << row.reason;
        EXPECT_EQ(thing->starts, row.starts) << row.reason;
    }
}

// The runners' reading of an entry, with GNOME the current desktop.
TEST_F(LoginAudit, SwitchesDesktopsAndCommandsDecideAsTheRunnersDo) {
    program("tool");
    const struct {
        const char* text;
        bool starts;
        const char* whyNot; // part of it, when it does not start
        Words command;
        const char* problem; // "" for none
        const char* reason;
    } rows[] = {
        {"Exec=app %U --x\n",
         true,
         "",
         {tree / "bin/app", "--x"},
         "",
         "field codes dropped, a relative command found on PATH"},
        {"Exec=\"tool\" \"two words\"\n",
         true,
         "",
         {"tool", "two words"},
         "",
         "quoted arguments split as the kit splits its own"},
        {"Exec=app\nHidden=true\n", false, "Hidden=true", {"app"}, "", "Hidden"},
        {"Exec=app\nHidden=1\n", false, "Hidden=true", {"app"}, "", "another spelling of Hidden"},
        {"Exec=app\nX-GNOME-Autostart-enabled=false\n",
         false,
         "X-GNOME-Autostart-enabled",
         {"app"},
         "",
         "GNOME's switch"},
        {"Exec=app\nOnlyShowIn=KDE;XFCE;\n",
         false,
         "only shown in KDE;XFCE",
         {"app"},
         "",
         "another desktop's entry"},
        {"Exec=app\nOnlyShowIn=KDE;GNOME;\n", true, "", {"app"}, "", "one of its desktops"},
        {"Exec=app\nNotShowIn=GNOME;\n",
         false,
         "not shown in GNOME",
         {"app"},
         "",
         "kept out of this desktop"},
        {"Exec=app\nTryExec=/nonexistent/x\n",
         false,
         "TryExec",
         {"app"},
         "",
         "TryExec not installed"},
        {"Exec=/nonexistent/evil\n",
         false,
         "is not found",
         {"/nonexistent/evil"},
         "command-missing",
         "a command that does not exist"},
        {"Exec=app\nType=Link\n", false, "Type is Link", {"app"}, "", "not an application"},
        {"Name=no exec\n", false, "no Exec", {}, "", "nothing to run"},
    };
    // Entries are named e0, e1 and so on by row index, and each row supplies its own Exec. The
    // Type=Link row repeats the key after Type=Application, and "Type is Link" in its reason shows
    // the later key wins.
    int n = 0;
    for (const auto& row : rows)
        write("home/.config/autostart/e" + std::to_string(n++) + ".desktop",
              std::string("[Desktop Entry]\nType=Application\n") + row.text);
    const std::vector<AuditedThing> things = audit();
    n = 0;
    for (const auto& row : rows) {
        const AuditedThing* thing = named(things, "e" + std::to_string(n++) + ".desktop");
        ASSERT_NE(thing, nullptr) << row.reason;
        EXPECT_EQ(thing->starts, row.starts) << row.reason;
        // An empty whyNot is found in any string, so rows that start are checked for an empty
        // reason separately below.
        EXPECT_NE(thing->whyNot.find(row.whyNot), std::string::npos)
            << row.reason << ": " << thing->whyNot;
        if (row.starts) {
            EXPECT_EQ(thing->whyNot, "") << row.reason;
        }
        Words expected = row.command;
        // The command is kept as written: row 0 gives the resolved path only to show that the word
        // must be found in bin, then expects the bare "app".
        if (!expected.empty() && expected[0] == tree / "bin/app")
            expected[0] = "app";
        EXPECT_EQ(thing->command, expected) << row.reason;
        if (*row.problem != '\0') {
            EXPECT_TRUE(has(*thing, row.problem)) << row.reason;
        }
        // None of these entries carries a portal, snap or package mark, so none has a known
        // writer.
        EXPECT_EQ(thing->writer, AuditWriter::unknown) << row.reason;
    }
    // e5 is the OnlyShowIn=KDE;XFCE; row. Its list is split on semicolons, and the trailing empty
    // item is dropped.
    const AuditedThing* other = named(things, "e5.desktop");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->onlyShowIn, (Words{"KDE", "XFCE"}));
}

// The portal's entry is known by its key and its shape; the key alone, on
// an entry that runs something else, is a disguise.
TEST_F(LoginAudit, ThePortalsEntriesAreKnownByTheirKeyAndShape) {
    // The flatpak program must exist in bin, or the portal entry would fail as a missing command.
    program("flatpak");
    write("home/.config/autostart/org.example.App.desktop",
          entry("X-Flatpak=org.example.App\n",
                "flatpak run --command=app org.example.App --background"));
    // The same portal key, but Exec runs a shell. The key alone does not make the entry the
    // portal's, so its writer stays unknown and the mismatch is a problem.
    write("home/.config/autostart/updater.desktop",
          entry("X-Flatpak=org.example.App\n", "/bin/sh -c payload"));
    // A well-formed portal entry in a system folder is still read as plain autostart.
    write("etc/xdg/autostart/org.example.Sys.desktop",
          entry("X-Flatpak=org.example.Sys\n", "flatpak run org.example.Sys"));
    const std::vector<AuditedThing> things = audit();
    const AuditedThing* portal = named(things, "org.example.App.desktop");
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(portal->source, AuditSource::portal);
    EXPECT_EQ(portal->writer, AuditWriter::portal);
    EXPECT_EQ(portal->writerName, "org.example.App");
    EXPECT_TRUE(portal->starts) << portal->whyNot;
    EXPECT_EQ(portal->command,
              (Words{"flatpak", "run", "--command=app", "org.example.App", "--background"}));
    const AuditedThing* disguised = named(things, "updater.desktop");
    ASSERT_NE(disguised, nullptr);
    EXPECT_EQ(disguised->writer, AuditWriter::unknown);
    EXPECT_TRUE(has(*disguised, "portal-keys-mismatch"));
    // The portal writes into the user's folder only.
    const AuditedThing* system = named(things, "org.example.Sys.desktop");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->source, AuditSource::autostart);
    EXPECT_EQ(system->writer, AuditWriter::unknown);
}

// A snap's entries are read from the revision "current" names, and only
// when it names one beside it.
TEST_F(LoginAudit, SnapsEntriesAreReadThroughCurrent) {
    write("home/snap/chat/42/.config/autostart/chat.desktop", entry(""));
    // "current" is a relative link to a sibling revision, so this snap's entries are read.
    link("home/snap/chat/current", "42");
    write("elsewhere/.config/autostart/away.desktop", entry(""));
    // An absolute link leading out of the snap's folder: away.desktop must not be read, which the
    // count of one proves.
    link("home/snap/odd/current", tree / "elsewhere");
    const std::vector<AuditedThing> things = audit();
    ASSERT_EQ(things.size(), 1u);
    EXPECT_EQ(things[0].source, AuditSource::snap);
    EXPECT_EQ(things[0].name, "chat.desktop");
    // The file is reported through "current", not through the revision number it names.
    EXPECT_EQ(things[0].file, tree / "home/snap/chat/current/.config/autostart/chat.desktop");
    EXPECT_EQ(things[0].writer, AuditWriter::snap);
    EXPECT_EQ(things[0].writerName, "chat");
    EXPECT_TRUE(things[0].starts) << things[0].whyNot;
}

// The units the session's targets want, each defined by the first folder
// of the search path that holds its name.
TEST_F(LoginAudit, UnitsAreDefinedByTheFirstFolderAndMasksWin) {
    program("sys");
    program("user");
    // The systemd rows share this header and differ only in ExecStart.
    const std::string service = "[Unit]\nDescription=x\n[Service]\nExecStart=";
    const struct {
        const char* unit;
        const char* wantedFrom; // the folder whose target's .wants links it
        const char* userFile;   // the user's definition: "" none, "null" masked
        const char* systemFile; // /usr/lib's: "" none
        bool starts;
        const char* whyNot;
        Words command;
        const char* reason;
    } rows[] = {
        {"plain.service",
         "etc/systemd/user/default.target.wants",
         "",
         "-/bin/sh -c 'a b'",
         true,
         "",
         {"/bin/sh", "-c", "a b"},
         "a system unit enabled for every user"},
        {"masked.service",
         "etc/systemd/user/default.target.wants",
         "null",
         "/bin/sh",
         false,
         "masked by",
         {},
         "the user links it to /dev/null"},
        {"empty.service",
         "etc/systemd/user/default.target.wants",
         "empty",
         "/bin/sh",
         false,
         "masked by the empty",
         {},
         "an empty file masks as well"},
        {"mine.service",
         "etc/systemd/user/default.target.wants",
         "user",
         "sys",
         true,
         "",
         {"user"},
         "the user's unit hides the system's of the same name"},
        {"tpl@one.service",
         "home/.config/systemd/user/default.target.wants",
         "",
         "",
         true,
         "",
         {"/bin/true"},
         "an instance defined by its template"},
        {"gone.service",
         "home/.config/systemd/user/graphical-session.target.wants",
         "",
         "",
         false,
         "no unit file",
         {},
         "enabled, but no file defines it"},
        {"lost.service",
         "etc/systemd/user/default.target.wants",
         "",
         "/nonexistent/x",
         false,
         "is not found",
         {"/nonexistent/x"},
         "a command that does not exist"},
    };
    for (const auto& row : rows) {
        // Every wants link points at the real /usr/lib path, outside the tree. Units are therefore
        // resolved by name through roots.unitFolders, not by the link's target; gone.service,
        // whose link is equally dangling, is the one with no file.
        link(std::string(row.wantedFrom) + "/" + row.unit,
             "/usr/lib/systemd/user/" + std::string(row.unit));
        const std::string user = std::string("home/.config/systemd/user/") + row.unit;
        // Masking rows: a symlink to /dev/null or an empty file in the user's folder. Each still
        // has a system file, so the mask is what hides it.
        if (std::string(row.userFile) == "null")
            link(user, "/dev/null");
        else if (std::string(row.userFile) == "empty")
            write(user, "");
        else if (*row.userFile != '\0')
            write(user, service + row.userFile + "\n");
        if (*row.systemFile != '\0')
            write(std::string("usr/lib/systemd/user/") + row.unit, service + row.systemFile + "\n");
    }
    write("usr/lib/systemd/user/tpl@.service", service + "/bin/true\n");
    const std::vector<AuditedThing> things = audit();
    // One thing per row: the template and the hidden system definitions add nothing.
    ASSERT_EQ(things.size(), std::size(rows));
    // The default target's units come before the graphical session's.
    EXPECT_EQ(things.back().name, "gone.service");
    for (const auto& row : rows) {
        const AuditedThing* thing = named(things, row.unit);
        ASSERT_NE(thing, nullptr) << row.reason;
        EXPECT_EQ(thing->source, AuditSource::systemd) << row.reason;
        // plain's leading "-" is dropped and its single-quoted 'a b' stays one argument. mine
        // keeps the relative "user" as written, found in bin.
        EXPECT_EQ(thing->starts, row.starts) << row.reason << ": " << thing->whyNot;
        EXPECT_NE(thing->whyNot.find(row.whyNot), std::string::npos)
            << row.reason << ": " << thing->whyNot;
        EXPECT_EQ(thing->command, row.command) << row.reason;
        // via is the wants link through which the unit is enabled, not the file that defines it.
        EXPECT_EQ(thing->via, tree / row.wantedFrom + "/" + row.unit) << row.reason;
    }
}

// A socket, timer or path unit enabled into basic.target's sockets.target,
// timers.target or paths.target starts at login too, and what runs is the
// command of the service it starts: its Unit=, else its own name.
TEST_F(LoginAudit, SocketsTimersAndPathsRunTheirServicesCommand) {
    const struct {
        const char* unit;
        const char* target;      // whose .wants links it
        const char* text;        // the unit's own file
        const char* service;     // the service it starts
        const char* serviceText; // "" none, "null" masked by the user
        AuditTrigger trigger;
        bool starts;
        const char* whyNot;
        Words command;
        const char* reason;
    } rows[] = {
        {"tick.timer", "timers.target", "[Timer]\nOnCalendar=daily\n", "tick.service",
         "ExecStart=/bin/true", AuditTrigger::timer, true, "", Words{"/bin/true"},
         "a timer starts the service of its own name"},
        {"other.timer", "timers.target", "[Timer]\nUnit=first.service\nUnit=job.service\n",
         "job.service", "ExecStart=/bin/sh -c 'x y'", AuditTrigger::timer, true, "",
         Words{"/bin/sh", "-c", "x y"}, "Unit= names another service, the last one wins"},
        {"listen.socket", "sockets.target", "[Socket]\nListenStream=%t/listen\n", "listen.service",
         "ExecStart=/bin/true", AuditTrigger::socket, true, "", Words{"/bin/true"},
         "a socket starts its service at the first connection"},
        {"browser.socket", "sockets.target",
         "[Socket]\nListenStream=%t/browser\nService=agent.service\nUnit=no.service\n",
         "agent.service", "ExecStart=/bin/sh", AuditTrigger::socket, true, "", Words{"/bin/sh"},
         "a socket names its service with Service=, not Unit="},
        {"each.socket", "sockets.target", "[Socket]\nListenStream=%t/each\nAccept=yes\n",
         "each@.service", "ExecStart=-/bin/sh", AuditTrigger::socket, true, "", Words{"/bin/sh"},
         "a socket accepting each connection starts its template's instances"},
        {"watch.path", "paths.target", "[Path]\nPathChanged=%h/x\n", "watch.service",
         "ExecStart=/bin/true", AuditTrigger::path, true, "", Words{"/bin/true"},
         "a path unit starts its service when the path changes"},
        {"early.timer", "default.target", "[Timer]\nOnStartupSec=1\n", "early.service",
         "ExecStart=/bin/true", AuditTrigger::timer, true, "", Words{"/bin/true"},
         "a timer wanted by default.target is a timer all the same"},
        {"orphan.timer", "timers.target", "[Timer]\nOnCalendar=daily\n", "orphan.service", "",
         AuditTrigger::timer, false, "no unit file has that name", Words{},
         "a timer whose service no file defines starts nothing"},
        {"muted.socket", "sockets.target", "[Socket]\nListenStream=%t/muted\n", "muted.service",
         "null", AuditTrigger::socket, false, "masked by", Words{},
         "the user masked the service the socket starts"},
        {"lost.path", "paths.target", "[Path]\nPathExists=/x\n", "lost.service",
         "ExecStart=/nonexistent/x", AuditTrigger::path, false, "is not found",
         Words{"/nonexistent/x"}, "the service's command does not exist"},
    };
    for (const auto& row : rows) {
        const std::string unit = write(std::string("usr/lib/systemd/user/") + row.unit, row.text);
        // Each trigger unit is written in usr/lib and enabled from etc/systemd/user by an absolute
        // link into the tree.
        link(std::string("etc/systemd/user/") + row.target + ".wants/" + row.unit, unit);
        const std::string serviceText = row.serviceText;
        // "null" masks the service in the user's folder while a usr/lib definition exists, so the
        // trigger is blocked by the mask alone.
        if (serviceText == "null") {
            link(std::string("home/.config/systemd/user/") + row.service, "/dev/null");
            write(std::string("usr/lib/systemd/user/") + row.service,
                  "[Service]\nExecStart=/bin/true\n");
        } else if (!serviceText.empty()) {
            write(std::string("usr/lib/systemd/user/") + row.service,
                  "[Unit]\nDescription=x\n[Service]\n" + serviceText + "\n");
        }
    }
    program("plain");
    write("usr/lib/systemd/user/plain.service", "[Service]\nExecStart=plain\n");
    // The relative link resolves to a file that does not exist in etc/systemd/user. It still
    // counts, because the name is looked up along the unit folders.
    link("etc/systemd/user/default.target.wants/plain.service", "../plain.service");
    const std::vector<AuditedThing> things = audit();
    ASSERT_EQ(things.size(), std::size(rows) + 1);
    // basic.target's sockets come first, default.target's own units after
    // its timers and paths.
    EXPECT_EQ(things.front().name, "browser.socket");
    // A unit enabled directly has no trigger, unlike early.timer, which is enabled from the same
    // target.
    EXPECT_EQ(named(things, "plain.service")->trigger, AuditTrigger::none);
    for (const auto& row : rows) {
        const AuditedThing* thing = named(things, row.unit);
        ASSERT_NE(thing, nullptr) << row.reason;
        EXPECT_EQ(thing->trigger, row.trigger) << row.reason;
        EXPECT_EQ(thing->starts, row.starts) << row.reason << ": " << thing->whyNot;
        EXPECT_NE(thing->whyNot.find(row.whyNot), std::string::npos)
            << row.reason << ": " << thing->whyNot;
        EXPECT_EQ(thing->command, row.command) << row.reason;
        // file is the trigger's own unit, while command comes from the service it starts: for
        // other.timer, job.service, since the last Unit= line wins.
        EXPECT_EQ(thing->file, tree / "usr/lib/systemd/user/" + row.unit) << row.reason;
        EXPECT_EQ(thing->via, tree / "etc/systemd/user/" + row.target + ".wants/" + row.unit)
            << row.reason;
    }
}

// The autostart generator's unit of an entry is that entry started another
// way: the entry's line stands for it. Other units in a generator folder,
// and a user's own unit of such a name, are listed.
TEST_F(LoginAudit, AGeneratedUnitOfAnEntryIsNotListedTwice) {
    const std::string late = tree / "run/generator.late";
    // The generator folder is both searched for units and known as a generator's, and only then is
    // the app-…@autostart naming recognized.
    roots.unitFolders.push_back(late);
    roots.generatorFolders = {late};
    write("home/.config/autostart/foo.desktop", entry(""));
    const struct {
        const char* unit;
        const char* definedIn;
        bool listed;
        const char* reason;
    } rows[] = {
        {"app-foo@autostart.service", "run/generator.late", false,
         "the generator's unit of the entry foo.desktop"},
        {"app-gone@autostart.service", "run/generator.late", false,
         "made of an entry since removed: the next generator run makes it no more"},
        {"helper.service", "run/generator.late", true, "another generator's unit"},
        {"app-bar@autostart.service", "home/.config/systemd/user", true,
         "a user's own unit that only looks like the generator's"},
    };
    for (const auto& row : rows) {
        // Each unit is enabled by a relative link in its own folder's
        // graphical-session.target.wants.
        write(std::string(row.definedIn) + "/" + row.unit, "[Service]\nExecStart=/bin/true\n");
        link(std::string(row.definedIn) + "/graphical-session.target.wants/" + row.unit,
             "../" + std::string(row.unit));
    }
    const std::vector<AuditedThing> things = audit();
    // The entry itself is listed once, and stands for its generated unit.
    ASSERT_NE(named(things, "foo.desktop"), nullptr);
    for (const auto& row : rows)
        EXPECT_EQ(named(things, row.unit) != nullptr, row.listed) << row.reason;
}

// The session's roots: systemd's whole user unit search path in its own
// order, the folders under $XDG_RUNTIME_DIR only when it is set, and the
// generator folders known as such.
TEST(LoginAuditRoots, TheUnitSearchPathIsSystemdsInItsOrder) {
    // HOME and the XDG variables are set for the whole test; each row then sets or unsets only
    // XDG_RUNTIME_DIR.
    ScopedVariable home("HOME", std::string("/h"));
    ScopedVariable config("XDG_CONFIG_HOME", std::string("/h/cfg"));
    ScopedVariable configDirs("XDG_CONFIG_DIRS", std::string("/xc1:/xc2"));
    ScopedVariable data("XDG_DATA_HOME", std::string("/h/data"));
    ScopedVariable dataDirs("XDG_DATA_DIRS", std::string("/xd1:/xd2"));
    const struct {
        std::optional<std::string> runtime;
        Words folders;
        Words generators;
        const char* reason;
    } rows[] = {
        {std::string("/r"),
         {"/h/cfg/systemd/user.control", "/r/systemd/user.control", "/r/systemd/transient",
          "/r/systemd/generator.early", "/h/cfg/systemd/user", "/xc1/systemd/user",
          "/xc2/systemd/user", "/etc/systemd/user", "/r/systemd/user", "/run/systemd/user",
          "/r/systemd/generator", "/h/data/systemd/user", "/xd1/systemd/user", "/xd2/systemd/user",
          "/usr/local/lib/systemd/user", "/usr/lib/systemd/user", "/r/systemd/generator.late"},
         {"/r/systemd/generator.early", "/r/systemd/generator", "/r/systemd/generator.late"},
         "a session with a runtime folder: every folder of the path"},
        {std::nullopt,
         {"/h/cfg/systemd/user.control", "/h/cfg/systemd/user", "/xc1/systemd/user",
          "/xc2/systemd/user", "/etc/systemd/user", "/run/systemd/user", "/h/data/systemd/user",
          "/xd1/systemd/user", "/xd2/systemd/user", "/usr/local/lib/systemd/user",
          "/usr/lib/systemd/user"},
         {},
         "no runtime folder: none of the folders under it"},
    };
    for (const auto& row : rows) {
        // nullopt unsets the variable, which drops all six runtime folders from the path and
        // leaves no generator folders.
        ScopedVariable runtime("XDG_RUNTIME_DIR", row.runtime);
        const platform::AuditRoots roots = platform::auditRootsOfThisSession();
        EXPECT_EQ(roots.unitFolders, row.folders) << row.reason;
        EXPECT_EQ(roots.generatorFolders, row.generators) << row.reason;
    }
}

// dpkg's database names the package of files outside the user's home; a
// file in the home is the user's whatever a list claims.
TEST_F(LoginAudit, PackagesAreFoundForSystemFilesOnly) {
    const std::string known = write("etc/xdg/autostart/known.desktop", entry(""));
    write("etc/xdg/autostart/stranger.desktop", entry(""));
    const std::string mine = write("home/.config/autostart/mine.desktop", entry(""));
    const std::string unit =
        write("usr/lib/systemd/user/svc.service", "[Service]\nExecStart=/bin/sh\n");
    link("etc/systemd/user/default.target.wants/svc.service", unit);
    // The package's own link enabling a unit the user has replaced.
    const std::string agent =
        link("usr/lib/systemd/user/default.target.wants/agent.service", "../agent.service");
    const std::string packaged =
        write("usr/lib/systemd/user/agent.service", "[Service]\nExecStart=/bin/true\n");
    write("home/.config/systemd/user/agent.service", "[Service]\nExecStart=/bin/sh\n");
    // The package name is the list's file name without its architecture suffix, so tool:amd64.list
    // yields "tool". Directory lines such as /. and /etc name no entry.
    write("dpkg/tool:amd64.list", "/.\n/etc\n" + known + "\n" + mine + "\n");
    write("dpkg/daemon.list", unit + "\n" + agent + "\n" + packaged + "\n");
    // The md5sums file also names stranger.desktop, but only .list files are consulted.
    write("dpkg/tool:amd64.md5sums", known + "\n" + tree / "etc/xdg/autostart/stranger.desktop\n");
    const std::vector<AuditedThing> things = audit();
    const struct {
        const char* name;
        AuditWriter writer;
        const char* package;
        const char* reason;
    } rows[] = {
        {"known.desktop", AuditWriter::package, "tool", "listed by tool:amd64.list"},
        {"stranger.desktop", AuditWriter::unknown, "", "no list names it (md5sums do not count)"},
        {"mine.desktop", AuditWriter::unknown, "", "in the user's home: never looked up"},
        {"svc.service", AuditWriter::package, "daemon", "the unit's file is the package's"},
        {"agent.service", AuditWriter::unknown, "",
         "the user's unit of the name, though the package's link enables it"},
    };
    for (const auto& row : rows) {
        const AuditedThing* thing = named(things, row.name);
        ASSERT_NE(thing, nullptr) << row.reason;
        EXPECT_EQ(thing->writer, row.writer) << row.reason;
        if (row.writer == AuditWriter::package) {
            EXPECT_EQ(thing->writerName, row.package) << row.reason;
        }
    }
}

// dpkg ends each run by writing its status file: a file changed after that
// is not as a package left it, whatever a list names, and without a status
// file the lists alone decide.
TEST_F(LoginAudit, AFileChangedAfterDpkgsLastRunIsNoPackages) {
    const std::string known = write("etc/xdg/autostart/known.desktop", entry(""));
    write("dpkg/tool.list", "/.\n" + known + "\n");
    const struct {
        long long statusAge; // seconds before now of the status file's mtime; 0: none
        AuditWriter writer;
        const char* reason;
    } rows[] = {
        {0, AuditWriter::package, "no status file: the lists alone decide"},
        {-86400, AuditWriter::package, "installed before dpkg's last run ended"},
        {86400, AuditWriter::unknown, "changed after dpkg's last run ended"},
    };
    for (const auto& row : rows) {
        // The status file sits beside the dpkg folder the roots name, and the audit reads its
        // mtime from there.
        const std::string status = tree / "status";
        // Removed at the start of each row, so the first row sees no status file at all.
        std::filesystem::remove(status);
        if (row.statusAge != 0) {
            write("status", "Package: tool\n");
            // Both access and modification times are set. A negative age puts the status a day in
            // the future, after known.desktop was written; a positive one puts it a day before, so
            // the file counts as changed since.
            const struct timespec times[2] = {{::time(nullptr) - row.statusAge, 0},
                                              {::time(nullptr) - row.statusAge, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, status.c_str(), times, 0), 0);
        }
        const std::vector<AuditedThing> things = audit();
        const AuditedThing* thing = named(things, "known.desktop");
        ASSERT_NE(thing, nullptr) << row.reason;
        EXPECT_EQ(thing->writer, row.writer) << row.reason;
    }
}

// Files planted to lead the reader out of the folder, stall it, or choke it
// are each one line saying so; the rest of the folder is still read.
TEST_F(LoginAudit, AHostileTreeIsReportedNeverFollowedOrWaitedOn) {
    const std::string folder = "home/.config/autostart/";
    // A link leading out of the tree, to /etc/passwd. It is reported with its target in whyNot and
    // never read.
    link(folder + "out.desktop", "/etc/passwd");
    // A FIFO would block an open until a writer came, so it must be rejected from its type alone.
    ASSERT_EQ(::mkfifo((tree / folder + "fifo.desktop").c_str(), 0644), 0);
    // Mode 0 is unreadable for anyone but root. Under root the file is read and starts, so that
    // row depends on the effective uid.
    write(folder + "locked.desktop", entry(""), 0);
    // kAuditMaxFileBytes of padding plus the entry's own lines puts the file over the limit.
    write(folder + "huge.desktop", entry(std::string(platform::kAuditMaxFileBytes, '#')));
    // A lone 0xE9 byte is not valid UTF-8.
    write(folder + "latin1.desktop", entry("Comment=caf\xE9\n"));
    write(folder + "two\nlines.desktop", entry(""));
    write(folder + "shared.desktop", entry(""), 0666);
    write(folder + "fine.desktop", entry(""));
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        const char* problem;
        // Unread files that a runner might still start (the link, the oversized file and the
        // non-UTF-8 one) are marked runnerMayStart. The FIFO and the mode-0 file are not.
        bool unread, runnerMayStart, starts;
        const char* reason;
    } rows[] = {
        {"out.desktop", "link", true, true, false, "a link out is reported, not followed"},
        {"fifo.desktop", "not-regular", true, false, false, "a FIFO is never opened"},
        {"locked.desktop", root ? "" : "unreadable", !root, false, root,
         "a file without read permission"},
        {"huge.desktop", "too-large", true, true, false, "larger than the reader takes"},
        {"latin1.desktop", "not-utf8", true, true, false, "not UTF-8"},
        {"two\nlines.desktop", "newline-in-name", false, false, true, "a line feed in its name"},
        {"shared.desktop", "writable-by-others", false, false, true, "anyone may rewrite it"},
        {"fine.desktop", "", false, false, true, "the folder's other files are still read"},
    };
    const std::vector<AuditedThing> things = audit();
    // Each hostile file is exactly one thing, and fine.desktop shows that reading went on past
    // them.
    ASSERT_EQ(things.size(), std::size(rows));
    for (const auto& row : rows) {
        const AuditedThing* thing = named(things, row.name);
        ASSERT_NE(thing, nullptr) << row.reason;
        if (*row.problem != '\0') {
            EXPECT_TRUE(has(*thing, row.problem)) << row.reason;
        }
        EXPECT_EQ(thing->unread, row.unread) << row.reason;
        EXPECT_EQ(thing->runnerMayStart, row.runnerMayStart) << row.reason;
        EXPECT_EQ(thing->starts, row.starts) << row.reason << ": " << thing->whyNot;
        if (row.unread) {
            EXPECT_TRUE(thing->command.empty()) << row.reason;
        }
        EXPECT_TRUE(thing->examined) << row.reason;
    }
    EXPECT_NE(named(things, "out.desktop")->whyNot.find("/etc/passwd"), std::string::npos);
}

// An entry dressed in the kit's keys that no list published is a stranger's.
TEST_F(LoginAudit, TheKitsKeysOnAnEntryNoListPublishedAreAProblem) {
    // The name and keys look like the kit's own, but nothing published this entry. It still
    // starts, and the mismatch is reported against an unknown writer.
    write("home/.config/autostart/login-item-App-0123.desktop",
          entry("X-Lumora-LoginItem=/opt/App\nX-Lumora-LoginItemList=user\n", "/bin/sh -c x"));
    const std::vector<AuditedThing> things = audit();
    ASSERT_EQ(things.size(), 1u);
    EXPECT_EQ(things[0].writer, AuditWriter::unknown);
    EXPECT_TRUE(has(things[0], "kit-keys-not-in-list"));
    EXPECT_TRUE(things[0].starts) << things[0].whyNot;
}

// Whichever call of the audit fails, the stranger's entry that starts is
// never lost from sight: it is still reported, or what could not be read is,
// as something a runner may still start.
TEST_F(LoginAudit, NoFailedCallHidesAStrangersStart) {
    // The stranger's entry, with its /bin/sh command and no writer, is what must never vanish from
    // the results.
    write("home/.config/autostart/stranger.desktop", entry("", "/bin/sh -c payload"));
    const std::string known = write("etc/xdg/autostart/known.desktop", entry(""));
    write("dpkg/tool.list", known + "\n");
    write("usr/lib/systemd/user/svc.service", "[Service]\nExecStart=/bin/sh\n");
    link("etc/systemd/user/default.target.wants/svc.service", "/usr/lib/systemd/user/svc.service");
    // True when something that starts, or that a runner may still start, has no known writer.
    auto unclaimed = [](const std::vector<AuditedThing>& things) {
        return std::any_of(things.begin(), things.end(), [](const AuditedThing& thing) {
            return (thing.starts || thing.runnerMayStart) && thing.writer == AuditWriter::unknown;
        });
    };
    std::vector<std::string> calls;
    {
        // A clean audit under KernelFaults records the name of every call. That list drives the
        // loop below.
        KernelFaults counting;
        ASSERT_TRUE(unclaimed(audit()));
        calls = counting.calls();
    }
    // More than ten calls shows the recording actually saw the audit's reads.
    ASSERT_GT(calls.size(), 10u);
    // n counts from 1, as failAt does, so calls[n - 1] names the call that fails in that run.
    for (std::size_t n = 1; n <= calls.size(); ++n) {
        // A release the door fails never reaches the kernel: its descriptor or
        // stream would stay behind in this process, which a real one never does.
        if (calls[n - 1] == "close" || calls[n - 1] == "closedir")
            continue;
        KernelFaults faults;
        // Only the n-th call fails, with EIO. Each run is a fresh audit against the same tree.
        faults.failAt(static_cast<long>(n), EIO);
        const std::vector<AuditedThing> things = audit();
        // The fault must actually land. Otherwise a shorter path through the audit would pass
        // without testing anything.
        ASSERT_TRUE(faults.injected()) << n;
        EXPECT_TRUE(unclaimed(things)) << "call " << n << ": " << faults.calls()[n - 1];
    }
}

// A folder others may write is a problem of every entry in it.
TEST_F(LoginAudit, AFolderOthersMayWriteTaintsItsEntries) {
    write("etc/xdg/autostart/a.desktop", entry(""));
    ::chmod((tree / "etc/xdg/autostart").c_str(), 0777);
    const std::vector<AuditedThing> things = audit();
    ASSERT_EQ(things.size(), 1u);
    EXPECT_TRUE(has(things[0], "folder-writable-by-others"));
}

} // namespace
