// aFolderItem on real temporary folders: positions and batches, lookups by
// name, the exceptions of files, removed and unreadable items, parents, and
// the bundle folders of a program run from a bundle layout and bare.
#include "AlertRecorder.h"
#include "RunProgram.h"
#include "TestProbe.h"
#include "aException.h"
#include "aFolderItem.h"

#include "KernelListing.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void makeFile(const std::string& path) {
    // Every file made this way holds one byte.
    std::ofstream(path) << "x";
}

std::unique_ptr<aFolderItem> itemAt(const std::string& path) {
    // An FSRef with only its path set is enough to build an item. The caller owns the returned
    // item.
    FSRef ref;
    ref.path = path;
    return std::make_unique<aFolderItem>(ref);
}

std::string pathOf(const aFolderItem& item) {
    FSRef ref = item.getAsFSRef();
    UInt8 buffer[PATH_MAX];
    // A failed path conversion gives "(no path)", as for an item whose file was removed.
    if (FSRefMakePath(&ref, buffer, sizeof buffer) != noErr)
        return "(no path)";
    return reinterpret_cast<char*>(buffer);
}

std::string text(const aString& s) {
    return std::string(s.getValue(), s.getLength());
}

// What an operation threw: its description and condition, or "no exception".
template <class Operation> std::pair<std::string, std::string> thrown(Operation operation) {
    // Only aException is caught; any other exception leaves the test.
    try {
        operation();
    } catch (aException& e) {
        return {text(e.getDescription()), text(e.getCondition())};
    }
    return {"no exception", ""};
}

// Makes file permissions bind this process even when it runs as the
// superuser: the two capabilities that override them are taken out of the
// effective set, and put back at the end.
class PermissionsEnforced {
public:
    PermissionsEnforced() {
        // pid 0 means the calling process. If capget fails, changed stays false and nothing is
        // lowered or restored.
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        // Both data words are copied, but only word 0 is changed, because both capability numbers
        // are below 32.
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        // Clearing them only from the effective set keeps them permitted, which is what lets the
        // destructor's capset raise them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~PermissionsEnforced() {
        // Restores the saved sets only when lowering them succeeded.
        if (changed)
            ::syscall(SYS_capset, &header, saved);
    }
    PermissionsEnforced(const PermissionsEnforced&) = delete;
    PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool changed = false;
};

// Some failures carry no condition at all; this empty string stands for that in the expected
// pairs.
const std::string kNoCondition;
const std::string kFileErr = "fileErr != noErr";

class aFolderItemTest : public ::testing::Test {
protected:
    // Counts folder items at the start. TearDown then checks that every item the test made has
    // been released.
    void SetUp() override { items = aTestProbe::count<aFolderItem>(); }
    void TearDown() override {
        EXPECT_EQ(aTestProbe::count<aFolderItem>(), items) << "every folder item was released";
    }
    unsigned long long items = 0;
};

TEST_F(aFolderItemTest, PositionsAreOneBasedInListingOrder) {
    TempFolder folder;
    for (int i = 0; i < 20; ++i)
        makeFile(folder / ("child-" + std::to_string(i)));
    // Expected names come from the listing's own order, not from sorted names, because positions
    // follow the listing.
    const std::vector<std::string> order = kernelOrder(folder.path());
    auto item = itemAt(folder.path());
    EXPECT_EQ(item->getChildCount(), 20);
    // With batches of 16, positions 16 and 17 sit on either side of a batch boundary.
    const std::vector<std::pair<int, const char*>> cases = {
        {1, "first child of the listing"},
        {16, "last of the first batch"},
        {17, "first of the second batch"},
        {20, "last child"},
        {21, "one past the end: null"},
        {0, "positions start at 1: null"},
        {-1, "negative: null, never an entry before the first"},
        {INT_MIN, "most negative: null"},
    };
    for (const auto& [index, why] : cases) {
        // unique_ptr releases each returned item, so the TearDown count holds. A null result stays
        // null.
        std::unique_ptr<aFolderItem> child(item->getChild(index));
        if (index >= 1 && index <= 20) {
            ASSERT_NE(child, nullptr) << why;
            // Subtract one, because positions start at 1 while the vector starts at 0.
            EXPECT_EQ(pathOf(*child), folder / order[static_cast<std::size_t>(index) - 1]) << why;
        } else {
            EXPECT_EQ(child, nullptr) << why;
        }
    }
}

