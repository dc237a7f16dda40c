// loginitems' text: every form an item is shown in, for the kit's own lists
// and for the desktop portal's item inside a sandbox, byte for byte.
#include "TextRenderer.h"

#include "ListedItems.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

using listed_items::listOf;
using listed_items::startingItem;
using loginitems::EntryKind;
using loginitems::Explanation;
using loginitems::ListedItem;
using loginitems::Listing;

// Every expected entry column below is built from this file name, which published() sets on the
// item.
const std::string kFile = "/h/.config/autostart/login-item-A-0.desktop";

// The base item for most cases: /opt/A named A, not hidden, starting through a published entry at
// kFile.
ListedItem published() {
    ListedItem item = startingItem("/opt/A", "A", false, EntryKind::published, "desktop-entry");
    item.entryFile = kFile;
    return item;
}

// Each renderer's empty form. The plain view keeps a sentence, the count is 0, the list says so,
// and --entries prints nothing at all.
TEST(LoginItemsText, AnEmptyListSaysSoInEachForm) {
    const Listing empty = listOf({});
    EXPECT_EQ(loginitems::plainText(empty),
              "LoginItems are Empty (i.e. there are no LoginItems)\n");
    EXPECT_EQ(loginitems::countText(empty), "0\n");
    EXPECT_EQ(loginitems::listText(empty), "No login items.\n");
    EXPECT_EQ(loginitems::entriesText(empty), "");
    EXPECT_TRUE(loginitems::plainGaps(empty).empty());
}

// The portal's item is shown as the lists' items are: the same columns, its
// entry in words of its own.
TEST(LoginItemsText, ThePortalsItemLooksLikeAListedOne) {
    // portalItem(true) is hidden, so Hide is true; its name is the last component of
    // /app/bin/helper.
    const Listing listing = listOf({listed_items::portalItem(true)});
    EXPECT_EQ(loginitems::plainText(listing),
              "LoginItem Index 0:\n\tFull path to App: /app/bin/helper\n\tHide Info:        true\n"
              "\tExecutable Name:  helper\n");
    EXPECT_EQ(loginitems::countText(listing), "1\n");
    // List columns: index, Hide, name, path, fate, entry, options, last login. An item with no
    // options and no last login shows "-" in both of the last two.
    EXPECT_EQ(loginitems::listText(listing),
              "0\ttrue\thelper\t/app/bin/helper\tstarts at login\t"
              "entry written on the host by the desktop portal\t-\t-\n");
}

// Only the entry column and the --entries words change from case to case. For none and
// listedBefore the list shows "-" while --entries still gives words.
TEST(LoginItemsText, EachEntryIsSaidInItsOwnWords) {
    const struct {
        EntryKind entry;
        std::string reason;  // the entry's reason
        bool starterStarts;  // missing: loginwindow-start starts the item
        std::string listed;  // list's entry column
        std::string entries; // --entries' words
        const char* why;
    } cases[] = {
        {EntryKind::published, "", false, "autostart entry " + kFile, "autostart entry " + kFile,
         "published: its file"},
        {EntryKind::switchedOff, "", false,
         "autostart entry " + kFile + ", switched off in the desktop's settings",
         "autostart entry " + kFile + ", switched off in the desktop's settings",
         "switched off without a reason: the general words"},
        {EntryKind::switchedOff, "Hidden=true", false, "autostart entry " + kFile + ", Hidden=true",
         "autostart entry " + kFile + ", Hidden=true", "switched off: how"},
        {EntryKind::deleted, "gone", false,
         "autostart entry " + kFile +
             " deleted in the desktop's settings: the item is switched off",
         "autostart entry " + kFile +
             " deleted in the desktop's settings: the item is switched off",
         "deleted: switched off, whatever the reason says"},
        {EntryKind::missing, "not published yet", true,
         "no autostart entry (loginwindow-start starts it): not published yet",
         "no autostart entry (loginwindow-start starts it): not published yet",
         "missing: loginwindow-start starts it"},
        {EntryKind::missing, "not published yet", false, "no autostart entry: not published yet",
         "no autostart entry: not published yet", "missing, and nothing starts it"},
        {EntryKind::none, "path is not absolute", false, "-", "never starts: path is not absolute",
         "no entry: the item cannot start"},
        {EntryKind::listedBefore, "", false, "-", "listed before, started at most once",
         "listed before: the earlier element's entry counts"},
        {EntryKind::portal, "entry written on the host by the desktop portal", false,
         "entry written on the host by the desktop portal",
         "entry written on the host by the desktop portal", "the portal's entry"},
    };
    for (const auto& c : cases) {
        // Each case starts again from published(), so only the entry kind, its reason and
        // starterStarts differ. The rest of the expected line stays fixed.
        ListedItem item = published();
        item.entry = c.entry;
        item.entryReason = c.reason;
        item.starterStarts = c.starterStarts;
        const Listing listing = listOf({item});
        EXPECT_EQ(loginitems::listText(listing),
                  "0\tfalse\tA\t/opt/A\tstarts at login\t" + c.listed + "\t-\t-\n")
            << c.why;
        EXPECT_EQ(loginitems::entriesText(listing), "LoginItem Index 0: " + c.entries + "\n")
            << c.why;
    }
}

