// Internal to the platform layer: the freedesktop.org desktop entries that
// publish login items to the desktop's autostart folders.
//
// An entry written here is a [Desktop Entry] group of type Application whose
// Exec runs the item's executable directly (through /usr/bin/env with
// LOGIN_ITEM_HIDDEN=1 for a hidden item), quoted as the Desktop Entry rules
// require: each argument in double quotes with ", `, $ and \ escaped by a
// backslash and % doubled, then the string escapes over the whole value.
// Its file name is stable for a path (the application name and 8 hex digits
// of a hash of the path), and two keys of the kit's own mark it: the item's
// path and the list it was published from. Rendering is a pure function of
// its inputs, so an unchanged item gives the same bytes and needs no write.
#ifndef LUMORA_PLATFORM_DESKTOP_ENTRY_H
#define LUMORA_PLATFORM_DESKTOP_ENTRY_H

#include <map>
#include <string>
#include <vector>

namespace platform {
namespace loginitems {

// The kit's keys: the item's path, and which list published the entry.
extern const char kPathKey[];
extern const char kListKey[];
extern const char kIdKey[];
// The desktops' switches: Hidden=true (every desktop, dex, systemd) and
// X-GNOME-Autostart-enabled=false (GNOME's startup settings).
extern const char kHiddenKey[];
extern const char kGnomeEnabledKey[];

// The identity of the entry of `path`: 32 hex digits of a hash of the
// whole path. loginwindow-start --item finds the item by it.
std::string entryId(const std::string& path);

// login-item-<name>-<identity>.desktop: <name> is the application name with
// every byte outside [A-Za-z0-9._-] made "_" and cut to 64 bytes. The same
// path has the same name in every folder, so a user's file of that name
// masks an entry of all users.
std::string entryFileName(const std::string& path);

// The name an earlier version gave the entry of `path` (8 hex digits of a
// 32-bit FNV-1a hash), to find and replace such entries.
std::string legacyEntryFileName(const std::string& path);

// Whether an entry of the kit with these keys was written by an earlier
// version: its Exec starts the item directly, not through the kit.
bool isLegacyEntry(const std::map<std::string, std::string>& keys);

// One argument quoted for Exec, before the string escapes.
std::string quoteExecArgument(const std::string& argument);
// The string escapes of a desktop entry value: \ as \\, tab, line feed and
// carriage return as \t, \n, \r.
std::string escapeValue(const std::string& value);

// What an entry holds.
struct EntryContent {
    std::string path;    // the login item's path
    std::string list;    // "user" or "all users"
    std::string starter; // the absolute path of loginwindow-start, which Exec runs
};

// Why no entry can start the item through `content.starter`, or "".
std::string entryRefusal(const EntryContent& content);

// The bytes of the entry file: the kit's keys, then every other line of
// `existing` (the entry being replaced, or ""), in order.
std::string renderEntry(const EntryContent& content, const std::string& existing);

// `bytes` with `key` of the [Desktop Entry] group set to `value` (removed
// when empty).
std::string withKey(const std::string& bytes, const std::string& key, const std::string& value);
// The smallest text carrying a switch off (Hidden=true, or the GNOME key).
std::string switchedOffText(bool gnome);
// `bytes` switched off with Hidden=true, or switched on (Hidden removed, the
// GNOME key made true).
std::string setHidden(const std::string& bytes);
std::string switchedOn(const std::string& bytes);

// A value with its string escapes (\s, \n, \t, \r, \\) undone; other
// backslashes are kept.
std::string unescapeValue(const std::string& raw);

// The lines of `text` that say something: without line ends (a carriage
// return before the line feed included), empty lines and "#" comments.
std::vector<std::string> meaningfulLines(const std::string& text);

// The keys of the [Desktop Entry] group of `bytes`, with the string escapes
// undone. False when the text has no such group.
bool parseEntry(const std::string& bytes, std::map<std::string, std::string>& keys);


} // namespace loginitems
} // namespace platform

#endif
