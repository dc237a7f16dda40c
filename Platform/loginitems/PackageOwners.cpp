#include "PackageOwners.h"

#include "AuditReading.h"

#include "../kernel/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {
namespace loginitems {

namespace {

// The largest list read; no package lists more.
constexpr size_t kMaxListBytes = 64 * 1024 * 1024;

// The other name of `path` on a merged /usr, or "".
std::string mergedAlias(const std::string& path) {
    for (const char* top : {"/lib/", "/lib64/", "/bin/", "/sbin/"}) {
        const std::string prefix = top, usr = "/usr" + prefix;
        if (path.compare(0, prefix.size(), prefix) == 0)
            return "/usr" + path;
        if (path.compare(0, usr.size(), usr) == 0)
            return path.substr(4);
    }
    return "";
}

// The package of a list file's name (name[:arch].list).
std::string packageOf(const std::string& listName) {
    std::string package = listName.substr(0, listName.size() < 5 ? 0 : listName.size() - 5);
    return package.substr(0, package.find(':'));
}

// The words of the base names of `paths` (cut at '.', '-', '_' and '@',
// in lower case, of three letters or more): what the packages that install
// them are usually named after.
std::vector<std::string> nameWords(const std::set<std::string>& paths) {
    std::vector<std::string> words;
    for (const std::string& path : paths) {
        std::string word;
        for (std::string::size_type i = path.rfind('/') + 1; i <= path.size(); ++i) {
            const char c = i < path.size() ? path[i] : '.';
            if (c == '.' || c == '-' || c == '_' || c == '@') {
                if (word.size() >= 3)
                    words.push_back(word);
                word.clear();
            } else {
                word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
        }
    }
    return words;
}

// How far apart `a` and `b` are, in seconds.
long long apart(const struct timespec& a, const struct timespec& b) {
    const long long seconds = static_cast<long long>(a.tv_sec) - static_cast<long long>(b.tv_sec);
    return seconds < 0 ? -seconds : seconds;
}

// The list files of `folder`, those of a package named like a file looked
// for first; `rest` is where the others begin.
std::vector<std::string> listsByName(AuditFolder& folder, const std::set<std::string>& paths,
                                     std::size_t& rest) {
    std::vector<std::string> lists;
    for (std::string& name : namesIn(folder))
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".list") == 0)
            lists.push_back(std::move(name));
    const std::vector<std::string> words = nameWords(paths);
    const auto others =
        std::stable_partition(lists.begin(), lists.end(), [&words](const std::string& name) {
            const std::string package = packageOf(name);
            for (const std::string& word : words)
                if (package.find(word) != std::string::npos)
                    return true;
            return false;
        });
    rest = static_cast<std::size_t>(others - lists.begin());
    return lists;
}

// Orders the lists of `lists` from `rest` on by how near in time each was
// written to when one of `paths` last changed: dpkg writes a package's list
// as it unpacks its files.
void sortByTime(std::vector<std::string>& lists, std::size_t rest,
                const std::set<std::string>& paths, const AuditFolder& folder) {
    std::vector<struct timespec> changes;
    for (const std::string& path : paths) {
        struct stat info;
        if (!kernel::lstat(path.c_str(), info))
            changes.push_back(info.st_ctim);
    }
    if (changes.empty())
        return;
    std::vector<std::pair<long long, std::string>> timed;
    for (std::size_t i = rest; i < lists.size(); ++i) {
        struct stat info;
        long long distance = std::numeric_limits<long long>::max();
        if (!kernel::fstatat(folder.fd.get(), lists[i].c_str(), info, AT_SYMLINK_NOFOLLOW))
            for (const struct timespec& change : changes)
                distance = std::min(distance, apart(info.st_mtim, change));
        timed.emplace_back(distance, std::move(lists[i]));
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = rest; i < lists.size(); ++i)
        lists[i] = std::move(timed[i - rest].second);
}

// The names looked for, each with the path it stands for, and the lengths
// they have: a line of another length is passed over unhashed, which is
// nearly every line of nearly every list.
class WantedNames {
public:
    explicit WantedNames(const std::set<std::string>& paths) {
        aliases_.reserve(paths.size());
        for (const std::string& path : paths) {
            want(path, path);
            aliases_.push_back(mergedAlias(path));
            if (!aliases_.back().empty())
                want(aliases_.back(), path);
        }
    }
    WantedNames(const WantedNames&) = delete;
    WantedNames& operator=(const WantedNames&) = delete;

    // The owners of the paths named in the list `text` of `package`.
    void findIn(const std::string& text, const std::string& package,
                std::map<std::string, std::string>& owners) const {
        const std::string_view all(text);
        std::string_view::size_type start = 0;
        while (start < all.size()) {
            std::string_view::size_type end = all.find('\n', start);
            if (end == std::string_view::npos)
                end = all.size();
            const std::string_view::size_type length = end - start;
            if (length < lengths_.size() && lengths_[length]) {
                auto found = names_.find(all.substr(start, length));
                if (found != names_.end())
                    owners.emplace(*found->second, package);
            }
            start = end + 1;
        }
    }

private:
    void want(std::string_view name, const std::string& path) {
        names_.emplace(name, &path);
        if (lengths_.size() <= name.size())
            lengths_.resize(name.size() + 1, false);
        lengths_[name.size()] = true;
    }
    std::unordered_map<std::string_view, const std::string*> names_;
    std::vector<std::string> aliases_; // never grows past its reserve: names_ points into it
    std::vector<bool> lengths_;
};

} // namespace

std::map<std::string, std::string> packagesOwning(const std::string& database,
                                                  const std::set<std::string>& paths) {
    std::map<std::string, std::string> owners;
    if (paths.empty() || database.empty())
        return owners;
    const WantedNames wanted(paths);
    AuditFolder folder = openAuditFolder(database, kernel::getuid());
    std::size_t rest = 0;
    std::vector<std::string> lists = listsByName(folder, paths, rest);
    std::string text;
    for (std::size_t i = 0; i < lists.size() && owners.size() < paths.size(); ++i) {
        // The lists named like no file are ordered only when they are reached.
        if (i == rest)
            sortByTime(lists, rest, paths, folder);
        struct stat info;
        if (!kernel::readWholeFileAt(folder.fd.get(), lists[i], kMaxListBytes, text, info))
            wanted.findIn(text, packageOf(lists[i]), owners);
    }
    return owners;
}

} // namespace loginitems
} // namespace platform
