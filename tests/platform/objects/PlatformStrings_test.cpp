// Platform strings: which bytes each encoding accepts, the length in UTF-16
// units, conversion back to C strings within a buffer, copies, and constant
// strings that are shared and never destroyed.
#include "PlatformCollections.h"
#include "PlatformStrings.h"
#include "PlatformTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// A refused row must return null. An accepted row must return a string whose length in UTF-16
// units matches, and that string is then released. The live count must come back to its starting
// value, so no case may leave an object behind.
TEST(PlatformStrings, CreationAcceptsOnlyWhatTheEncodingAllows) {
    // Every row using this encoding must be refused, whatever its bytes.
    const CFStringEncoding unsupported = 0; // a Mac OS Roman text, which the layer lacks
    const struct {
        const char* bytes;
        CFStringEncoding encoding;
        CFIndex length; // UTF-16 units, or -1 when the string is refused
        const char* why;
    } cases[] = {
        {"", kCFStringEncodingASCII, 0, "the empty text"},
        {"Path /x", kCFStringEncodingASCII, 7, "plain ASCII"},
        {"caf\xC3\xA9", kCFStringEncodingASCII, -1, "ASCII refuses any byte above 0x7F"},
        {"caf\xC3\xA9", kCFStringEncodingUTF8, 4, "a two-byte character is one unit"},
        {"\xE2\x82\xAC", kCFStringEncodingUTF8, 1, "a three-byte character is one unit"},
        {"\xF0\x9F\x98\x80", kCFStringEncodingUTF8, 2, "a character past the BMP is two units"},
        {"\xF4\x8F\xBF\xBF", kCFStringEncodingUTF8, 2, "U+10FFFF, the last character"},
        {"\xC0\xAF", kCFStringEncodingUTF8, -1, "an overlong '/' could slip past path checks"},
        {"\xE0\x80\xAF", kCFStringEncodingUTF8, -1, "an overlong three-byte '/'"},
        {"\xED\xA0\x80", kCFStringEncodingUTF8, -1, "a UTF-16 surrogate is no character"},
        {"\xF4\x90\x80\x80", kCFStringEncodingUTF8, -1, "past U+10FFFF"},
        {"\x80", kCFStringEncodingUTF8, -1, "a continuation byte alone"},
        {"ab\xE2\x82", kCFStringEncodingUTF8, -1, "a character cut at the end"},
        {"\xE2\x28\xA1", kCFStringEncodingUTF8, -1, "a character cut by an ASCII byte"},
        {"\xFF", kCFStringEncodingUTF8, -1, "a byte that never starts a character"},
        {"Path", unsupported, -1, "an encoding the layer does not have"},
    };
    const long before = PlatformLiveObjectCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CFStringRef made = CFStringCreateWithCString(nullptr, c.bytes, c.encoding);
        // A negative length marks a refused row. continue skips the type and length checks because
        // there is no object to check.
        if (c.length < 0) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        // The type check shows the result is a string object, not just some non-null pointer.
        EXPECT_EQ(CFGetTypeID(made), CFStringGetTypeID());
        EXPECT_EQ(CFStringGetLength(made), c.length);
        CFRelease(made);
    }
    // A null byte pointer is refused the same way as bytes the encoding rejects.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(PlatformLiveObjectCount(), before) << "every string made was destroyed";
}

