// loginitems: shows and changes the login item list of the current user (or
// of all users of this host): the applications started when a user logs in.
//
// Listing reads the list as loginwindow-start does and shows, for each item,
// the verdict that loginwindow-start would reach at the next login and what
// the desktop's autostart folder holds for it (every item is also published
// there as an autostart entry of its own, PlatformAutostart.h). Changes
// go through the login item store while holding the list's lock, as the
// registration programs do, and refuse paths that the store cannot keep. A
// list that cannot be read (a damaged file, or a value that is not a list) is
// an error, never shown as an empty list.
#include "LoginItemAPI.h"
#include "LoginItemPaths.h"
#include "PlatformAutostart.h"
#include "PlatformHeld.h"
#include "PlatformLaunch.h"
#include "PlatformLoginItems.h"
#include "PlatformPreferences.h"
#include "ProgramInfo.h"

#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] = "usage: loginitems [--all-users] [--count | --entries]\n"
                      "       loginitems [--all-users] list [--json | --count]\n"
                      "       loginitems [--all-users] add [--hidden] [--] PATH\n"
                      "       loginitems [--all-users] remove [--] PATH|NAME\n"
                      "       loginitems --help | --version\n";

const char kHelp[] =
    "Shows and changes the login items: the applications started when a user\n"
    "logs in. Without a command, prints every item of the current user's list.\n"
    "\n"
    "Commands:\n"
    "  list          one line per item: index, hide flag, application name, path,\n"
    "                what happens to it at the next login (starts, or why it is\n"
    "                skipped, as loginwindow-start would say), and its desktop\n"
    "                autostart entry (as --entries says, or - for an item that\n"
    "                cannot start)\n"
    "  add PATH      append an item that starts PATH (made absolute against the\n"
    "                current folder); a path already listed is left as it is\n"
    "  remove ARG    remove every item whose path, or whose application name (the\n"
    "                last component of the path), is exactly ARG\n"
    "\n"
    "Options:\n"
    "  --all-users   use the list kept for all users of this host (changing it\n"
    "                needs root)\n"
    "  --count       print only the number of items\n"
    "  --entries     print each item's desktop autostart entry: published,\n"
    "                switched off or deleted in the desktop's settings, or\n"
    "                missing and why (loginwindow-start then starts the item)\n"
    "  --json        with list: a JSON array, one object per item, with the keys\n"
    "                index, path, name, hide, starts, reason, entry (published,\n"
    "                switched-off, deleted, missing or null), entry_file and\n"
    "                entry_reason\n"
    "  --hidden      with add: the item is started with LOGIN_ITEM_HIDDEN=1\n"
    "  --help        print this help\n"
    "  --version     print the version\n"
    "\n"
    "Paths are stored as given (made absolute) and must be ASCII without control\n"
    "characters other than tab, line feed and carriage return, at most 999 bytes.\n"
    "\n"
    "Exit status: 0 done (also when remove found no such item, which it says);\n"
    "1 the list could not be read or changed (a damaged preference file, a value\n"
    "that is not a list, its lock, a refused write, no permission); 2 a usage\n"
    "error; 3 the path cannot be stored.\n";

const lumora::ProgramInfo kInfo = {"loginitems", kUsage, kHelp};

enum ExitStatus {
    kExitDone = 0,
    kExitListFailed = 1,
    kExitUsage = 2,
    kExitPathUnusable = 3,
};

// One of the two lists, as the store and loginwindow-start name it.
struct List {
    CFStringRef user;
    CFStringRef host;
    const char* name;
};

const List kUserList = {kCFPreferencesCurrentUser, kCFPreferencesAnyHost,
                        "the current user's login items"};
const List kAllUsersList = {kCFPreferencesAnyUser, kCFPreferencesCurrentHost,
                            "the login items of all users on this host"};

void complain(const std::string& text) {
    std::fprintf(stderr, "loginitems: %s\n", text.c_str());
}

