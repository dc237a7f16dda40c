// The change protocol of one login item list (ListChange.h).
#include "ListChange.h"

#include "ListPlanning.h"
#include "LoginLists.h"
#include "PublicationPlace.h"

#include "../files/ForeignFolder.h"
#include "../files/Paths.h"

#include "PlatformAutostart.h"
#include "PlatformPreferences.h"

namespace platform {
namespace loginitems {

namespace {

const char kLockRefused[] = "the list's lock could not be taken (another program holds it, no "
                            "permission, or no folder for it)";

// The element's path within `reach`: as listed, or as the store reports it
// (ASCII, at most kLoginItemPathLimit bytes); "" when there is none.
std::string pathWithin(CFTypeRef element, LoginItemReach reach) {
    // A listed element's path comes from listedPath. Otherwise only the record's Path string is
    // used, and CFStringGetCString fails on non-ASCII text or text longer than
    // kLoginItemPathLimit, which gives "" and so never matches.
    if (reach == LoginItemReach::listed)
        return listedPath(element);
    if (element == nullptr || CFGetTypeID(element) != CFDictionaryGetTypeID())
        return "";
    const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(element), CFSTR("Path"));
    char buffer[kLoginItemPathLimit + 1];
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID() ||
        !CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer,
                            kCFStringEncodingASCII))
        return "";
    return buffer;
}

// A new login item record {"Hide": hidden, "Path": path}; null when the path
// cannot be made a string.
Held newRecord(const std::string& path, bool hidden) {
    // Only ASCII paths are accepted, the same encoding pathWithin reads back.
    Held text = Held::adopt(
        CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingASCII));
    if (text.get() == nullptr)
        return Held();
    CFMutableDictionaryRef record = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (record == nullptr)
        return Held();
    CFDictionaryAddValue(record, CFSTR("Hide"), hidden ? kCFBooleanTrue : kCFBooleanFalse);
    CFDictionaryAddValue(record, CFSTR("Path"), text.get());
    return Held::adopt(record);
}

// A copy of the login item record `element` with its options changed as
// `change` says: an option at its default loses its key; every other key
// is kept in its place. Null when `element` is not a record.
Held withOptions(CFTypeRef element, const LoginItemOptionChange& change) {
    if (element == nullptr || CFGetTypeID(element) != CFDictionaryGetTypeID())
        return Held();
    CFMutableDictionaryRef record = CFDictionaryCreateMutableCopy(
        kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(element));
    // The copy is adopted at once, so every early return below releases it.
    Held held = Held::adopt(record);
    if (record == nullptr)
        return Held();
    if (change.delay) {
        CFStringRef key = __CFStringMakeConstantString(kLoginItemDelayKey);
        const int seconds = *change.delay;
        // A delay of 0 seconds is the default, so its key is removed instead of stored. Any other
        // value is stored as an int.
        if (seconds == 0) {
            CFDictionaryRemoveValue(record, key);
        } else {
            Held number =
                Held::adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &seconds));
            if (number.get() == nullptr)
                return Held();
            CFDictionarySetValue(record, key, number.get());
        }
    }
    const std::pair<const std::optional<bool>&, const char*> switches[] = {
        {change.afterTray, kLoginItemAfterTrayKey}, {change.keepAlive, kLoginItemKeepAliveKey}};
    // An unset option leaves its key as it is; true stores the key and false removes it.
    for (const auto& option : switches) {
        if (!option.first)
            continue;
        CFStringRef key = __CFStringMakeConstantString(option.second);
        if (*option.first)
            CFDictionarySetValue(record, key, kCFBooleanTrue);
        else
            CFDictionaryRemoveValue(record, key);
    }
    return held;
}

// Why a change of `list` would write into a folder of another user (its
// Preferences folder, its autostart folder or the folder of its publication
// record), or "" when none would.
std::string foreignPlaceOf(const LoginList& list) {
    std::vector<std::string> folders;
    ListPlace where;
    // Each place that can be worked out adds its folder, and a place that cannot adds nothing.
    if (placeOf(list, true, where))
        folders.push_back(paths::parentOf(where.listFile));
    PublicationPlace place;
    if (publicationPlaceOf(list, true, place)) {
        folders.push_back(place.folder);
        folders.push_back(paths::parentOf(place.record));
    }
    std::string why;
    // The first foreign folder gives the reason, and the rest are not checked.
    for (const std::string& folder : folders)
        if (files::foreignFolder(folder, &why))
            return why + ": run this as that user";
    return "";
}

} // namespace

ListChange::ListChange(const LoginList& list) : list_(list) {
    // Nothing is made or locked in another user's folders: not even the
    // lock file.
    foreign_ = foreignPlaceOf(list_);
    // With a foreign folder, locked_ stays false and locked() reports the foreign reason.
    if (!foreign_.empty())
        return;
    // The lock counts as held only when the call returns kPreferencesLocked. The wait for it is
    // bounded by kLoginItemLockPatience.
    locked_ =
        PlatformPreferencesLockDomainWithin(loginListDomain(), list_.user, list_.host,
                                            kLoginItemLockPatience, false) == kPreferencesLocked;
}

ListChange::~ListChange() {
    release();
}

void ListChange::release() {
    // locked_ is cleared, so the destructor's call after an explicit release unlocks nothing a
    // second time.
    if (locked_)
        PlatformPreferencesUnlockDomain(loginListDomain(), list_.user, list_.host);
    locked_ = false;
}

