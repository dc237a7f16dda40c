// start-at-login: the "Start at login" checkbox of an application, as a
// command. Shows what the next login does with an application, and makes it
// start there or stops it, through the Lumora kit's login item store.
//
//   start-at-login APPLICATION        prints its state
//   start-at-login APPLICATION on     registers APPLICATION once (an item
//                                     already there is kept) and switches it
//                                     on, however it was switched off
//   start-at-login APPLICATION off    removes every item of APPLICATION
//
// Each prints one line: the state's stable word, its detail in parentheses
// when there is one, and the reason, e.g.
//   starts (loginwindow-start): loginwindow-start starts it
//   switched-off (deleted): its autostart entry ... was deleted ...
//   not-registered: no login item has this path
// so that a checkbox shows "on" only for "starts".
//
// APPLICATION is the absolute path that the login item holds. Exit status: 0
// done, 1 the list could not be read or changed (the line says why), 2 usage
// error.
#include <lumora/LoginItemAPI.h>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] = "usage: start-at-login APPLICATION [on|off]\n";

void Print(const LoginItemStatus& status) {
    if (status.Detail[0] != '\0')
        std::printf("%s (%s): %s\n", status.StateName, status.Detail, status.Reason);
    else
        std::printf("%s: %s\n", status.StateName, status.Reason);
}

int Fail(const char* what, const char* application, const LoginItemStatus& status) {
    std::fprintf(stderr, "start-at-login: %s %s: %s\n", what, application, status.Reason);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || argv[1][0] != '/' ||
        (argc == 3 && std::strcmp(argv[2], "on") != 0 && std::strcmp(argv[2], "off") != 0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* application = argv[1];
    LoginItemStatus status;
    if (argc == 2) {
        GetLoginItemStatus(kCFPreferencesCurrentUser, application, &status);
        // A list that cannot be read says nothing of the application.
        if (std::strcmp(status.Detail, "list-unreadable") == 0)
            return Fail("cannot tell the state of", application, status);
        Print(status);
        return 0;
    }
    if (std::strcmp(argv[2], "on") == 0) {
        // Ticking the box is the user's own word: an item they switched off
        // elsewhere is switched on again.
        if (!RegisterLoginItem(kCFPreferencesCurrentUser, application, false, &status))
            return Fail("cannot register", application, status);
        if (status.State == kLoginItemSwitchedOff &&
            !EnableLoginItem(kCFPreferencesCurrentUser, application, &status))
            return Fail("cannot switch on", application, status);
        Print(status);
        return 0;
    }
    if (!UnregisterLoginItem(kCFPreferencesCurrentUser, application, &status))
        return Fail("cannot remove the login items of", application, status);
    Print(status);
    return 0;
}
