// One login item's autostart entry: its file name and identity, the Exec
// through the starter as dex and systemd's generator read it, the starter
// paths refused, the user's keys kept when the kit rewrites its own, and the
// reader on the files users, desktops and other programs write.
#include "PlatformDesktopEntryTesting.h"
#include "RunProgram.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace entries = platform::loginitems;
using Keys = std::map<std::string, std::string>;

// The checks that use this generator are skipped when it is not executable at this path.
const char kGenerator[] = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";

// "Installed" here means executable by this process, as access(X_OK) reports.
bool installed(const std::string& program) {
    return ::access(program.c_str(), X_OK) == 0;
}

// Says once per program that a check is skipped.
bool usable(const std::string& program, const char* package) {
    if (installed(program))
        return true;
    // Keyed by program path and static, so each missing program is reported once per process and
    // not once per test.
    static std::map<std::string, bool> said;
    if (!said[program])
        std::printf("%s is not installed (package %s): not checked\n", program.c_str(), package);
    said[program] = true;
    return false;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes `bytes` at `path`, making the folders above it.
void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    // Searching from index 1 skips the root slash, and each ancestor is made in turn. For
    // "/a/b/c.desktop" that is "/a", then "/a/b". mkdir failures such as EEXIST are ignored.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    // The temporary ofstream is flushed and closed at the end of this statement, so the chmod
    // below applies to the written bytes.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    // readdir order is unspecified, so callers use the result as a set. Names starting with "."
    // are skipped, "." and ".." included.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// When parseEntry fails, the current test fails but still gets whatever keys were filled.
Keys keysOf(const std::string& bytes) {
    Keys keys;
    EXPECT_TRUE(entries::parseEntry(bytes, keys));
    return keys;
}

std::vector<std::string> execOf(const Keys& keys) {
    std::vector<std::string> arguments;
    auto exec = keys.find("Exec");
    // A missing Exec, or one splitExec cannot split, fails the test and returns the arguments
    // gathered so far, possibly none.
    EXPECT_TRUE(exec != keys.end() && entries::splitExec(exec->second, arguments));
    return arguments;
}

// A starter that logs the arguments it was started with, one a line, each
// start ended by "--".
void writeLoggingStarter(const std::string& starter, const std::string& log) {
    // The script appends $0, each argument and a closing "--" to the log, one per line. The log
    // path sits inside single quotes, so it must hold no single quote.
    writeFile(starter, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" -- >>'" + log + "'\n", 0755);
}

// The starts logged, each as its arguments.
std::vector<std::vector<std::string>> startsIn(const std::string& log) {
    // The list starts with one empty start. Each "--" opens a new one, so the last is always empty
    // and is popped. For example, "a\nb\n--\n" gives {{a,b},{}}, then {{a,b}}. An empty log gives
    // {{}}, then {}.
    std::vector<std::vector<std::string>> starts(1);
    std::istringstream lines(readFile(log));
    for (std::string line; std::getline(lines, line);)
        if (line == "--")
            starts.emplace_back();
        else
            starts.back().push_back(line);
    starts.pop_back();
    return starts;
}

// dex over the autostart folder `folder`: the starts it made.
std::vector<std::vector<std::string>> dexStarts(const std::string& folder, const std::string& log) {
    ::unlink(log.c_str());
    // The log was just removed, so only this run's starts are read back. A non-zero exit fails the
    // test and shows dex's output.
    ProgramRun run = runProgram("/usr/bin/dex", {"-a", "-w", "-s", folder});
    EXPECT_EQ(run.status, 0) << run.output;
    return startsIn(log);
}

// systemd's generator over $XDG_CONFIG_HOME `config`: the ExecStart of each
// unit, by the entry file it came from.
std::map<std::string, std::string> generatedExecStarts(const std::string& config,
                                                       const std::string& out) {
    ::mkdir(out.c_str(), 0755);
    // env points XDG_CONFIG_HOME at the test's config and XDG_CONFIG_DIRS at a folder that does
    // not exist, so only the test's entries become units. The generator's three output folders are
    // all `out`.
    ProgramRun run = runProgram("/usr/bin/env",
                                {"XDG_CONFIG_HOME=" + config, "XDG_CONFIG_DIRS=" + config + "/none",
                                 kGenerator, out, out, out});
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, std::string> starts;
    // From each unit, the last component of SourcePath names the entry file, and ExecStart's value
    // after its 10-character prefix is kept. Units without SourcePath are dropped.
    for (const std::string& name : namesIn(out)) {
        std::string unit = readFile(out + "/" + name), source, start;
        std::istringstream lines(unit);
        for (std::string line; std::getline(lines, line);) {
            // rfind with position 0 can only match at the start, so this is a starts-with test.
            if (line.rfind("SourcePath=", 0) == 0)
                source = line.substr(line.rfind('/') + 1);
            if (line.rfind("ExecStart=", 0) == 0)
                start = line.substr(10);
        }
        if (!source.empty())
            starts[source] = start;
    }
    return starts;
}

// The arguments of a unit's ExecStart as systemd reads them: its prefixes
// left out, split on blanks, quotes and backslash escapes undone.
std::vector<std::string> systemdArguments(const std::string& execStart) {
    std::vector<std::string> arguments;
    // Leading prefix characters are skipped. A string made only of prefixes gives npos, so the
    // loop never runs and the list is empty.
    size_t i = execStart.find_first_not_of(":-@+!");
    std::string current;
    char quote = 0;
    bool started = false;
    for (; i < execStart.size(); i++) {
        char c = execStart[i];
        // Escapes work inside quotes too. \xHH decodes two hex digits, so "a\x20b" gives "a b". \n
        // and \t give control characters, and any other escaped character is taken as is. A
        // backslash at the very end is kept as a plain character.
        if (c == '\\' && i + 1 < execStart.size()) {
            char next = execStart[++i];
            if (next == 'x' && i + 2 < execStart.size()) {
                current += static_cast<char>(std::stoi(execStart.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                current += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            }
            started = true;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
            // started is set at an opening quote, so "" yields an empty argument rather than
            // nothing.
            started = true;
        } else if (quote == 0 && (c == ' ' || c == '\t')) {
            // Only blanks outside quotes split arguments, and runs of blanks add nothing because
            // started is false. `"/s t"  --item x` gives {"/s t", "--item", "x"}.
            if (started)
                arguments.push_back(current);
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments.push_back(current);
    return arguments;
}

// What desktop-file-validate says of `file`; "" when clean or not installed.
std::string validate(const std::string& file) {
    if (!usable("/usr/bin/desktop-file-validate", "desktop-file-utils"))
        return "";
    ProgramRun run = runProgram("/usr/bin/desktop-file-validate", {file});
    // Any output, even with exit 0, is reported, because callers expect "".
    return run.status == 0 && run.output.empty() ? "" : "invalid: " + run.output;
}

TEST(DesktopEntry, AnIdentityIsRecognisedOnlyAsItemIdSpellsIt) {
    const std::string path = "/opt/Lumora/LumoraDaemon", id = entries::itemId(path);
    std::string upper = id;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string id;
        bool matches;
        const char* why;
    } cases[] = {
        {id, true, "the identity of the path"},
        {entries::itemId("/opt/Lumora/Other"), false, "the identity of another path"},
        {upper, false, "upper case is not how identities are written"},
        {id.substr(0, 31), false, "one digit short"},
        {id + "0", false, "one digit more"},
        {path, false, "the path itself is no identity"},
        {"", false, "nothing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entries::isItemIdOf(c.id, path), c.matches) << c.why;
}

TEST(DesktopEntry, EveryItemPathGetsAnEntryThatStartsItThroughTheStarter) {
    const struct {
        std::string path;
        std::string namePart; // of the file name
        const char* why;
    } cases[] = {
        {"/opt/Lumora/LumoraDaemon", "LumoraDaemon", "the plain case"},
        {"/opt/with space/Lumora Daemon", "Lumora_Daemon", "a space"},
        {"/opt/x/trailing ", "trailing_", "a trailing space, which runners trim"},
        {"/opt/it's/it's", "it_s", "a quote"},
        {"/opt/a=b/a=b", "a_b", "an equals sign"},
        {"/opt/back\\slash/b\\s", "b_s", "a backslash"},
        {"/opt/100%/p%d", "p_d", "a percent sign"},
        {"/opt/dq\"/q\"", "q_", "a double quote"},
        {"/opt/$HOME/$x`y`", "_x_y_", "dollar and backticks"},
        {"/opt/new\nline/n\tl", "n_l", "control characters"},
        {"/opt/caf\xc3\xa9/caf\xc3\xa9", "caf__", "UTF-8, which the store does not keep"},
        {"/opt/" + std::string(100, 'a'), std::string(64, 'a'), "a long name is cut"},
        {"/", "item", "no name at all"},
    };
    TempFolder root;
    const std::string starter = root / "libexec/loginwindow-start", log = root / "starts.log";
    const std::string folder = root / "config/autostart";
    writeLoggingStarter(starter, log);
    std::map<std::string, std::string> idOfFile;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string id = entries::itemId(c.path);
        // Whatever bytes the path holds, its id is 32 lowercase hex digits.
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        const std::string name = entries::entryFileName(c.path);
        // The name part is the last path component, with each unsafe byte turned into "_" and cut
        // to 64 characters, or "item" when there is none. The two bytes of "é" become "__". For
        // example, "/opt/with space/Lumora Daemon" gives "login-item-Lumora_Daemon-<id>.desktop".
        EXPECT_EQ(name, "login-item-" + c.namePart + "-" + id + ".desktop");
        // With no existing text, renderEntry writes a new entry from the path, the list name and
        // the starter.
        std::string bytes = entries::renderEntry({c.path, "user", starter});
        Keys keys = keysOf(bytes);
        EXPECT_EQ(keys[entries::kPathKey], c.path) << "the entry's own key names its item";
        EXPECT_EQ(keys[entries::kIdKey], id);
        EXPECT_EQ(keys[entries::kListKey], "user");
        // Exec carries the starter, "--item" and the id, never the item's path, so the path's
        // characters never reach Exec.
        EXPECT_EQ(execOf(keys), (std::vector<std::string>{starter, "--item", id}));
        EXPECT_EQ(keys["TryExec"], starter);
        EXPECT_EQ(entries::entryStyle(keys), entries::EntryStyle::starter);
        // Every row writes into the same folder, so dex and the generator below see all the rows
        // at once.
        writeFile(folder + "/" + name, bytes, 0600);
        EXPECT_EQ(validate(folder + "/" + name), "");
        idOfFile[name] = id;
    }
    // Two paths that legacyEntryFileName maps to one name must get distinct names from
    // entryFileName.
    EXPECT_NE(entries::entryFileName("/opt/rtc/b86d/app"),
              entries::entryFileName("/opt/rtc/6dee0/app"))
        << "these two collide in the earlier version's names";
    EXPECT_EQ(entries::legacyEntryFileName("/opt/rtc/b86d/app"),
              entries::legacyEntryFileName("/opt/rtc/6dee0/app"));

    // The runner checks are optional and are skipped when the runner is not installed.
    if (usable("/usr/bin/dex", "dex")) {
        auto starts = dexStarts(folder, log);
        EXPECT_EQ(starts.size(), std::size(cases)) << "dex starts every entry once";
        for (const auto& start : starts)
            EXPECT_TRUE(start.size() == 3 && start[0] == starter && start[1] == "--item")
                << ::testing::PrintToString(start);
    }
    if (usable(kGenerator, "systemd")) {
        auto units = generatedExecStarts(root / "config", root / "units");
        EXPECT_EQ(units.size(), std::size(cases)) << "one unit per entry";
        // Units are keyed by entry file name, so idOfFile maps each unit back to the id its entry
        // was rendered with.
        for (const auto& unit : units)
            EXPECT_EQ(systemdArguments(unit.second),
                      (std::vector<std::string>{starter, "--item", idOfFile[unit.first]}))
                << unit.first << ": " << unit.second;
    }
}

TEST(DesktopEntry, TheStarterPathIsOneEveryRunnerReadsOrTheEntryIsRefused) {
    const struct {
        std::string starter; // under the test's folder, unless absolute or relative by itself
        const char* refusal; // part of the reason, or "" when accepted
        bool tryExec;
        const char* why;
    } cases[] = {
        {"/libexec/loginwindow-start", "", true, "the plain case"},
        {"/kit dir/libexec/loginwindow-start", "", true, "a space, in quotes"},
        {"/kit/libexec/loginwindow-start ", "", false, "runners trim a trailing space of TryExec"},
        {"/kit's/loginwindow-start", "", true, "a quote is read right inside double quotes"},
        {"/a=b/loginwindow-start", "", true, "so is an equals sign"},
        {"/k;&|<>()*?#~[]{}!/start", "", true, "reserved characters of Exec, in quotes"},
        {"/caf\xc3\xa9/loginwindow-start", "", true, "UTF-8"},
        {"/back\\slash/start", "\"\\\"", false, "dex keeps the escape, systemd fails"},
        {"/100%/start", "\"%\"", false, "systemd looks for the program before undoing %%"},
        {"/dq\"/start", "\"\"\"", false, "dex keeps the escape"},
        {"/$HOME/start", "\"$\"", false, "dex keeps the escape"},
        {"/back`tick/start", "\"`\"", false, "dex keeps the escape"},
        {"/new\nline/start", "control character", false, "a value is one line"},
        {"/tab\t/start", "control character", false, "a tab too"},
        {"/caf\xe9/start", "not UTF-8", false, "an entry is UTF-8"},
        {"libexec/loginwindow-start", "not absolute", false, "a relative path"},
    };
    TempFolder root;
    const std::string path = "/opt/Lumora/LumoraDaemon", id = entries::itemId(path);
    const std::string log = root / "starts.log";
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        row++;
        // Rows starting with "/" are placed under the temporary root. The relative row stays
        // relative so it can be refused.
        std::string starter = c.starter[0] == '/' ? root.path() + c.starter : c.starter;
        // starterRefusal returns "" for an acceptable starter and a reason otherwise. Refused rows
        // only check that the reason holds the row's text.
        std::string refusal = entries::starterRefusal(starter);
        if (*c.refusal != '\0') {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            continue;
        }
        EXPECT_EQ(refusal, "");
        // A starter with a trailing space is accepted but gets no TryExec, because runners would
        // trim that space from TryExec.
        EXPECT_EQ(entries::starterFitsTryExec(starter), c.tryExec);
        Keys keys = keysOf(entries::renderEntry({path, "user", starter}));
        EXPECT_EQ(execOf(keys), (std::vector<std::string>{starter, "--item", id}));
        EXPECT_EQ(keys.count("TryExec"), c.tryExec ? 1u : 0u);
        if (c.tryExec) {
            EXPECT_EQ(keys["TryExec"], starter);
        }

        // What the runners make of it, the starter being there.
        writeLoggingStarter(starter, log);
        // Each row gets its own config folder, so the runners see only that row's entry.
        const std::string config = root / ("config" + std::to_string(row));
        const std::string file = config + "/autostart/" + entries::entryFileName(path);
        writeFile(file, entries::renderEntry({path, "user", starter}));
        if (usable("/usr/bin/dex", "dex")) {
            EXPECT_EQ(dexStarts(config + "/autostart", log),
                      (std::vector<std::vector<std::string>>{{starter, "--item", id}}));
        }
        if (usable(kGenerator, "systemd")) {
            auto units = generatedExecStarts(config, config + "/units");
            std::string unit = units[entries::entryFileName(path)];
            EXPECT_EQ(systemdArguments(unit), (std::vector<std::string>{starter, "--item", id}))
                << unit;
        }
    }
}

// The kit's key lines of the entry of /opt/App by /usr/libexec/start, in the
// order a new entry holds them.
std::string kitLines(const std::string& end = "\n") {
    // `end` lets the same expected lines be built with "\r\n" for CRLF files.
    const std::string id = entries::itemId("/opt/App");
    return "Type=Application" + end + "Name=App" + end + "Comment=Login item /opt/App" + end +
           "Exec=\"/usr/libexec/start\" --item " + id + end + "TryExec=/usr/libexec/start" + end +
           "Terminal=false" + end + "X-Lumora-LoginItem=/opt/App" + end +
           "X-Lumora-LoginItemList=user" + end + "X-Lumora-LoginItem-Id=" + id + end;
}

TEST(DesktopEntry, RenderingRewritesOnlyTheKitsKeysAndKeepsEveryOtherLine) {
    const std::string id = entries::itemId("/opt/App");
    const struct {
        std::string existing;
        std::string expected;
        const char* why;
    } cases[] = {
        {"", "[Desktop Entry]\n" + kitLines(), "a new entry"},
        {"[Desktop Entry]\nType=Application\nName=App\nComment=Login item /opt/App\n"
         "Exec=/usr/bin/env LOGIN_ITEM_HIDDEN=1 /opt/App\nTryExec=/opt/App\nTerminal=false\n"
         "X-Lumora-LoginItem=/opt/App\nX-Lumora-LoginItemList=user\nHidden=true\n",
         "[Desktop Entry]\nType=Application\nName=App\nComment=Login item /opt/App\n"
         "Exec=\"/usr/libexec/start\" --item " +
             id +
             "\nTryExec=/usr/libexec/start\n"
             "Terminal=false\nX-Lumora-LoginItem=/opt/"
             "App\nX-Lumora-LoginItemList=user\nHidden=true\n"
             "X-Lumora-LoginItem-Id=" +
             id + "\n",
         "the earlier version's entry, switched off: Exec through the starter, Hidden kept"},
        {"# mine\n[Desktop Entry]\n" + kitLines() +
             "X-GNOME-Autostart-Delay=10\nOnlyShowIn=GNOME;\nName[de]=Anwendung\n"
             "\n[Desktop Action Quit]\nName=Quit\nExec=app --quit\n",
         "", "keys, comments and groups the user added: unchanged"},
        {"[Desktop Entry]\r\nName=Old\r\nX-GNOME-Autostart-enabled=false\r\n",
         "[Desktop Entry]\r\nName=App\r\nX-GNOME-Autostart-enabled=false\r\nType=Application\r\n"
         "Comment=Login item /opt/App\r\nExec=\"/usr/libexec/start\" --item " +
             id +
             "\r\n"
             "TryExec=/usr/libexec/start\r\nTerminal=false\r\nX-Lumora-LoginItem=/opt/App\r\n"
             "X-Lumora-LoginItemList=user\r\nX-Lumora-LoginItem-Id=" +
             id + "\r\n",
         "CRLF lines stay CRLF; missing keys follow the group's last key"},
        {"[Desktop Entry]\n  Name = Old\nExec=a\nExec=b\nX-Lumora-Gone=1\n[Other]\nExec=c\n"
         "[Desktop Entry]\nName=Again\nHidden=true",
         "[Desktop Entry]\nName=App\nExec=\"/usr/libexec/start\" --item " + id +
             "\n"
             "Type=Application\nComment=Login item /opt/App\nTryExec=/usr/libexec/start\n"
             "Terminal=false\nX-Lumora-LoginItem=/opt/App\nX-Lumora-LoginItemList=user\n"
             "X-Lumora-LoginItem-Id=" +
             id + "\n[Other]\nExec=c\n[Desktop Entry]\nHidden=true",
         "repeats and unknown kit keys go; another group's keys and a last line stay"},
        {"[Other]\nA=1\n", "[Desktop Entry]\n" + kitLines(), "no entry group: a new entry"},
        {std::string("[Desktop Entry]\nName=x") + '\0' + "y\n", "[Desktop Entry]\n" + kitLines(),
         "a NUL byte: no entry"},
    };
    // Every row renders the same item, list and starter, so only the existing text varies.
    const entries::EntryContent content{"/opt/App", "user", "/usr/libexec/start"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string rendered = entries::renderEntry(content, c.existing);
        // An empty expectation means the existing text must come back byte for byte.
        EXPECT_EQ(rendered, c.expected.empty() ? c.existing : c.expected);
        // Rendering the result again must change nothing, so an unchanged item rewrites its file
        // with the same bytes.
        EXPECT_EQ(entries::renderEntry(content, rendered), rendered)
            << "an unchanged entry renders to the same bytes";
    }
    // Another starter (the kit moved) rewrites Exec and TryExec in place, and
    // one ending with a space leaves TryExec out.
    std::string moved = entries::renderEntry({"/opt/App", "user", "/opt/kit/start "},
                                             "[Desktop Entry]\n" + kitLines());
    // A starter ending in a space still appears in Exec, split back whole, while TryExec is
    // dropped.
    Keys keys = keysOf(moved);
    EXPECT_EQ(execOf(keys), (std::vector<std::string>{"/opt/kit/start ", "--item", id}));
    EXPECT_EQ(keys.count("TryExec"), 0u);
}

TEST(DesktopEntry, TheReaderDecidesAsTheRunnersDo) {
    const std::string id = entries::itemId("/opt/App");
    const struct {
        std::string bytes;
        std::map<std::string, std::string> expected; // keys that must read so ("<none>": absent)
        bool hidden, gnomeOff;
        entries::EntryStyle style;
        const char* why;
    } cases[] = {
        {"[Desktop Entry]\r\nHidden=true\r\nX-Lumora-LoginItem=/opt/App\r\n",
         {{"Hidden", "true"}, {"X-Lumora-LoginItem", "/opt/App"}},
         true,
         false,
         entries::EntryStyle::direct,
         "CRLF; no Exec through the starter"},
        {"  [Desktop Entry]  \n\tHidden \t=  True \nName[de]=A\n",
         {{"Name", "<none>"}},
         true,
         false,
         entries::EntryStyle::foreign,
         "blanks around; a boolean's case; a locale key"},
        {"[Desktop Entry]\nHidden=true\nHidden=false\n",
         {{"Hidden", "false"}},
         false,
         false,
         entries::EntryStyle::foreign,
         "a repeated key: the last counts"},
        {"[Desktop Entry]\nHidden=false\n[Other]\nHidden=true\n[Desktop Entry]\n"
         "X-GNOME-Autostart-enabled=0\n",
         {{"Hidden", "false"}},
         false,
         true,
         entries::EntryStyle::foreign,
         "a repeated header continues the group; another group does not count"},
        {"[Desktop Entry]\nX-Lumora-LoginItem=/opt/App\\s\nExec=\"/s\" --item " + id + "\n",
         {{"X-Lumora-LoginItem", "/opt/App "}},
         false,
         false,
         entries::EntryStyle::direct,
         "the identity of another path: not this item's entry"},
        {"[Desktop Entry]\nX-Lumora-LoginItem = /opt/App\nExec= \"/s t\"  --item  " + id + "\n",
         {{"Exec", "\"/s t\"  --item  " + id}},
         false,
         false,
         entries::EntryStyle::starter,
         "through the starter, however spaced"},
        {"[Desktop Entry]\nnot a key\n=value\n[broken\nExec=\"open\n",
         {{"Exec", "\"open"}},
         false,
         false,
         entries::EntryStyle::foreign,
         "lines that say nothing are passed over"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Keys keys = keysOf(c.bytes);
        for (const auto& key : c.expected)
            EXPECT_EQ(keys.count(key.first) ? keys[key.first] : "<none>", key.second) << key.first;
        // The rows show "True" counting as true and "0" in X-GNOME-Autostart-enabled counting as
        // off. Only the Desktop Entry group is read, and a repeated key takes its last value.
        EXPECT_EQ(entries::switchesOf(keys).hidden, c.hidden);
        EXPECT_EQ(entries::switchesOf(keys).gnomeOff, c.gnomeOff);
        EXPECT_EQ(entries::entryStyle(keys), c.style);
    }
    Keys none;
    // parseEntry refuses text that holds a NUL byte or has no Desktop Entry group.
    EXPECT_FALSE(entries::parseEntry("[Desktop Entry]\nHidden=true\n" + std::string(1, '\0'), none))
        << "a NUL byte";
    EXPECT_FALSE(entries::parseEntry("Hidden=true\n[Other]\n", none)) << "no entry group";
}

TEST(DesktopEntry, SwitchingAnEntryOffAndOnChangesThatKeyAlone) {
    const std::string existing = "[Desktop Entry]\nName=A\nHidden=false\n# note\n[X]\nHidden=1\n";
    // withEntryKey replaces the key's line only inside the Desktop Entry group, and nullopt
    // removes it. A group's last line without a newline gets one before an added key. Text without
    // the group comes back unchanged.
    EXPECT_EQ(entries::withEntryKey(existing, "Hidden", std::string("true")),
              "[Desktop Entry]\nName=A\nHidden=true\n# note\n[X]\nHidden=1\n");
    EXPECT_EQ(entries::withEntryKey(existing, "Hidden", std::nullopt),
              "[Desktop Entry]\nName=A\n# note\n[X]\nHidden=1\n");
    EXPECT_EQ(entries::withEntryKey("[Desktop Entry]\nName=A", "X-GNOME-Autostart-enabled",
                                    std::string("true")),
              "[Desktop Entry]\nName=A\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(entries::withEntryKey("no entry", "Hidden", std::string("true")), "no entry");
}

TEST(DesktopEntry, ValuesAreEscapedSoEveryReaderGetsThemWhole) {
    const struct {
        std::string value, escaped;
        const char* why;
    } cases[] = {
        {"/opt/a b", "/opt/a b", "inner spaces stay"},
        {" /opt/a  ", "\\s/opt/a\\s\\s", "blanks at either end: readers trim them"},
        {"a\\b\tc\nd\re", "a\\\\b\\tc\\nd\\re", "the string escapes"},
    };
    for (const auto& c : cases) {
        // Each escaped form must unescape back to the original value.
        EXPECT_EQ(entries::escapeValue(c.value), c.escaped) << c.why;
        EXPECT_EQ(entries::unescapeValue(c.escaped), c.value) << c.why;
    }
}

} // namespace