// Why a list's file cannot be used, for one line of a message.
std::string fileProblem(const PlatformPreferencesFileStatus& status) {
    if (status.state == PlatformPreferencesFileStatus::kNoLocation)
        return status.reason;
    return lumora::printablePath(status.file) + ": " + status.reason;
}

// Reads the list: true with the array in `items` (null for no list at all);
// false, after saying why, when the file or its value cannot be used.
bool readList(const List& list, const platform::Held& value, CFArrayRef& items) {
    items = nullptr;
    if (value.get() == nullptr) {
        PlatformPreferencesFileStatus status =
            PlatformPreferencesCheckDomain(CFSTR("loginwindow"), list.user, list.host, false);
        if (status.state == PlatformPreferencesFileStatus::kFileRead ||
            status.state == PlatformPreferencesFileStatus::kFileMissing)
            return true;
        complain(std::string("cannot read ") + list.name + ": " + fileProblem(status));
        return false;
    }
    if (CFGetTypeID(value.get()) != CFArrayGetTypeID()) {
        complain(std::string("cannot read ") + list.name +
                 ": \"AutoLaunchedApplicationDictionary\" is not a list");
        return false;
    }
    items = static_cast<CFArrayRef>(value.get());
    return true;
}

CFPropertyListRef copyList(const List& list) {
    return CFPreferencesCopyValue(CFSTR("AutoLaunchedApplicationDictionary"), CFSTR("loginwindow"),
                                  list.user, list.host);
}

// The application name of a path: its last non-empty component, as the
// store's request type 2 gives it.
std::string applicationName(const std::string& path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return "";
    std::size_t start = path.find_last_of('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// `text` as a JSON string (UTF-8 kept, control characters escaped).
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The item's "Hide": "true", "false", or "" when it is not a boolean.
std::string hideOf(const void* item) {
    if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID())
        return "";
    const void* hide = CFDictionaryGetValue(static_cast<CFDictionaryRef>(item), CFSTR("Hide"));
    return hide == kCFBooleanTrue ? "true" : hide == kCFBooleanFalse ? "false" : "";
}

// The verdicts of the next login on the items of the lists, in the order
// loginwindow-start reads them: a path met before in the lists is started at
// most once, then the item's own plan decides.
class NextLogin {
public:
    platform::LoginItemPlan judge(const void* item) {
        std::string path = asciiPath(item);
        if (!path.empty() && path[0] == '/' && !seen.insert(path).second) {
            platform::LoginItemPlan plan;
            plan.path = path;
            plan.reason = "listed before, started at most once";
            plan.hidden = hideOf(item) == "true";
            return plan;
        }
        return platform::planLoginItem(item);
    }

private:
    // The item's "Path" when it is ASCII the store can report, else "".
    static std::string asciiPath(const void* item) {
        if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID())
            return "";
        const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(item), CFSTR("Path"));
        char buffer[platform::kLoginItemPathLimit + 1];
        if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID() ||
            !CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer,
                                kCFStringEncodingASCII))
            return "";
        return buffer;
    }

    std::set<std::string> seen;
};

// Whether loginwindow-start would read the list at all: empty when it
// trusts it, otherwise why not.
std::string distrust(const List& list) {
    PlatformPreferencesFileStatus status =
        PlatformPreferencesCheckDomain(CFSTR("loginwindow"), list.user, list.host, true);
    if (status.state != PlatformPreferencesFileStatus::kFileUntrusted)
        return "";
    return lumora::printablePath(status.file) + " is not trusted: " + status.reason;
}

// Says on standard error when loginwindow-start would start nothing of the
// list because it fails the trust rule; gives the reason ("" when trusted).
std::string warnWhenNotTrusted(const List& list) {
    std::string untrusted = distrust(list);
    if (!untrusted.empty())
        complain("nothing of " + std::string(list.name) + " starts at login: " + untrusted);
    return untrusted;
}

