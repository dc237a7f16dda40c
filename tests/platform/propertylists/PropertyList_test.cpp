// Reading property lists: the limits that make every file safe to read, and
// hostile binary files (bad offsets, counts, widths, cycles, sharing bombs)
// refused without reading outside the file.
#include "PlatformPropertyListTesting.h"
#include "PlatformTesting.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using platform::parseBinaryPropertyList;
using platform::parsePropertyList;

// Builds a binary property list from raw objects (marker and payload, with
// one-byte object references), one-byte offsets unless told otherwise.
struct BinaryList {
    // Each entry is one raw object: its marker byte followed by its payload. References inside
    // objects are indexes into this vector.
    std::vector<std::string> objects;
    // The index of the object read as the root.
    unsigned top = 0;
    // The number of bytes in each entry of the offset table, written big-endian.
    unsigned offsetWidth = 1;

    // Writes the header, then each object in order while recording where it starts, then the
    // offset table, then the 32-byte trailer. For the good list below, the objects start at 8, 11
    // and 16, and the table is at 17.
    std::string bytes() const {
        std::string out = "bplist00";
        std::vector<size_t> offsets;
        for (const std::string& object : objects) {
            offsets.push_back(out.size());
            out += object;
        }
        size_t table = out.size();
        for (size_t offset : offsets)
            for (unsigned i = offsetWidth; i-- > 0;)
                out += static_cast<char>((offset >> (8 * i)) & 0xFF);
        // The trailer is 6 unused bytes, the offset width, the reference width, and then the
        // object count, the top object and the table offset as 8-byte big-endian numbers.
        std::string trailer(6, '\0');
        trailer += static_cast<char>(offsetWidth);
        trailer += '\x01'; // object references are one byte
        trailer += bigEndian8(objects.size()) + bigEndian8(top) + bigEndian8(table);
        return out + trailer;
    }

    // Writes the most significant byte first, so 1 becomes seven zero bytes followed by 0x01.
    static std::string bigEndian8(std::uint64_t v) {
        std::string out;
        for (int i = 7; i >= 0; --i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    }
};

// An array marker carries its count in the low four bits, so this only works for up to 15
// references.
std::string array1(std::vector<unsigned char> refs) {
    std::string out(1, static_cast<char>(0xA0 | refs.size()));
    for (unsigned char r : refs)
        out += static_cast<char>(r);
    return out;
}

// Binary nesting: `levels` arrays, each holding the next `fanout` times (the
// same object, shared), the innermost holding `true`.
std::string binaryNesting(unsigned levels, unsigned fanout) {
    // Object i refers only to object i + 1, so each level is a single object and the file stays
    // small. With fanout 2, the expanded tree has 2^(levels+1) − 1 values: 2^19 − 1 = 524,287 for
    // 18 levels.
    BinaryList list;
    for (unsigned i = 0; i < levels; ++i)
        list.objects.push_back(
            array1(std::vector<unsigned char>(fanout, static_cast<unsigned char>(i + 1))));
    // 0x09 is the binary marker for true, the innermost value.
    list.objects.push_back("\x09");
    return list.bytes();
}

// Builds `levels` nested arrays around a single true.
std::string xmlNesting(unsigned levels) {
    std::string out = "<plist version=\"1.0\">";
    for (unsigned i = 0; i < levels; ++i)
        out += "<array>";
    out += "<true/>";
    for (unsigned i = 0; i < levels; ++i)
        out += "</array>";
    return out + "</plist>";
}

// An XML array of `count` booleans: count + 1 values.
std::string xmlFlatArray(size_t count) {
    // The array itself counts as one value, so 999,999 booleans make exactly one million values.
    std::string out = "<plist version=\"1.0\"><array>";
    for (size_t i = 0; i < count; ++i)
        out += "<true/>";
    return out + "</array></plist>";
}

// Places the element as the value of key "k" in a one-entry dict, with the usual XML prolog around
// it.
std::string xmlValue(const std::string& element) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>" +
           element + "</dict></plist>";
}

