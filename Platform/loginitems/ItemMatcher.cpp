// Which elements of a list a target names (ItemMatcher.h).
#include "ItemMatcher.h"

#include "../kernel/Kernel.h"
#include "PlatformLoginItemService.h"

#include <dirent.h>
#include <sys/stat.h>

namespace platform {
namespace loginitems {

namespace {

// The folder and name of `path`; false when it has no folder part or its
// name is not a plain one ("", "." or "..").
bool split(const std::string& path, std::string& folder, std::string& name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    name = path.substr(slash + 1);
    folder = slash == 0 ? "/" : path.substr(0, slash);
    return !name.empty() && name != "." && name != "..";
}

// The regular files of `folder` with the inode numbers its listing gives;
// false when it cannot be listed, or when a stat(2) of its first regular
// file does not give the listed number (a file system whose listing numbers
// are not the files' own).
bool listRegularFiles(const std::string& folder, std::unordered_map<std::string, ino_t>& files) {
    kernel::Result<DIR*> dir = kernel::opendir(folder.c_str());
    if (!dir.ok())
        return false;
    bool complete = true;
    for (;;) {
        kernel::Result<struct dirent*> entry = kernel::readdir(dir.value);
        if (!entry.ok())
            complete = false;
        if (!entry.ok() || entry.value == nullptr)
            break;
        if (entry.value->d_type == DT_REG)
            files.emplace(entry.value->d_name, entry.value->d_ino);
    }
    kernel::closedir(dir.value);
    if (!complete || files.empty())
        return false;
    const auto& probe = *files.begin();
    struct stat info;
    return !kernel::lstat((folder + "/" + probe.first).c_str(), info) && S_ISREG(info.st_mode) &&
           info.st_ino == probe.second;
}

} // namespace

ItemMatcher::ItemMatcher(const std::string& target, bool byName)
    : target_(target), byName_(byName) {
    struct stat info;
    if (!byName_ && !target_.empty() && !kernel::stat(target_.c_str(), info)) {
        targetKnown_ = true;
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
}

void ItemMatcher::prepare(const std::vector<std::string>& paths) {
    if (!targetKnown_ || paths.size() < kListedFolder)
        return;
    std::map<std::string, size_t> held;
    std::string folder, name;
    for (const std::string& path : paths)
        if (path != target_ && split(path, folder, name))
            ++held[folder];
    for (const auto& entry : held) {
        if (entry.second < kListedFolder || listed_.count(entry.first) != 0)
            continue;
        Listing listing;
        if (listRegularFiles(entry.first, listing.files))
            listed_.emplace(entry.first, std::move(listing));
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
    if (!targetKnown_)
        return false;
    std::string folder, name;
    if (split(path, folder, name)) {
        auto listing = listed_.find(folder);
        if (listing != listed_.end()) {
            auto file = listing->second.files.find(name);
            if (file != listing->second.files.end() && file->second != inode_)
                return false;
        }
    }
    struct stat info;
    if (kernel::stat(path.c_str(), info))
        return false;
    return info.st_dev == device_ && info.st_ino == inode_;
}

} // namespace loginitems

bool loginItemMatches(const std::string& path, const std::string& target, bool byName) {
    return loginitems::ItemMatcher(target, byName).matches(path);
}

} // namespace platform
