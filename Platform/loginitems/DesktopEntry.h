// Internal to the platform layer: the freedesktop.org desktop entries that
// publish login items to the desktop's autostart folders, one entry's text at
// a time: its name, what it holds, and reading one back.
//
// An entry of the kit starts its item through the login session starter:
//     Exec="<starter>" --item <id>
//     TryExec=<starter>
// where <id> is the item's identity (itemId), so no item path and no
// environment ever reach an Exec line, and every path gets an entry whatever
// characters it holds. The starter's own path must be one every runner reads
// (starterRefusal). TryExec makes the desktop pass over the entries once the
// kit is uninstalled.
//
// Guarantees:
// - Rendering rewrites only the keys the kit owns (kitOwnsKey) in the
//   [Desktop Entry] group and keeps every other line of the file it is given
//   where it was, byte for byte: the user's keys, comments, other groups.
//   Rendering is a pure function of its inputs and rendering its own output
//   again gives the same bytes, so an unchanged entry needs no write.
// - Reading accepts any bytes (entries are written by users, desktops and
//   other programs) and decides as most runners do: leading blanks of a line
//   and blanks around "=" ignored, a CR before the line feed ignored, a
//   repeated [Desktop Entry] header continues the group, a repeated key takes
//   its last value, "Name[de]" is a key of its own. Text holding a NUL byte
//   is no entry.
// - Values are written with the string escapes of the desktop entry rules,
//   blanks at either end included, so every reader gets them back whole.
// - Every function here is pure: no file is read or written, no state is
//   kept, so any thread may call them. A text that cannot be read as an
//   entry gives false (parseEntry, splitExec) or is handed back unchanged
//   (withEntryKey); nothing else fails.
#ifndef LUMORA_PLATFORM_DESKTOP_ENTRY_H
#define LUMORA_PLATFORM_DESKTOP_ENTRY_H

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace loginitems {

// The kit's keys: the item's path, the list that published the entry, and
// the item's identity.
extern const char kPathKey[]; // X-Lumora-LoginItem
extern const char kListKey[]; // X-Lumora-LoginItemList
extern const char kIdKey[];   // X-Lumora-LoginItem-Id
// The desktops' switches: Hidden=true (every runner) and
// X-GNOME-Autostart-enabled=false (gnome-session alone).
extern const char kHiddenKey[];
extern const char kGnomeEnabledKey[];
// The starter's option that names the item to start.
extern const char kItemOption[]; // --item

// The identity of the item at `path`: the first 128 bits of the SHA-256 of
// its bytes, as 32 lowercase hexadecimal digits.
std::string itemId(const std::string& path);
// Whether `id` is itemId(path), without spelling the digest out: an `id`
// that is no item identity at all (16 bytes in lowercase hexadecimal) is
// answered without one.
bool isItemIdOf(const std::string& id, const std::string& path);

// login-item-<name>-<id>.desktop: <name> is the application name with every
// byte outside [A-Za-z0-9._-] made "_" and cut to 64 bytes ("item" when
// empty), <id> the item's identity. The same path gives the same name in
// every folder, so a user's file masks the entry for all users of a path.
std::string entryFileName(const std::string& path);

// The name the earlier version gave the entry of `path`: the same <name> and
// 8 hex digits of a 32-bit FNV-1a hash of the path. Only for finding the
// entries it left behind.
std::string legacyEntryFileName(const std::string& path);

// Why an entry cannot start items through the starter at `starter`, or ""
// when it can: a path that is not absolute, is not UTF-8, or holds a control
// character (every value is one line), "\" (dex keeps its escape; systemd's
// generator fails on it), "%" (systemd's generator looks for the program
// before undoing "%%"), or one of " ` $ (dex keeps their escapes). Spaces,
// "'" and "=" are read right inside the quotes by every runner tried.
std::string starterRefusal(const std::string& starter);

// Whether TryExec can name `starter`: not when it ends with a blank, which
// several runners trim from TryExec before skipping an entry whose program
// they cannot find.
bool starterFitsTryExec(const std::string& starter);

// One argument quoted for Exec, before the string escapes: in double quotes,
// with " ` $ \ escaped by a backslash and % doubled.
std::string quoteExecArgument(const std::string& argument);
// The arguments of an Exec value (string escapes already undone): quotes and
// their escapes undone, "%%" made "%", field codes kept as they are. False
// when a quote is left open.
bool splitExec(const std::string& exec, std::vector<std::string>& arguments);

// The string escapes of a desktop entry value: \ as \\, tab, line feed and
// carriage return as \t, \n, \r, and blanks at either end as \s (so that
// readers that trim values keep them). `value` holds no NUL.
std::string escapeValue(const std::string& value);
// A value with its string escapes (\s, \n, \t, \r, \\) undone; other
// backslashes are kept.
std::string unescapeValue(const std::string& raw);

// The lines of `text` that say something: without line ends (a carriage
// return before the line feed included), empty lines and "#" comments.
std::vector<std::string> meaningfulLines(const std::string& text);

// The keys of the [Desktop Entry] group of `bytes`, with the string escapes
// undone. False when the text has no such group, or holds a NUL byte.
bool parseEntry(const std::string& bytes, std::map<std::string, std::string>& keys);

// The keys the kit rewrites in its entries: Type, Name, Comment, Exec,
// TryExec, Terminal and every X-Lumora- key.
bool kitOwnsKey(const std::string& key);

// What an entry holds.
struct EntryContent {
    std::string path;    // the login item's path (no NUL)
    std::string list;    // "user" or "all users"
    std::string starter; // the starter's absolute path; starterRefusal accepts it
};

// The bytes of the entry for `content`, over `existing`, the bytes of the
// file it replaces ("" for a new one; text that parseEntry refuses counts as
// none). The kit's keys get their values, in place where they were, a key's
// repeats removed; the missing ones follow the group's last key; owned keys
// the kit no longer writes (TryExec for a starter ending with a blank, an
// unknown X-Lumora- key) go.
std::string renderEntry(const EntryContent& content, const std::string& existing = std::string());

// The bytes of `existing` with `key` of the [Desktop Entry] group set to
// `value` (escaped here), or removed when `value` is none, in the same way:
// for switching an entry off or on. Text that parseEntry refuses is given
// back as it is.
std::string withEntryKey(const std::string& existing, const std::string& key,
                         const std::optional<std::string>& value);

// How an entry is switched off. A switch counts in any spelling some runner
// obeys (case aside, blanks at the end aside): Hidden true, 1, yes or on;
// X-GNOME-Autostart-enabled false, 0, no or off.
struct EntrySwitches {
    bool hidden = false;   // by Hidden
    bool gnomeOff = false; // by X-GNOME-Autostart-enabled
    bool off() const { return hidden || gnomeOff; }
};
EntrySwitches switchesOf(const std::map<std::string, std::string>& keys);

// Which version of the kit wrote an entry, by its keys.
enum class EntryStyle {
    foreign, // no X-Lumora-LoginItem: not the kit's
    direct,  // the kit's, starting its item some other way than through the
             // starter with the item's identity: the earlier version's Exec
             // (the item itself, perhaps through env) or an edited one
    starter, // the kit's, Exec is "<program> --item <itemId of its path>"
};
EntryStyle entryStyle(const std::map<std::string, std::string>& keys);

} // namespace loginitems
} // namespace platform

#endif
