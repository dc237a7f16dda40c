// Whether this process was started at login (TakeStartedAtLogin,
// LoginItemAPI.h): the word the login session starter leaves in the
// environment of an item it starts.
#include "LoginItemAPI.h"

#include "PlatformStartedAtLogin.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The environment's word at the start of the process, read once.
struct StartWords {
    Boolean AtLogin = false;
    Boolean Hidden = false;
};

} // namespace

Boolean TakeStartedAtLogin(Boolean* StartHidden) {
    static std::once_flag Taken;
    static StartWords Words;
    std::call_once(Taken, [] {
        const char* AtLogin = getenv(platform::kStartedAtLoginVariable);
        const char* Hidden = getenv(platform::kStartHiddenVariable);
        Words.AtLogin = AtLogin != NULL && strcmp(AtLogin, "1") == 0;
        Words.Hidden = Hidden != NULL && strcmp(Hidden, "1") == 0;
        unsetenv(platform::kStartedAtLoginVariable);
        unsetenv(platform::kStartHiddenVariable);
    });
    if (StartHidden != NULL)
        *StartHidden = Words.Hidden;
    return Words.AtLogin;
}
