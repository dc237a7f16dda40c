// Desktop entries of login items: file names, Exec quoting, rendering and
// reading.
#include "DesktopEntry.h"

#include "PlatformLoginItems.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace platform {
namespace loginitems {

const char kPathKey[] = "X-Lumora-LoginItem";
const char kListKey[] = "X-Lumora-LoginItemList";
const char kIdKey[] = "X-Lumora-LoginItem-Id";
const char kHiddenKey[] = "Hidden";
const char kGnomeEnabledKey[] = "X-GNOME-Autostart-enabled";

namespace {

const char kGroup[] = "[Desktop Entry]";

} // namespace

namespace {

std::string plainName(const std::string& path) {
    std::string name;
    for (unsigned char c : applicationName(path)) {
        if (name.size() == 64)
            break;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        name += plain ? static_cast<char>(c) : '_';
    }
    return name.empty() ? std::string("item") : name;
}

} // namespace

std::string entryId(const std::string& path) {
    // Two 64-bit FNV-1a hashes of the path with different bases.
    std::uint64_t first = 14695981039346656037ull, second = 0x84222325cbf29ce4ull;
    for (unsigned char c : path) {
        first = (first ^ c) * 1099511628211ull;
        second = (second ^ c) * 1099511628211ull;
        second ^= second >> 29;
    }
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(second));
    return hex;
}

std::string entryFileName(const std::string& path) {
    return "login-item-" + plainName(path) + "-" + entryId(path) + ".desktop";
}

std::string legacyEntryFileName(const std::string& path) {
    std::string name = plainName(path);
    std::uint32_t hash = 2166136261u; // FNV-1a, 32 bits
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return "login-item-" + name + "-" + hex + ".desktop";
}

std::string quoteExecArgument(const std::string& argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        else if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

std::string escapeValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// Whether `line` sets one of the keys the kit owns in its entries.
bool kitOwned(const std::string& line) {
    static const char* const owned[] = {"Type",     "Name",         "Comment",  "Exec",
                                        "TryExec",  "Terminal",     kPathKey,   kListKey,
                                        kIdKey};
    size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ')
        key.pop_back();
    for (const char* name : owned)
        if (key == name)
            return true;
    return false;
}

// The lines of `text`, line ends kept apart.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

std::string entryRefusal(const EntryContent& content) {
    if (content.starter.empty() || content.starter[0] != '/')
        return "no login session starter to run the entry";
    for (unsigned char c : content.starter) {
        if (c < 0x20 || c == 0x7F)
            return "the login session starter's path holds a control character";
        if (std::strchr("\"\\$`%", c) != nullptr)
            return std::string("the login session starter's path holds \"") +
                   static_cast<char>(c) + "\", which systemd's autostart generator cannot start";
    }
    return std::string();
}

std::string renderEntry(const EntryContent& content, const std::string& existing) {
    std::string name = applicationName(content.path);
    std::string exec = quoteExecArgument(content.starter) + " --item " + entryId(content.path);
    std::string out = std::string(kGroup) + "\n";
    out += "Type=Application\n";
    out += "Name=" + escapeValue(name.empty() ? "Login item" : name) + "\n";
    out += "Comment=" + escapeValue("Login item " + content.path) + "\n";
    out += "Exec=" + escapeValue(exec) + "\n";
    char last = content.starter.empty() ? ' ' : content.starter.back();
    if (last != ' ' && last != '\t')
        out += "TryExec=" + escapeValue(content.starter) + "\n";
    out += "Terminal=false\n";
    out += std::string(kPathKey) + "=" + escapeValue(content.path) + "\n";
    out += std::string(kListKey) + "=" + escapeValue(content.list) + "\n";
    out += std::string(kIdKey) + "=" + entryId(content.path) + "\n";
    // Everything else the entry held is kept, in its order: the user's keys
    // in the group, comments, other groups.
    bool inGroup = false, seenGroup = false;
    std::string rest;
    for (const std::string& line : linesOf(existing)) {
        if (!line.empty() && line[0] == '[') {
            inGroup = line == kGroup && !seenGroup;
            seenGroup = seenGroup || inGroup;
            if (inGroup)
                continue;
        }
        if (inGroup && (line.empty() || kitOwned(line)))
            continue;
        (inGroup ? out : rest) += line + "\n";
    }
    return rest.empty() ? out : out + rest;
}

std::string withKey(const std::string& bytes, const std::string& key, const std::string& value) {
    std::string out;
    bool inGroup = false, seenGroup = false, set = false;
    for (const std::string& line : linesOf(bytes)) {
        if (!line.empty() && line[0] == '[') {
            if (inGroup && !set && !value.empty()) {
                out += key + "=" + value + "\n";
                set = true;
            }
            inGroup = line == kGroup && !seenGroup;
            seenGroup = seenGroup || inGroup;
        } else if (inGroup && line.compare(0, key.size() + 1, key + "=") == 0) {
            if (!set && !value.empty())
                out += key + "=" + value + "\n";
            set = true;
            continue;
        }
        out += line + "\n";
    }
    if (!seenGroup)
        out = std::string(kGroup) + "\n" + out, inGroup = true;
    if (inGroup && !set && !value.empty())
        out += key + "=" + value + "\n";
    return out;
}

std::string switchedOffText(bool gnome) {
    return std::string(kGroup) + "\n" + (gnome ? kGnomeEnabledKey : kHiddenKey) + "=" +
           (gnome ? "false" : "true") + "\n";
}

std::string setHidden(const std::string& bytes) {
    return withKey(bytes, kHiddenKey, "true");
}

std::string switchedOn(const std::string& bytes) {
    std::string out = withKey(bytes, kHiddenKey, "");
    std::map<std::string, std::string> keys;
    if (parseEntry(out, keys) && keys.count(kGnomeEnabledKey))
        out = withKey(out, kGnomeEnabledKey, "true");
    return out;
}

bool isLegacyEntry(const std::map<std::string, std::string>& keys) {
    auto exec = keys.find("Exec");
    return exec == keys.end() || exec->second.find(" --item ") == std::string::npos;
}

std::string unescapeValue(const std::string& raw) {
    std::string value;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        char next = raw[++i];
        switch (next) {
        case 's':
            value += ' ';
            break;
        case 'n':
            value += '\n';
            break;
        case 't':
            value += '\t';
            break;
        case 'r':
            value += '\r';
            break;
        case '\\':
            value += '\\';
            break;
        default:
            value += '\\';
            value += next;
        }
    }
    return value;
}

std::vector<std::string> meaningfulLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

bool parseEntry(const std::string& bytes, std::map<std::string, std::string>& keys) {
    keys.clear();
    bool inGroup = false, found = false;
    for (const std::string& line : meaningfulLines(bytes)) {
        if (line[0] == '[') {
            inGroup = line == kGroup && !found;
            found = found || inGroup;
            continue;
        }
        size_t equals = line.find('=');
        if (!inGroup || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        size_t valueStart = line.find_first_not_of(' ', equals + 1);
        std::string raw = valueStart == std::string::npos ? "" : line.substr(valueStart);
        keys.emplace(key, unescapeValue(raw)); // the first of a repeated key counts
    }
    return found;
}


} // namespace loginitems
} // namespace platform