bool readable(const std::string& bytes) {
    // Any parsed object is released before returning, so a file that reads leaves no live object
    // behind.
    CFTypeRef parsed = parsePropertyList(bytes);
    CFRelease(parsed);
    return parsed != nullptr;
}

TEST(PropertyListLimits, FilesAtTheLimitsReadAndPastThemDoNot) {
    // The XML that xmlValue puts around the string is about 110 bytes. Dropping 200 characters
    // therefore keeps the file under kMaxFileBytes, and the full string pushes it past.
    const std::string big(platform::kMaxFileBytes, 'x');
    const struct {
        std::string bytes;
        bool readable;
        const char* why;
    } cases[] = {
        {xmlNesting(64), true, "64 levels of XML containers"},
        {xmlNesting(65), false, "65 levels of XML containers"},
        {binaryNesting(64, 1), true, "64 levels of binary containers"},
        {binaryNesting(65, 1), false, "65 levels of binary containers"},
        {binaryNesting(18, 2), true, "524,287 values through sharing"},
        {binaryNesting(19, 2), false, "1,048,575 values through sharing"},
        {xmlFlatArray(999999), true, "exactly one million XML values"},
        {xmlFlatArray(1000000), false, "one value past a million in XML"},
        {binaryNesting(40, 2), false, "a tiny file that would expand to 2^41 values"},
        {xmlValue("<string>" + big.substr(200) + "</string>"), true, "just under 16 MiB"},
        {xmlValue("<string>" + big + "</string>"), false, "past 16 MiB"},
        {xmlValue("<integer>18446744073709551615</integer>"), true, "largest unsigned 64-bit"},
        {xmlValue("<integer>-9223372036854775808</integer>"), true, "smallest signed 64-bit"},
        {xmlValue("<integer>18446744073709551616</integer>"), false, "past 64 bits"},
        {xmlValue("<integer>-9223372036854775809</integer>"), false, "below 64 bits"},
        {xmlValue("<string>\xc3\x28</string>"), false, "invalid UTF-8"},
        {xmlValue("<string>\xed\xa0\x80</string>"), false, "UTF-8 of a surrogate"},
        {xmlValue("<string>\xc0\xaf</string>"), false, "overlong UTF-8"},
        {xmlValue("<date>2020-13-01T00:00:00Z</date>"), false, "month 13"},
        {xmlValue("<data>!!!!</data>"), false, "data that is not base64"},
        {xmlValue("<real>1.5x</real>"), false, "real with trailing text"},
        {xmlValue("<integer></integer>"), false, "empty integer"},
        {xmlValue("<string><b/></string>"), false, "element inside a string"},
        {xmlValue("<unknown/>"), false, "unknown element"},
        {"<plist><dict><key>a</key></dict></plist>", false, "key without a value"},
        {"<plist><true/><true/></plist>", false, "two top values"},
        {"<!DOCTYPE plist [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
         "<plist><string>&b;</string></plist>",
         true, "declared entities stay unexpanded text (no billion laughs)"},
    };
    // Every case is checked even after a failure, and the `why` names the case that failed.
    for (const auto& c : cases)
        EXPECT_EQ(readable(c.bytes), c.readable) << c.why;
}

TEST(PropertyListLimits, WhiteSpaceAndCarriageReturnsSurviveXml) {
    // An XML reader that trims text would turn this into an empty string.
    CFTypeRef parsed = parsePropertyList(xmlValue("<string> \t </string>"));
    ASSERT_NE(parsed, nullptr);
    const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(parsed), CFSTR("k"));
    char text[16];
    ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text,
                                   kCFStringEncodingASCII));
    EXPECT_STREQ(text, " \t ") << "a string of white space is kept";
    CFRelease(parsed);

    // XML line-end handling turns \r and \r\n into \n. The round trip below passes only if the
    // writer emits the carriage returns in a form the reader gives back unchanged.
    CFStringRef carriage = CFStringCreateWithCString(nullptr, "a\rb\r\nc", kCFStringEncodingASCII);
    const void* keys[] = {CFSTR("k")};
    const void* values[] = {carriage};
    // Null callbacks mean the dict does not retain its keys or values, so `carriage` must be
    // released after the dict.
    CFDictionaryRef dict = CFDictionaryCreate(nullptr, keys, values, 1, nullptr, nullptr);
    std::string xml;
    ASSERT_TRUE(platform::writeXmlPropertyList(dict, xml));
    CFTypeRef back = parsePropertyList(xml);
    EXPECT_TRUE(platform::propertyListsEqual(dict, back)) << xml;
    CFRelease(back);
    CFRelease(dict);
    CFRelease(carriage);
}

