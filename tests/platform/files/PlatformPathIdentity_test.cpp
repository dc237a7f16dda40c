// Paths as the file system sees them, on real files: absolute text that still
// names the same file, and whether two paths name one file.
#include "PlatformKernelTesting.h"
#include "PlatformPathIdentity.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tree for the cases: <t>/x/apps/a.sh, <t>/x/b.sh, <t>/x/link -> <t>/y/deep
// (so <t>/x/link/.. is <t>/y, not <t>/x), and <t>/x/hard.sh, a hard link to
// a.sh.
class PathIdentity : public ::testing::Test {
protected:
    // The current folder is saved first so TearDown can return to it; the tree is built under t,
    // and the test ends inside x/apps so relative cases resolve from there.
    void SetUp() override {
        // getcwd returns the buffer itself on success; the buffer holds 4096 bytes.
        ASSERT_EQ(::getcwd(saved, sizeof saved), saved);
        for (const char* folder : {"x", "x/apps", "y", "y/deep"})
            ASSERT_EQ(::mkdir((t / folder).c_str(), 0755), 0) << folder;
        // Each file is created empty with mode 0755 and closed at once; only its existence and
        // identity matter.
        for (const char* file : {"x/apps/a.sh", "x/b.sh", "y/b.sh"}) {
            int fd = ::open((t / file).c_str(), O_CREAT | O_WRONLY, 0755);
            ASSERT_GE(fd, 0) << file;
            ::close(fd);
        }
        // The link points at y/deep, so going up from x/link leads to y, and y/b.sh differs from
        // x/b.sh.
        ASSERT_EQ(::symlink((t / "y/deep").c_str(), (t / "x/link").c_str()), 0);
        ASSERT_EQ(::link((t / "x/apps/a.sh").c_str(), (t / "x/hard.sh").c_str()), 0);
        ASSERT_EQ(::chdir((t / "x/apps").c_str()), 0);
    }
    // TearDown runs before the members are destroyed, so the current folder leaves the tree before
    // t removes it.
    void TearDown() override { (void)!::chdir(saved); }

    TempFolder t;
    char saved[4096] = {0};
};

TEST_F(PathIdentity, AbsolutePathsKeepNamingTheSameFile) {
    const std::string x = t / "x";
    struct Case {
        std::string given, expected;
        const char* why;
    } cases[] = {
        {"a.sh", x + "/apps/a.sh", "relative to the current folder"},
        {"./a.sh", x + "/apps/a.sh", "a leading . goes"},
        {"../apps/a.sh", x + "/apps/a.sh", ".. resolved: the text names the same file"},
        {x + "//apps/./a.sh", x + "/apps/a.sh", "repeated slashes and . parts go"},
        {x + "/apps/", x + "/apps", "a trailing slash goes"},
        {"..", x, "the parent folder itself"},
        {x + "/link/../b.sh", x + "/link/../b.sh",
         "after a link, .. leads to the link's target's parent: the text is kept"},
        {"../missing/../a.sh", x + "/apps/../missing/../a.sh",
         "nothing at the path: the .. parts are kept"},
        {"/", "/", "the root"},
        {"//", "/", "the root, doubled"},
        {"/..", "/", "the root's parent is the root"},
        {"", "", "nothing to make absolute"},
    };
    // From x/apps, "../apps/a.sh" resolves to x/apps/a.sh; in the link case, collapsing ".." as
    // text would name x/b.sh, a different file, so the text is kept; in the missing case the
    // relative text only gains the current folder in front.
    for (const Case& c : cases)
        EXPECT_EQ(platform::absolutePath(c.given), c.expected) << c.why << ": " << c.given;
}

TEST_F(PathIdentity, TwoPathsNameOneFileByDeviceAndInode) {
    const std::string x = t / "x";
    struct Case {
        std::string a, b;
        bool same;
        const char* why;
    } cases[] = {
        {x + "/apps/a.sh", x + "/apps/a.sh", true, "the same text"},
        {x + "/apps/a.sh", x + "//apps/./a.sh", true, "another spelling"},
        {x + "/apps/a.sh", x + "/hard.sh", true, "a hard link is the same file"},
        {x + "/link/../b.sh", t / "y/b.sh", true, "through a link, as the kernel sees it"},
        {x + "/link/../b.sh", x + "/b.sh", false, "not the text's lexical meaning"},
        {x + "/apps/a.sh", x + "/b.sh", false, "two files"},
        {x + "/gone", x + "/gone", true, "missing: equal text"},
        {x + "/gone", x + "/./gone", false, "missing: different text"},
        {x + "/gone", x + "/b.sh", false, "one missing"},
    };
    // Existing files are compared by device and inode, as the hard link and link rows show; when a
    // file is missing, only identical text counts as the same, so "gone" and "./gone" differ.
    for (const Case& c : cases)
        EXPECT_EQ(platform::sameFile(c.a, c.b), c.same) << c.why << ": " << c.a << " " << c.b;
}

// A current folder that cannot be found gives no path at all, never a
// relative one; an absolute path needs none.
TEST_F(PathIdentity, NoCurrentFolderNoRelativePath) {
    // getcwd in the kernel table is swapped for one that fails with ENOENT, so any path
    // absolutePath builds from the current folder has nothing to start from.
    platform::kernel::ScopedKernelEntry lost(platform::kernel::table().getcwd,
                                             [](char*, size_t) -> char* {
                                                 errno = ENOENT;
                                                 return nullptr;
                                             });
    // The failure gives an empty string, the same result as for empty input.
    EXPECT_EQ(platform::absolutePath("a.sh"), "");
    // An absolute path comes back unchanged even with getcwd failing.
    EXPECT_EQ(platform::absolutePath(t / "x/apps/a.sh"), t / "x/apps/a.sh");
}

} // namespace
