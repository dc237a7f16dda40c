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

bool usableComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home))
        return home;
    kernel::Result<std::string> entry = kernel::homeOfUser(kernel::getuid());
    if (!entry.ok() || !isAbsolute(entry.value.c_str()))
        return std::string();
    return entry.value;
}

std::string userStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (isAbsolute(state))
        return std::string(state);
    std::string home = homeFolder();
    return home.empty() ? home : home + "/.local/state";
}

std::string runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return isAbsolute(runtime) ? std::string(runtime) : std::string();
}

std::string userConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(config))
        return std::string(config);
    std::string home = homeFolder();
    return home.empty() ? home : home + "/.config";
}

std::vector<std::string> systemConfigFolders() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string list = dirs == nullptr ? "" : dirs;
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        if (isAbsolute(entry.c_str()))
            folders.push_back(entry);
        start = end + 1;
    }
    if (folders.empty())
        folders.push_back("/etc/xdg");
    return folders;
}

std::string hostIdentifier() {
    std::string text;
    struct stat info;
    if (!kernel::readWholeFile("/etc/machine-id", kernel::Links::Follow, 4096, text, info)) {
        std::string line = text.substr(0, text.find('\n'));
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
