// Internal to the platform layer: the publication record, the file beside a
// login item list that keeps the list and its autostart entries in line:
// which entries the kit wrote into which folder, the marker of each folder,
// how items were switched off, the paths whose removal is under way, and the
// last failure to publish.
//
// Guarantees:
// - The file format is stable: files written by earlier versions read back
//   (their lines of an unmarked folder and their switch lines included), and
//   the words of a stored switch (storedSwitchWord) never change.
// - Reading accepts any bytes: unknown or malformed lines are ignored, so a
//   damaged record only forgets, never invents a switch.
// - Rendering a record and reading it back gives an equal record.
// - A switch is remembered per path, the newest last; boundSwitches keeps
//   those of listed paths and the last kRememberedSwitches others.
// - A record read for some paths only (ItemPaths) holds every marker and the
//   problem, and of the lines that name an item only those naming one of
//   them: it answers for those items alone and is never written back.
// - Parsing, rendering and the edits are pure; only readPublicationRecord and
//   writePublicationRecord touch the file. No call keeps state: any thread may
//   call them on records of its own.
#ifndef LUMORA_PLATFORM_PUBLICATION_RECORD_H
#define LUMORA_PLATFORM_PUBLICATION_RECORD_H

#include "../kernel/Kernel.h"
#include "PlatformAutostart.h"

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform {
namespace loginitems {

constexpr size_t kRememberedSwitches = 64;

struct PublicationRecord {
    std::map<std::string, std::string> markers; // folder -> identity of the kit's marker there
    // folder -> (entry file name -> item path): the entries the kit wrote
    std::map<std::string, std::map<std::string, std::string>> published;
    std::map<std::string, PlatformEntrySwitch> off; // path -> how it was switched off
    std::vector<std::string> offOrder;              // paths of `off`, oldest first
    std::set<std::string> withdrawn;                // paths whose removal is under way
    std::string problem;                            // the last failure to publish
    bool operator==(const PublicationRecord& o) const {
        return markers == o.markers && published == o.published && off == o.off &&
               withdrawn == o.withdrawn && problem == o.problem;
    }
    bool operator!=(const PublicationRecord& o) const { return !(*this == o); }
    // Whether nothing is left to remember (the file is then removed).
    bool empty() const {
        return published.empty() && off.empty() && withdrawn.empty() && problem.empty() &&
               markers.empty();
    }
};

// Item paths to read a record for; std::less<> finds a path by a view of it.
using ItemPaths = std::set<std::string, std::less<>>;

// The record held by the bytes of a record file (unknown lines are ignored);
// with `only`, the part of it that the paths `only` holds decide.
PublicationRecord parsePublicationRecord(const std::string& bytes, const ItemPaths* only = nullptr);
// The bytes of the file of `record`.
std::string renderPublicationRecord(const PublicationRecord& record);

// The stored file's word for a switch: "hidden", "gnome", "deleted",
// "loginitems" ("none" for the others, which are never stored). Not the words
// of a status: these are the file format's and never change.
const char* storedSwitchWord(PlatformEntrySwitch how);

// Remembers how `path` was switched off, as the newest switch; `none` (and
// `mask`, which the user's own file keeps) forgets it.
void rememberSwitch(PublicationRecord& record, const std::string& path, PlatformEntrySwitch how);

// Keeps the switches of the `listed` paths, and of the last
// kRememberedSwitches others.
void boundSwitches(PublicationRecord& record, const std::set<std::string>& listed);

// The record in the file at `path` (with `only`, the part of it for those
// paths); an empty one when it is missing or cannot be read.
PublicationRecord readPublicationRecord(const std::string& path, const ItemPaths* only = nullptr);

// Makes the file at `path` hold `after`, given that it holds `before`:
// nothing when they are equal, the file removed when `after` is empty, else
// replaced (flushed: what follows relies on it) with `mode`. Returns the
// failed call, empty on success.
kernel::Error writePublicationRecord(const std::string& path, mode_t mode,
                                     const PublicationRecord& before,
                                     const PublicationRecord& after);

} // namespace loginitems
} // namespace platform

#endif
