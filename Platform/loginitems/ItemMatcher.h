// Internal to the platform layer: the one way a target names the elements of
// a login item list (PlatformLoginItemService.h, loginItemMatches). The
// target's file is looked at once, so matching a long list costs one stat(2)
// per element at most.
#ifndef LUMORA_PLATFORM_ITEM_MATCHER_H
#define LUMORA_PLATFORM_ITEM_MATCHER_H

#include <sys/types.h>

#include <string>

namespace platform {
namespace loginitems {

class ItemMatcher {
public:
    // `target` is an application name when `byName`, else a path.
    ItemMatcher(const std::string& target, bool byName);

    // Whether the element whose path is `path` is one the target names: by
    // name, its application name equals the target exactly; by path, the
    // same text, or the same file (device and inode, links followed) when
    // both can be examined. An empty path is never named.
    bool matches(const std::string& path) const;

    const std::string& target() const { return target_; }
    bool byName() const { return byName_; }

private:
    std::string target_;
    bool byName_;
    bool targetKnown_ = false; // the target's file could be examined
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace loginitems
} // namespace platform

#endif
