// Held: exactly one reference per Held, whatever is done with it (adopted,
// retained, copied, moved, assigned, released), counted on real objects.
#include "PlatformHeld.h"
#include "PlatformStrings.h"
#include "PlatformTesting.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using platform::Held;

// The fixture records the live object count before each test, and TearDown requires the count to
// be back at that number. Each test must therefore give up every reference to `a` and `b` exactly
// once, either through a Held or through an explicit CFRelease.
class PlatformHeld : public ::testing::Test {
protected:
    void SetUp() override {
        before = PlatformLiveObjectCount();
        a = CFStringCreateWithCString(nullptr, "a", kCFStringEncodingASCII);
        b = CFStringCreateWithCString(nullptr, "b", kCFStringEncodingASCII);
        // A failed ASSERT in SetUp stops the test body, so no test runs with a null string.
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(PlatformLiveObjectCount(), before) << "every reference was given up once";
    }
    long before = 0;
    CFStringRef a = nullptr;
    CFStringRef b = nullptr;
};

TEST_F(PlatformHeld, AdoptTakesOverAndRetainAddsAReference) {
    {
        Held adopted = Held::adopt(a);
        EXPECT_EQ(adopted.get(), a);
        // adopt takes over the creation reference without adding one, so the count stays at 1. The
        // Held gives it up at the closing brace, which destroys `a`.
        EXPECT_EQ(CFGetRetainCount(a), 1);
        Held retained = Held::retain(b);
        // retain adds to the creation reference: 1 + 1 = 2.
        EXPECT_EQ(CFGetRetainCount(b), 2);
    }
    EXPECT_EQ(CFGetRetainCount(b), 1) << "the retained reference was given up";
    // This is b's creation reference, which the Held never owned.
    CFRelease(b);
}

TEST_F(PlatformHeld, CopiesMovesAndAssignmentsKeepOneReferenceEach) {
    Held first = Held::adopt(a);
    {
        Held copy = first;
        EXPECT_EQ(CFGetRetainCount(a), 2);
        Held moved = std::move(copy);
        EXPECT_EQ(copy.get(), nullptr);
        EXPECT_EQ(CFGetRetainCount(a), 2) << "a move adds nothing";
    }
    // `moved` gave up the reference that was copied from `first`, so only first's reference
    // remains.
    EXPECT_EQ(CFGetRetainCount(a), 1);

    Held second = Held::adopt(b);
    // Assignment gives up b's only reference, which destroys b, and takes one on a, so a goes from
    // 1 to 2.
    second = first;
    EXPECT_EQ(second.get(), a);
    EXPECT_EQ(CFGetRetainCount(a), 2);
    Held& same = second;
    second = same;
    EXPECT_EQ(CFGetRetainCount(a), 2) << "assigning a Held to itself";
    // Assigning an empty Held drops second's reference on a. first's reference is given up when
    // the test ends.
    second = Held();
    EXPECT_EQ(CFGetRetainCount(a), 1);
    // b was destroyed when `second` took a's reference: the fixture's count
    // shows it.
}

TEST_F(PlatformHeld, ReleaseHandsTheReferenceBack) {
    CFTypeRef back;
    {
        Held held = Held::adopt(a);
        // release returns the pointer without dropping the reference, so the Held's destructor has
        // nothing left to give up.
        back = held.release();
        EXPECT_EQ(held.get(), nullptr);
    }
    EXPECT_EQ(back, a);
    EXPECT_EQ(CFGetRetainCount(a), 1) << "still alive: the caller owns it now";
    CFRelease(back);
    CFRelease(b);

    // A Held of null is allowed, and copying it takes no reference.
    Held none = Held::retain(nullptr);
    Held copyOfNone = none;
    EXPECT_EQ(copyOfNone.get(), nullptr);
}

} // namespace
