// The cost of the answer an application's checkbox asks for: one status call
// on a list of 1,000 published items (both lists read once under the trust
// rule, each element's path compared with the one asked about, which by path
// means telling the files apart, here through one listing of the folder that
// holds them all, and only the elements that name it planned, with their
// autostart entries) against one plain read of the same list. By name, no
// file is looked at but the deciding item's. All read the list's file
// afresh, as a call made after another program's change does.
#include "LoginItemAPI.h"
#include "PlatformAutostart.h"
#include "PlatformTesting.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kItems = 1000;

// A scratch home whose list holds kItems launchable items, each published
// as an autostart entry.
class PublishedList {
public:
    PublishedList() {
        char pattern[] = "/tmp/lumora-bench-status-XXXXXX";
        root_ = ::mkdtemp(pattern) != nullptr ? pattern : "";
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root_ + "/system").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
        ::mkdir((root_ + "/items").c_str(), 0755);
        CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (int i = 0; i < kItems; ++i) {
            last_ = root_ + "/items/Item" + std::to_string(i);
            std::ofstream(last_) << "#!/bin/sh\n";
            ::chmod(last_.c_str(), 0755);
            CFStringRef value =
                CFStringCreateWithCString(nullptr, last_.c_str(), kCFStringEncodingASCII);
            CFMutableDictionaryRef item = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
            CFDictionaryAddValue(item, CFSTR("Hide"), kCFBooleanFalse);
            CFDictionaryAddValue(item, CFSTR("Path"), value);
            CFArrayAppendValue(list, item);
            CFRelease(item);
            CFRelease(value);
        }
        PlatformLoginItemsPublishChanges();
        PlatformPreferencesLockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                      kCFPreferencesAnyHost);
        CFPreferencesSetValue(CFSTR("AutoLaunchedApplicationDictionary"), list,
                              CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                              kCFPreferencesAnyHost);
        ok_ = CFPreferencesSynchronize(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                       kCFPreferencesAnyHost);
        // Published as the lock is released.
        PlatformPreferencesUnlockDomain(CFSTR("loginwindow"), kCFPreferencesCurrentUser,
                                        kCFPreferencesAnyHost);
        CFRelease(list);
        LoginItemStatus status;
        ok_ = ok_ && GetLoginItemStatus(kCFPreferencesCurrentUser, last_.c_str(), &status) &&
              status.State == kLoginItemStarts && std::string(status.Detail) == "desktop-entry";
    }
    ~PublishedList() {
        PlatformPreferencesDropCaches();
        ::nftw(
            root_.c_str(),
            [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); },
            16, FTW_DEPTH | FTW_PHYS);
    }
    bool ok() const { return ok_; }
    const std::string& lastItem() const { return last_; }

private:
    std::string root_, last_;
    bool ok_ = false;
};

PublishedList& list() {
    static PublishedList one;
    return one;
}

void BM_PlainReadOfTheList(benchmark::State& state) {
    if (!list().ok()) {
        state.SkipWithError("could not publish the list");
        return;
    }
    for (auto _ : state) {
        PlatformPreferencesDropCaches();
        CFPropertyListRef value =
            CFPreferencesCopyValue(CFSTR("AutoLaunchedApplicationDictionary"), CFSTR("loginwindow"),
                                   kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
        benchmark::DoNotOptimize(value);
        CFRelease(value);
    }
}
BENCHMARK(BM_PlainReadOfTheList)->Unit(benchmark::kMillisecond);

void BM_StatusOfOneItem(benchmark::State& state) {
    if (!list().ok()) {
        state.SkipWithError("could not publish the list");
        return;
    }
    LoginItemStatus status;
    for (auto _ : state) {
        PlatformPreferencesDropCaches();
        benchmark::DoNotOptimize(
            GetLoginItemStatus(kCFPreferencesCurrentUser, list().lastItem().c_str(), &status));
    }
}
BENCHMARK(BM_StatusOfOneItem)->Unit(benchmark::kMillisecond);

void BM_StatusOfOneItemByName(benchmark::State& state) {
    if (!list().ok()) {
        state.SkipWithError("could not publish the list");
        return;
    }
    const std::string name = list().lastItem().substr(list().lastItem().rfind('/') + 1);
    LoginItemStatus status;
    for (auto _ : state) {
        PlatformPreferencesDropCaches();
        benchmark::DoNotOptimize(
            GetLoginItemStatusByName(kCFPreferencesCurrentUser, name.c_str(), &status));
    }
}
BENCHMARK(BM_StatusOfOneItemByName)->Unit(benchmark::kMillisecond);

} // namespace
