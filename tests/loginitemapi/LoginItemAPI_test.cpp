// The login item store against real preference files in a scratch
// configuration. Every store call is made through a wrapper that checks that
// the call left no platform object alive (the preferences layer's own caches
// are dropped first, so a leaked reference to a cached list shows too).
#include "LoginItemAPI.h"
#include "PlatformPortalTesting.h"
#include "PreferencesTestSupport.h"
#include "ScopedVariable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using prefs_test::plistEquals;
using prefs_test::readFile;
using prefs_test::writePlist;

// Top-level key under which the loginwindow preference file keeps the item list; the tests build
// their plistlib literals and raw XML around it, so a change here must match the store's key.
const std::string kKey = "AutoLaunchedApplicationDictionary";

// Fixture wrapping each store entry point so every call is checked for leaked platform objects;
// the request wrappers return into a shared buffer, so callers copy results at once.
class LoginItemStore : public prefs_test::ScratchPreferences {
protected:
    // Runs one store call and checks that it released everything it created.
    template <class Call> auto counted(Call call) {
        // Dropping caches before taking the baseline keeps a list cached by an earlier call out of
        // `before`; dropping again after the call keeps a list the call itself cached from looking
        // like a leak.
        PlatformPreferencesDropCaches();
        long before = PlatformLiveObjectCount();
        auto result = call();
        PlatformPreferencesDropCaches();
        // Only references the call kept beyond the preferences caches can hold the count above the
        // baseline, e.g. an unreleased copy of the cached list.
        EXPECT_EQ(PlatformLiveObjectCount(), before) << "a store call left objects alive";
        return result;
    }

    // The path reaches the store as a C string, so an embedded NUL would cut it there; hide
    // defaults to 0 and the selector to the current user.
    Boolean add(const std::string& path, Boolean hide = 0,
                CFStringRef user = kCFPreferencesCurrentUser) {
        return counted([&] { return AddLoginItemWithPropertiesToUser(user, path.c_str(), hide); });
    }
    int count(CFStringRef user = kCFPreferencesCurrentUser) {
        return counted([&] { return GetCountOfLoginItems(user); });
    }
    // Returns the store's pointer as is; the test at ResultsShareOneBuffer shows it points into
    // ReturnCharacterArray, so the next request overwrites what it shows.
    char* request(int type, int index, CFStringRef user = kCFPreferencesCurrentUser) {
        return counted([&] { return ReturnLoginItemPropertyAtIndex(user, type, index); });
    }
    // The text of a request, or nullopt for null.
    std::optional<std::string> text(int type, int index,
                                    CFStringRef user = kCFPreferencesCurrentUser) {
        // Copied into a std::string right away because a later request reuses the same buffer.
        char* result = request(type, index, user);
        return result == nullptr ? std::nullopt : std::optional<std::string>(result);
    }
    Boolean remove(int index, CFStringRef user = kCFPreferencesCurrentUser) {
        return counted([&] { return RemoveLoginItemAtIndex(user, index); });
    }
    // Standard output of one print call and its result.
    template <class Call> std::pair<std::string, Boolean> printed(Call call) {
        // Capture must start before the call and be collected after it; running the call through
        // counted also checks the print functions for leaks.
        testing::internal::CaptureStdout();
        Boolean result = counted(call);
        return {testing::internal::GetCapturedStdout(), result};
    }

    // Writes the user's loginwindow file with plistlib.
    void storeWithPython(const std::string& value, bool binary = false) {
        // The value is a Python literal handed to writePlist; binary chooses the binary format. An
        // ASSERT in a void helper returns only from the helper, so the calling test goes on unless
        // it checks for a fatal failure.
        makeUserFolder();
        ASSERT_TRUE(writePlist(loginFile, value, binary));
    }
    // Removes each entry of the user folder and then the folder, so the next loop case starts as
    // if nothing had ever been stored.
    void clearUserFolder() {
        for (const std::string& name : prefs_test::listFolder(userFolder))
            ::remove((userFolder + "/" + name).c_str());
        ::rmdir(userFolder.c_str());
    }
    // Compares the file as plistlib reads it with a Python literal; seen receives plistlib's
    // reading for the failure message.
    void expectFile(const std::string& expected) {
        std::string seen;
        EXPECT_TRUE(plistEquals(loginFile, expected, &seen)) << "plistlib read: " << seen;
    }
};

