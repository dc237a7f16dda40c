// Memory handles and pointers of the platform layer.
#include "PlatformMemory.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// True when the first n bytes are all 0; for an n of 0 it reads nothing and returns true.
bool allZero(const char* p, Size n) {
    for (Size i = 0; i < n; i++)
        if (p[i] != 0)
            return false;
    return true;
}

TEST(PlatformMemory, HandlesKnowTheirSizeAndStartZeroed) {
    // Size 0 checks that even an empty handle has a block, and 70000 checks a block larger than
    // 65535 bytes.
    for (Size size : {0, 1, 4096, 70000}) {
        SCOPED_TRACE(size);
        Handle h = NewHandle(size);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(*h, nullptr) << "even a zero-size handle has a block";
        EXPECT_EQ(GetHandleSize(h), size);
        EXPECT_TRUE(allZero(*h, size));
        // The whole block is writable (the sanitizer build checks the bounds),
        // and locking neither moves it nor changes it.
        HLock(h);
        Ptr block = *h;
        // Byte i gets i cut to a char, so the values repeat every 256. For size 4096 the last byte
        // is static_cast<char>(4095), the same as 255 cut to a char.
        for (Size i = 0; i < size; i++)
            (*h)[i] = static_cast<char>(i);
        HUnlock(h);
        EXPECT_EQ(*h, block);
        if (size > 0) {
            EXPECT_EQ((*h)[size - 1], static_cast<char>(size - 1));
        }
        EXPECT_EQ(GetHandleSize(h), size);
        DisposeHandle(h);
    }
}

TEST(PlatformMemory, PointersStartZeroed) {
    for (Size size : {0, 1, 4096}) {
        SCOPED_TRACE(size);
        Ptr p = NewPtr(size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(allZero(p, size));
        if (size > 0)
            p[size - 1] = 'x';
        DisposePtr(p);
    }
}

TEST(PlatformMemory, NegativeSizesGiveNullAndNullIsAccepted) {
    // Size holds negative values. Both -1 and the most negative 32-bit value must give null.
    for (Size size : {-1, INT32_MIN}) {
        EXPECT_EQ(NewHandle(size), nullptr) << size;
        EXPECT_EQ(NewPtr(size), nullptr) << size;
    }
    EXPECT_EQ(GetHandleSize(nullptr), 0);
    HLock(nullptr);
    HUnlock(nullptr);
    DisposeHandle(nullptr);
    DisposePtr(nullptr);
}

// An unlock before any lock, and more unlocks than locks, must leave the handle usable with its
// size unchanged.
TEST(PlatformMemory, UnbalancedUnlocksAreHarmless) {
    Handle h = NewHandle(8);
    ASSERT_NE(h, nullptr);
    HUnlock(h);
    HLock(h);
    HLock(h);
    HUnlock(h);
    HUnlock(h);
    HUnlock(h);
    EXPECT_EQ(GetHandleSize(h), 8);
    DisposeHandle(h);
}

} // namespace
