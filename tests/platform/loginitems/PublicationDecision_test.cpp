// What publishing decides from what it read, without a file: the verdict on
// each item (published, switched off by the user and how, missing, not the
// kit's), the writes it asks for and the folder's preparation, the sweep of
// orphans, switching one item, and withdrawing entries. Each case is a
// snapshot built by hand, as the reader would give it.
#include "PlatformDesktopEntryTesting.h"
#include "PlatformPublishingTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace loginitems = platform::loginitems;
using loginitems::FolderPreparation;
using loginitems::InspectedEntry;
using loginitems::PublicationSnapshot;

// kFolder is the user place's autostart folder. kMasks is the same path, so in the all-users place
// the user's own masking files sit where the user's entries would.
const char kFolder[] = "/home/u/.config/autostart";
// A second folder, used as an earlier folder that the record still names entries in.
const char kOther[] = "/home/u/old-config/autostart";
const char kMasks[] = "/home/u/.config/autostart";
const char kStarter[] = "/usr/libexec/lumora/loginwindow-start";
// Two distinct markers. A Scene's folder and record both start on kMarker, and kOtherMarker stands
// for a folder that was replaced or renewed.
const char kMarker[] = "0123456789abcdef0123456789abcdef";
const char kOtherMarker[] = "fedcba9876543210fedcba9876543210";
// The item path each Scene lists first; most cases check only its verdict.
const char kApp[] = "/opt/app/Lumora";

// The current user's place: it sets no mask folder and no modes, unlike allUsersPlace.
loginitems::PublicationPlace userPlace() {
    loginitems::PublicationPlace place;
    place.folder = kFolder;
    place.record = "/home/u/.config/Preferences/loginwindow.plist.autostart";
    place.list = "user";
    return place;
}

// The all-users place adds a mask folder, where a user's own file can switch an entry off for that
// user, and explicit modes of 0755 for the folder and 0644 for files.
loginitems::PublicationPlace allUsersPlace() {
    loginitems::PublicationPlace place;
    place.folder = "/etc/xdg/autostart";
    place.record = "/etc/xdg/Preferences/loginwindow.plist.autostart";
    place.list = "all users";
    place.maskFolder = kMasks;
    place.folderMode = 0755;
    place.fileMode = 0644;
    return place;
}

// Both flags are set so the plan passes the usability checks; cases clear pathUsable to get the
// unusable verdict.
platform::LoginItemPlan item(const std::string& path) {
    platform::LoginItemPlan plan;
    plan.path = path;
    plan.pathUsable = true;
    plan.startable = true;
    return plan;
}

// A file as the reader gives it, from its bytes: the kit's entry of `list`
// when it holds the path key with that list.
InspectedEntry fileHolding(const std::string& bytes, const std::string& list = "user") {
    // A file starts as Foreign and becomes Kit only when its bytes parse and hold both the path
    // key and a list key equal to `list`. A file of another list, or one without these keys, stays
    // foreign, which the sweep and refusal cases rely on.
    InspectedEntry file;
    file.kind = InspectedEntry::Foreign;
    file.bytes = bytes;
    if (loginitems::parseEntry(bytes, file.keys) && file.keys.count(loginitems::kPathKey) &&
        file.keys.count(loginitems::kListKey) && file.keys[loginitems::kListKey] == list)
        file.kind = InspectedEntry::Kit;
    return file;
}

// The bytes of the kit's entry for `path`, as the kit writes it.
std::string kitBytes(const std::string& path, const std::string& list = "user") {
    // Rendered by the same function the kit writes with, so a folder holding exactly these bytes
    // needs no rewrite.
    loginitems::EntryContent content;
    content.path = path;
    content.list = list;
    content.starter = kStarter;
    return loginitems::renderEntry(content);
}

// Shorthand that sets one key in entry bytes, used to add Hidden, Exec or the GNOME key to the
// kit's own bytes.
std::string withKey(const std::string& bytes, const std::string& key, const std::string& value) {
    return loginitems::withEntryKey(bytes, key, value);
}

// A snapshot of the current user's list: a usable folder holding the marker
// the record names, and no entries.
struct Scene {
    // Cases replace place before calling put, because put classifies files against place.list.
    loginitems::PublicationPlace place = userPlace();
    PublicationSnapshot snapshot;
    std::vector<platform::LoginItemPlan> items{item(kApp)};

