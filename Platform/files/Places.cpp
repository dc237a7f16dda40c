// Where the home, configuration folders and host identifier are (Places.h).
#include "Places.h"

#include "../kernel/WholeFile.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform {
namespace files {

namespace {

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// Accepts text that can serve as one path component. Text read from a file can hold a NUL, which
// is why it is searched for.
bool usableComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::string homeFolder() {
    // $HOME wins over the password database whenever it is absolute, even when it names another
    // user's folder.
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    // The database is asked with the real user id, not the effective one.
    kernel::Result<std::string> entry = kernel::homeOfUser(kernel::getuid());
    if (!entry.ok() || !isAbsolute(entry.value.c_str()))
        return std::string();
    return entry.value;
}

namespace {

// The user's folder named by `variable` when it is absolute, else
// <homeFolder()><fallback>; empty when no home folder can be found.
std::string userFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (isAbsolute(value))
        return std::string(value);
    std::string home = homeFolder();
    // An empty home gives an empty result, never the bare fallback such as "/.config" at the root.
    return home.empty() ? home : home + fallback;
}

} // namespace

std::string userStateFolder() {
    return userFolder("XDG_STATE_HOME", "/.local/state");
}

std::string runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return isAbsolute(runtime) ? std::string(runtime) : std::string();
}

std::string userConfigFolder() {
    return userFolder("XDG_CONFIG_HOME", "/.config");
}

std::string userDataFolder() {
    return userFolder("XDG_DATA_HOME", "/.local/share");
}

namespace {

// The parts of the variable `name` between its colons; with `absolute` only
// the absolute ones, otherwise every non-empty one.
std::vector<std::string> colonList(const char* name, bool absolute) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, which gives no parts.
    std::string list = value == nullptr ? "" : value;
    std::vector<std::string> parts;
    size_t start = 0;
    // The `<=` makes the part after the last colon count. "/x::rel:/y" gives "/x" and "/y" with
    // `absolute`; without it, "/x", "rel" and "/y", since empty parts are dropped.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        if (absolute ? isAbsolute(entry.c_str()) : !entry.empty())
            parts.push_back(entry);
        start = end + 1;
    }
    return parts;
}

} // namespace

std::vector<std::string> systemConfigFolders() {
    std::vector<std::string> folders = colonList("XDG_CONFIG_DIRS", true);
    // The default applies both when the variable is unset and when it holds no absolute entry at
    // all.
    if (folders.empty())
        folders.push_back("/etc/xdg");
    return folders;
}

std::vector<std::string> systemDataFolders() {
    std::vector<std::string> folders = colonList("XDG_DATA_DIRS", true);
    if (folders.empty())
        folders = {"/usr/local/share", "/usr/share"};
    return folders;
}

std::string userUnitFolderOf(const std::string& configFolder) {
    // The comparison is on exact text, so "/etc/xdg/" gets "/etc/xdg//systemd/user" rather than
    // the system folder.
    if (configFolder == "/etc/xdg")
        return "/etc/systemd/user";
    return configFolder.empty() ? std::string() : configFolder + "/systemd/user";
}

std::vector<std::string> currentDesktops() {
    return colonList("XDG_CURRENT_DESKTOP", false);
}

std::vector<std::string> commandFolders() {
    // Only an unset PATH gets the defaults; a PATH that is set but empty, or holds only relative
    // entries, gives an empty list.
    if (std::getenv("PATH") == nullptr)
        return {"/usr/local/bin", "/usr/bin", "/bin"};
    return colonList("PATH", true);
}

std::string hostIdentifier() {
    std::string text;
    struct stat info;
    // At most 4096 bytes are read, and only the text before the first line feed is kept.
    if (!kernel::readWholeFile("/etc/machine-id", kernel::Links::Follow, 4096, text, info)) {
        std::string line = text.substr(0, text.find('\n'));
        // An empty first line, or one holding "/" or NUL, falls through to the host name.
        if (usableComponent(line))
            return line;
    }
    kernel::Result<std::string> name = kernel::hostName();
    if (name.ok() && usableComponent(name.value))
        return name.value;
    return std::string();
}

} // namespace files
} // namespace platform