TEST(PropertyListLimits, ValuesXmlCannotHoldAreRefusedNotAltered) {
    const struct {
        std::string element;
        const char* why;
    } cases[] = {
        {"<string>a\x01b</string>", "a control character"},
        {"<string>\xef\xbf\xbf</string>", "U+FFFF"},
    };
    // Binary files can carry them; the XML writer must refuse.
    for (const auto& c : cases) {
        // Strips "<string>" (8 bytes) and "</string>" (9 bytes), leaving the raw text, such as the
        // 3 bytes a, 0x01, b.
        std::string text = c.element.substr(8, c.element.size() - 17);
        BinaryList list;
        // A one-entry dict (0xD1) with key at object 1 and value at object 2. The key is the ASCII
        // string "k", and the value is an ASCII string whose length is in the marker's low nibble.
        list.objects = {"\xd1\x01\x02", "\x51k", std::string(1, char(0x50 | text.size())) + text};
        CFTypeRef parsed = parseBinaryPropertyList(list.bytes());
        // The U+FFFF bytes are not ASCII, so the reader itself refuses them in an ASCII string and
        // the writer is never reached.
        if (c.element.find('\xef') != std::string::npos) {
            EXPECT_EQ(parsed, nullptr) << c.why << ": not ASCII in an ASCII string";
            continue;
        }
        ASSERT_NE(parsed, nullptr) << c.why;
        std::string xml;
        EXPECT_FALSE(platform::writeXmlPropertyList(parsed, xml)) << c.why;
        CFRelease(parsed);
    }
    // A NUL in a UTF-16 string.
    BinaryList list;
    // 0x61 marks a UTF-16 string of one code unit, and that unit is 0x0000.
    list.objects = {"\xd1\x01\x02", "\x51k", std::string("\x61\x00\x00", 3)};
    CFTypeRef parsed = parseBinaryPropertyList(list.bytes());
    ASSERT_NE(parsed, nullptr);
    std::string xml;
    EXPECT_FALSE(platform::writeXmlPropertyList(parsed, xml));
    CFRelease(parsed);
}

