// Paths as the file system sees them: how the kit compares the paths of
// login items, so that two texts naming one file count as one item.
//
// Guarantees:
// - absolutePath never resolves a symbolic link and never changes which file
//   a path names: its result names the same file as `path` did from the
//   current folder, or the same nothing when nothing is there.
// - sameFile follows links, as starting the item would.
// Both look at the file system at the moment of the call (stat(2), and
// getcwd(3) for a relative path), through the door to the kernel.
#ifndef LUMORA_PLATFORM_PATH_IDENTITY_H
#define LUMORA_PLATFORM_PATH_IDENTITY_H

#include <string>

namespace platform {

// `path` made absolute against the current folder, with "." parts, repeated
// slashes and a trailing slash dropped. ".." parts are resolved by the text
// (each drops the part before it) only when the result names the very file
// the path as written names (same device and inode): when a part before a
// ".." is a symbolic link, or nothing is at the path, the ".." parts are kept
// as they are. Empty when `path` is empty, or relative and the current
// folder cannot be found.
std::string absolutePath(const std::string& path);

// Whether the paths `a` and `b` name the same file: both exist and have the
// same device and inode (links followed). When either cannot be examined
// (missing, no permission), whether the two texts are equal.
bool sameFile(const std::string& a, const std::string& b);

} // namespace platform

#endif
