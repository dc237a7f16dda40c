// Reading a systemd unit file's keys the way systemd does, for an audit.
#include "AuditUnitFile.h"

#include "DesktopEntry.h"

namespace platform {
namespace loginitems {

namespace {

// Only spaces and tabs are trimmed. A text made entirely of them gives "".
std::string trimmed(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const std::string::size_type last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Every value of `key` in the group `group` of `text`, in order.
std::vector<std::string> valuesOf(const std::string& text, const std::string& group,
                                  const std::string& key) {
    // A group header is kept whole after trimming, brackets included, so `group` is compared as
    // "[Service]". Lines starting with ';', lines outside the group and lines without '=' are
    // skipped. The key must match exactly once both sides are trimmed.
    std::vector<std::string> values;
    std::string current;
    for (const std::string& line : meaningfulLines(text)) {
        if (line[0] == ';')
            continue;
        if (line[0] == '[') {
            current = trimmed(line);
            continue;
        }
        const std::string::size_type equals = line.find('=');
        if (current != group || equals == std::string::npos)
            continue;
        if (trimmed(line.substr(0, equals)) == key)
            values.push_back(trimmed(line.substr(equals + 1)));
    }
    return values;
}

// The value `key` of `group` has in the end: its last one, or "".
std::string lastValueOf(const std::string& text, const std::string& group, const std::string& key) {
    const std::vector<std::string> values = valuesOf(text, group, key);
    return values.empty() ? "" : values.back();
}

// Only these four lowercase words count as true, so "True" or "YES" do not.
bool isTrue(const std::string& value) {
    return value == "1" || value == "yes" || value == "true" || value == "on";
}

std::vector<std::string> splitCommandLine(std::string line) {
    while (!line.empty() && std::string("-@:+!").find(line[0]) != std::string::npos)
        line.erase(0, 1);
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::string::size_type i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            if (c == '\\' && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::string templateOf(const std::string& unit) {
    const std::string::size_type at = unit.find('@');
    const std::string::size_type dot = unit.rfind('.');
    if (at == std::string::npos || dot == std::string::npos || dot < at || at + 1 == dot)
        return "";
    return unit.substr(0, at + 1) + unit.substr(dot);
}

// An empty value resets the result, and a non-empty one is taken only when the result is empty. So
// {"/a", "/b"} gives "/a", while {"/a", "", "/b"} gives "/b".
std::vector<std::string> execStartOf(const std::string& text) {
    std::string exec;
    for (const std::string& value : valuesOf(text, "[Service]", "ExecStart"))
        if (value.empty() || exec.empty())
            exec = value;
    return splitCommandLine(exec);
}

AuditTrigger triggerOf(const std::string& unit) {
    if (endsWith(unit, ".socket"))
        return AuditTrigger::socket;
    if (endsWith(unit, ".timer"))
        return AuditTrigger::timer;
    if (endsWith(unit, ".path"))
        return AuditTrigger::path;
    return AuditTrigger::none;
}

std::string triggeredUnit(const std::string& unit, const std::string& text) {
    const AuditTrigger trigger = triggerOf(unit);
    const char* group = trigger == AuditTrigger::socket  ? "[Socket]"
                        : trigger == AuditTrigger::timer ? "[Timer]"
                                                         : "[Path]";
    // A socket names its service with Service=, timers and paths with Unit=.
    const std::string named =
        lastValueOf(text, group, trigger == AuditTrigger::socket ? "Service" : "Unit");
    if (!named.empty())
        return named;
    std::string stem = unit.substr(0, unit.rfind('.'));
    if (trigger == AuditTrigger::socket && isTrue(lastValueOf(text, group, "Accept"))) {
        const std::string::size_type at = stem.find('@');
        return (at == std::string::npos ? stem : stem.substr(0, at)) + "@.service";
    }
    return stem + ".service";
}

} // namespace loginitems
} // namespace platform
