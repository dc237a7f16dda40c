// Internal to the platform layer: the one rule that keeps a program from
// writing into another user's folders. Root running with a user's HOME or
// XDG_* variables (what sudo -E or su without "-" leave) would otherwise make
// that user's list, entries or records root's, which the user can then
// neither read nor change.
//
// Guarantees:
// - A write into `folder` is the effective user's business when the folder,
//   or the nearest folder above it that exists (where the missing ones would
//   be made), is owned by the effective user or by root; otherwise it
//   belongs to another user, and nothing may be written or made there.
// - Links on the way are followed: what counts is the folder a write would
//   land in.
// - Every call goes through the door to the kernel and may be made from
//   several threads.
#ifndef LUMORA_PLATFORM_FOREIGN_FOLDER_H
#define LUMORA_PLATFORM_FOREIGN_FOLDER_H

#include <string>

namespace platform {
namespace files {

// Whether `folder` (absolute) belongs to another user by the rule above;
// then `why` (may be null) gets "<the folder> belongs to another user (user
// N)". False when the folder cannot be looked at: the write then fails on
// its own.
bool foreignFolder(const std::string& folder, std::string* why);

} // namespace files
} // namespace platform

#endif
