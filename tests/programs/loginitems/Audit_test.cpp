// loginitems audit run as a program over a scratch home: what it reports of
// each source and its exit status, which says whether something starts that
// no package, portal, snap or the kit wrote.
#include "LoginItemAPI.h"
#include "PreferencesTestSupport.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class LoginItemsAudit : public prefs_test::ScratchPreferences {
protected:
    void SetUp() override {
        ScratchPreferences::SetUp();
        home = ::getenv("HOME") != nullptr ? ::getenv("HOME") : "";
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        autostart = root + "/home/autostart";
        std::filesystem::create_directories(autostart);
    }
    void TearDown() override {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ScratchPreferences::TearDown();
    }
    void entry(const std::string& name, const std::string& keys) {
        std::ofstream(autostart + "/" + name) << "[Desktop Entry]\nType=Application\nName=x\n"
                                              << keys;
    }
    // The line of the JSON array that tells of `name`, "" when none.
    static std::string objectOf(const std::string& json, const std::string& name) {
        const std::string key = "\"name\": \"" + name + "\"";
        const std::string::size_type at = json.find(key);
        if (at == std::string::npos)
            return "";
        const std::string::size_type start = json.rfind('\n', at) + 1;
        return json.substr(start, json.find('\n', at) - start);
    }
    ProgramRun audit() const { return runProgram(LOGINITEMS_PROGRAM, {"audit", "--json"}); }

    std::string home, autostart;
};

// The machine's own units and entries are the packages' (the scratch
// configuration hides its autostart folders); the scratch home decides.
TEST_F(LoginItemsAudit, StatusSaysWhetherSomethingStartsThatNoOneKnownWrote) {
    const struct {
        const char* keys; // "" for no entry
        int status;
        const char* reason;
    } rows[] = {
        {"", 0, "only the packages' units"},
        {"Exec=/bin/sh -c payload\n", 4, "an entry no one accounts for starts"},
        {"Exec=/bin/sh -c payload\nHidden=true\n", 0, "switched off: it starts nothing"},
        {"Exec=/nonexistent/payload\n", 0, "a command that does not exist starts nothing"},
        {"Exec=/bin/sh\nOnlyShowIn=KDE;\n", 0, "another desktop's entry"},
    };
    for (const auto& row : rows) {
        std::filesystem::remove(autostart + "/stranger.desktop");
        if (*row.keys != '\0')
            entry("stranger.desktop", row.keys);
        const ProgramRun run = audit();
        EXPECT_EQ(run.status, row.status) << row.reason << "\n" << run.output;
        ASSERT_EQ(run.output.substr(0, 1), "[") << row.reason;
    }
}

// Each object says where a thing comes from, what it runs, who wrote it and
// what the kit would refuse.
TEST_F(LoginItemsAudit, JsonTellsSourceCommandWriterOwnerAndProblems) {
    ASSERT_TRUE(AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, "/bin/true", 0));
    entry("stranger.desktop", "Exec=/bin/sh -c \"echo hi\"\n");
    ::chmod((autostart + "/stranger.desktop").c_str(), 0666);
    entry("org.example.App.desktop",
          "Exec=flatpak run --command=app org.example.App\nX-Flatpak=org.example.App\n");
    ASSERT_EQ(::mkfifo((autostart + "/stall.desktop").c_str(), 0600), 0);
    const ProgramRun run = audit();
    EXPECT_EQ(run.status, 4) << run.output;

    const std::string stranger = objectOf(run.output, "stranger.desktop");
    for (const std::string& part :
         {std::string("{\"source\": \"autostart\""),
          "\"file\": \"" + autostart + "/stranger.desktop\"",
          std::string("\"command\": [\"/bin/sh\", \"-c\", \"echo hi\"]"),
          std::string("\"starts\": true, \"why_not\": null"),
          std::string("\"writer\": \"unknown\""), std::string("\"package\": null"),
          "\"owner\": " + std::to_string(::getuid()),
          std::string("\"problems\": [\"writable-by-others\"]")})
        EXPECT_NE(stranger.find(part), std::string::npos) << part << "\n" << stranger;
    EXPECT_NE(stranger.find("\"modified\": \"20"), std::string::npos) << stranger;

    const std::string portal = objectOf(run.output, "org.example.App.desktop");
    EXPECT_NE(portal.find("\"source\": \"portal\""), std::string::npos) << portal;
    EXPECT_NE(portal.find("\"writer\": \"portal\", \"writer_detail\": \"org.example.App\""),
              std::string::npos)
        << portal;

    const std::string stall = objectOf(run.output, "stall.desktop");
    EXPECT_NE(stall.find("\"starts\": false"), std::string::npos) << stall;
    EXPECT_NE(stall.find("\"not-regular\""), std::string::npos) << stall;

    const std::string item = objectOf(run.output, "true");
    EXPECT_NE(item.find("{\"source\": \"list\""), std::string::npos) << run.output;
    EXPECT_NE(item.find("\"writer\": \"kit\", \"writer_detail\": \"/bin/true\""), std::string::npos)
        << item;
}

// The entry the kit published for an item is its list line, not a stranger
// of the autostart folder.
TEST_F(LoginItemsAudit, TheKitsPublishedEntryIsItsItemsLine) {
    const std::string app = root + "/App";
    std::ofstream(app) << "#!/bin/sh\n";
    ::chmod(app.c_str(), 0755);
    ASSERT_EQ(runProgram(LOGINITEMS_PROGRAM, {"add", app}).status, 0);
    const ProgramRun run = audit();
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string item = objectOf(run.output, "App");
    EXPECT_NE(item.find("{\"source\": \"list\", \"name\": \"App\", \"file\": \"" + autostart +
                        "/login-item-App-"),
              std::string::npos)
        << run.output;
    EXPECT_NE(item.find("\"starts\": true"), std::string::npos) << item;
    EXPECT_EQ(run.output.find("\"source\": \"autostart\", \"name\": \"login-item-"),
              std::string::npos)
        << run.output;
}

} // namespace
