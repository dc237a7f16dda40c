// The portal room: how a Flatpak sandbox and an AppImage are recognised, the
// kept last answer, and requests that cannot reach a portal.
#include "PlatformPortal.h"
#include "PlatformPortalTesting.h"

#include "ScopedVariable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// create_directories makes any missing parent folders first, so a file can be written under a
// fresh state folder. The temporary ofstream is flushed and closed at the end of the statement.
void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// A sandbox whose marker is in a scratch folder, its state folder there too,
// and a session bus address where no bus listens.
class PlatformPortalSandbox : public ::testing::Test {
protected:
    // The layer reads its marker from the scratch folder. TearDown points it back at
    // "/.flatpak-info" so later tests see the default marker path.
    void SetUp() override {
        PlatformPortalUseFlatpakInfo(folder / "flatpak-info");
        PlatformPortalUseAnswerTimeout(5000);
    }
    void TearDown() override { PlatformPortalUseFlatpakInfo("/.flatpak-info"); }

    // This is the kept-answer record under the XDG_STATE_HOME that `state` sets.
    std::string recordFile() const { return folder / "state/lumora/background-portal"; }

    TempFolder folder;
    // Members are built in declaration order, so `folder` exists before these variables use its
    // path. They are destroyed in reverse order, so the variables are restored before the folder
    // goes.
    ScopedVariable state{"XDG_STATE_HOME", folder / "state"};
    // A socket path inside the scratch folder where nothing listens, so every request to the
    // portal finds no bus.
    ScopedVariable bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus")};
};

// In each row, nullopt means the program is not in a sandbox. An empty string means it is in a
// sandbox but has no usable application id.
TEST_F(PlatformPortalSandbox, ApplicationIdComesFromTheMarkersApplicationGroup) {
    struct Case {
        const char* why;
        std::optional<std::string> marker; // nothing: no marker file
        std::optional<std::string> id;
    } cases[] = {
        {"no marker: not in a sandbox", std::nullopt, std::nullopt},
        {"the application's name", "[Application]\nname=org.lumora.App\nruntime=r/x/1\n",
         "org.lumora.App"},
        {"a name in another group is not the application's",
         "[Instance]\nname=org.other.App\n[Application]\nruntime=r\n", ""},
        {"a name no D-Bus name can be is no id, but still a sandbox",
         "[Application]\nname=../../etc\n", ""},
        {"an empty marker is a sandbox", "", ""},
    };
    for (const Case& c : cases) {
        // Removing the marker first keeps the previous row's marker from leaking into a row that
        // has none.
        fs::remove(folder / "flatpak-info");
        if (c.marker)
            writeFile(folder / "flatpak-info", *c.marker);
        EXPECT_EQ(PlatformSandboxAppId(), c.id) << c.why;
    }
}

TEST_F(PlatformPortalSandbox, KeptAnswerIsReadBack) {
    // In the record, `\n` decodes to a newline and `\\` to one backslash. The comment line is
    // skipped.
    writeFile(recordFile(),
              "# comment\npath=/app/with\\nline\\\\x\nhidden=1\nautostart=1\ngranted=0\n");
    PlatformPortalKeptAnswer item;
    ASSERT_TRUE(PlatformPortalReadKeptAnswer(item));
    EXPECT_EQ(item.path, "/app/with\nline\\x");
    EXPECT_TRUE(item.hidden);
    // hidden=1, autostart=1 and granted=0 read as an item that needs approval and is not
    // registered.
    EXPECT_TRUE(item.requiresApproval());
    EXPECT_FALSE(item.registered());

    writeFile(recordFile(), "hidden=1\n");
    EXPECT_FALSE(PlatformPortalReadKeptAnswer(item)) << "a record without a path is none";
}

TEST_F(PlatformPortalSandbox, AKeptAnswerThatCannotBeReadSaysWhy) {
    struct Case {
        const char* why;
        std::optional<std::string> text; // nothing: no kept answer
        std::string reason;
    } cases[] = {
        {"never asked", std::nullopt, "the desktop portal was never asked in this sandbox"},
        {"no item in it", "hidden=1\n", recordFile() + " names no item"},
    };
    for (const Case& c : cases) {
        fs::remove(recordFile());
        if (c.text)
            writeFile(recordFile(), *c.text);
        PlatformPortalKeptAnswer answer;
        // The path is preset so the test can show that a failed read leaves the answer untouched.
        answer.path = "/untouched";
        std::string why;
        EXPECT_FALSE(PlatformPortalReadKeptAnswer(answer, &why)) << c.why;
        EXPECT_EQ(why, c.reason) << c.why;
        EXPECT_EQ(answer.path, "/untouched") << c.why;
    }
    // The record also decodes `\t` and `\r`.
    writeFile(recordFile(), "path=/app/tab\\there\\rx\n");
    PlatformPortalKeptAnswer answer;
    ASSERT_TRUE(PlatformPortalReadKeptAnswer(answer));
    EXPECT_EQ(answer.path, "/app/tab\there\rx") << "the escaping of every line field";
}

