// Internal to the platform layer: what identifies one version of a file, so
// that a reader can tell whether what it read is still what is on disk.
#ifndef LUMORA_PLATFORM_FILE_IDENTITY_H
#define LUMORA_PLATFORM_FILE_IDENTITY_H

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {
namespace files {

// What identifies one version of a file: a file replaced by rename has a new
// inode; one changed in place has new times (and usually size).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0, modifiedNanoseconds = 0;
    long long changedSeconds = 0, changedNanoseconds = 0;
    bool operator==(const FileIdentity& other) const;
};

// The identity of the item that `info` (from stat(2)) describes.
FileIdentity identityOf(const struct stat& info);

} // namespace files
} // namespace platform

#endif
