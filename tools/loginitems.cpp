// loginitems: prints the login item list of the current user (or of all
// users) as the login item store sees it. For support and diagnosis.
#include "LoginItemAPI.h"
#include "PlatformAutostart.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: loginitems [--count | --entries] [--all-users]\n"
                      "       loginitems --help\n";

const char kHelp[] = "Prints the login items: the applications started when a user logs in.\n"
                     "\n"
                     "  (no option)   print every item of the current user's list\n"
                     "  --count       print only the number of items\n"
                     "  --entries     print each item's desktop autostart entry: published,\n"
                     "                switched off or deleted in the desktop's settings, or\n"
                     "                missing and why (loginwindow-start then starts it)\n"
                     "  --all-users   use the list kept for all users of this host\n"
                     "  --help        print this help\n"
                     "\n"
                     "\n"
                     "A list that loginwindow-start would refuse to start, because someone\n"
                     "other than its user (or root, for all users) could have written it, is\n"
                     "still printed, with a line on standard error saying why.\n"
                     "\n"
                     "Exit status: 0 when the list was printed, 1 when an item could not be\n"
                     "printed, 2 for a usage error.\n";

// Prints what the desktop's autostart folder holds for each item of the
// list; false when the list cannot be read.
bool printEntries(CFStringRef user) {
    std::vector<PlatformLoginItemEntry> entries;
    PlatformPreferencesFileStatus status;
    if (!PlatformLoginItemEntries(user, false, entries, nullptr, &status)) {
        std::fprintf(stderr, "loginitems: cannot read the list: %s: %s\n", status.file.c_str(),
                     status.reason.c_str());
        return false;
    }
    for (size_t index = 0; index < entries.size(); index++) {
        const PlatformLoginItemEntry& entry = entries[index];
        std::string state;
        switch (entry.state) {
        case PlatformEntryState::published:
            state = "autostart entry " + entry.file;
            break;
        case PlatformEntryState::switchedOff:
            state =
                "autostart entry " + entry.file + ", " +
                (entry.reason.empty() ? "switched off in the desktop's settings" : entry.reason);
            break;
        case PlatformEntryState::deletedByUser:
            state = "autostart entry " + entry.file +
                    " deleted in the desktop's settings: the item leaves the list at the next "
                    "change or login";
            break;
        case PlatformEntryState::missing:
            state = "no autostart entry (loginwindow-start starts it): " + entry.reason;
            break;
        case PlatformEntryState::unusable:
            state = "never starts: " + entry.reason;
            break;
        case PlatformEntryState::duplicate:
            state = "listed before, counted once";
            break;
        }
        std::printf("LoginItem Index %zu: %s\n", index, state.c_str());
    }
    return true;
}

// Says on standard error when loginwindow-start would not start the list of
// `user` because it fails the trust rule.
void warnWhenNotTrusted(CFStringRef user) {
    CFStringRef host =
        user == kCFPreferencesCurrentUser ? kCFPreferencesAnyHost : kCFPreferencesCurrentHost;
    PlatformPreferencesFileStatus status =
        PlatformPreferencesCheckDomain(CFSTR("loginwindow"), user, host, true);
    if (status.state == PlatformPreferencesFileStatus::kFileUntrusted)
        std::fprintf(stderr,
                     "loginitems: loginwindow-start will start none of these items: %s is not "
                     "trusted: %s\n",
                     status.file.c_str(), status.reason.c_str());
}

} // namespace

int main(int argc, char** argv) {
    bool countOnly = false, entries = false;
    CFStringRef user = kCFPreferencesCurrentUser;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0) {
            countOnly = true;
        } else if (std::strcmp(argv[i], "--entries") == 0) {
            entries = true;
        } else if (std::strcmp(argv[i], "--all-users") == 0) {
            user = kCFPreferencesAnyUser;
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "loginitems: unknown argument '%s'\n", argv[i]);
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    warnWhenNotTrusted(user);
    if (entries)
        return printEntries(user) ? 0 : 1;
    if (countOnly) {
        Boolean printed = PrintNumberOfLoginItems(user);
        std::fputs("\n", stdout);
        return printed ? 0 : 1;
    }
    return PrintOutAllLoginItems(user) ? 0 : 1;
}
