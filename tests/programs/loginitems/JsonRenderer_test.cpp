// loginitems list --json: the keys and values of each item, for the kit's
// own lists and for the desktop portal's item, and JSON that stays valid
// whatever bytes a list holds.
#include "JsonRenderer.h"

#include "ListedItems.h"

#include <gtest/gtest.h>

namespace {

using listed_items::listOf;
using loginitems::EntryKind;
using loginitems::ListedItem;

TEST(LoginItemsJson, StringsAreEscapedAndUtf8IsKept) {
    const struct {
        std::string text, json;
        const char* why;
    } cases[] = {
        {"", "\"\"", "empty"},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", "quote and backslash"},
        {std::string("\0\n\x1f", 3), "\"\\u0000\\u000A\\u001F\"", "control characters"},
        {"\x7f", "\"\\u007F\"", "DEL"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\"", "UTF-8 kept as it is"},
    };
    // The whole quoted result is compared. The NUL case relies on its std::string being built with
    // length 3, since the literal alone would stop at the NUL.
    for (const auto& c : cases)
        EXPECT_EQ(loginitems::jsonString(c.text), c.json) << c.why;
}

// A run is reported only when runs.running is true. The second item keeps the first one's pid,
// start and restarts, but must still print running as null and gave_up as false.
TEST(LoginItemsJson, ARunTheKitSeesIsReportedAndNoOtherIs) {
    ListedItem seen;
    seen.path = "/opt/Kept";
    seen.runs.running = true;
    seen.runs.run.pid = 4242;
    // Seconds since the epoch, expected back in the JSON as an ISO 8601 UTC string.
    seen.runs.run.since = 1700000000;
    seen.runs.run.restarts = 2;
    seen.runs.gaveUp = true;
    // Copied so the two items differ only in running and gaveUp, which shows those two alone
    // decide what is printed.
    ListedItem ended = seen; // a run kept but no longer alive is not claimed
    ended.runs.running = false;
    ended.runs.gaveUp = false;
    const std::string json = loginitems::listJson(listOf({seen, ended}));
    EXPECT_NE(json.find("\"running\": {\"pid\": 4242, \"since\": \"2023-11-14T22:13:20Z\", "
                        "\"restarts\": 2}, \"gave_up\": true}"),
              std::string::npos)
        << json;
    // The closing \n] after the match pins it to the last object, so the text cannot come from the
    // first item.
    EXPECT_NE(json.find("\"running\": null, \"gave_up\": false}\n]"), std::string::npos) << json;
}

TEST(LoginItemsJson, AnEmptyListIsAnEmptyArray) {
    EXPECT_EQ(loginitems::listJson(listOf({})), "[]\n");
}

// Compared whole, so the portal's item is held to every key of the kit's items, in the same order.
TEST(LoginItemsJson, ThePortalsItemHasTheSameKeys) {
    EXPECT_EQ(loginitems::listJson(listOf({listed_items::portalItem(false)})),
              "[\n{\"index\": 0, \"path\": \"/app/bin/helper\", \"name\": \"helper\", "
              "\"hide\": false, \"starts\": true, \"reason\": null, \"entry\": \"portal\", "
              "\"entry_file\": null, \"entry_reason\": \"entry written on the host by the desktop "
              "portal\", \"state\": \"starts\", \"detail\": \"portal\", \"last_login\": null, "
              "\"delay\": 0, \"after_tray\": false, \"keep_alive\": false, \"running\": null, "
              "\"gave_up\": false}\n]\n");
}

// Absent fields print as null rather than being left out, so every object keeps the same keys.
TEST(LoginItemsJson, WhatAnItemLacksIsNull) {
    ListedItem broken; // no path, no Hide, cannot start: no entry of its own
    broken.starts = false;
    broken.reason = "not a login item record";
    broken.entry = EntryKind::none;
    broken.entryReason = "not a login item record";
    broken.state = "will-not-start";
    broken.detail = "path-unusable";
    ListedItem missing;
    missing.path = "/";
    // hide is held as the text true and written as the JSON boolean true.
    missing.hide = "true";
    missing.starts = true;
    missing.entry = EntryKind::missing;
    missing.state = "starts";
    missing.detail = "loginwindow-start";
    // The path / has an empty name, which prints as "" rather than null because a path is present.
    EXPECT_EQ(
        loginitems::listJson(listOf({broken, missing})),
        "[\n{\"index\": 0, \"path\": null, \"name\": null, \"hide\": null, \"starts\": false, "
        "\"reason\": \"not a login item record\", \"entry\": null, \"entry_file\": null, "
        "\"entry_reason\": null, \"state\": \"will-not-start\", \"detail\": "
        "\"path-unusable\", \"last_login\": null, \"delay\": 0, \"after_tray\": false, "
        "\"keep_alive\": false, \"running\": null, \"gave_up\": false},\n"
        "{\"index\": 1, \"path\": \"/\", \"name\": \"\", \"hide\": true, \"starts\": true, "
        "\"reason\": null, \"entry\": \"missing\", \"entry_file\": null, \"entry_reason\": "
        "null, \"state\": \"starts\", \"detail\": \"loginwindow-start\", \"last_login\": "
        "null, \"delay\": 0, \"after_tray\": false, \"keep_alive\": false, \"running\": null, "
        "\"gave_up\": false}\n]\n")
        << "a path without a name still has its name as a string";
}

// Only published, switched-off and deleted entries print their file. missing and portal keep their
// reason without a file, and none and listedBefore print all three keys as null even with a file
// and reason set.
TEST(LoginItemsJson, EachEntryHasItsWordAndFile) {
    const struct {
        EntryKind entry;
        const char* json; // entry, entry_file, entry_reason
    } cases[] = {
        {EntryKind::published,
         "\"entry\": \"published\", \"entry_file\": \"/f\", \"entry_reason\": \"r\""},
        {EntryKind::switchedOff,
         "\"entry\": \"switched-off\", \"entry_file\": \"/f\", \"entry_reason\": \"r\""},
        {EntryKind::deleted,
         "\"entry\": \"deleted\", \"entry_file\": \"/f\", \"entry_reason\": \"r\""},
        {EntryKind::missing,
         "\"entry\": \"missing\", \"entry_file\": null, \"entry_reason\": \"r\""},
        {EntryKind::portal, "\"entry\": \"portal\", \"entry_file\": null, \"entry_reason\": \"r\""},
        {EntryKind::none, "\"entry\": null, \"entry_file\": null, \"entry_reason\": null"},
        {EntryKind::listedBefore, "\"entry\": null, \"entry_file\": null, \"entry_reason\": null"},
    };
    for (const auto& c : cases) {
        ListedItem item;
        item.path = "/a";
        item.entry = c.entry;
        item.entryFile = "/f";
        item.entryReason = "r";
        // The same file and reason are set on every row, so any null in the expected text comes
        // from the kind alone.
        const std::string json = loginitems::listJson(listOf({item}));
        EXPECT_NE(json.find(c.json), std::string::npos) << json;
    }
}

// Options are numbers and booleans; nothing watches an item after its start
// yet, so whether it runs is never claimed and nothing has given up.
TEST(LoginItemsJson, OptionsAreTypedAndNoRunIsClaimed) {
    ListedItem item;
    item.path = "/a";
    // Aggregate order is delay, then afterTray, then keepAlive, as the expected 45, true, false
    // shows.
    item.options = {45, true, false};
    const std::string json = loginitems::listJson(listOf({item}));
    EXPECT_NE(json.find("\"last_login\": null, \"delay\": 45, \"after_tray\": true, "
                        "\"keep_alive\": false, \"running\": null, \"gave_up\": false}"),
              std::string::npos)
        << json;
}

TEST(LoginItemsJson, TheLastLoginSaysHowItEnded) {
    const struct {
        platform::LoginEvent::Kind kind;
        int status;
        const char* reason;
        const char* json; // from "exit_status" to the end of the object
        const char* why;
    } cases[] = {
        {platform::LoginEvent::exited, 3 << 8, "", "\"exit_status\": 3, \"signal\": null",
         "an exit status"},
        {platform::LoginEvent::exited, 9, "", "\"exit_status\": null, \"signal\": 9", "a signal"},
        {platform::LoginEvent::exited, -1, "", "\"exit_status\": null, \"signal\": null",
         "only the end is known"},
        {platform::LoginEvent::skipped, -1, "not found",
         "\"exit_status\": null, \"signal\": null, \"how\": \"\", \"reason\": \"not found\"},",
         "a reason"},
        {platform::LoginEvent::started, -1, "",
         "\"exit_status\": null, \"signal\": null, \"how\": \"\", \"reason\": null},",
         "no reason: null"},
        {platform::LoginEvent::waited, -1, "waited 2 s for its delay",
         "\"exit_status\": null, \"signal\": null, \"how\": \"\", \"reason\": \"waited 2 s "
         "for its delay\"},",
         "a wait the login ended before the item started"},
    };
    // status is read as a wait status. 3 << 8 is 768, an exit code of 3 in the second byte,
    // printed as exit_status 3. 9 holds a signal in its low bits and prints as signal 9. -1 prints
    // both as null.
    for (const auto& c : cases) {
        ListedItem item;
        item.path = "/a";
        platform::LoginEvent event;
        event.kind = c.kind;
        event.status = c.status;
        event.reason = c.reason;
        // A fixed time and pid give each row a known text to search from.
        event.time = 7;
        event.pid = 12;
        item.lastLogin = event;
        const std::string json = loginitems::listJson(listOf({item}));
        EXPECT_NE(json.find(", \"time\": 7, \"pid\": 12, " + std::string(c.json)),
                  std::string::npos)
            << c.why << ": " << json;
        // Only the waited kind is also checked for its event word and summary.
        if (c.kind == platform::LoginEvent::waited) {
            EXPECT_NE(json.find("{\"event\": \"waited\", \"summary\": \"waited\""),
                      std::string::npos)
                << c.why << ": " << json;
        }
    }
}

} // namespace
