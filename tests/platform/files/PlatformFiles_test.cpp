// The file service on real temporary folders: listing order and batches,
// catalog information, FSSpec records and their folder table, paths.
#include "PlatformFiles.h"

#include "KernelListing.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, removed with everything in it.

void makeFile(const std::string& path) {
    // The temporary stream writes one byte and closes at the end of the statement, so the file
    // exists with content before the next call.
    std::ofstream(path) << "x";
}

// The reference is built by setting its path directly, without asking the file service, so
// references to missing or later removed items can be made.
FSRef refTo(const std::string& path) {
    FSRef ref;
    ref.path = path;
    return ref;
}

std::string pathOf(const FSRef& ref) {
    // PATH_MAX + 1 bytes leaves room for the longest path and its NUL.
    std::vector<UInt8> buffer(PATH_MAX + 1);
    OSStatus err = FSRefMakePath(&ref, buffer.data(), static_cast<UInt32>(buffer.size()));
    // A failure becomes "error <code>" text, so a path comparison that fails shows the status
    // instead of a path.
    return err == noErr ? std::string(reinterpret_cast<char*>(buffer.data()))
                        : "error " + std::to_string(err);
}

std::string nameOf(const FSSpec& fsSpec) {
    // The FSSpec name is length-prefixed: byte 0 holds the count and the bytes follow, so
    // "\x06Lumora" gives the 6 bytes "Lumora".
    return std::string(reinterpret_cast<const char*>(fsSpec.name + 1), fsSpec.name[0]);
}

FSSpec specOf(const std::string& path) {
    // Only the FSSpec output is asked for; when the call fails, the failure is recorded and the
    // zeroed record is still returned.
    FSSpec fsSpec{};
    FSRef ref = refTo(path);
    // The catalog call is asked for no catalog fields and gives only its FSSpec output.
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), noErr)
        << path;
    return fsSpec;
}

// Lists the folder in batches of 16 and records every batch's size and code.
struct Listing {
    // The full paths of the listed items, in the order they came.
    std::vector<std::string> paths;
    // One entry per call: the count that call reported and its result code.
    std::vector<std::pair<ItemCount, OSErr>> batches;
};

Listing listInBatches(const std::string& folder) {
    Listing listing;
    FSRef container = refTo(folder);
    FSIterator iterator = nullptr;
    EXPECT_EQ(FSOpenIterator(&container, kFSIterateFlat, &iterator), noErr);
    OSErr err = noErr;
    // The loop stops at the first result other than noErr, yet that last call's items are still
    // read: with 20 children the calls give 16 with noErr, then 4 with errFSNoMoreItems.
    while (err == noErr) {
        FSRef refs[16];
        // 99 is a count no call should report, so a call that leaves the count unset shows up in
        // the recorded batches.
        ItemCount count = 99;
        err = FSGetCatalogInfoBulk(iterator, 16, &count, nullptr, kFSCatInfoNone, nullptr, refs,
                                   nullptr, nullptr);
        listing.batches.emplace_back(count, err);
        for (ItemCount i = 0; i < count; ++i)
            listing.paths.push_back(pathOf(refs[i]));
    }
    // A finished listing stays finished.
    ItemCount count = 99;
    // This extra call passes no reference array, so only the count and the code can come back.
    EXPECT_EQ(FSGetCatalogInfoBulk(iterator, 16, &count, nullptr, kFSCatInfoNone, nullptr, nullptr,
                                   nullptr, nullptr),
              errFSNoMoreItems);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(FSCloseIterator(iterator), noErr);
    return listing;
}

