// Publishing login items as autostart entries: the record of what was
// published, the reconciliation of a folder with a list, and the login item
// lists' hook into the preferences service.
#include "Publishing.h"

#include "../files/FileSystem.h"
#include "DesktopEntry.h"

#include <algorithm>
#include <map>

namespace platform {
namespace loginitems {

namespace {

// Entries are small; anything larger is not one the kit wrote.
constexpr size_t kMaxEntryBytes = 64 * 1024;

const char kRecordHeading[] =
    "# Autostart entries published from the login item list beside this file.\n"
    "# Written by the platform layer; the record tells an entry the user deleted\n"
    "# from one never written.\n";

// The switches of an entry removed with its item.
struct Switches {
    std::string path;
    std::string hidden;       // the value of Hidden, "" when absent
    std::string gnomeEnabled; // the value of X-GNOME-Autostart-enabled, "" when absent
    bool operator==(const Switches& o) const {
        return path == o.path && hidden == o.hidden && gnomeEnabled == o.gnomeEnabled;
    }
};

// What the record beside a list holds.
struct Record {
    std::string folder;
    std::map<std::string, std::string> published; // entry file name -> item path
    std::vector<Switches> switchedOff;            // entries removed while off, oldest first
    std::string problem;                          // the last failure to publish, "" when none
    bool operator==(const Record& o) const {
        return folder == o.folder && published == o.published && switchedOff == o.switchedOff &&
               problem == o.problem;
    }
};

// A record token: the string escapes, and spaces as \s so a line splits on
// spaces.
std::string token(const std::string& text) {
    std::string out;
    for (char c : escapeValue(text))
        out += c == ' ' ? std::string("\\s") : std::string(1, c);
    return out;
}

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        out.push_back(unescapeValue(line.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

Record readRecord(const std::string& path) {
    Record record;
    std::string bytes;
    files::FileIdentity identity;
    if (files::readFile(path, kMaxEntryBytes * 16, bytes, identity))
        return record;
    for (const std::string& line : meaningfulLines(bytes)) {
        std::vector<std::string> t = tokens(line);
        if (t[0] == "folder" && t.size() == 2)
            record.folder = t[1];
        else if (t[0] == "entry" && t.size() == 3)
            record.published[t[1]] = t[2];
        else if (t[0] == "off" && t.size() == 4)
            record.switchedOff.push_back({t[1], t[2], t[3]});
        else if (t[0] == "problem" && t.size() == 2)
            record.problem = t[1];
    }
    return record;
}

std::string renderRecord(const Record& record) {
    std::string out = kRecordHeading;
    out += "folder " + token(record.folder) + "\n";
    for (const auto& entry : record.published)
        out += "entry " + token(entry.first) + " " + token(entry.second) + "\n";
    for (const Switches& off : record.switchedOff)
        out += "off " + token(off.path) + " " + token(off.hidden) + " " + token(off.gnomeEnabled) +
               "\n";
    if (!record.problem.empty())
        out += "problem " + token(record.problem) + "\n";
    return out;
}

// Writes the record when it changed; removes the file when nothing is left
// to remember.
void writeRecord(const Target& target, const Record& before, const Record& after) {
    if (after == before)
        return;
    if (after.published.empty() && after.switchedOff.empty() && after.problem.empty()) {
        files::removeFile(target.record);
        return;
    }
    // Not flushed: the entries it names were flushed before it, and a record
    // lost in a crash (old, or empty) only makes entries look never written,
    // which are then written again or adopted, never taken for deletions.
    files::FileIdentity identity;
    files::replaceFile(target.record, renderRecord(after), target.fileMode, identity, false);
}

std::string valueOf(const std::map<std::string, std::string>& keys, const char* key) {
    auto found = keys.find(key);
    return found == keys.end() ? std::string() : found->second;
}

// Forgets the switches remembered for `path`.
void forgetSwitches(Record& record, const std::string& path) {
    auto& offs = record.switchedOff;
    offs.erase(std::remove_if(offs.begin(), offs.end(),
                              [&](const Switches& off) { return off.path == path; }),
               offs.end());
}

void rememberSwitches(Record& record, const std::map<std::string, std::string>& keys) {
    Switches off{valueOf(keys, kPathKey), valueOf(keys, kHiddenKey),
                 valueOf(keys, kGnomeEnabledKey)};
    forgetSwitches(record, off.path);
    auto& offs = record.switchedOff;
    offs.push_back(off);
    if (offs.size() > kRememberedSwitches)
        offs.erase(offs.begin(), offs.begin() + (offs.size() - kRememberedSwitches));
}

// An entry file as found in the folder.
struct Found {
    enum Kind { Missing, Kit, Foreign } kind = Missing;
    std::string bytes;
    std::map<std::string, std::string> keys;
};

// Reads the file `name` of the folder; Kit when it is the kit's entry of
// this list (for `path`, when given).
Found inspect(const Target& target, const std::string& name, const std::string* path) {
    Found found;
    files::FileIdentity identity;
    kernel::Error read =
        files::readFile(target.folder + "/" + name, kMaxEntryBytes, found.bytes, identity);
    if (kernel::isMissing(read))
        return found;
    found.kind = Found::Foreign;
    if (read || !parseEntry(found.bytes, found.keys))
        return found;
    auto marked = found.keys.find(kPathKey);
    auto list = found.keys.find(kListKey);
    if (marked != found.keys.end() && list != found.keys.end() && list->second == target.list &&
        entryFileName(marked->second) == name && (path == nullptr || marked->second == *path))
        found.kind = Found::Kit;
    return found;
}

bool isPrefixOf(const std::string& prefix, const std::string& text) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An entry to write for item `index`.
struct Write {
    size_t index;
    std::string name;
    std::string bytes;
    bool fromRemembered; // switched off because the record remembered it
};

} // namespace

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
    target.folder = configFolder + "/autostart";
    target.record = listFile + ".autostart";
    target.list = allUsers ? "all users" : "user";
    target.folderMode = allUsers ? 0755 : 0700;
    target.fileMode = allUsers ? 0644 : 0600;
    return target;
}

Result reconcile(const Target& target, const std::vector<LoginItemPlan>& items, bool write) {
    const Record before = readRecord(target.record);
    Record record = before;
    if (record.folder != target.folder) {
        // Published into another folder (the configuration moved): nothing
        // of it says anything about this one.
        record.published.clear();
        record.folder = target.folder;
    }
    const bool folderThere = files::isFolder(target.folder);
    Result result;
    std::map<std::string, std::string> wanted; // entry file name -> path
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
        std::string name = entryFileName(item.path);
        out.file = target.folder + "/" + name;
        if (!wanted.emplace(name, item.path).second) {
            out.state = PlatformEntryState::duplicate;
            out.reason = kListedBefore;
            continue;
        }
        Found found = inspect(target, name, &item.path);
        if (found.kind == Found::Foreign) {
            // The name is taken: by the user's own file switching off the
            // entry of all users for the same path (which stands for this
            // item too), or by something else the kit leaves alone.
            bool off = !found.keys.empty() && switchedOff(found.keys);
            out.state = off ? PlatformEntryState::switchedOff : PlatformEntryState::missing;
            out.reason = off ? "switched off for this user by " + out.file
                             : out.file + " is there and was not written by the kit";
            continue;
        }
        if (found.kind == Found::Missing && folderThere) {
            auto published = record.published.find(name);
            if (published != record.published.end() && published->second == item.path) {
                out.state = PlatformEntryState::deletedByUser;
                out.reason = "its entry " + out.file + " was deleted";
                result.deleted.insert(item.path);
                continue;
            }
        }
        out.hadEntry = found.kind == Found::Kit;
        bool off = out.hadEntry && switchedOff(found.keys);
        out.state = off ? PlatformEntryState::switchedOff : PlatformEntryState::published;
        if (out.hadEntry && !off && !target.maskFolder.empty()) {
            std::string mask = target.maskFolder + "/" + name, bytes;
            std::map<std::string, std::string> keys;
            files::FileIdentity identity;
            if (!files::readFile(mask, kMaxEntryBytes, bytes, identity) &&
                parseEntry(bytes, keys) && switchedOff(keys)) {
                out.state = PlatformEntryState::switchedOff;
                out.reason = "switched off for this user by " + mask;
            }
        }
        if (out.hadEntry)
            record.published[name] = item.path;
        std::string refusal = item.startable ? execRefusal(item.executable) : item.reason;
        if (!refusal.empty()) {
            // An entry already there stays as it is (its TryExec makes the
            // desktop pass over it while the item is away); none is made.
            if (!out.hadEntry) {
                out.state = PlatformEntryState::missing;
                out.reason = refusal;
            }
            continue;
        }
        EntryContent content;
        content.path = item.path;
        content.executable = item.executable;
        content.hide = item.hidden;
        content.list = target.list;
        bool remembered = false;
        if (out.hadEntry) {
            content.hidden = valueOf(found.keys, kHiddenKey);
            content.gnomeEnabled = valueOf(found.keys, kGnomeEnabledKey);
        } else {
            for (const Switches& off : record.switchedOff)
                if (off.path == item.path) {
                    remembered = true;
                    content.hidden = off.hidden;
                    content.gnomeEnabled = off.gnomeEnabled;
                }
        }
        std::string bytes = renderEntry(content);
        if (bytes != found.bytes)
            writes.push_back({index, name, bytes, remembered});
    }