    // The baseline is a usable kFolder whose marker matches the one the record holds for it, with
    // nothing published yet. Without the matching marker, every case would see a replaced folder.
    Scene() {
        snapshot.starter = kStarter;
        folder().state.kind = loginitems::AutostartFolder::Usable;
        folder().state.marker = kMarker;
        snapshot.record.markers[kFolder] = kMarker;
    }
    // Uses operator[], so naming a folder the snapshot lacks adds an empty one; cases add kOther
    // this way.
    loginitems::FolderSnapshot& folder(const std::string& path = kFolder) {
        return snapshot.folders[path];
    }
    // Puts `bytes` in the current folder under `name` (the entry's name of
    // kApp by default).
    void put(const std::string& bytes, std::string name = std::string(),
             const std::string& where = kFolder) {
        // An empty name means kApp's current entry file name; the legacy cases pass the earlier
        // version's name instead.
        if (name.empty())
            name = loginitems::entryFileName(kApp);
        // Both the folder's name listing and its parsed entries get the file, so the two views of
        // the folder agree.
        folder(where).state.names.push_back(name);
        folder(where).entries[name] = fileHolding(bytes, place.list);
    }
    // The record says the kit wrote kApp's entry into the current folder.
    void recordPublished(const std::string& path = kApp) {
        // Records that the kit wrote the entry for `path` into kFolder. The folder is not touched,
        // so without a put the entry reads as deleted.
        snapshot.record.published[kFolder][loginitems::entryFileName(path)] = path;
    }
    // With write false the decision is only a report, and the report test expects it to write and
    // sweep nothing.
    loginitems::PublicationDecision decide(bool write = true) const {
        return loginitems::decidePublication(place, items, snapshot, write);
    }
};