TEST(PlatformFiles, BootVolumeRootIsTheRootFolder) {
    FSRef root;
    FSVolumeRefNum volume = 0;
    // Index 1 with kFSInvalidVolumeRefNum picks the first volume by position, giving its number
    // and its root folder.
    ASSERT_EQ(FSGetVolumeInfo(kFSInvalidVolumeRefNum, 1, &volume, kFSVolInfoNone, nullptr, nullptr,
                              &root),
              noErr);
    EXPECT_EQ(pathOf(root), "/");
    EXPECT_EQ(volume, kBootVolumeRefNum);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr),
              noErr);
    EXPECT_TRUE(info.nodeFlags & kFSNodeIsDirectoryMask);
    // There is one volume only.
    EXPECT_EQ(FSGetVolumeInfo(kFSInvalidVolumeRefNum, 2, nullptr, kFSVolInfoNone, nullptr, nullptr,
                              &root),
              nsvErr);
    // Volume number 7 with index 0 asks by number for a volume that does not exist.
    EXPECT_EQ(FSGetVolumeInfo(7, 0, nullptr, kFSVolInfoNone, nullptr, nullptr, &root), nsvErr);
}

// Listing sizes around the batch size: every batch but the last is full and
// noErr; errFSNoMoreItems comes with the last batch, empty when the count is a
// multiple of 16.
TEST(PlatformFiles, ListsInKernelOrderInBatches) {
    struct Case {
        int children;
        std::vector<std::pair<ItemCount, OSErr>> batches;
        const char* why;
    };
    // With 33 children the batches are 16 + 16 + 1; with exactly 16 the first call cannot tell
    // that nothing follows, so a second, empty call brings the end.
    const std::vector<Case> cases = {
        {0, {{0, errFSNoMoreItems}}, "empty folder: one empty last batch"},
        {1, {{1, errFSNoMoreItems}}, "a single child comes with the end"},
        {16, {{16, noErr}, {0, errFSNoMoreItems}}, "a full batch cannot know it is the last"},
        {20, {{16, noErr}, {4, errFSNoMoreItems}}, "second batch partly filled"},
        {33, {{16, noErr}, {16, noErr}, {1, errFSNoMoreItems}}, "three batches"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempFolder folder;
        // Children are named child0, child1 and so on; the expected order comes from kernelOrder,
        // not from sorting these names.
        for (int i = 0; i < c.children; ++i)
            makeFile(folder / ("child" + std::to_string(i)));
        Listing listing = listInBatches(folder.path());
        EXPECT_EQ(listing.batches, c.batches);
        std::vector<std::string> expected;
        for (const std::string& name : kernelOrder(folder.path()))
            expected.push_back(folder / name);
        EXPECT_EQ(listing.paths, expected) << "the kernel's order, without . and ..";
    }
}

TEST(PlatformFiles, NodeFlagsTellFoldersFromFiles) {
    TempFolder folder;
    fs::create_directory(folder / "dir");
    makeFile(folder / "file");
    fs::create_directory_symlink(folder / "dir", folder / "link-to-dir");
    fs::create_symlink(folder / "missing", folder / "dangling");
    const std::vector<std::pair<std::string, bool>> expected = {
        {"dir", true},
        {"file", false},
        {"link-to-dir", true}, // links are followed, as opening the folder does
        {"dangling", false},   // a link to nothing is still an item, a file
    };
    for (const auto& [name, isFolder] : expected) {
        FSRef ref = refTo(folder / name);
        FSCatalogInfo info{0xFFFF};
        ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr),
                  noErr)
            << name;
        EXPECT_EQ((info.nodeFlags & kFSNodeIsDirectoryMask) != 0, isFolder) << name;
    }
    // The bulk listing gives the same flags.
    FSRef container = refTo(folder.path());
    FSIterator iterator = nullptr;
    ASSERT_EQ(FSOpenIterator(&container, kFSIterateFlat, &iterator), noErr);
    FSCatalogInfo infos[16];
    FSRef refs[16];
    // The four items fit in one batch of 16, so the first call already reports the end with a
    // count of 4.
    ItemCount count = 0;
    EXPECT_EQ(FSGetCatalogInfoBulk(iterator, 16, &count, nullptr, kFSCatInfoNodeFlags, infos, refs,
                                   nullptr, nullptr),
              errFSNoMoreItems);
    ASSERT_EQ(count, expected.size());
    for (ItemCount i = 0; i < count; ++i) {
        // The order of the items is not assumed; each expected flag is derived from the item's
        // file name.
        std::string name = fs::path(pathOf(refs[i])).filename();
        bool isFolder = name == "dir" || name == "link-to-dir";
        EXPECT_EQ((infos[i].nodeFlags & kFSNodeIsDirectoryMask) != 0, isFolder) << name;
    }
    FSCloseIterator(iterator);
}

