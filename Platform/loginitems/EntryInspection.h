// Internal to the platform layer: one file of an autostart folder, read to
// tell whether it is an entry of the kit and how it is switched.
//
// Guarantees:
// - A file counts as the kit's entry of a list only when it is a regular file
//   of at most kMaxEntryBytes holding the path key and the list key with that
//   list. Anything else (a link, a larger file, one that cannot be read, one
//   of another list) is Foreign, and the kit never writes or removes it.
// - removeKitEntry removes a file only after reading it again right before,
//   and only when it is the kit's; removeMask only a regular file that
//   switches an entry off. No call keeps state: any thread may call
//   them.
#ifndef LUMORA_PLATFORM_ENTRY_INSPECTION_H
#define LUMORA_PLATFORM_ENTRY_INSPECTION_H

#include "PlatformAutostart.h"

#include <map>
#include <string>

namespace platform {
namespace loginitems {

// Entries are small; anything larger is not one the kit wrote.
constexpr size_t kMaxEntryBytes = 64 * 1024;

// A file of an autostart folder as read.
struct InspectedEntry {
    enum Kind { Absent, Kit, Foreign } kind = Absent;
    std::string bytes;                       // what it holds (Kit, Foreign when readable)
    std::map<std::string, std::string> keys; // its [Desktop Entry] keys, when it has them
    // Whether it is the kit's entry for the item at `path`.
    bool isKitEntryOf(const std::string& path) const;
    // The item path it is the kit's entry for ("" when not the kit's).
    std::string kitPath() const;
};

// Reads the file `name` of `folder`: Kit when it is the kit's entry of the
// list `list` (for any path).
InspectedEntry inspectEntry(const std::string& folder, const std::string& list,
                            const std::string& name);

// How the keys of an entry switch it off: hidden (Hidden) before gnomeKey
// (X-GNOME-Autostart-enabled), or none.
PlatformEntrySwitch entrySwitchOf(const std::map<std::string, std::string>& keys);

// Whether `file`, the current user's own file of the name of an entry of all
// users, switches that entry off for this user (the standard way: a copy, or
// any file, with Hidden=true or X-GNOME-Autostart-enabled=false).
bool isMask(const InspectedEntry& file);

// Removes the current user's file `name` of `folder` when it is a mask
// (isMask) and a regular file. True when no mask is left by that name;
// false, with `why` ("cannot ..."), when it cannot be removed or examined.
bool removeMask(const std::string& folder, const std::string& list, const std::string& name,
                std::string* why);

// Removes the file `name` of `folder` when it is the kit's entry of `list`
// for `path` (for any path when `path` is empty). True when no such entry is
// left; false when it could not be removed or its file cannot be examined
// (it may be the kit's).
bool removeKitEntry(const std::string& folder, const std::string& list, const std::string& name,
                    const std::string& path);

} // namespace loginitems
} // namespace platform

#endif
