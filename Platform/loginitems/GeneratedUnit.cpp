// The state of the unit systemd's autostart generator made of an entry
// (PlatformSystemdUnit.h), asked of `systemctl --user show`.
#include "GeneratedUnit.h"

#include "../files/Paths.h"
#include "../files/Places.h"
#include "../kernel/Kernel.h"
#include "../processes/Capture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace platform {
namespace systemd {

std::string generatedUnitName(const std::string& name) {
    std::string escaped;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A dot is kept only after the first byte: ".x" gives "\x2ex".
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == ':' || c == '_' || (c == '.' && i > 0);
        if (c == '/') {
            escaped += '-';
        } else if (plain) {
            escaped += static_cast<char>(c);
        } else {
            char hex[5];
            // Five bytes hold the backslash, "x", two hex digits and the NUL.
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            escaped += hex;
        }
    }
    return "app-" + escaped + "@autostart.service";
}

std::string generatedUnitOfEntry(const std::string& entryFile) {
    // With no "/", rfind gives npos and npos + 1 wraps to 0, so a bare file name is taken whole.
    std::string name = entryFile.substr(entryFile.rfind('/') + 1);
    const std::string suffix = ".desktop";
    // The suffix is cut only when something precedes it, so a name that is just ".desktop" keeps
    // it.
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return generatedUnitName(name);
}

// Each line is split at its first "=", so a value may hold "="; lines without one are skipped, and
// a repeated key keeps its last value. Control bytes, non-ASCII bytes and backslashes are dropped:
// "Result=exit\tcode" gives "exitcode".
std::map<std::string, std::string> propertiesOf(const std::string& output) {
    std::map<std::string, std::string> properties;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // For the last line without a line feed, npos as the length takes the rest of the output.
        std::string line = output.substr(start, end == std::string::npos ? end : end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos) {
            std::string value;
            for (char c : line.substr(equals + 1))
                if (c >= 0x20 && c < 0x7F && c != '\\')
                    value += c;
            properties[line.substr(0, equals)] = value;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return properties;
}

// `property` is taken by value, so operator[] may add empty values for absent keys without
// touching the caller's map.
std::string unitStateWords(const std::string& unit, std::map<std::string, std::string> property,
                           std::string* why) {
    const std::string& load = property["LoadState"];
    if (load != "loaded") {
        if (why)
            *why = unit + " is " + (load.empty() ? "unknown" : load) + " to the user manager";
        return "";
    }
    const std::string &result = property["Result"], &code = property["ExecMainCode"],
                      &exitStatus = property["ExecMainStatus"];
    // Example: failed, failed, Result=exit-code, ExecMainCode=1, ExecMainStatus=3 give "U: failed
    // (failed, exit-code, exit status 3)".
    std::string words = unit + ": " + property["ActiveState"] + " (" + property["SubState"];
    if (!result.empty() && result != "success")
        words += ", " + result;
    // ExecMainCode 1 is CLD_EXITED: the status is an exit status.
    if (code == "1" && !exitStatus.empty())
        words += ", exit status " + exitStatus;
    else if ((code == "2" || code == "3") && !exitStatus.empty())
        words += ", killed by signal " + exitStatus;
    return words + ")";
}

} // namespace systemd

namespace {

// The unit of the entry file `entryFile`: its name without ".desktop".
std::string unitOf(const std::string& entryFile) {
    std::string name = paths::lastComponentOf(entryFile);
    const std::string suffix = ".desktop";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return systemd::generatedUnitName(name);
}

// What `systemctl --user show` prints of `unit`, into `output`. False when
// no systemctl answers. A manager busy with a start may drop a new
// connection: it is asked a few times, at most about three seconds in all.
bool askSystemctl(const std::string& unit, std::string& output) {
    // Only the first executable systemctl is used: if it never answers, the second path is not
    // tried.
    for (const char* systemctl : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (kernel::access(systemctl, X_OK))
            continue;
        // At most ten attempts, each limited to 500 ms; only an exit status of 0 counts as an
        // answer.
        for (int attempt = 0; attempt < 10; ++attempt) {
            processes::CaptureRequest request;
            request.path = systemctl;
            request.args = {systemctl, "--user", "show",
                            "--property=LoadState,ActiveState,SubState,Result,ExecMainCode,"
                            "ExecMainStatus",
                            unit};
            request.milliseconds = 500;
            processes::Captured captured;
            if (processes::runCapturing(request, captured) && WIFEXITED(captured.status) &&
                WEXITSTATUS(captured.status) == 0) {
                output = captured.output;
                return true;
            }
            kernel::nanosleep(100);
        }
        return false;
    }
    return false;
}

void failed(std::string* why, const std::string& reason) {
    if (why)
        *why = reason;
}

} // namespace

std::string generatedUnitState(const std::string& entryFile, std::string* why) {
    const std::string runtime = files::runtimeFolder();
    struct stat info;
    // The user manager's private socket in the runtime folder must exist; without it, or without a
    // runtime folder, no user manager is assumed.
    if (runtime.empty() || kernel::stat((runtime + "/systemd/private").c_str(), info)) {
        failed(why, "no systemd user manager runs this session");
        return "";
    }
    const std::string unit = unitOf(entryFile);
    std::string output;
    if (!askSystemctl(unit, output)) {
        failed(why, "systemctl --user cannot tell of " + unit);
        return "";
    }
    // Here `why` is set only when the unit is not loaded; a loaded unit always yields words.
    return systemd::unitStateWords(unit, systemd::propertiesOf(output), why);
}

} // namespace platform
