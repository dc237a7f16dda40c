// Reading a whole regular file through the door to the kernel, the one way
// the layer reads a file (preference files, bundles' Info.plist, the machine
// identifier).
//
// Guarantees: only a regular file is read, never a FIFO or device (the open
// does not wait on one); the file is read to its size at open time and must
// then be at its end, so a file that grew or shrank while being read is
// refused rather than handed out torn; nothing is returned for a file larger
// than the limit.
#ifndef LUMORA_PLATFORM_WHOLE_FILE_H
#define LUMORA_PLATFORM_WHOLE_FILE_H

#include "Kernel.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace platform {
namespace kernel {

enum class Links { Follow, Refuse };

// Reads the file at `path` into `bytes` and its status at the time of
// reading into `info`. With Links::Refuse a symbolic link at the path is not
// followed and the open fails with ELOOP. Fails with the failed call's Error
// (kernel::isMissing for nothing at the path), with {"fstat", EINVAL} for
// anything but a regular file, {"fstat", EFBIG} for a file larger than
// `limit`, and {"read", EIO} for a file whose size changed while it was read.
Error readWholeFile(const std::string& path, Links links, size_t limit, std::string& bytes,
                    struct stat& info);
// The same for the file `name` of the folder open as `dirFd`, never through
// a symbolic link (ELOOP), so a link planted in the folder cannot lead out
// of it.
Error readWholeFileAt(int dirFd, const std::string& name, size_t limit, std::string& bytes,
                      struct stat& info);

} // namespace kernel
} // namespace platform

#endif