// Counts around the batch size of 16.
TEST_F(aFolderItemTest, CountsChildren) {
    // 16 and 32 fill whole batches, and 15, 17 and 40 fall on either side of them; 0 checks the
    // empty folder.
    for (int children : {0, 1, 15, 16, 17, 32, 40}) {
        TempFolder folder;
        for (int i = 0; i < children; ++i)
            makeFile(folder / std::to_string(i));
        if (children > 0)
            fs::create_directory(folder / "sub"); // folders count like files
        // For example, 16 files plus "sub" give 17 entries, so the last one is at position 17, the
        // first of a second batch.
        int expected = children > 0 ? children + 1 : 0;
        EXPECT_EQ(itemAt(folder.path())->getChildCount(), expected) << children;
        // The folder item made by itemAt dies at the end of this statement, while the child it
        // returned is kept.
        std::unique_ptr<aFolderItem> last(itemAt(folder.path())->getChild(expected));
        EXPECT_EQ(last != nullptr, expected > 0) << children;
    }
}

TEST_F(aFolderItemTest, FindsChildrenByExactName) {
    TempFolder folder;
    makeFile(folder / "LumoraDaemon");
    makeFile(folder / "Lumora");
    makeFile(folder / "lumora daemon");
    fs::create_directory(folder / "Lumora.app");
    auto item = itemAt(folder.path());
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"LumoraDaemon", "LumoraDaemon"},
        {"Lumora", "Lumora"}, // not the longer names that start with it
        {"Lumora.app", "Lumora.app"},
        {"lumoradaemon", nullptr},  // case differs
        {"LUMORA", nullptr},        // case differs
        {"LumoraDaemon ", nullptr}, // nothing is trimmed
        {"Lumor", nullptr},         // a prefix is not the name
        {"", nullptr},
    };
    for (const auto& [name, expected] : cases) {
        std::unique_ptr<aFolderItem> child(item->getChild(aString(name)));
        if (expected == nullptr) {
            EXPECT_EQ(child, nullptr) << name;
        } else {
            ASSERT_NE(child, nullptr) << name;
            EXPECT_EQ(pathOf(*child), folder / expected);
        }
    }
    // "Lumora.app" was made empty, so any name must give null there.
    std::unique_ptr<aFolderItem> none(itemAt((folder / "Lumora.app"))->getChild(aString("x")));
    EXPECT_EQ(none, nullptr) << "an empty folder has no child of any name";
}

// A name lookup keeps nothing it does not return.
TEST_F(aFolderItemTest, NameLookupReleasesEveryCandidate) {
    TempFolder folder;
    for (int i = 0; i < 40; ++i)
        makeFile(folder / ("f" + std::to_string(i)));
    auto item = itemAt(folder.path());
    // Looking up the last name in listing order makes the walk pass every entry: 40 files across
    // three batches.
    const std::string last = kernelOrder(folder.path()).back();
    std::unique_ptr<aFolderItem> found(item->getChild(aString(last.c_str())));
    ASSERT_NE(found, nullptr);
    // Only the folder item and the found child remain, so every candidate the walk built was
    // released.
    EXPECT_EQ(aTestProbe::count<aFolderItem>(), items + 2) << "the folder and the result only";
}

TEST_F(aFolderItemTest, FileHasNoChildren) {
    TempFolder folder;
    makeFile(folder / "file");
    auto file = itemAt(folder / "file");
    EXPECT_FALSE(file->getDirectory());
    using Expected = std::pair<std::string, std::string>;
    EXPECT_EQ(thrown([&] { file->getChild(1); }),
              Expected("aFolderItem.getChild(): Creating a file iterator failed.", kNoCondition));
    EXPECT_EQ(
        thrown([&] { file->getChildCount(); }),
        Expected("aFolderItem.getChildCount(): Creating a file iterator failed.", kNoCondition));
    // The lookup by name fails with getChildCount's text, not with a getChild text.
    EXPECT_EQ(
        thrown([&] { file->getChild(aString("x")); }),
        Expected("aFolderItem.getChildCount(): Creating a file iterator failed.", kNoCondition));
}

