// The layer's scalar types and result codes: callers compare results against
// the classic values and programs report them, so each keeps its value and
// each type its width and sign.
#include "PlatformTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

namespace {

TEST(PlatformTypes, ResultCodesKeepTheirClassicValues) {
    const struct {
        OSErr code;
        int value;
        const char* name;
    } codes[] = {
        {noErr, 0, "noErr: success"},
        {nsvErr, -35, "nsvErr: no such volume"},
        {ioErr, -36, "ioErr: input or output failed"},
        {bdNamErr, -37, "bdNamErr: a bad name"},
        {fnfErr, -43, "fnfErr: nothing there"},
        {paramErr, -50, "paramErr: a bad argument"},
        {permErr, -54, "permErr: not permitted"},
        {memFullErr, -108, "memFullErr: out of memory"},
        {dirNFErr, -120, "dirNFErr: no such folder"},
        {errFSNotAFolder, -1407, "errFSNotAFolder: a file where a folder belongs"},
        {errFSNoMoreItems, -1417, "errFSNoMoreItems: the listing's last batch"},
    };
    std::set<int> seen;
    for (const auto& c : codes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, c.value);
        EXPECT_TRUE(seen.insert(c.code).second) << "two conditions share a code";
    }
}

TEST(PlatformTypes, WidthsAndSignsAreFixed) {
    // A negative Size is how a caller asks for an impossible block, and a
    // negative OSErr is a failure: both must stay signed.
    static_assert(std::is_signed_v<OSErr> && sizeof(OSErr) == 2);
    static_assert(std::is_signed_v<OSStatus> && sizeof(OSStatus) == 4);
    static_assert(std::is_signed_v<Size> && sizeof(Size) == 4);
    static_assert(sizeof(Boolean) == 1 && std::is_unsigned_v<Boolean>);
    static_assert(sizeof(SInt8) == 1 && sizeof(SInt16) == 2 && sizeof(SInt32) == 4 &&
                  sizeof(SInt64) == 8);
    static_assert(sizeof(UInt8) == 1 && sizeof(UInt16) == 2 && sizeof(UInt32) == 4 &&
                  sizeof(UInt64) == 8);
    static_assert(std::is_unsigned_v<UInt8> && std::is_unsigned_v<UInt16> &&
                  std::is_unsigned_v<UInt32> && std::is_unsigned_v<UInt64>);
    // A Pascal string: a count byte and up to 255 (or 63) bytes of text.
    static_assert(sizeof(Str255) == 256 && sizeof(Str63) == 64);
    Str255 name = {3, 'a', 'b', 'c'};
    ConstStr255Param read = name;
    EXPECT_EQ(read[0], 3) << "the count byte is unsigned, so 255 reads as 255";
    name[0] = 255;
    EXPECT_EQ(read[0], 255);
}

} // namespace
