// The rule that keeps a program out of another user's folders, on real
// folders given to another user (as root) or to root.
#include "PlatformFilesTesting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::files::foreignFolder;

TEST(ForeignFolder, AFolderOfAnotherUserIsNeverWrittenInto) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: folders of another user";
    TempFolder temp;
    const std::string root = temp.path();
    const uid_t other = 65534;
    for (const char* name : {"/theirs", "/theirs/deep", "/mine", "/rootsSticky"})
        ASSERT_EQ(::mkdir((root + name).c_str(), 0755), 0) << name;
    ASSERT_EQ(::chown((root + "/theirs").c_str(), other, other), 0);
    ASSERT_EQ(::chown((root + "/theirs/deep").c_str(), other, other), 0);
    ASSERT_EQ(::chmod((root + "/rootsSticky").c_str(), 01777), 0);
    ASSERT_EQ(::symlink((root + "/theirs").c_str(), (root + "/mine/link").c_str()), 0);
    struct Row {
        std::string folder;
        std::string owner; // the folder named in the reason; "" when not foreign
        const char* why;
    } rows[] = {
        {root + "/theirs", root + "/theirs", "their folder"},
        {root + "/theirs/deep", root + "/theirs/deep", "a folder of theirs inside theirs"},
        {root + "/theirs/new/Preferences", root + "/theirs",
         "folders yet to be made in their folder"},
        {root + "/mine/link/Preferences", root + "/mine/link", "a link into their folder"},
        {root + "/mine", "", "root's own folder"},
        {root + "/mine/new/Preferences", "", "folders yet to be made in root's folder"},
        {root + "/rootsSticky/x", "", "a folder anyone may write, like /tmp"},
        {"relative/folder", "", "a relative path is not judged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        std::string why;
        EXPECT_EQ(foreignFolder(row.folder, &why), !row.owner.empty());
        EXPECT_EQ(why, row.owner.empty() ? std::string()
                                         : row.owner + " belongs to another user (user 65534)");
    }
}

// The effective user's own folders, made or yet to be made, are never
// another user's.
TEST(ForeignFolder, TheEffectiveUsersOwnFoldersAreNotForeign) {
    TempFolder temp;
    std::string why;
    EXPECT_FALSE(foreignFolder(temp.path() + "/new", &why)) << why;
    EXPECT_FALSE(foreignFolder("/", &why)) << why;
}

} // namespace