TEST(PlatformFiles, IteratorRefusesFilesAndMissingItems) {
    TempFolder folder;
    makeFile(folder / "file");
    // A file to iterate gives errFSNotAFolder, a missing item fnfErr, and a path that goes on
    // below a file dirNFErr.
    const std::vector<std::pair<std::string, OSErr>> cases = {
        {folder / "file", errFSNotAFolder},
        {folder / "missing", fnfErr},
        {folder / "file/below", dirNFErr},
    };
    for (const auto& [path, expected] : cases) {
        FSRef ref = refTo(path);
        FSIterator iterator = nullptr;
        EXPECT_EQ(FSOpenIterator(&ref, kFSIterateFlat, &iterator), expected) << path;
    }
}

// Items removed after their reference was made are reported, never read.
TEST(PlatformFiles, RemovedItemsFailWithFileNotFound) {
    TempFolder folder;
    fs::create_directory(folder / "gone");
    // The reference is made while the folder exists, then the folder is removed, so each call
    // below must look at the item again rather than at the reference alone.
    FSRef ref = refTo(folder / "gone");
    fs::remove(folder / "gone");
    FSCatalogInfo info{};
    FSSpec fsSpec{};
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr),
              fnfErr);
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), fnfErr);
    FSIterator iterator = nullptr;
    EXPECT_EQ(FSOpenIterator(&ref, kFSIterateFlat, &iterator), fnfErr);
    // 256 bytes is enough for this path, so only the missing item can cause the fnfErr.
    UInt8 path[256];
    EXPECT_EQ(FSRefMakePath(&ref, path, sizeof path), fnfErr);
}

// The launcher's route: an FSSpec that carries a name resolves to
// parent-folder/name, and the parent's own FSSpec resolves to the folder.
TEST(PlatformFiles, FSSpecRoundTripsThroughTheFolderTable) {
    TempFolder folder;
    fs::create_directory(folder / "app folder");
    makeFile(folder / "app folder/Lumora");
    FSSpec fsSpec = specOf(folder / "app folder/Lumora");
    EXPECT_EQ(fsSpec.vRefNum, kBootVolumeRefNum);
    EXPECT_EQ(nameOf(fsSpec), "Lumora");
    FSRef ref;
    ASSERT_EQ(FSpMakeFSRef(&fsSpec, &ref), noErr);
    EXPECT_EQ(pathOf(ref), folder / "app folder/Lumora");

    // The containing folder, from the identifier alone.
    FSSpec parent{};
    // A null name makes the FSSpec name the folder with that identifier itself: its name is the
    // folder's own and its parID is that folder's container.
    ASSERT_EQ(FSMakeFSSpec(fsSpec.vRefNum, fsSpec.parID, nullptr, &parent), noErr);
    EXPECT_EQ(nameOf(parent), "app folder");
    // The folder's own FSSpec carries the same container identifier, so both routes agree.
    EXPECT_EQ(parent.parID, specOf(folder / "app folder").parID);
    ASSERT_EQ(FSpMakeFSRef(&parent, &ref), noErr);
    EXPECT_EQ(pathOf(ref), folder / "app folder");

    // Identifiers are stable: the same folder always gets the same one.
    EXPECT_EQ(specOf(folder / "app folder/Lumora").parID, fsSpec.parID);
    // A file and the folder that holds it have different containers, so their identifiers differ.
    EXPECT_NE(specOf(folder / "app folder").parID, fsSpec.parID);

    // A name given to FSMakeFSSpec: filled either way, fnfErr when missing.
    FSSpec named{};
    // Length byte 6 counts the six letters that follow; the literal's trailing NUL is not part of
    // the name.
    const unsigned char lumora[] = "\x06Lumora";
    EXPECT_EQ(FSMakeFSSpec(fsSpec.vRefNum, fsSpec.parID, lumora, &named), noErr);
    EXPECT_EQ(nameOf(named), "Lumora");
    EXPECT_EQ(named.parID, fsSpec.parID);
    const unsigned char missing[] = "\x07missing";
    // A missing name still fills the record with the name, so a caller can go on to create the
    // item; resolving that record then fails with fnfErr too.
    EXPECT_EQ(FSMakeFSSpec(fsSpec.vRefNum, fsSpec.parID, missing, &named), fnfErr);
    EXPECT_EQ(nameOf(named), "missing");
    EXPECT_EQ(FSpMakeFSRef(&named, &ref), fnfErr);
}

