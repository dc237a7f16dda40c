// The systemd user units a session starts: those enabled into the .wants
// folders of the targets a graphical login reaches, each defined by the
// first folder of the unit search path that holds its name.
#include "AuditParts.h"

#include "DesktopEntry.h"

#include <algorithm>
#include <map>

namespace platform {
namespace loginitems {

namespace {

// The targets a graphical login reaches, in the order it reaches them.
const char* const kTargets[] = {"default.target", "graphical-session-pre.target",
                                "graphical-session.target"};

// The name systemd looks up for `unit`: a template's instance
// (name@instance.service) is defined by the template (name@.service) when
// there is no file of its own.
std::string templateOf(const std::string& unit) {
    const std::string::size_type at = unit.find('@');
    const std::string::size_type dot = unit.rfind('.');
    if (at == std::string::npos || dot == std::string::npos || dot < at || at + 1 == dot)
        return "";
    return unit.substr(0, at + 1) + unit.substr(dot);
}

// ExecStart's command line, split the way systemd splits it at blanks and
// quotes, without its prefixes (-, @, :, +, !).
std::vector<std::string> splitExecStart(std::string line) {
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

// The first ExecStart of the [Service] group of `text` (an empty one
// resets the list), or none.
std::vector<std::string> execStartOf(const std::string& text) {
    std::string group, exec;
    for (const std::string& line : meaningfulLines(text)) {
        if (line[0] == ';')
            continue;
        if (line[0] == '[') {
            group = line;
            continue;
        }
        const std::string::size_type equals = line.find('=');
        if (group != "[Service]" || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        if (key != "ExecStart")
            continue;
        std::string value = line.substr(equals + 1);
        value.erase(0, value.find_first_not_of(" \t") == std::string::npos
                           ? value.size()
                           : value.find_first_not_of(" \t"));
        if (value.empty() || exec.empty())
            exec = value;
    }
    return splitExecStart(exec);
}

struct Wanted {
    std::string unit;
    std::string via; // the .wants link that enables it
};

// Every unit wanted by the targets, once each, in the targets' order; a
// .wants folder that cannot be read is a thing in `failures`.
std::vector<Wanted> wantedUnits(const std::vector<AuditFolder>& folders, uid_t user,
                                std::vector<AuditedThing>& failures) {
    std::vector<Wanted> wanted;
    std::map<std::string, bool> seen;
    for (const char* target : kTargets)
        for (const AuditFolder& folder : folders) {
            AuditFolder wants = openAuditFolder(folder.path + "/" + target + ".wants", user);
            const std::vector<std::string> units = namesIn(wants);
            addFolderFailure(wants, AuditSource::systemd, failures);
            for (const std::string& unit : units)
                if (seen.emplace(unit, true).second)
                    wanted.push_back({unit, wants.path + "/" + unit});
        }
    return wanted;
}

// The folder whose file defines `unit`, or null; `name` gets the file name
// used (the unit's or its template's).
const AuditFolder* definingFolder(const std::vector<AuditFolder>& folders, const std::string& unit,
                                  std::string& name) {
    for (const std::string& candidate : {unit, templateOf(unit)}) {
        if (candidate.empty())
            continue;
        for (const AuditFolder& folder : folders)
            if (presentIn(folder, candidate)) {
                name = candidate;
                return &folder;
            }
    }
    return nullptr;
}

AuditedThing unitThing(const std::vector<AuditFolder>& folders, const Wanted& wanted,
                       const AuditRoots& roots) {
    std::string name;
    const AuditFolder* folder = definingFolder(folders, wanted.unit, name);
    if (folder == nullptr) {
        AuditedThing thing;
        thing.source = AuditSource::systemd;
        thing.name = wanted.unit;
        thing.file = wanted.via;
        thing.via = wanted.via;
        thing.whyNot = "no unit file of that name";
        return thing;
    }
    AuditFile file = readAuditFile(*folder, name, roots.user);
    AuditedThing thing = thingOfFile(file, AuditSource::systemd);
    thing.name = wanted.unit;
    thing.via = wanted.via;
    if (!file.linkTarget.empty() && file.linkTarget == "/dev/null") {
        thing.whyNot = "masked by " + file.path;
        thing.unread = false;
        thing.runnerMayStart = false;
        thing.problems.erase(std::remove(thing.problems.begin(), thing.problems.end(), "link"),
                             thing.problems.end());
        return thing;
    }
    if (file.present && file.read && file.bytes.empty()) {
        thing.whyNot = "masked by the empty " + file.path;
        return thing;
    }
    if (!file.read)
        return thing;
    thing.command = execStartOf(file.bytes);
    if (thing.command.empty()) {
        thing.starts = true; // a target or socket: it starts, running nothing itself
        return thing;
    }
    if (!commandExists(thing.command[0], roots.commandFolders)) {
        thing.whyNot = "command " + thing.command[0] + " is not found";
        thing.problems.push_back("command-missing");
        return thing;
    }
    thing.starts = true;
    return thing;
}

} // namespace

std::vector<AuditedThing> auditUnits(const AuditRoots& roots) {
    std::vector<AuditFolder> folders;
    for (const std::string& path : roots.unitFolders)
        folders.push_back(openAuditFolder(path, roots.user));
    std::vector<AuditedThing> things;
    for (const AuditFolder& folder : folders)
        addFolderFailure(folder, AuditSource::systemd, things);
    for (const Wanted& wanted : wantedUnits(folders, roots.user, things))
        things.push_back(unitThing(folders, wanted, roots));
    return things;
}

} // namespace loginitems
} // namespace platform
