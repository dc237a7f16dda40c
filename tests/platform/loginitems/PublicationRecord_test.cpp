// The publication record's file: the lines stored files hold read back as
// they were written (the words of every switch included), earlier versions'
// lines still count, damaged lines only forget, and the remembered switches
// stay bounded. Its fuzzer feeds it any bytes; these are the cases that
// matter by name.
#include "PlatformPublishingTesting.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

namespace loginitems = platform::loginitems;
using loginitems::PublicationRecord;

// The three comment lines every rendered record starts with. The expected text below begins with
// them word for word, so a change to the heading the renderer writes must be made here too.
const char kHeading[] =
    "# Autostart entries published from the login item list beside this file.\n"
    "# Written by the login items of the platform layer: which entries the kit\n"
    "# wrote where, the marker of each folder, and how items were switched off.\n";

// One record holding every kind of line, checked against its exact text and then read back. A
// space inside a value is written as \s, so "/opt/My App/A" becomes "/opt/My\sApp/A" and each of
// the problem's four spaces becomes \s.
TEST(PublicationRecord, TheFileIsWrittenLineByLineAsStoredFilesHoldIt) {
    PublicationRecord record;
    record.markers["/home/u/.config/autostart"] = "0123456789abcdef0123456789abcdef";
    record.published["/home/u/.config/autostart"]["login-item-A-1.desktop"] = "/opt/My App/A";
    // The paths are remembered in the order b, a, c, d. The expected text lists the off lines in
    // that same order rather than sorted by path, so the lines follow the order the switches were
    // remembered in.
    loginitems::rememberSwitch(record, "/opt/b/B", PlatformEntrySwitch::gnomeKey);
    loginitems::rememberSwitch(record, "/opt/a/A", PlatformEntrySwitch::hidden);
    loginitems::rememberSwitch(record, "/opt/c/C", PlatformEntrySwitch::deleted);
    loginitems::rememberSwitch(record, "/opt/d/D", PlatformEntrySwitch::loginitems);
    record.withdrawn.insert("/opt/e/E");
    record.problem = "cannot write /x: disk full";
    EXPECT_EQ(loginitems::renderPublicationRecord(record),
              std::string(kHeading) +
                  "version 2\n"
                  "marker /home/u/.config/autostart 0123456789abcdef0123456789abcdef\n"
                  "entry /home/u/.config/autostart login-item-A-1.desktop /opt/My\\sApp/A\n"
                  "off /opt/b/B gnome\n"
                  "off /opt/a/A hidden\n"
                  "off /opt/c/C deleted\n"
                  "off /opt/d/D loginitems\n"
                  "withdrawn /opt/e/E\n"
                  "problem cannot\\swrite\\s/x:\\sdisk\\sfull\n");
    // Reading the rendered text must give a record equal to the one rendered, so every field that
    // is written is also read, escapes included.
    EXPECT_EQ(loginitems::parsePublicationRecord(loginitems::renderPublicationRecord(record)),
              record);
}

TEST(PublicationRecord, ReadingKeepsWhatItKnowsAndOnlyForgetsWhatItDoesNot) {
    // Each case is one line read after a "version 2" line, with the path to look up and the switch
    // expected for it. The two-word forms "true false" and "false false" are how earlier versions
    // wrote a switch, and they still read as hidden and gnomeKey.
    const struct {
        const char* why;
        std::string line;
        std::string path; // the path whose switch is asked
        PlatformEntrySwitch how;
    } cases[] = {
        {"each stored word names its switch", "off /p hidden", "/p", PlatformEntrySwitch::hidden},
        {"gnome is the GNOME key's word", "off /p gnome", "/p", PlatformEntrySwitch::gnomeKey},
        {"deleted is a deletion's word", "off /p deleted", "/p", PlatformEntrySwitch::deleted},
        {"loginitems is loginitems disable's word", "off /p loginitems", "/p",
         PlatformEntrySwitch::loginitems},
        {"an earlier version's Hidden line still switches off", "off /p true false", "/p",
         PlatformEntrySwitch::hidden},
        {"an earlier version's GNOME line still switches off", "off /p false false", "/p",
         PlatformEntrySwitch::gnomeKey},
        {"a word no version wrote is no switch", "off /p gnome-key", "/p",
         PlatformEntrySwitch::none},
        {"a mask is the user's file's, never the record's", "off /p mask", "/p",
         PlatformEntrySwitch::none},
        {"a line cut short is ignored", "off /p", "/p", PlatformEntrySwitch::none},
        {"escapes in a path are undone", "off /my\\sapp/A hidden", "/my app/A",
         PlatformEntrySwitch::hidden},
        {"an empty path is written \\e", "off \\e hidden", "", PlatformEntrySwitch::hidden},
    };
    for (const auto& c : cases) {
        const PublicationRecord record =
            loginitems::parsePublicationRecord("version 2\n" + c.line + "\n");
        auto found = record.off.find(c.path);
        // A path missing from off is compared as none, so ignored lines and lines naming no switch
        // are checked the same way.
        EXPECT_EQ(found == record.off.end() ? PlatformEntrySwitch::none : found->second, c.how)
            << c.why;
    }
    // This text has no version line, yet its sound off line is still read. Each other line lacks a
    // word it needs: marker and entry miss their last one, withdrawn and problem have none, and
    // the line of control bytes names no known kind.
    const PublicationRecord damaged = loginitems::parsePublicationRecord(
        std::string("off /a hidden\nmarker /f\nentry /f name\nwithdrawn\n\x01\x02 garbage\n") +
        "problem\n");
    EXPECT_TRUE(damaged.markers.empty() && damaged.published.empty() && damaged.withdrawn.empty() &&
                damaged.problem.empty())
        << "lines with a token too few are ignored";
    EXPECT_EQ(damaged.off.size(), 1u) << "while the sound ones still count";
}

