// The publication record: its file format, its reading and writing, and the
// remembered switches (PublicationRecord.h).
#include "PublicationRecord.h"

#include "../files/FileSystem.h"
#include "DesktopEntry.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace platform {
namespace loginitems {

namespace {

constexpr size_t kMaxRecordBytes = 4 * 1024 * 1024;

const char kRecordHeading[] =
    "# Autostart entries published from the login item list beside this file.\n"
    "# Written by the login items of the platform layer: which entries the kit\n"
    "# wrote where, the marker of each folder, and how items were switched off.\n";

// A record token: the string escapes, and spaces as \s so a line splits on
// spaces.
std::string token(const std::string& text) {
    std::string out;
    for (char c : escapeValue(text))
        out += c == ' ' ? std::string("\\s") : std::string(1, c);
    return out.empty() ? std::string("\\e") : out;
}

// A token's text: most hold no escape, and are taken as they are.
std::string untoken(std::string_view text) {
    if (text == "\\e")
        return std::string();
    if (text.find('\\') == std::string_view::npos)
        return std::string(text);
    return unescapeValue(std::string(text));
}

// The space-separated fields of a record line, as views into it (at most
// kMostFields: no line of the format has more, so a longer one is malformed
// and reads as one field too many).
constexpr size_t kMostFields = 4;
struct Fields {
    std::string_view at[kMostFields + 1];
    size_t count = 0;
};

Fields fieldsOf(std::string_view line) {
    Fields fields;
    size_t start = 0;
    while (fields.count <= kMostFields) {
        size_t end = line.find(' ', start);
        fields.at[fields.count++] =
            line.substr(start, end == std::string_view::npos ? end : end - start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return fields;
}

// Calls `use` with each line of `bytes` that is neither empty nor a comment,
// without its line ending.
template <typename Use> void forEachMeaningfulLine(const std::string& bytes, Use use) {
    std::string_view text(bytes);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line[0] != '#')
            use(line);
    }
}

// Inserts into a map whose keys mostly arrive in order, as a rendered record
// lists them: each insert is then constant time.
template <typename Map, typename Value>
typename Map::mapped_type& putInOrder(Map& map, std::string key, Value value) {
    auto hint = map.end();
    if (map.empty() || std::prev(hint)->first < key)
        return map.emplace_hint(hint, std::move(key), std::move(value))->second;
    return map[std::move(key)] = std::move(value); // the last of a repeated key counts
}

// The switches a record stores, with their words.
const struct {
    PlatformEntrySwitch how;
    const char* word;
} kStoredSwitches[] = {
    {PlatformEntrySwitch::hidden, "hidden"},
    {PlatformEntrySwitch::gnomeKey, "gnome"},
    {PlatformEntrySwitch::deleted, "deleted"},
    {PlatformEntrySwitch::loginitems, "loginitems"},
};

// The switch a stored word names; none for any other word.
PlatformEntrySwitch storedSwitchOfWord(const std::string& word) {
    for (const auto& stored : kStoredSwitches)
        if (word == stored.word)
            return stored.how;
    return PlatformEntrySwitch::none;
}

// Whether a line of `kind` with the fields `f` concerns one of the paths
// `only`: a line that names no item always does. A token without escapes is
// looked up as it is, which spares the rest of the record any copy.
bool namesOneOf(std::string_view kind, const Fields& f, const ItemPaths& only) {
    std::string_view path;
    if (kind == "entry" && f.count == 4)
        path = f.at[3];
    else if ((kind == "off" && (f.count == 3 || f.count == 4)) ||
             (kind == "withdrawn" && f.count == 2))
        path = f.at[1];
    else
        return true;
    if (path.find('\\') == std::string_view::npos)
        return only.find(path) != only.end();
    return only.count(untoken(path)) != 0;
}

} // namespace

const char* storedSwitchWord(PlatformEntrySwitch how) {
    for (const auto& stored : kStoredSwitches)
        if (how == stored.how)
            return stored.word;
    return "none";
}

void rememberSwitch(PublicationRecord& record, const std::string& path, PlatformEntrySwitch how) {
    auto& order = record.offOrder;
    order.erase(std::remove(order.begin(), order.end(), path), order.end());
    if (how == PlatformEntrySwitch::none || how == PlatformEntrySwitch::mask) {
        record.off.erase(path);
        return;
    }
    record.off[path] = how;
    order.push_back(path);
}

void boundSwitches(PublicationRecord& record, const std::set<std::string>& listed) {
    size_t others = 0;
    for (auto at = record.offOrder.rbegin(); at != record.offOrder.rend(); ++at)
        if (!listed.count(*at))
            others++;
    auto& order = record.offOrder;
    for (auto at = order.begin(); at != order.end() && others > kRememberedSwitches;) {
        if (listed.count(*at)) {
            ++at;
            continue;
        }
        record.off.erase(*at);
        at = order.erase(at);
        others--;
    }
}

PublicationRecord parsePublicationRecord(const std::string& bytes, const ItemPaths* only) {
    PublicationRecord record;
    forEachMeaningfulLine(bytes, [&record, only](std::string_view line) {
        Fields f = fieldsOf(line);
        const std::string_view kind = f.at[0];
        if (only != nullptr && !namesOneOf(kind, f, *only))
            return;
        if (kind == "entry" && f.count == 4) {
            auto& names = record.published[untoken(f.at[1])];
            putInOrder(names, untoken(f.at[2]), untoken(f.at[3]));
        } else if (kind == "marker" && f.count == 3) {
            putInOrder(record.markers, untoken(f.at[1]), untoken(f.at[2]));
        } else if (kind == "off" && f.count == 3 &&
                   storedSwitchOfWord(std::string(f.at[2])) != PlatformEntrySwitch::none) {
            rememberSwitch(record, untoken(f.at[1]), storedSwitchOfWord(std::string(f.at[2])));
        } else if (kind == "withdrawn" && f.count == 2) {
            record.withdrawn.insert(untoken(f.at[1]));
        } else if (kind == "problem" && f.count == 2) {
            record.problem = untoken(f.at[1]);
        } else if (kind == "off" && f.count == 4 && (f.at[2] == "true" || f.at[3] == "false")) {
            // An earlier version's lines: its folder and entries carry no
            // marker, so they say nothing of a deletion; its remembered
            // switches count.
            rememberSwitch(record, untoken(f.at[1]),
                           f.at[2] == "true" ? PlatformEntrySwitch::hidden
                                             : PlatformEntrySwitch::gnomeKey);
        }
    });
    return record;
}

std::string renderPublicationRecord(const PublicationRecord& record) {
    std::string out = kRecordHeading;
    out += "version 2\n";
    for (const auto& marker : record.markers)
        out += "marker " + token(marker.first) + " " + token(marker.second) + "\n";
    for (const auto& folder : record.published)
        for (const auto& entry : folder.second)
            out += "entry " + token(folder.first) + " " + token(entry.first) + " " +
                   token(entry.second) + "\n";
    for (const std::string& path : record.offOrder)
        out += "off " + token(path) + " " + storedSwitchWord(record.off.at(path)) + "\n";
    for (const std::string& path : record.withdrawn)
        out += "withdrawn " + token(path) + "\n";
    if (!record.problem.empty())
        out += "problem " + token(record.problem) + "\n";
    return out;
}

PublicationRecord readPublicationRecord(const std::string& path, const ItemPaths* only) {
    std::string bytes;
    files::FileIdentity identity;
    if (files::readFile(path, kMaxRecordBytes, bytes, identity))
        return PublicationRecord();
    return parsePublicationRecord(bytes, only);
}

kernel::Error writePublicationRecord(const std::string& path, mode_t mode,
                                     const PublicationRecord& before,
                                     const PublicationRecord& after) {
    if (after == before)
        return kernel::Error();
    if (after.empty())
        return files::removeFile(path);
    files::FileIdentity identity;
    return files::replaceFile(path, renderPublicationRecord(after), mode, identity);
}

} // namespace loginitems
} // namespace platform