// Whatever bytes a list holds, each item stays on its lines: a value that
// cannot be shown is "-" and said on standard error.
TEST(LoginItemsText, ValuesAreEscapedAndGapsAreSaid) {
    // A line feed and a backslash in the path and name are escaped as \x0A and \x5C. An empty Hide
    // is shown as "-", and the tab in the reason becomes \x09.
    ListedItem odd = published();
    odd.path = "/opt/two\nlines\\";
    odd.name = "two\nlines\\";
    odd.hide = "";
    odd.starts = false;
    odd.reason = "not\tfound";
    // An item with no path: its path and name are shown as "-", and its pathReason becomes the gap
    // sentence.
    ListedItem none;
    none.pathReason = "\"Path\" is not a string";
    none.hide = "true";
    const Listing listing = listOf({odd, none});
    EXPECT_EQ(loginitems::plainText(listing),
              "LoginItem Index 0:\n\tFull path to App: /opt/two\\x0Alines\\x5C\n"
              "\tHide Info:        -\n\tExecutable Name:  two\\x0Alines\\x5C\n"
              "LoginItem Index 1:\n\tFull path to App: -\n\tHide Info:        true\n"
              "\tExecutable Name:  -\n");
    // One sentence per value that could not be shown, in item order, named by the list's name. The
    // tool prints these on standard error.
    EXPECT_EQ(loginitems::plainGaps(listing),
              (std::vector<std::string>{
                  "item 0 of the current user's login items has no Hide to show: it is missing "
                  "or not true or false",
                  "item 1 of the current user's login items has no path to show: \"Path\" is not "
                  "a string"}));
    // The second item does not start and has an empty reason, so its fate reads "skipped: " with
    // nothing after it. Its entry column is "-".
    EXPECT_EQ(loginitems::listText(listing),
              "0\t-\ttwo\\x0Alines\\x5C\t/opt/two\\x0Alines\\x5C\tskipped: not\\x09found\t"
              "autostart entry " +
                  kFile + "\t-\t-\n1\ttrue\t-\t-\tskipped: \t-\t-\t-\n");
}

TEST(LoginItemsText, ListSaysWhatTheLastLoginDid) {
    ListedItem item = published();
    platform::LoginEvent exited;
    exited.kind = platform::LoginEvent::exited;
    // The status is kept in the form waitpid gives it, with the exit code in the second byte: 3 <<
    // 8 is 768, read back as "exited 3".
    exited.status = 3 << 8; // exit status 3
    exited.path = item.path;
    item.lastLogin = exited;
    EXPECT_EQ(loginitems::listText(listOf({item})),
              "0\tfalse\tA\t/opt/A\tstarts at login\tautostart entry " + kFile +
                  "\t-\tlast login: exited 3\n");
}

// The options come before the last login, which stays the last column.
TEST(LoginItemsText, ListSaysTheOptionsAnItemHas) {
    // Options are {delay in seconds, after the tray, keep alive}. The words always come in that
    // order and are joined by ", ".
    const struct {
        platform::LoginItemOptions options;
        const char* words;
        const char* why;
    } cases[] = {
        {{0, false, false}, "-", "none"},
        {{30, false, false}, "delay 30 s", "a delay alone"},
        {{0, true, false}, "after the tray", "after the tray alone"},
        {{3600, true, true}, "delay 3600 s, after the tray, keep alive", "all, in one order"},
    };
    for (const auto& c : cases) {
        ListedItem item = published();
        item.options = c.options;
        EXPECT_EQ(loginitems::listText(listOf({item})),
                  "0\tfalse\tA\t/opt/A\tstarts at login\tautostart entry " + kFile + "\t" +
                      c.words + "\t-\n")
            << c.why;
        // optionsSetText says "none" where the list column shows "-". The expected line maps one
        // to the other.
        EXPECT_EQ(loginitems::optionsSetText("/opt/A", c.options),
                  std::string("options of /opt/A: ") +
                      (std::string(c.words) == "-" ? "none" : c.words) + "\n")
            << c.why;
    }
}

