// Platform collections on real objects: what arrays and dictionaries refuse,
// that they hold a reference to every element and give it up when destroyed,
// that immutable ones and full ones ignore changes, that dictionary keys are
// compared by text and keep the order they were first added in (the order a
// preference file is written in), the two booleans, and numbers that give
// their value only where it fits exactly.
#include "PlatformCollections.h"
#include "PlatformPropertyListTesting.h"
#include "PlatformTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Returns a new string the caller owns. Every string made this way is released, as the fixture's
// live-object count requires.
CFStringRef text(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

// The keys of a dictionary in the order the layer writes them.
std::string writtenKeys(CFDictionaryRef dict) {
    std::string xml;
    EXPECT_TRUE(platform::writeXmlPropertyList(dict, xml));
    std::string keys;
    for (size_t at = xml.find("<key>"); at != std::string::npos; at = xml.find("<key>", at + 1)) {
        size_t end = xml.find("</key>", at);
        keys += (keys.empty() ? "" : " ") + xml.substr(at + 5, end - at - 5);
    }
    return keys;
}

// Compares the platform's count of live objects before and after each test. A test fails if it
// leaves an object unreleased or if a collection keeps one reference too many.
class PlatformCollections : public ::testing::Test {
protected:
    void SetUp() override { before = PlatformLiveObjectCount(); }
    void TearDown() override {
        EXPECT_EQ(PlatformLiveObjectCount(), before) << "every object made was destroyed";
    }
    long before = 0;
};

TEST_F(PlatformCollections, ArraysRefuseBadInputAndReadNothingOutside) {
    CFStringRef a = text("a");
    const void* good[] = {a, a};
    const void* withNull[] = {a, nullptr};
    // A single null element makes creation fail rather than give a shorter array.
    EXPECT_EQ(CFArrayCreate(nullptr, withNull, 2, &kCFTypeArrayCallBacks), nullptr)
        << "a null element";
    EXPECT_EQ(CFArrayCreate(nullptr, good, -1, &kCFTypeArrayCallBacks), nullptr);
    // A count with no values behind it is refused.
    EXPECT_EQ(CFArrayCreate(nullptr, nullptr, 1, &kCFTypeArrayCallBacks), nullptr);
    EXPECT_EQ(CFArrayCreateMutable(nullptr, -1, &kCFTypeArrayCallBacks), nullptr);

    CFArrayRef array = CFArrayCreate(nullptr, good, 2, &kCFTypeArrayCallBacks);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(CFGetTypeID(array), CFArrayGetTypeID());
    EXPECT_EQ(CFArrayGetCount(array), 2);
    // An index before the first, one at the count itself, and one far past the count, beyond what
    // 32 bits can hold, each give null.
    for (CFIndex outside : {CFIndex(-1), CFIndex(2), CFIndex(1) << 40})
        EXPECT_EQ(CFArrayGetValueAtIndex(array, outside), nullptr) << outside;
    // A string is passed where an array is expected. The array functions answer 0 or null for it
    // instead of reading it as an array.
    const auto* notArray = reinterpret_cast<CFArrayRef>(a);
    EXPECT_EQ(CFArrayGetCount(notArray), 0);
    EXPECT_EQ(CFArrayGetValueAtIndex(notArray, 0), nullptr);
    EXPECT_EQ(CFArrayCreateMutableCopy(nullptr, 0, notArray), nullptr);
    // A capacity below the count refuses the copy. A capacity of 0 means no limit, as the arrays
    // and copies made with 0 below show.
    EXPECT_EQ(CFArrayCreateMutableCopy(nullptr, 1, array), nullptr)
        << "two elements do not fit a capacity of one";
    CFRelease(array);
    CFRelease(a);
}

TEST_F(PlatformCollections, ArraysHoldAReferenceToEachElement) {
    CFStringRef a = text("a");
    CFStringRef b = text("b");
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(array, a);
    CFArrayAppendValue(array, b);
    CFArrayAppendValue(array, a);
    CFArrayAppendValue(array, nullptr);
    EXPECT_EQ(CFArrayGetCount(array), 3) << "a null value is not appended";
    // One reference comes from text and one from each of the two places a holds in the array.
    EXPECT_EQ(CFGetRetainCount(a), 3);
    CFRelease(b);
    EXPECT_EQ(CFGetRetainCount(b), 1) << "the array keeps b alive";

    // Removing index 0 releases a once, and b and the second a move down to indices 0 and 1.
    CFArrayRemoveValueAtIndex(array, 0);
    EXPECT_EQ(CFGetRetainCount(a), 2) << "a removed element is released";
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), b) << "later elements move down";
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), a);
    // With two elements left, index 2 is one past the end.
    CFArrayRemoveValueAtIndex(array, 2);
    CFArrayRemoveValueAtIndex(array, -1);
    EXPECT_EQ(CFArrayGetCount(array), 2) << "indices outside remove nothing";

    // The copy takes its own references. Releasing the array therefore leaves b held only by the
    // copy, and a held by the copy and by this test.
    CFMutableArrayRef copy = CFArrayCreateMutableCopy(nullptr, 0, array);
    CFRelease(array);
    ASSERT_EQ(CFArrayGetCount(copy), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(copy, 0), b) << "the copy keeps the elements alive";
    CFRelease(copy);
    CFRelease(a);
}