// Remembering a path again moves it to the end of offOrder. Remembering mask or none for a path
// drops it from both off and offOrder.
TEST(PublicationRecord, SwitchesAreRememberedNewestLastAndBounded) {
    PublicationRecord record;
    loginitems::rememberSwitch(record, "/a", PlatformEntrySwitch::hidden);
    loginitems::rememberSwitch(record, "/b", PlatformEntrySwitch::hidden);
    // After /a, /b, /a the order is /b then /a: the second /a is moved, not added twice.
    loginitems::rememberSwitch(record, "/a", PlatformEntrySwitch::gnomeKey);
    EXPECT_EQ(record.offOrder, (std::vector<std::string>{"/b", "/a"})) << "a new switch is newest";
    loginitems::rememberSwitch(record, "/b", PlatformEntrySwitch::mask);
    EXPECT_EQ(record.off.count("/b"), 0u) << "a mask keeps the switch itself";
    loginitems::rememberSwitch(record, "/a", PlatformEntrySwitch::none);
    EXPECT_TRUE(record.off.empty() && record.offOrder.empty()) << "on again: forgotten";

    // Writing K for kRememberedSwitches, this leaves K+11 remembered paths: /gone/0 through
    // /gone/K+9, then /listed.
    for (size_t n = 0; n < loginitems::kRememberedSwitches + 10; n++)
        loginitems::rememberSwitch(record, "/gone/" + std::to_string(n),
                                   PlatformEntrySwitch::deleted);
    loginitems::rememberSwitch(record, "/listed", PlatformEntrySwitch::hidden);
    std::set<std::string> listed{"/listed", "/gone/0"};
    // boundSwitches keeps every listed path and only the K newest of the others. Here 9 unlisted
    // paths go, /gone/1 through /gone/9, which leaves K+2: the two listed paths plus /gone/10
    // through /gone/K+9.
    loginitems::boundSwitches(record, listed);
    EXPECT_EQ(record.off.size(), loginitems::kRememberedSwitches + 2)
        << "the listed paths' switches and the last others stay";
    EXPECT_EQ(record.off.count("/gone/0"), 1u) << "a listed path's switch is never dropped";
    EXPECT_EQ(record.off.count("/gone/1"), 0u) << "the oldest others go first";
    EXPECT_EQ(record.off.count("/gone/" + std::to_string(loginitems::kRememberedSwitches + 9)), 1u);
    EXPECT_EQ(record.offOrder.size(), record.off.size());
}

} // namespace

// Reading with a set of item paths keeps only the entry, off and withdrawn lines whose path is in
// the set, but it keeps every marker and the problem whatever they name.
TEST(PublicationRecord, ARecordReadForSomeItemsHoldsAllThatDecidesThemAndNothingOfOthers) {
    PublicationRecord whole;
    whole.markers["/f"] = "0123456789abcdef0123456789abcdef";
    whole.published["/f"]["login-item-A.desktop"] = "/opt/My App/A";
    whole.published["/f"]["login-item-B.desktop"] = "/opt/b/B";
    whole.published["/g"]["login-item-A.desktop"] = "/opt/My App/A";
    loginitems::rememberSwitch(whole, "/opt/My App/A", PlatformEntrySwitch::hidden);
    loginitems::rememberSwitch(whole, "/opt/b/B", PlatformEntrySwitch::gnomeKey);
    whole.withdrawn.insert("/opt/My App/A");
    whole.withdrawn.insert("/opt/b/B");
    whole.problem = "cannot write /f: disk full";
    const std::string bytes = loginitems::renderPublicationRecord(whole);

    // A's path holds a space, so it is written escaped and matches only after the escape is
    // undone.
    const loginitems::ItemPaths onlyA = {"/opt/My App/A"};
    const PublicationRecord a = loginitems::parsePublicationRecord(bytes, &onlyA);
    PublicationRecord expected = whole;
    // The expected record is the whole one less B: A's entries under both /f and /g stay.
    expected.published["/f"].erase("login-item-B.desktop");
    // Remembering none drops B from off and offOrder alike, which is what reading without B must
    // give.
    loginitems::rememberSwitch(expected, "/opt/b/B", PlatformEntrySwitch::none);
    expected.withdrawn.erase("/opt/b/B");
    EXPECT_EQ(a, expected) << "an escaped path is found, and every marker and the problem kept";

    const loginitems::ItemPaths nobody = {"/opt/c/C"};
    const PublicationRecord none = loginitems::parsePublicationRecord(bytes, &nobody);
    // When no listed path is present, published is empty altogether, so a folder left with no
    // entries is not kept.
    EXPECT_TRUE(none.published.empty() && none.off.empty() && none.withdrawn.empty());
    EXPECT_EQ(none.markers, whole.markers);
    EXPECT_EQ(none.problem, whole.problem);
}
