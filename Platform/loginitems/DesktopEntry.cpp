// Desktop entries of login items: names, the Exec through the starter,
// rendering over an existing file, and reading.
#include "DesktopEntry.h"

#include "Digest.h"
#include "PlatformLoginItems.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

namespace platform {
namespace loginitems {

// The three kit keys start with kKitKeyPrefix, so kitOwnsKey claims them and renderEntry rewrites
// them on each render.
const char kPathKey[] = "X-Lumora-LoginItem";
const char kListKey[] = "X-Lumora-LoginItemList";
const char kIdKey[] = "X-Lumora-LoginItem-Id";
// Hidden and the GNOME key are read by switchesOf but are not owned by the kit, so rewrite keeps
// whatever values the user set.
const char kHiddenKey[] = "Hidden";
const char kGnomeEnabledKey[] = "X-GNOME-Autostart-enabled";
// entryStyle requires this exact word as the second argument of Exec.
const char kItemOption[] = "--item";

namespace {

const char kGroupName[] = "Desktop Entry";
const char kKitKeyPrefix[] = "X-Lumora-";

// Only space and tab count as blanks; scan, booleanText and starterFitsTryExec all rely on this.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The application name made safe for a file name.
std::string fileNamePart(const std::string& path) {
    // Keeps at most 64 characters; any byte other than an ASCII letter, digit, '.', '_' or '-'
    // becomes '_', so a two-byte UTF-8 letter gives "__" and "My App!" gives "My_App_".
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

// Text shown by the desktop's settings: control characters as "?".
std::string shown(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

// Rejects overlong forms, surrogates and values above 0x10FFFF; lead bytes 0xC0, 0xC1, 0xF5 to
// 0xFF and stray continuation bytes reach the final else. "\xC3\xA9" decodes to 0xE9 and passes;
// "\xE0\x80\x80" decodes to 0, below 0x800, and fails.
bool isUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i++]);
        if (c < 0x80)
            continue;
        size_t more;
        std::uint32_t code, least;
        if (c >= 0xC2 && c <= 0xDF)
            more = 1, code = c & 0x1Fu, least = 0x80;
        else if ((c & 0xF0) == 0xE0)
            more = 2, code = c & 0x0Fu, least = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3, code = c & 0x07u, least = 0x10000;
        else
            return false;
        // A sequence cut off by the end of the text fails.
        if (text.size() - i < more)
            return false;
        for (size_t k = 0; k < more; k++) {
            unsigned char next = static_cast<unsigned char>(text[i++]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A boolean's text as readers compare it: lowercase, blanks and carriage
// returns at the end left out.
std::string booleanText(const std::map<std::string, std::string>& keys, const char* key) {
    // A missing key gives "", which matches none of the true or false words in switchesOf.
    auto found = keys.find(key);
    if (found == keys.end())
        return std::string();
    std::string text = found->second;
    // Only trailing blanks need trimming, because scan already skips the blanks after '='.
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
        text.pop_back();
    return lowered(text);
}

// One line of a desktop entry file.
struct Line {
    size_t begin = 0, size = 0; // the whole line in the file, its end included
    std::string end;            // "\r\n", "\n", "\r" (at the end of the file) or ""
    enum Kind { note, group, key, other } kind = note;
    std::string name;          // a group's name, a key
    std::string raw;           // a key's value as written
    bool inEntryGroup = false; // a line after a [Desktop Entry] header
};

// The lines of `bytes`, sorted as readers sort them.
std::vector<Line> scan(const std::string& bytes) {
    std::vector<Line> lines;
    bool inEntryGroup = false;
    size_t start = 0;
    while (start < bytes.size()) {
        Line line;
        line.begin = start;
        size_t feed = bytes.find('\n', start);
        size_t next = feed == std::string::npos ? bytes.size() : feed + 1;
        size_t textEnd = feed == std::string::npos ? bytes.size() : feed;
        // A '\r' before the '\n' is kept out of the line's text but stays in line.end, so rewrite
        // can copy each line's own ending.
        if (textEnd > start && bytes[textEnd - 1] == '\r')
            textEnd--;
        line.size = next - start;
        line.end = bytes.substr(textEnd, next - textEnd);
        start = next;

        size_t at = textEnd - line.begin;
        std::string text = bytes.substr(line.begin, at);
        size_t first = 0;
        while (first < text.size() && isBlank(text[first]))
            first++;
        // A blank line, or a '#' line even when indented, is a note.
        if (first == text.size() || text[first] == '#') {
            line.kind = Line::note;
        } else if (text[first] == '[') {
            // A header must be '[' up to the first ']' followed only by blanks; "[Desktop Entry]
            // x" or a missing ']' makes the line other. For example "  [Desktop Entry]  " gives
            // the name "Desktop Entry".
            size_t close = text.find(']', first);
            size_t after = close == std::string::npos ? close : close + 1;
            while (after != std::string::npos && after < text.size() && isBlank(text[after]))
                after++;
            if (after == text.size()) {
                line.kind = Line::group;
                line.name = text.substr(first + 1, close - first - 1);
                // Only the exact name opens the entry group, and any other header closes it.
                inEntryGroup = line.name == kGroupName;
            } else {
                line.kind = Line::other;
            }
        } else {
            // The key is the text before the first '=', with trailing blanks dropped; no '=' or an
            // empty key makes the line other. "Name = a b " gives key "Name" and raw "a b ".
            size_t equals = text.find('=', first);
            size_t keyEnd = equals;
            while (keyEnd != std::string::npos && keyEnd > first && isBlank(text[keyEnd - 1]))
                keyEnd--;
            if (equals == std::string::npos || keyEnd == first) {
                line.kind = Line::other;
            } else {
                line.kind = Line::key;
                line.name = text.substr(first, keyEnd - first);
                size_t value = equals + 1;
                while (value < text.size() && isBlank(text[value]))
                    value++;
                line.raw = text.substr(value);
            }
        }
        // Header lines themselves are never in the group, so rewrite never treats one as a key.
        line.inEntryGroup = inEntryGroup && line.kind != Line::group;
        lines.push_back(line);
    }
    return lines;
}

// A NUL byte anywhere, or no [Desktop Entry] header, means not an entry; parseEntry then fails and
// rewrite starts a new file.
bool isEntry(const std::string& bytes, const std::vector<Line>& lines) {
    if (bytes.find('\0') != std::string::npos)
        return false;
    for (const Line& line : lines)
        if (line.kind == Line::group && line.name == kGroupName)
            return true;
    return false;
}

// `existing` with the keys of the [Desktop Entry] group for which `owned`
// holds rewritten to `wanted` (key, escaped value, in order): each in place
// of its first line, its repeats and the owned keys not wanted dropped, the
// keys not there yet after the group's last key. Text that is no entry gives
// a new one holding `wanted` alone.
template <typename Owned>
std::string rewrite(const std::string& existing,
                    const std::vector<std::pair<std::string, std::string>>& wanted, Owned owned) {
    std::vector<Line> lines = scan(existing);
    if (!isEntry(existing, lines)) {
        std::string out = std::string("[") + kGroupName + "]\n";
        for (const auto& key : wanted)
            out += key.first + "=" + key.second + "\n";
        return out;
    }
    // Where the missing keys go: after the first group's last key, or its
    // header when it has none.
    size_t insertAfter = lines.size();
    bool inFirstGroup = false;
    std::set<std::string> present;
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& line = lines[i];
        if (line.kind == Line::group) {
            inFirstGroup = line.name == kGroupName && insertAfter == lines.size();
            if (inFirstGroup)
                insertAfter = i;
        } else if (line.kind == Line::key && line.inEntryGroup) {
            // Owned keys of any entry group, including a repeated one, count as present, so they
            // are rewritten in place and not added again.
            if (owned(line.name))
                present.insert(line.name);
            if (inFirstGroup)
                insertAfter = i;
        }
    }
    std::string out;
    std::set<std::string> written;
    for (size_t i = 0; i < lines.size(); i++) {
        const Line& line = lines[i];
        // An owned key line is replaced only on the key's first appearance, tracked by `written`,
        // and keeps that line's ending; later repeats and owned keys not in `wanted` emit nothing
        // and so vanish.
        bool rewritten = line.kind == Line::key && line.inEntryGroup && owned(line.name);
        if (!rewritten) {
            out.append(existing, line.begin, line.size);
        } else {
            for (const auto& key : wanted)
                if (key.first == line.name && written.insert(key.first).second)
                    out += key.first + "=" + key.second + line.end;
        }
        if (i != insertAfter)
            continue;
        // Added keys take "\r\n" only when the anchor line used it; if the file ended without a
        // newline, one '\n' is added first so the first new key starts its own line.
        const std::string end = line.end == "\r\n" ? "\r\n" : "\n";
        bool first = true;
        for (const auto& key : wanted) {
            if (present.count(key.first) != 0)
                continue;
            if (first && !out.empty() && out.back() != '\n')
                out += '\n';
            first = false;
            out += key.first + "=" + key.second + end;
        }
    }
    return out;
}

// The bytes of the digest an item identity spells out.
const size_t kItemIdBytes = 16;

} // namespace

// Spells the first kItemIdBytes bytes of the path's SHA-256, which gives 32 hex digits.
std::string itemId(const std::string& path) {
    return hexDigits(sha256(path), kItemIdBytes);
}

// Rejects any character outside 0-9 and a-f first, so uppercase digits never match, then compares
// each half-byte of the recomputed digest in place.
bool isItemIdOf(const std::string& id, const std::string& path) {
    static const char kHex[] = "0123456789abcdef";
    if (id.size() != 2 * kItemIdBytes)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    const Sha256Digest digest = sha256(path);
    for (size_t i = 0; i < kItemIdBytes; i++)
        if (kHex[digest[i] >> 4] != id[2 * i] || kHex[digest[i] & 0xf] != id[2 * i + 1])
            return false;
    return true;
}

// The readable part may be the same for two paths; the digest part keeps their file names apart.
std::string entryFileName(const std::string& path) {
    return "login-item-" + fileNamePart(path) + "-" + itemId(path) + ".desktop";
}

// Same prefix and suffix as entryFileName, so isEntryFileName matches both forms; only the 8-digit
// hash part differs.
std::string legacyEntryFileName(const std::string& path) {
    std::uint32_t hash = 2166136261u; // FNV-1a, 32 bits
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 16777619u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return "login-item-" + fileNamePart(path) + "-" + hex + ".desktop";
}

// Returns "" when the path is usable; otherwise the checks run in order (absolute, UTF-8, then
// byte by byte), and the first offending byte is named.
std::string starterRefusal(const std::string& starter) {
    const std::string what = "the login session starter's path ";
    if (starter.empty() || starter[0] != '/')
        return what + "is not absolute";
    if (!isUtf8(starter))
        return what + "is not UTF-8, which desktop entries must be";
    for (unsigned char c : starter) {
        if (c < 0x20 || c == 0x7F)
            return what + "holds a control character, which an entry cannot hold";
        if (c == '\\' || c == '%')
            return what + "holds \"" + static_cast<char>(c) +
                   "\", which systemd's autostart generator and dex cannot start";
        if (c == '"' || c == '`' || c == '$')
            return what + "holds \"" + static_cast<char>(c) + "\", which dex cannot start";
    }
    return std::string();
}

bool starterFitsTryExec(const std::string& starter) {
    return !starter.empty() && !isBlank(starter.back());
}

// Wraps the argument in double quotes, puts a backslash before each '"', '`', '$' and '\', and
// doubles each '%'; "/opt/a b/r%1" becomes "\"/opt/a b/r%%1\"", which splitExec turns back.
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

// Splits at spaces only; inside quotes a backslash escapes only '"', '`', '$' and '\', and "%%"
// yields one '%' because the second is skipped. A quoted "" still gives an empty argument. False
// on an unclosed quote, with the arguments split so far kept.
bool splitExec(const std::string& exec, std::vector<std::string>& arguments) {
    arguments.clear();
    std::string current;
    bool quoted = false, started = false;
    for (size_t i = 0; i < exec.size(); i++) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1]) != nullptr)
                current += exec[++i];
            else if (c == '"')
                quoted = false;
            else
                current += c;
        } else if (c == '"') {
            quoted = started = true;
        } else if (c == ' ') {
            if (started)
                arguments.push_back(current);
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
        if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%')
            i++;
    }
    if (started)
        arguments.push_back(current);
    return !quoted;
}

