// Whole-file reading over the door to the kernel.
#include "WholeFile.h"

#include <fcntl.h>

namespace platform {
namespace kernel {

namespace {

// Reads the open file `opened` (closed here) as readWholeFile does.
Error readOpened(int opened, size_t limit, std::string& bytes, struct stat& info) {
    Descriptor file(opened);
    if (Error e = fstat(file.get(), info))
        return e;
    if (!S_ISREG(info.st_mode))
        return Error{"fstat", EINVAL};
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit)
        return Error{"fstat", EFBIG};
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        Result<size_t> n = read(file.get(), &bytes[done], bytes.size() - done);
        if (!n.ok())
            return n.error;
        if (n.value == 0)
            return Error{"read", EIO}; // shrank while being read
        done += n.value;
    }
    // A file that grew while being read is refused as well.
    char extra;
    Result<size_t> n = read(file.get(), &extra, 1);
    if (!n.ok())
        return n.error;
    if (n.value != 0)
        return Error{"read", EIO};
    return Error{};
}

// O_NONBLOCK: a FIFO planted at the path does not hold up the open; it is
// refused as not a regular file.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

} // namespace

Error readWholeFile(const std::string& path, Links links, size_t limit, std::string& bytes,
                    struct stat& info) {
    int flags = kReadFlags;
    if (links == Links::Refuse)
        flags |= O_NOFOLLOW;
    Result<int> opened = open(path.c_str(), flags);
    if (!opened.ok())
        return opened.error;
    return readOpened(opened.value, limit, bytes, info);
}

Error readWholeFileAt(int dirFd, const std::string& name, size_t limit, std::string& bytes,
                      struct stat& info) {
    Result<int> opened = openat(dirFd, name.c_str(), kReadFlags | O_NOFOLLOW);
    if (!opened.ok())
        return opened.error;
    return readOpened(opened.value, limit, bytes, info);
}

} // namespace kernel
} // namespace platform
