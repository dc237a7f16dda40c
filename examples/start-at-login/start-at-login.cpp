// start-at-login: the "Start at login" checkbox of an application, as a
// command. Shows whether an application is a login item of the current user,
// and makes it one or stops it being one, through the Lumora kit's login item
// store.
//
//   start-at-login APPLICATION        prints "on" or "off"
//   start-at-login APPLICATION on     adds APPLICATION once (an item already
//                                     there is kept as it is), prints "on"
//   start-at-login APPLICATION off    removes every item of APPLICATION,
//                                     prints "off"
//
// APPLICATION is the absolute path that the login item holds. Exit status: 0
// done, 1 the list could not be read or changed (it keeps every item not yet
// removed), 2 usage error.
#include <lumora/LoginItemAPI.h>
#include <lumora/PlatformPreferences.h>
#include <lumora/aString.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char kUsage[] = "usage: start-at-login APPLICATION [on|off]\n";

// The store keeps the current user's list in the domain "loginwindow" for
// any host.
CFStringRef Domain() {
    return CFSTR("loginwindow");
}

// Holds the list's lock while the command reads and changes it, so that no
// other program's change falls between a look at an index and its removal.
class ListLock {
public:
    ListLock()
        : held(PlatformPreferencesLockDomain(Domain(), kCFPreferencesCurrentUser,
                                             kCFPreferencesAnyHost)) {}
    ~ListLock() {
        if (held)
            PlatformPreferencesUnlockDomain(Domain(), kCFPreferencesCurrentUser,
                                            kCFPreferencesAnyHost);
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

    const bool held;
};

// Whether the item at `index` holds exactly `application` as its path.
bool IsItemOf(int index, const aString& application) {
    const char* path = ReturnLoginItemPropertyAtIndex(kCFPreferencesCurrentUser, 1, index);
    return path != nullptr && aString(path) == application;
}

bool IsLoginItem(const aString& application) {
    int count = GetCountOfLoginItems(kCFPreferencesCurrentUser);
    for (int index = 0; index < count; ++index) {
        if (IsItemOf(index, application))
            return true;
    }
    return false;
}

int Fail(const char* what, const char* application) {
    std::fprintf(stderr, "start-at-login: %s %s\n", what, application);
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
    const aString applicationStr(application);

    // Looking needs no lock: every change replaces the list's file whole.
    std::unique_ptr<ListLock> lock;
    if (argc == 3) {
        lock = std::make_unique<ListLock>();
        if (!lock->held)
            return Fail("cannot lock the login item list to change", application);
    }
    // A list that exists but cannot be read is not an empty one.
    if (!PlatformPreferencesDomainReadable(Domain(), kCFPreferencesCurrentUser,
                                           kCFPreferencesAnyHost))
        return Fail("cannot read the login item list to look for", application);

    if (argc == 2) {
        std::puts(IsLoginItem(applicationStr) ? "on" : "off");
        return 0;
    }
    if (std::strcmp(argv[2], "on") == 0) {
        if (!IsLoginItem(applicationStr) &&
            !AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, application, false))
            return Fail("cannot add a login item for", application);
        std::puts("on");
        return 0;
    }
    // From the last item to the first, so that a removal moves only items
    // already looked at.
    for (int index = GetCountOfLoginItems(kCFPreferencesCurrentUser) - 1; index >= 0; --index) {
        if (IsItemOf(index, applicationStr) &&
            !RemoveLoginItemAtIndex(kCFPreferencesCurrentUser, index))
            return Fail("cannot remove the login item of", application);
    }
    std::puts("off");
    return 0;
}