// What the autostart folder holds for each element of the list (empty when
// that cannot be told: the list is not trusted, or cannot be read).
std::vector<PlatformLoginItemEntry> entriesOf(const List& list) {
    std::vector<PlatformLoginItemEntry> entries;
    if (!PlatformLoginItemEntries(list.user, false, entries, nullptr, nullptr))
        entries.clear();
    return entries;
}

// The entry's state as the stable word of list --json; null for an element
// that has no entry of its own (it cannot start, or is listed before).
const char* entryKey(const PlatformLoginItemEntry& entry) {
    switch (entry.state) {
    case PlatformEntryState::published:
        return "published";
    case PlatformEntryState::switchedOff:
        return "switched-off";
    case PlatformEntryState::deletedByUser:
        return "deleted";
    case PlatformEntryState::missing:
        return "missing";
    default:
        return nullptr;
    }
}

// The entry in words, as --entries and list print it ("" for an element
// without an entry of its own). `starts`: whether loginwindow-start would
// start the item when it has no entry.
std::string entryWords(const PlatformLoginItemEntry& entry, bool starts) {
    std::string file = lumora::printablePath(entry.file);
    switch (entry.state) {
    case PlatformEntryState::published:
        return "autostart entry " + file;
    case PlatformEntryState::switchedOff:
        return "autostart entry " + file + ", " +
               (entry.reason.empty() ? "switched off in the desktop's settings"
                                     : lumora::printablePath(entry.reason));
    case PlatformEntryState::deletedByUser:
        return "autostart entry " + file +
               " deleted in the desktop's settings: the item leaves the list at the next "
               "change or login";
    case PlatformEntryState::missing:
        return std::string("no autostart entry") +
               (starts ? " (loginwindow-start starts it): " : ": ") +
               lumora::printablePath(entry.reason);
    default:
        return "";
    }
}

// --entries: one line per element of the list with what the desktop's
// autostart folder holds for it.
int printEntries(const List& list) {
    std::vector<PlatformLoginItemEntry> entries;
    PlatformPreferencesFileStatus status;
    CFTypeRef read = nullptr;
    bool readable = PlatformLoginItemEntries(list.user, false, entries, &read, &status);
    platform::Held value = platform::Held::adopt(read);
    if (!readable) {
        if (status.state == PlatformPreferencesFileStatus::kFileUntrusted)
            complain("nothing of " + std::string(list.name) + " starts at login: " +
                     lumora::printablePath(status.file) + " is not trusted: " + status.reason);
        else
            complain(std::string("cannot read ") + list.name + ": " + fileProblem(status));
        return kExitListFailed;
    }
    NextLogin next;
    for (size_t index = 0; index < entries.size(); index++) {
        const PlatformLoginItemEntry& entry = entries[index];
        const void* item = value.get() != nullptr
                               ? CFArrayGetValueAtIndex(static_cast<CFArrayRef>(value.get()),
                                                        static_cast<CFIndex>(index))
                               : nullptr;
        std::string words = entryWords(entry, next.judge(item).startable);
        if (entry.state == PlatformEntryState::unusable)
            words = "never starts: " + lumora::printablePath(entry.reason);
        else if (entry.state == PlatformEntryState::duplicate)
            words = "listed before, counted once";
        std::printf("LoginItem Index %zu: %s\n", index, words.c_str());
    }
    return kExitDone;
}

