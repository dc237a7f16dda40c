// Paths as the file system sees them: absolute, tidied text, and whether two
// paths name one file. Every system call goes through the door to the
// kernel.
#include "PlatformPathIdentity.h"

#include "../kernel/Kernel.h"
#include "Paths.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace platform {

namespace {

// The non-empty parts of `path` other than ".", in order.
std::vector<std::string> partsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string pathOf(const std::vector<std::string>& parts) {
    std::string path = "/";
    for (const std::string& part : parts)
        path = paths::join(path, part);
    return path;
}

// The device and inode of what `path` names, links followed.
bool identityOf(const std::string& path, dev_t& device, ino_t& inode) {
    struct stat st;
    if (kernel::stat(path.c_str(), st))
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

} // namespace

std::string absolutePath(const std::string& path) {
    if (path.empty())
        return std::string();
    std::string whole = path;
    if (path[0] != '/') {
        kernel::Result<std::string> here = kernel::currentFolder();
        if (!here.ok() || here.value.empty() || here.value[0] != '/')
            return std::string();
        whole = here.value + "/" + path;
    }
    const std::vector<std::string> written = partsOf(whole);
    std::vector<std::string> resolved;
    bool climbs = false;
    for (const std::string& part : written) {
        if (part != "..") {
            resolved.push_back(part);
            continue;
        }
        climbs = true;
        if (!resolved.empty())
            resolved.pop_back();
    }
    const std::string kept = pathOf(written);
    if (!climbs)
        return kept;
    // "a/link/.." is the folder holding the link's target, not "a": the text
    // may drop a ".." only when the kernel agrees.
    const std::string shortened = pathOf(resolved);
    return sameFile(kept, shortened) ? shortened : kept;
}

bool sameFile(const std::string& a, const std::string& b) {
    dev_t deviceA = 0, deviceB = 0;
    ino_t inodeA = 0, inodeB = 0;
    if (identityOf(a, deviceA, inodeA) && identityOf(b, deviceB, inodeB))
        return deviceA == deviceB && inodeA == inodeB;
    return a == b;
}

} // namespace platform
