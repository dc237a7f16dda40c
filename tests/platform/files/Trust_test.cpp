// The one trust rule over owners and modes, for a single item and for a file
// with its folders in a real temporary folder.
#include "PlatformFilesTesting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::files::trustBreach;
using platform::files::TrustedOwners;

// Only the owner and the mode are set; every other field stays zero, since the rule reads just
// these two.
struct stat itemOf(uid_t owner, mode_t mode) {
    struct stat info = {};
    info.st_uid = owner;
    info.st_mode = mode;
    return info;
}

TEST(Trust, OneRuleOverOwnersAndModes) {
    // The rule is judged for user 1000; 1001 is some other user and 0 is root.
    const uid_t user = 1000, stranger = 1001;
    struct Row {
        uid_t owner;
        mode_t mode;
        bool folder;
        TrustedOwners owners;
        bool trusted;
        const char* why;
    } rows[] = {
        {user, S_IFREG | 0600, false, TrustedOwners::userOrRoot, true, "the user's own file"},
        {user, S_IFREG | 0644, false, TrustedOwners::userOrRoot, true,
         "others may read, not write"},
        {0, S_IFREG | 0644, false, TrustedOwners::userOrRoot, true, "root may own it"},
        {stranger, S_IFREG | 0600, false, TrustedOwners::userOrRoot, false,
         "another user could plant what runs"},
        {user, S_IFREG | 0620, false, TrustedOwners::userOrRoot, false, "its group may write"},
        {user, S_IFREG | 0602, false, TrustedOwners::userOrRoot, false, "others may write"},
        {0, S_IFDIR | 01777, true, TrustedOwners::userOrRoot, true,
         "a root-owned sticky folder such as /tmp"},
        {user, S_IFDIR | 01777, true, TrustedOwners::userOrRoot, false,
         "the sticky bit excuses root's folders only"},
        {0, S_IFREG | 01777, false, TrustedOwners::userOrRoot, false,
         "the sticky bit excuses folders only"},
        {user, S_IFDIR | 0700, true, TrustedOwners::userAlone, true, "the user's own folder"},
        {0, S_IFDIR | 0755, true, TrustedOwners::userAlone, false,
         "a folder of the user alone is not root's"},
        {0, S_IFDIR | 01777, true, TrustedOwners::userAlone, false,
         "nor a sticky folder that everybody shares"},
        {user, S_IFDIR | 0770, true, TrustedOwners::userAlone, false, "its group may write"},
    };
    // An 0620 mode has the group write bit (020) set and 0602 has the others write bit (002);
    // 01777 adds the sticky bit (01000) to full access.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // An empty breach means the item is trusted; otherwise the string names the reason, and it
        // is printed on failure.
        std::string breach = trustBreach(itemOf(row.owner, row.mode), row.folder, user, row.owners);
        EXPECT_EQ(breach.empty(), row.trusted) << breach;
    }
}

TEST(Trust, TheBreachIsNamedInWords) {
    // With no owner rule given, the call judges as userOrRoot does; when the user is root itself,
    // the message names root alone.
    EXPECT_EQ(trustBreach(itemOf(1001, S_IFREG | 0600), false, 1000),
              "is owned by user 1001, neither this user nor root");
    EXPECT_EQ(trustBreach(itemOf(1001, S_IFREG | 0600), false, 0),
              "is owned by user 1001, not root");
    EXPECT_EQ(trustBreach(itemOf(0, S_IFDIR | 0700), true, 1000, TrustedOwners::userAlone),
              "is owned by user 0, not this user");
    // Mode 0666 is writable by both group and others, yet the message names others, so others are
    // checked before the group.
    EXPECT_EQ(trustBreach(itemOf(1000, S_IFREG | 0666), false, 1000), "is writable by others");
    EXPECT_EQ(trustBreach(itemOf(1000, S_IFREG | 0660), false, 1000), "is writable by its group");
}

TEST(Trust, AFileIsCheckedWithEveryFolderUpToTheTop) {
    TempFolder temp;
    const std::string folder = temp / "config", file = folder + "/list.plist";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::ofstream(file) << "x";
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // The top folder is made 0700 so its mode cannot be the breach.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0700), 0);
    using platform::files::TrustCheck;
    EXPECT_EQ(platform::files::checkTrust(file, temp.path(), ::geteuid()).verdict,
              TrustCheck::Trusted);
    // A missing file gets its own verdict, Missing, rather than Untrusted.
    EXPECT_EQ(platform::files::checkTrust(folder + "/none", temp.path(), ::geteuid()).verdict,
              TrustCheck::Missing);

    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    // A folder on the way up that breaks the rule makes the file untrusted, and the reason names
    // that folder before the item-level phrase.
    TrustCheck open = platform::files::checkTrust(file, temp.path(), ::geteuid());
    EXPECT_EQ(open.verdict, TrustCheck::Untrusted);
    EXPECT_EQ(open.reason, "its folder " + folder + " is writable by others");
    // The folder is set back to 0700 so that in the next case only the link makes the difference.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

    const std::string link = temp / "link";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    TrustCheck linked = platform::files::checkTrust(link, temp.path(), ::geteuid());
    // The link points at the same file, which was judged trusted above.
    EXPECT_EQ(linked.verdict, TrustCheck::Untrusted) << "a link is never followed";
}

} // namespace
