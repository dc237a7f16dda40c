// The two login item lists and where they live (PlatformLoginItems.h,
// LoginLists.h).
#include "LoginLists.h"

#include "../files/Paths.h"
#include "../preferences/PreferenceDomains.h"
#include "PlatformPreferences.h"

namespace platform {

namespace {
// Compared with the domain as a plain string in listOfDomain, so it has to spell the same domain
// that loginListDomain gives as a CFString.
const char kDomainName[] = "loginwindow";
} // namespace

CFStringRef loginListDomain() {
    return CFSTR("loginwindow");
}

CFStringRef loginListKey() {
    return CFSTR("AutoLaunchedApplicationDictionary");
}

// Built once on first call and returned by reference, so every caller gets the same object and a
// pointer to it can be compared with the one loginListOf or listOfDomain returns.
const LoginList& userLoginList() {
    static const LoginList list = {kCFPreferencesCurrentUser, kCFPreferencesAnyHost,
                                   "the current user's login items", false};
    return list;
}

const LoginList& allUsersLoginList() {
    static const LoginList list = {kCFPreferencesAnyUser, kCFPreferencesCurrentHost,
                                   "the login items of all users on this host", true};
    return list;
}

// Compares the CFStringRef pointers, not their text: only the preference constants themselves
// match, and any other string, even one with equal text, gives null.
const LoginList* loginListOf(CFStringRef userName) {
    if (userName == kCFPreferencesCurrentUser)
        return &userLoginList();
    if (userName == kCFPreferencesAnyUser)
        return &allUsersLoginList();
    return nullptr;
}

std::string applicationName(const std::string& path) {
    return paths::lastNameOf(path);
}

namespace loginitems {

bool placeOf(const LoginList& list, bool forWriting, ListPlace& place) {
    std::string writeFile, readFile;
    if (!preferences::domainFiles(loginListDomain(), list.user, list.host, writeFile, readFile))
        return false;
    place.listFile = forWriting ? writeFile : readFile;
    // <config>/Preferences/loginwindow.plist or
    // <config>/Preferences/ByHost/loginwindow.<host>.plist
    std::string folder = paths::parentOf(place.listFile);
    // The all-users file sits one level deeper, in <config>/Preferences/ByHost, so one more parent
    // is taken: .../ByHost/loginwindow.<host>.plist gives ByHost, then Preferences, then <config>.
    if (list.allUsers)
        folder = paths::parentOf(folder);
    place.configFolder = paths::parentOf(folder);
    return !place.configFolder.empty();
}

const LoginList* listOfDomain(const std::string& domain, bool currentUser, bool byHost) {
    // The user list is (current user, any host) and the all-users list is (any user, this host),
    // so byHost is true for exactly one of them; when both flags agree, the pair names neither
    // list.
    if (domain != kDomainName || currentUser == byHost)
        return nullptr;
    return currentUser ? &userLoginList() : &allUsersLoginList();
}

} // namespace loginitems
} // namespace platform