// With no file, the first add creates the folder and file; type 1 gives the stored path, type 2
// its last field and type 3 the hide flag as "true" or "false".
TEST_F(LoginItemStore, AddingToNoListStartsAListOfExactlyTheNewItem) {
    SKIP_WITHOUT_PYTHON();
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(prefs_test::exists(loginFile));
    ASSERT_TRUE(add("/Applications/Tools/Foo.app", 0));
    EXPECT_EQ(count(), 1);
    expectFile("{'" + kKey + "': [{'Hide': False, 'Path': '/Applications/Tools/Foo.app'}]}");
    EXPECT_EQ(text(1, 0), "/Applications/Tools/Foo.app");
    EXPECT_EQ(text(2, 0), "Foo.app");
    EXPECT_EQ(text(3, 0), "false");
    // The list file is created readable by its owner only and the folder 0700.
    EXPECT_EQ(prefs_test::modeOf(loginFile), 0600u);
    EXPECT_EQ(prefs_test::modeOf(userFolder), 0700u);
}

// Hide is stored as true only for exactly 1: e.g. hide 2 is added and type 3 then reads "false",
// as does 255.
TEST_F(LoginItemStore, HideIsTrueOnlyForOne) {
    const struct {
        Boolean hide;
        const char* stored;
        const char* why;
    } cases[] = {
        {0, "false", "zero"},
        {1, "true", "the only value meaning true"},
        {2, "false", "another non-zero value is not true"},
        {255, "false", "nor is the largest"},
    };
    // Each case appends one item, so the index of the case is also its position in the list.
    int index = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(add("/Applications/App" + std::to_string(index) + ".app", c.hide)) << c.why;
        EXPECT_EQ(text(3, index), c.stored) << c.why;
        ++index;
    }
}

// Type 1 returns the path verbatim; type 2 returns the last non-empty slash-separated field, e.g.
// "//Applications///Foo.app//" gives "Foo.app", and a path with no field gives null. A path of
// 1,024 characters still reads, one of 1,025 gives null for both.
TEST_F(LoginItemStore, PathRequestsFollowTheStoredPath) {
    // Having no slash, this path is its own last field.
    const std::string longest(1024, 'a');
    const std::string tooLong = "/" + longest;
    const struct {
        std::string path;
        std::optional<std::string> whole, name;
        const char* why;
    } cases[] = {
        {"/Applications/Tools/Foo.app", "/Applications/Tools/Foo.app", "Foo.app", "plain path"},
        {"/Applications/Tools/Foo.app/", "/Applications/Tools/Foo.app/", "Foo.app",
         "a trailing slash makes no empty field"},
        {"Foo.app", "Foo.app", "Foo.app", "no slash at all"},
        {"//Applications///Foo.app//", "//Applications///Foo.app//", "Foo.app",
         "runs of slashes count as one"},
        {"/", "/", std::nullopt, "only a slash: no field"},
        {"", "", std::nullopt, "empty path: no field"},
        {longest, longest, longest, "1,024 characters fill the buffer exactly"},
        {tooLong, std::nullopt, std::nullopt, "1,025 characters do not fit"},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Every case is added with hide 1, so type 3 reading "true" shows the item exists even
        // when both path requests give null.
        ASSERT_TRUE(add(c.path, 1)) << c.why;
        EXPECT_EQ(text(1, index), c.whole) << c.why;
        EXPECT_EQ(text(2, index), c.name) << c.why;
        EXPECT_EQ(text(3, index), "true") << c.why << ": the hide flag still reads";
        ++index;
    }
    // The path too long to read back was still added, so the count is the number of cases.
    EXPECT_EQ(count(), index);
}

// Duplicate paths are not merged; the second add appends a second item.
TEST_F(LoginItemStore, AddingTheSamePathTwiceGivesTwoItems) {
    ASSERT_TRUE(add("/Applications/Foo.app"));
    ASSERT_TRUE(add("/Applications/Foo.app"));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(text(1, 1), "/Applications/Foo.app");
}

// Unknown types and indices outside 0..count-1 give null without changing the list.
TEST_F(LoginItemStore, RequestsOutsideTheListOrOfUnknownTypeGiveNull) {
    ASSERT_TRUE(add("/Applications/Foo.app", 1));
    const struct {
        int type, index;
        const char* why;
    } cases[] = {
        {0, 0, "type below the known ones"},
        {4, 0, "type above the known ones"},
        {-1, 0, "negative type"},
        {1, -1, "negative index"},
        {3, -2147483647 - 1, "most negative index"},
        {1, 1, "index equal to the count"},
        {2, 1000, "index far past the count"},
    };
    // The most negative index is written as -2147483647 - 1 because the literal 2147483648 does
    // not fit an int, so negating it would not yield an int.
    for (const auto& c : cases)
        EXPECT_EQ(request(c.type, c.index), nullptr) << c.why;
    EXPECT_EQ(text(1, 0), "/Applications/Foo.app");
}

