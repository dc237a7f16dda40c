// What loginitems shows of login items, whoever keeps them: the lists and
// their autostart entries outside a Flatpak sandbox, the desktop portal
// inside one. Both are read into these plain values, and one renderer for
// text (TextRenderer.h) and one for JSON (JsonRenderer.h) show them, so a
// listing looks the same in and out of a sandbox.
//
// Guarantees: plain values, no references into a plan or a record; texts are
// kept as read (escaping is the renderers' work).
#ifndef LUMORA_LOGINITEMS_ITEM_VIEW_H
#define LUMORA_LOGINITEMS_ITEM_VIEW_H

#include "PlatformItemRuns.h"
#include "PlatformLoginHistory.h"
#include "PlatformLoginItems.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace loginitems {

// What starts an item at login besides the kit's own starter, as the
// listing says it.
enum class EntryKind {
    none,         // the item cannot start, so it has no entry (entryReason says why)
    listedBefore, // the same path is listed before: it has no entry of its own
    published,    // the kit's entry, switched on
    switchedOff,  // the kit's entry, switched off in the desktop's settings
    deleted,      // the kit's entry, deleted in the desktop's settings: switched off
    missing,      // no entry (entryReason says why)
    portal,       // inside a sandbox: the entry the desktop portal wrote on the host
};

// One element of a list.
struct ListedItem {
    std::size_t index = 0;
    std::string path;       // "" when the element has no path to show
    std::string pathReason; // when path is "": why
    std::string name;       // its application name (the last component of its path)
    std::string hide;       // "true", "false", or "" when Hide is not a boolean
    bool starts = false;    // it starts at the next login
    std::string reason;     // when it does not start: why, or how it was switched off
    EntryKind entry = EntryKind::none;
    std::string entryFile;              // the entry's file, for the kit's entries
    std::string entryReason;            // why it is missing or switched off, or why it cannot start
    bool starterStarts = false;         // missing: loginwindow-start starts the item
    std::string state, detail;          // the stable words of its status ("" detail: none)
    platform::LoginItemOptions options; // as read from its record (none inside a sandbox)
    std::optional<platform::LoginEvent> lastLogin; // what the last login did with it
    platform::ItemRunState runs;                   // what the kit sees of its run now
};

struct Listing {
    std::string listName; // "the current user's login items", ...
    std::vector<ListedItem> items;
    // Inside a sandbox: the path of an item the desktop portal refused, which
    // requires approval; it is not among the items, since nothing starts it.
    std::vector<std::string> awaitingApproval;
};

// One item `why` tells of.
struct Explanation {
    // What the record of the last logins knows of the item.
    enum class LastLogin {
        notShown,    // nothing is said
        notRecorded, // no login through the kit was recorded yet
        notSeen,     // the last login did not see it
        seen,        // see event
        sandboxed,   // not known inside a sandbox: the host's desktop starts it
    };
    std::string path;   // the item's path, or the argument for an item no list holds
    std::string listed; // "item N of LIST", "" when it is not listed
    std::string state, detail, reason;
    LastLogin lastLogin = LastLogin::notShown;
    std::optional<platform::LoginEvent> event;
    // What the last login waited for before it started the item, in words
    // ("" when it waited for nothing).
    std::string waited;
    // What the keep-alive supervision did at the last login: each start
    // again and the giving up, in order.
    std::vector<platform::LoginEvent> keptAlive;
    // For an item the desktop starts through its entry: what systemd's user
    // manager made of the entry (unit), or why that is not known (unitWhy).
    bool askedDesktop = false;
    std::string unit, unitWhy;
};

} // namespace loginitems

#endif
