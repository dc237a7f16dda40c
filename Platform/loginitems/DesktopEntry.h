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
// The desktops' switches: Hidden=true (every desktop, dex, systemd) and
// X-GNOME-Autostart-enabled=false (GNOME's startup settings).
extern const char kHiddenKey[];
extern const char kGnomeEnabledKey[];

// login-item-<name>-<8 hex>.desktop: <name> is the application name with
// every byte outside [A-Za-z0-9._-] made "_" and cut to 64 bytes, and the
// hex digits a 32-bit FNV-1a hash of the whole path. Stable across versions:
// the name is how a rewrite finds the entry the user switched off.
std::string entryFileName(const std::string& path);

// Why `executable` cannot be started through an entry's Exec, or "" when it
// can: "=" (forbidden in an Exec program, and read by env as an assignment),
// control characters (an Exec value is one line for every reader), and the
// characters that systemd's autostart generator turns into a unit systemd
// refuses to start: " ' \ $ ` (it keeps their escapes, or calls them
// special characters) and % (it looks for the program before undoing "%%").
// dex mishandles the same characters inside quotes. An item refused here
// starts through the login session starter instead.
std::string execRefusal(const std::string& executable);

// One argument quoted for Exec, before the string escapes.
std::string quoteExecArgument(const std::string& argument);
// The string escapes of a desktop entry value: \ as \\, tab, line feed and
// carriage return as \t, \n, \r.
std::string escapeValue(const std::string& value);

// What an entry holds.
struct EntryContent {
    std::string path;       // the login item's path
    std::string executable; // what starting it runs
    bool hide = false;      // LOGIN_ITEM_HIDDEN=1 in its environment
    std::string list;       // "user" or "all users"
    // The desktop's switches found in the entry being replaced, kept as they
    // were ("" when the key was absent).
    std::string hidden;
    std::string gnomeEnabled;
};

// The bytes of the entry file.
std::string renderEntry(const EntryContent& content);

// A value with its string escapes (\s, \n, \t, \r, \\) undone; other
// backslashes are kept.
std::string unescapeValue(const std::string& raw);

// The lines of `text` that say something: without line ends (a carriage
// return before the line feed included), empty lines and "#" comments.
std::vector<std::string> meaningfulLines(const std::string& text);

// The keys of the [Desktop Entry] group of `bytes`, with the string escapes
// undone. False when the text has no such group.
bool parseEntry(const std::string& bytes, std::map<std::string, std::string>& keys);

// Whether an entry with these keys is switched off by the user.
bool switchedOff(const std::map<std::string, std::string>& keys);

} // namespace loginitems
} // namespace platform

#endif
