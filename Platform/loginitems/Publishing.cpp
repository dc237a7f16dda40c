// Publishing login items as autostart entries: the record beside a list, the
// marker in each folder the kit writes, one item's assessment, and the
// reconciliation of a folder with a list (Publishing.h).
#include "Publishing.h"

#include "../files/FileSystem.h"
#include "../files/Paths.h"
#include "DesktopEntry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {
namespace loginitems {

namespace {

// Entries are small; anything larger is not one the kit wrote.
constexpr size_t kMaxEntryBytes = 64 * 1024;
constexpr size_t kMaxRecordBytes = 4 * 1024 * 1024;

const char kRecordHeading[] =
    "# Autostart entries published from the login item list beside this file.\n"
    "# Written by the login items of the platform layer: which entries the kit\n"
    "# wrote where, the marker of each folder, and how items were switched off.\n";
const char kMarkerName[] = ".lumora-login-items";
const char kMarkerHeading[] = "# The login items' mark on this folder: its entries were written\n"
                              "# by the kit, and a missing one was deleted here.\n";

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

const char* switchWord(PlatformEntrySwitch how) {
    switch (how) {
    case PlatformEntrySwitch::hidden:
        return "hidden";
    case PlatformEntrySwitch::gnomeKey:
        return "gnome";
    case PlatformEntrySwitch::deleted:
        return "deleted";
    case PlatformEntrySwitch::loginitems:
        return "loginitems";
    case PlatformEntrySwitch::mask:
        return "mask";
    case PlatformEntrySwitch::none:
        break;
    }
    return "none";
}

PlatformEntrySwitch switchOfWord(const std::string& word) {
    for (PlatformEntrySwitch how : {PlatformEntrySwitch::hidden, PlatformEntrySwitch::gnomeKey,
                                    PlatformEntrySwitch::deleted, PlatformEntrySwitch::loginitems})
        if (word == switchWord(how))
            return how;
    return PlatformEntrySwitch::none;
}

void rememberOff(Record& record, const std::string& path, PlatformEntrySwitch how) {
    auto& order = record.offOrder;
    order.erase(std::remove(order.begin(), order.end(), path), order.end());
    if (how == PlatformEntrySwitch::none || how == PlatformEntrySwitch::mask) {
        record.off.erase(path);
        return;
    }
    record.off[path] = how;
    order.push_back(path);
}

// Keeps the switches of the listed paths, and of the last
// kRememberedSwitches others.
void boundSwitches(Record& record, const std::set<std::string>& listed) {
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

// The marker of `folder`: its identity, or "" when there is none (or it is
// not a regular file the kit could have written).
std::string markerOf(const std::string& folder) {
    std::string bytes;
    files::FileIdentity identity;
    if (files::readFile(paths::join(folder, kMarkerName), 4096, bytes, identity))
        return "";
    for (const std::string& line : meaningfulLines(bytes))
        if (line.rfind("id ", 0) == 0 && line.size() == 3 + 32 &&
            line.find_first_not_of("0123456789abcdef", 3) == std::string::npos)
            return line.substr(3);
    return "";
}

// A new random identity, 128 bits in hex; "" when the system gives none.
std::string newIdentity() {
    kernel::Result<int> fd = kernel::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (!fd.ok())
        return "";
    unsigned char bytes[16];
    kernel::Result<size_t> got = kernel::read(fd.value, bytes, sizeof bytes);
    kernel::close(fd.value);
    if (!got.ok() || got.value != sizeof bytes)
        return "";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// What a folder is to the kit.
struct FolderState {
    enum Kind { Missing, Usable, Untrusted, Unreadable } kind = Missing;
    std::string reason;             // Untrusted, Unreadable: why
    std::string marker;             // the marker's identity, "" when none
    std::vector<std::string> names; // its file names, when Usable
    bool ours(const Record& record, const std::string& folder) const {
        auto known = record.markers.find(folder);
        return kind == Usable && !marker.empty() && known != record.markers.end() &&
               known->second == marker;
    }
};

FolderState examine(const std::string& folder, uid_t owner) {
    FolderState state;
    struct stat info;
    kernel::Error seen = kernel::stat(folder.c_str(), info);
    if (kernel::isMissing(seen))
        return state;
    if (seen) {
        state.kind = FolderState::Unreadable;
        state.reason = "the autostart folder " + folder +
                       " cannot be examined: " + files::describeError(seen.number);
        return state;
    }
    if (!S_ISDIR(info.st_mode)) {
        state.kind = FolderState::Unreadable;
        state.reason = "cannot write " + folder + ": it is not a folder";
        return state;
    }
    if ((info.st_uid != owner && info.st_uid != 0) || (info.st_mode & 022) != 0) {
        state.kind = FolderState::Untrusted;
        state.reason = "the autostart folder " + folder + " is not used: " +
                       ((info.st_mode & 022) != 0 ? "other users may write into it"
                                                  : "it belongs to another user");
        return state;
    }
    kernel::Error listed = files::folderNames(folder, state.names);
    if (listed) {
        state.kind = FolderState::Unreadable;
        state.reason = "the autostart folder " + folder +
                       " cannot be read: " + files::describeError(listed.number);
        return state;
    }
    state.kind = FolderState::Usable;
    state.marker = markerOf(folder);
    return state;
}

// An entry file as found in a folder.
struct Found {
    enum Kind { Missing, Kit, Foreign } kind = Missing;
    std::string bytes;
    std::map<std::string, std::string> keys;
};

// Reads the file `name` of `folder`; Kit when it is the kit's entry of
// `list` (for `path`, when given).
Found inspect(const std::string& folder, const std::string& list, const std::string& name,
              const std::string* path) {
    Found found;
    files::FileIdentity identity;
    kernel::Error read =
        files::readFile(paths::join(folder, name), kMaxEntryBytes, found.bytes, identity);
    if (kernel::isMissing(read))
        return found;
    found.kind = Found::Foreign;
    if (read || !parseEntry(found.bytes, found.keys))
        return found;
    auto marked = found.keys.find(kPathKey);
    auto listKey = found.keys.find(kListKey);
    if (marked != found.keys.end() && listKey != found.keys.end() && listKey->second == list &&
        (path == nullptr || marked->second == *path))
        found.kind = Found::Kit;
    return found;
}

PlatformEntrySwitch switchOf(const std::map<std::string, std::string>& keys) {
    EntrySwitches switches = switchesOf(keys);
    if (switches.hidden)
        return PlatformEntrySwitch::hidden;
    if (switches.gnomeOff)
        return PlatformEntrySwitch::gnomeKey;
    return PlatformEntrySwitch::none;
}

// The smallest text carrying a switch off: Hidden=true, or the GNOME key.
std::string switchedOffText(bool gnome) {
    return gnome ? withEntryKey("[Desktop Entry]\n", kGnomeEnabledKey, std::string("false"))
                 : withEntryKey("[Desktop Entry]\n", kHiddenKey, std::string("true"));
}

// `bytes` switched on: Hidden gone, the GNOME key (when there) true.
std::string switchedOn(const std::string& bytes) {
    std::string out = withEntryKey(bytes, kHiddenKey, std::nullopt);
    std::map<std::string, std::string> keys;
    if (parseEntry(out, keys) && keys.count(kGnomeEnabledKey))
        out = withEntryKey(out, kGnomeEnabledKey, std::string("true"));
    return out;
}

std::string offReason(PlatformEntrySwitch how, const std::string& file) {
    switch (how) {
    case PlatformEntrySwitch::hidden:
        return "switched off in the desktop's settings (Hidden=true in " + file + ")";
    case PlatformEntrySwitch::gnomeKey:
        return "switched off in the desktop's settings (X-GNOME-Autostart-enabled=false in " +
               file + ")";
    case PlatformEntrySwitch::deleted:
        return "switched off in the desktop's settings: its autostart entry " + file +
               " was deleted";
    case PlatformEntrySwitch::loginitems:
        return "switched off with loginitems disable (Hidden=true in " + file + ")";
    default:
        return "switched off in the desktop's settings";
    }
}

bool isPrefixOf(const std::string& prefix, const std::string& text) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What is to be written for one item.
struct Write {
    size_t index;
    std::string name;
    std::string bytes;
    std::string legacyName; // an entry of an earlier version to remove afterwards
};

Record readRecord(const std::string& path) {
    std::string bytes;
    files::FileIdentity identity;
    if (files::readFile(path, kMaxRecordBytes, bytes, identity))
        return Record();
    return parseRecord(bytes);
}

// Writes the record when it changed (flushed: what follows relies on it);
// removes the file when nothing is left to remember. False when that fails.
bool writeRecord(const Target& target, const Record& before, const Record& after) {
    if (after == before)
        return true;
    if (after.published.empty() && after.off.empty() && after.withdrawn.empty() &&
        after.problem.empty() && after.markers.empty())
        return !files::removeFile(target.record);
    files::FileIdentity identity;
    return !files::replaceFile(target.record, renderRecord(after), target.fileMode, identity);
}

// Makes sure `folder` holds the kit's marker named in `record`: writes a new
// one when it has none or another. False when it cannot.
bool markFolder(const Target& target, const std::string& folder, const FolderState& state,
                Record& record, std::string& why) {
    if (state.ours(record, folder))
        return true;
    if (!state.marker.empty()) {
        // A marker of the kit, not the one the record names (another record's,
        // or a restored folder): adopt it; entries the record names there are
        // unknown to be this folder's.
        record.markers[folder] = state.marker;
        record.published.erase(folder);
        return true;
    }
    std::string id = newIdentity();
    if (id.empty()) {
        why = "cannot make a marker for " + folder + ": no random numbers";
        return false;
    }
    files::FileIdentity identity;
    kernel::Error written = files::replaceFile(paths::join(folder, kMarkerName),
                                               std::string(kMarkerHeading) + "id " + id + "\n",
                                               target.fileMode, identity);
    if (written) {
        why = "cannot write " + paths::join(folder, kMarkerName) + ": " +
              files::describeError(written.number);
        return false;
    }
    record.markers[folder] = id;
    record.published.erase(folder);
    return true;
}

// Removes the kit's entry `name` of `folder` when it names `path` (any path
// when empty); true when none is left.
bool removeEntry(const Target& target, const std::string& folder, const std::string& name,
                 const std::string& path) {
    const std::string file = paths::join(folder, name);
    struct stat info;
    kernel::Error seen = kernel::lstat(file.c_str(), info);
    if (kernel::isMissing(seen))
        return true;
    if (seen)
        return false; // cannot tell: it may be the kit's
    Found found = inspect(folder, target.list, name, path.empty() ? nullptr : &path);
    if (found.kind != Found::Kit)
        return true;
    return !files::removeFile(file);
}

} // namespace

Record parseRecord(const std::string& bytes) {
    Record record;
    std::string legacyFolder;
    for (const std::string& line : meaningfulLines(bytes)) {
        std::vector<std::string> t = tokens(line);
        if (t[0] == "marker" && t.size() == 3)
            record.markers[t[1]] = t[2];
        else if (t[0] == "entry" && t.size() == 4)
            record.published[t[1]][t[2]] = t[3];
        else if (t[0] == "off" && t.size() == 3 && switchOfWord(t[2]) != PlatformEntrySwitch::none)
            rememberOff(record, t[1], switchOfWord(t[2]));
        else if (t[0] == "withdrawn" && t.size() == 2)
            record.withdrawn.insert(t[1]);
        else if (t[0] == "problem" && t.size() == 2)
            record.problem = t[1];
        // An earlier version's lines: its folder and entries carry no marker,
        // so they say nothing of a deletion; its remembered switches count.
        else if (t[0] == "off" && t.size() == 4 && (t[2] == "true" || t[3] == "false"))
            rememberOff(record, t[1],
                        t[2] == "true" ? PlatformEntrySwitch::hidden
                                       : PlatformEntrySwitch::gnomeKey);
    }
    return record;
}

std::string renderRecord(const Record& record) {
    std::string out = kRecordHeading;
    out += "version 2\n";
    for (const auto& marker : record.markers)
        out += "marker " + token(marker.first) + " " + token(marker.second) + "\n";
    for (const auto& folder : record.published)
        for (const auto& entry : folder.second)
            out += "entry " + token(folder.first) + " " + token(entry.first) + " " +
                   token(entry.second) + "\n";
    for (const std::string& path : record.offOrder)
        out += "off " + token(path) + " " + switchWord(record.off.at(path)) + "\n";
    for (const std::string& path : record.withdrawn)
        out += "withdrawn " + token(path) + "\n";
    if (!record.problem.empty())
        out += "problem " + token(record.problem) + "\n";
    return out;
}

std::vector<LoginItemPlan> itemsOf(CFTypeRef list) {
    std::vector<LoginItemPlan> items;
    const PlatformArrayObject* array = asArray(list);
    if (array != nullptr)
        for (const Object* element : array->elements)
            items.push_back(planLoginItem(element));
    return items;
}

Target targetFor(const std::string& configFolder, const std::string& listFile, bool allUsers) {
    Target target;
    target.folder = paths::join(configFolder, "autostart");
    target.record = listFile + ".autostart";
    target.list = allUsers ? "all users" : "user";
    target.folderMode = allUsers ? 0755 : 0700;
    target.fileMode = allUsers ? 0644 : 0600;
    target.owner = allUsers ? 0 : kernel::geteuid();
    return target;
}

Result reconcile(const Target& target, const std::vector<LoginItemPlan>& items, bool write) {
    const Record before = readRecord(target.record);
    Record record = before;
    const FolderState folder = examine(target.folder, target.owner);
    const bool ours = folder.ours(record, target.folder);
    const std::string starter = starterPath();
    Result result;
    std::set<std::string> wanted; // the usable paths of the list
    std::vector<Write> writes;
    for (size_t index = 0; index < items.size(); index++) {
        const LoginItemPlan& item = items[index];
        result.items.emplace_back();
        PlatformLoginItemEntry& out = result.items.back();
        out.path = item.path;
        if (!item.pathUsable) {
            out.state = PlatformEntryState::unusable;
            out.reason = item.reason;
            continue;
        }
        const std::string name = entryFileName(item.path);
        out.file = paths::join(target.folder, name);
        out.id = itemId(item.path);
        if (!wanted.insert(item.path).second) {
            out.state = PlatformEntryState::duplicate;
            out.reason = kListedBefore;
            continue;
        }
        auto remembered = record.off.find(item.path);
        PlatformEntrySwitch off =
            remembered == record.off.end() ? PlatformEntrySwitch::none : remembered->second;
        if (folder.kind == FolderState::Untrusted || folder.kind == FolderState::Unreadable) {
            // Neither read for switches nor written: the switch last seen holds.
            out.state = off != PlatformEntrySwitch::none ? PlatformEntryState::switchedOff
                                                         : PlatformEntryState::missing;
            out.how = off;
            out.reason =
                off != PlatformEntrySwitch::none ? offReason(off, out.file) : folder.reason;
            continue;
        }
        Found found = folder.kind == FolderState::Usable
                          ? inspect(target.folder, target.list, name, &item.path)
                          : Found();
        std::string legacyName;
        if (found.kind == Found::Missing && folder.kind == FolderState::Usable) {
            // An entry an earlier version wrote under its own name.
            std::string old = legacyEntryFileName(item.path);
            Found earlier = inspect(target.folder, target.list, old, &item.path);
            if (earlier.kind == Found::Kit) {
                found = earlier;
                legacyName = old;
                out.file = paths::join(target.folder, old);
            }
        }
        if (found.kind == Found::Foreign) {
            // The name is taken: by the user's own file switching off the
            // entry of all users for the same path (which stands for this
            // item too), or by something else the kit leaves alone.
            bool off = !found.keys.empty() && switchOf(found.keys) != PlatformEntrySwitch::none;
            out.state = off ? PlatformEntryState::switchedOff : PlatformEntryState::missing;
            out.how = off ? PlatformEntrySwitch::mask : PlatformEntrySwitch::none;
            out.reason = off ? "switched off for this user by " + out.file
                             : out.file + " is there and was not written by the kit";
            continue;
        }
        if (found.kind == Found::Kit) {
            out.hadEntry = true;
            out.legacy = !legacyName.empty() || entryStyle(found.keys) != EntryStyle::starter;
            PlatformEntrySwitch seen = switchOf(found.keys);
            if (seen == PlatformEntrySwitch::hidden && off == PlatformEntrySwitch::loginitems)
                seen = off; // the kit's own Hidden=true, from loginitems disable
            off = seen;
            record.published[target.folder][legacyName.empty() ? name : legacyName] = item.path;
        } else if (ours && !record.withdrawn.count(item.path)) {
            auto published = record.published.find(target.folder);
            if (published != record.published.end() && published->second.count(name) &&
                published->second.at(name) == item.path)
                off = PlatformEntrySwitch::deleted; // deleted from the kit's own folder
        }
        if (off == PlatformEntrySwitch::none && !target.maskFolder.empty()) {
            std::string mask = paths::join(target.maskFolder, name), bytes;
            std::map<std::string, std::string> keys;
            files::FileIdentity identity;
            if (!files::readFile(mask, kMaxEntryBytes, bytes, identity) &&
                parseEntry(bytes, keys) && switchOf(keys) != PlatformEntrySwitch::none) {
                out.state = PlatformEntryState::switchedOff;
                out.how = PlatformEntrySwitch::mask;
                out.reason = "switched off for this user by " + mask;
            }
        }
        rememberOff(record, item.path, off);
        if (out.how != PlatformEntrySwitch::mask) {
            out.how = off;
            out.state = off != PlatformEntrySwitch::none ? PlatformEntryState::switchedOff
                                                         : PlatformEntryState::published;
            if (off != PlatformEntrySwitch::none)
                out.reason = offReason(off, out.file);
        }
        if (off == PlatformEntrySwitch::deleted)
            continue; // the user's deletion stands: nothing is written
        EntryContent content;
        content.path = item.path;
        content.list = target.list;
        content.starter = starter;
        std::string refusal = starterRefusal(content.starter);
        if (!refusal.empty()) {
            if (!out.hadEntry && out.state == PlatformEntryState::published) {
                out.state = PlatformEntryState::missing;
                out.reason = refusal;
            }
            continue;
        }
        std::string existing = found.kind == Found::Kit ? found.bytes : std::string();
        if (found.kind != Found::Kit && off != PlatformEntrySwitch::none)
            existing = switchedOffText(off == PlatformEntrySwitch::gnomeKey);
        std::string bytes = renderEntry(content, existing);
        if (bytes != found.bytes || !legacyName.empty())
            writes.push_back({index, name, bytes, legacyName});
    }

    if (!write || folder.kind == FolderState::Untrusted || folder.kind == FolderState::Unreadable) {
        std::string why = before.problem;
        if (why.empty()) {
            std::string denied = files::whyNotWritable(target.folder);
            why = denied.empty() ? "not published yet: the next change or login publishes it"
                                 : "cannot write " + target.folder + ": " + denied;
        }
        for (const Write& w : writes) {
            PlatformLoginItemEntry& out = result.items[w.index];
            if (!out.hadEntry && out.state == PlatformEntryState::published) {
                out.state = PlatformEntryState::missing;
                out.reason = why;
            }
        }
        return result;
    }

    record.problem.clear();
    record.withdrawn.clear();
    Record durable = before; // what the record file holds
    std::string problem;
    bool ready = folder.kind == FolderState::Usable;
    if (!writes.empty() || folder.kind == FolderState::Usable) {
        kernel::Error made;
        if (folder.kind == FolderState::Missing)
            made = files::makeFolders(target.folder, target.folderMode);
        if (made)
            problem = "cannot write " + target.folder + ": " + files::describeError(made.number);
        else
            ready = markFolder(target, target.folder, folder, record, problem);
        // The marker is named in the record before any entry relies on it.
        if (ready && !writeRecord(target, durable, record)) {
            ready = false;
            problem = "cannot write the record " + target.record;
        } else if (ready) {
            durable = record;
        }
    }
    for (const Write& w : writes) {
        PlatformLoginItemEntry& out = result.items[w.index];
        files::FileIdentity identity;
        kernel::Error failed;
        std::string file = paths::join(target.folder, w.name);
        if (ready)
            failed = files::replaceFile(file, w.bytes, target.fileMode, identity);
        if (ready && !failed) {
            out.file = file;
            out.legacy = false;
            record.published[target.folder][w.name] = out.path;
            if (!w.legacyName.empty() &&
                !files::removeFile(paths::join(target.folder, w.legacyName)))
                record.published[target.folder].erase(w.legacyName);
            continue;
        }
        if (!out.hadEntry && out.state == PlatformEntryState::published) {
            out.state = PlatformEntryState::missing;
            out.reason = !problem.empty()
                             ? problem
                             : "cannot write " + file + ": " + files::describeError(failed.number);
        }
        if (record.problem.empty())
            record.problem = out.reason;
    }

    // Orphans: the kit's entries of this list for paths it no longer holds,
    // in every folder the record names and in the current one.
    std::set<std::string> folders;
    for (const auto& entry : record.published)
        folders.insert(entry.first);
    std::map<std::string, std::set<std::string>> candidates;
    for (const auto& entry : record.published)
        for (const auto& name : entry.second)
            candidates[entry.first].insert(name.first);
    if (folder.kind == FolderState::Usable)
        for (const std::string& name : folder.names)
            if (isPrefixOf("login-item-", name) && endsWith(name, ".desktop"))
                candidates[target.folder].insert(name);
    for (const auto& in : candidates) {
        const std::string& where = in.first;
        FolderState other = where == target.folder ? folder : examine(where, target.owner);
        for (const std::string& name : in.second) {
            auto known = record.published[where].find(name);
            Found found = other.kind == FolderState::Usable
                              ? inspect(where, target.list, name, nullptr)
                              : Found();
            std::string path = found.kind == Found::Kit                 ? found.keys[kPathKey]
                               : known != record.published[where].end() ? known->second
                                                                        : std::string();
            bool current = where == target.folder && name == entryFileName(path);
            if (wanted.count(path) && current)
                continue;
            if (found.kind == Found::Kit && wanted.count(path) && !current &&
                name != legacyEntryFileName(path))
                continue; // another copy the user made: left alone
            if (found.kind == Found::Kit && !files::removeFile(paths::join(where, name))) {
                if (!wanted.count(path) && switchOf(found.keys) != PlatformEntrySwitch::none &&
                    !record.off.count(path))
                    rememberOff(record, path, switchOf(found.keys));
            } else if (found.kind == Found::Kit) {
                result.orphans.push_back(paths::join(where, name));
                continue;
            }
            record.published[where].erase(name);
            if (record.published[where].empty())
                record.published.erase(where);
        }
    }
    // A folder the kit has no entry in any more needs no marker.
    for (auto at = record.markers.begin(); at != record.markers.end();) {
        if (record.published.count(at->first) == 0 &&
            examine(at->first, target.owner).kind == FolderState::Usable &&
            !files::removeFile(paths::join(at->first, kMarkerName)))
            at = record.markers.erase(at);
        else
            ++at;
    }
    boundSwitches(record, wanted);
    writeRecord(target, durable, record);
    return result;
}

bool withdraw(const Target& target, const std::set<std::string>& paths, std::string& why) {
    const Record before = readRecord(target.record);
    Record record = before;
    for (const std::string& path : paths)
        record.withdrawn.insert(path);
    // Said before any entry goes, so that a crash in between never makes a
    // missing entry look deleted by the user.
    if (!writeRecord(target, before, record)) {
        why = "cannot write the record " + target.record;
        return false;
    }
    std::set<std::string> folders;
    for (const auto& entry : record.published)
        folders.insert(entry.first);
    folders.insert(target.folder);
    bool done = true;
    for (const std::string& folder : folders) {
        // An entry that stays keeps starting the item: every one must go,
        // also from a folder the kit would not write into now.
        for (const std::string& path : paths)
            for (const std::string& name : {entryFileName(path), legacyEntryFileName(path)}) {
                if (!removeEntry(target, folder, name, path)) {
                    why = "cannot remove " + paths::join(folder, name);
                    done = false;
                    continue;
                }
                auto known = record.published.find(folder);
                if (known != record.published.end())
                    known->second.erase(name);
            }
    }
    Record after = record;
    for (auto at = after.published.begin(); at != after.published.end();)
        at = at->second.empty() ? after.published.erase(at) : std::next(at);
    writeRecord(target, record, after);
    return done;
}

bool setSwitch(const Target& target, const LoginItemPlan& item, bool on, std::string& why) {
    if (!item.pathUsable) {
        why = item.reason;
        return false;
    }
    const Record before = readRecord(target.record);
    Record record = before;
    rememberOff(record, item.path,
                on ? PlatformEntrySwitch::none : PlatformEntrySwitch::loginitems);
    FolderState folder = examine(target.folder, target.owner);
    if (folder.kind == FolderState::Untrusted || folder.kind == FolderState::Unreadable) {
        why = folder.reason;
        return false;
    }
    const std::string name = entryFileName(item.path);
    Found found = folder.kind == FolderState::Usable
                      ? inspect(target.folder, target.list, name, &item.path)
                      : Found();
    if (found.kind == Found::Foreign) {
        why = paths::join(target.folder, name) + " is there and was not written by the kit";
        return false;
    }
    EntryContent content;
    content.path = item.path;
    content.list = target.list;
    content.starter = starterPath();
    std::string existing = found.kind == Found::Kit ? found.bytes : std::string();
    std::string bytes =
        on ? switchedOn(renderEntry(content, existing))
           : renderEntry(content, existing.empty()
                                      ? switchedOffText(false)
                                      : withEntryKey(existing, kHiddenKey, std::string("true")));
    kernel::Error made;
    if (folder.kind == FolderState::Missing)
        made = files::makeFolders(target.folder, target.folderMode);
    std::string problem;
    if (made || !markFolder(target, target.folder, folder, record, problem) ||
        !writeRecord(target, before, record)) {
        why = made ? "cannot write " + target.folder + ": " + files::describeError(made.number)
              : problem.empty() ? "cannot write the record " + target.record
                                : problem;
        return false;
    }
    files::FileIdentity identity;
    kernel::Error failed =
        files::replaceFile(paths::join(target.folder, name), bytes, target.fileMode, identity);
    if (failed) {
        why = "cannot write " + paths::join(target.folder, name) + ": " +
              files::describeError(failed.number);
        return false;
    }
    Record after = record;
    after.published[target.folder][name] = item.path;
    writeRecord(target, record, after);
    return true;
}

bool unpublishAll(const Target& target, std::vector<std::string>& left) {
    const Record record = readRecord(target.record);
    std::map<std::string, std::set<std::string>> candidates;
    for (const auto& entry : record.published)
        for (const auto& name : entry.second)
            candidates[entry.first].insert(name.first);
    FolderState folder = examine(target.folder, target.owner);
    if (folder.kind == FolderState::Usable)
        for (const std::string& name : folder.names)
            if (isPrefixOf("login-item-", name) && endsWith(name, ".desktop"))
                candidates[target.folder].insert(name);
    for (const auto& in : candidates)
        for (const std::string& name : in.second)
            if (!removeEntry(target, in.first, name, ""))
                left.push_back(paths::join(in.first, name));
    for (const auto& marker : record.markers)
        files::removeFile(paths::join(marker.first, kMarkerName));
    if (folder.kind == FolderState::Usable && !folder.marker.empty())
        files::removeFile(paths::join(target.folder, kMarkerName));
    if (left.empty())
        files::removeFile(target.record);
    return left.empty();
}

} // namespace loginitems
} // namespace platform
