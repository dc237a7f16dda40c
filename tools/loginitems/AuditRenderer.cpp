/*
 * Renders the platform's audit results for audit and audit --new, either as tab-separated text
 * lines or as a JSON array. The word functions turn the source, trigger and writer enums into the
 * fixed words that both forms share. Text runs every value through lumora::printablePath, and JSON
 * runs every value through jsonString. The builders make one line or one object per thing and keep
 * no state, and startsUnclaimed is the test the audit command's exit status rests on.
 */
#include "AuditRenderer.h"

#include "JsonRenderer.h"
#include "LoginItemPaths.h"

#include <ctime>

namespace loginitems {

namespace {

using platform::AuditedThing;
using platform::AuditTrigger;
using platform::AuditWriter;

// How a triggered unit starts, said in the text ("" for one that starts by
// itself).
std::string triggerText(AuditTrigger trigger) {
    // This is the wording for the verdict column, appended after "starts"; a self-starting unit
    // adds nothing, giving a plain "starts".
    switch (trigger) {
    case AuditTrigger::timer:
        return " on a timer";
    case AuditTrigger::socket:
        return " on a connection";
    case AuditTrigger::path:
        return " on a path change";
    case AuditTrigger::none:
        break;
    }
    return "";
}

// mtime as ISO 8601 in UTC.
std::string isoTime(long long seconds) {
    // For example, 0 gives "1970-01-01T00:00:00Z"; gmtime_r is the reentrant POSIX form, so no
    // shared static result is used.
    const std::time_t time = static_cast<std::time_t>(seconds);
    struct tm parts;
    char text[32];
    // A time that gmtime_r cannot break down, or text too long for the buffer, gives "".
    if (gmtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return "";
    return text;
}

std::string jsonArray(const std::vector<std::string>& words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : ", ") + jsonString(words[i]);
    return out + "]";
}

std::string thingJson(const AuditedThing& thing) {
    // This is the bare JSON literal; it never passes through jsonString, so it is written
    // unquoted.
    const std::string null = "null";
    auto orNull = [&](bool present, const std::string& text) {
        return present ? jsonString(text) : null;
    };
    // "package" repeats writerName only when the writer is a package and is null otherwise;
    // "writer_detail" carries the name for any writer.
    const bool package = thing.writer == AuditWriter::package;
    // trigger is null for none rather than the word "none"; owner and modified are null unless the
    // file was examined, and why_not is null for things that start.
    return std::string("{\"source\": \"") + sourceWord(thing.source) +
           "\", \"name\": " + jsonString(thing.name) + ", \"file\": " + jsonString(thing.file) +
           ", \"via\": " + orNull(!thing.via.empty(), thing.via) +
           ", \"command\": " + jsonArray(thing.command) + ", \"trigger\": " +
           (thing.trigger == AuditTrigger::none
                ? null
                : "\"" + std::string(triggerWord(thing.trigger)) + "\"") +
           ", \"only_show_in\": " + jsonArray(thing.onlyShowIn) +
           ", \"not_show_in\": " + jsonArray(thing.notShowIn) +
           ", \"starts\": " + (thing.starts ? "true" : "false") +
           ", \"why_not\": " + orNull(!thing.starts, thing.whyNot) + ", \"writer\": \"" +
           writerWord(thing.writer) +
           "\", \"writer_detail\": " + orNull(!thing.writerName.empty(), thing.writerName) +
           ", \"package\": " + orNull(package, thing.writerName) +
           ", \"owner\": " + (thing.examined ? std::to_string(thing.owner) : null) +
           ", \"modified\": " + orNull(thing.examined, isoTime(thing.modified)) +
           ", \"problems\": " + jsonArray(thing.problems) + "}";
}

// The separator goes before every word but the first, and each word is escaped as a path.
std::string joined(const std::vector<std::string>& words, const char* between) {
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : between) + lumora::printablePath(word);
    return out;
}

std::string desktopsText(const AuditedThing& thing) {
    // onlyShowIn wins when both lists are set; with neither, the thing shows on all desktops.
    if (!thing.onlyShowIn.empty())
        return "only " + joined(thing.onlyShowIn, ";");
    if (!thing.notShowIn.empty())
        return "not " + joined(thing.notShowIn, ";");
    return "all desktops";
}

std::string writerText(const AuditedThing& thing) {
    std::string text = writerWord(thing.writer);
    if (!thing.writerName.empty())
        text += " " + lumora::printablePath(thing.writerName);
    return text;
}

std::string thingText(const AuditedThing& thing) {
    const std::string verdict = thing.starts ? "starts" + triggerText(thing.trigger)
                                             : "not: " + lumora::printablePath(thing.whyNot);
    const std::string command = thing.command.empty() ? "-" : joined(thing.command, " ");
    // Unexamined things show "-" for both owner and modified, so every column still holds a value.
    const std::string owner = thing.examined ? "owner " + std::to_string(thing.owner) : "-";
    const std::string modified = thing.examined ? isoTime(thing.modified) : "-";
    const std::string problems = thing.problems.empty() ? "-" : joined(thing.problems, ",");
    return std::string(sourceWord(thing.source)) + "\t" + verdict + "\t" +
           lumora::printablePath(thing.name) + "\t" + command + "\t" + desktopsText(thing) + "\t" +
           lumora::printablePath(thing.file) + "\t" + writerText(thing) + "\t" + owner + "\t" +
           modified + "\t" + problems + "\n";
}

} // namespace