// Only leading and trailing spaces become "\s", because scan drops the blanks after '='; inner
// spaces stay. " a b " becomes "\sa b\s", and all spaces become all "\s".
std::string escapeValue(const std::string& value) {
    size_t lead = 0, trail = value.size();
    while (lead < value.size() && value[lead] == ' ')
        lead++;
    while (trail > lead && value[trail - 1] == ' ')
        trail--;
    std::string out;
    for (size_t i = 0; i < value.size(); i++) {
        char c = value[i];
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
        case ' ':
            out += i < lead || i >= trail ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// An unknown escape keeps its backslash, so "a\;b" stays "a\;b"; a lone backslash at the end is
// kept as it is.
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

// Drops empty lines and lines whose first character is '#', after removing one trailing '\r'.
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
    // Cleared first, so a failed parse leaves no keys behind.
    keys.clear();
    std::vector<Line> lines = scan(bytes);
    if (!isEntry(bytes, lines))
        return false;
    for (const Line& line : lines)
        if (line.kind == Line::key && line.inEntryGroup)
            keys[line.name] = unescapeValue(line.raw); // the last of a repeated key counts
    return true;
}

bool kitOwnsKey(const std::string& key) {
    // Besides these six standard keys, any key with the kit's prefix is owned; Hidden and the
    // GNOME key are not, so they survive a render.
    static const char* const kOwned[] = {"Type", "Name", "Comment", "Exec", "TryExec", "Terminal"};
    for (const char* owned : kOwned)
        if (key == owned)
            return true;
    // On a key shorter than the prefix, compare checks fewer characters and is nonzero.
    return key.compare(0, std::strlen(kKitKeyPrefix), kKitKeyPrefix) == 0;
}

std::string renderEntry(const EntryContent& content, const std::string& existing) {
    std::string name = applicationName(content.path);
    // Name falls back to "Login item" when the application name is empty, and control characters
    // are shown as '?'.
    std::vector<std::pair<std::string, std::string>> keys = {
        {"Type", "Application"},
        {"Name", escapeValue(shown(name.empty() ? "Login item" : name))},
        {"Comment", escapeValue(shown("Login item " + content.path))},
        {"Exec", escapeValue(quoteExecArgument(content.starter) + " " + kItemOption + " " +
                             itemId(content.path))},
    };
    if (starterFitsTryExec(content.starter))
        keys.emplace_back("TryExec", escapeValue(content.starter));
    keys.emplace_back("Terminal", "false");
    keys.emplace_back(kPathKey, escapeValue(content.path));
    keys.emplace_back(kListKey, escapeValue(content.list));
    // The identity is hex only, so it needs no escaping.
    keys.emplace_back(kIdKey, itemId(content.path));
    return rewrite(existing, keys, kitOwnsKey);
}

// Unlike rewrite, text that is not an entry comes back unchanged rather than replaced by a new
// entry; an empty `value` drops every line of `key` in the entry group.
std::string withEntryKey(const std::string& existing, const std::string& key,
                         const std::optional<std::string>& value) {
    std::map<std::string, std::string> keys;
    if (!parseEntry(existing, keys))
        return existing;
    std::vector<std::pair<std::string, std::string>> wanted;
    if (value)
        wanted.emplace_back(key, escapeValue(*value));
    return rewrite(existing, wanted, [&](const std::string& name) { return name == key; });
}

// Hidden is on only for the true words and gnomeOff only for the false words; anything else,
// absent included, leaves both false.
EntrySwitches switchesOf(const std::map<std::string, std::string>& keys) {
    EntrySwitches switches;
    std::string hidden = booleanText(keys, kHiddenKey);
    std::string enabled = booleanText(keys, kGnomeEnabledKey);
    switches.hidden = hidden == "true" || hidden == "1" || hidden == "yes" || hidden == "on";
    switches.gnomeOff = enabled == "false" || enabled == "0" || enabled == "no" || enabled == "off";
    return switches;
}

// foreign without the path key; starter only when Exec splits into exactly three arguments, the
// second being kItemOption and the third the identity of the recorded path; direct otherwise, for
// example when Exec was edited or the recorded path no longer matches the identity.
EntryStyle entryStyle(const std::map<std::string, std::string>& keys) {
    auto path = keys.find(kPathKey);
    if (path == keys.end())
        return EntryStyle::foreign;
    auto exec = keys.find("Exec");
    std::vector<std::string> arguments;
    if (exec != keys.end() && splitExec(exec->second, arguments) && arguments.size() == 3 &&
        arguments[1] == kItemOption && arguments[2] == itemId(path->second))
        return EntryStyle::starter;
    return EntryStyle::direct;
}

} // namespace loginitems
} // namespace platform