TEST(PlatformStrings, ConversionToACStringNeedsRoomForTheTextAndItsNul) {
    CFStringRef ascii = CFStringCreateWithCString(nullptr, "abc", kCFStringEncodingASCII);
    CFStringRef accented = CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8);
    ASSERT_NE(ascii, nullptr);
    ASSERT_NE(accented, nullptr);
    // `size` is the buffer size passed to the conversion, counting the NUL. For example, "abc"
    // needs 3 + 1 = 4 bytes, so a size of 3 fails. The accented text "caf" plus a two-byte
    // character needs 3 + 2 + 1 = 6 bytes, so a size of 5 fails.
    const struct {
        CFStringRef string;
        CFIndex size;
        CFStringEncoding encoding;
        const char* expected; // null when the conversion fails
        const char* why;
    } cases[] = {
        {ascii, 4, kCFStringEncodingASCII, "abc", "text and NUL fit exactly"},
        {ascii, 3, kCFStringEncodingASCII, nullptr, "no room for the NUL"},
        {ascii, 0, kCFStringEncodingASCII, nullptr, "no room at all"},
        {ascii, -1, kCFStringEncodingASCII, nullptr, "a negative size"},
        {ascii, 4, kCFStringEncodingUTF8, "abc", "ASCII text is UTF-8 too"},
        {accented, 6, kCFStringEncodingUTF8, "caf\xC3\xA9", "UTF-8 counts bytes, not characters"},
        {accented, 5, kCFStringEncodingUTF8, nullptr, "five characters' worth is too small"},
        {accented, 64, kCFStringEncodingASCII, nullptr, "the text has no ASCII form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        char buffer[80]; // room past every size of the table
        // Each row refills the whole buffer with 'X' so that a byte written past `size` can be
        // detected.
        std::fill(std::begin(buffer), std::end(buffer), 'X');
        Boolean done = CFStringGetCString(c.string, buffer, c.size, c.encoding);
        EXPECT_EQ(done, c.expected != nullptr);
        if (c.expected != nullptr) {
            EXPECT_STREQ(buffer, c.expected);
        } else if (c.size > 0) {
            EXPECT_EQ(buffer[c.size], 'X') << "nothing written past the buffer's size";
        }
    }
    char buffer[8];
    // A null string or a null buffer both give false rather than a write.
    EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_FALSE(CFStringGetCString(ascii, nullptr, 8, kCFStringEncodingUTF8));
    CFRelease(ascii);
    CFRelease(accented);
}

TEST(PlatformStrings, ACopyHasTheSameTextAndAnArrayIsNoString) {
    const long before = PlatformLiveObjectCount();
    CFStringRef original = CFStringCreateWithCString(nullptr, "/opt/A.app", kCFStringEncodingUTF8);
    CFStringRef copy = CFStringCreateCopy(nullptr, original);
    ASSERT_NE(copy, nullptr);
    // The original is released before the copy is read, which shows the copy does not depend on
    // the original staying alive.
    CFRelease(original);
    char buffer[32];
    ASSERT_TRUE(CFStringGetCString(copy, buffer, sizeof buffer, kCFStringEncodingUTF8))
        << "the copy outlives the original";
    EXPECT_STREQ(buffer, "/opt/A.app");
    CFRelease(copy);
    EXPECT_EQ(PlatformLiveObjectCount(), before);

    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // An array passed as a string shows that the string calls check the object's type. The copy
    // gives null, the length gives 0 and the conversion gives false.
    const auto* notString = reinterpret_cast<CFStringRef>(array);
    EXPECT_EQ(CFStringCreateCopy(nullptr, notString), nullptr);
    EXPECT_EQ(CFStringGetLength(notString), 0);
    EXPECT_FALSE(CFStringGetCString(notString, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_EQ(CFStringGetLength(nullptr), 0);
    CFRelease(array);
}

TEST(PlatformStrings, ConstantStringsAreSharedAndNeverDestroyed) {
    CFStringRef first = CFSTR("AutoLaunchedApplicationDictionary");
    ASSERT_NE(first, nullptr);
    std::string sameText = "AutoLaunched";
    sameText += "ApplicationDictionary";
    // The text is built at run time in a separate buffer. Getting the same pointer back shows
    // constants are looked up by their text, not by the address of the C string.
    EXPECT_EQ(__CFStringMakeConstantString(sameText.c_str()), first)
        << "the same text from another buffer gives the same reference";
    EXPECT_NE(CFSTR("Path"), first);

    // The count is taken after the constant already exists. Three releases and one retain must
    // leave it unchanged, because constants are not counted as live objects.
    const long before = PlatformLiveObjectCount();
    for (int i = 0; i < 3; i++)
        CFRelease(first);
    CFRetain(first);
    EXPECT_EQ(PlatformLiveObjectCount(), before) << "constant strings are not counted";
    char buffer[64];
    ASSERT_TRUE(CFStringGetCString(first, buffer, sizeof buffer, kCFStringEncodingASCII))
        << "still usable after more releases than retains";
    EXPECT_STREQ(buffer, "AutoLaunchedApplicationDictionary");
    // Copying a constant returns the same reference, and releasing that copy does not destroy the
    // constant.
    CFStringRef copy = CFStringCreateCopy(nullptr, first);
    EXPECT_EQ(copy, first);
    CFRelease(copy);

    // Constant strings apply the same UTF-8 checks as created strings.
    EXPECT_EQ(__CFStringMakeConstantString("\xC0\xAF"), nullptr) << "invalid UTF-8";
    EXPECT_EQ(__CFStringMakeConstantString(nullptr), nullptr);
}

} // namespace
