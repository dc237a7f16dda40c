// Internal to the platform layer: the drop-in that makes systemd's user
// manager restart a keep-alive item itself, under the same policy the kit
// follows outside systemd (PlatformRestartPolicy.h).
//
// systemd's autostart generator turns each published entry into a unit of
// its own (GeneratedUnit.h) that is never restarted. For an item kept alive,
// the kit writes <unit folder>/<unit name>.d/<kRestartDropInName> beside the
// entry; its text is restartDropInText().
//
// Guarantees:
// - Only the kit's drop-in is written over or removed: a regular file (never
//   a link, never through a linked <unit name>.d folder) that the list's
//   owner owns and that holds exactly restartDropInText(). Any other file of
//   that name is left alone, and the calls say so.
// - A write replaces the whole file (FileSystem.h, replaceFile).
// - The caller holds the list's lock, as for the entry the drop-in goes
//   with; nothing is kept between calls, so any thread may call them.
#ifndef LUMORA_PLATFORM_RESTART_DROP_IN_H
#define LUMORA_PLATFORM_RESTART_DROP_IN_H

#include "PublicationPlace.h"

#include <string>

namespace platform {
namespace loginitems {

// The drop-in's file name: "lumora-keep-alive.conf".
extern const char kRestartDropInName[];

// What the kit's drop-in holds: restarts on failure at least
// kRestartSpacingSeconds apart, given up after kRestartEndsLimit starts
// within kRestartWindowSeconds.
std::string restartDropInText();

// The drop-in's path for the entry file `entryName` (login-item-....desktop)
// of `place`; empty when the place has no unit folder.
std::string restartDropInPath(const PublicationPlace& place, const std::string& entryName);

// Makes sure the kit's drop-in for `entryName` is there. "" when it is; else
// why not, in words (a file not the kit's holds its name, or it cannot be
// written).
std::string writeRestartDropIn(const PublicationPlace& place, const std::string& entryName);

// Makes sure no drop-in of the kit is there for `entryName`, and removes its
// folder when that leaves it empty. "" when none is left; else why one is
// (a file not the kit's holds its name, or it cannot be removed).
std::string removeRestartDropIn(const PublicationPlace& place, const std::string& entryName);

} // namespace loginitems
} // namespace platform

#endif
