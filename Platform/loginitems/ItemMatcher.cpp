// Which elements of a list a target names (ItemMatcher.h).
#include "ItemMatcher.h"

#include "../kernel/Kernel.h"
#include "PlatformLoginItemService.h"

#include <sys/stat.h>

namespace platform {
namespace loginitems {

ItemMatcher::ItemMatcher(const std::string& target, bool byName)
    : target_(target), byName_(byName) {
    struct stat info;
    if (!byName_ && !target_.empty() && !kernel::stat(target_.c_str(), info)) {
        targetKnown_ = true;
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
}

bool ItemMatcher::matches(const std::string& path) const {
    if (path.empty())
        return false;
    if (byName_)
        return applicationName(path) == target_;
    if (path == target_)
        return true;
    // As sameFile: two texts name one file only when both can be examined.
    struct stat info;
    if (!targetKnown_ || kernel::stat(path.c_str(), info))
        return false;
    return info.st_dev == device_ && info.st_ino == inode_;
}

} // namespace loginitems

bool loginItemMatches(const std::string& path, const std::string& target, bool byName) {
    return loginitems::ItemMatcher(target, byName).matches(path);
}

} // namespace platform