TEST_F(PlatformCollections, ImmutableAndFullCollectionsIgnoreChanges) {
    CFStringRef key = text("Path");
    CFStringRef value = text("/opt/A.app");
    const void* values[] = {value};
    const void* keys[] = {key};

    // An immutable array is reached through a mutable pointer, and append and remove on it must do
    // nothing.
    auto* frozenArray =
        const_cast<CFMutableArrayRef>(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(frozenArray, value);
    CFArrayRemoveValueAtIndex(frozenArray, 0);
    EXPECT_EQ(CFArrayGetCount(frozenArray), 1);

    // The same holds for an immutable dictionary: neither replacing the value nor adding a key
    // changes it.
    auto* frozenDict = const_cast<CFMutableDictionaryRef>(
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                           &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(frozenDict, key, key);
    CFDictionaryAddValue(frozenDict, CFSTR("Hide"), kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetCount(frozenDict), 1);
    EXPECT_EQ(CFDictionaryGetValue(frozenDict, key), value);

    // With capacity 1, the second append is dropped.
    CFMutableArrayRef full = CFArrayCreateMutable(nullptr, 1, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(full, value);
    CFArrayAppendValue(full, value);
    EXPECT_EQ(CFArrayGetCount(full), 1) << "capacity 1";
    CFMutableDictionaryRef fullDict = CFDictionaryCreateMutable(
        nullptr, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionaryAddValue(fullDict, key, value);
    CFDictionaryAddValue(fullDict, CFSTR("Hide"), kCFBooleanTrue);
    // Setting a key that is already present replaces its value even when the dictionary is full.
    CFDictionarySetValue(fullDict, key, kCFBooleanFalse);
    EXPECT_EQ(CFDictionaryGetCount(fullDict), 1);
    EXPECT_EQ(CFDictionaryGetValue(fullDict, key), kCFBooleanFalse)
        << "replacing a value needs no room";
    // Before that set the count was 5: ours, frozenArray, frozenDict, full and fullDict. fullDict
    // letting go of value brings it to 4.
    EXPECT_EQ(CFGetRetainCount(value), 4)
        << "ours, the two arrays' and the frozen dictionary's: the replaced one was released";

    for (CFTypeRef made :
         {CFTypeRef(frozenArray), CFTypeRef(frozenDict), CFTypeRef(full), CFTypeRef(fullDict)})
        CFRelease(made);
    CFRelease(key);
    CFRelease(value);
}

// Keys are matched by text. path, samePath and the CFSTR literal are distinct objects with the
// same text, and each finds the same entry.
TEST_F(PlatformCollections, DictionaryKeysAreComparedByTextAndKeepTheirFirstPlace) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFStringRef path = text("Path");
    CFStringRef samePath = text("Path");
    CFStringRef first = text("/opt/first");
    CFStringRef second = text("/opt/second");
    CFDictionaryAddValue(dict, CFSTR("Name"), CFSTR("A"));
    CFDictionaryAddValue(dict, path, first);
    CFDictionaryAddValue(dict, CFSTR("Hide"), kCFBooleanFalse);
    EXPECT_TRUE(CFDictionaryContainsKey(dict, samePath)) << "another string of the same text";
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Path")), first);

    // Adding a key that is already there keeps the old value; only set replaces it.
    CFDictionaryAddValue(dict, samePath, second);
    EXPECT_EQ(CFDictionaryGetValue(dict, path), first) << "add keeps an existing entry";
    CFDictionarySetValue(dict, samePath, second);
    EXPECT_EQ(CFDictionaryGetValue(dict, path), second) << "set replaces it";
    // Once the dictionary lets go of first, only the reference from text remains.
    EXPECT_EQ(CFGetRetainCount(first), 1) << "the replaced value is released";
    EXPECT_EQ(CFDictionaryGetCount(dict), 3);
    EXPECT_EQ(writtenKeys(dict), "Name Path Hide") << "a replaced value keeps its key's place";

    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    // An array used as a key and a null value are both ignored, so the count stays 3 and the array
    // is never stored.
    CFDictionarySetValue(dict, array, first);
    CFDictionarySetValue(dict, CFSTR("Other"), nullptr);
    EXPECT_EQ(CFDictionaryGetCount(dict), 3) << "a non-string key or a null value is ignored";
    EXPECT_FALSE(CFDictionaryContainsKey(dict, array));
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Absent")), nullptr);

    // A copy made with capacity 0 takes the entries in the original's order and can grow, and
    // adding to it leaves dict untouched.
    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, dict);
    CFDictionaryAddValue(copy, CFSTR("Added"), kCFBooleanTrue);
    EXPECT_EQ(writtenKeys(copy), "Name Path Hide Added") << "a copy keeps the order";
    EXPECT_EQ(CFDictionaryGetCount(dict), 3) << "the original is not changed";
    EXPECT_EQ(CFDictionaryCreateMutableCopy(nullptr, 2, dict), nullptr) << "three do not fit two";

    // path and samePath have the same text, so three keys give two entries, and the later value,
    // second, wins.
    const void* keys[] = {path, CFSTR("Hide"), samePath};
    const void* values[] = {first, kCFBooleanTrue, second};
    CFDictionaryRef made = CFDictionaryCreate(
        nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(made), 2);
    EXPECT_EQ(CFDictionaryGetValue(made, path), second) << "a repeated key keeps its last value";
    // A single key that is not a string refuses the whole dictionary.
    const void* badKeys[] = {array};
    EXPECT_EQ(CFDictionaryCreate(nullptr, badKeys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                 &kCFTypeDictionaryValueCallBacks),
              nullptr)
        << "a key that is not a string";

    for (CFTypeRef object :
         {CFTypeRef(dict), CFTypeRef(copy), CFTypeRef(made), CFTypeRef(array), CFTypeRef(path),
          CFTypeRef(samePath), CFTypeRef(first), CFTypeRef(second)})
        CFRelease(object);
}

// After a removal the other keys keep their order, and a key added again goes to the end.
TEST_F(PlatformCollections, RemovingAndReplacingKeepTheOthersInPlace) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFStringRef value = text("/opt/a");
    CFDictionaryAddValue(dict, CFSTR("Path"), value);
    CFDictionaryAddValue(dict, CFSTR("Hide"), kCFBooleanFalse);
    CFDictionaryAddValue(dict, CFSTR("Name"), CFSTR("A"));
    // Removing an absent key changes nothing.
    CFDictionaryRemoveValue(dict, CFSTR("Absent"));
    CFDictionaryRemoveValue(dict, CFSTR("Path"));
    EXPECT_EQ(CFGetRetainCount(value), 1) << "the removed value is released";
    EXPECT_EQ(writtenKeys(dict), "Hide Name");
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Name")), CFSTR("A"))
        << "a key after the removed one is still found";
    // Setting Hide, which is already present, keeps it first; only the re-added Path moves to the
    // end.
    CFDictionarySetValue(dict, CFSTR("Hide"), kCFBooleanTrue);
    CFDictionaryAddValue(dict, CFSTR("Path"), value);
    EXPECT_EQ(writtenKeys(dict), "Hide Name Path") << "added again, it comes last";
    const void* keys[] = {CFSTR("Hide")};
    const void* values[] = {kCFBooleanTrue};
    CFDictionaryRef frozen = CFDictionaryCreate(
        nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Removing through a cast pointer on an immutable dictionary must do nothing.
    CFDictionaryRemoveValue(const_cast<CFMutableDictionaryRef>(frozen), CFSTR("Hide"));
    EXPECT_EQ(CFDictionaryGetCount(frozen), 1) << "an immutable dictionary ignores removal";

    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(array, value);
    CFArrayAppendValue(array, kCFBooleanTrue);
    // Replacing index 0 releases value once and retains dict. value is then held by this test and
    // by dict's Path entry, hence a count of 2.
    CFArraySetValueAtIndex(array, 0, dict);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), dict);
    EXPECT_EQ(CFGetRetainCount(value), 2) << "the replaced element is released";
    // Index 2 equals the count, so setting there does not append. Index -1 is before the start,
    // and a null value is refused.
    CFArraySetValueAtIndex(array, 2, value);
    CFArraySetValueAtIndex(array, -1, value);
    CFArraySetValueAtIndex(array, 1, nullptr);
    EXPECT_EQ(CFArrayGetCount(array), 2) << "outside the array, or null: ignored";
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), kCFBooleanTrue);

    for (CFTypeRef object :
         {CFTypeRef(array), CFTypeRef(frozen), CFTypeRef(dict), CFTypeRef(value)})
        CFRelease(object);
}

