// The systemd user units a session starts: those enabled into the .wants
// folders of the targets a graphical login reaches, each defined by the
// first folder of the unit search path that holds its name.
#include "AuditParts.h"

#include "AuditUnitFile.h"

#include <algorithm>
#include <map>

namespace platform {
namespace loginitems {

namespace {

// The targets a graphical login reaches, in the order it reaches them:
// basic.target's sockets, timers and paths first, then default.target's
// own and the graphical session's.
const char* const kTargets[] = {"sockets.target",
                                "timers.target",
                                "paths.target",
                                "default.target",
                                "graphical-session-pre.target",
                                "graphical-session.target"};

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

// Why `file` masks its unit ("" when it does not): a link to /dev/null or
// an empty file.
std::string maskOf(const AuditFile& file) {
    if (file.linkTarget == "/dev/null")
        return "masked by " + file.path;
    if (file.present && file.read && file.bytes.empty())
        return "masked by the empty " + file.path;
    return "";
}

// A command that is not there keeps the unit from starting.
void judgeCommand(const AuditRoots& roots, AuditedThing& thing) {
    if (!thing.command.empty() && !commandExists(thing.command[0], roots.commandFolders)) {
        thing.whyNot = "command " + thing.command[0] + " is not found";
        thing.problems.push_back("command-missing");
        return;
    }
    thing.starts = true;
}

// The verdict on the socket, timer or path unit `thing` (read from `text`)
// through the service it triggers, whose command is what runs.
void judgeTriggered(const std::vector<AuditFolder>& folders, const std::string& text,
                    const AuditRoots& roots, AuditedThing& thing) {
    const std::string service = triggeredUnit(thing.name, text);
    std::string name;
    const AuditFolder* folder = definingFolder(folders, service, name);
    if (folder == nullptr) {
        thing.whyNot = "it starts " + service + ", and no unit file has that name";
        return;
    }
    const AuditFile file = readAuditFile(*folder, name, roots.user);
    for (const std::string& problem : file.problems)
        if (std::find(thing.problems.begin(), thing.problems.end(), problem) ==
            thing.problems.end())
            thing.problems.push_back(problem);
    const std::string mask = maskOf(file);
    if (!mask.empty()) {
        thing.whyNot = "it starts " + service + ", " + mask;
        thing.problems.erase(std::remove(thing.problems.begin(), thing.problems.end(), "link"),
                             thing.problems.end());
        return;
    }
    if (!file.read) {
        thing.whyNot = "it starts " + service + ", which " + file.unreadWhy;
        thing.unread = true;
        thing.runnerMayStart = file.runnerMayStart;
        return;
    }
    thing.command = execStartOf(file.bytes);
    judgeCommand(roots, thing);
}

// The thing of `wanted`, defined by the file `name` of `folder` (null when
// no folder has it).
AuditedThing unitThing(const std::vector<AuditFolder>& folders, const AuditFolder* folder,
                       const std::string& name, const Wanted& wanted, const AuditRoots& roots) {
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
    thing.trigger = triggerOf(wanted.unit);
    thing.whyNot = maskOf(file);
    if (!thing.whyNot.empty()) {
        thing.unread = false;
        thing.runnerMayStart = false;
        thing.problems.erase(std::remove(thing.problems.begin(), thing.problems.end(), "link"),
                             thing.problems.end());
        return thing;
    }
    if (!file.read)
        return thing;
    if (thing.trigger != AuditTrigger::none) {
        judgeTriggered(folders, file.bytes, roots, thing);
        return thing;
    }
    thing.command = execStartOf(file.bytes);
    judgeCommand(roots, thing); // a target runs nothing itself, and starts
    return thing;
}

// Whether `unit`, defined in `folder`, is one the autostart generator made
// of an autostart entry. The generator turns each entry it will start into
// app-<entry>@autostart.service in a generator folder, remade at each start
// of the user's manager; the entry's own line already stands for that start,
// with the verdict every runner reaches, so listing the unit too would show
// one start twice. A unit of that name defined anywhere else is someone's
// own file and is listed.
bool standsForAnEntry(const AuditFolder& folder, const std::string& unit, const AuditRoots& roots) {
    const std::string suffix = "@autostart.service";
    return std::find(roots.generatorFolders.begin(), roots.generatorFolders.end(), folder.path) !=
               roots.generatorFolders.end() &&
           unit.compare(0, 4, "app-") == 0 && unit.size() > 4 + suffix.size() &&
           unit.compare(unit.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::vector<AuditedThing> auditUnits(const AuditRoots& roots) {
    std::vector<AuditFolder> folders;
    for (const std::string& path : roots.unitFolders)
        folders.push_back(openAuditFolder(path, roots.user));
    std::vector<AuditedThing> things;
    for (const AuditFolder& folder : folders)
        addFolderFailure(folder, AuditSource::systemd, things);
    for (const Wanted& wanted : wantedUnits(folders, roots.user, things)) {
        std::string name;
        const AuditFolder* folder = definingFolder(folders, wanted.unit, name);
        if (folder == nullptr || !standsForAnEntry(*folder, wanted.unit, roots))
            things.push_back(unitThing(folders, folder, name, wanted, roots));
    }
    return things;
}

} // namespace loginitems
} // namespace platform
