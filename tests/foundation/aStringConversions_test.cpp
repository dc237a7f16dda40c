// Conversions of the byte string: single characters, C strings, the three
// Pascal formats with their cuts, the prefix readers, ASCII case mapping, the
// decimal texts of integers and the end-of-line string.
#include "AllocationProbe.h"
#include "aString.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Copies exactly getLength bytes from the buffer, so inner NUL bytes are kept and the buffer needs
// no terminator.
std::string text(const aString& s) {
    return std::string(s.getValue(), s.getLength());
}

// Uses the counted constructor so that NUL bytes inside the std::string stay part of the text
// instead of ending it.
aString make(const std::string& bytes) {
    return aString(bytes.data(), bytes.size());
}

// Some text whose bytes differ from one position to the next, so a copy from
// the wrong place shows.
std::string patterned(std::size_t n) {
    std::string s(n, '\0');
    // Byte i is i * 7 + i / 256 cut to a char. For example, i = 0 gives 0 and i = 256 gives 1793,
    // which is 1 as a byte, so each 256-byte stretch differs from the one before it and a copy
    // that starts at a wrong multiple of 256 still fails.
    for (std::size_t i = 0; i < n; i++)
        s[i] = static_cast<char>(i * 7 + i / 256);
    return s;
}

// The empty string reads as NUL and 0. A leading 0xE9 reads as the char '\xE9' or as 233 unsigned,
// and the conversion operators must agree with the named getters.
TEST(aStringConversions, FirstByteAsCharacter) {
    aString empty;
    EXPECT_EQ(empty.getAsChar(), '\0');
    EXPECT_EQ(empty.getAsUnsignedChar(), 0);
    aString accented("\xE9t\xE9");
    EXPECT_EQ(accented.getAsChar(), '\xE9');
    EXPECT_EQ(accented.getAsUnsignedChar(), 233);
    EXPECT_EQ(static_cast<char>(accented), '\xE9');
    EXPECT_EQ(static_cast<unsigned char>(accented), 233);
}

// Names the four buffer forms that convert can produce: the C string, a one-byte count, a two-byte
// count and a four-byte count.
enum class Format { C, Pascal, Short, Long };

struct FormatCase {
    Format format;
    std::string source;
    std::string expected; // every byte of the new buffer
    // Label printed with each failed expectation, so a failing row can be found.
    const char* why;
};

// Runs one conversion and returns its whole buffer, sized by what it allocated.
std::string convert(Format format, const aString& s) {
    unsigned char* raw = nullptr;
    switch (format) {
    case Format::C:
        // The C form returns char*; it is reinterpreted so that all four forms share one pointer
        // type below.
        raw = reinterpret_cast<unsigned char*>(s.getAsCString());
        break;
    case Format::Pascal:
        raw = s.getAsPString();
        break;
    case Format::Short:
        raw = s.getAsShortPString();
        break;
    case Format::Long:
        raw = s.getAsLongPString();
        break;
    }
    // Takes ownership so the buffer is released with delete[] once its bytes have been copied out
    // on the next line.
    std::unique_ptr<unsigned char[]> owned(raw);
    // Reads as many bytes as the probe saw in the most recent allocation, which is the
    // conversion's own. The comparison therefore covers the whole buffer, terminator or count
    // bytes included, not just the text.
    return std::string(reinterpret_cast<const char*>(raw), allocationProbe::lastSize);
}