// An item removed after it was found: every operation that reads it fails
// with its own exception, and nothing crashes.
TEST_F(aFolderItemTest, RemovedItemFailsWithTheOperationsExceptions) {
    TempFolder folder;
    fs::create_directory(folder / "gone");
    auto item = itemAt(folder / "gone");
    ASSERT_TRUE(item->getDirectory());
    // Removed after the item was made, so the item still refers to the old path.
    fs::remove(folder / "gone");
    using Expected = std::pair<std::string, std::string>;
    // getName, getParent and getAsFSSpec all fail with this same description and condition.
    const Expected baseSpec("aFolderItem.getName(): Getting base FSSpec failed.", kFileErr);
    // getDirectory does not throw: flags it cannot read count as "not a folder".
    EXPECT_FALSE(item->getDirectory()) << "flags that cannot be read: not a folder";
    // After removal the count fails with no condition, unlike the unreadable folder below, where
    // its condition is kFileErr.
    EXPECT_EQ(
        thrown([&] { item->getChildCount(); }),
        Expected("aFolderItem.getChildCount(): Creating a file iterator failed.", kNoCondition));
    EXPECT_EQ(thrown([&] { item->getChild(1); }),
              Expected("aFolderItem.getChild(): Creating a file iterator failed.", kNoCondition));
    EXPECT_EQ(thrown([&] { item->getName(); }), baseSpec);
    EXPECT_EQ(thrown([&] { item->getParent(); }), baseSpec);
    EXPECT_EQ(thrown([&] { item->getAsFSSpec(); }), baseSpec);
    EXPECT_EQ(pathOf(*item), "(no path)");
}

// A folder that exists but cannot be read: the iterator itself fails, and
// the two operations report it with their own texts and conditions.
TEST_F(aFolderItemTest, UnreadableFolderFailsToOpenItsIterator) {
    TempFolder folder;
    fs::create_directory(folder / "locked");
    makeFile(folder / "locked/inside");
    auto item = itemAt(folder / "locked");
    std::pair<std::string, std::string> count, child;
    {
        PermissionsEnforced enforced;
        // The opendir probe checks that the permissions now really bind; if they do not, the test
        // is skipped.
        fs::permissions(folder / "locked", fs::perms::none);
        DIR* probe = ::opendir((folder / "locked").c_str());
        if (probe != nullptr) {
            ::closedir(probe);
            GTEST_SKIP() << "this process reads folders whatever their permissions";
        }
        // The item still reads as a folder, because reading its flags needs no read permission.
        EXPECT_TRUE(item->getDirectory()) << "flags need no read permission";
        count = thrown([&] { item->getChildCount(); });
        child = thrown([&] { item->getChild(1); });
        // Gives the owner access again before leaving the block, so the final count can read the
        // folder.
        fs::permissions(folder / "locked", fs::perms::owner_all);
    }
    using Expected = std::pair<std::string, std::string>;
    // The same iterator failure carries kFileErr in the count but no condition in getChild.
    EXPECT_EQ(count,
              Expected("aFolderItem.getChildCount(): Creating a file iterator failed.", kFileErr));
    EXPECT_EQ(child,
              Expected("aFolderItem.getChild(): Creating a file iterator failed.", kNoCondition));
    EXPECT_EQ(item->getChildCount(), 1) << "readable again";
}

TEST_F(aFolderItemTest, ParentIsTheContainingFolder) {
    TempFolder folder;
    fs::create_directory(folder / "F");
    makeFile(folder / "F/child");
    auto child = itemAt(folder / "F/child");
    std::unique_ptr<aFolderItem> parent(child->getParent());
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(pathOf(*parent), folder / "F");
    EXPECT_EQ(text(parent->getName()), "F");
    std::unique_ptr<aFolderItem> grandparent(parent->getParent());
    EXPECT_EQ(pathOf(*grandparent), folder.path());
}