// list: one line (or JSON object) per item with the verdict of the next login
// and its autostart entry.
int listItems(const List& list, bool json) {
    platform::Held value = platform::Held::adopt(copyList(list));
    CFArrayRef items;
    if (!readList(list, value, items))
        return kExitListFailed;
    std::string untrusted = warnWhenNotTrusted(list);

    // loginwindow-start reads the current user's list before the one of all
    // users: an item of the latter already listed in the former is a
    // duplicate at this user's next login.
    NextLogin next;
    if (list.user == kCFPreferencesAnyUser && distrust(kUserList).empty()) {
        platform::Held userValue = platform::Held::adopt(copyList(kUserList));
        if (userValue.get() != nullptr && CFGetTypeID(userValue.get()) == CFArrayGetTypeID()) {
            CFArrayRef userItems = static_cast<CFArrayRef>(userValue.get());
            for (CFIndex i = 0; i < CFArrayGetCount(userItems); ++i)
                next.judge(CFArrayGetValueAtIndex(userItems, i));
        }
    }

    // The entries only when the list is trusted (they are read as
    // loginwindow-start reads the list) and tell of the very same elements.
    CFIndex count = items != nullptr ? CFArrayGetCount(items) : 0;
    std::vector<PlatformLoginItemEntry> entries;
    if (untrusted.empty())
        entries = entriesOf(list);
    if (entries.size() != static_cast<size_t>(count))
        entries.clear();
    if (json)
        std::fputs(count == 0 ? "[]\n" : "[\n", stdout);
    else if (count == 0)
        std::fputs("No login items.\n", stdout);
    for (CFIndex index = 0; index < count; ++index) {
        const void* item = CFArrayGetValueAtIndex(items, index);
        platform::LoginItemPlan plan = next.judge(item);
        if (!untrusted.empty()) {
            plan.startable = false;
            plan.reason = "the list is not trusted";
        }
        PlatformLoginItemEntry entry;
        entry.state = PlatformEntryState::unusable; // nothing known of it
        if (!entries.empty())
            entry = entries[static_cast<size_t>(index)];
        // An item the desktop's settings switched off, or whose entry the user
        // deleted, starts neither through the desktop nor through
        // loginwindow-start.
        if (plan.startable && entry.state == PlatformEntryState::switchedOff) {
            plan.startable = false;
            plan.reason =
                entry.reason.empty() ? "switched off in the desktop's settings" : entry.reason;
        } else if (plan.startable && entry.state == PlatformEntryState::deletedByUser) {
            plan.startable = false;
            plan.reason = "its autostart entry was deleted in the desktop's settings";
        }
        const char* key = entryKey(entry);
        bool hasFile = key != nullptr && entry.state != PlatformEntryState::missing;
        bool hasReason = key != nullptr && !entry.reason.empty();
        std::string hide = hideOf(item);
        bool hasPath = !plan.path.empty();
        std::string name = applicationName(plan.path);
        if (json) {
            std::printf("{\"index\": %ld, \"path\": %s, \"name\": %s, \"hide\": %s, "
                        "\"starts\": %s, \"reason\": %s, \"entry\": %s, \"entry_file\": %s, "
                        "\"entry_reason\": %s}%s\n",
                        static_cast<long>(index), hasPath ? jsonString(plan.path).c_str() : "null",
                        hasPath ? jsonString(name).c_str() : "null",
                        hide.empty() ? "null" : hide.c_str(), plan.startable ? "true" : "false",
                        plan.startable ? "null" : jsonString(plan.reason).c_str(),
                        key != nullptr ? jsonString(key).c_str() : "null",
                        hasFile ? jsonString(entry.file).c_str() : "null",
                        hasReason ? jsonString(entry.reason).c_str() : "null",
                        index + 1 < count ? "," : "");
        } else {
            std::string words = entryWords(entry, plan.startable);
            std::printf("%ld\t%s\t%s\t%s\t%s\t%s\n", static_cast<long>(index),
                        hide.empty() ? "-" : hide.c_str(),
                        hasPath && !name.empty() ? lumora::printablePath(name).c_str() : "-",
                        hasPath ? lumora::printablePath(plan.path).c_str() : "-",
                        plan.startable ? "starts at login"
                                       : ("skipped: " + lumora::printablePath(plan.reason)).c_str(),
                        words.empty() ? "-" : words.c_str());
        }
    }
    if (json && count != 0)
        std::fputs("]\n", stdout);
    return kExitDone;
}