// Each case arranges one Scene with kApp as the only item. It then checks the verdict, what
// switched the item off, whether exactly one write of kApp's entry is asked for, and how the
// folder is prepared (renew, keep, newMarker, adopt, make or none).
TEST(PublicationDecision, EachItemsVerdictAndItsEntrysWrite) {
    const std::string entry = loginitems::entryFileName(kApp);
    const struct {
        const char* why;
        std::function<void(Scene&)> arrange;
        PlatformEntryState state;
        PlatformEntrySwitch how;
        bool written;
        FolderPreparation preparation;
    } cases[] = {
        {"a new item's entry is written beside a new marker: a copy of the folder from before "
         "it (a backup put back) cannot read it as deleted",
         [](Scene&) {}, PlatformEntryState::published, PlatformEntrySwitch::none, true,
         FolderPreparation::renew},
        {"an entry the record names is rewritten beside the marker it was written with",
         [](Scene& s) {
             // The record names the entry and the folder holds it with another Exec, so it is
             // rewritten. The markers still match, so preparation is keep.
             s.recordPublished();
             s.put(withKey(kitBytes(kApp), "Exec", "/old/place/loginwindow-start"));
         },
         PlatformEntryState::published, PlatformEntrySwitch::none, true, FolderPreparation::keep},
        {"a folder put back from before an entry was written holds an older marker: the "
         "entry is written anew beside a new marker, not taken as deleted",
         [](Scene& s) {
             s.recordPublished();
             // The record's marker now differs from the folder's kMarker, so the folder predates
             // the entry. Its absence is not read as a deletion.
             s.snapshot.record.markers[kFolder] = kOtherMarker; // renewed for the entry
         },
         PlatformEntryState::published, PlatformEntrySwitch::none, true,
         FolderPreparation::newMarker},
        {"the kit's entry as the kit writes it is published without a write",
         [](Scene& s) { s.put(kitBytes(kApp)); }, PlatformEntryState::published,
         PlatformEntrySwitch::none, false, FolderPreparation::keep},
        {"Hidden=true in the entry switches the item off and stays in it",
         [](Scene& s) { s.put(withKey(kitBytes(kApp), "Hidden", "true")); },
         PlatformEntryState::switchedOff, PlatformEntrySwitch::hidden, false,
         FolderPreparation::keep},
        {"the GNOME key false switches the item off",
         [](Scene& s) { s.put(withKey(kitBytes(kApp), "X-GNOME-Autostart-enabled", "false")); },
         PlatformEntryState::switchedOff, PlatformEntrySwitch::gnomeKey, false,
         FolderPreparation::keep},
        {"Hidden=true that loginitems disable wrote stays the kit's switch",
         [](Scene& s) {
             s.put(withKey(kitBytes(kApp), "Hidden", "true"));
             // Because the record says the kit's own disable wrote Hidden=true, the verdict names
             // loginitems rather than hidden.
             loginitems::rememberSwitch(s.snapshot.record, kApp, PlatformEntrySwitch::loginitems);
         },
         PlatformEntryState::switchedOff, PlatformEntrySwitch::loginitems, false,
         FolderPreparation::keep},
        {"an entry deleted from the folder the kit wrote it into switches the item off",
         [](Scene& s) { s.recordPublished(); }, PlatformEntryState::switchedOff,
         PlatformEntrySwitch::deleted, false, FolderPreparation::keep},
        {"a deletion stays a switch at the next reconciling: nothing is rewritten",
         [](Scene& s) {
             s.recordPublished();
             // With the deletion already remembered, the still-missing entry stays switched off
             // and nothing is written.
             loginitems::rememberSwitch(s.snapshot.record, kApp, PlatformEntrySwitch::deleted);
         },
         PlatformEntryState::switchedOff, PlatformEntrySwitch::deleted, false,
         FolderPreparation::keep},
        {"a folder recreated without the marker switches nothing off: written anew",
         [](Scene& s) {
             s.recordPublished();
             // Named by the record but with no marker in the folder, the entry's absence proves
             // nothing, so it is written again with a new marker.
             s.folder().state.marker.clear();
         },
         PlatformEntryState::published, PlatformEntrySwitch::none, true,
         FolderPreparation::newMarker},
        {"a folder replaced by one with another marker switches nothing off",
         [](Scene& s) {
             s.recordPublished();
             s.folder().state.marker = kOtherMarker;
         },
         PlatformEntryState::published, PlatformEntrySwitch::none, true,
         FolderPreparation::newMarker},
        {"another marker with nothing to write is adopted, forgetting the entries named there",
         [](Scene& s) {
             s.put(kitBytes(kApp));
             s.recordPublished("/opt/other/Tool");
             // kApp's entry is already correct, so there is nothing to write. The other marker is
             // taken over and the record's names for that folder are dropped.
             s.folder().state.marker = kOtherMarker;
         },
         PlatformEntryState::published, PlatformEntrySwitch::none, false, FolderPreparation::adopt},
        {"an entry missing while its removal is under way is no user's switch",
         [](Scene& s) {
             s.recordPublished();
             // A path in withdrawn whose entry is gone counts as mid-removal, not as the user
             // deleting it, so the entry is written and the marker kept.
             s.snapshot.record.withdrawn.insert(kApp);
         },
         PlatformEntryState::published, PlatformEntrySwitch::none, true, FolderPreparation::keep},
        {"a missing entry the record never named is written, not taken as deleted",
         [](Scene& s) { s.recordPublished("/opt/other/Tool"); }, PlatformEntryState::published,
         PlatformEntrySwitch::none, true, FolderPreparation::renew},
        {"a missing folder is made, marked, and given the entry",
         [](Scene& s) { s.folder().state = loginitems::AutostartFolder(); },
         PlatformEntryState::published, PlatformEntrySwitch::none, true, FolderPreparation::make},
        {"a folder that cannot be read switches nothing off and gets no writes",
         [](Scene& s) {
             s.recordPublished();
             // Unreadable: nothing can be seen, so the verdict is missing, with no switch, no
             // write and no preparation.
             s.folder().state = loginitems::AutostartFolder();
             s.folder().state.kind = loginitems::AutostartFolder::Unreadable;
             s.folder().state.reason = "the autostart folder cannot be read";
         },
         PlatformEntryState::missing, PlatformEntrySwitch::none, false, FolderPreparation::none},
        {"a folder of another user keeps the switch last seen and gets no writes",
         [](Scene& s) {
             // The remembered GNOME-key switch is the only evidence left, because an untrusted
             // folder is neither read nor written.
             loginitems::rememberSwitch(s.snapshot.record, kApp, PlatformEntrySwitch::gnomeKey);
             s.folder().state = loginitems::AutostartFolder();
             s.folder().state.kind = loginitems::AutostartFolder::Untrusted;
             s.folder().state.reason = "it belongs to another user";
         },
         PlatformEntryState::switchedOff, PlatformEntrySwitch::gnomeKey, false,
         FolderPreparation::none},
        {"a file the kit did not write at the entry's name is left alone",
         [](Scene& s) { s.put("[Desktop Entry]\nType=Application\nExec=/bin/true\n"); },
         PlatformEntryState::missing, PlatformEntrySwitch::none, false, FolderPreparation::keep},
        {"the kit's entry of another path at the entry's name is not this item's",
         [](Scene& s) { s.put(kitBytes("/opt/other/Tool")); }, PlatformEntryState::missing,
         PlatformEntrySwitch::none, false, FolderPreparation::keep},
        {"an entry left by an earlier version is taken over under the new name",
         [](Scene& s) {
             // An entry under the earlier version's file name, carrying the path and list keys, is
             // rewritten under the current name.
             s.put("[Desktop Entry]\nType=Application\nExec=/opt/app/Lumora\n"
                   "X-Lumora-LoginItem=/opt/app/Lumora\nX-Lumora-LoginItemList=user\n",
                   loginitems::legacyEntryFileName(kApp));
         },
         PlatformEntryState::published, PlatformEntrySwitch::none, true, FolderPreparation::renew},
        {"an earlier version's entry switched off keeps the item off when taken over",
         [](Scene& s) {
             // Hidden=true in the earlier entry carries over as the hidden switch, and the item is
             // still written under the new name.
             s.put("[Desktop Entry]\nType=Application\nExec=/opt/app/Lumora\nHidden=true\n"
                   "X-Lumora-LoginItem=/opt/app/Lumora\nX-Lumora-LoginItemList=user\n",
                   loginitems::legacyEntryFileName(kApp));
         },
         PlatformEntryState::switchedOff, PlatformEntrySwitch::hidden, true,
         FolderPreparation::renew},
        {"a remembered switch whose entry is gone from a new folder is written into it",
         [](Scene& s) {
             // A switch remembered for an item whose folder is gone is written into the new entry,
             // so it is not lost.
             loginitems::rememberSwitch(s.snapshot.record, kApp, PlatformEntrySwitch::hidden);
             s.folder().state = loginitems::AutostartFolder();
         },
         PlatformEntryState::switchedOff, PlatformEntrySwitch::hidden, true,
         FolderPreparation::make},
        {"a starter path some runner cannot read gives no entry: the item is missing",
         [](Scene& s) { s.snapshot.starter = "/opt/100% kit/loginwindow-start"; },
         PlatformEntryState::missing, PlatformEntrySwitch::none, false, FolderPreparation::keep},
        {"a path that cannot be stored is unusable and gets nothing",
         [](Scene& s) {
             // An item whose path cannot be stored gets the unusable verdict and no entry.
             s.items[0].pathUsable = false;
             s.items[0].reason = "path is not absolute";
         },
         PlatformEntryState::unusable, PlatformEntrySwitch::none, false, FolderPreparation::keep},
    };
    for (const auto& c : cases) {
        Scene scene;
        c.arrange(scene);
        const loginitems::PublicationDecision decision = scene.decide();
        ASSERT_EQ(decision.verdicts.size(), 1u) << c.why;
        const PlatformLoginItemEntry& verdict = decision.verdicts[0];
        EXPECT_EQ(verdict.state, c.state) << c.why << ": " << verdict.reason;
        EXPECT_EQ(verdict.how, c.how) << c.why;
        EXPECT_EQ(decision.writes.size(), c.written ? 1u : 0u) << c.why;
        // Guarded so a wrong count does not also index an empty vector.
        if (c.written && !decision.writes.empty()) {
            EXPECT_EQ(decision.writes[0].name, entry) << c.why;
        }
        EXPECT_EQ(decision.preparation, c.preparation) << c.why;
        // Every verdict other than published must say why.
        if (c.state != PlatformEntryState::published) {
            EXPECT_FALSE(verdict.reason.empty()) << c.why;
        }
        // What an item is switched off by is remembered, except the user's
        // own file, which keeps it itself.
        auto remembered = decision.record.off.find(kApp);
        // A switch must be remembered in the record for each switched-off verdict other than mask,
        // whose state lives in the user's own file. The check applies only when the decision
        // publishes.
        if (c.state == PlatformEntryState::switchedOff && c.how != PlatformEntrySwitch::mask &&
            decision.publish) {
            ASSERT_NE(remembered, decision.record.off.end()) << c.why;
            EXPECT_EQ(remembered->second, c.how) << c.why;
        }
        // A published item must leave no remembered switch behind.
        if (c.state == PlatformEntryState::published) {
            EXPECT_EQ(remembered, decision.record.off.end()) << c.why;
        }
    }
}

