// The door to the kernel: one entry replaced at a time reaches every service,
// interrupted calls are made again, and every service turns the same errno
// into the same result code.
#include "KernelFaults.h"
#include "PlatformFiles.h"
#include "PlatformLaunch.h"
#include "PlatformPreferences.h"
#include "PreferencesTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using platform::kernel::ScopedKernelEntry;
using platform::kernel::table;

// The errno that the replaced stat below gives.
int& statError() {
    static int error = 0;
    return error;
}

int failingStat(const char*, struct stat*) {
    errno = statError();
    return -1;
}

TEST(KernelDoor, EveryServiceTurnsAnErrnoIntoTheSameResult) {
    const struct {
        int error;
        OSErr files;  // FSGetCatalogInfo
        OSErr launch; // platform::launchableExecutable
        const char* why;
    } cases[] = {
        {ENOENT, fnfErr, fnfErr, "nothing at the path"},
        {ENOTDIR, dirNFErr, fnfErr, "a folder on the path is a file; a launch finds nothing"},
        {EACCES, permErr, permErr, "a folder on the path may not be searched"},
        {EPERM, permErr, permErr, "refused by the kernel"},
        {EROFS, permErr, permErr, "a read-only file system refuses as permissions do"},
        {ENAMETOOLONG, bdNamErr, bdNamErr, "a component is too long"},
        {ENOMEM, memFullErr, memFullErr, "the kernel is short of memory"},
        {EAGAIN, memFullErr, memFullErr, "short of resources for now"},
        {EIO, ioErr, ioErr, "anything else is an I/O error"},
        {ELOOP, ioErr, ioErr, "too many links"},
    };
    ScopedKernelEntry stat(table().stat, failingStat);
    ScopedKernelEntry lstat(table().lstat, failingStat);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        statError() = c.error;
        FSRef ref{"/usr/bin/env"};
        FSCatalogInfo info;
        EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr),
                  c.files);
        std::string executable;
        EXPECT_EQ(platform::launchableExecutable("/usr/bin/env", executable), c.launch);
    }
}

class KernelDoorPreferences : public prefs_test::ScratchPreferences {};

// A read that is interrupted anywhere, the check that the file did not grow
// included, is made again: the file reads as it is.
TEST_F(KernelDoorPreferences, InterruptedReadsAreMadeAgain) {
    makeUserFolder();
    prefs_test::writeFile(userFolder + "/example.plist",
                          "<plist version=\"1.0\"><dict><key>k</key><string>v</string></dict>"
                          "</plist>");
    // Count the calls of one read of the file, then interrupt each in turn.
    long calls = 0;
    {
        KernelFaults counting;
        CFRelease(CFPreferencesCopyValue(CFSTR("k"), CFSTR("example"), kCFPreferencesCurrentUser,
                                         kCFPreferencesAnyHost));
        calls = static_cast<long>(counting.calls().size());
    }
    ASSERT_GT(calls, 2);
    for (long n = 1; n <= calls; n++) {
        PlatformPreferencesDropCaches();
        KernelFaults faults;
        faults.failAt(n, EINTR);
        CFTypeRef value = CFPreferencesCopyValue(CFSTR("k"), CFSTR("example"),
                                                 kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
        EXPECT_TRUE(value != nullptr) << "interrupted call " << n << ": " << faults.calls()[n - 1];
        CFRelease(value);
    }
}

// A replaced entry is what every service calls until the scope ends.
TEST_F(KernelDoorPreferences, AReplacedEntryIsUsedAndThenPutBack) {
    {
        ScopedKernelEntry rename(table().rename, [](const char*, const char*) {
            errno = EXDEV;
            return -1;
        });
        CFPreferencesSetValue(CFSTR("k"), CFSTR("v"), CFSTR("example"), kCFPreferencesCurrentUser,
                              kCFPreferencesAnyHost);
        EXPECT_FALSE(CFPreferencesSynchronize(CFSTR("example"), kCFPreferencesCurrentUser,
                                              kCFPreferencesAnyHost));
        EXPECT_FALSE(prefs_test::exists(userFolder + "/example.plist"));
    }
    EXPECT_EQ(table().rename, platform::kernel::defaultTable().rename);
    CFPreferencesSetValue(CFSTR("k"), CFSTR("v"), CFSTR("example"), kCFPreferencesCurrentUser,
                          kCFPreferencesAnyHost);
    EXPECT_TRUE(CFPreferencesSynchronize(CFSTR("example"), kCFPreferencesCurrentUser,
                                         kCFPreferencesAnyHost));
}

} // namespace
