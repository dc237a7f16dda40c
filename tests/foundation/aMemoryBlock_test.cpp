// The memory block: construction, range tests, typed accessors in host byte
// order, copies out, and the platform handle and pointer conversions.
#include "AlertRecorder.h"
#include "PlatformMemory.h"
#include "TestProbe.h"
#include "aException.h"
#include "aMemoryBlock.h"
#include "aString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>

namespace {

typedef unsigned long long u64;

// The empty block's getValue can be null (see the constructor cases), and a std::string cannot be
// built from a null pointer, so zero length returns early.
std::string bytes(const aMemoryBlock& block) {
    if (block.getLength() == 0)
        return std::string();
    return std::string(block.getValue(), block.getLength());
}

// Copies the lowest-addressed byte of a 16-bit 1. That byte is 1 only on a little-endian host.
bool littleEndianHost() {
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The throw site reported by an exception, read from its report's detail text
// (the record has no accessor for it): "File: <path>\rLine: <n>".
std::string throwSite(const aException& failure) {
    // reset drops earlier alerts, so the report of this exception is calls[0]. at(0) throws
    // std::out_of_range if showDialogBox records nothing.
    AlertRecorder::reset();
    failure.showDialogBox();
    return AlertRecorder::calls.at(0).explanation.value;
}

TEST(aMemoryBlock, ConstructorsGiveTheirLengthAndBytes) {
    // The embedded zero byte shows that a handle is copied by its size, not up to a terminator.
    Handle handle = NewHandle(3);
    std::memcpy(*handle, "h\0i", 3);
    Handle emptyHandle = NewHandle(0);
    const aMemoryBlock empty;
    // make returns a heap block so that every constructor overload can be run in one loop.
    // nullValue separates the default block, whose value is null, from the other empty blocks,
    // which own a zero-length array.
    struct Case {
        std::function<aMemoryBlock*()> make;
        std::string want;
        bool nullValue;
        const char* why;
    };
    const Case cases[] = {
        {[] { return new aMemoryBlock(); }, "", true, "the empty block has no buffer"},
        {[&] { return new aMemoryBlock(empty); }, "", false,
         "a copy of an empty block holds a zero-length array"},
        {[] { return new aMemoryBlock(aString("")); }, "", false, "an empty string"},
        {[] { return new aMemoryBlock(aString("abc")); }, "abc", false,
         "a string's bytes, no terminating zero"},
        {[] { return new aMemoryBlock(aString("a\0b", 3)); }, std::string("a\0b", 3), false,
         "a string's NUL bytes are data"},
        {[&] { return new aMemoryBlock(handle); }, std::string("h\0i", 3), false,
         "a copy of a handle's block"},
        {[&] { return new aMemoryBlock(emptyHandle); }, "", false, "a zero-size handle"},
        {[] { return new aMemoryBlock(5ULL); }, std::string(5, '\0'), false, "n zero bytes"},
        {[] { return new aMemoryBlock(0ULL); }, "", false, "zero bytes"},
        {[] { return new aMemoryBlock("xyz!", 3); }, "xyz", false, "a copy of n bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<aMemoryBlock> block(c.make());
        EXPECT_EQ(block->getLength(), c.want.size());
        EXPECT_EQ(bytes(*block), c.want);
        EXPECT_EQ(block->getValue() == nullptr, c.nullValue);
    }
    // The blocks have already been destroyed by this point, so this check shows that the
    // constructor copied the handle and took no ownership of it.
    EXPECT_EQ(GetHandleSize(handle), 3) << "the handle stays the caller's, unchanged";
    DisposeHandle(handle);
    DisposeHandle(emptyHandle);
}

TEST(aMemoryBlock, CopiesOwnTheirBuffersAndAreCounted) {
    const u64 blocks = aTestProbe::count<aMemoryBlock>();
    const u64 live = aTestProbe::liveObjects();
    {
        aMemoryBlock original("abcd", 4);
        aMemoryBlock copy(original);
        EXPECT_EQ(aTestProbe::count<aMemoryBlock>(), blocks + 2);
        EXPECT_EQ(aTestProbe::liveObjects(), live + 2);
        EXPECT_NE(aTestProbe::id(copy), aTestProbe::id(original));
        // The two blocks use distinct buffers, and the write below shows that the copy is deep.
        EXPECT_NE(copy.getValue(), original.getValue());
        copy.setChar('X', 0);
        EXPECT_EQ(bytes(original), "abcd");
        EXPECT_EQ(bytes(copy), "Xbcd");
    }
    EXPECT_EQ(aTestProbe::count<aMemoryBlock>(), blocks);
    EXPECT_EQ(aTestProbe::liveObjects(), live);
}

// Each call asks for more bytes than new[] can give, so std::bad_alloc is expected. The count
// checks afterwards show that a failed construction leaves no object counted and none live.
TEST(aMemoryBlock, LengthsNoArrayCanHoldAreRefusedBeforeAnythingIsCopied) {
    const u64 blocks = aTestProbe::count<aMemoryBlock>();
    const u64 live = aTestProbe::liveObjects();
    const char small[4] = {1, 2, 3, 4};
    // None of these may allocate a smaller buffer and copy (or clear) the
    // full length into it; `small` would be read far past its end.
    EXPECT_THROW(aMemoryBlock(ULLONG_MAX), std::bad_alloc);
    EXPECT_THROW(aMemoryBlock(1ULL << 63), std::bad_alloc);
    EXPECT_THROW(aMemoryBlock(small, ULLONG_MAX), std::bad_alloc);
    // As a signed 64-bit value this length is negative, and the extra 4 keeps it larger than
    // small.
    EXPECT_THROW(aMemoryBlock(small, (1ULL << 63) + 4), std::bad_alloc);
    EXPECT_EQ(aTestProbe::count<aMemoryBlock>(), blocks) << "no half-built block stays counted";
    EXPECT_EQ(aTestProbe::liveObjects(), live);
}

// Every operation that takes a position, applied at (pos, n).
struct RangeOp {
    const char* name;
    std::function<void(aMemoryBlock&, u64 pos, u64 n)> run;
    u64 width; // 0: the range's length is n
};

// Fifteen characters plus the terminator. Only in-range set calls read from it, and those read at
// most the 10 bytes of the test block.
const char source[16] = "0123456789abcde";

// get's returned array is deleted at once, so in-range runs do not leak.
const RangeOp rangeOps[] = {
    {"get", [](aMemoryBlock& b, u64 p, u64 n) { delete[] b.get(p, n); }, 0},
    {"set", [](aMemoryBlock& b, u64 p, u64 n) { b.set(source, p, n); }, 0},
    {"getChar", [](aMemoryBlock& b, u64 p, u64) { b.getChar(p); }, 1},
    {"getUChar", [](aMemoryBlock& b, u64 p, u64) { b.getUChar(p); }, 1},
    {"getShort", [](aMemoryBlock& b, u64 p, u64) { b.getShort(p); }, 2},
    {"getUShort", [](aMemoryBlock& b, u64 p, u64) { b.getUShort(p); }, 2},
    {"getLong", [](aMemoryBlock& b, u64 p, u64) { b.getLong(p); }, 4},
    {"getULong", [](aMemoryBlock& b, u64 p, u64) { b.getULong(p); }, 4},
    {"getLongLong", [](aMemoryBlock& b, u64 p, u64) { b.getLongLong(p); }, 8},
    {"getULongLong", [](aMemoryBlock& b, u64 p, u64) { b.getULongLong(p); }, 8},
    {"setChar", [](aMemoryBlock& b, u64 p, u64) { b.setChar('!', p); }, 1},
    {"setUChar", [](aMemoryBlock& b, u64 p, u64) { b.setUChar(0xEE, p); }, 1},
    {"setShort", [](aMemoryBlock& b, u64 p, u64) { b.setShort(-3, p); }, 2},
    {"setUShort", [](aMemoryBlock& b, u64 p, u64) { b.setUShort(0xBEEF, p); }, 2},
    {"setLong", [](aMemoryBlock& b, u64 p, u64) { b.setLong(-5, p); }, 4},
    {"setULong", [](aMemoryBlock& b, u64 p, u64) { b.setULong(0xDEADBEEF, p); }, 4},
    {"setLongLong", [](aMemoryBlock& b, u64 p, u64) { b.setLongLong(-7, p); }, 8},
    {"setULongLong", [](aMemoryBlock& b, u64 p, u64) { b.setULongLong(~0ULL, p); }, 8},
};

// Runs op at (pos, n) on a 10-byte block; returns whether it threw the range
// exception, after checking that a refused operation left the block as it was.
bool refused(const RangeOp& op, u64 pos, u64 n, std::string* site = nullptr) {
    // Ten distinct letters, so any byte written before the refusal would show in the check below.
    aMemoryBlock block("ABCDEFGHIJ", 10);
    try {
        op.run(block, pos, n);
    } catch (const aException& failure) {
        EXPECT_EQ(bytes(block), "ABCDEFGHIJ") << "nothing written before the test";
        // The range exception carries an empty description and an empty condition; only its throw
        // site tells one operation from another.
        EXPECT_EQ(failure.getDescription().getLength(), 0u);
        EXPECT_EQ(failure.getCondition().getLength(), 0u);
        if (site != nullptr)
            *site = throwSite(failure);
        return true;
    }
    return false;
}

TEST(aMemoryBlock, EveryPositionedOperationTestsItsWholeRangeFirst) {
    struct Case {
        u64 pos;
        u64 n; // for get and set; the typed ones use their width
        // Checks pos <= 10 before taking 10 - pos, so the subtraction cannot wrap.
        bool inRangeFor(u64 width) const { return pos <= 10 && width <= 10 - pos; }
        const char* why;
    };
    const Case cases[] = {
        {0, 10, "the whole block"},
        {2, 8, "a range ending exactly at the end"},
        {10, 0, "an empty range at the end"},
        {3, 8, "one byte past the end"},
        {11, 0, "an empty range past the end"},
        {ULLONG_MAX, 2, "pos + n wraps around to a small number"},
        {ULLONG_MAX - 3, 8, "the last 8-byte window wraps"},
        {1, ULLONG_MAX, "a huge length from a small position wraps"},
    };
    for (const RangeOp& op : rangeOps) {
        for (const Case& c : cases) {
            const u64 n = op.width == 0 ? c.n : op.width;
            // The same rule, written without pos + n. For example, at pos ULLONG_MAX with n 2, the
            // sum wraps to 1 and would pass a naive test, but here pos <= 10 fails, so the call
            // must throw. getLongLong at pos 3 needs 8 <= 7, which is false, so it throws as well.
            const bool shouldThrow = !(c.pos <= 10 && n <= 10 - c.pos);
            // Passes c.n, not n, because the typed operations ignore the third argument and use
            // their own width.
            EXPECT_EQ(refused(op, c.pos, c.n), shouldThrow)
                << op.name << " at " << c.pos << ", " << n << ": " << c.why;
        }
    }
}

TEST(aMemoryBlock, EachOperationThrowsFromItsOwnLineOfTheBlockSource) {
    std::set<std::string> sites;
    for (const RangeOp& op : rangeOps) {
        SCOPED_TRACE(op.name);
        std::string site;
        // Position 11 is past the end of the 10-byte block for every operation, so each one must
        // throw.
        ASSERT_TRUE(refused(op, 11, 1, &site));
        // In the report, File and Line are separated by a carriage return, so the path must be
        // followed directly by the line label.
        const std::string file = "Sources/Data/aMemoryBlock.cpp\rLine: ";
        ASSERT_EQ(site.rfind("File: ", 0), 0u) << site;
        EXPECT_NE(site.find(file), std::string::npos) << site;
        // stoi parses the digits after "Line: ", and the line number must be positive.
        EXPECT_GT(std::stoi(site.substr(site.find(file) + file.size())), 0);
        sites.insert(site);
    }
    // The set merges equal sites, so two operations that threw from one shared line would leave
    // fewer entries than there are rows in rangeOps.
    EXPECT_EQ(sites.size(), std::size(rangeOps)) << "one throw site per operation";
}

TEST(aMemoryBlock, TheEmptyBlockRefusesEveryTypedAccessButGivesAnEmptyCopy) {
    aMemoryBlock empty;
    for (const RangeOp& op : rangeOps) {
        // get and set are skipped here: at position 0 with n 0 they pass the range rule (0 <= 0 -
        // 0), while every typed width of 1 or more fails it.
        if (op.width == 0)
            continue;
        EXPECT_THROW(op.run(empty, 0, 0), aException) << op.name;
    }
    char* copy = empty.get(0, 0);
    EXPECT_NE(copy, nullptr) << "a new zero-length array";
    delete[] copy;
    // With n 0 the source is never read, so a null source is accepted.
    EXPECT_NO_THROW(empty.set(nullptr, 0, 0));
}

TEST(aMemoryBlock, TypedValuesRoundTripAtAnyPositionInHostOrder) {
    // Sixteen zero bytes, enough for the eight-byte write at position 8.
    aMemoryBlock block(16ULL);
    // Unaligned positions on purpose.
    block.setChar(-2, 1);
    EXPECT_EQ(block.getChar(1), -2);
    EXPECT_EQ(block.getUChar(1), 254) << "the same byte, unsigned";
    block.setUChar(200, 2);
    EXPECT_EQ(block.getUChar(2), 200);
    block.setShort(-2, 3);
    EXPECT_EQ(block.getShort(3), -2);
    EXPECT_EQ(block.getUShort(3), 65534);
    block.setUShort(65535, 5);
    EXPECT_EQ(block.getUShort(5), 65535);
    block.setLong(INT32_MIN, 7);
    EXPECT_EQ(block.getLong(7), INT32_MIN);
    EXPECT_EQ(block.getULong(7), 0x80000000u);
    // This write covers bytes 1 to 4 and overwrites the earlier char, unsigned char and short
    // values. Each value is checked right after its own write, so the overlap is harmless.
    block.setULong(0xFEDCBA98u, 1);
    EXPECT_EQ(block.getULong(1), 0xFEDCBA98u);
    // This write covers bytes 3 to 10, and the next one overwrites bytes 8 to 15. Only the last
    // value is compared byte by byte below.
    block.setLongLong(INT64_MIN + 5, 3);
    EXPECT_EQ(block.getLongLong(3), INT64_MIN + 5);
    block.setULongLong(0x0123456789ABCDEFull, 8);
    EXPECT_EQ(block.getULongLong(8), 0x0123456789ABCDEFull);

    // The bytes are the integer's own representation, not swapped.
    std::uint64_t expected = 0x0123456789ABCDEFull;
    // Comparing with the integer's in-memory bytes proves that nothing was swapped, whatever the
    // host's byte order.
    EXPECT_EQ(std::memcmp(block.getValue() + 8, &expected, 8), 0);
}

TEST(aMemoryBlock, ByteOrderIsTheHosts) {
    aMemoryBlock block(4ULL);
    // After storing 1, byte 0 holds 1 and byte 3 holds 0 on a little-endian host; on a big-endian
    // host it is the other way round.
    block.setLong(1, 0);
    EXPECT_EQ(block.getLong(0), 1);
    EXPECT_EQ(block.getChar(0), littleEndianHost() ? 1 : 0);
    EXPECT_EQ(block.getChar(3), littleEndianHost() ? 0 : 1);
    block.setUChar(0xFF, 0);
    EXPECT_EQ(block.getChar(0), -1) << "signed 8-bit whatever char is on the host";
}

TEST(aMemoryBlock, GetAndSetCopyByteRanges) {
    aMemoryBlock block("ABCDEFGH", 8);
    // Copies 3 bytes from "xyz" into positions 2 to 4 and leaves the rest unchanged.
    block.set("xyz", 2, 3);
    EXPECT_EQ(bytes(block), "ABxyzFGH");
    // get returns a new[] array that the caller must release with delete[].
    char* part = block.get(1, 4);
    EXPECT_EQ(std::string(part, 4), "Bxyz");
    part[0] = '#';
    EXPECT_EQ(bytes(block), "ABxyzFGH") << "get hands out a copy";
    delete[] part;
}

TEST(aMemoryBlock, HandleAndPointerHoldCopiesOfTheWholeBlock) {
    aMemoryBlock block("a\0bc", 4);
    // The handle is the caller's and must be released with DisposeHandle. The pointer from
    // getAsPointer is released with DisposePtr.
    char** handle = block.getAsHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetHandleSize(handle), 4);
    EXPECT_EQ(std::string(*handle, 4), std::string("a\0bc", 4));
    char* pointer = block.getAsPointer();
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(std::string(pointer, 4), std::string("a\0bc", 4));
    // The write comes after both conversions, so unchanged first bytes show that the handle and
    // the pointer are copies.
    block.setChar('Z', 0);
    EXPECT_EQ((*handle)[0], 'a');
    EXPECT_EQ(pointer[0], 'a');
    DisposeHandle(handle);
    DisposePtr(pointer);

    // Even the default block, whose value is null, gives a zero-size handle and a non-null
    // pointer.
    aMemoryBlock empty;
    handle = empty.getAsHandle();
    ASSERT_NE(handle, nullptr) << "a zero-size handle";
    EXPECT_EQ(GetHandleSize(handle), 0);
    DisposeHandle(handle);
    pointer = empty.getAsPointer();
    EXPECT_NE(pointer, nullptr);
    DisposePtr(pointer);
}

TEST(aMemoryBlock, BlocksTooLongForThePlatformSizeGiveNull) {
    // The lengths are only claimed: a 32-bit size taken from them would be
    // small (or negative) and a truncated copy would come back.
    const u64 lengths[] = {
        1ULL << 31,       // one past the largest signed 32-bit size
        (1ULL << 32) + 4, // a 4-byte size after truncation
        ULLONG_MAX,       // -1 after truncation
    };
    aMemoryBlock block("abcd", 4);
    for (u64 length : lengths) {
        SCOPED_TRACE(length);
        // swapLength changes only the recorded length, not the 4-byte buffer, and returns the old
        // length. The real length is put back right after the two calls, before the block's
        // destructor runs.
        const u64 real = aTestProbe::swapLength(block, length);
        char** handle = block.getAsHandle();
        char* pointer = block.getAsPointer();
        aTestProbe::swapLength(block, real);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(pointer, nullptr);
        DisposeHandle(handle);
        DisposePtr(pointer);
    }
}

} // namespace
