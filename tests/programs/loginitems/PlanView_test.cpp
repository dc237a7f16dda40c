// The plan of the next login read into what loginitems shows: each fate and
// entry of an element, outside a sandbox and inside one, without files.
#include "PlanView.h"

#include <gtest/gtest.h>

namespace {

using loginitems::EntryKind;
using loginitems::ListedItem;

// An element that can start at `path`: usable, startable and Hide "false", with an entry file
// named from platform::applicationName under /h/autostart. Its fate, its starter and its entry
// state are left for each test to set.
platform::PlannedItem planned(const std::string& path) {
    platform::PlannedItem item;
    item.launch.path = path;
    item.launch.pathUsable = true;
    item.launch.startable = true;
    item.hide = "false";
    item.entry.path = path;
    item.entry.file = "/h/autostart/" + platform::applicationName(path) + ".desktop";
    return item;
}

// Wraps `items` as the user's list read from its file, numbered by position. The listing's name
// comes from the list it points to, as the check after listing() shows.
platform::ListPlan readList(std::vector<platform::PlannedItem> items, bool sandboxed) {
    platform::ListPlan list;
    list.list = &platform::userLoginList();
    list.status.state = PlatformPreferencesFileStatus::kFileRead;
    list.sandboxed = sandboxed;
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].index = static_cast<int>(i);
    list.items = items;
    return list;
}

// Each element covers one fate or entry. The rows below are index-aligned with the list built from
// them, so the element order and the row order must match.
TEST(LoginItemsPlanView, EachFateAndEntryIsShownAsThePlanSaysIt) {
    platform::PlannedItem published = planned("/opt/Published");
    published.fate = platform::ItemFate::starts;
    published.startedBy = platform::StartedBy::desktop;
    published.entry.state = PlatformEntryState::published;
    published.entry.hadEntry = true;

    platform::PlannedItem deleted = planned("/opt/Deleted");
    deleted.fate = platform::ItemFate::switchedOff;
    deleted.reason = "its entry was deleted";
    deleted.entry.state = PlatformEntryState::switchedOff;
    deleted.entry.how = PlatformEntrySwitch::deleted;
    deleted.entry.reason = "its entry was deleted";

    // A copy of `deleted` that changes only its path and how it was switched off. The two rows
    // then differ only in the detail shown: "deleted" against "hidden".
    platform::PlannedItem hidden = deleted;
    hidden.launch.path = hidden.entry.path = "/opt/Hidden";
    hidden.entry.how = PlatformEntrySwitch::hidden;

    // Fate "starts" with a missing entry. The expected row shows the starter starting it: detail
    // "loginwindow-start" and entry kind missing.
    platform::PlannedItem missing = planned("/opt/Missing");
    missing.fate = platform::ItemFate::starts;
    missing.entry.state = PlatformEntryState::missing;
    missing.entry.reason = "not published yet";

    // Not startable, with fnfErr as its launch error. The entry is still shown as missing, while
    // the state becomes will-not-start with detail not-found.
    platform::PlannedItem absent = planned("/opt/Absent");
    absent.launch.startable = false;
    absent.launch.launchError = fnfErr;
    absent.launch.reason = absent.reason = "not found";
    absent.entry.state = PlatformEntryState::missing;

    // A relative path is not usable. The entry kind shown is none and the detail is path-unusable.
    platform::PlannedItem unusable = planned("relative");
    unusable.launch.startable = unusable.launch.pathUsable = false;
    unusable.launch.reason = unusable.reason = "path is not absolute";
    unusable.entry.state = PlatformEntryState::unusable;
    unusable.entry.reason = "path is not absolute";

    // A copy of the published element marked as listed before. The entry kind is then listedBefore
    // instead of published, and nothing starts it.
    platform::PlannedItem again = published;
    again.listedBefore = true;
    again.fate = platform::ItemFate::skipped;
    again.reason = "listed before, started at most once";
    again.entry.state = PlatformEntryState::duplicate;

    const platform::ListPlan list =
        readList({published, deleted, hidden, missing, absent, unusable, again}, false);
    const struct {
        EntryKind entry;
        bool starts, starterStarts;
        const char *state, *detail, *why;
    } rows[] = {
        {EntryKind::published, true, true, "starts", "desktop-entry", "the desktop starts it"},
        {EntryKind::deleted, false, true, "switched-off", "deleted", "its entry deleted"},
        {EntryKind::switchedOff, false, true, "switched-off", "hidden", "Hidden=true"},
        {EntryKind::missing, true, true, "starts", "loginwindow-start", "no entry: the starter"},
        {EntryKind::missing, false, false, "will-not-start", "not-found", "nothing at its path"},
        {EntryKind::none, false, false, "will-not-start", "path-unusable", "cannot start at all"},
        {EntryKind::listedBefore, false, false, "will-not-start", "listed-before",
         "the earlier element counts"},
    };
    // A null record of logins: no item gets a last login, and outside a sandbox nothing waits for
    // approval.
    const loginitems::Listing shown = loginitems::listing(list, nullptr);
    ASSERT_EQ(shown.items.size(), std::size(rows));
    EXPECT_TRUE(shown.awaitingApproval.empty());
    EXPECT_EQ(shown.listName, platform::userLoginList().name);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const ListedItem& item = shown.items[i];
        EXPECT_EQ(item.index, i) << rows[i].why;
        EXPECT_EQ(item.path, list.items[i].launch.path) << rows[i].why;
        EXPECT_EQ(item.entry, rows[i].entry) << rows[i].why;
        EXPECT_EQ(item.starts, rows[i].starts) << rows[i].why;
        EXPECT_EQ(item.starterStarts, rows[i].starterStarts) << rows[i].why;
        EXPECT_EQ(item.state, rows[i].state) << rows[i].why;
        EXPECT_EQ(item.detail, rows[i].detail) << rows[i].why;
        // The reason, the entry file and the entry's reason are carried from the plan unchanged,
        // so each is compared with the plan's own element.
        EXPECT_EQ(item.reason, list.items[i].reason) << rows[i].why;
        EXPECT_EQ(item.entryFile, list.items[i].entry.file) << rows[i].why;
        EXPECT_EQ(item.entryReason, list.items[i].entry.reason) << rows[i].why;
    }
}

