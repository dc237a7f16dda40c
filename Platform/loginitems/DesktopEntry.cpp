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
const char kHiddenKey[] = "Hidden";
const char kGnomeEnabledKey[] = "X-GNOME-Autostart-enabled";

namespace {

const char kGroup[] = "[Desktop Entry]";
const char kHiddenEnvironment[] = "/usr/bin/env";

} // namespace

std::string entryFileName(const std::string& path) {
    std::string name;
    for (unsigned char c : applicationName(path)) {
        if (name.size() == 64)
            break;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        name += plain ? static_cast<char>(c) : '_';
    }
    std::uint32_t hash = 2166136261u; // FNV-1a, 32 bits
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return "login-item-" + (name.empty() ? std::string("item") : name) + "-" + hex + ".desktop";
}

std::string execRefusal(const std::string& executable) {
    for (unsigned char c : executable) {
        if (c == '=')
            return "its executable's path holds \"=\", which an entry's Exec cannot start";
        if (c < 0x20 || c == 0x7F)
            return "its executable's path holds a control character, which an entry cannot "
                   "start";
        if (std::strchr("\"'\\$`%", c) != nullptr)
            return std::string("its executable's path holds \"") + static_cast<char>(c) +
                   "\", which systemd's autostart generator cannot start";
    }
    return std::string();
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

std::string renderEntry(const EntryContent& content) {
    std::string name = applicationName(content.path);
    std::string exec = quoteExecArgument(content.executable);
    if (content.hide)
        exec = std::string(kHiddenEnvironment) + " LOGIN_ITEM_HIDDEN=1 " + exec;
    std::string out = std::string(kGroup) + "\n";
    out += "Type=Application\n";
    out += "Name=" + escapeValue(name.empty() ? "Login item" : name) + "\n";
    out += "Comment=" + escapeValue("Login item " + content.path) + "\n";
    out += "Exec=" + escapeValue(exec) + "\n";
    out += "TryExec=" + escapeValue(content.executable) + "\n";
    out += "Terminal=false\n";
    out += std::string(kPathKey) + "=" + escapeValue(content.path) + "\n";
    out += std::string(kListKey) + "=" + escapeValue(content.list) + "\n";
    if (!content.hidden.empty())
        out += std::string(kHiddenKey) + "=" + escapeValue(content.hidden) + "\n";
    if (!content.gnomeEnabled.empty())
        out += std::string(kGnomeEnabledKey) + "=" + escapeValue(content.gnomeEnabled) + "\n";
    return out;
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

bool switchedOff(const std::map<std::string, std::string>& keys) {
    auto hidden = keys.find(kHiddenKey);
    auto enabled = keys.find(kGnomeEnabledKey);
    return (hidden != keys.end() && hidden->second == "true") ||
           (enabled != keys.end() && enabled->second == "false");
}

} // namespace loginitems
} // namespace platform
