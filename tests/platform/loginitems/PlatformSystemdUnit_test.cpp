// The state of a generated unit: its name, its words from the properties
// systemctl prints, and what it says when no user manager can be asked.
#include "PlatformSystemdUnit.h"
#include "PlatformSystemdUnitTesting.h"
#include "ScopedVariable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Each row leaves XDG_RUNTIME_DIR in a state where no user manager can be reached: absent,
// relative, or an existing empty folder. Every row must then give the same empty state and the
// same reason.
TEST(SystemdUnit, WithoutAUserManagerItSaysWhy) {
    // The folder exists but holds nothing, so the third row fails only because the private socket
    // is not there.
    TempFolder temp;
    struct Row {
        std::optional<std::string> runtime;
        const char* why;
    } rows[] = {
        {std::nullopt, "no runtime folder: no session manager"},
        {std::string("relative"), "a relative runtime folder is none"},
        {temp.path(), "a runtime folder without systemd's private socket"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Holds XDG_RUNTIME_DIR at the row's value for this iteration; std::nullopt is the row
        // without a runtime folder.
        ScopedVariable runtime("XDG_RUNTIME_DIR", row.runtime);
        std::string why;
        // An empty result means no state could be told; the reason goes through the pointer.
        EXPECT_EQ(platform::generatedUnitState("/a/autostart/x.desktop", &why), "");
        EXPECT_EQ(why, "no systemd user manager runs this session");
        // Called with no reason pointer, the function must still return empty rather than fail for
        // want of a place to write the reason.
        EXPECT_EQ(platform::generatedUnitState("/a/autostart/x.desktop"), "")
            << "no place for the reason is no failure";
    }
}

// The rows fix how an entry name becomes a unit name, app-<escaped>@autostart.service. A dash, a
// space and a leading dot are hex-escaped, and each byte above ASCII is escaped on its own. Dots,
// colons and underscores elsewhere stay, and a slash turns into a dash.
TEST(SystemdUnit, TheGeneratorsNameForAnEntry) {
    struct Row {
        const char* entry;
        const char* unit;
        const char* why;
    } rows[] = {
        {"lumora-1a2b", "app-lumora\\x2d1a2b@autostart.service", "a dash is escaped"},
        {"My App", "app-My\\x20App@autostart.service", "a space is escaped"},
        {"a.b:c_d", "app-a.b:c_d@autostart.service", "dots, colons and underscores stay"},
        {".hidden", "app-\\x2ehidden@autostart.service", "a leading dot is escaped"},
        {"\xc3\xa9", "app-\\xc3\\xa9@autostart.service", "each byte above ASCII alone"},
        {"a/b", "app-a-b@autostart.service", "a slash becomes a dash"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(platform::systemd::generatedUnitName(row.entry), row.unit);
    }
}

// Each row runs systemctl's Key=Value text through propertiesOf and then unitStateWords. The rows
// show ExecMainCode 1 reported as an exit status and 2 as a killed signal, each with
// ExecMainStatus as the number.
TEST(SystemdUnit, TheStateInWordsFromWhatSystemctlPrinted) {
    const std::string unit = "app-x@autostart.service";
    struct Row {
        const char* output;
        const char* words; // "": not loaded
        const char* why;
    } rows[] = {
        {"LoadState=loaded\nActiveState=active\nSubState=running\nResult=success\n",
         "app-x@autostart.service: active (running)", "a running unit"},
        {"LoadState=loaded\nActiveState=failed\nSubState=failed\nResult=exit-code\n"
         "ExecMainCode=1\nExecMainStatus=3\n",
         "app-x@autostart.service: failed (failed, exit-code, exit status 3)",
         "an exit status, with the result"},
        {"LoadState=loaded\nActiveState=failed\nSubState=failed\nResult=signal\n"
         "ExecMainCode=2\nExecMainStatus=9\n",
         "app-x@autostart.service: failed (failed, signal, killed by signal 9)", "a signal"},
        {"LoadState=loaded\nActiveState=act\x1bive\\\nSubState=dead\n",
         "app-x@autostart.service: active (dead)", "control bytes and backslashes are not shown"},
        {"LoadState=not-found\n", "", "no such unit"},
        {"", "", "nothing printed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Seeded with "untouched" so the check can prove that a call which tells a state leaves
        // the reason alone.
        std::string why = "untouched";
        std::string words = platform::systemd::unitStateWords(
            unit, platform::systemd::propertiesOf(row.output), &why);
        EXPECT_EQ(words, row.words);
        // No words (unit not loaded, or nothing printed) must come with a reason naming the user
        // manager.
        if (words.empty())
            EXPECT_NE(why.find(" to the user manager"), std::string::npos) << why;
        else
            EXPECT_EQ(why, "untouched") << "a state that can be told writes no reason";
    }
}

} // namespace