TEST(PlatformFiles, RootFolderHasNoContainer) {
    FSSpec root = specOf("/");
    FSSpec parent{};
    // The exact code is not pinned here; only that the root's parID leads to no folder.
    EXPECT_NE(FSMakeFSSpec(root.vRefNum, root.parID, nullptr, &parent), noErr)
        << "the root's container does not exist";
    FSRef ref;
    ASSERT_EQ(FSpMakeFSRef(&root, &ref), noErr);
    EXPECT_EQ(pathOf(ref), "/");
    FSRef rootRef = refTo("/");
    // The last argument asks for the parent folder's reference, and the root has none.
    EXPECT_EQ(FSGetCatalogInfo(&rootRef, kFSCatInfoNone, nullptr, nullptr, nullptr, &ref), fnfErr);

    // A folder directly under the root has the root as its container.
    FSSpec tmp = specOf(fs::temp_directory_path().string());
    ASSERT_EQ(FSMakeFSSpec(tmp.vRefNum, tmp.parID, nullptr, &parent), noErr);
    ASSERT_EQ(FSpMakeFSRef(&parent, &ref), noErr);
    EXPECT_EQ(pathOf(ref), fs::path(fs::temp_directory_path()).parent_path().string());
}

TEST(PlatformFiles, FSSpecCallsRejectBadRequests) {
    TempFolder folder;
    makeFile(folder / "file");
    FSSpec fsSpec = specOf(folder / "file");
    FSSpec out{};
    // The literal is split so the hex escape stops after 03 and leaves "a/b" as the three name
    // bytes; otherwise the 'a' would be read as part of the escape.
    const unsigned char slash[] = "\x03"
                                  "a/b";
    const unsigned char dotdot[] = "\x02..";
    struct Case {
        SInt16 volume;
        SInt32 folderId;
        const unsigned char* name;
        OSErr expected;
        const char* why;
    };
    // 0x7FFFFF00 is an identifier no folder in this test is ever given.
    const std::vector<Case> cases = {
        {3, fsSpec.parID, nullptr, nsvErr, "only the boot volume exists"},
        {kBootVolumeRefNum, 0x7FFFFF00, nullptr, dirNFErr, "identifier never handed out"},
        {kBootVolumeRefNum, 1, nullptr, dirNFErr, "the root's container is no folder"},
        {kBootVolumeRefNum, fsSpec.parID, slash, bdNamErr, "a name is one path component"},
        {kBootVolumeRefNum, fsSpec.parID, dotdot, bdNamErr, "no way out of the folder"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FSMakeFSSpec(c.volume, c.folderId, c.name, &out), c.expected) << c.why;

    // The folder behind an identifier vanishes.
    FSSpec inner = specOf(folder.path());
    fs::create_directory(folder / "sub");
    makeFile(folder / "sub/x");
    FSSpec child = specOf(folder / "sub/x");
    fs::remove_all(folder / "sub");
    FSRef ref;
    // The child's parID is the identifier of "sub"; with that folder gone, both calls report
    // dirNFErr, as for a missing folder, not fnfErr for a missing name.
    EXPECT_EQ(FSMakeFSSpec(child.vRefNum, child.parID, nullptr, &out), dirNFErr);
    EXPECT_EQ(FSpMakeFSRef(&child, &ref), dirNFErr);
    EXPECT_EQ(FSpMakeFSRef(&inner, &ref), noErr);
}

// Names longer than an FSSpec holds are cut to 63 bytes or fewer, never in the
// middle of a UTF-8 character, and the cut name still finds the item.
TEST(PlatformFiles, LongNamesAreCutAtCharacterBoundaries) {
    // 60 bytes of 'a' put the multi-byte character across byte 63: in the two-byte case 'b' and
    // 'c' are bytes 61 and 62, and the character spans bytes 63 and 64, so both of its bytes go
    // and 62 bytes are kept.
    const std::string a60(60, 'a');
    struct Case {
        std::string name;
        std::string kept;
        const char* why;
    };
    // With only continuation bytes there is no character start to back up to, so the cut falls at
    // exactly 60 + 3 = 63 bytes.
    const std::vector<Case> cases = {
        {a60 + "bcd", a60 + "bcd", "63 bytes fit whole"},
        {a60 + "bcde", a60 + "bcd", "64 ASCII bytes lose the last"},
        {a60 + "bc\xC3\xA9", a60 + "bc", "two-byte character across byte 63"},
        {a60 + "b\xE2\x82\xAC"
               "z",
         a60 + "b", "three-byte character across byte 63"},
        {a60 + "\xF0\x9F\x98\x80"
               "z",
         a60, "four-byte character across byte 63"},
        {a60 + "\x80\x80\x80\x80\x80", a60 + "\x80\x80\x80", "not UTF-8 there: plain cut at 63"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempFolder folder;
        // The item is created under its full name; only the FSSpec holds the cut name.
        makeFile(folder / c.name);
        FSSpec fsSpec = specOf(folder / c.name);
        EXPECT_EQ(nameOf(fsSpec), c.kept);
        FSRef ref;
        ASSERT_EQ(FSpMakeFSRef(&fsSpec, &ref), noErr);
        // The reference made from the cut name resolves back to the full name on disk.
        EXPECT_EQ(pathOf(ref), folder / c.name);
    }
}

// Two long names that cut to the same FSSpec name: the first in listing order
// wins, as a lookup by name does.
TEST(PlatformFiles, CutNameResolvesToFirstInListingOrder) {
    TempFolder folder;
    // With a 63-byte stem, both names differ only from byte 64 on, so both cut to the same 63
    // bytes.
    const std::string stem(63, 'n');
    makeFile(folder / (stem + "-one"));
    makeFile(folder / (stem + "-two"));
    FSSpec fsSpec = specOf(folder / (stem + "-two"));
    FSRef ref;
    ASSERT_EQ(FSpMakeFSRef(&fsSpec, &ref), noErr);
    // The expected item is whichever of the two the kernel lists first, not necessarily "-one".
    EXPECT_EQ(pathOf(ref), folder / kernelOrder(folder.path()).front());
}

TEST(PlatformFiles, MakePathFitsOrWritesNothing) {
    TempFolder folder;
    makeFile(folder / "file");
    FSRef ref = refTo(folder / "file");
    const std::string expected = folder / "file";
    // The exact size is the path length plus one for the NUL; the buffer has 8 more bytes filled
    // with 'Z' so any write past the given size would show.
    const UInt32 exact = static_cast<UInt32>(expected.size() + 1);
    std::vector<UInt8> buffer(exact + 8, 'Z');
    ASSERT_EQ(FSRefMakePath(&ref, buffer.data(), exact), noErr) << "path and NUL fit exactly";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data())), expected);

    std::fill(buffer.begin(), buffer.end(), 'Z');
    // One byte short of the exact size must fail.
    EXPECT_NE(FSRefMakePath(&ref, buffer.data(), exact - 1), noErr) << "no room for the NUL";
    // The first byte is set to NUL, so a caller that ignores the failure reads an empty string.
    EXPECT_EQ(buffer[0], 0) << "no half path is left behind";
    // Index exact - 1 is the first byte outside the size given to the call.
    EXPECT_EQ(buffer[exact - 1], 'Z') << "nothing written past the limit";
    EXPECT_NE(FSRefMakePath(&ref, buffer.data(), 0), noErr);
}

} // namespace