// With a marker naming the application, registering goes on to look for the bus and fails with
// cannotAsk. The failure keeps no answer and makes no config folder.
TEST_F(PlatformPortalSandbox, NoBusMeansThePortalCannotBeAskedAndNothingIsKept) {
    writeFile(folder / "flatpak-info", "[Application]\nname=org.lumora.App\n");
    PlatformPortalResult asked = PlatformPortalRegister("/app/bin/helper", false, "test");
    EXPECT_EQ(asked.answer, PlatformPortalAnswer::cannotAsk);
    EXPECT_NE(asked.reason.find("no session bus"), std::string::npos) << asked.reason;
    EXPECT_EQ(PlatformPortalUnregister("test").answer, PlatformPortalAnswer::cannotAsk);
    PlatformPortalKeptAnswer item;
    EXPECT_FALSE(PlatformPortalReadKeptAnswer(item));
    EXPECT_FALSE(fs::exists(folder / "config")) << "nothing in the sandbox's config folder";
}

// The kept record holds a granted item at /app/bin/first. refused means the answer was decided
// from the record alone, while cannotAsk means the call went on toward the bus. A cannotAsk row
// writes nothing, as the test before shows, so every row sees the same record.
TEST_F(PlatformPortalSandbox, OneItemPerApplication) {
    writeFile(recordFile(), "path=/app/bin/first\nhidden=0\nautostart=1\ngranted=1\n");
    struct Case {
        const char* why;
        std::string path, replaceName;
        PlatformPortalAnswer answer; // cannotAsk: it went on to ask (no bus here)
    } cases[] = {
        {"a second, different item is refused without asking", "/app/bin/second", "",
         PlatformPortalAnswer::refused},
        {"the same item is asked again (the full state)", "/app/bin/first", "",
         PlatformPortalAnswer::cannotAsk},
        {"an item of the name being replaced is replaced", "/app/other/first", "first",
         PlatformPortalAnswer::cannotAsk},
        {"another name is not replaced", "/app/bin/second", "second",
         PlatformPortalAnswer::refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatformPortalRegister(c.path, false, "test", c.replaceName).answer, c.answer)
            << c.why;

    // A refused or withdrawn item no longer holds the place.
    writeFile(recordFile(), "path=/app/bin/first\nhidden=0\nautostart=1\ngranted=0\n");
    // With granted=0, the record no longer blocks a different path, so this call goes on to ask.
    EXPECT_EQ(PlatformPortalRegister("/app/bin/second", false, "test").answer,
              PlatformPortalAnswer::cannotAsk);
}

// `mount` is the folder of the running executable. The program counts as inside an AppImage only
// when APPIMAGE is set and APPDIR is an absolute folder that holds this executable.
TEST(PlatformPortalAppImage, MountIsKnownOnlyWhenThisProgramRunsFromIt) {
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string mount = fs::path(self).parent_path().string();
    TempFolder elsewhere;
    struct Case {
        const char* why;
        std::optional<std::string> appimage, appdir;
        bool inside;
    } cases[] = {
        {"neither variable", std::nullopt, std::nullopt, false},
        {"APPDIR alone", std::nullopt, mount, false},
        {"this program inside APPDIR", "/home/u/App.AppImage", mount, true},
        {"this program not under APPDIR", "/home/u/App.AppImage", elsewhere.path(), false},
        {"a relative APPDIR", "/home/u/App.AppImage", "relative/dir", false},
    };
    for (const Case& c : cases) {
        // Both variables are set for this row and restored at the end of the iteration.
        ScopedVariable image("APPIMAGE", c.appimage);
        ScopedVariable dir("APPDIR", c.appdir);
        EXPECT_EQ(PlatformAppImageMount().has_value(), c.inside) << c.why;
        EXPECT_EQ(PlatformPathInsideAppImage(mount + "/usr/bin/helper"), c.inside) << c.why;
        EXPECT_FALSE(PlatformPathInsideAppImage(elsewhere / "helper")) << c.why;
        // "mount-other" shares the mount's text as a prefix but is a sibling folder. This row
        // checks that paths are compared by whole folder names.
        EXPECT_FALSE(PlatformPathInsideAppImage(mount + "-other/helper"))
            << c.why << ": a folder whose name starts alike is not inside";
    }
}

} // namespace