TEST(BinaryPropertyList, HostileFilesAreRefused) {
    BinaryList good;
    // The base case is the dict {"Path": true}, 52 bytes in all: 17 bytes of header and objects, a
    // 3-byte offset table and the 32-byte trailer.
    good.objects = {"\xd1\x01\x02", "\x54Path", "\x09"};
    ASSERT_TRUE(readable(good.bytes())) << "the base case reads";
    // Overwrites trailer fields counted from the end. The last 8 bytes are the table offset, 16
    // from the end is the top object, 24 is the object count, 25 is the reference width and 26 is
    // the offset width.
    auto edited = [&](size_t fromEnd, std::string with) {
        std::string bytes = good.bytes();
        bytes.replace(bytes.size() - fromEnd, with.size(), with);
        return bytes;
    };
    BinaryList cycle;
    // An array of one reference, and that reference is to object 0, the array itself.
    cycle.objects = {array1({0})};
    BinaryList keyNotString;
    // 0x10 0x05 is a one-byte integer, which is used here as a dict key.
    keyNotString.objects = {"\xd1\x01\x02", "\x10\x05", "\x09"};
    BinaryList wideCount;
    // An array marker with nibble 0xF takes its count from the next integer, here an 8-byte
    // integer with all bits set.
    wideCount.objects = {std::string("\xaf\x13\xff\xff\xff\xff\xff\xff\xff\xff", 10)};
    BinaryList longString;
    // The length integer 0x10 0x40 gives 64, but only 10 bytes follow.
    longString.objects = {"\x5f\x10\x40" + std::string(10, 'a')};
    BinaryList badRef;
    // Reference 7 points past the single object in the list.
    badRef.objects = {array1({7})};
    BinaryList loneSurrogate;
    // A single UTF-16 unit 0xD800, a high surrogate with no low surrogate after it.
    loneSurrogate.objects = {std::string("\x61\xd8\x00", 3)};
    BinaryList hugeInteger;
    // Marker 0x14 is a 16-byte integer, and the 1 in its upper half puts the value past 64 bits.
    hugeInteger.objects = {std::string("\x14\x00\x00\x00\x00\x00\x00\x00\x01", 9) +
                           std::string(8, '\0')};
    BinaryList uid;
    // Marker 0x8 with a one-byte payload is a UID.
    uid.objects = {"\x80\x01"};
    const struct {
        std::string bytes;
        const char* why;
    } cases[] = {
        {edited(8, BinaryList::bigEndian8(1u << 30)), "offset table past the end"},
        {edited(16, BinaryList::bigEndian8(3)), "top object not among the objects"},
        {edited(24, BinaryList::bigEndian8(1ull << 62)), "absurd object count"},
        {edited(24, BinaryList::bigEndian8(0)), "no objects"},
        {edited(25, std::string(1, '\0')), "object references of width 0"},
        {edited(26, std::string(1, '\x09')), "offsets of width 9"},
        {edited(8, BinaryList::bigEndian8(2)), "offset table inside the header"},
        {cycle.bytes(), "an array holding itself"},
        {keyNotString.bytes(), "a dictionary key that is an integer"},
        {wideCount.bytes(), "a count beyond the file"},
        {longString.bytes(), "a string longer than the file"},
        {badRef.bytes(), "a reference to an object that does not exist"},
        {loneSurrogate.bytes(), "an unpaired UTF-16 surrogate"},
        {hugeInteger.bytes(), "a 128-bit integer past 64 bits"},
        {uid.bytes(), "a UID, which no property list holds"},
        {good.bytes().substr(0, 40), "truncated"},
        {"bplist00", "only the magic"},
    };
    // Every case must be refused, and the `why` names any that reads.
    for (const auto& c : cases)
        EXPECT_FALSE(readable(c.bytes)) << c.why;
}

// Random damage to valid files is refused or read, never a crash or a read
// outside the buffer (run under the sanitizers).
TEST(BinaryPropertyList, DamagedFilesNeverCrash) {
    BinaryList list;
    // A dict of three pairs with keys at objects 1 to 3 and values at 4 to 6: "Path" maps to
    // "/A.", "Hide" to true and "Big" to the largest signed 8-byte integer. "/A." takes its length
    // from the following integer object.
    list.objects = {"\xd3\x01\x02\x03\x04\x05\x06",
                    "\x54Path",
                    "\x54Hide",
                    "\x53"
                    "Big",
                    "\x5f\x10\x03/A.",
                    "\x09",
                    std::string("\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 9)};
    const std::string xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><array><real>1.5</real>"
        "<date>2001-01-01T00:00:00Z</date><data>AAEC</data><integer>-3</integer></array>"
        "<key>b</key><dict/></dict></plist>";
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::mt19937 random(12345);
    int read = 0;
    for (const std::string& original : {list.bytes(), xml}) {
        ASSERT_TRUE(readable(original));
        for (int round = 0; round < 3000; ++round) {
            std::string damaged = original;
            // Each round overwrites 1 to 4 random bytes. About one round in eight also truncates
            // the file to a random shorter length, possibly empty.
            int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e)
                damaged[random() % damaged.size()] = static_cast<char>(random() & 0xFF);
            if (random() % 8 == 0)
                damaged.resize(random() % damaged.size());
            read += readable(damaged) ? 1 : 0;
        }
    }
    EXPECT_GT(read, 0) << "some damage (inside string text, say) leaves a readable file";
    // 6000 is the total number of rounds (2 × 3000), so at least one damaged file must be refused.
    EXPECT_LT(read, 6000);
    // `readable` releases whatever it parses, so any object still alive here was leaked by the
    // reader.
    EXPECT_EQ(PlatformLiveObjectCount(), 0) << "nothing read is kept";
}

} // namespace
