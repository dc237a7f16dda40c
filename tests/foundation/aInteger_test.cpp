// The integer object: its decimal text, the same as the string's decimal text
// for every value, and its identifiers and counts.
#include "TestProbe.h"
#include "aInteger.h"
#include "aString.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Builds the std::string from the pointer and the length together, so the result needs no
// terminating zero and any NUL byte inside stays in the text.
std::string text(const aString& s) {
    return std::string(s.getValue(), s.getLength());
}

struct TextCase {
    int value;
    const char* expected;
    const char* why;
};

// Each row pairs a value with its expected text and a reason that is streamed into the failure
// message. The rows cover zero, inner and final zeros, both signs and both ends of the int range.
const TextCase textCases[] = {
    {0, "0", "zero is one digit"},
    {7, "7", "one digit"},
    {-7, "-7", "minus sign, no space"},
    {10, "10", "zero digit at the end"},
    {100, "100", "inner and final zeros"},
    {105, "105", "inner zero"},
    {-1234, "-1234", "several digits, negative"},
    {INT_MAX, "2147483647", "largest"},
    {-INT_MAX, "-2147483647", "most negative with a positive twin"},
    {INT_MIN, "-2147483648", "most negative: its magnitude does not fit an int"},
};

// Converts each value twice to show that toString keeps no state that changes a later result. The
// first result is also compared with aString::GetFromInteger through aString's own equality.
TEST(aInteger, DecimalTextMatchesTheStringsDecimalText) {
    for (const TextCase& c : textCases) {
        aInteger n(c.value);
        aString first = n.toString();
        EXPECT_EQ(text(first), c.expected) << c.why;
        EXPECT_EQ(text(n.toString()), c.expected) << c.why << ": a second call gives the same";
        EXPECT_TRUE(first == aString::GetFromInteger(c.value)) << c.why;
    }
    aInteger zero;
    EXPECT_EQ(text(zero.toString()), "0") << "default-constructed holds 0";
}

// The counts are read first as baselines, so objects left by earlier tests do not matter. The
// inner scope lets the test check that both integers are released when it ends.
TEST(aInteger, CopiesAreCountedNewObjects) {
    unsigned long long integers = aTestProbe::count<aInteger>();
    unsigned long long strings = aTestProbe::count<aString>();
    unsigned long long live = aTestProbe::liveObjects();
    {
        aInteger n(-42);
        // This is read after n is built, so the copy must take the very next identifier: if handed
        // is 41, the copy's id is 42.
        unsigned long long handed = aTestProbe::idsHandedOut();
        aInteger copy(n);
        EXPECT_EQ(aTestProbe::id(copy), handed + 1) << "a copy takes a fresh identifier";
        EXPECT_EQ(aTestProbe::count<aInteger>(), integers + 2);
        EXPECT_EQ(aTestProbe::liveObjects(), live + 2);
        EXPECT_EQ(text(copy.toString()), "-42");
        // The string from toString is a temporary that is destroyed at the end of the previous
        // statement, so the aString count is back at its baseline here.
        EXPECT_EQ(aTestProbe::count<aString>(), strings) << "the working string is gone";
    }
    EXPECT_EQ(aTestProbe::count<aInteger>(), integers);
    EXPECT_EQ(aTestProbe::liveObjects(), live);
}

} // namespace
