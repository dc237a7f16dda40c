// Whether this program runs in a Flatpak sandbox or from an AppImage, and
// the kept record of the portal's last answer (PlatformPortal.h, Sandbox.h).
#include "Sandbox.h"

#include "../files/FileSystem.h"
#include "../files/Places.h"
#include "../kernel/Kernel.h"
#include "PlatformPortal.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace platform {
namespace portal {

namespace {

std::string& infoPath() {
    static std::string path = "/.flatpak-info";
    return path;
}

int& timeout() {
    static int milliseconds = 180 * 1000;
    return milliseconds;
}

// Small files only: the marker and the record are a few lines.
constexpr size_t kLimit = 64 * 1024;

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// Whether `path` is `folder` or lies below it (both real, absolute paths).
bool isUnder(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return true;
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// A path on one line of the record: backslash and line breaks escaped.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

const std::string& flatpakInfoPath() {
    return infoPath();
}

void setFlatpakInfoPath(const std::string& path) {
    infoPath() = path;
}

int answerTimeoutMilliseconds() {
    return timeout();
}

void setAnswerTimeoutMilliseconds(int milliseconds) {
    timeout() = milliseconds;
}

std::string recordPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string folder;
    if (isAbsolute(state)) {
        folder = state;
    } else {
        std::string home = files::homeFolder();
        if (home.empty())
            return home;
        folder = home + "/.local/state";
    }
    return folder + "/lumora/background-portal";
}

// Writes the record whole (new file, flushed, renamed) under its lock.
bool keepItem(const PlatformPortalItem& item) {
    std::string path = recordPath();
    if (path.empty())
        return false;
    std::string folder = path.substr(0, path.rfind('/'));
    if (files::makeFolders(folder, 0700))
        return false;
    std::ostringstream text;
    text << "# The desktop portal's last answer for this application's login item\n"
         << "path=" << escaped(item.path) << "\n"
         << "hidden=" << (item.hidden ? 1 : 0) << "\n"
         << "autostart=" << (item.autostart ? 1 : 0) << "\n"
         << "granted=" << (item.granted ? 1 : 0) << "\n";
    files::FileLock lock;
    if (lock.lockExclusive(path + ".lock", 0600, 1000))
        return false;
    files::FileIdentity identity;
    return !files::replaceFile(path, text.str(), 0600, identity);
}

bool readItem(PlatformPortalItem& item) {
    std::string path = recordPath();
    if (path.empty())
        return false;
    std::string bytes;
    files::FileIdentity identity;
    if (files::readFile(path, kLimit, bytes, identity))
        return false;
    PlatformPortalItem read;
    bool havePath = false;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "path") {
            read.path = unescaped(value);
            havePath = true;
        } else if (key == "hidden") {
            read.hidden = value == "1";
        } else if (key == "autostart") {
            read.autostart = value == "1";
        } else if (key == "granted") {
            read.granted = value == "1";
        }
    }
    if (!havePath)
        return false;
    item = read;
    return true;
}

std::optional<std::string> sandboxAppId() {
    // Only a marker that is seen makes a sandbox; one that is there but
    // cannot be read still does, with no id.
    struct stat info;
    if (kernel::lstat(flatpakInfoPath().c_str(), info))
        return std::nullopt;
    std::string bytes;
    files::FileIdentity identity;
    files::readFile(flatpakInfoPath(), kLimit, bytes, identity);
    std::string id;
    std::istringstream lines(bytes);
    std::string line, group;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            group = line;
            continue;
        }
        if (group == "[Application]" && line.compare(0, 5, "name=") == 0 && id.empty())
            id = line.substr(5);
    }
    // An application id is letters, digits, '_', '-' and dots (a D-Bus name).
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.'))
            return std::string();
    return id;
}

std::optional<std::string> appImageMount() {
    const char* image = std::getenv("APPIMAGE");
    const char* dir = std::getenv("APPDIR");
    if (image == nullptr || image[0] == '\0' || !isAbsolute(dir))
        return std::nullopt;
    kernel::Result<std::string> mount = kernel::realpath(dir);
    kernel::Result<std::string> self = kernel::realpath("/proc/self/exe");
    if (!mount.ok() || !self.ok() || !isUnder(self.value, mount.value))
        return std::nullopt;
    return mount.value;
}

bool insideAppImage(const std::string& path) {
    std::optional<std::string> mount = appImageMount();
    if (!mount)
        return false;
    // The path as written, and what it leads to when it exists.
    if (isUnder(path, *mount) || isUnder(path, std::getenv("APPDIR")))
        return true;
    kernel::Result<std::string> real = kernel::realpath(path.c_str());
    return real.ok() && isUnder(real.value, *mount);
}

} // namespace portal
} // namespace platform

std::optional<std::string> PlatformSandboxAppId() {
    return platform::portal::sandboxAppId();
}

std::optional<std::string> PlatformAppImageMount() {
    return platform::portal::appImageMount();
}

bool PlatformPathInsideAppImage(const std::string& path) {
    return platform::portal::insideAppImage(path);
}

bool PlatformPortalReadItem(PlatformPortalItem& item) {
    return platform::portal::readItem(item);
}