TEST(PublicationDecision, WrittenEntriesCarryTheSwitchAndReplaceTheEarlierVersionsEntry) {
    Scene remembered;
    // The GNOME-key switch is remembered but the folder is missing, so the written entry must
    // carry the key as false.
    loginitems::rememberSwitch(remembered.snapshot.record, kApp, PlatformEntrySwitch::gnomeKey);
    remembered.folder().state = loginitems::AutostartFolder();
    auto decision = remembered.decide();
    ASSERT_EQ(decision.writes.size(), 1u);
    std::map<std::string, std::string> keys;
    ASSERT_TRUE(loginitems::parseEntry(decision.writes[0].bytes, keys));
    EXPECT_EQ(keys["X-GNOME-Autostart-enabled"], "false")
        << "a switch seen before is written so the desktop keeps showing it";
    EXPECT_EQ(keys[loginitems::kPathKey], kApp);

    Scene legacy;
    const std::string old = loginitems::legacyEntryFileName(kApp);
    // A user's localized Comment key in the earlier entry must survive in the new entry's bytes.
    legacy.put("[Desktop Entry]\nType=Application\nExec=/opt/app/Lumora\nComment[de]=Mein\n"
               "X-Lumora-LoginItem=/opt/app/Lumora\nX-Lumora-LoginItemList=user\n",
               old);
    decision = legacy.decide();
    ASSERT_EQ(decision.writes.size(), 1u);
    // The earlier file is named on the write itself, so its removal is tied to the new entry being
    // written and not to the sweep.
    EXPECT_EQ(decision.writes[0].legacyName, old) << "removed once the new entry is written";
    EXPECT_NE(decision.writes[0].bytes.find("Comment[de]=Mein"), std::string::npos)
        << "the user's keys move with the entry";
    EXPECT_TRUE(decision.verdicts[0].hadEntry);
    EXPECT_TRUE(decision.verdicts[0].legacy);
    for (const auto& swept : decision.sweep)
        EXPECT_NE(swept.name, old) << "the write removes it, the sweep does not";
}

