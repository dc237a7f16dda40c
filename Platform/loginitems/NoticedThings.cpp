// The things that start at a login as the notice knows them, how two logins
// differ, and the notice's words (PlatformLoginNotice.h).
#include "PlatformLoginNotice.h"

#include <cstdio>

namespace platform {

namespace {

const char* writerWords(AuditWriter writer) {
    switch (writer) {
    case AuditWriter::kit:
        return "the login items kit";
    case AuditWriter::portal:
        return "the desktop portal";
    case AuditWriter::snap:
        return "snap";
    case AuditWriter::package:
        return "package";
    case AuditWriter::unknown:
        break;
    }
    return "unknown";
}

bool containsThing(const std::vector<NoticedThing>& things, const NoticedThing& thing) {
    for (const NoticedThing& other : things)
        if (sameThing(other, thing))
            return true;
    return false;
}

} // namespace

bool sameThing(const NoticedThing& a, const NoticedThing& b) {
    return a.source == b.source && a.file == b.file && a.command == b.command;
}

std::vector<NoticedThing> startingThings(const std::vector<AuditedThing>& audit) {
    std::vector<NoticedThing> things;
    for (const AuditedThing& audited : audit) {
        if (!audited.starts && !audited.runnerMayStart)
            continue;
        NoticedThing thing;
        thing.source = audited.source;
        thing.name = audited.name;
        thing.file = audited.file;
        thing.command = audited.command;
        thing.writer = audited.writer;
        thing.writerName = audited.writerName;
        if (!containsThing(things, thing))
            things.push_back(thing);
    }
    return things;
}

LoginComparison compareStarts(const std::vector<NoticedThing>& before,
                              const std::vector<NoticedThing>& now) {
    LoginComparison comparison;
    for (const NoticedThing& thing : now)
        if (!containsThing(before, thing))
            comparison.added.push_back(thing);
    for (const NoticedThing& thing : before)
        if (!containsThing(now, thing))
            comparison.removed.push_back(thing);
    return comparison;
}

// Only a package went through the system's own installation; the kit's
// lists, the portal's entries and a snap's autostart folder are written by
// whatever program of the user asked, with no package behind the change, so
// they are told of as much as a file of unknown origin.
bool worthANotice(const NoticedThing& thing) {
    return thing.writer != AuditWriter::package;
}

std::string noticeText(const std::string& text) {
    std::string shown;
    for (unsigned char byte : text) {
        if (byte < 0x20 || byte >= 0x7f || byte == '\\' || byte == '<' || byte == '>' ||
            byte == '&') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

std::string freshThingsText(const std::vector<NoticedThing>& fresh, const std::string& between) {
    std::string line;
    for (std::size_t i = 0; i < fresh.size() && i < kNoticeThingsNamed; ++i) {
        const NoticedThing& thing = fresh[i];
        std::string writer = writerWords(thing.writer);
        if (!thing.writerName.empty() && thing.writer != AuditWriter::kit)
            writer += " " + thing.writerName;
        else if (!thing.writerName.empty())
            writer += ", item " + thing.writerName;
        line += (line.empty() ? "" : between) + noticeText(thing.name) + " (" +
                noticeText(thing.file) + ", written by " + noticeText(writer) + ")";
    }
    if (fresh.size() > kNoticeThingsNamed)
        line += between + "and " + std::to_string(fresh.size() - kNoticeThingsNamed) + " more";
    return line;
}

} // namespace platform
