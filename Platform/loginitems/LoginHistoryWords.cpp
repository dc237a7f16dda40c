// The history of the last logins in words (PlatformLoginHistory.h): which
// event of the last login says most of an item, and how each is shown.
#include "PlatformLoginHistory.h"

#include <sys/wait.h>

#include <ctime>

namespace platform {

const LoginEvent* lastLoginEvent(const std::vector<RecordedLogin>& logins,
                                 const std::string& path) {
    if (logins.empty())
        return nullptr;
    // Later kinds say more: an exit after a start, a start after a skip by
    // a second runner.
    auto rank = [](LoginEvent::Kind kind) {
        switch (kind) {
        case LoginEvent::exited:
            return 4;
        case LoginEvent::started:
            return 3;
        case LoginEvent::failed:
            return 2;
        case LoginEvent::skipped:
            return 1;
        }
        return 0;
    };
    const LoginEvent* best = nullptr;
    for (const LoginEvent& event : logins.back().events)
        if (event.path == path && (best == nullptr || rank(event.kind) >= rank(best->kind)))
            best = &event;
    return best;
}

std::string shortWords(const LoginEvent& event) {
    switch (event.kind) {
    case LoginEvent::started:
        return "started";
    case LoginEvent::failed:
        return "failed";
    case LoginEvent::skipped:
        return "skipped";
    case LoginEvent::exited:
        if (event.status < 0)
            return "ended early";
        if (WIFSIGNALED(event.status))
            return "killed by signal " + std::to_string(WTERMSIG(event.status));
        return "exited " + std::to_string(WEXITSTATUS(event.status));
    }
    return "";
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
        return std::string("started at ") + when + by + process;
    case LoginEvent::failed:
        return std::string("could not be started at ") + when + ": " + event.reason;
    case LoginEvent::skipped:
        return std::string("skipped at ") + when + ": " + event.reason;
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