TEST(aStringConversions, EveryFormatWithItsCut) {
    // The lengths sit on either side of the cuts: 300 is past 255, 65535 is the largest two-byte
    // count and 70000 is past it.
    const std::string t300 = patterned(300);
    const std::string t70k = patterned(70000);
    const std::string t65535 = patterned(65535);
    // Counts are written most significant byte first. For example, 300 = 0x012C gives the bytes 01
    // 2C, and 70000 = 0x00011170 gives 00 01 11 70.
    const FormatCase cases[] = {
        {Format::C, "", "\0"s, "empty: one NUL"},
        {Format::C, "abc", "abc\0"s, "text then NUL"},
        {Format::C, "a\0b"s, "a\0b\0"s, "inner NUL copied as it is"},
        {Format::C, t70k, t70k + '\0', "never cut"},
        {Format::Pascal, "", "\0"s, "empty: a count of 0"},
        {Format::Pascal, "abc",
         "\x03"
         "abc",
         "count then text"},
        {Format::Pascal, t300.substr(0, 255), "\xFF" + t300.substr(0, 255), "255 fits"},
        {Format::Pascal, t300.substr(0, 256), "\xFF" + t300.substr(0, 255), "256 is cut to 255"},
        {Format::Pascal, t300, "\xFF" + t300.substr(0, 255), "300 is cut to the first 255"},
        {Format::Short, "", "\0\0"s, "empty: two zero bytes"},
        {Format::Short, "abc",
         "\0\x03"
         "abc"s,
         "count most significant byte first"},
        {Format::Short, t300, "\x01\x2C"s + t300, "300 = 0x012C, high byte first"},
        {Format::Short, t65535, "\xFF\xFF" + t65535, "65,535 fits"},
        {Format::Short, t70k, "\xFF\xFF" + t70k.substr(0, 65535), "70,000 cut to 65,535"},
        {Format::Long, "", "\0\0\0\0"s, "empty: four zero bytes"},
        {Format::Long, "abc",
         "\0\0\0\x03"
         "abc"s,
         "count most significant byte first"},
        {Format::Long, t70k, "\0\x01\x11\x70"s + t70k, "70,000 = 0x00011170, not cut"},
    };
    for (const FormatCase& c : cases) {
        aString s = make(c.source);
        std::string got = convert(c.format, s);
        // The size is checked on its own, so a wrong allocation length is reported apart from a
        // wrong byte.
        EXPECT_EQ(got.size(), c.expected.size()) << c.why << ": buffer size";
        EXPECT_TRUE(got == c.expected) << c.why;
        // A conversion makes a new buffer and must leave the source text as it was.
        EXPECT_EQ(text(s), c.source) << c.why << ": the string is unchanged";
    }
}

// The char* operator yields a C copy and the unsigned char* operator yields a one-byte-count copy.
// Writing 'X' afterwards shows that neither result shares the string's buffer.
TEST(aStringConversions, ConversionOperatorsMakeNewBuffers) {
    aString s("abc");
    std::unique_ptr<char[]> c(static_cast<char*>(s));
    std::unique_ptr<unsigned char[]> p(static_cast<unsigned char*>(s));
    EXPECT_NE(c.get(), s.getValue()) << "a new buffer, not the string's own";
    s[0] = 'X';
    EXPECT_EQ(std::string(c.get()), "abc") << "later changes do not reach the result";
    // Four bytes are read: the count 3 followed by "abc".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.get()), 4), "\x03"
                                                                      "abc");
}

// 01 02 reads as 1 x 256 + 2 = 258. All-ones bytes give 65535 and 4294967295, so the bytes are
// read unsigned. The one-byte reader looks only at the first byte, a null pointer reads as 0, and
// the C reader stops at the first NUL.
TEST(aStringConversions, PrefixReaders) {
    const unsigned char bytes258[] = {0x01, 0x02, 0xEE};
    const unsigned char bytes65536[] = {0x00, 0x01, 0x00, 0x00, 0xEE};
    const unsigned char allOnes[] = {0xFF, 0xFF, 0xFF, 0xFF};
    const unsigned char order[] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(aString::GetShortPStringLength(bytes258), 258u) << "first byte x 256 + second";
    EXPECT_EQ(aString::GetLongPStringLength(bytes65536), 65536u);
    EXPECT_EQ(aString::GetShortPStringLength(allOnes), 65535u) << "bytes are unsigned";
    EXPECT_EQ(aString::GetLongPStringLength(allOnes), 4294967295u) << "bytes are unsigned";
    EXPECT_EQ(aString::GetLongPStringLength(order), 0x01020304u) << "most significant first";
    EXPECT_EQ(aString::GetPStringLength(allOnes), 255u);
    EXPECT_EQ(aString::GetShortPStringLength(nullptr), 0u);
    EXPECT_EQ(aString::GetLongPStringLength(nullptr), 0u);
    EXPECT_EQ(aString::GetPStringLength(nullptr), 0u);
    EXPECT_EQ(aString::GetCStringLength(nullptr), 0u);
    EXPECT_EQ(aString::GetCStringLength("ab\0c"), 2u);
}

TEST(aStringConversions, ReadersGiveBackWhatTheWritersPutInFront) {
    // The lengths straddle each limit: 255/256 for one byte and 65535/65536 for two bytes. 70000
    // is past both.
    const std::size_t lengths[] = {0, 1, 255, 256, 65535, 65536, 70000};
    for (std::size_t n : lengths) {
        aString s = make(patterned(n));
        std::unique_ptr<unsigned char[]> shortP(s.getAsShortPString());
        std::unique_ptr<unsigned char[]> longP(s.getAsLongPString());
        std::unique_ptr<unsigned char[]> p(s.getAsPString());
        // The two-byte count saturates at 65535, the four-byte count holds every listed length,
        // and the one-byte count saturates at 255.
        EXPECT_EQ(aString::GetShortPStringLength(shortP.get()), n < 65535 ? n : 65535) << n;
        EXPECT_EQ(aString::GetLongPStringLength(longP.get()), n) << n;
        EXPECT_EQ(aString::GetPStringLength(p.get()), n < 255 ? n : 255) << n;
    }
}