// All results point into ReturnCharacterArray. Type 2 cuts the copied path in place with NULs at
// the slashes and points at the last field: "/Applications/Tools/Foo.app" becomes
// "/Applications\0Tools\0Foo.app\0", 28 bytes, with the name at offset 20.
TEST_F(LoginItemStore, ResultsShareOneBufferThatTypeTwoCutsInPlace) {
    ASSERT_TRUE(add("/Applications/Tools/Foo.app", 0));
    char* whole = request(1, 0);
    ASSERT_EQ(whole, ReturnCharacterArray);
    char* name = request(2, 0);
    EXPECT_STREQ(name, "Foo.app");
    EXPECT_EQ(name, ReturnCharacterArray + std::string("/Applications/Tools/").size());
    // The buffer now holds the fields cut apart by NULs.
    EXPECT_EQ(std::string(ReturnCharacterArray, 28),
              std::string("/Applications\0Tools\0Foo.app\0", 28));
    // The pointer from the first request now reads only up to the first NUL written by the second.
    EXPECT_STREQ(whole, "/Applications") << "the first result shows the second text";
    // Type 3 writes "false" into the same buffer, and a new type 1 request restores the whole
    // path.
    EXPECT_EQ(request(3, 0), ReturnCharacterArray);
    EXPECT_STREQ(ReturnCharacterArray, "false");
    EXPECT_EQ(text(1, 0), "/Applications/Tools/Foo.app") << "type 1 fills the buffer again";
}

