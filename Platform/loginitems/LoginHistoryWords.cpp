// The history of the last logins in words (PlatformLoginHistory.h): which
// event of the last login says most of an item, and how each is shown.
#include "PlatformLoginHistory.h"
#include "PlatformSupervision.h"
#include "PlatformSystemdRestart.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

const LoginEvent* lastLoginEvent(const std::vector<RecordedLogin>& logins,
                                 const std::string& path) {
    if (logins.empty())
        return nullptr;
    // Later kinds say more: an exit after a start, a start after a skip by
    // a second runner, a wait with no start after it (a login that ended
    // during the wait) over a second runner's skip.
    auto rank = [](LoginEvent::Kind kind) {
        switch (kind) {
        case LoginEvent::exited:
            return 5;
        case LoginEvent::started:
            return 4;
        case LoginEvent::failed:
            return 3;
        case LoginEvent::waited:
            return 2;
        case LoginEvent::skipped:
            return 1;
        }
        return 0;
    };
    const LoginEvent* best = nullptr;
    for (const LoginEvent& event : logins.back().events) {
        if (event.path != path)
            continue;
        // A skip by the very start that waited ends that wait: the item
        // was looked at again after it and not started.
        const bool endsWait = best != nullptr && best->kind == LoginEvent::waited &&
                              event.kind == LoginEvent::skipped && event.pid == best->pid;
        if (best == nullptr || endsWait || rank(event.kind) >= rank(best->kind))
            best = &event;
    }
    return best;
}

const LoginEvent* lastLoginWait(const std::vector<RecordedLogin>& logins, const std::string& path) {
    if (logins.empty())
        return nullptr;
    const LoginEvent* last = nullptr;
    for (const LoginEvent& event : logins.back().events)
        if (event.path == path && event.kind == LoginEvent::waited)
            last = &event;
    return last;
}

std::string shortWords(const LoginEvent& event) {
    switch (event.kind) {
    case LoginEvent::started:
        return "started";
    case LoginEvent::failed:
        return "failed";
    case LoginEvent::skipped:
        return "skipped";
    case LoginEvent::waited:
        return "waited";
    case LoginEvent::exited:
        if (event.status < 0)
            return "ended early";
        if (WIFSIGNALED(event.status))
            return "killed by signal " + std::to_string(WTERMSIG(event.status));
        return "exited " + std::to_string(WEXITSTATUS(event.status));
    }
    return "";
}

std::string execFailureWords(int number) {
    switch (number) {
    case ENOEXEC:
        return "not an executable (its contents are in no format the system runs)";
    case ELIBBAD:
        return "not an executable (a damaged program file)";
    case ENOENT:
    case ENOTDIR:
        // The executable was there a moment before: what is missing is the
        // program that runs it (a script's #! line, or a program's loader).
        return "its interpreter was not found";
    case ELOOP:
        return "its interpreter is a script run by a script, too many times over";
    case EISDIR:
        return "its interpreter is a folder";
    case EACCES:
    case EPERM:
        return "permission denied (the file, its interpreter or its file system may not be "
               "executed)";
    case ETXTBSY:
        return "its file is open for writing";
    case E2BIG:
        return "its environment is too large";
    case ENOMEM:
    case EAGAIN:
        return "the system is short of memory";
    default:
        return std::strerror(number);
    }
}

std::string sentence(const LoginEvent& event) {
    char when[32] = "";
    std::time_t time = static_cast<std::time_t>(event.time);
    struct tm local;
    if (localtime_r(&time, &local) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const std::string by =
        event.how == "entry" ? " through its autostart entry" : " by loginwindow-start";
    const std::string process = " (process " + std::to_string(static_cast<long>(event.pid)) + ")";
    switch (event.kind) {
    case LoginEvent::started:
        if (event.how == kSupervisorHow)
            return std::string("started again at ") + when + " by its keep-alive supervision" +
                   process + ": " + event.reason;
        if (event.how == kSystemdRestartHow)
            return std::string("started again at ") + when +
                   " through its autostart entry, restarted by systemd" + process;
        return std::string("started at ") + when + by + process;
    case LoginEvent::failed:
        return "could not be started: " + event.reason + ", at " + when;
    case LoginEvent::skipped:
        if (event.how == kSupervisorHow)
            return event.reason + ", at " + when;
        return std::string("skipped at ") + when + ": " + event.reason;
    case LoginEvent::waited:
        return event.reason + ", at " + when;
    case LoginEvent::exited:
        if (event.status < 0)
            return std::string("ended within ") + std::to_string(kEarlyExitSeconds) +
                   " seconds of its start" + by + process + ", at " + when +
                   " (its exit status went to the program that started it)";
        return (WIFSIGNALED(event.status)
                    ? "was killed by signal " + std::to_string(WTERMSIG(event.status))
                    : "exited with status " + std::to_string(WEXITSTATUS(event.status))) +
               " within " + std::to_string(kEarlyExitSeconds) + " seconds of its start" + by +
               process + ", at " + when;
    }
    return "";
}

} // namespace platform
