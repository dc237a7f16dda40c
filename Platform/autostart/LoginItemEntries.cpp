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
    std::string listFile, configFolder;
    if (!platform::preferences::loginListLocation(userName, write, listFile, configFolder))
        return false;
    bool allUsers = userName == kCFPreferencesAnyUser;
    CFStringRef hostName = allUsers ? kCFPreferencesCurrentHost : kCFPreferencesAnyHost;
    if (write && !PlatformPreferencesLockDomain(kDomain, userName, hostName)) {
        read.reason = "the lock of " + listFile + " cannot be taken";
        return false;
    }
    CFTypeRef value = PlatformPreferencesCopyTrustedValue(kKey, kDomain, userName, hostName, &read);
    bool readable = read.state == PlatformPreferencesFileStatus::kFileRead ||
                    read.state == PlatformPreferencesFileStatus::kFileMissing;
    if (readable && value != nullptr && CFGetTypeID(value) != CFArrayGetTypeID()) {
        readable = false;
        read.state = PlatformPreferencesFileStatus::kFileDamaged;
        read.reason = "\"AutoLaunchedApplicationDictionary\" is not a list";
    }
    if (readable) {
        std::vector<platform::LoginItemPlan> items = autostart::itemsOf(value);
        autostart::Result result = autostart::reconcile(
            autostart::targetFor(configFolder, listFile, allUsers), items, write);
        entries = result.items;
        if (write && !result.deleted.empty())
            removeDeleted(value, items, result.deleted, userName, hostName);
    }
    if (write)
        PlatformPreferencesUnlockDomain(kDomain, userName, hostName);
    if (readable && list != nullptr)
        *list = value;
    else
        CFRelease(value);
    return readable;
}

namespace platform {
namespace autostart {

void publishLoginList(CFStringRef userName) {
    std::vector<PlatformLoginItemEntry> entries;
    PlatformLoginItemEntries(userName, true, entries, nullptr, nullptr);
}

} // namespace autostart
} // namespace platform