// Refused removals leave the file byte for byte; valid ones keep the order: removing index 2 (C)
// leaves B at 1, then removing 0 (A) moves B, with its hide flag, to 0.
TEST_F(LoginItemStore, RemoveTakesOutOneItemAndKeepsTheOrder) {
    ASSERT_TRUE(add("/A.app"));
    ASSERT_TRUE(add("/B.app", 1));
    ASSERT_TRUE(add("/C.app"));
    std::string before = readFile(loginFile);
    const struct {
        int index;
        const char* why;
    } refused[] = {
        {3, "index equal to the count"},
        {-1, "negative index"},
        {1000, "far past the end"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(remove(c.index)) << c.why;
        EXPECT_EQ(readFile(loginFile), before) << c.why << ": the file is untouched";
    }
    ASSERT_TRUE(remove(2));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(text(1, 1), "/B.app");
    ASSERT_TRUE(remove(0));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(text(1, 0), "/B.app");
    EXPECT_EQ(text(3, 0), "true");
    ASSERT_TRUE(remove(0));
    EXPECT_EQ(count(), 0);
    // An empty list refuses index 0 like any other index past the end.
    EXPECT_FALSE(remove(0)) << "nothing left to remove";
}

// Paths with non-ASCII bytes are refused on add and nothing is written; an item stored that way by
// plistlib still counts and its hide reads, but types 1 and 2 give null.
TEST_F(LoginItemStore, NonAsciiPathsAreNeitherAddedNorRead) {
    SKIP_WITHOUT_PYTHON();
    EXPECT_FALSE(add("/Applications/Caf\xc3\xa9.app"));
    EXPECT_FALSE(add("/Applications/\xff.app")) << "not even valid UTF-8";
    EXPECT_FALSE(prefs_test::exists(loginFile)) << "nothing was written";
    storeWithPython("{'" + kKey + "': [{'Hide': True, 'Path': '/Applications/Caf\\u00e9.app'}]}");
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(request(1, 0), nullptr);
    EXPECT_EQ(request(2, 0), nullptr);
    EXPECT_EQ(text(3, 0), "true");
}

// Only the two user selectors are accepted, matched by reference: a CFSTR with the same text, host
// selectors and null are all refused. Every call fails, each print prints nothing and returns 0,
// and no file for any user changes.
TEST_F(LoginItemStore, SelectorsOtherThanTheTwoUsersDoNothing) {
    ASSERT_TRUE(add("/Applications/Foo.app"));
    std::string before = readFile(loginFile);
    const struct {
        CFStringRef user;
        const char* why;
    } cases[] = {
        {CFSTR("kCFPreferencesCurrentUser"), "same text, another reference"},
        {kCFPreferencesAnyHost, "a host selector"},
        {kCFPreferencesCurrentHost, "the other host selector"},
        {nullptr, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count(c.user), 0) << c.why;
        EXPECT_EQ(request(1, 0, c.user), nullptr) << c.why;
        EXPECT_FALSE(add("/Applications/Bar.app", 0, c.user)) << c.why;
        EXPECT_FALSE(remove(0, c.user)) << c.why;
        // Unary + turns each captureless lambda into a plain function pointer so the three share
        // one type in the initializer list.
        for (auto print : {+[](CFStringRef u) { return PrintOutAllLoginItems(u); },
                           +[](CFStringRef u) { return PrintNumberOfLoginItems(u); },
                           +[](CFStringRef u) { return PrintOutLoginItemAtIndex(u, 0); }}) {
            auto out = printed([&] { return print(c.user); });
            EXPECT_EQ(out, std::make_pair(std::string(), Boolean(0))) << c.why;
        }
    }
    EXPECT_EQ(readFile(loginFile), before);
    // The system folder may exist only if empty: no refused call wrote an all-users list.
    EXPECT_TRUE(prefs_test::listFolder(systemFolder).empty() || !prefs_test::exists(systemFolder));
}

// The current user and all users keep separate lists. All users' list goes to a ByHost file under
// the system folder with mode 0644; the current user's stays in the plain file with no ByHost
// folder.
TEST_F(LoginItemStore, EachUserSelectorHasItsOwnList) {
    SKIP_WITHOUT_PYTHON();
    ASSERT_TRUE(add("/Users/me/Mine.app", 0, kCFPreferencesCurrentUser));
    ASSERT_TRUE(add("/Applications/Everyone.app", 1, kCFPreferencesAnyUser));
    ASSERT_TRUE(add("/Applications/Second.app", 0, kCFPreferencesAnyUser));
    EXPECT_EQ(count(kCFPreferencesCurrentUser), 1);
    EXPECT_EQ(count(kCFPreferencesAnyUser), 2);
    EXPECT_EQ(text(2, 0, kCFPreferencesAnyUser), "Everyone.app");
    // All users' list is kept per host, the current user's for any host.
    std::string systemFile = systemByHostLoginFile();
    ASSERT_FALSE(systemFile.empty());
    EXPECT_EQ(prefs_test::modeOf(systemFile), 0644u);
    EXPECT_FALSE(prefs_test::exists(systemFolder + "/loginwindow.plist"));
    EXPECT_FALSE(prefs_test::exists(userFolder + "/ByHost"));
    std::string seen;
    EXPECT_TRUE(plistEquals(systemFile,
                            "{'" + kKey +
                                "': [{'Hide': True, 'Path': '/Applications/Everyone.app'}, "
                                "{'Hide': False, 'Path': '/Applications/Second.app'}]}",
                            &seen))
        << seen;
    // Removing from all users' list leaves the current user's list at one item.
    ASSERT_TRUE(remove(0, kCFPreferencesAnyUser));
    EXPECT_EQ(count(kCFPreferencesAnyUser), 1);
    EXPECT_EQ(count(kCFPreferencesCurrentUser), 1);
}

// An empty list prints one message and still succeeds. Each item prints an index header and three
// tab-indented lines, the name taken as in type 2; the count prints with no newline; an index
// outside the list prints nothing and returns 0.
TEST_F(LoginItemStore, PrintsTheListInItsFormats) {
    auto empty = printed([] { return PrintOutAllLoginItems(kCFPreferencesCurrentUser); });
    EXPECT_EQ(empty.first, "LoginItems are Empty (i.e. there are no LoginItems)\n");
    EXPECT_TRUE(empty.second);
    ASSERT_TRUE(add("/Applications/Tools/Foo.app", 1));
    // The trailing slash still gives the name "Bar.app", as with type 2.
    ASSERT_TRUE(add("/Bar.app/", 0));
    auto all = printed([] { return PrintOutAllLoginItems(kCFPreferencesCurrentUser); });
    EXPECT_EQ(all.first, "LoginItem Index 0:\n"
                         "\tFull path to App: /Applications/Tools/Foo.app\n"
                         "\tHide Info:        true\n"
                         "\tExecutable Name:  Foo.app\n"
                         "LoginItem Index 1:\n"
                         "\tFull path to App: /Bar.app/\n"
                         "\tHide Info:        false\n"
                         "\tExecutable Name:  Bar.app\n");
    EXPECT_TRUE(all.second);
    auto number = printed([] { return PrintNumberOfLoginItems(kCFPreferencesCurrentUser); });
    EXPECT_EQ(number, std::make_pair(std::string("The number of LoginItems is: 2"), Boolean(1)));
    for (int index : {2, -1}) {
        auto past =
            printed([&] { return PrintOutLoginItemAtIndex(kCFPreferencesCurrentUser, index); });
        EXPECT_EQ(past, std::make_pair(std::string(), Boolean(0))) << index;
    }
}

// An item without Hide ends printing after its path line and the call returns 0; printing all
// items stops there too, so the second item never appears.
TEST_F(LoginItemStore, PrintingStopsAtAnItemWithoutHide) {
    SKIP_WITHOUT_PYTHON();
    storeWithPython("{'" + kKey +
                    "': [{'Path': '/NoHide.app'}, {'Hide': False, 'Path': '/Later.app'}]}");
    auto one = printed([] { return PrintOutLoginItemAtIndex(kCFPreferencesCurrentUser, 0); });
    EXPECT_EQ(one, std::make_pair(std::string("\tFull path to App: /NoHide.app\n"), Boolean(0)));
    auto all = printed([] { return PrintOutAllLoginItems(kCFPreferencesCurrentUser); });
    EXPECT_EQ(all.first, "LoginItem Index 0:\n\tFull path to App: /NoHide.app\n");
    EXPECT_FALSE(all.second);
}

// Elements of the wrong type still count (4 here) but read as null field by field: a Path that is
// data, not a string, and a Hide of integer 1, not a boolean, both give null.
TEST_F(LoginItemStore, ValuesOfOtherTypesReadAsNothing) {
    SKIP_WITHOUT_PYTHON();
    storeWithPython("{'" + kKey +
                    "': ['/NotADict.app', {'Path': 42, 'Hide': 'true'}, "
                    "{'Path': b'/Data.app', 'Hide': 1}, {'Hide': True, 'Path': '/Good.app'}]}");
    EXPECT_EQ(count(), 4);
    const struct {
        int type, index;
        const char* why;
    } cases[] = {
        {1, 0, "an element that is a string"}, {3, 0, "an element that is a string"},
        {1, 1, "a Path that is an integer"},   {2, 1, "a Path that is an integer"},
        {3, 1, "a Hide that is a string"},     {1, 2, "a Path that is data"},
        {3, 2, "a Hide that is an integer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request(c.type, c.index), nullptr) << c.why;
    // Bad elements before it do not stop the fourth, well-formed item from reading.
    EXPECT_EQ(text(2, 3), "Good.app");
    EXPECT_EQ(text(3, 3), "true");
}

// When the key holds anything but a list, the store reports no items, refuses add and remove,
// leaves the file byte for byte (so 'Other' survives) and prints the empty message.
TEST_F(LoginItemStore, AStoredValueThatIsNotAListIsNeverReplaced) {
    SKIP_WITHOUT_PYTHON();
    const struct {
        const char* value;
        const char* why;
    } cases[] = {
        {"{'Path': '/A.app', 'Hide': True}", "a single item instead of a list"},
        {"'/A.app'", "a string"},
        {"0", "an integer"},
    };
    for (const auto& c : cases) {
        storeWithPython("{'" + kKey + "': " + c.value + ", 'Other': 1}");
        std::string before = readFile(loginFile);
        EXPECT_EQ(count(), 0) << c.why;
        EXPECT_EQ(request(1, 0), nullptr) << c.why;
        EXPECT_FALSE(add("/B.app")) << c.why;
        EXPECT_FALSE(remove(0)) << c.why;
        EXPECT_EQ(readFile(loginFile), before) << c.why;
        auto all = printed([] { return PrintOutAllLoginItems(kCFPreferencesCurrentUser); });
        EXPECT_EQ(all.first, "LoginItems are Empty (i.e. there are no LoginItems)\n") << c.why;
        // Clearing lets the next case write its file into a fresh folder.
        clearUserFolder();
    }
}

// Files that plistlib wrote, holding every property-list type, keep every
// value through an add and a remove made by the store.
TEST_F(LoginItemStore, OtherSoftwaresValuesSurviveAddAndRemove) {
    // The other values reach the edges of each type: -2^63 and 2^64-1 as integers, the smallest
    // positive subnormal double, dates, empty data, nested containers and non-BMP text. The item
    // carries an unknown Extra key.
    SKIP_WITHOUT_PYTHON();
    const std::string others =
        "'Count': 7, 'Negative': -9223372036854775808, 'Huge': 18446744073709551615, "
        "'Ratio': 0.1, 'Tiny': 5e-324, 'When': datetime.datetime(1999, 12, 31, 23, 59, 58), "
        "'Blob': b'\\x00\\xff\\x10 bytes', 'Empty': b'', 'Nested': {'List': [1, 2.5, 'three', "
        "[True, False], {}], 'Text': ' spaced\\nlines\\t\\u00e9\\U0001F600 '}";
    const std::string item =
        "{'Hide': True, 'Path': '/Other.app', 'Extra': {'Since': datetime.datetime(2024, 2, 29, "
        "12, 0, 0), 'Level': 3}}";
    const std::string added = "{'Hide': False, 'Path': '/Applications/Foo.app'}";
    // Both file formats must come back, as plistlib reads them, equal to what was written after an
    // add and the matching remove.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary file" : "XML file");
        std::string original = "{" + others + ", '" + kKey + "': [" + item + "]}";
        storeWithPython(original, binary);
        ASSERT_TRUE(add("/Applications/Foo.app", 0));
        expectFile("{" + others + ", '" + kKey + "': [" + item + ", " + added + "]}");
        ASSERT_TRUE(remove(1));
        expectFile(original);
        clearUserFolder();
    }
}

// Concatenates text times times; zero or a negative count gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; i++)
        all += text;
    return all;
}

// Each case leaves the file byte for byte after every call, and the folder holds only the file and
// its lock, so an aborted write leaves no temporary behind.
TEST_F(LoginItemStore, FilesThatCannotBeReadAreNeverOverwritten) {
    const std::string valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                              "<dict><key>" +
                              kKey +
                              "</key><array><dict><key>Hide</key><true/><key>Path</key>"
                              "<string>/A.app</string></dict></array></dict></plist>\n";
    const struct {
        std::string bytes;
        const char* why;
    } cases[] = {
        {valid.substr(0, valid.size() / 2), "truncated XML"},
        {"\x89PNG\r\n\x1a\n garbage", "not a property list at all"},
        {"", "an empty file"},
        {"<plist version=\"1.0\"><array><string>/A.app</string></array></plist>",
         "a root that is not a dictionary"},
        {"bplist00\xd1\x01\x02", "truncated binary list"},
        {valid.substr(0, valid.find("/A.app")) + "/\xc3(.app" +
             valid.substr(valid.find("/A.app") + 6),
         "a string that is not UTF-8"},
        {valid.substr(0, valid.find("<array>")) + std::string(16 * 1024 * 1024, ' ') +
             valid.substr(valid.find("<array>")),
         "a valid list made larger than 16 MiB"},
        {valid.substr(0, valid.find("<array>")) + repeated("<array>", 70) +
             repeated("</array>", 70) + valid.substr(valid.find("</array>") + 8),
         "arrays nested deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        makeUserFolder();
        prefs_test::writeFile(loginFile, c.bytes);
        EXPECT_EQ(count(), 0) << c.why;
        EXPECT_EQ(request(3, 0), nullptr) << c.why;
        EXPECT_FALSE(add("/B.app")) << c.why;
        EXPECT_FALSE(remove(0)) << c.why;
        // Even add and remove, which would rewrite the list, must not replace a file they could
        // not read.
        EXPECT_EQ(readFile(loginFile), c.bytes) << c.why;
        EXPECT_EQ(prefs_test::listFolder(userFolder).size(), 2u)
            << c.why << ": only the file and its lock, no temporary left";
        clearUserFolder();
    }
    // The uncut file reads, so each failure above comes from its cut and not from the file it
    // started from.
    makeUserFolder();
    prefs_test::writeFile(loginFile, valid);
    EXPECT_EQ(text(1, 0), "/A.app") << "the valid file the cases were cut from reads";
}

// What sits at the file's path when it is not a regular file: never
// followed, opened for reading (a FIFO would hang the program), written
// through or replaced.
TEST_F(LoginItemStore, ItemsAtTheFilePathThatAreNotFilesAreNeverUsed) {
    const std::string valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                              "<dict><key>" +
                              kKey +
                              "</key><array><dict><key>Hide</key><true/><key>Path</key>"
                              "<string>/A.app</string></dict></array></dict></plist>\n";
    enum Kind { LinkToValid, DanglingLink, Fifo, Folder };
    const struct {
        Kind kind;
        const char* why;
    } cases[] = {
        {LinkToValid, "a symbolic link to a valid list: another user's file"},
        {DanglingLink, "a dangling symbolic link: a write would create its target"},
        {Fifo, "a FIFO: opening it for reading would wait for a writer"},
        {Folder, "a folder"},
    };
    // The target sits outside the user folder, so a link at the file's path points at a file the
    // store does not own.
    const std::string target = root + "/target.plist";
    for (const auto& c : cases) {
        makeUserFolder();
        ::unlink(target.c_str());
        if (c.kind == LinkToValid) {
            prefs_test::writeFile(target, valid);
        }
        // For DanglingLink the target was just unlinked and not rewritten, so the link points
        // nowhere.
        if (c.kind == LinkToValid || c.kind == DanglingLink) {
            ASSERT_EQ(::symlink(target.c_str(), loginFile.c_str()), 0);
        }
        if (c.kind == Fifo) {
            ASSERT_EQ(::mkfifo(loginFile.c_str(), 0600), 0);
        }
        if (c.kind == Folder) {
            ASSERT_EQ(::mkdir(loginFile.c_str(), 0700), 0);
        }
        struct stat before;
        // lstat records the link, FIFO or folder itself rather than what it points to; the same
        // inode and mode afterwards show it was not replaced.
        ASSERT_EQ(::lstat(loginFile.c_str(), &before), 0);
        EXPECT_EQ(count(), 0) << c.why;
        EXPECT_EQ(request(1, 0), nullptr) << c.why;
        EXPECT_FALSE(add("/B.app")) << c.why;
        EXPECT_FALSE(remove(0)) << c.why;
        struct stat after;
        ASSERT_EQ(::lstat(loginFile.c_str(), &after), 0) << c.why;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.why << ": replaced";
        EXPECT_EQ(after.st_mode, before.st_mode) << c.why;
        // The link's target must keep its content: nothing was written through the link.
        if (c.kind == LinkToValid) {
            EXPECT_EQ(readFile(target), valid) << c.why << ": written through";
        }
        if (c.kind == DanglingLink) {
            EXPECT_FALSE(prefs_test::exists(target)) << c.why << ": target created";
        }
        ::rmdir(loginFile.c_str());
        clearUserFolder();
    }
}

// Inside a Flatpak sandbox the list is the desktop portal's one item; here
// no session bus listens, so every request to the portal fails to be asked.
class SandboxedLoginItemStore : public LoginItemStore {
protected:
    // The base SetUp runs first so root exists. The fake flatpak-info names an application for the
    // portal layer, XDG_STATE_HOME keeps kept answers under root/state, and the bus address names
    // a socket nothing listens on.
    void SetUp() override {
        LoginItemStore::SetUp();
        std::ofstream(root + "/flatpak-info") << "[Application]\nname=org.lumora.App\n";
        PlatformPortalUseFlatpakInfo(root + "/flatpak-info");
        ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root + "/no-bus").c_str(), 1);
    }
    // The default info path and the environment are restored before the base TearDown removes the
    // scratch root.
    void TearDown() override {
        PlatformPortalUseFlatpakInfo("/.flatpak-info");
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        LoginItemStore::TearDown();
    }
    // Writes the portal's kept answer as key=value lines, in the file the store reads as the last
    // answer.
    void keep(const std::string& record) {
        std::filesystem::create_directories(root + "/state/lumora");
        std::ofstream(root + "/state/lumora/background-portal") << record;
    }
    // Null becomes "(none)" because building a std::string from a null pointer is undefined, and
    // the text then shows in failure messages.
    std::string reason() {
        const char* why = GetReasonOfLastLoginItemFailure();
        return why == nullptr ? std::string("(none)") : why;
    }
};

