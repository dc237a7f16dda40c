/*
 * Turns a Listing into the text of a JSON array. listJson joins one object per item built by
 * itemJson, which fills each key from the item's fields and writes null where a field means
 * nothing for that item: no path, no entry of its own, or no reason while it starts. Nested
 * objects for the last login's event and the live run come from lastLoginJson and runningJson.
 * Every text passes through jsonString.
 */
#include "JsonRenderer.h"

#include <cstdio>
#include <ctime>
#include <sys/wait.h>

namespace loginitems {

namespace {

const std::string kNull = "null";

// Only `present` decides: with it true an empty text still gives "" rather than null.
std::string stringOrNull(bool present, const std::string& text) {
    return present ? jsonString(text) : kNull;
}

// The entry's stable word; null for an item without an entry of its own.
const char* entryWord(EntryKind entry) {
    // none and listedBefore fall through to nullptr, which itemJson turns into a null entry and a
    // null entry_reason.
    switch (entry) {
    case EntryKind::published:
        return "published";
    case EntryKind::switchedOff:
        return "switched-off";
    case EntryKind::deleted:
        return "deleted";
    case EntryKind::missing:
        return "missing";
    case EntryKind::portal:
        return "portal";
    case EntryKind::none:
    case EntryKind::listedBefore:
        break;
    }
    return nullptr;
}

// Only the kit's own entries report a file; missing and portal give a null entry_file even when
// entryFile holds text.
bool hasEntryFile(EntryKind entry) {
    return entry == EntryKind::published || entry == EntryKind::switchedOff ||
           entry == EntryKind::deleted;
}

// What the last login did with the item.
std::string lastLoginJson(const std::optional<platform::LoginEvent>& event) {
    if (!event)
        return kNull;
    // Indexed directly by event->kind, so this order has to stay that of the kinds' values.
    const char* kinds[] = {"started", "failed", "exited", "skipped", "waited"};
    std::string status = kNull, signal = kNull;
    // Only an exited event with a non-negative status is decoded. A death by signal gives the
    // signal number and a null exit_status; otherwise the exit code. For example, a raw status of
    // 256 gives exit_status 1. Any other event leaves both null.
    if (event->kind == platform::LoginEvent::exited && event->status >= 0) {
        if (WIFSIGNALED(event->status))
            signal = std::to_string(WTERMSIG(event->status));
        else
            status = std::to_string(WEXITSTATUS(event->status));
    }
    return "{\"event\": " + jsonString(kinds[event->kind]) +
           ", \"summary\": " + jsonString(platform::shortWords(*event)) +
           ", \"time\": " + std::to_string(event->time) +
           ", \"pid\": " + std::to_string(static_cast<long>(event->pid)) +
           ", \"exit_status\": " + status + ", \"signal\": " + signal +
           ", \"how\": " + jsonString(event->how) +
           ", \"reason\": " + stringOrNull(!event->reason.empty(), event->reason) + "}";
}

// The run the kit sees of an item, or null when it sees none alive.
std::string runningJson(const platform::ItemRunState& runs) {
    if (!runs.running)
        return kNull;
    // The ISO text is 20 characters and fits; if gmtime_r fails, since stays "" and is written as
    // an empty string.
    char since[32] = "";
    std::time_t time = static_cast<std::time_t>(runs.run.since);
    struct tm utc;
    if (gmtime_r(&time, &utc) != nullptr)
        std::strftime(since, sizeof since, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return "{\"pid\": " + std::to_string(static_cast<long>(runs.run.pid)) +
           ", \"since\": " + jsonString(since) +
           ", \"restarts\": " + std::to_string(runs.run.restarts) + "}";
}

std::string itemJson(const ListedItem& item) {
    const bool hasPath = !item.path.empty();
    const char* entry = entryWord(item.entry);
    // hide is spliced in raw, since it already holds the JSON words true or false; name is tied to
    // the path, and entry_reason needs both an entry word and a non-empty reason.
    return "{\"index\": " + std::to_string(item.index) +
           ", \"path\": " + stringOrNull(hasPath, item.path) +
           ", \"name\": " + stringOrNull(hasPath, item.name) +
           ", \"hide\": " + (item.hide.empty() ? kNull : item.hide) +
           ", \"starts\": " + (item.starts ? "true" : "false") +
           ", \"reason\": " + stringOrNull(!item.starts, item.reason) +
           ", \"entry\": " + stringOrNull(entry != nullptr, entry != nullptr ? entry : "") +
           ", \"entry_file\": " + stringOrNull(hasEntryFile(item.entry), item.entryFile) +
           ", \"entry_reason\": " +
           stringOrNull(entry != nullptr && !item.entryReason.empty(), item.entryReason) +
           ", \"state\": " + jsonString(item.state) +
           ", \"detail\": " + stringOrNull(!item.detail.empty(), item.detail) +
           ", \"last_login\": " + lastLoginJson(item.lastLogin) +
           ", \"delay\": " + std::to_string(item.options.delay) +
           ", \"after_tray\": " + (item.options.afterTray ? "true" : "false") +
           ", \"keep_alive\": " + (item.options.keepAlive ? "true" : "false") +
           ", \"running\": " + runningJson(item.runs) +
           ", \"gave_up\": " + (item.runs.gaveUp ? "true" : "false") + "}";
}

} // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Reading bytes as unsigned keeps those of 0x80 and above out of the control test, so UTF-8
    // sequences pass through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string listJson(const Listing& listing) {
    // An empty list gives "[]" on one line rather than an opening and a closing bracket on two.
    if (listing.items.empty())
        return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < listing.items.size(); ++i)
        out += itemJson(listing.items[i]) + (i + 1 < listing.items.size() ? ",\n" : "\n");
    return out + "]\n";
}

} // namespace loginitems