TEST(LoginItemsText, WhyTellsTheStateAndTheLastLogin) {
    using LastLogin = Explanation::LastLogin;
    platform::LoginEvent started;
    started.kind = platform::LoginEvent::started;
    started.pid = 42;
    started.how = "loginwindow-start";
    started.path = "/opt/A";
    // The listed and next-login lines appear only for a listed item. An unlisted one keeps just
    // the next-login line after its path.
    const std::string head = "/opt/A\n  listed:     item 0 of the current user's login items\n"
                             "  next login: starts (desktop-entry): through its entry\n";
    // A "seen" last login adds the after line only when the item is listed. Asking the desktop
    // prints the unit when one is given, and otherwise unitWhy in parentheses.
    const struct {
        LastLogin lastLogin;
        bool withEvent, listed, askedDesktop;
        std::string unit;
        std::string tail; // after the path, or after head when listed
        const char* why;
    } cases[] = {
        {LastLogin::notRecorded, false, true, false, "",
         "  last login: not recorded (no login through the kit yet)\n", "no login recorded yet"},
        {LastLogin::notSeen, false, true, false, "",
         "  last login: not seen by the kit at the last login\n", "not at the last login"},
        {LastLogin::seen, true, true, false, "",
         "  last login: " + platform::sentence(started) +
             "\n  after:      no exit within its first 5 seconds was recorded\n",
         "started, and no early exit seen"},
        {LastLogin::notSeen, false, true, true, "app-x.service: active",
         "  last login: not seen by the kit at the last login\n"
         "  desktop:    systemd: app-x.service: active\n",
         "the unit the desktop made of its entry"},
        {LastLogin::notSeen, false, true, true, "",
         "  last login: not seen by the kit at the last login\n"
         "  desktop:    what the desktop did with its entry is not known (no manager)\n",
         "no unit to ask"},
        {LastLogin::sandboxed, false, false, false, "",
         "  next login: starts (desktop-entry): through its entry\n"
         "  last login: not known inside the sandbox (the desktop starts the portal's entry on "
         "the host)\n",
         "inside a sandbox: not listed, the last login unknown"},
        {LastLogin::seen, true, false, false, "",
         "  next login: starts (desktop-entry): through its entry\n  last login: " +
             platform::sentence(started) + "\n",
         "not listed: no after line"},
    };
    // Every case uses the same state, detail and reason, so the expected text is the path line,
    // the head when listed, and the case's tail.
    for (const auto& c : cases) {
        Explanation explanation;
        explanation.path = "/opt/A";
        explanation.listed = c.listed ? "item 0 of the current user's login items" : "";
        explanation.state = "starts";
        explanation.detail = "desktop-entry";
        explanation.reason = "through its entry";
        explanation.lastLogin = c.lastLogin;
        if (c.withEvent)
            explanation.event = started;
        explanation.askedDesktop = c.askedDesktop;
        explanation.unit = c.unit;
        explanation.unitWhy = "no manager";
        EXPECT_EQ(loginitems::whyText(explanation), (c.listed ? head : "/opt/A\n") + c.tail)
            << c.why;
    }
    // No detail: the next-login line has no parenthesis. No last login was set, so no last-login
    // line follows. The line feed in the path is escaped.
    Explanation unlisted;
    unlisted.path = "Nothing\n";
    unlisted.state = "not-registered";
    unlisted.reason = "no list holds it";
    EXPECT_EQ(loginitems::whyText(unlisted),
              "Nothing\\x0A\n  next login: not-registered: no list holds it\n")
        << "no detail, no last login, escaped";
}

// Each change answers on one line. Paths are escaped here too, as the \x01 case shows.
TEST(LoginItemsText, ChangesAnswerInOneLine) {
    EXPECT_EQ(loginitems::addedText("/opt/A", false), "added /opt/A\n");
    EXPECT_EQ(loginitems::addedText("/app/A", true),
              "added /app/A (the desktop portal agreed to start it at login)\n");
    // The item number in parentheses is the value passed in, not one looked up.
    EXPECT_EQ(loginitems::removedText("/opt/\x01", 3), "removed /opt/\\x01 (item 3)\n");
    EXPECT_EQ(loginitems::switchedText("/opt/A", true), "switched on /opt/A\n");
    EXPECT_EQ(loginitems::switchedText("/opt/A", false), "switched off /opt/A\n");
    EXPECT_EQ(loginitems::unpublishedText("the current user's login items"),
              "removed every autostart entry of the current user's login items\n");
}

} // namespace