// The current user's add fails for want of a bus, all users' add is refused outright; no sandbox
// file is written and, with no answer, nothing is kept.
TEST_F(SandboxedLoginItemStore, ChangesGoToThePortalAndNeverToTheSandboxsFiles) {
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(add("/app/bin/helper"));
    EXPECT_NE(reason().find("no session bus"), std::string::npos) << reason();
    EXPECT_FALSE(add("/app/bin/helper", 0, kCFPreferencesAnyUser));
    EXPECT_NE(reason().find("no login item list for all users"), std::string::npos) << reason();
    EXPECT_FALSE(prefs_test::exists(loginFile)) << "nothing in the sandbox's config folder";
    EXPECT_FALSE(std::filesystem::exists(root + "/state/lumora/background-portal"))
        << "no answer, nothing kept";
}

// The list holds the kept path only when granted=1 and autostart=1; a refusal or a withdrawal
// gives no items, and all users never have a list here.
TEST_F(SandboxedLoginItemStore, TheListIsThePortalsLastAnswer) {
    struct Case {
        const char* why;
        const char* record;
        int count;
    } cases[] = {
        {"granted", "path=/app/bin/helper\nhidden=1\nautostart=1\ngranted=1\n", 1},
        {"refused: requires approval, not listed",
         "path=/app/bin/helper\nhidden=1\nautostart=1\ngranted=0\n", 0},
        {"withdrawn", "path=/app/bin/helper\nhidden=0\nautostart=0\ngranted=1\n", 0},
    };
    for (const Case& c : cases) {
        keep(c.record);
        EXPECT_EQ(count(), c.count) << c.why;
        EXPECT_EQ(count(kCFPreferencesAnyUser), 0) << c.why;
    }
    keep(cases[0].record);
    EXPECT_EQ(text(1, 0), "/app/bin/helper");
    EXPECT_EQ(text(2, 0), "helper");
    EXPECT_EQ(text(3, 0), "true");
    EXPECT_EQ(text(1, 1), std::nullopt);

    // A second path is refused before the portal is asked; removing needs the bus, so it fails and
    // the kept answer still gives one item.
    EXPECT_FALSE(add("/app/bin/second"));
    EXPECT_NE(reason().find("one login item per application"), std::string::npos) << reason();
    EXPECT_FALSE(remove(0)) << "no bus to ask";
    EXPECT_NE(reason().find("no session bus"), std::string::npos) << reason();
    EXPECT_EQ(count(), 1) << "the kept answer stands when the portal was not asked";
}