// In the all-users place, a user file at the entry's name under masks decides the state.
// Hidden=true or the GNOME key false gives mask, and any other content changes nothing. The
// all-users entry is always written and the record never holds the switch.
TEST(PublicationDecision, TheListOfAllUsersIsSwitchedOffByTheUsersOwnFile) {
    const std::string name = loginitems::entryFileName(kApp);
    const struct {
        const char* why;
        std::string mask; // "" for none
        PlatformEntryState state;
        PlatformEntrySwitch how;
    } cases[] = {
        {"no file of the user: the entry of all users starts the item", "",
         PlatformEntryState::published, PlatformEntrySwitch::none},
        {"the user's file says Hidden=true: off for this user", "[Desktop Entry]\nHidden=true\n",
         PlatformEntryState::switchedOff, PlatformEntrySwitch::mask},
        {"the user's file says the GNOME key false: off for this user",
         "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", PlatformEntryState::switchedOff,
         PlatformEntrySwitch::mask},
        {"the user's file switches nothing off: the entry still starts it",
         "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", PlatformEntryState::published,
         PlatformEntrySwitch::none},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.place = allUsersPlace();
        // Drops the Scene's user folder and its marker, so only the all-users folder is there:
        // usable, with no marker.
        scene.snapshot.folders.clear();
        scene.snapshot.record.markers.clear();
        scene.folder(scene.place.folder).state.kind = loginitems::AutostartFolder::Usable;
        if (!c.mask.empty())
            scene.snapshot.masks[name] = fileHolding(c.mask, "all users");
        const auto decision = scene.decide();
        EXPECT_EQ(decision.verdicts[0].state, c.state) << c.why;
        EXPECT_EQ(decision.verdicts[0].how, c.how) << c.why;
        EXPECT_EQ(decision.writes.size(), 1u) << c.why << ": the entry of all users is written";
        EXPECT_EQ(decision.record.off.count(kApp), 0u)
            << c.why << ": the user's file keeps the switch, not the record";
    }
}

// The third item repeats kApp. It gets the duplicate verdict with kListedBefore, and writes and
// listed count each distinct path once.
TEST(PublicationDecision, ItemsListedTwiceCountOnce) {
    Scene scene;
    scene.items = {item(kApp), item("/opt/other/Tool"), item(kApp)};
    const auto decision = scene.decide();
    ASSERT_EQ(decision.verdicts.size(), 3u);
    EXPECT_EQ(decision.verdicts[2].state, PlatformEntryState::duplicate);
    EXPECT_EQ(decision.verdicts[2].reason, platform::kListedBefore);
    EXPECT_EQ(decision.writes.size(), 2u) << "one entry per path";
    EXPECT_EQ(decision.listed, (std::set<std::string>{kApp, "/opt/other/Tool"}));
}

// In a report (decide(false)) the missing item's reason follows a precedence. A recorded problem
// comes first, then the folder's unwritable cause, then the generic not-yet-published text.
TEST(PublicationDecision, AReportWritesNothingAndSaysWhyAnEntryIsMissing) {
    const struct {
        const char* why;
        std::string problem;
        std::string unwritable;
        std::string reason;
    } cases[] = {
        {"nothing known against the folder: the next change publishes it", "", "",
         "not published yet: the next change or login publishes it"},
        {"a folder this process cannot write says why", "", "permission denied",
         std::string("cannot write ") + kFolder + ": permission denied"},
        {"the last failure to publish is told as it was", "cannot write x: disk full",
         "permission denied", "cannot write x: disk full"},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.snapshot.record.problem = c.problem;
        scene.snapshot.unwritable = c.unwritable;
        // The other tool's entry is already in place, so even a report shows it published.
        scene.items.push_back(item("/opt/other/Tool"));
        scene.put(kitBytes("/opt/other/Tool"), loginitems::entryFileName("/opt/other/Tool"));
        const auto decision = scene.decide(false);
        EXPECT_FALSE(decision.publish) << c.why;
        EXPECT_TRUE(decision.writes.empty() && decision.sweep.empty()) << c.why;
        EXPECT_EQ(decision.verdicts[0].state, PlatformEntryState::missing) << c.why;
        EXPECT_EQ(decision.verdicts[0].reason, c.reason) << c.why;
        EXPECT_EQ(decision.verdicts[1].state, PlatformEntryState::published)
            << c.why << ": an entry that is there starts its item";
    }
}

