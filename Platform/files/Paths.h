// Absolute paths as strings: the one place the layer splits and joins them.
//
// The paths handled here are absolute and normalised: they start with "/",
// have no trailing "/" except the root itself, and no "." or ".." parts.
#ifndef LUMORA_PLATFORM_PATHS_H
#define LUMORA_PLATFORM_PATHS_H

#include <string>
#include <string_view>

namespace platform {
namespace paths {

// The folder holding `path`; "/" for the root and its direct children.
inline std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The last part of `path`; "/" for the root itself.
inline std::string lastComponentOf(const std::string& path) {
    return path == "/" ? path : path.substr(path.rfind('/') + 1);
}

// The last non-empty "/"-separated field of any path, absolute or not, as a
// login item's application name is read: "" for "/" alone or an empty path,
// and a trailing "/" gives no empty field ("/a/b/" is "b").
inline std::string lastNameOf(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return std::string();
    std::size_t start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

// `name` inside `folder`, without a doubled "/" under the root.
inline std::string join(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path = folder;
    if (path != "/")
        path += '/';
    path.append(name.data(), name.size());
    return path;
}

// Whether `path` is `top` or lies below it (both absolute, as written:
// nothing is resolved). Every path is at or below "/".
inline bool isAtOrBelow(const std::string& path, const std::string& top) {
    if (top == "/")
        return true;
    return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
                           path[top.size()] == '/');
}

} // namespace paths
} // namespace platform

#endif
