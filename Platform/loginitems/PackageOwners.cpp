#include "PackageOwners.h"

#include "AuditReading.h"

#include "../kernel/WholeFile.h"

#include <unistd.h>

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
    std::string package = listName.substr(0, listName.size() - 5);
    return package.substr(0, package.find(':'));
}

} // namespace

std::map<std::string, std::string> packagesOwning(const std::string& database,
                                                  const std::set<std::string>& paths) {
    std::map<std::string, std::string> owners;
    // Each name looked for, with the path it stands for.
    std::map<std::string, std::string> wanted;
    for (const std::string& path : paths) {
        wanted.emplace(path, path);
        const std::string alias = mergedAlias(path);
        if (!alias.empty())
            wanted.emplace(alias, path);
    }
    if (wanted.empty() || database.empty())
        return owners;
    AuditFolder folder = openAuditFolder(database, kernel::getuid());
    for (const std::string& name : namesIn(folder)) {
        if (owners.size() == paths.size())
            break;
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".list") != 0)
            continue;
        std::string text;
        struct stat info;
        if (kernel::readWholeFileAt(folder.fd.get(), name, kMaxListBytes, text, info))
            continue;
        std::string::size_type start = 0;
        while (start < text.size()) {
            std::string::size_type end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            auto found = wanted.find(text.substr(start, end - start));
            if (found != wanted.end())
                owners.emplace(found->second, packageOf(name));
            start = end + 1;
        }
    }
    return owners;
}

} // namespace loginitems
} // namespace platform