TEST_F(aFolderItemTest, RootFolderIsTheDefaultAndHasNoParent) {
    // A default-constructed item is the root folder.
    aFolderItem root;
    EXPECT_EQ(pathOf(root), "/");
    EXPECT_TRUE(root.getDirectory());
    EXPECT_EQ(text(root.getName()), "/");
    // The root has no parent: getParent fails with a getName description that names the parent
    // FSSpec.
    EXPECT_EQ(thrown([&] { root.getParent(); }),
              std::make_pair(std::string("aFolderItem.getName(): Getting parent FSSpec failed."),
                             kFileErr));
    // A folder right under the root has the root as its parent.
    const fs::path temp = fs::temp_directory_path();
    // The first component after "/" in the temporary path, for example "/tmp" from "/tmp/x". Its
    // parent must be the root.
    const std::string top = "/" + (++temp.begin())->string();
    std::unique_ptr<aFolderItem> parent(itemAt(top)->getParent());
    EXPECT_EQ(pathOf(*parent), "/");

    TempFolder folder;
    makeFile(folder / "x");
    // assign replaces the item's reference; assign() with no argument brings it back to the root.
    root.assign(itemAt(folder / "x")->getAsFSRef());
    EXPECT_EQ(pathOf(root), folder / "x");
    root.assign();
    EXPECT_EQ(pathOf(root), "/");
}

// The throw site travels with the exception: this class's source file as the
// build names it, and the line of the throw.
TEST_F(aFolderItemTest, ExceptionNamesItsThrowSite) {
    // Reset, so the one recorded call is this exception's report.
    AlertRecorder::reset();
    aFolderItem root;
    try {
        root.getParent();
        FAIL() << "the root folder has no parent";
    } catch (aException& e) {
        e.showDialogBox();
    }
    ASSERT_EQ(AlertRecorder::calls.size(), 1u);
    const std::string detail = AlertRecorder::calls[0].explanation.value;
    AlertRecorder::reset();
    const std::string fileTag = "\rFile: ", lineTag = "\rLine: ";
    std::size_t file = detail.find(fileTag), line = detail.find(lineTag);
    ASSERT_NE(file, std::string::npos) << detail;
    ASSERT_NE(line, std::string::npos) << detail;
    // The file is the text between "\rFile: " and "\rLine: ". It is expected to end in
    // File/aFolderItem.cpp.
    const std::string source = detail.substr(file + fileTag.size(), line - file - fileTag.size());
    EXPECT_EQ(fs::path(source).filename(), "aFolderItem.cpp");
    EXPECT_EQ(fs::path(source).parent_path().filename(), "File");
    const int lineNumber = std::stoi(detail.substr(line + lineTag.size()));

    // The reported line is the throw of this very exception.
    std::ifstream in(source);
    std::vector<std::string> lines;
    for (std::string text; std::getline(in, text);)
        lines.push_back(text);
    ASSERT_GE(lines.size(), static_cast<std::size_t>(lineNumber)) << source;
    std::string around;
    // Joins the reported line and up to two lines before it, in case the throw statement spans
    // several lines. Both the failure text and __LINE__ must appear in them.
    for (int i = std::max(1, lineNumber - 2); i <= lineNumber; ++i)
        around += lines[static_cast<std::size_t>(i) - 1];
    EXPECT_NE(around.find("Getting parent FSSpec failed."), std::string::npos) << around;
    EXPECT_NE(around.find("__LINE__"), std::string::npos) << around;
}

// Names longer than an FSSpec carries come back cut to 63 bytes at a
// character boundary, and a lookup by name compares with that cut name.
TEST_F(aFolderItemTest, LongNamesAreCutAndFoundByTheirCutName) {
    TempFolder folder;
    // Bytes 0–61 are 'a', and é takes bytes 62–63. A cut after 63 bytes would split é, so the cut
    // name stops at 62 bytes.
    const std::string name = std::string(62, 'a') + "\xC3\xA9" + "-tail"; // é across byte 63
    const std::string cut = std::string(62, 'a');
    makeFile(folder / name);
    auto item = itemAt(folder.path());
    std::unique_ptr<aFolderItem> child(item->getChild(1));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(text(child->getName()), cut);
    std::unique_ptr<aFolderItem> byCut(item->getChild(aString(cut.c_str())));
    ASSERT_NE(byCut, nullptr);
    EXPECT_EQ(pathOf(*byCut), folder / name);
    // The full name is never matched, because the lookup compares against the cut name.
    std::unique_ptr<aFolderItem> byFull(item->getChild(aString(name.c_str())));
    EXPECT_EQ(byFull, nullptr) << "the full name is longer than any name getName gives";
}

