// Internal to the platform layer: the one way a target names the elements of
// a login item list (PlatformLoginItemService.h, loginItemMatches). The
// target's file is looked at once; after prepare(), the regular files of a
// folder that holds many of the elements are told apart by the inode
// numbers of one listing of that folder, so matching a long list costs far
// fewer than one stat(2) per element.
#ifndef LUMORA_PLATFORM_ITEM_MATCHER_H
#define LUMORA_PLATFORM_ITEM_MATCHER_H

#include <sys/types.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
namespace loginitems {

class ItemMatcher {
public:
    // `target` is an application name when `byName`, else a path.
    ItemMatcher(const std::string& target, bool byName);

    // Readies matching of `paths` (the elements about to be matched): each
    // folder that holds at least kListedFolder of them is listed once. A
    // listing is used only when the inode number it gives one of its regular
    // files is the one stat(2) gives.
    void prepare(const std::vector<std::string>& paths);

    // Whether the element whose path is `path` is one the target names: by
    // name, its application name equals the target exactly; by path, the
    // same text, or the same file (device and inode, links followed) when
    // both can be examined. An empty path is never named. A regular file
    // whose listed inode number differs from the target's is not the same
    // file; every other is looked at.
    bool matches(const std::string& path) const;

    const std::string& target() const { return target_; }
    bool byName() const { return byName_; }

    // How many elements of one folder make listing it cheaper than looking
    // at each.
    static constexpr size_t kListedFolder = 16;

private:
    struct Listing {
        std::unordered_map<std::string, ino_t> files; // regular files: name -> inode number
    };

    std::string target_;
    bool byName_;
    bool targetKnown_ = false; // the target's file could be examined
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::map<std::string, Listing> listed_; // usable listings, by folder
};

} // namespace loginitems
} // namespace platform

#endif