// The default listing: the store's own print-out, or its count.
int printItems(const List& list, bool countOnly) {
    platform::Held value = platform::Held::adopt(copyList(list));
    CFArrayRef items;
    if (!readList(list, value, items))
        return kExitListFailed;
    warnWhenNotTrusted(list);
    if (countOnly) {
        std::printf("%ld\n", static_cast<long>(items != nullptr ? CFArrayGetCount(items) : 0));
        return kExitDone;
    }
    return PrintOutAllLoginItems(list.user) ? kExitDone : kExitListFailed;
}

// Holds the list's lock for a change, as the registration programs do, and
// refuses a list that cannot be read.
class ListChange {
public:
    explicit ListChange(const List& nlist) : list(nlist) {
        locked = PlatformPreferencesLockDomain(CFSTR("loginwindow"), list.user, list.host);
    }
    ~ListChange() {
        if (locked)
            PlatformPreferencesUnlockDomain(CFSTR("loginwindow"), list.user, list.host);
    }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

    // Whether the change may go on; says why not.
    bool ready() {
        if (!locked) {
            complain(std::string("cannot change ") + list.name +
                     ": its lock could not be taken (no permission, or no folder for it)");
            return false;
        }
        platform::Held value = platform::Held::adopt(copyList(list));
        CFArrayRef items;
        return readList(list, value, items);
    }

private:
    const List& list;
    bool locked = false;
};

// `path` made absolute against the current folder ("." components and
// repeated slashes dropped); links are not resolved. Empty when the current
// folder cannot be found.
std::string absolutePath(const std::string& path) {
    std::string whole = path;
    if (path.empty() || path[0] != '/') {
        std::vector<char> cwd(PATH_MAX);
        if (::getcwd(cwd.data(), cwd.size()) == nullptr)
            return "";
        whole = std::string(cwd.data()) + "/" + path;
    } else {
        return path;
    }
    std::string out;
    std::size_t start = 0;
    while (start < whole.size()) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        std::string part = whole.substr(start, end - start);
        if (!part.empty() && part != ".")
            out += "/" + part;
        start = end + 1;
    }
    return out.empty() ? "/" : out;
}

bool mayChange(const List& list) {
    if (list.user == kCFPreferencesAnyUser && ::geteuid() != 0) {
        complain(std::string("cannot change ") + list.name + ": that needs root");
        return false;
    }
    return true;
}

int addItem(const List& list, const std::string& given, bool hidden) {
    std::string path = absolutePath(given);
    if (path.empty()) {
        complain("cannot make '" + lumora::printablePath(given) +
                 "' absolute: the current folder cannot be found");
        return kExitPathUnusable;
    }
    if (!lumora::isStorablePath(path.data(), path.size()) || path.find('\0') != std::string::npos) {
        complain("cannot store '" + lumora::printablePath(path) +
                 "': a login item's path must be at most 999 bytes of ASCII without control "
                 "characters other than tab, line feed and carriage return");
        return kExitPathUnusable;
    }
    if (!mayChange(list))
        return kExitListFailed;
    ListChange change(list);
    if (!change.ready())
        return kExitListFailed;
    int count = GetCountOfLoginItems(list.user);
    for (int index = 0; index < count; ++index) {
        const char* stored = ReturnLoginItemPropertyAtIndex(list.user, 1, index);
        if (stored != nullptr && path == stored) {
            complain(lumora::printablePath(path) + " is already item " + std::to_string(index) +
                     " of " + list.name + "; nothing changed");
            return kExitDone;
        }
    }
    if (!AddLoginItemWithPropertiesToUser(list.user, path.c_str(), hidden ? 1 : 0)) {
        complain(std::string("cannot change ") + list.name +
                 ": the store refused the new item (the file changed meanwhile, or it "
                 "cannot be written)");
        return kExitListFailed;
    }
    std::printf("added %s\n", lumora::printablePath(path).c_str());
    std::string executable;
    OSErr err = platform::launchableExecutable(path, executable);
    if (err != noErr)
        complain("note: " + lumora::printablePath(path) +
                 " would be skipped at login: " + platform::launchFailureReason(err));
    return kExitDone;
}

