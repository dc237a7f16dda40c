// The identity of the current login and the events that happen at it
// (PlatformLoginHistory.h).
#include "PlatformLoginHistory.h"

#include "../files/FileSystem.h"
#include "../files/Paths.h"
#include "../files/RuntimeFolder.h"
#include "../kernel/Kernel.h"
#include "LoginSession.h"

#include <fcntl.h>

namespace platform {

namespace {

const char kIdentityName[] = "lumora-login";

long long now() {
    kernel::Result<long long> seconds = kernel::wallClockSeconds();
    return seconds.ok() ? seconds.value : 0;
}

// The name of the file that names the login of `session`.
std::string identityName(const std::string& session) {
    return session.empty() ? std::string(kIdentityName)
                           : std::string(kIdentityName) + "." + session;
}

} // namespace

LoginEvent loginEventNow(LoginEvent::Kind kind, const std::string& login, const std::string& how,
                         const std::string& path, pid_t pid, const std::string& reason) {
    LoginEvent event;
    event.kind = kind;
    event.login = login;
    event.time = now();
    event.pid = pid;
    event.how = how;
    event.path = path;
    event.reason = reason;
    return event;
}

std::string loginIdentity() {
    static const std::string own =
        std::to_string(now()) + "-" + std::to_string(static_cast<long>(kernel::getpid()));
    // A session's name is unique within a boot: the two name the login
    // where no file can (no runtime folder of the user's own, or a full one).
    const std::string session = loginSessionName(), boot = bootIdentity();
    const std::string named = !session.empty() && !boot.empty() ? boot + "-" + session : own;
    files::OwnRuntimeFolder runtime = files::openOwnRuntimeFolder();
    if (runtime.state != files::OwnRuntimeFolder::Ready)
        return named;
    // The first start of the session makes the file and every later one
    // reads it; one file per session, so two logins that share the folder
    // are two logins.
    const std::string name = identityName(session);
    kernel::Result<int> made =
        kernel::openat(runtime.folder.get(), name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made.ok()) {
        kernel::Descriptor file(made.value);
        if (!kernel::writeAll(file.get(), own + "\n"))
            return own;
        // Half an identity would split the login: none is better.
        kernel::unlinkat(runtime.folder.get(), name.c_str(), 0);
        return named;
    }
    const std::string file = paths::join(runtime.path, name);
    std::string bytes;
    files::FileIdentity identity;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!files::readFile(file, 256, bytes, identity) && !bytes.empty() &&
            bytes.back() == '\n') {
            bytes.pop_back();
            bool plain =
                !bytes.empty() && bytes.find_first_not_of("0123456789-") == std::string::npos;
            return plain ? bytes : named;
        }
        kernel::nanosleep(5); // its maker is still writing it
    }
    return named;
}

bool loginGoesOn(const std::string& login) {
    kernel::Result<std::string> logind = kernel::loginSessionOf(0);
    if (logind.ok()) {
        kernel::Result<std::string> state = kernel::sessionState(logind.value);
        if (!state.ok() || state.value == "closing")
            return false;
    }
    const std::string session = loginSessionName(), boot = bootIdentity();
    if (!session.empty() && !boot.empty() && login == boot + "-" + session)
        return true; // a login no file names: its session says it all
    files::OwnRuntimeFolder runtime = files::openOwnRuntimeFolder();
    if (runtime.state != files::OwnRuntimeFolder::Ready)
        return false;
    std::string bytes;
    files::FileIdentity identity;
    if (files::readFile(paths::join(runtime.path, identityName(session)), 256, bytes, identity))
        return false;
    return bytes == login + "\n";
}

std::string loginFolder() {
    files::OwnRuntimeFolder runtime = files::openOwnRuntimeFolder();
    return runtime.state == files::OwnRuntimeFolder::Ready ? runtime.path : std::string();
}

} // namespace platform