// Each number is made as the type in madeAs and read back as an int and as a 64-bit integer. A
// read succeeds only when the value converts with nothing lost.
TEST_F(PlatformCollections, NumbersGiveTheirValueOnlyWhereItFitsExactly) {
    struct Case {
        const char* why;
        CFNumberType madeAs;
        double value; // made from this, as the type above
        bool asInt, asInt64;
        std::int64_t expected;
    };
    // 4294967296 is 2^32, past the largest int, 2^31-1. 1e19 is past the largest 64-bit value,
    // about 9.22e18.
    const Case cases[] = {
        {"a small integer fits everywhere", kCFNumberIntType, 30, true, true, 30},
        {"a negative integer keeps its sign", kCFNumberSInt64Type, -7, true, true, -7},
        {"beyond int, within 64 bits", kCFNumberSInt64Type, 4294967296.0, false, true, 4294967296},
        {"a whole real is an exact integer", kCFNumberDoubleType, 12, true, true, 12},
        {"a real with a fraction is none", kCFNumberDoubleType, 2.5, false, false, 0},
        {"a real past 64 bits is none", kCFNumberDoubleType, 1e19, false, false, 0},
        {"not a number is none", kCFNumberDoubleType, NAN, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // wide and narrow hold the value in the width madeAs names, so CFNumberCreate reads
        // storage of that type. For example, -7 made as kCFNumberSInt64Type is read from wide,
        // while a real number is read from c.value itself.
        const std::int64_t wide =
            static_cast<std::int64_t>(c.madeAs == kCFNumberDoubleType ? 0 : c.value);
        const int narrow = static_cast<int>(c.madeAs == kCFNumberIntType ? c.value : 0);
        const void* from = c.madeAs == kCFNumberDoubleType ? static_cast<const void*>(&c.value)
                           : c.madeAs == kCFNumberIntType  ? static_cast<const void*>(&narrow)
                                                           : static_cast<const void*>(&wide);
        CFNumberRef number = CFNumberCreate(nullptr, c.madeAs, from);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
        EXPECT_EQ(CFNumberIsFloatType(number), c.madeAs == kCFNumberDoubleType);
        // -1 is not among the expected values, so an output still -1 after a failed read shows
        // that nothing was written.
        int asInt = -1;
        std::int64_t asInt64 = -1;
        EXPECT_EQ(CFNumberGetValue(number, kCFNumberIntType, &asInt), c.asInt);
        EXPECT_EQ(CFNumberGetValue(number, kCFNumberSInt64Type, &asInt64), c.asInt64);
        EXPECT_EQ(asInt, c.asInt ? c.expected : -1) << "nothing stored when it does not fit";
        EXPECT_EQ(asInt64, c.asInt64 ? c.expected : -1);
        CFRelease(number);
    }
    int value = 0;
    // The true boolean is passed as a number: reading it as an int fails and value stays 0.
    EXPECT_FALSE(
        CFNumberGetValue(reinterpret_cast<CFNumberRef>(kCFBooleanTrue), kCFNumberIntType, &value))
        << "a boolean is not a number";
    // A null source is refused.
    EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberIntType, nullptr), nullptr);
}

TEST_F(PlatformCollections, TheTwoBooleans) {
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    // Null reads as false.
    EXPECT_FALSE(CFBooleanGetValue(nullptr));
    EXPECT_NE(kCFBooleanTrue, kCFBooleanFalse);
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    EXPECT_EQ(CFGetTypeID(kCFBooleanFalse), CFBooleanGetTypeID());
    EXPECT_NE(CFBooleanGetTypeID(), CFStringGetTypeID());
    // Releasing a boolean has no effect on it, and it stays usable afterwards.
    CFRelease(kCFBooleanTrue);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue)) << "the booleans are never destroyed";

    // Every boolean read from a file is one of the two, so callers may compare
    // by identity.
    CFTypeRef read = platform::parsePropertyList(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/><false/></array></plist>");
    ASSERT_NE(read, nullptr);
    const auto* array = static_cast<CFArrayRef>(read);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), kCFBooleanTrue);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), kCFBooleanFalse);
    CFRelease(read);
}

} // namespace
