// Where the user's state and runtime folders are, from the environment.
#include "PlatformFilesTesting.h"
#include "ScopedVariable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(Places, StateAndRuntimeFoldersComeOnlyFromAbsoluteValues) {
    // HOME is fixed so the default state folder is known: "/home/someone" plus "/.local/state".
    ScopedVariable home("HOME", std::string("/home/someone"));
    struct Row {
        // std::nullopt stands for an unset variable, as the "unset" row shows.
        std::optional<std::string> state, runtime;
        const char* stateFolder;
        const char* runtimeFolder;
        const char* why;
    } rows[] = {
        {std::string("/var/state"), std::string("/run/user/1000"), "/var/state", "/run/user/1000",
         "absolute values are taken as they are"},
        {std::nullopt, std::nullopt, "/home/someone/.local/state", "", "unset: the defaults"},
        {std::string("relative"), std::string("relative"), "/home/someone/.local/state", "",
         "a relative value is ignored"},
        {std::string(""), std::string(""), "/home/someone/.local/state", "",
         "an empty value is unset"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Both variables get the row's value at once; the runtime folder has no default, so every
        // row that is not absolute expects an empty string.
        ScopedVariable state("XDG_STATE_HOME", row.state);
        ScopedVariable runtime("XDG_RUNTIME_DIR", row.runtime);
        EXPECT_EQ(platform::files::userStateFolder(), row.stateFolder);
        EXPECT_EQ(platform::files::runtimeFolder(), row.runtimeFolder);
    }
}

// The lists of folders and names the session's variables hold.
TEST(Places, ColonListsKeepTheirOrderAndDropWhatCannotBeUsed) {
    using Folders = std::vector<std::string>;
    struct Row {
        // One value feeds all three variables below, so each row shows how the three parsers treat
        // the same text differently.
        std::optional<std::string> value;
        // In "/a::rel:/b" the desktop list keeps "rel" but drops the empty part between "::",
        // while both folder lists also drop "rel" for not being absolute.
        Folders desktops, commands, data;
        const char* why;
    } rows[] = {
        {std::string("ubuntu:GNOME"), {"ubuntu", "GNOME"}, {}, {}, "in order"},
        {std::string("/a::rel:/b"),
         {"/a", "rel", "/b"},
         {"/a", "/b"},
         {"/a", "/b"},
         "folders must be absolute; an empty part is none"},
        {std::nullopt,
         {},
         {"/usr/local/bin", "/usr/bin", "/bin"},
         {"/usr/local/share", "/usr/share"},
         "unset: no desktop, the default folders"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each of the three variables takes the same row value.
        ScopedVariable desktop("XDG_CURRENT_DESKTOP", row.value);
        ScopedVariable path("PATH", row.value);
        ScopedVariable data("XDG_DATA_DIRS", row.value);
        EXPECT_EQ(platform::files::currentDesktops(), row.desktops);
        // A value with no slash, such as "ubuntu:GNOME", is meant only as a desktop list, so its
        // empty folder expectations are never checked; the unset row has no value and goes on to
        // the defaults.
        if (row.value && row.value->find('/') == std::string::npos)
            continue;
        // When PATH is unset the folders are "/usr/local/bin", "/usr/bin" and "/bin", in that
        // order.
        EXPECT_EQ(platform::files::commandFolders(), row.commands);
        // When XDG_DATA_DIRS is unset the folders are "/usr/local/share" and "/usr/share", in that
        // order.
        EXPECT_EQ(platform::files::systemDataFolders(), row.data);
    }
}

} // namespace
