// The early exits of the items a login started, into the history of the last
// logins (PlatformLoginHistory.h). The watching itself is the processes'
// (PlatformEarlyExits.h); here each exit becomes an `exited` event.
#include "PlatformLoginHistory.h"

namespace platform {

namespace {

LoginEvent exitedEvent(const EarlyExit& exit, const std::string& path, const std::string& how,
                       const std::string& login) {
    LoginEvent event;
    event.kind = LoginEvent::exited;
    event.login = login;
    event.time = exit.time;
    event.pid = exit.pid;
    event.status = exit.status;
    event.how = how;
    event.path = path;
    return event;
}

} // namespace

LoginExitWatch::LoginExitWatch()
    : watch_([this](const std::vector<EarlyExit>& exits) { record(exits); }) {}

void LoginExitWatch::started(pid_t pid, const std::string& path, const std::string& how,
                             const std::string& login) {
    items_[pid] = Item{path, how, login};
    watch_.started(pid);
}

void LoginExitWatch::record(const std::vector<EarlyExit>& exits) {
    std::vector<LoginEvent> events;
    for (const EarlyExit& exit : exits) {
        auto item = items_.find(exit.pid);
        if (item != items_.end())
            events.push_back(
                exitedEvent(exit, item->second.path, item->second.how, item->second.login));
    }
    appendLoginEvents(events);
}

OSErr replaceWithWatchedItem(const std::string& executable, char* const environment[],
                             const std::string& path, const std::string& how,
                             const std::string& login, const std::function<void()>& started,
                             int& number) {
    return replaceProcessWatched(
        executable, environment, started,
        [&](const EarlyExit& exit) { appendLoginEvents({exitedEvent(exit, path, how, login)}); },
        number);
}

} // namespace platform
