// The calls of PlatformAutostart.h: a login item list read under its lock
// (and only when trusted) and its autostart folder brought in line with it
// (an entry the user deleted switches its item off; the item stays in the
// list), its entries withdrawn, one item switched, everything unpublished,
// and the publishing of every change of a list before its lock is released.
#include "Publishing.h"

#include "../files/Paths.h"
#include "../objects/PerThread.h"
#include "../preferences/PreferenceDomains.h"
#include "LoginLists.h"
#include "PlatformAutostart.h"
#include "PlatformPreferences.h"

namespace {

using platform::LoginList;

// How long reconciling waits for a list's lock.
const int kLockPatienceMilliseconds = 1000;

// Whether the read gave a list (or none): a value that is not a list makes
// the read kFileDamaged.
bool readable(PlatformPreferencesFileStatus& read, CFTypeRef value) {
    if (read.state != PlatformPreferencesFileStatus::kFileRead &&
        read.state != PlatformPreferencesFileStatus::kFileMissing)
        return false;
    if (value != nullptr && CFGetTypeID(value) != CFArrayGetTypeID()) {
        read.state = PlatformPreferencesFileStatus::kFileDamaged;
        read.reason = "\"AutoLaunchedApplicationDictionary\" is not a list";
        return false;
    }
    return true;
}

// What the last publication of each list in this thread found: the thread
// that released the list's lock made it.
std::vector<PlatformLoginItemEntry>& lastPublication(bool allUsers) {
    struct Lists {
        std::vector<PlatformLoginItemEntry> of[2];
    };
    return platform::PerThread<Lists>::get().of[allUsers ? 1 : 0];
}

// The preferences' release observer: a login item list written under the
// lock about to be released is published.
void publishOnRelease(const std::string& domain, bool currentUser, bool byHost) {
    if (const LoginList* list = platform::loginitems::listOfDomain(domain, currentUser, byHost)) {
        std::vector<PlatformLoginItemEntry> entries;
        PlatformLoginItemEntries(list->user, true, entries, nullptr, nullptr);
        lastPublication(list->allUsers) = entries;
    }
}

// Where the list of `userName` publishes, for a change; false, with `why`
// (when not null), when no folder holds it.
bool changePlace(CFStringRef userName, platform::loginitems::PublicationPlace& place,
                 std::string* why) {
    const LoginList* which = platform::loginListOf(userName);
    if (which == nullptr || !platform::loginitems::publicationPlaceOf(*which, true, place)) {
        if (why != nullptr)
            *why = "no configuration folder holds the list";
        return false;
    }
    return true;
}

} // namespace

Boolean PlatformLoginItemsWithdraw(CFStringRef userName, const std::set<std::string>& paths,
                                   std::string* why) {
    platform::loginitems::PublicationPlace place;
    return changePlace(userName, place, why) && platform::loginitems::withdraw(place, paths, why);
}

Boolean PlatformLoginItemSetEnabled(CFStringRef userName, const std::string& path, Boolean on,
                                    std::string* why) {
    platform::loginitems::PublicationPlace place;
    if (!changePlace(userName, place, why))
        return false;
    platform::LoginItemPlan item;
    item.path = path;
    item.pathUsable = !path.empty() && path[0] == '/';
    item.reason = "not an absolute path";
    return platform::loginitems::setSwitch(place, item, on, why);
}

Boolean PlatformLoginItemUnmask(const std::string& path, std::string* why) {
    platform::loginitems::PublicationPlace place;
    if (!platform::loginitems::publicationPlaceOf(platform::allUsersLoginList(), false, place) ||
        place.maskFolder.empty()) {
        if (why != nullptr)
            *why = "no configuration folder holds the current user's autostart folder";
        return false;
    }
    return platform::loginitems::unmask(place, path, why);
}

Boolean PlatformLoginItemsUnpublish(CFStringRef userName, std::vector<std::string>& left) {
    left.clear();
    platform::loginitems::PublicationPlace place;
    return changePlace(userName, place, nullptr) && platform::loginitems::unpublishAll(place, left);
}

const std::vector<PlatformLoginItemEntry>& PlatformLoginItemsLastPublication(CFStringRef userName) {
    return lastPublication(userName == kCFPreferencesAnyUser);
}

void PlatformLoginItemsPublishChanges() {
    platform::preferences::setReleaseObserver(publishOnRelease);
}

Boolean PlatformLoginItemEntries(CFStringRef userName, Boolean write,
                                 std::vector<PlatformLoginItemEntry>& entries, CFTypeRef* list,
                                 PlatformPreferencesFileStatus* status) {
    namespace loginitems = platform::loginitems;
    PlatformPreferencesFileStatus ignored;
    PlatformPreferencesFileStatus& read = status != nullptr ? *status : ignored;
    read = PlatformPreferencesFileStatus();
    read.state = PlatformPreferencesFileStatus::kNoLocation;
    read.reason = "the arguments are refused";
    entries.clear();
    if (list != nullptr)
        *list = nullptr;
    const LoginList* which = platform::loginListOf(userName);
    if (which == nullptr)
        return false;
    const CFStringRef domain = platform::loginListDomain(), key = platform::loginListKey();
    // A list that cannot be read, or is not trusted, is told as such before
    // any lock is taken (reads take none); one that cannot be locked is
    // still reported on, without changing anything.
    CFTypeRef value =
        PlatformPreferencesCopyTrustedValue(key, domain, which->user, which->host, &read);
    loginitems::PublicationPlace place;
    if (readable(read, value) && !platform::loginitems::publicationPlaceOf(*which, write, place)) {
        read.state = PlatformPreferencesFileStatus::kNoLocation;
        read.reason = "no configuration folder holds the list";
    }
    // Where there is no list, nothing is written, not even a lock file.
    if (write && read.state == PlatformPreferencesFileStatus::kFileMissing)
        write = false;
    // A login waits for the list's lock at most about a second; while another
    // process holds it, this run reports from the read above and leaves the
    // reconciling to the next change or login.
    bool locked = false;
    if (write && readable(read, value) &&
        PlatformPreferencesLockDomainWithin(domain, which->user, which->host,
                                            kLockPatienceMilliseconds,
                                            true) == kPreferencesLocked) {
        locked = true;
        CFRelease(value);
        value = PlatformPreferencesCopyTrustedValue(key, domain, which->user, which->host, &read);
    }
    bool usable = readable(read, value);
    if (usable) {
        std::vector<platform::LoginItemPlan> items = loginitems::itemsOf(value);
        entries = loginitems::reconcile(place, items, locked).items;
    }
    if (locked)
        PlatformPreferencesUnlockDomain(domain, which->user, which->host);
    if (usable && list != nullptr)
        *list = value;
    else
        CFRelease(value);
    return usable;
}