int removeItems(const List& list, const std::string& target) {
    if (!mayChange(list))
        return kExitListFailed;
    ListChange change(list);
    if (!change.ready())
        return kExitListFailed;
    // From the last item to the first, so that a removal moves only items
    // already looked at.
    int removed = 0;
    for (int index = GetCountOfLoginItems(list.user) - 1; index >= 0; --index) {
        const char* stored = ReturnLoginItemPropertyAtIndex(list.user, 1, index);
        if (stored == nullptr)
            continue;
        std::string path = stored;
        const char* name = ReturnLoginItemPropertyAtIndex(list.user, 2, index);
        if (path != target && (name == nullptr || target != name))
            continue;
        if (!RemoveLoginItemAtIndex(list.user, index)) {
            complain(std::string("cannot change ") + list.name + ": the store refused to remove " +
                     lumora::printablePath(path) + " (item " + std::to_string(index) + ")");
            return kExitListFailed;
        }
        std::printf("removed %s (item %d)\n", lumora::printablePath(path).c_str(), index);
        ++removed;
    }
    if (removed == 0)
        complain("no item of " + std::string(list.name) + " has the path or name '" +
                 lumora::printablePath(target) + "'");
    return kExitDone;
}

// The exit status once standard output is flushed: output lost to a full
// disk or a closed pipe is a failure.
int finished(int status) {
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == kExitDone) {
        complain("cannot write to standard output");
        return kExitListFailed;
    }
    return status;
}

int usageError(const std::string& text) {
    complain(text);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    enum Command { none, list, add, remove } command = none;
    bool countOnly = false, json = false, hidden = false, entries = false, options = true;
    const List* which = &kUserList;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--help") {
            return lumora::printHelp(kInfo);
        } else if (options && arg == "--version") {
            return lumora::printVersion(kInfo);
        } else if (options && arg == "--count") {
            countOnly = true;
        } else if (options && arg == "--all-users") {
            which = &kAllUsersList;
        } else if (options && arg == "--entries") {
            entries = true;
        } else if (options && arg == "--json") {
            json = true;
        } else if (options && arg == "--hidden") {
            hidden = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '" + lumora::printablePath(arg) + "'");
        } else if (command == none && options) {
            if (arg == "list")
                command = list;
            else if (arg == "add")
                command = add;
            else if (arg == "remove")
                command = remove;
            else
                return usageError("unknown command '" + lumora::printablePath(arg) + "'");
        } else {
            operands.push_back(arg);
        }
    }

    const bool changes = command == add || command == remove;
    if (command == none && !operands.empty())
        return usageError("unknown command '" + lumora::printablePath(operands[0]) + "'");
    if (changes && operands.size() != 1)
        return usageError(operands.empty() ? "a path or name is needed" : "too many arguments");
    if (!changes && !operands.empty())
        return usageError("too many arguments");
    if (json && command != list)
        return usageError("--json goes with list");
    if (json && countOnly)
        return usageError("--json and --count cannot be combined");
    if (hidden && command != add)
        return usageError("--hidden goes with add");
    if (countOnly && changes)
        return usageError("--count goes with list");
    if (entries && (command != none || countOnly))
        return usageError("--entries goes alone");

    switch (command) {
    case add:
        return finished(addItem(*which, operands[0], hidden));
    case remove:
        return finished(removeItems(*which, operands[0]));
    case list:
        return finished(countOnly ? printItems(*which, true) : listItems(*which, json));
    case none:
        break;
    }
    if (entries)
        return finished(printEntries(*which));
    return finished(printItems(*which, countOnly));
}
