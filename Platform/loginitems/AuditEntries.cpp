// The desktop's autostart entries, the desktop portal's and snaps', judged
// the way the runners judge them.
#include "AuditParts.h"

#include "DesktopEntry.h"

#include <algorithm>
#include <map>

namespace platform {
namespace loginitems {

namespace {

// Exec's field codes, which the runners replace by nothing at login (no
// files or URLs are given to an autostarted program).
bool isFieldCode(const std::string& argument) {
    // Only a two-character argument of '%' followed by one of the listed letters counts as a field
    // code, so "%U" is dropped while "%%" or "%Ux" are kept exactly as they stand.
    return argument.size() == 2 && argument[0] == '%' &&
           std::string("fFuUdDnNickvm").find(argument[1]) != std::string::npos;
}

// Splits a ';'-separated value and skips empty pieces. For example, "GNOME;;KDE;" yields {"GNOME",
// "KDE"}. A missing key gives an empty list.
std::vector<std::string> desktopList(const std::map<std::string, std::string>& keys,
                                     const char* key) {
    std::vector<std::string> desktops;
    auto found = keys.find(key);
    if (found == keys.end())
        return desktops;
    std::string::size_type start = 0;
    const std::string& value = found->second;
    while (start < value.size()) {
        std::string::size_type end = value.find(';', start);
        if (end == std::string::npos)
            end = value.size();
        if (end > start)
            desktops.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return desktops;
}

// Is true when any desktop of `current` appears in `desktops`. An empty `current` therefore never
// matches, so a non-empty OnlyShowIn always passes the entry over and NotShowIn never does.
bool anyOf(const std::vector<std::string>& desktops, const std::vector<std::string>& current) {
    for (const std::string& desktop : current)
        if (std::find(desktops.begin(), desktops.end(), desktop) != desktops.end())
            return true;
    return false;
}

// Joins the words with ';' between them and adds none at the end. For example, {"GNOME", "KDE"}
// becomes "GNOME;KDE".
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words)
        out += (out.empty() ? "" : ";") + word;
    return out;
}

// Why the runners of `roots.desktops` pass over the entry of `keys`, or "".
std::string passedOver(const std::map<std::string, std::string>& keys, const AuditRoots& roots,
                       const AuditedThing& thing) {
    // The checks run in a fixed order, and the first one that applies gives the only reason
    // reported. An entry with no Type key is judged as an Application, and an empty TryExec is
    // ignored rather than looked up.
    auto type = keys.find("Type");
    if (type != keys.end() && type->second != "Application")
        return "Type is " + type->second + ", not Application";
    const EntrySwitches switches = switchesOf(keys);
    if (switches.hidden)
        return "switched off: Hidden=true";
    if (!thing.onlyShowIn.empty() && !anyOf(thing.onlyShowIn, roots.desktops))
        return "only shown in " + joined(thing.onlyShowIn);
    if (anyOf(thing.notShowIn, roots.desktops))
        return "not shown in " + joined(thing.notShowIn);
    if (switches.gnomeOff)
        return "switched off: X-GNOME-Autostart-enabled=false";
    auto tryExec = keys.find("TryExec");
    if (tryExec != keys.end() && !tryExec->second.empty() &&
        !commandExists(tryExec->second, roots.commandFolders))
        return "TryExec " + tryExec->second + " is not found";
    return "";
}

// Whether the X-Flatpak entry is one the portal writes for its app: named
// after the app and started through "flatpak run" of that app.
bool portalShaped(const std::string& name, const std::string& appId,
                  const std::vector<std::string>& command) {
    // When `program` has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole word is
    // compared. The app id may appear in any word from the third on. For example,
    // {"/usr/bin/flatpak", "run", "--branch=stable", "org.x.App"} with the name
    // "org.x.App.desktop" matches.
    if (appId.empty() || name != appId + ".desktop" || command.size() < 3)
        return false;
    const std::string& program = command[0];
    const std::string base = program.substr(program.rfind('/') + 1);
    return base == "flatpak" && command[1] == "run" &&
           std::find(command.begin() + 2, command.end(), appId) != command.end();
}

// The verdict on the entry `file` of `source`, when it is one.
AuditedThing entryThing(const AuditFile& file, AuditSource source, const AuditRoots& roots) {
    // An unread file keeps the whyNot that thingOfFile gave it and is not judged.
    AuditedThing thing = thingOfFile(file, source);
    if (file.read)
        judgeEntry(file, roots, thing);
    return thing;
}

// Marks the entry `thing` of the user's folder as the portal's when it
// carries the portal's key.
void settlePortal(const AuditFile& file, AuditedThing& thing) {
    // The source becomes portal as soon as X-Flatpak is present. The writer is set only when the
    // name and command also match; otherwise the thing carries "portal-keys-mismatch" and its
    // writer stays unknown.
    std::map<std::string, std::string> keys;
    if (!file.read || !parseEntry(file.bytes, keys))
        return;
    auto appId = keys.find("X-Flatpak");
    if (appId == keys.end())
        return;
    thing.source = AuditSource::portal;
    if (!portalShaped(file.name, appId->second, thing.command)) {
        thing.problems.push_back("portal-keys-mismatch");
        return;
    }
    thing.writer = AuditWriter::portal;
    thing.writerName = appId->second;
}

// An entry carrying the kit's keys that no list accounts for.
void settleKitKeys(const AuditFile& file, AuditedThing& thing) {
    // Files that the kit's lists account for were skipped earlier, so any kit-style entry reaching
    // this point is one no list names.
    std::map<std::string, std::string> keys;
    if (file.read && parseEntry(file.bytes, keys) && entryStyle(keys) != EntryStyle::foreign)
        thing.problems.push_back("kit-keys-not-in-list");
}

} // namespace

// The owner and mtime come from the file's own status, even when it was not read. An empty
// unreadWhy, as for an absent file or an unopened folder, reads as "missing".
AuditedThing thingOfFile(const AuditFile& file, AuditSource source) {
    AuditedThing thing;
    thing.source = source;
    thing.name = file.name;
    thing.file = file.path;
    thing.problems = file.problems;
    thing.examined = file.present;
    thing.owner = file.info.st_uid;
    thing.modified = static_cast<long long>(file.info.st_mtime);
    if (!file.read) {
        thing.unread = true;
        thing.runnerMayStart = file.runnerMayStart;
        thing.whyNot = "not read: " + (file.unreadWhy.empty() ? "missing" : file.unreadWhy);
    }
    return thing;
}

// The thing is named after the last path component. runnerMayStart is set only when the error was
// not a refused permission, because a runner would meet such a refusal too.
bool addFolderFailure(const AuditFolder& folder, AuditSource source,
                      std::vector<AuditedThing>& things) {
    if (folder.failure.empty())
        return false;
    AuditedThing thing;
    thing.source = source;
    thing.name = folder.path.substr(folder.path.rfind('/') + 1);
    thing.file = folder.path;
    thing.unread = true;
    thing.runnerMayStart = !runnerMeetsToo(folder.error);
    thing.whyNot = "not read: the folder " + folder.failure;
    thing.problems = folder.problems;
    thing.problems.push_back("unreadable");
    things.push_back(std::move(thing));
    return true;
}

// Field codes are dropped from the command. If Exec cannot be split, the command stays empty, but
// passedOver runs first, so a hidden entry reports Hidden rather than a bad Exec. Only the first
// word is looked up among the command folders.
void judgeEntry(const AuditFile& file, const AuditRoots& roots, AuditedThing& thing) {
    std::map<std::string, std::string> keys;
    if (!parseEntry(file.bytes, keys)) {
        thing.whyNot = "not a desktop entry";
        thing.problems.push_back("not-an-entry");
        return;
    }
    thing.onlyShowIn = desktopList(keys, "OnlyShowIn");
    thing.notShowIn = desktopList(keys, "NotShowIn");
    std::vector<std::string> arguments;
    auto exec = keys.find("Exec");
    if (exec != keys.end() && splitExec(exec->second, arguments))
        for (const std::string& argument : arguments)
            if (!isFieldCode(argument))
                thing.command.push_back(argument);
    thing.whyNot = passedOver(keys, roots, thing);
    if (!thing.whyNot.empty())
        return;
    if (thing.command.empty()) {
        thing.whyNot = exec == keys.end() ? "no Exec" : "Exec cannot be read";
        return;
    }
    if (!commandExists(thing.command[0], roots.commandFolders)) {
        thing.whyNot = "command " + thing.command[0] + " is not found";
        thing.problems.push_back("command-missing");
        return;
    }
    thing.starts = true;
}

// Index 0 is the user's folder. emplace never overwrites, so a name is kept with the first folder
// that holds it, and the std::map then walks the names in sorted order. A name must be longer than
// ".desktop" itself. Folder failures are listed before all entries, and only entries from the
// user's folder are checked for the portal's keys.
std::vector<AuditedThing> auditAutostart(const AuditRoots& roots,
                                         const std::set<std::string>& kitEntries) {
    // Every folder, the user's first; a name is decided by the first holding it.
    std::vector<AuditFolder> folders;
    folders.push_back(openAuditFolder(roots.userConfig + "/autostart", roots.user));
    for (const std::string& system : roots.systemConfig)
        folders.push_back(openAuditFolder(system + "/autostart", roots.user));
    std::map<std::string, std::size_t> decidedBy;
    for (std::size_t i = 0; i < folders.size(); ++i)
        for (const std::string& name : namesIn(folders[i]))
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
                decidedBy.emplace(name, i);
    std::vector<AuditedThing> things;
    for (const AuditFolder& folder : folders)
        addFolderFailure(folder, AuditSource::autostart, things);
    for (const auto& [name, index] : decidedBy) {
        AuditFile file = readAuditFile(folders[index], name, roots.user);
        if (kitEntries.count(file.path) != 0)
            continue;
        AuditedThing thing = entryThing(file, AuditSource::autostart, roots);
        if (index == 0)
            settlePortal(file, thing);
        if (thing.writer == AuditWriter::unknown)
            settleKitKeys(file, thing);
        things.push_back(std::move(thing));
    }
    return things;
}

// Each snap's entries are read on their own, with no hiding by name across snaps.
std::vector<AuditedThing> auditSnaps(const AuditRoots& roots) {
    std::vector<AuditedThing> things;
    if (roots.home.empty())
        return things;
    AuditFolder snaps = openAuditFolder(roots.home + "/snap", roots.user);
    const std::vector<std::string> names = namesIn(snaps);
    // This comes after namesIn because listing can set the folder's failure. Recording it earlier
    // would miss a failed read of the directory.
    addFolderFailure(snaps, AuditSource::snap, things);
    for (const std::string& snap : names) {
        // "current" names the revision in use, a folder beside it.
        AuditFolder own = openAuditFolder(snaps.path + "/" + snap, roots.user);
        // A snap folder that cannot be opened is reported and skipped, since its revision link
        // could not be read.
        if (addFolderFailure(own, AuditSource::snap, things))
            continue;
        const std::string revision = linkIn(own, "current");
        // The revision must be a single path component other than "." or "..", so the autostart
        // folder stays inside the snap's own folder. It is empty when "current" is not a link.
        if (revision.empty() || revision.find('/') != std::string::npos || revision == "." ||
            revision == "..")
            continue;
        AuditFolder autostart =
            openAuditFolder(own.path + "/" + revision + "/.config/autostart", roots.user);
        const std::vector<std::string> entries = namesIn(autostart);
        addFolderFailure(autostart, AuditSource::snap, things);
        for (const std::string& name : entries) {
            if (name.size() <= 8 || name.compare(name.size() - 8, 8, ".desktop") != 0)
                continue;
            AuditedThing thing =
                entryThing(readAuditFile(autostart, name, roots.user), AuditSource::snap, roots);
            // The reported path goes through "current" rather than the resolved revision.
            thing.file = own.path + "/current/.config/autostart/" + name;
            thing.writer = AuditWriter::snap;
            thing.writerName = snap;
            things.push_back(std::move(thing));
        }
    }
    return things;
}

} // namespace loginitems
} // namespace platform