// A kept grant matches the full path or its last field "helper" and reports the detail "portal";
// any other path, no record or a withdrawal reads as not registered, and a refusal as requiring
// approval. Each status carries a reason.
TEST_F(SandboxedLoginItemStore, TheStatusIsThePortalsLastAnswer) {
    struct Case {
        const char* why;
        const char* record; // "" keeps nothing
        const char* target;
        bool byName;
        LoginItemState state;
        const char* detail;
    } cases[] = {
        {"never asked", "", "/app/bin/helper", false, kLoginItemNotRegistered, ""},
        {"granted, by path", "path=/app/bin/helper\nhidden=1\nautostart=1\ngranted=1\n",
         "/app/bin/helper", false, kLoginItemStarts, "portal"},
        {"granted, by name", "path=/app/bin/helper\nhidden=1\nautostart=1\ngranted=1\n", "helper",
         true, kLoginItemStarts, "portal"},
        {"granted, another item", "path=/app/bin/helper\nhidden=1\nautostart=1\ngranted=1\n",
         "/app/bin/other", false, kLoginItemNotRegistered, ""},
        {"refused", "path=/app/bin/helper\nhidden=0\nautostart=1\ngranted=0\n", "/app/bin/helper",
         false, kLoginItemRequiresApproval, ""},
        {"withdrawn", "path=/app/bin/helper\nhidden=0\nautostart=0\ngranted=1\n", "/app/bin/helper",
         false, kLoginItemNotRegistered, ""},
    };
    for (const Case& c : cases) {
        // Removing the kept file first means each case sees only its own record, or none.
        std::filesystem::remove(root + "/state/lumora/background-portal");
        if (c.record[0] != '\0')
            keep(c.record);
        LoginItemStatus status;
        ASSERT_TRUE(c.byName
                        ? GetLoginItemStatusByName(kCFPreferencesCurrentUser, c.target, &status)
                        : GetLoginItemStatus(kCFPreferencesCurrentUser, c.target, &status))
            << c.why;
        EXPECT_EQ(status.State, c.state) << c.why;
        EXPECT_STREQ(status.Detail, c.detail) << c.why;
        EXPECT_NE(status.Reason[0], '\0') << c.why;
    }

    // The changes answer from the portal too, and never touch the sandbox's files.
    keep("path=/app/bin/helper\nhidden=0\nautostart=1\ngranted=0\n");
    LoginItemStatus status;
    // Enabling an item the kept answer refused fails with a reason pointing at the desktop's
    // settings, not at the bus.
    EXPECT_FALSE(EnableLoginItem(kCFPreferencesCurrentUser, "/app/bin/helper", &status));
    EXPECT_NE(std::string(status.Reason).find("desktop's settings"), std::string::npos)
        << status.Reason;
    EXPECT_EQ(status.State, kLoginItemRequiresApproval);
    EXPECT_FALSE(RegisterLoginItem(kCFPreferencesCurrentUser, "/app/bin/helper", false, &status));
    EXPECT_NE(std::string(status.Reason).find("no session bus"), std::string::npos)
        << status.Reason;
    // Unregistering the refused path needs the portal, so it fails and the state stays that of the
    // kept answer; a path never asked for needs no change and succeeds.
    EXPECT_FALSE(UnregisterLoginItem(kCFPreferencesCurrentUser, "/app/bin/helper", &status));
    EXPECT_EQ(status.State, kLoginItemRequiresApproval) << "not asked: the kept answer stands";
    EXPECT_TRUE(UnregisterLoginItem(kCFPreferencesCurrentUser, "/app/bin/other", &status))
        << "nothing of that path was asked for";
    EXPECT_EQ(status.State, kLoginItemNotRegistered);
    EXPECT_FALSE(prefs_test::exists(loginFile)) << "nothing in the sandbox's config folder";
}

// canonical follows /proc/self/exe to the real executable, so APPDIR names the folder this test
// program runs from; with APPIMAGE also set, an add inside it is refused with a reason naming
// AppImage.
TEST_F(LoginItemStore, APathInsideTheMountedAppImageThisProgramRunsFromIsNeverAdded) {
    const std::string mount = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    {
        ScopedVariable image("APPIMAGE", std::string("/home/u/Lumora.AppImage"));
        ScopedVariable dir("APPDIR", mount);
        EXPECT_FALSE(add(mount + "/LumoraDaemon"));
        const char* why = GetReasonOfLastLoginItemFailure();
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find("AppImage"), std::string::npos) << why;
        EXPECT_FALSE(prefs_test::exists(loginFile));
    }
    // After the block the same path is added, and a successful add leaves no failure reason.
    EXPECT_TRUE(add(mount + "/LumoraDaemon")) << "outside the image's run it is a plain path";
    EXPECT_EQ(GetReasonOfLastLoginItemFailure(), nullptr);
}

} // namespace
