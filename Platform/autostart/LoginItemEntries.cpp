// PlatformLoginItemEntries: a login item list read under its lock (and only
// when trusted), its autostart folder brought in line with it, and the items
// whose entries the user deleted removed from it.
#include "Autostart.h"

#include "../preferences/LoginLists.h"
#include "PlatformAutostart.h"
#include "PlatformPreferences.h"

namespace {

const CFStringRef kDomain = CFSTR("loginwindow");
const CFStringRef kKey = CFSTR("AutoLaunchedApplicationDictionary");

// Stores `list` without the elements whose usable path is in `deleted`.
void removeDeleted(CFTypeRef list, const std::vector<platform::LoginItemPlan>& items,
                   const std::set<std::string>& deleted, CFStringRef userName,
                   CFStringRef hostName) {
    CFArrayRef array = static_cast<CFArrayRef>(list);
    CFMutableArrayRef kept = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (kept == nullptr)
        return;
    for (CFIndex index = 0; index < CFArrayGetCount(array); index++) {
        const auto& item = items[static_cast<size_t>(index)];
        if (!item.pathUsable || deleted.count(item.path) == 0)
            CFArrayAppendValue(kept, CFArrayGetValueAtIndex(array, index));
    }
    CFPreferencesSetValue(kKey, kept, kDomain, userName, hostName);
    CFPreferencesSynchronize(kDomain, userName, hostName);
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

} // namespace

Boolean PlatformLoginItemEntries(CFStringRef userName, Boolean write,
                                 std::vector<PlatformLoginItemEntry>& entries, CFTypeRef* list,
                                 PlatformPreferencesFileStatus* status) {
    namespace autostart = platform::autostart;
    PlatformPreferencesFileStatus ignored;
    PlatformPreferencesFileStatus& read = status != nullptr ? *status : ignored;
    read = PlatformPreferencesFileStatus();
    read.state = PlatformPreferencesFileStatus::kNoLocation;
    read.reason = "the arguments are refused";
    entries.clear();
    if (list != nullptr)
        *list = nullptr;
    if (userName != kCFPreferencesCurrentUser && userName != kCFPreferencesAnyUser)
        return false;
    bool allUsers = userName == kCFPreferencesAnyUser;
    CFStringRef hostName = allUsers ? kCFPreferencesCurrentHost : kCFPreferencesAnyHost;
    // A list that cannot be read, or is not trusted, is told as such before
    // any lock is taken (reads take none); one that cannot be locked is
    // still reported on, without changing anything.
    CFTypeRef value = PlatformPreferencesCopyTrustedValue(kKey, kDomain, userName, hostName, &read);
    std::string listFile, configFolder;
    if (readable(read, value) &&
        !platform::preferences::loginListLocation(userName, write, listFile, configFolder)) {
        read.state = PlatformPreferencesFileStatus::kNoLocation;
        read.reason = "no configuration folder holds the list";
    }
    bool locked = false;
    if (write && readable(read, value) &&
        PlatformPreferencesLockDomain(kDomain, userName, hostName)) {
        locked = true;
        CFRelease(value);
        value = PlatformPreferencesCopyTrustedValue(kKey, kDomain, userName, hostName, &read);
    }
    bool usable = readable(read, value);
    if (usable) {
        std::vector<platform::LoginItemPlan> items = autostart::itemsOf(value);
        autostart::Target target = autostart::targetFor(configFolder, listFile, allUsers);
        std::string userList, userConfig;
        if (allUsers && platform::preferences::loginListLocation(kCFPreferencesCurrentUser, false,
                                                                 userList, userConfig))
            target.maskFolder = userConfig + "/autostart";
        autostart::Result result = autostart::reconcile(target, items, locked);
        entries = result.items;
        if (locked && !result.deleted.empty())
            removeDeleted(value, items, result.deleted, userName, hostName);
    }
    if (locked)
        PlatformPreferencesUnlockDomain(kDomain, userName, hostName);
    if (usable && list != nullptr)
        *list = value;
    else
        CFRelease(value);
    return usable;
}

namespace platform {
namespace autostart {

void publishLoginList(CFStringRef userName) {
    std::vector<PlatformLoginItemEntry> entries;
    PlatformLoginItemEntries(userName, true, entries, nullptr, nullptr);
}

} // namespace autostart
} // namespace platform