struct CaseMappingCase {
    std::string source;
    std::string upper;
    std::string lower;
    const char* why;
};

TEST(aStringConversions, CaseMappingIsAsciiOnlyAndInPlace) {
    std::string allBytes;
    std::string allUpper;
    std::string allLower;
    for (int b = 0; b < 256; b++) {
        allBytes += static_cast<char>(b);
        // The expected mappings are built independently: only 'a'..'z' lose 0x20 and only 'A'..'Z'
        // gain it; every other byte value maps to itself.
        allUpper += static_cast<char>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
        allLower += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
    }
    const CaseMappingCase cases[] = {
        {"Hello, World 42", "HELLO, WORLD 42", "hello, world 42", "letters only"},
        {"\xCB\x80\xE9\xC9", "\xCB\x80\xE9\xC9", "\xCB\x80\xE9\xC9", "0x80..0xFF never change"},
        {"@[`{", "@[`{", "@[`{", "neighbours of the letter ranges"},
        {"a\0Z"s, "A\0Z"s, "a\0z"s, "NUL bytes do not end the text"},
        {allBytes, allUpper, allLower, "every byte value"},
        {"", "", "", "empty"},
    };
    for (const CaseMappingCase& c : cases) {
        aString s = make(c.source);
        char* buffer = s.getValue();
        EXPECT_EQ(text(s.uppercased()), c.upper) << c.why;
        EXPECT_EQ(text(s.lowercased()), c.lower) << c.why;
        EXPECT_EQ(text(s), c.source) << c.why << ": the copying forms leave the string alone";
        // The in-place form is checked after the copying forms, because it changes s.
        s.uppercase();
        EXPECT_EQ(text(s), c.upper) << c.why;
        // s is rebuilt from the source because uppercase replaced its text. The buffer is captured
        // again because the new string has its own buffer.
        s = make(c.source);
        buffer = s.getValue();
        s.lowercase();
        EXPECT_EQ(text(s), c.lower) << c.why;
        // Only the lowercase pass checks the buffer address, so this is what shows the mapping
        // writes into the existing bytes.
        EXPECT_EQ(s.getValue(), buffer) << c.why << ": mapped in place";
    }
}

struct IntegerCase {
    long long value; // an int, or an unsigned int for the unsigned rows
    const char* expected;
    const char* why;
};

TEST(aStringConversions, DecimalTextOfSignedIntegers) {
    const IntegerCase cases[] = {
        {0, "0", "zero is one digit"},
        {7, "7", "one digit"},
        {-7, "-7", "minus sign, no space"},
        {10, "10", "zero digit at the end"},
        {100, "100", "inner and final zeros"},
        {-1234, "-1234", "several digits, negative"},
        {INT_MAX, "2147483647", "largest"},
        {-INT_MAX, "-2147483647", "most negative with a positive twin"},
        {INT_MIN, "-2147483648", "most negative: its magnitude does not fit an int"},
    };
    for (const IntegerCase& c : cases) {
        // Every signed row lies within the int range, so this narrowing keeps the value.
        aString s = aString::GetFromInteger(static_cast<int>(c.value));
        EXPECT_EQ(text(s), c.expected) << c.why;
    }
}

TEST(aStringConversions, DecimalTextOfUnsignedIntegers) {
    const IntegerCase cases[] = {
        {0, "0", "zero is one digit"},
        {10, "10", "zero digit at the end"},
        {1000000000, "1000000000", "ten digits, nine zeros"},
        {2147483648LL, "2147483648", "past the signed range"},
        {UINT_MAX, "4294967295", "largest"},
    };
    for (const IntegerCase& c : cases) {
        // UINT_MAX fits a long long, so the unsigned rows survive the round trip through the
        // table's field.
        aString s = aString::GetFromUnsignedInteger(static_cast<unsigned int>(c.value));
        EXPECT_EQ(text(s), c.expected) << c.why;
    }
}

TEST(aStringConversions, EndOfLineIsOneCarriageReturn) {
    aString eol = aString::GetEndOfLine();
    // The end of line is the single carriage return byte.
    EXPECT_EQ(text(eol), "\r");
    EXPECT_TRUE(eol == "\x0D");
    // The last allocation is one byte, so the end-of-line buffer holds no terminator or spare
    // room.
    EXPECT_EQ(allocationProbe::lastSize, 1u);
}

} // namespace
