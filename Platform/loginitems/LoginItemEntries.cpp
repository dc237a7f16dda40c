// PlatformLoginItemEntries: a login item list read under its lock (and only
// when trusted), its autostart folder brought in line with it, and the items
// whose entries the user deleted removed from it.
#include "Publishing.h"

#include "../files/Paths.h"
#include "../preferences/PreferenceDomains.h"
#include "LoginLists.h"
#include "PlatformAutostart.h"
#include "PlatformPreferences.h"

namespace {

using platform::LoginList;

// Stores `list` without the elements whose usable path is in `deleted`.
void removeDeleted(CFTypeRef list, const std::vector<platform::LoginItemPlan>& items,
                   const std::set<std::string>& deleted, const LoginList& which) {
    CFArrayRef array = static_cast<CFArrayRef>(list);
    CFMutableArrayRef kept = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (kept == nullptr)
        return;
    for (CFIndex index = 0; index < CFArrayGetCount(array); index++) {
        const auto& item = items[static_cast<size_t>(index)];
        if (!item.pathUsable || deleted.count(item.path) == 0)
            CFArrayAppendValue(kept, CFArrayGetValueAtIndex(array, index));
    }
    CFPreferencesSetValue(platform::loginListKey(), kept, platform::loginListDomain(), which.user,
                          which.host);
    CFPreferencesSynchronize(platform::loginListDomain(), which.user, which.host);
    CFRelease(kept);
}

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

// The preferences' release observer: a login item list written under the
// lock about to be released is published.
void publishOnRelease(const std::string& domain, bool currentUser, bool byHost) {
    if (const LoginList* list = platform::loginitems::listOfDomain(domain, currentUser, byHost)) {
        std::vector<PlatformLoginItemEntry> entries;
        PlatformLoginItemEntries(list->user, true, entries, nullptr, nullptr);
    }
}

} // namespace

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
    loginitems::ListPlace place;
    if (readable(read, value) && !loginitems::placeOf(*which, write, place)) {
        read.state = PlatformPreferencesFileStatus::kNoLocation;
        read.reason = "no configuration folder holds the list";
    }
    bool locked = false;
    if (write && readable(read, value) &&
        PlatformPreferencesLockDomain(domain, which->user, which->host)) {
        locked = true;
        CFRelease(value);
        value = PlatformPreferencesCopyTrustedValue(key, domain, which->user, which->host, &read);
    }
    bool usable = readable(read, value);
    if (usable) {
        std::vector<platform::LoginItemPlan> items = loginitems::itemsOf(value);
        loginitems::Target target =
            loginitems::targetFor(place.configFolder, place.listFile, which->allUsers);
        loginitems::ListPlace userPlace;
        if (which->allUsers && loginitems::placeOf(platform::userLoginList(), false, userPlace))
            target.maskFolder = platform::paths::join(userPlace.configFolder, "autostart");
        loginitems::Result result = loginitems::reconcile(target, items, locked);
        entries = result.items;
        if (locked && !result.deleted.empty())
            removeDeleted(value, items, result.deleted, *which);
    }
    if (locked)
        PlatformPreferencesUnlockDomain(domain, which->user, which->host);
    if (usable && list != nullptr)
        *list = value;
    else
        CFRelease(value);
    return usable;
}
