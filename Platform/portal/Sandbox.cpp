// Whether this program runs in a Flatpak sandbox or from an AppImage, and
// the portal's kept answer (PlatformPortal.h, Sandbox.h).
#include "Sandbox.h"

#include "../files/Failure.h"
#include "../files/FileSystem.h"
#include "../files/LineFields.h"
#include "../files/Paths.h"
#include "../files/Places.h"
#include "../kernel/Kernel.h"
#include "PlatformPortal.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace platform {
namespace portal {

namespace {

// A function-local static holds the marker path, so it is set up on first use and
// setFlatpakInfoPath can replace it before sandboxAppId reads it.
std::string& infoPath() {
    static std::string path = "/.flatpak-info";
    return path;
}

// The default wait is 180 * 1000 ms, three minutes, which gives the user time to answer a portal
// dialog.
int& timeout() {
    static int milliseconds = 180 * 1000;
    return milliseconds;
}

// Small files only: the marker and the record are a few lines.
constexpr size_t kLimit = 64 * 1024;

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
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

// An empty state folder gives an empty path, which keepAnswer and readKeptAnswer treat as having
// no home.
std::string keptAnswerPath() {
    std::string folder = files::userStateFolder();
    return folder.empty() ? folder : folder + "/lumora/background-portal";
}

// Writes the kept answer whole (new file, flushed, renamed) under its lock.
bool keepAnswer(const PlatformPortalKeptAnswer& item) {
    std::string path = keptAnswerPath();
    if (path.empty())
        return false;
    std::string folder = paths::parentOf(path);
    // A non-empty error from makeFolders means failure, so the answer is not written when the 0700
    // folder cannot be made.
    if (files::makeFolders(folder, 0700))
        return false;
    std::ostringstream text;
    // Each field is one key=value line and each flag is 1 or 0, the format readKeptAnswer parses.
    // The path is escaped here and unescaped there.
    text << "# The desktop portal's last answer for this application's login item\n"
         << "path=" << files::escapeField(item.path) << "\n"
         << "hidden=" << (item.hidden ? 1 : 0) << "\n"
         << "autostart=" << (item.autostart ? 1 : 0) << "\n"
         << "granted=" << (item.granted ? 1 : 0) << "\n";
    files::FileLock lock;
    // The file is replaced only while this lock on "<path>.lock" is held, so two writers never
    // replace it at the same time.
    if (lock.lockExclusive(path + ".lock", 0600, 1000))
        return false;
    files::FileIdentity identity;
    // replaceFile returns an error value, so success is its negation.
    return !files::replaceFile(path, text.str(), 0600, identity);
}

bool readKeptAnswer(PlatformPortalKeptAnswer& item, std::string* why) {
    std::string path = keptAnswerPath();
    if (path.empty()) {
        if (why)
            *why = "no home folder";
        return false;
    }
    std::string bytes;
    files::FileIdentity identity;
    // A missing file gets its own message, because it only means no answer was ever kept. Any
    // other error names the read that failed.
    if (kernel::Error e = files::readFile(path, kLimit, bytes, identity)) {
        if (why)
            *why = kernel::isMissing(e) ? "the desktop portal was never asked in this sandbox"
                                        : files::cannot("read", path, e.number);
        return false;
    }
    // The fields are parsed into a local copy, so `item` is left unchanged on every failure.
    PlatformPortalKeptAnswer read;
    bool havePath = false;
    std::istringstream lines(bytes);
    std::string line;
    // Blank lines, lines starting with '#' and lines without '=' are skipped. Unknown keys are
    // ignored, and a repeated key overrides the earlier one. A flag counts as true only when its
    // value is exactly "1".
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "path") {
            read.path = files::unescapeField(value);
            havePath = true;
        } else if (key == "hidden") {
            read.hidden = value == "1";
        } else if (key == "autostart") {
            read.autostart = value == "1";
        } else if (key == "granted") {
            read.granted = value == "1";
        }
    }
    if (!havePath) {
        if (why)
            *why = path + " names no item";
        return false;
    }
    item = read;
    return true;
}

std::optional<std::string> sandboxAppId() {
    // Only a marker that is seen makes a sandbox; one that is there but
    // cannot be read still does, with no id.
    struct stat info;
    // The sandbox test is whether lstat sees the marker. When it does not, there is no sandbox and
    // the result is nullopt.
    if (kernel::lstat(flatpakInfoPath().c_str(), info))
        return std::nullopt;
    std::string bytes;
    files::FileIdentity identity;
    // The read result is ignored. If the read fails, `bytes` stays empty and the result is an
    // empty id rather than nullopt.
    files::readFile(flatpakInfoPath(), kLimit, bytes, identity);
    std::string id;
    std::istringstream lines(bytes);
    std::string line, group;
    // `group` holds the last "[...]" header seen. Only the first name= line under "[Application]"
    // gives the id; for example, "name=org.example.App" yields "org.example.App".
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
    // An id with any other character is returned as empty, which still reports a sandbox.
    return id;
}

std::optional<std::string> appImageMount() {
    const char* image = std::getenv("APPIMAGE");
    const char* dir = std::getenv("APPDIR");
    // Both variables are required: a non-empty APPIMAGE and an absolute APPDIR.
    if (image == nullptr || image[0] == '\0' || !isAbsolute(dir))
        return std::nullopt;
    kernel::Result<std::string> mount = kernel::realpath(dir);
    kernel::Result<std::string> self = kernel::realpath("/proc/self/exe");
    // APPDIR counts as the mount only when the resolved path of the running executable lies at or
    // below the resolved APPDIR.
    if (!mount.ok() || !self.ok() || !paths::isAtOrBelow(self.value, mount.value))
        return std::nullopt;
    return mount.value;
}

bool insideAppImage(const std::string& path) {
    std::optional<std::string> mount = appImageMount();
    if (!mount)
        return false;
    // The path as written, and what it leads to when it exists.
    if (paths::isAtOrBelow(path, *mount) || paths::isAtOrBelow(path, std::getenv("APPDIR")))
        return true;
    // A path that exists is also checked after resolving links, so a link into the mount counts as
    // inside it.
    kernel::Result<std::string> real = kernel::realpath(path.c_str());
    return real.ok() && paths::isAtOrBelow(real.value, *mount);
}

} // namespace portal
} // namespace platform

// The unqualified Platform* functions forward to the namespaced ones, with the same arguments and
// results.
std::optional<std::string> PlatformSandboxAppId() {
    return platform::portal::sandboxAppId();
}

std::optional<std::string> PlatformAppImageMount() {
    return platform::portal::appImageMount();
}

bool PlatformPathInsideAppImage(const std::string& path) {
    return platform::portal::insideAppImage(path);
}

bool PlatformPortalReadKeptAnswer(PlatformPortalKeptAnswer& answer, std::string* why) {
    return platform::portal::readKeptAnswer(answer, why);
}
