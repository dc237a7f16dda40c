// What the state of a generated unit says when no user manager can be asked.
#include "PlatformSystemdUnit.h"
#include "ScopedVariable.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(SystemdUnit, WithoutAUserManagerItSaysWhy) {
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
        ScopedVariable runtime("XDG_RUNTIME_DIR", row.runtime);
        std::string why;
        EXPECT_EQ(platform::generatedUnitState("/a/autostart/x.desktop", &why), "");
        EXPECT_EQ(why, "no systemd user manager runs this session");
        EXPECT_EQ(platform::generatedUnitState("/a/autostart/x.desktop"), "")
            << "no place for the reason is no failure";
    }
}

} // namespace