bool ListChange::locked(LoginItemFailure& failure, std::string& why) const {
    if (locked_)
        return true;
    // A foreign folder outranks a refused lock, because it is why no lock was tried.
    if (!foreign_.empty()) {
        failure = LoginItemFailure::foreignFolder;
        why = foreign_;
        return false;
    }
    failure = LoginItemFailure::lockNotTaken;
    why = kLockRefused;
    return false;
}

bool ListChange::ready(LoginItemFailure& failure, std::string& why) {
    if (!locked(failure, why))
        return false;
    // Read under the lock: the write below refuses when the file changes
    // after this read, and when this read failed.
    value_ = Held::adopt(
        CFPreferencesCopyValue(loginListKey(), loginListDomain(), list_.user, list_.host));
    PlatformPreferencesFileStatus read =
        PlatformPreferencesCheckDomain(loginListDomain(), list_.user, list_.host, false);
    std::string problem;
    // A missing file is not a problem: value_ is then null and the list counts as empty. Any state
    // other than read or missing is a problem.
    if (read.state != PlatformPreferencesFileStatus::kFileRead &&
        read.state != PlatformPreferencesFileStatus::kFileMissing)
        problem = read.file.empty() ? read.reason : read.file + ": " + read.reason;
    else if (value_.get() != nullptr && CFGetTypeID(value_.get()) != CFArrayGetTypeID())
        problem = read.file + ": \"AutoLaunchedApplicationDictionary\" is not a list";
    if (problem.empty())
        return true;
    failure = LoginItemFailure::listUnreadable;
    why = std::string("cannot read ") + list_.name + ": " + problem;
    return false;
}

std::vector<LoginItemChanged> ListChange::find(ItemMatcher matcher, LoginItemReach reach) const {
    std::vector<LoginItemChanged> found;
    // No value means no list yet, so nothing is found.
    if (value_.get() == nullptr)
        return found;
    CFArrayRef array = static_cast<CFArrayRef>(value_.get());
    std::vector<std::string> paths;
    for (CFIndex index = 0; index < CFArrayGetCount(array); ++index)
        paths.push_back(pathWithin(CFArrayGetValueAtIndex(array, index), reach));
    matcher.prepare(paths);
    // Walks from the last element down so the found indexes are descending. write removes them in
    // this order, and removing the higher index first leaves the lower ones in place; matches at 2
    // and 5 are removed as 5, then 2.
    for (size_t index = paths.size(); index-- > 0;)
        if (matcher.matches(paths[index]))
            found.push_back({paths[index], static_cast<int>(index)});
    return found;
}

bool ListChange::withdraw(const std::vector<LoginItemChanged>& elements, const std::string& kept,
                          std::string& why) {
    // The set drops duplicate paths, and the kept path is never withdrawn. With nothing left,
    // PlatformLoginItemsWithdraw is not called.
    std::set<std::string> paths;
    for (const LoginItemChanged& element : elements)
        if (element.path != kept)
            paths.insert(element.path);
    if (paths.empty() || PlatformLoginItemsWithdraw(list_.user, paths, &why))
        return true;
    why += "; the list is unchanged";
    return false;
}

bool ListChange::write(const std::vector<LoginItemChanged>& removed, const std::string& appended,
                       bool hidden, std::string& why) {
    // why is set before any work so every failing return below carries it; store clears it on
    // success.
    why = std::string("the store refused to change ") + list_.name +
          " (it cannot be read or written)";
    Held empty;
    // A missing list starts from an empty array, so an append creates the list.
    if (value_.get() == nullptr)
        empty = Held::adopt(CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayRef before =
        static_cast<CFArrayRef>(value_.get() != nullptr ? value_.get() : empty.get());
    if (before == nullptr)
        return false;
    CFMutableArrayRef items = CFArrayCreateMutableCopy(kCFAllocatorDefault, 0, before);
    Held copy = Held::adopt(items);
    if (items == nullptr)
        return false;
    // removed must come in descending index order, as find gives it; otherwise the later indexes
    // shift.
    for (const LoginItemChanged& element : removed)
        CFArrayRemoveValueAtIndex(items, element.index);
    // An empty appended path means the write only removes.
    if (!appended.empty()) {
        Held record = newRecord(appended, hidden);
        if (record.get() == nullptr)
            return false;
        CFArrayAppendValue(items, record.get());
    }
    return store(items, why);
}

bool ListChange::writeOptions(const std::vector<LoginItemChanged>& elements,
                              const LoginItemOptionChange& change, std::string& why) {
    why = std::string("the store refused to change ") + list_.name +
          " (it cannot be read or written)";
    // Options can change only on existing elements, so a missing list fails.
    if (value_.get() == nullptr)
        return false;
    CFMutableArrayRef items =
        CFArrayCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFArrayRef>(value_.get()));
    Held copy = Held::adopt(items);
    if (items == nullptr)
        return false;
    for (const LoginItemChanged& element : elements) {
        // An element that is not a record fails the whole change before anything is stored.
        Held record = withOptions(CFArrayGetValueAtIndex(items, element.index), change);
        if (record.get() == nullptr)
            return false;
        CFArraySetValueAtIndex(items, element.index, record.get());
    }
    return store(items, why);
}

bool ListChange::store(CFArrayRef items, std::string& why) {
    // PlatformLoginItemsPublishChanges runs before the value is set. A failed synchronize returns
    // false with the why the caller preset.
    PlatformLoginItemsPublishChanges();
    CFPreferencesSetValue(loginListKey(), items, loginListDomain(), list_.user, list_.host);
    if (!CFPreferencesSynchronize(loginListDomain(), list_.user, list_.host))
        return false;
    why.clear();
    return true;
}

} // namespace loginitems
} // namespace platform