    if (!write) {
        std::string why = before.problem;
        if (why.empty()) {
            std::string denied = files::whyNotWritable(target.folder);
            why = denied.empty() ? "not published yet: the list was changed by a program that "
                                   "does not publish it"
                                 : "cannot write " + target.folder + ": " + denied;
        }
        for (const Write& w : writes) {
            PlatformLoginItemEntry& out = result.items[w.index];
            if (w.fromRemembered) {
                out.state = PlatformEntryState::switchedOff;
                out.reason = "switched off in the desktop's settings before it was removed; "
                             "published so at the next change";
            } else if (!out.hadEntry) {
                out.state = PlatformEntryState::missing;
                out.reason = why;
            }
        }
        return result;
    }

    record.problem.clear();
    kernel::Error folderMade;
    if (!folderThere && !writes.empty())
        folderMade = files::makeFolders(target.folder, target.folderMode);
    for (const Write& w : writes) {
        PlatformLoginItemEntry& out = result.items[w.index];
        files::FileIdentity identity;
        kernel::Error written = folderMade;
        if (!written)
            written = files::replaceFile(out.file, w.bytes, target.fileMode, identity);
        if (!written) {
            record.published[w.name] = out.path;
            if (w.fromRemembered) {
                forgetSwitches(record, out.path);
                out.state = PlatformEntryState::switchedOff;
            }
            continue;
        }
        if (!out.hadEntry) {
            out.state = PlatformEntryState::missing;
            out.reason =
                (folderMade ? "cannot write " + target.folder : "cannot write " + out.file) + ": " +
                files::describeError(written.number);
            if (record.problem.empty())
                record.problem = out.reason;
        }
    }

    // Entries of items no longer listed: those the record names, and any of
    // the kit's for this list that a lost record update left behind.
    std::set<std::string> candidates;
    for (const auto& entry : record.published)
        candidates.insert(entry.first);
    std::vector<std::string> names;
    if (folderThere && !files::folderNames(target.folder, names))
        for (const std::string& name : names)
            if (isPrefixOf("login-item-", name) && endsWith(name, ".desktop"))
                candidates.insert(name);
    for (const std::string& name : candidates) {
        if (wanted.count(name))
            continue;
        Found found = inspect(target, name, nullptr);
        if (found.kind == Found::Kit) {
            if (files::removeFile(target.folder + "/" + name))
                continue; // still the kit's: tried again next time
            if (switchedOff(found.keys))
                rememberSwitches(record, found.keys);
        }
        record.published.erase(name);
    }
    writeRecord(target, before, record);
    return result;
}

} // namespace loginitems
} // namespace platform
