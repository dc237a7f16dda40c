// The audit of the next login: every source read in login order, then the
// writers outside the kit, the portal and snaps settled from dpkg's
// database.
#include "PlatformLoginAudit.h"

#include "AuditParts.h"
#include "LoginLists.h"
#include "PackageOwners.h"
#include "PlatformLoginPlan.h"

#include "../files/Places.h"

#include <set>

namespace platform {

namespace loginitems {

namespace {

std::string baseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Whether the kit's entry file of `item` is in its folder as the kit wrote
// it, so that the item's own line accounts for it.
bool entryAccountedFor(const PlannedItem& item) {
    const PlatformLoginItemEntry& entry = item.entry;
    if (entry.file.empty())
        return false;
    if (entry.state == PlatformEntryState::published)
        return true;
    return entry.state == PlatformEntryState::switchedOff &&
           entry.how != PlatformEntrySwitch::deleted && entry.how != PlatformEntrySwitch::mask;
}

AuditedThing listThing(const ListPlan& list, const PlannedItem& item) {
    AuditedThing thing;
    thing.source = AuditSource::list;
    thing.name = item.launch.path.empty() ? "item " + std::to_string(item.index)
                                          : baseName(item.launch.path);
    ListPlace place;
    const std::string listFile =
        list.list != nullptr && placeOf(*list.list, false, place) ? place.listFile : "";
    thing.file = entryAccountedFor(item) ? item.entry.file : listFile;
    thing.via = std::string(list.list != nullptr ? list.list->name : "a login item list") +
                ", item " + std::to_string(item.index);
    if (!item.launch.executable.empty())
        thing.command = {item.launch.executable};
    else if (!item.launch.path.empty())
        thing.command = {item.launch.path};
    thing.starts = item.fate == ItemFate::starts;
    thing.whyNot = item.reason;
    thing.writer = AuditWriter::kit;
    thing.writerName = item.launch.path;
    struct stat info;
    if (!thing.file.empty() && !kernel::lstat(thing.file.c_str(), info)) {
        thing.examined = true;
        thing.owner = info.st_uid;
        thing.modified = static_cast<long long>(info.st_mtime);
    }
    return thing;
}

bool insideHome(const std::string& path, const std::string& home) {
    return !home.empty() && home != "/" && path.compare(0, home.size() + 1, home + "/") == 0;
}

// Whether the package that owns the file of `thing` may be its writer: the
// file that decides what runs, outside the user's home, owned by the owner
// of dpkg's database (root), who installs every package's files. A file
// someone else owns is theirs, whatever a list names. The link that enables
// a unit is not asked: a package's link says nothing of the user's own unit
// of that name that it now starts.
bool askPackages(const AuditedThing& thing, const std::string& home, uid_t installer) {
    return thing.writer == AuditWriter::unknown && !thing.file.empty() && thing.file[0] == '/' &&
           !insideHome(thing.file, home) && (!thing.examined || thing.owner == installer);
}

// When dpkg last finished a run, which it ends by writing its status file
// beside the info folder `database`; false when that cannot be examined.
bool lastDpkgRun(const std::string& database, struct timespec& when) {
    struct stat status;
    if (kernel::lstat((database.substr(0, database.rfind('/')) + "/status").c_str(), status))
        return false;
    when = status.st_mtim;
    return true;
}

// Whether `path` changed (its contents, name or mode: its ctime) after
// `lastRun`: such a file is not as any package left it, and dpkg's whole
// database need not be read to learn that no list names it. False when it
// cannot be examined.
bool changedSince(const std::string& path, const struct timespec& lastRun) {
    struct stat file;
    return !kernel::lstat(path.c_str(), file) &&
           (file.st_ctim.tv_sec != lastRun.tv_sec ? file.st_ctim.tv_sec > lastRun.tv_sec
                                                  : file.st_ctim.tv_nsec > lastRun.tv_nsec);
}

// The package writers of the things no one else claims.
void settlePackages(const AuditRoots& roots, std::vector<AuditedThing>& things) {
    struct stat database;
    if (roots.packageDatabase.empty() || kernel::lstat(roots.packageDatabase.c_str(), database))
        return;
    struct timespec lastRun {};
    const bool dpkgRan = lastDpkgRun(roots.packageDatabase, lastRun);
    std::vector<bool> asked(things.size(), false);
    std::set<std::string> paths;
    for (std::size_t i = 0; i < things.size(); ++i) {
        const AuditedThing& thing = things[i];
        asked[i] = askPackages(thing, roots.home, database.st_uid) &&
                   !(dpkgRan && changedSince(thing.file, lastRun));
        if (asked[i])
            paths.insert(thing.file);
    }
    if (paths.empty())
        return;
    const std::map<std::string, std::string> owners = packagesOwning(roots.packageDatabase, paths);
    for (std::size_t i = 0; i < things.size(); ++i) {
        auto owner = owners.find(things[i].file);
        if (!asked[i] || owner == owners.end())
            continue;
        things[i].writer = AuditWriter::package;
        things[i].writerName = owner->second;
    }
}

} // namespace

std::vector<AuditedThing> auditLists(std::set<std::string>& kitEntries) {
    std::vector<AuditedThing> things;
    const LoginPlan plan = planNextLogin(false, false);
    for (const ListPlan* list : {&plan.user, &plan.allUsers})
        for (const PlannedItem& item : list->items) {
            if (entryAccountedFor(item))
                kitEntries.insert(item.entry.file);
            things.push_back(listThing(*list, item));
        }
    return things;
}

} // namespace loginitems

namespace {

// systemd's search path for user units, in its order, into `roots`: the
// control and runtime folders under $XDG_RUNTIME_DIR only when the session
// has one, as the user's manager has them only then.
void addUnitSearchPath(AuditRoots& roots) {
    const std::string runtime = files::runtimeFolder();
    std::vector<std::string>& path = roots.unitFolders;
    auto add = [&path](const std::string& base, const char* under) {
        if (!base.empty())
            path.push_back(base + under);
    };
    auto addGenerated = [&](const char* under) {
        if (runtime.empty())
            return;
        add(runtime, under);
        roots.generatorFolders.push_back(runtime + under);
    };
    add(roots.userConfig, "/systemd/user.control");
    add(runtime, "/systemd/user.control");
    add(runtime, "/systemd/transient");
    addGenerated("/systemd/generator.early");
    add(roots.userConfig, "/systemd/user");
    for (const std::string& folder : roots.systemConfig)
        add(folder, "/systemd/user");
    path.push_back("/etc/systemd/user");
    add(runtime, "/systemd/user");
    path.push_back("/run/systemd/user");
    addGenerated("/systemd/generator");
    add(files::userDataFolder(), "/systemd/user");
    for (const std::string& folder : files::systemDataFolders())
        add(folder, "/systemd/user");
    path.push_back("/usr/local/lib/systemd/user");
    path.push_back("/usr/lib/systemd/user");
    addGenerated("/systemd/generator.late");
}

} // namespace

AuditRoots auditRootsOfThisSession() {
    AuditRoots roots;
    roots.user = kernel::getuid();
    roots.home = files::homeFolder();
    roots.userConfig = files::userConfigFolder();
    roots.systemConfig = files::systemConfigFolders();
    addUnitSearchPath(roots);
    roots.packageDatabase = "/var/lib/dpkg/info";
    roots.desktops = files::currentDesktops();
    roots.commandFolders = files::commandFolders();
    return roots;
}

std::vector<AuditedThing> auditNextLogin(const AuditRoots& roots) {
    std::set<std::string> kitEntries;
    std::vector<AuditedThing> lists;
    if (roots.withLists)
        lists = loginitems::auditLists(kitEntries);
    std::vector<AuditedThing> things = loginitems::auditUnits(roots);
    auto append = [&things](std::vector<AuditedThing> part) {
        for (AuditedThing& thing : part)
            things.push_back(std::move(thing));
    };
    append(loginitems::auditAutostart(roots, kitEntries));
    append(loginitems::auditSnaps(roots));
    loginitems::settlePackages(roots, things);
    for (AuditedThing& thing : lists)
        things.push_back(std::move(thing));
    return things;
}

} // namespace platform