const char* sourceWord(platform::AuditSource source) {
    switch (source) {
    case platform::AuditSource::list:
        return "list";
    case platform::AuditSource::autostart:
        return "autostart";
    case platform::AuditSource::portal:
        return "portal";
    case platform::AuditSource::snap:
        return "snap";
    // systemd, and any value outside the listed cases, falls out of the switch to the final
    // return; triggerWord and writerWord work the same way.
    case platform::AuditSource::systemd:
        break;
    }
    return "systemd";
}

const char* triggerWord(AuditTrigger trigger) {
    switch (trigger) {
    case AuditTrigger::timer:
        return "timer";
    case AuditTrigger::socket:
        return "socket";
    case AuditTrigger::path:
        return "path";
    case AuditTrigger::none:
        break;
    }
    return "none";
}

const char* writerWord(AuditWriter writer) {
    switch (writer) {
    case AuditWriter::kit:
        return "kit";
    case AuditWriter::portal:
        return "portal";
    case AuditWriter::snap:
        return "snap";
    case AuditWriter::package:
        return "package";
    case AuditWriter::unknown:
        break;
    }
    return "unknown";
}

bool startsUnclaimed(const AuditedThing& thing) {
    // A thing that does not start by itself still counts when a runner may start it; a known
    // writer of any kind clears it.
    return (thing.starts || thing.runnerMayStart) && thing.writer == AuditWriter::unknown;
}

std::string auditText(const std::vector<AuditedThing>& things) {
    std::string out;
    for (const AuditedThing& thing : things)
        out += thingText(thing);
    return out;
}

std::string auditJson(const std::vector<AuditedThing>& things) {
    // For example, two things give "[\n{...},\n{...}\n]\n", with the comma left off the last.
    if (things.empty())
        return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < things.size(); ++i)
        out += thingJson(things[i]) + (i + 1 < things.size() ? ",\n" : "\n");
    return out + "]\n";
}

std::string freshText(const std::vector<platform::NoticedThing>& things) {
    std::string out;
    for (const platform::NoticedThing& thing : things) {
        // This builds the same writer column as writerText, here for a NoticedThing.
        std::string writer = writerWord(thing.writer);
        if (!thing.writerName.empty())
            writer += " " + lumora::printablePath(thing.writerName);
        out += std::string(sourceWord(thing.source)) + "\t" + lumora::printablePath(thing.name) +
               "\t" + (thing.command.empty() ? "-" : joined(thing.command, " ")) + "\t" +
               lumora::printablePath(thing.file) + "\t" + writer + "\n";
    }
    return out;
}

std::string freshJson(const std::vector<platform::NoticedThing>& things) {
    if (things.empty())
        return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < things.size(); ++i) {
        const platform::NoticedThing& thing = things[i];
        out += std::string("{\"source\": \"") + sourceWord(thing.source) +
               "\", \"name\": " + jsonString(thing.name) + ", \"file\": " + jsonString(thing.file) +
               ", \"command\": " + jsonArray(thing.command) + ", \"writer\": \"" +
               writerWord(thing.writer) + "\", \"writer_detail\": " +
               (thing.writerName.empty() ? std::string("null") : jsonString(thing.writerName)) +
               "}" + (i + 1 < things.size() ? ",\n" : "\n");
    }
    return out + "]\n";
}

} // namespace loginitems