// Each case checks whether a sweep record exists for one folder and file name, whether the file is
// to be removed or only forgotten, and which switch is kept for it.
TEST(PublicationDecision, TheSweepTakesOnlyTheKitsEntriesOfPathsNoLongerListed) {
    const std::string gone = "/opt/gone/Tool";
    const std::string goneName = loginitems::entryFileName(gone);
    const struct {
        const char* why;
        std::function<void(Scene&)> arrange;
        std::string folder;
        std::string name;
        bool swept;
        bool removed;
        PlatformEntrySwitch kept;
    } cases[] = {
        {"the kit's entry of a path no longer listed is removed",
         [&](Scene& s) { s.put(kitBytes(gone), goneName); }, kFolder, goneName, true, true,
         PlatformEntrySwitch::none},
        {"an orphan switched off is removed and its switch remembered",
         [&](Scene& s) { s.put(withKey(kitBytes(gone), "Hidden", "true"), goneName); }, kFolder,
         goneName, true, true, PlatformEntrySwitch::hidden},
        {"a file named like the kit's that the kit did not write is never removed",
         [&](Scene& s) { s.put("[Desktop Entry]\nExec=/bin/true\n", goneName); }, kFolder, goneName,
         true, false, PlatformEntrySwitch::none},
        {"an entry of another list is never removed",
         [&](Scene& s) { s.put(kitBytes(gone, "all users"), goneName); }, kFolder, goneName, true,
         false, PlatformEntrySwitch::none},
        {"an entry the record names in an earlier folder is removed there",
         [&](Scene& s) {
             // An earlier usable folder in which the record names the entry: the sweep removes the
             // file there.
             s.folder(kOther).state.kind = loginitems::AutostartFolder::Usable;
             s.put(kitBytes(gone), goneName, kOther);
             s.snapshot.record.published[kOther][goneName] = gone;
         },
         kOther, goneName, true, true, PlatformEntrySwitch::none},
        {"in an earlier folder that cannot be read an entry is only forgotten",
         [&](Scene& s) {
             // Unreadable, so the file cannot be checked: the name is dropped from the record and
             // the file is kept.
             s.folder(kOther).state.kind = loginitems::AutostartFolder::Unreadable;
             s.snapshot.record.published[kOther][goneName] = gone;
         },
         kOther, goneName, true, false, PlatformEntrySwitch::none},
        {"the user's copy of a listed item's entry under another name is kept",
         [&](Scene& s) { s.put(kitBytes(kApp), "login-item-my-copy.desktop"); }, kFolder,
         "login-item-my-copy.desktop", false, false, PlatformEntrySwitch::none},
        {"a listed item's entry deleted by the user stays named in the record",
         [&](Scene& s) { s.recordPublished(); }, kFolder, loginitems::entryFileName(kApp), false,
         false, PlatformEntrySwitch::none},
        {"an earlier version's entry of a listed item no write replaces is removed",
         [&](Scene& s) {
             // The current entry exists and needs no write, so the earlier version's file is left
             // for the sweep to remove.
             s.put(withKey(kitBytes(kApp), "Hidden", "true"));
             s.put("[Desktop Entry]\nExec=/opt/app/Lumora\n"
                   "X-Lumora-LoginItem=/opt/app/Lumora\nX-Lumora-LoginItemList=user\n",
                   loginitems::legacyEntryFileName(kApp));
         },
         kFolder, loginitems::legacyEntryFileName(kApp), true, true, PlatformEntrySwitch::none},
    };
    for (const auto& c : cases) {
        Scene scene;
        c.arrange(scene);
        const auto decision = scene.decide();
        const loginitems::SweptEntry* found = nullptr;
        for (const auto& swept : decision.sweep)
            if (swept.folder == c.folder && swept.name == c.name)
                found = &swept;
        // swept says whether any sweep record exists. Only when one does are its remove flag and
        // kept switch compared.
        ASSERT_EQ(found != nullptr, c.swept) << c.why;
        if (found == nullptr)
            continue;
        EXPECT_EQ(found->remove, c.removed) << c.why;
        EXPECT_EQ(found->switchToKeep, c.kept) << c.why;
    }
}

