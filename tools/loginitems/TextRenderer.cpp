/*
 * Renders Listing, Explanation and the results of changes as text for standard output, each
 * function building one std::string by concatenation. The helpers orDash, entryWords,
 * lastLoginWords and optionWords supply the fields that plainText, listText and entriesText share.
 * Paths, names and reasons are passed through printablePath before they are joined.
 */
#include "TextRenderer.h"

#include "LoginItemPaths.h"
#include "PlatformLoginItems.h"

namespace loginitems {

using lumora::printablePath;

namespace {

// An empty field becomes "-", so every tab-separated column of listText holds something.
std::string orDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

// The item's entry in words, as list shows it ("" for an item without an
// entry of its own).
std::string entryWords(const ListedItem& item) {
    // The entry file is escaped once up front, even for kinds that never print it.
    const std::string file = printablePath(item.entryFile);
    switch (item.entry) {
    case EntryKind::published:
        return "autostart entry " + file;
    case EntryKind::deleted:
        return "autostart entry " + file +
               " deleted in the desktop's settings: the item is switched off";
    case EntryKind::switchedOff:
        // With no entryReason the default words are used, for example "autostart entry F, switched
        // off in the desktop's settings".
        return "autostart entry " + file + ", " +
               (item.entryReason.empty() ? "switched off in the desktop's settings"
                                         : printablePath(item.entryReason));
    case EntryKind::missing:
        // With starterStarts this gives "no autostart entry (loginwindow-start starts it): R", and
        // without it "no autostart entry: R".
        return std::string("no autostart entry") +
               (item.starterStarts ? " (loginwindow-start starts it): " : ": ") +
               printablePath(item.entryReason);
    case EntryKind::portal:
        return printablePath(item.entryReason);
    // Both kinds yield "": listText then shows "-", and entriesText puts its own words in their
    // place.
    case EntryKind::none:
    case EntryKind::listedBefore:
        break;
    }
    return "";
}

std::string lastLoginWords(const ListedItem& item) {
    return item.lastLogin ? "last login: " + platform::shortWords(*item.lastLogin) : "";
}

} // namespace

std::string plainText(const Listing& listing) {
    // An empty listing gives one fixed line instead of no output.
    if (listing.items.empty())
        return "LoginItems are Empty (i.e. there are no LoginItems)\n";
    std::string out;
    for (const ListedItem& item : listing.items)
        out += "LoginItem Index " + std::to_string(item.index) +
               ":\n\tFull path to App: " + orDash(printablePath(item.path)) +
               "\n\tHide Info:        " + orDash(item.hide) +
               "\n\tExecutable Name:  " + orDash(printablePath(item.name)) + "\n";
    return out;
}

std::vector<std::string> plainGaps(const Listing& listing) {
    std::vector<std::string> gaps;
    for (const ListedItem& item : listing.items) {
        const std::string where = "item " + std::to_string(item.index) + " of " + listing.listName;
        // The two checks are independent, so one item can produce two lines.
        if (item.path.empty())
            gaps.push_back(where + " has no path to show: " + printablePath(item.pathReason));
        if (item.hide.empty())
            gaps.push_back(where + " has no Hide to show: it is missing or not true or false");
    }
    return gaps;
}

std::string optionWords(const platform::LoginItemOptions& options) {
    std::string words;
    const auto add = [&words](const std::string& word) {
        // The separator goes only between words: a delay of 30 with keepAlive gives "delay 30 s,
        // keep alive".
        words += (words.empty() ? "" : ", ") + word;
    };
    // A delay of zero or less is left out.
    if (options.delay > 0)
        add("delay " + std::to_string(options.delay) + " s");
    if (options.afterTray)
        add("after the tray");
    if (options.keepAlive)
        add("keep alive");
    return words;
}

std::string countText(const Listing& listing) {
    return std::to_string(listing.items.size()) + "\n";
}

std::string listText(const Listing& listing) {
    if (listing.items.empty())
        return "No login items.\n";
    std::string out;
    for (const ListedItem& item : listing.items) {
        const bool hasPath = !item.path.empty();
        // The name column shows "-" whenever the path is empty, whatever the name holds. The
        // reason is printed only for a skipped item.
        out += std::to_string(item.index) + "\t" + orDash(item.hide) + "\t" +
               (hasPath ? orDash(printablePath(item.name)) : "-") + "\t" +
               orDash(printablePath(item.path)) + "\t" +
               (item.starts ? "starts at login" : "skipped: " + printablePath(item.reason)) + "\t" +
               orDash(entryWords(item)) + "\t" + orDash(optionWords(item.options)) + "\t" +
               orDash(lastLoginWords(item)) + "\n";
    }
    return out;
}

std::string entriesText(const Listing& listing) {
    std::string out;
    for (const ListedItem& item : listing.items) {
        std::string words = entryWords(item);
        // entryWords gives "" for these two kinds, so they get their own words here.
        if (item.entry == EntryKind::none)
            words = "never starts: " + printablePath(item.entryReason);
        else if (item.entry == EntryKind::listedBefore)
            words = platform::kListedBefore;
        out += "LoginItem Index " + std::to_string(item.index) + ": " + words + "\n";
    }
    return out;
}

std::string whyText(const Explanation& explanation) {
    using LastLogin = Explanation::LastLogin;
    std::string out = printablePath(explanation.path) + "\n";
    // listed is empty for sandboxed and unlisted items, and then the "listed:" line is dropped.
    if (!explanation.listed.empty())
        out += "  listed:     " + explanation.listed + "\n";
    // The detail follows the state in parentheses, for example "next login: starts (portal): ...".
    const std::string detail = explanation.detail.empty() ? "" : " (" + explanation.detail + ")";
    out += "  next login: " + explanation.state + detail + ": " +
           printablePath(explanation.reason) + "\n";
    switch (explanation.lastLogin) {
    case LastLogin::notShown:
        break;
    case LastLogin::notRecorded:
        out += "  last login: not recorded (no login through the kit yet)\n";
        break;
    case LastLogin::notSeen:
        out += "  last login: not seen by the kit at the last login\n";
        break;
    case LastLogin::seen:
        // Only the seen case reads *event, and a wait reason is appended after a semicolon.
        out += "  last login: " + printablePath(platform::sentence(*explanation.event)) +
               (explanation.waited.empty() ? "" : "; " + printablePath(explanation.waited)) + "\n";
        break;
    case LastLogin::sandboxed:
        out += "  last login: not known inside the sandbox (the desktop starts the portal's "
               "entry on the host)\n";
        break;
    }
    for (const platform::LoginEvent& event : explanation.keptAlive)
        out += "  keep-alive: " + printablePath(platform::sentence(event)) + "\n";
    // This line is written only for a listed item whose last event is a start with no keep-alive
    // event after it.
    if (!explanation.listed.empty() && explanation.event &&
        explanation.event->kind == platform::LoginEvent::started && explanation.keptAlive.empty())
        out += "  after:      no exit within its first " +
               std::to_string(platform::kEarlyExitSeconds) + " seconds was recorded\n";
    // Both are printable ASCII (the unit's name holds \x escapes).
    if (explanation.askedDesktop)
        out += "  desktop:    " +
               (explanation.unit.empty() ? "what the desktop did with its entry is not known (" +
                                               explanation.unitWhy + ")"
                                         : "systemd: " + explanation.unit) +
               "\n";
    return out;
}

std::string addedText(const std::string& path, bool byPortal) {
    return "added " + printablePath(path) +
           (byPortal ? " (the desktop portal agreed to start it at login)\n" : "\n");
}

std::string removedText(const std::string& path, std::size_t index) {
    return "removed " + printablePath(path) + " (item " + std::to_string(index) + ")\n";
}

std::string switchedText(const std::string& path, bool on) {
    return std::string(on ? "switched on " : "switched off ") + printablePath(path) + "\n";
}

std::string optionsSetText(const std::string& path, const platform::LoginItemOptions& options) {
    const std::string words = optionWords(options);
    // A set of options with nothing to say reads as "none" instead of an empty field.
    return "options of " + printablePath(path) + ": " + (words.empty() ? "none" : words) + "\n";
}

std::string unpublishedText(const std::string& listName) {
    return "removed every autostart entry of " + listName + "\n";
}

} // namespace loginitems
