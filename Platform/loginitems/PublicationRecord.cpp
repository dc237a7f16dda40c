// The publication record: its file format, its reading and writing, and the
// remembered switches (PublicationRecord.h).
#include "PublicationRecord.h"

#include "../files/FileSystem.h"
#include "DesktopEntry.h"

#include <algorithm>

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

std::string untoken(const std::string& text) {
    return text == "\\e" ? std::string() : unescapeValue(text);
}

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        out.push_back(untoken(line.substr(start, end - start)));
        start = end + 1;
    }
    return out;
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

PublicationRecord parsePublicationRecord(const std::string& bytes) {
    PublicationRecord record;
    for (const std::string& line : meaningfulLines(bytes)) {
        std::vector<std::string> t = tokens(line);
        if (t[0] == "marker" && t.size() == 3)
            record.markers[t[1]] = t[2];
        else if (t[0] == "entry" && t.size() == 4)
            record.published[t[1]][t[2]] = t[3];
        else if (t[0] == "off" && t.size() == 3 &&
                 storedSwitchOfWord(t[2]) != PlatformEntrySwitch::none)
            rememberSwitch(record, t[1], storedSwitchOfWord(t[2]));
        else if (t[0] == "withdrawn" && t.size() == 2)
            record.withdrawn.insert(t[1]);
        else if (t[0] == "problem" && t.size() == 2)
            record.problem = t[1];
        // An earlier version's lines: its folder and entries carry no marker,
        // so they say nothing of a deletion; its remembered switches count.
        else if (t[0] == "off" && t.size() == 4 && (t[2] == "true" || t[3] == "false"))
            rememberSwitch(record, t[1],
                           t[2] == "true" ? PlatformEntrySwitch::hidden
                                          : PlatformEntrySwitch::gnomeKey);
    }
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

PublicationRecord readPublicationRecord(const std::string& path) {
    std::string bytes;
    files::FileIdentity identity;
    if (files::readFile(path, kMaxRecordBytes, bytes, identity))
        return PublicationRecord();
    return parsePublicationRecord(bytes);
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