// decideSwitch handles one item. Switching off sets Hidden=true and remembers the loginitems
// switch, and switching on removes Hidden and forgets the switch. A foreign file, an unreadable
// folder or an unusable path refuses with a reason containing the given text.
TEST(PublicationDecision, SwitchingWritesTheEntryOnOrOffOrSaysWhyNot) {
    const struct {
        const char* why;
        std::function<void(Scene&)> arrange;
        bool on;
        std::string refusal; // part of it; "" when it is switched
        const char* hidden;  // Hidden in the written entry ("" for none)
    } cases[] = {
        {"off without an entry: a new one with Hidden=true", [](Scene&) {}, false, "", "true"},
        {"off over the kit's entry: Hidden=true added", [](Scene& s) { s.put(kitBytes(kApp)); },
         false, "", "true"},
        {"on over Hidden=true: Hidden removed",
         [](Scene& s) { s.put(withKey(kitBytes(kApp), "Hidden", "true")); }, true, "", ""},
        {"on after a deletion: a new entry switched on", [](Scene& s) { s.recordPublished(); },
         true, "", ""},
        {"a file not the kit's at the entry's name is refused",
         [](Scene& s) { s.put("[Desktop Entry]\nExec=/bin/true\n"); }, true,
         "was not written by the kit", nullptr},
        {"a folder that cannot be read is refused with why",
         [](Scene& s) {
             s.folder().state = loginitems::AutostartFolder();
             s.folder().state.kind = loginitems::AutostartFolder::Unreadable;
             s.folder().state.reason = "cannot be read: permission denied";
         },
         false, "cannot be read: permission denied", nullptr},
        {"a path that cannot be stored is refused with its reason",
         [](Scene& s) {
             s.items[0].pathUsable = false;
             s.items[0].reason = "path is not absolute";
         },
         true, "path is not absolute", nullptr},
    };
    for (const auto& c : cases) {
        Scene scene;
        c.arrange(scene);
        const auto decision =
            loginitems::decideSwitch(scene.place, scene.items[0], c.on, scene.snapshot);
        if (!c.refusal.empty()) {
            EXPECT_NE(decision.refusal.find(c.refusal), std::string::npos)
                << c.why << ": " << decision.refusal;
            continue;
        }
        ASSERT_EQ(decision.refusal, "") << c.why;
        EXPECT_EQ(decision.write.name, loginitems::entryFileName(kApp)) << c.why;
        std::map<std::string, std::string> keys;
        ASSERT_TRUE(loginitems::parseEntry(decision.write.bytes, keys)) << c.why;
        // An absent Hidden key compares as "", matching the rows that expect none.
        EXPECT_EQ(keys.count("Hidden") ? keys["Hidden"] : "", c.hidden) << c.why;
        EXPECT_EQ(keys[loginitems::kPathKey], kApp) << c.why;
        auto remembered = decision.record.off.find(kApp);
        if (c.on) {
            EXPECT_EQ(remembered, decision.record.off.end()) << c.why;
        } else {
            ASSERT_NE(remembered, decision.record.off.end()) << c.why;
            EXPECT_EQ(remembered->second, PlatformEntrySwitch::loginitems) << c.why;
        }
    }
}

TEST(PublicationDecision, SwitchingTakesOverAnEarlierVersionsEntry) {
    // The earlier version's entry starts the item directly: switching the
    // item off must not leave it behind, nor lose the user's keys in it.
    Scene scene;
    const std::string old = loginitems::legacyEntryFileName(kApp);
    scene.put("[Desktop Entry]\nType=Application\nExec=/opt/app/Lumora\nComment[de]=Mein\n"
              "X-Lumora-LoginItem=/opt/app/Lumora\nX-Lumora-LoginItemList=user\n",
              old);
    const auto decision =
        loginitems::decideSwitch(scene.place, scene.items[0], false, scene.snapshot);
    ASSERT_EQ(decision.refusal, "");
    EXPECT_EQ(decision.write.name, loginitems::entryFileName(kApp));
    // The write names the earlier file so it goes once the new entry exists; the user's
    // Comment[de] key moves with it.
    EXPECT_EQ(decision.write.legacyName, old) << "removed once the new entry is written";
    std::map<std::string, std::string> keys;
    ASSERT_TRUE(loginitems::parseEntry(decision.write.bytes, keys));
    EXPECT_EQ(keys["Hidden"], "true");
    EXPECT_EQ(keys["Comment[de]"], "Mein");
}

TEST(PublicationDecision, AWithdrawalMarksThePathsAndRemovesEveryEntryOfThem) {
    loginitems::PublicationRecord record;
    record.published[kOther]["login-item-x.desktop"] = "/opt/x";
    // The record is updated in place: both paths go into withdrawn. Removals then cover each
    // folder the place or the record names, here kFolder and kOther.
    const auto removals = loginitems::decideWithdrawal(userPlace(), {kApp, "/opt/b/B"}, record);
    EXPECT_EQ(record.withdrawn, (std::set<std::string>{kApp, "/opt/b/B"}));
    std::set<std::string> files;
    for (const auto& removal : removals)
        files.insert(removal.folder + "/" + removal.name + " " + removal.path);
    for (const std::string folder : {kFolder, kOther})
        for (const std::string path : {kApp, "/opt/b/B"}) {
            EXPECT_TRUE(files.count(folder + "/" + loginitems::entryFileName(path) + " " + path))
                << "the entry of " << path << " in " << folder;
            EXPECT_TRUE(
                files.count(folder + "/" + loginitems::legacyEntryFileName(path) + " " + path))
                << "the earlier version's entry of " << path << " in " << folder;
        }
    // 2 folders × 2 paths × 2 file names (current and earlier) gives 8.
    EXPECT_EQ(files.size(), 8u) << "nothing else";
}