// The launcher's route: an item's FSSpec leads back to the item's path.
TEST_F(aFolderItemTest, FSSpecLeadsBackToTheItem) {
    TempFolder folder;
    fs::create_directory(folder / "Resources");
    makeFile(folder / "Resources/Lumora");
    auto resources = itemAt(folder / "Resources");
    std::unique_ptr<aFolderItem> app(resources->getChild(aString("Lumora")));
    ASSERT_NE(app, nullptr);
    FSSpec fsSpec = app->getAsFSSpec();
    // The FSSpec name is length-prefixed: name[0] holds the length, and the bytes follow it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fsSpec.name + 1), fsSpec.name[0]), "Lumora");
    FSRef ref;
    ASSERT_EQ(FSpMakeFSRef(&fsSpec, &ref), noErr);
    UInt8 path[PATH_MAX];
    ASSERT_EQ(FSRefMakePath(&ref, path, sizeof path), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path)), folder / "Resources/Lumora");
}

// The bundle folders, as a program run from a bundle layout and bare finds
// them through aFolderItem.
std::map<std::string, std::string> probe(const std::string& program) {
    // Runs the program with "folderitem" and turns its labelled output lines into a map.
    ProgramRun run = runProgram(program, {"folderitem"});
    EXPECT_EQ(run.status, 0) << program;
    return labelledLines(run.output);
}

void installProbe(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    // Copies the built probe program to the given path; owner_all makes the copy executable.
    fs::copy_file(LUMORA_BUNDLE_PROBE, path);
    fs::permissions(path, fs::perms::owner_all);
}

TEST_F(aFolderItemTest, BundleFoldersOfAProgramInABundle) {
    TempFolder top;
    const std::string bundle = top / "LumoraBootLoader.app";
    installProbe(bundle + "/Contents/MacOS/LumoraBootLoader");
    fs::create_directories(bundle + "/Contents/Resources");
    fs::create_directories(bundle + "/Contents/SharedFrameworks");
    makeFile(top / "LumoraDaemon");
    // The whole map is compared, so a missing key, an extra key or a wrong value each fails the
    // test.
    const std::map<std::string, std::string> expected = {
        {"bundle", bundle},
        {"plugins", "null"}, // a missing plug-ins folder gives null
        {"privateframeworks", "null"},
        {"resources", bundle + "/Contents/Resources"},
        {"sharedframeworks", bundle + "/Contents/SharedFrameworks"},
        {"sharedsupport", "null"},
        {"support", bundle + "/Contents"},
        {"daemon", top / "LumoraDaemon"}, // beside the bundle, as the login tool finds it
        {"items", "0"},
    };
    EXPECT_EQ(probe(bundle + "/Contents/MacOS/LumoraBootLoader"), expected);
}

TEST_F(aFolderItemTest, BundleFoldersOfABareProgram) {
    TempFolder top;
    const std::string folder = top / "bin";
    installProbe(folder + "/LumoraBootLoader");
    fs::create_directories(folder + "/PlugIns");
    // Run bare, the program's own folder serves as the bundle, the resources and the support
    // folder; only an existing PlugIns folder is found.
    const std::map<std::string, std::string> expected = {
        {"bundle", folder},
        {"plugins", folder + "/PlugIns"},
        {"privateframeworks", "null"},
        {"resources", folder},
        {"sharedframeworks", "null"},
        {"sharedsupport", "null"},
        {"support", folder},
        {"daemon", "null"}, // no daemon beside the folder
        {"items", "0"},
    };
    EXPECT_EQ(probe(folder + "/LumoraBootLoader"), expected);
}

} // namespace
