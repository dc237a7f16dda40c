// The paths a login item list can keep and those it cannot, one row each
// with its reason: the table every caller that registers a path (the
// library's RegisterLoginItem, `loginitems add`, the login-item service)
// checks against the same rule, so they accept and refuse the same paths.
// Every path is absolute except where the row says otherwise, and none
// names anything that exists.
#ifndef LUMORA_TEST_STORABLE_PATH_ROWS_H
#define LUMORA_TEST_STORABLE_PATH_ROWS_H

#include <string>
#include <vector>

namespace storable_paths {

struct Row {
    std::string path;
    bool storable;
    const char* why;
};

// `folder` is an absolute folder the rows' paths lie in (a test's own).
inline std::vector<Row> rows(const std::string& folder) {
    const std::string base = folder + "/";
    // Padded with folder names of at most 200 bytes, so that only the
    // store's limit (never the file system's name limit) decides.
    auto ofLength = [&](size_t length) {
        std::string path = base;
        while (path.size() < length) {
            size_t part = std::min<size_t>(200, length - path.size());
            path += std::string(part, 'd');
            if (path.size() < length)
                path += "/";
        }
        if (path.back() == '/')
            path.back() = 'e';
        return path;
    };
    return {
        {base + "App", true, "a plain absolute path"},
        {ofLength(1024), true, "1,024 bytes: the longest the store reports back"},
        {ofLength(1025), false, "1,025 bytes: longer than the store reports back"},
        {ofLength(1010), true, "1,010 bytes: within the store's limit, beyond the old tool's"},
        {base + "tab\there", true, "a tab is kept by a property-list file"},
        {base + "line\nfeed", true, "a line feed is kept"},
        {base + "carriage\rreturn", true, "a carriage return is kept"},
        {base + "bell\x07", false, "another control character is refused"},
        {base + "escape\x1b", false, "ESC is refused"},
        {base + "del\x7f", false, "DEL is refused"},
        {base + "caf\xc3\xa9", false, "a byte outside ASCII is refused"},
        {base + "high\xff", false, "a lone byte above 0x7F is refused"},
        {base + "spaces and 'quotes' $(x)", true, "shell characters are plain bytes"},
    };
}

} // namespace storable_paths

#endif