// An item's last login is the recorded event whose path equals the item's launch path.
TEST(LoginItemsPlanView, TheLastLoginIsTheItemsOwn) {
    platform::PlannedItem seen = planned("/opt/Seen");
    platform::PlannedItem unseen = planned("/opt/Unseen");
    // No launch path at all, only the reason why. The listing keeps that reason as pathReason.
    platform::PlannedItem pathless;
    pathless.launch.reason = "not a login item record";
    platform::RecordedLogin login;
    login.login = "a";
    platform::LoginEvent started;
    started.kind = platform::LoginEvent::started;
    started.path = "/opt/Seen";
    started.pid = 7;
    login.events.push_back(started);
    // One recorded login holding a single started event for /opt/Seen with pid 7. /opt/Unseen has
    // no event.
    const std::vector<platform::RecordedLogin> logins = {login};
    const platform::ListPlan list = readList({seen, unseen, pathless}, false);

    const loginitems::Listing shown = loginitems::listing(list, &logins);
    ASSERT_EQ(shown.items.size(), 3u);
    ASSERT_TRUE(shown.items[0].lastLogin.has_value());
    EXPECT_EQ(shown.items[0].lastLogin->pid, 7);
    EXPECT_FALSE(shown.items[1].lastLogin.has_value()) << "not seen at the last login";
    EXPECT_FALSE(shown.items[2].lastLogin.has_value()) << "no path: nothing to look up";
    EXPECT_EQ(shown.items[2].pathReason, "not a login item record");
    // The same plan listed without the record: even the matching item gets no last login.
    EXPECT_FALSE(loginitems::listing(list, nullptr).items[0].lastLogin.has_value())
        << "the record was not read";
}

// Inside a sandbox the list is the desktop portal's item: shown with the
// portal's entry while it starts; awaiting approval, and not listed, after
// the portal refused it.
TEST(LoginItemsPlanView, ThePortalsItemIsListedOnlyWhileItStarts) {
    // The portal's item has no entry file of its own. Its entry is reported through the reason
    // alone, and the listing shows kind portal with detail "portal".
    platform::PlannedItem granted = planned("/app/bin/helper");
    granted.fate = platform::ItemFate::starts;
    granted.startedBy = platform::StartedBy::portal;
    granted.entry.state = PlatformEntryState::published;
    granted.entry.file.clear();
    granted.entry.reason = "entry written on the host by the desktop portal";
    const loginitems::Listing shown = loginitems::listing(readList({granted}, true), nullptr);
    ASSERT_EQ(shown.items.size(), 1u);
    EXPECT_EQ(shown.items[0].entry, EntryKind::portal);
    EXPECT_EQ(shown.items[0].entryReason, "entry written on the host by the desktop portal");
    EXPECT_EQ(shown.items[0].state, "starts");
    EXPECT_EQ(shown.items[0].detail, "portal");
    EXPECT_TRUE(shown.awaitingApproval.empty());

    // The same item skipped after the portal refused it. Inside a sandbox it is not listed; its
    // path goes to awaitingApproval instead.
    platform::PlannedItem refused = planned("/app/bin/helper");
    refused.fate = platform::ItemFate::skipped;
    refused.reason = "the desktop portal refused to start it at login: it requires approval";
    refused.entry.state = PlatformEntryState::missing;
    const loginitems::Listing waiting = loginitems::listing(readList({refused}, true), nullptr);
    EXPECT_TRUE(waiting.items.empty());
    EXPECT_EQ(waiting.awaitingApproval, std::vector<std::string>{"/app/bin/helper"});
}

} // namespace