// decideUnpublishing returns a record that keeps only switches. Switches seen now (Hidden, GNOME
// key, a deletion the marker vouches for) or remembered before are kept. A switch on again, a
// withdrawal, another marker or a foreign file leave none.
TEST(PublicationDecision, UnpublishingKeepsEveryItemsSwitch) {
    const struct {
        const char* why;
        std::function<void(Scene&)> arrange;
        PlatformEntrySwitch kept; // kApp's switch in the record left; none: forgotten
    } cases[] = {
        {"loginitems disable's Hidden=true stays loginitems disable's",
         [](Scene& s) {
             s.recordPublished();
             s.put(withKey(kitBytes(kApp), "Hidden", "true"));
             loginitems::rememberSwitch(s.snapshot.record, kApp, PlatformEntrySwitch::loginitems);
         },
         PlatformEntrySwitch::loginitems},
        {"Hidden=true set in the desktop's settings since the last reconciling is kept",
         [](Scene& s) {
             s.recordPublished();
             s.put(withKey(kitBytes(kApp), "Hidden", "true"));
         },
         PlatformEntrySwitch::hidden},
        {"the GNOME key false in an earlier folder the record names is kept",
         [](Scene& s) {
             // The switch is found in an earlier folder the record names, not only in the current
             // one.
             s.snapshot.record.published[kOther][loginitems::entryFileName(kApp)] = kApp;
             s.folder(kOther).state.kind = loginitems::AutostartFolder::Usable;
             s.put(withKey(kitBytes(kApp), "X-GNOME-Autostart-enabled", "false"), "", kOther);
         },
         PlatformEntrySwitch::gnomeKey},
        {"an entry deleted from the kit's folder since the last reconciling is kept deleted",
         [](Scene& s) { s.recordPublished(); }, PlatformEntrySwitch::deleted},
        {"a deletion remembered before stays remembered",
         [](Scene& s) {
             loginitems::rememberSwitch(s.snapshot.record, kApp, PlatformEntrySwitch::deleted);
         },
         PlatformEntrySwitch::deleted},
        {"an entry switched on again in the desktop's settings forgets the old switch",
         [](Scene& s) {
             s.recordPublished();
             s.put(kitBytes(kApp));
             loginitems::rememberSwitch(s.snapshot.record, kApp, PlatformEntrySwitch::hidden);
         },
         PlatformEntrySwitch::none},
        {"an entry missing while its removal is under way is no switch",
         [](Scene& s) {
             s.recordPublished();
             s.snapshot.record.withdrawn.insert(kApp);
         },
         PlatformEntrySwitch::none},
        {"a folder replaced since (another marker) says nothing of deletions",
         [](Scene& s) {
             s.recordPublished();
             s.folder().state.marker = kOtherMarker;
         },
         PlatformEntrySwitch::none},
        {"a file not the kit's at the entry's name switches nothing",
         [](Scene& s) { s.put("[Desktop Entry]\nExec=/bin/true\nHidden=true\n"); },
         PlatformEntrySwitch::none},
    };
    for (const auto& c : cases) {
        Scene scene;
        c.arrange(scene);
        const loginitems::PublicationRecord kept =
            loginitems::decideUnpublishing(scene.place, scene.snapshot);
        auto found = kept.off.find(kApp);
        EXPECT_EQ(found == kept.off.end() ? PlatformEntrySwitch::none : found->second, c.kept)
            << c.why;
        EXPECT_TRUE(kept.markers.empty() && kept.published.empty() && kept.withdrawn.empty())
            << c.why << ": only the switches are left";
        // empty() must be true exactly when kApp has no kept switch, since nothing else remains.
        EXPECT_EQ(kept.empty(), c.kept == PlatformEntrySwitch::none) << c.why;
    }
}

// Of /a, /b and /c, only /a and /b are usable, and /a still has a published entry, so only /b's
// marker is to be removed.
TEST(PublicationDecision, OnlyMarkersOfUsableFoldersWithoutEntriesGo) {
    loginitems::PublicationRecord record;
    record.markers = {{"/a", kMarker}, {"/b", kMarker}, {"/c", kMarker}};
    record.published["/a"]["login-item-x.desktop"] = "/opt/x";
    const auto folders = loginitems::markersToRemove(record, {"/a", "/b"});
    EXPECT_EQ(folders, std::vector<std::string>{"/b"})
        << "/a still holds an entry, /c cannot be used";
}

} // namespace
