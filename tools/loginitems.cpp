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
//
// Inside a Flatpak sandbox the list is the desktop portal's one item per
// application (PlatformPortal.h): list shows it from the portal's last
// answer, add and remove ask the portal, and what only the host's desktop can
// do (switching the item, the entries, the list of all users) is refused with
// the reason. A path inside a mounted AppImage this program runs from is
// never added.
#include "LoginItemAPI.h"
#include "LoginItemPaths.h"
#include "PlatformLaunch.h"
#include "PlatformLoginHistory.h"
#include "PlatformLoginPlan.h"
#include "PlatformPathIdentity.h"
#include "PlatformPortal.h"
#include "PlatformSystemdUnit.h"
#include "ProgramInfo.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Written to standard error after each usage error, and handed to the help and version printers
// through kInfo.
const char kUsage[] = "usage: loginitems [--all-users] [--count | --entries]\n"
                      "       loginitems [--all-users] list [--json | --count]\n"
                      "       loginitems [--all-users] add [--hidden] [--] PATH\n"
                      "       loginitems [--all-users] remove [--] PATH|NAME\n"
                      "       loginitems [--all-users] enable|disable [--] PATH|NAME\n"
                      "       loginitems why [--] PATH|NAME\n"
                      "       loginitems [--all-users] unpublish\n"
                      "       loginitems -h | --help | --version\n";

// The help promises the exit statuses of ExitStatus and the JSON keys that listItems and
// sandboxCommand print, so a change to either must be made here too.
const char kHelp[] =
    "Shows and changes the login items: the applications started when a user\n"
    "logs in. Without a command, prints every item of the current user's list.\n"
    "\n"
    "Commands:\n"
    "  list          one line per item: index, hide flag, application name, path,\n"
    "                what happens to it at the next login (starts, or why it is\n"
    "                skipped, as loginwindow-start would say), and its desktop\n"
    "                autostart entry (as --entries says, or - for an item that\n"
    "                cannot start), and what the last login did with it\n"
    "                (\"last login: started\", \"exited 3\", \"killed by signal 9\",\n"
    "                \"ended early\", \"failed\", \"skipped\", or - when not seen)\n"
    "  add PATH      append an item that starts PATH (made absolute against the\n"
    "                current folder); an item naming the same file is left as it is\n"
    "  remove ARG    with a / in ARG: remove every item naming the same file as the\n"
    "                path ARG (made absolute); otherwise every item whose\n"
    "                application name (the last component of its path) is ARG\n"
    "  enable ARG    switch the items ARG names on again, however they were\n"
    "                switched off (their entries written without Hidden=true and\n"
    "                with X-GNOME-Autostart-enabled=true, a deleted entry put back)\n"
    "  disable ARG   switch them off: Hidden=true in their entries, which every\n"
    "                autostart runner obeys; they stay in the list\n"
    "  unpublish     remove every autostart entry the kit published for the list\n"
    "                (before uninstalling the kit); the list itself stays\n"
    "  why ARG       for each item of either list that ARG names: its state at the\n"
    "                next login with its reason, and what happened to it at the\n"
    "                last login (started, could not be started, ended within its\n"
    "                first 5 seconds with its status, or skipped and why); for an\n"
    "                item the desktop starts through its entry, the state of the\n"
    "                unit systemd's user manager made of it, where one runs\n"
    "\n"
    "An item is switched off in the desktop's settings (Hidden=true,\n"
    "X-GNOME-Autostart-enabled=false, or its entry deleted) and turned on there\n"
    "the same way, or with enable; deleting an entry never removes the item:\n"
    "remove does that, for good.\n"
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
    "                switched-off, deleted, missing or null), entry_file,\n"
    "                entry_reason, state, detail and last_login (see States;\n"
    "                inside a Flatpak sandbox, entry is portal: the desktop\n"
    "                portal wrote it on the host)\n"
    "  --hidden      with add: the item is started with LOGIN_ITEM_HIDDEN=1\n"
    "  -h, --help    print this help\n"
    "  --version     print the version\n"
    "\n"
    "States (\"state\" and \"detail\" in --json, the words of the library's\n"
    "status call): not-registered; starts (desktop-entry, loginwindow-start or,\n"
    "inside a sandbox, portal: who starts it); switched-off (hidden, gnome-key,\n"
    "deleted, loginitems or mask: how); will-not-start (not-found,\n"
    "not-launchable, path-unusable, list-not-trusted, list-unreadable,\n"
    "listed-before or cannot-start: why); requires-approval (inside a sandbox,\n"
    "after the desktop portal refused it).\n"
    "last_login is null, or an object with event (started, failed, exited or\n"
    "skipped), summary, time, pid, exit_status, signal, how and reason, from\n"
    "the record of the last logins in $XDG_STATE_HOME/lumora/logins.\n"
    "\n"
    "Items started at login get LOGIN_ITEM_STARTED_AT_LOGIN=1 (and\n"
    "LOGIN_ITEM_HIDDEN=1 when hidden); no other start sets it.\n"
    "\n"
    "Paths are stored as given (made absolute) and must be ASCII without control\n"
    "characters other than tab, line feed and carriage return, at most 999 bytes.\n"
    "\n"
    "Exit status: 0 done (also when remove found no such item, which it says);\n"
    "1 the list could not be read or changed (a damaged preference file, a value\n"
    "that is not a list, its lock, a refused write, no permission); 2 a usage\n"
    "error; 3 the path cannot be stored (also a path inside the mounted AppImage\n"
    "this program runs from, gone once it quits: install it outside the image).\n"
    "\n"
    "Inside a Flatpak sandbox the desktop's Background portal keeps the login item,\n"
    "one per application: list shows the item it last agreed to start (and says\n"
    "when it refused one, which then requires approval), add and remove ask the\n"
    "portal (exit 1 with the reason when it refuses or cannot be asked), and\n"
    "enable, disable, unpublish, --entries and --all-users are refused: the\n"
    "desktop's settings switch the portal's entry on the host.\n";

const lumora::ProgramInfo kInfo = {"loginitems", kUsage, kHelp};

// A usage error gives 2, a path refused before the store is touched gives 3, and any failure to
// read or change the list gives 1.
enum ExitStatus {
    kExitDone = 0,
    kExitListFailed = 1,
    kExitUsage = 2,
    kExitPathUnusable = 3,
};

using platform::LoginList;

// Diagnostics go to standard error, which keeps them out of the listing that scripts read from
// standard output.
void complain(const std::string& text) {
    std::fprintf(stderr, "loginitems: %s\n", text.c_str());
}

// The plan of the next login, as it stands without changing anything.
platform::LoginPlan plan() {
    return platform::planNextLogin(false, false);
}

// Says why the list cannot be used: false when it could not be read (an
// error), true otherwise, after a warning when loginwindow-start would start
// nothing of it because it fails the trust rule.
bool usable(const platform::ListPlan& list) {
    // An unreadable list is an error, while an untrusted one is only warned about and its items
    // are still shown.
    if (!list.readable()) {
        complain(std::string("cannot read ") + list.list->name + ": " +
                 lumora::printablePath(list.failure()));
        return false;
    }
    if (!list.trusted())
        complain("nothing of " + std::string(list.list->name) +
                 " starts at login: " + lumora::printablePath(list.failure()));
    return true;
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

// The entry's state as the stable word of list --json; null for an element
// that has no entry of its own (it cannot start, or is listed before).
const char* entryKey(const PlatformLoginItemEntry& entry) {
    // Only the published, switched-off and missing states have a word. Any other state gives
    // nullptr, which listItems prints as a bare JSON null.
    switch (entry.state) {
    case PlatformEntryState::published:
        return "published";
    case PlatformEntryState::switchedOff:
        // A deleted entry is one way of being switched off, but it gets its own word, matching the
        // entry values in the help.
        return entry.how == PlatformEntrySwitch::deleted ? "deleted" : "switched-off";
    case PlatformEntryState::missing:
        return "missing";
    default:
        return nullptr;
    }
}

// The item's entry in words, as --entries and list print it ("" for an
// element without an entry of its own).
std::string entryWords(const platform::PlannedItem& item) {
    const PlatformLoginItemEntry& entry = item.entry;
    std::string file = lumora::printablePath(entry.file);
    // The cases mirror entryKey. For a missing entry, the words add that loginwindow-start starts
    // the item itself, but only when it can start and is not a repeat of an earlier item.
    switch (entry.state) {
    case PlatformEntryState::published:
        return "autostart entry " + file;
    case PlatformEntryState::switchedOff:
        if (entry.how == PlatformEntrySwitch::deleted)
            return "autostart entry " + file +
                   " deleted in the desktop's settings: the item is switched off";
        // The entry's own reason, when it has one, replaces the generic words.
        return "autostart entry " + file + ", " +
               (entry.reason.empty() ? "switched off in the desktop's settings"
                                     : lumora::printablePath(entry.reason));
    case PlatformEntryState::missing:
        return std::string("no autostart entry") +
               (item.launch.startable && !item.listedBefore ? " (loginwindow-start starts it): "
                                                            : ": ") +
               lumora::printablePath(entry.reason);
    default:
        return "";
    }
}

// --entries: one line per element of the list with what the desktop's
// autostart folder holds for it.
int printEntries(const LoginList& which) {
    const platform::LoginPlan next = plan();
    const platform::ListPlan& list = next.of(which);
    // Here an untrusted list fails with status 1 just as an unreadable one does, unlike list,
    // which only warns. When both apply, the trust message is the one given.
    if (!list.readable() || !list.trusted()) {
        if (!list.trusted())
            complain("nothing of " + std::string(which.name) +
                     " starts at login: " + lumora::printablePath(list.failure()));
        else
            complain(std::string("cannot read ") + which.name + ": " +
                     lumora::printablePath(list.failure()));
        return kExitListFailed;
    }
    for (size_t index = 0; index < list.items.size(); index++) {
        const platform::PlannedItem& item = list.items[index];
        std::string words = entryWords(item);
        // entryWords gives "" for any state other than published, switched-off and missing, so
        // elements without an entry of their own get their words here.
        if (item.entry.state == PlatformEntryState::unusable)
            words = "never starts: " + lumora::printablePath(item.entry.reason);
        else if (item.entry.state == PlatformEntryState::duplicate)
            words = platform::kListedBefore;
        std::printf("LoginItem Index %zu: %s\n", index, words.c_str());
    }
    return kExitDone;
}

// The logins recorded so far (none when the record cannot be read: the
// listing goes on without it).
std::vector<platform::RecordedLogin> recordedLogins() {
    // A record that cannot be read is reported but gives an empty vector, so list and why still go
    // on.
    std::vector<platform::RecordedLogin> logins;
    std::string why;
    if (!platform::readLoginHistory(logins, &why))
        complain("no record of the last logins: " + lumora::printablePath(why));
    return logins;
}

// What the last login did with the item, as list --json gives it.
std::string lastLoginJson(const platform::LoginEvent* event) {
    if (event == nullptr)
        return "null";
    // Indexed by event->kind, so this order must stay that of platform::LoginEvent's kinds.
    const char* kinds[] = {"started", "failed", "exited", "skipped"};
    std::string status = "null", signal = "null";
    // Only an exited event with a known wait status fills one of the two. A raw status of 768
    // gives exit_status 3 and signal null; a raw status of 9 gives signal 9 and exit_status null.
    if (event->kind == platform::LoginEvent::exited && event->status >= 0) {
        if (WIFSIGNALED(event->status))
            signal = std::to_string(WTERMSIG(event->status));
        else
            status = std::to_string(WEXITSTATUS(event->status));
    }
    // An empty reason becomes null rather than "".
    return "{\"event\": " + jsonString(kinds[event->kind]) +
           ", \"summary\": " + jsonString(platform::shortWords(*event)) +
           ", \"time\": " + std::to_string(event->time) +
           ", \"pid\": " + std::to_string(static_cast<long>(event->pid)) +
           ", \"exit_status\": " + status + ", \"signal\": " + signal +
           ", \"how\": " + jsonString(event->how) + ", \"reason\": " +
           (event->reason.empty() ? std::string("null") : jsonString(event->reason)) + "}";
}

// list: one line (or JSON object) per item with the plan of the next login
// and its autostart entry.
int listItems(const LoginList& which, bool json) {
    const platform::LoginPlan next = plan();
    const platform::ListPlan& list = next.of(which);
    if (!usable(list))
        return kExitListFailed;
    size_t count = list.items.size();
    // Read once for all items, and then each item's last event is looked up by its path.
    const std::vector<platform::RecordedLogin> logins = recordedLogins();
    // An empty list prints "[]" on one line. Otherwise the array opens here, each object except
    // the last ends with a comma (index + 1 < count), and the array is closed after the loop.
    if (json)
        std::fputs(count == 0 ? "[]\n" : "[\n", stdout);
    else if (count == 0)
        std::fputs("No login items.\n", stdout);
    for (size_t index = 0; index < count; ++index) {
        const platform::PlannedItem& item = list.items[index];
        const PlatformLoginItemEntry& entry = item.entry;
        const bool starts = item.fate == platform::ItemFate::starts;
        const char* key = entryKey(entry);
        // A missing entry has a reason but no file to show, and an element whose key is null has
        // neither.
        bool hasFile = key != nullptr && entry.state != PlatformEntryState::missing;
        bool hasReason = key != nullptr && !entry.reason.empty();
        const std::string& path = item.launch.path;
        // An item whose path could not be read has an empty launch.path, so its path, name and
        // last login come out as null or "-".
        bool hasPath = !path.empty();
        std::string name = platform::applicationName(path);
        if (json) {
            const platform::ItemStatus status = platform::statusOf(item, list);
            const std::string lastLogin =
                lastLoginJson(hasPath ? platform::lastLoginEvent(logins, path) : nullptr);
            // hide is printed bare because it holds true or false, or is empty and printed as
            // null. Each c_str() here points into a temporary string that lives until the printf
            // call ends.
            std::printf("{\"index\": %zu, \"path\": %s, \"name\": %s, \"hide\": %s, "
                        "\"starts\": %s, \"reason\": %s, \"entry\": %s, \"entry_file\": %s, "
                        "\"entry_reason\": %s, \"state\": %s, \"detail\": %s, "
                        "\"last_login\": %s}%s\n",
                        index, hasPath ? jsonString(path).c_str() : "null",
                        hasPath ? jsonString(name).c_str() : "null",
                        item.hide.empty() ? "null" : item.hide.c_str(), starts ? "true" : "false",
                        starts ? "null" : jsonString(item.reason).c_str(),
                        key != nullptr ? jsonString(key).c_str() : "null",
                        hasFile ? jsonString(entry.file).c_str() : "null",
                        hasReason ? jsonString(entry.reason).c_str() : "null",
                        jsonString(status.word).c_str(),
                        status.detail[0] == '\0' ? "null" : jsonString(status.detail).c_str(),
                        lastLogin.c_str(), index + 1 < count ? "," : "");
        } else {
            std::string words = entryWords(item);
            const platform::LoginEvent* last =
                hasPath ? platform::lastLoginEvent(logins, path) : nullptr;
            // The fields are tab-separated: index, hide, name, path, fate, entry words and last
            // login. Each missing value is "-", so every line has seven fields.
            std::printf(
                "%zu\t%s\t%s\t%s\t%s\t%s\t%s\n", index, item.hide.empty() ? "-" : item.hide.c_str(),
                hasPath && !name.empty() ? lumora::printablePath(name).c_str() : "-",
                hasPath ? lumora::printablePath(path).c_str() : "-",
                starts ? "starts at login"
                       : ("skipped: " + lumora::printablePath(item.reason)).c_str(),
                words.empty() ? "-" : words.c_str(),
                last == nullptr ? "-" : ("last login: " + platform::shortWords(*last)).c_str());
        }
    }
    if (json && count != 0)
        std::fputs("]\n", stdout);
    return kExitDone;
}

// The default listing: every item in the store's print-out form (three
// lines each), or their count. Printed item by item from the plan, so an
// item the store cannot give a value of (no Hide, a path that is not an
// ASCII string) is still shown: its missing value as "-", with a line on
// standard error saying which and why. Paths are escaped as list escapes
// them.
int printItems(const LoginList& which, bool countOnly) {
    // Uses the same plan as list, so an item the store cannot give values of is still counted and
    // shown.
    const platform::LoginPlan next = plan();
    const platform::ListPlan& list = next.of(which);
    if (!usable(list))
        return kExitListFailed;
    if (countOnly) {
        std::printf("%zu\n", list.items.size());
        return kExitDone;
    }
    if (list.items.empty())
        std::fputs("LoginItems are Empty (i.e. there are no LoginItems)\n", stdout);
    for (size_t index = 0; index < list.items.size(); ++index) {
        const platform::PlannedItem& item = list.items[index];
        const std::string& path = item.launch.path;
        const std::string name = platform::applicationName(path);
        std::printf("LoginItem Index %zu:\n\tFull path to App: %s\n\tHide Info:        %s\n"
                    "\tExecutable Name:  %s\n",
                    index, path.empty() ? "-" : lumora::printablePath(path).c_str(),
                    item.hide.empty() ? "-" : item.hide.c_str(),
                    name.empty() ? "-" : lumora::printablePath(name).c_str());
        // Missing values are explained on standard error, one line each, so that standard output
        // keeps its fixed lines per item.
        const std::string where = "item " + std::to_string(index) + " of " + which.name;
        if (path.empty())
            complain(where + " has no path to show: " + lumora::printablePath(item.launch.reason));
        if (item.hide.empty())
            complain(where + " has no Hide to show: it is missing or not true or false");
    }
    return kExitDone;
}

// Holds the list's lock for a change, as the registration programs do, and
// refuses a list that cannot be read.
class ListChange {
public:
    // Takes the lock in the constructor. A lock that could not be taken is reported only when
    // ready() is asked. The list is held by reference, so it must outlive the change.
    explicit ListChange(const LoginList& nlist) : list(nlist) {
        locked = PlatformPreferencesLockDomain(platform::loginListDomain(), list.user, list.host);
    }
    // The destructor unlocks on every return path, so an early error never leaves the list locked.
    ~ListChange() { release(); }
    // Releases the lock now (the change is published then).
    void release() {
        if (locked)
            PlatformPreferencesUnlockDomain(platform::loginListDomain(), list.user, list.host);
        // Clearing locked makes a second release do nothing, such as the destructor's after an
        // explicit one.
        locked = false;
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
        // The list is planned again with the lock held, so a file damaged in the meantime is
        // caught before anything is written.
        const platform::LoginPlan next = plan();
        const platform::ListPlan& current = next.of(list);
        if (!current.readable()) {
            complain(std::string("cannot read ") + list.name + ": " +
                     lumora::printablePath(current.failure()));
            return false;
        }
        return true;
    }

private:
    const LoginList& list;
    bool locked = false;
};

// `path` made absolute against the current folder, as the platform layer
// makes every item's path: "." parts and repeated slashes dropped, ".." parts
// resolved only where that names the same file; links are not resolved.
// Empty when the current folder cannot be found.
std::string absolutePath(const std::string& path) {
    return platform::absolutePath(path);
}

bool mayChange(const LoginList& list) {
    // kCFPreferencesAnyUser marks the all-users list. The root check comes before the lock is
    // taken, so a plain user gets this reason instead of a lock failure.
    if (list.user == kCFPreferencesAnyUser && ::geteuid() != 0) {
        complain(std::string("cannot change ") + list.name + ": that needs root");
        return false;
    }
    return true;
}

// What the next login does with the item at `path` of `list`, said on
// standard error when it is not a plain start: switched off by the user,
// skipped, or started without an entry of its own.
void tellFate(const LoginList& list, const std::string& path) {
    // Planned afresh, after the caller has released the lock and so published the change.
    const platform::LoginPlan next = plan();
    for (const platform::PlannedItem& item : next.of(list).items) {
        // Only the first element with exactly this path that is not a repeat of an earlier one is
        // judged. A plain start with an entry of its own says nothing.
        if (item.launch.path != path || item.listedBefore)
            continue;
        std::string shown = lumora::printablePath(path);
        if (item.fate == platform::ItemFate::switchedOff)
            complain("note: " + shown + " stays " + lumora::printablePath(item.reason) +
                     "; 'loginitems enable' turns it on");
        else if (item.fate == platform::ItemFate::skipped)
            complain("note: " + shown +
                     " would be skipped at login: " + lumora::printablePath(item.reason));
        else if (item.entry.state == PlatformEntryState::missing)
            complain("note: " + shown + " has no autostart entry (" +
                     lumora::printablePath(item.entry.reason) +
                     "); loginwindow-start starts it at login");
        return;
    }
}

int addItem(const LoginList& list, const std::string& given, bool hidden) {
    // Every refusal of the path comes before the root check and the lock, with status 3, so the
    // store is never touched for a path it could not keep.
    std::string path = absolutePath(given);
    if (path.empty()) {
        complain("cannot make '" + lumora::printablePath(given) +
                 "' absolute: the current folder cannot be found");
        return kExitPathUnusable;
    }
    // The store receives the path through c_str(), which would cut it at a NUL byte, so a path
    // holding one is refused along with the others.
    if (!lumora::isStorablePath(path.data(), path.size()) || path.find('\0') != std::string::npos) {
        complain("cannot store '" + lumora::printablePath(path) +
                 "': a login item's path must be at most 999 bytes of ASCII without control "
                 "characters other than tab, line feed and carriage return");
        return kExitPathUnusable;
    }
    if (PlatformPathInsideAppImage(path)) {
        complain("cannot store '" + lumora::printablePath(path) +
                 "': it lies inside the mounted AppImage this program runs from, which is gone "
                 "once it quits; install it outside the image first");
        return kExitPathUnusable;
    }
    if (!mayChange(list))
        return kExitListFailed;
    ListChange change(list);
    if (!change.ready())
        return kExitListFailed;
    // Property 1 is read as the stored path. Matching uses platform::sameFile, so an item already
    // naming the same file is left as it is, and the command still exits 0.
    int count = GetCountOfLoginItems(list.user);
    for (int index = 0; index < count; ++index) {
        const char* stored = ReturnLoginItemPropertyAtIndex(list.user, 1, index);
        if (stored != nullptr && platform::sameFile(path, stored)) {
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
    // The lock is released before tellFate so that its fresh plan sees the published item.
    change.release();
    tellFate(list, path);
    return kExitDone;
}

// The indexes of the items that `target` names, last first: an argument
// holding a "/" is a path, matched by the file it names (or, where nothing is
// there, by its text made absolute); any other is an application name.
std::vector<int> matching(const LoginList& list, const std::string& target,
                          std::set<std::string>& paths) {
    std::vector<int> found;
    const bool byPath = target.find('/') != std::string::npos;
    const std::string targetPath = byPath ? absolutePath(target) : std::string();
    // Walks from the last index down, so found comes out in descending order, which removeItems
    // relies on.
    for (int index = GetCountOfLoginItems(list.user) - 1; index >= 0; --index) {
        const char* stored = ReturnLoginItemPropertyAtIndex(list.user, 1, index);
        if (stored == nullptr)
            continue;
        std::string path = stored;
        // Property 2 is compared as the application name when target holds no slash.
        const char* name = ReturnLoginItemPropertyAtIndex(list.user, 2, index);
        // A path matches either by its exact stored text or by naming the same file as target made
        // absolute.
        bool matches = byPath ? path == target || platform::sameFile(path, targetPath)
                              : name != nullptr && target == name;
        if (!matches)
            continue;
        found.push_back(index);
        // paths gathers the distinct stored paths, so a path listed twice is withdrawn or switched
        // only once.
        paths.insert(path);
    }
    return found;
}

// Says why `target` cannot be taken as a path; false then.
bool usableTarget(const std::string& target) {
    // Only a target holding a slash needs the current folder, so a bare name is never refused
    // here.
    if (target.find('/') != std::string::npos && absolutePath(target).empty()) {
        complain("cannot make '" + lumora::printablePath(target) +
                 "' absolute: the current folder cannot be found");
        return false;
    }
    return true;
}

int removeItems(const LoginList& list, const std::string& target) {
    if (!usableTarget(target))
        return kExitPathUnusable;
    if (!mayChange(list))
        return kExitListFailed;
    ListChange change(list);
    if (!change.ready())
        return kExitListFailed;
    std::set<std::string> paths;
    std::vector<int> found = matching(list, target, paths);
    // Finding nothing is not an error here (status 0, as the help says), unlike enable and
    // disable.
    if (found.empty()) {
        complain("no item of " + std::string(list.name) + " has the path or name '" +
                 lumora::printablePath(target) + "'");
        return kExitDone;
    }
    // The entries go first: an entry left behind would keep starting an item
    // no longer listed.
    std::string why;
    // A failed withdrawal returns before any item is removed, which is why the message can say the
    // list is unchanged.
    if (!PlatformLoginItemsWithdraw(list.user, paths, &why)) {
        complain("cannot remove '" + lumora::printablePath(target) +
                 "': " + lumora::printablePath(why) + "; the list is unchanged");
        return kExitListFailed;
    }
    // From the last item to the first, so that a removal moves only items
    // already looked at.
    for (int index : found) {
        // The path is read again at the index just before removal, for the message.
        std::string path = ReturnLoginItemPropertyAtIndex(list.user, 1, index);
        if (!RemoveLoginItemAtIndex(list.user, index)) {
            complain(std::string("cannot change ") + list.name + ": the store refused to remove " +
                     lumora::printablePath(path) + " (item " + std::to_string(index) + ")");
            return kExitListFailed;
        }
        std::printf("removed %s (item %d)\n", lumora::printablePath(path).c_str(), index);
    }
    return kExitDone;
}

// enable/disable: switches the items with that path or name on or off, in
// the entry every autostart runner reads.
int switchItems(const LoginList& list, const std::string& target, bool on) {
    if (!usableTarget(target))
        return kExitPathUnusable;
    if (!mayChange(list))
        return kExitListFailed;
    ListChange change(list);
    if (!change.ready())
        return kExitListFailed;
    std::set<std::string> paths;
    // No match is an error here (status 1), unlike remove.
    if (matching(list, target, paths).empty()) {
        complain("no item of " + std::string(list.name) + " has the path or name '" +
                 lumora::printablePath(target) + "'");
        return kExitListFailed;
    }
    // Stops at the first path that cannot be switched. Paths handled before it stay switched, and
    // the printed lines say which ones.
    for (const std::string& path : paths) {
        std::string why;
        if (!PlatformLoginItemSetEnabled(list.user, path, on, &why)) {
            complain("cannot switch " + lumora::printablePath(path) + (on ? " on: " : " off: ") +
                     lumora::printablePath(why));
            return kExitListFailed;
        }
        std::printf("%s %s\n", on ? "switched on" : "switched off",
                    lumora::printablePath(path).c_str());
    }
    // Released before tellFate, which is asked only when switching items on.
    change.release();
    if (on)
        for (const std::string& path : paths)
            tellFate(list, path);
    return kExitDone;
}

// why: for each item with that path or name, the plan of the next login
// and what happened to it at the last one.
int explain(const std::string& target) {
    if (!usableTarget(target))
        return kExitPathUnusable;
    // A name is kept as typed and compared with each item's application name, while a path is made
    // absolute first.
    const bool byPath = target.find('/') != std::string::npos;
    const std::string path = byPath ? absolutePath(target) : target;
    const platform::LoginPlan next = plan();
    const std::vector<platform::RecordedLogin> logins = recordedLogins();
    bool any = false;
    // Searches both the user's list and the all-users list. An unreadable list is reported and
    // skipped rather than ending the command.
    for (const platform::ListPlan* list : {&next.user, &next.allUsers}) {
        if (!list->readable()) {
            complain(std::string("cannot read ") + list->list->name + ": " +
                     lumora::printablePath(list->failure()));
            continue;
        }
        for (size_t index = 0; index < list->items.size(); ++index) {
            const platform::PlannedItem& item = list->items[index];
            const std::string& itemPath = item.launch.path;
            // Repeats of an earlier item and items without a readable path are skipped, so each
            // item is explained once per list.
            if (itemPath.empty() || item.listedBefore)
                continue;
            bool matches = byPath ? itemPath == path || platform::sameFile(itemPath, path)
                                  : platform::applicationName(itemPath) == target;
            if (!matches)
                continue;
            any = true;
            const platform::ItemStatus status = platform::statusOf(item, *list);
            std::printf("%s\n  listed:     item %zu of %s\n",
                        lumora::printablePath(itemPath).c_str(), index, list->list->name);
            const std::string detail =
                status.detail[0] != '\0' ? std::string(" (") + status.detail + ")" : "";
            std::printf("  next login: %s%s: %s\n", status.word, detail.c_str(),
                        lumora::printablePath(status.reason).c_str());
            const platform::LoginEvent* event = platform::lastLoginEvent(logins, itemPath);
            // An empty record means no login was recorded at all, which is told apart from an item
            // the recorded login did not see.
            if (logins.empty())
                std::printf("  last login: not recorded (no login through the kit yet)\n");
            else if (event == nullptr)
                std::printf("  last login: not seen by the kit at the last login\n");
            else
                std::printf("  last login: %s\n",
                            lumora::printablePath(platform::sentence(*event)).c_str());
            if (event != nullptr && event->kind == platform::LoginEvent::started)
                std::printf("  after:      no exit within its first %d seconds was recorded\n",
                            platform::kEarlyExitSeconds);
            // The systemd unit is looked up only for an item that starts and had an entry file of
            // its own.
            if (item.fate == platform::ItemFate::starts && item.entry.hadEntry &&
                !item.entry.file.empty()) {
                std::string why;
                std::string unit = platform::generatedUnitState(item.entry.file, &why);
                // Both are printable ASCII (the unit's name holds \x escapes).
                std::printf(
                    "  desktop:    %s\n",
                    unit.empty()
                        ? ("what the desktop did with its entry is not known (" + why + ")").c_str()
                        : ("systemd: " + unit).c_str());
            }
        }
    }
    if (!any) {
        // When no listed item matched, the plan still gives a status for the bare path or name,
        // with !byPath telling statusOf that the operand held no slash. A name has no last login
        // to look up.
        const platform::ItemStatus status = platform::statusOf(next, path, !byPath);
        std::printf("%s\n  next login: %s: %s\n", lumora::printablePath(target).c_str(),
                    status.word, lumora::printablePath(status.reason).c_str());
        const platform::LoginEvent* event =
            byPath ? platform::lastLoginEvent(logins, path) : nullptr;
        if (event != nullptr)
            std::printf("  last login: %s\n",
                        lumora::printablePath(platform::sentence(*event)).c_str());
    }
    // why exits 0 whenever the target was usable, even when a list could not be read.
    return kExitDone;
}

// unpublish: removes every autostart entry the kit published for the list,
// leaving the list itself, for uninstalling.
int unpublish(const LoginList& list) {
    if (!mayChange(list))
        return kExitListFailed;
    // The lock is held while the entries are removed, but ready() is not asked, because only the
    // entries change and never the list.
    ListChange change(list);
    std::vector<std::string> left;
    // left receives the files that could not be removed. When it is empty after a failure, the
    // entries themselves could not be found.
    if (!PlatformLoginItemsUnpublish(list.user, left)) {
        for (const std::string& file : left)
            complain("cannot remove " + lumora::printablePath(file));
        if (left.empty())
            complain(std::string("cannot find the autostart entries of ") + list.name);
        return kExitListFailed;
    }
    std::printf("removed every autostart entry of %s\n", list.name);
    return kExitDone;
}

// The exit status once standard output is flushed: output lost to a full
// disk or a closed pipe is a failure.
int finished(int status) {
    std::string why;
    // For example, list writing into a closed pipe returns 0 but the program ends with 1, while a
    // usage error keeps its 2.
    if (lumora::flushStandardOutput(why))
        return status;
    complain(why);
    return status == kExitDone ? kExitListFailed : status;
}

// Inside a Flatpak sandbox: the portal's one item, from its last answer.
// `app` is the sandbox's application id.
int sandboxCommand(const std::string& app, bool allUsers, const std::string& command,
                   const std::string& operand, bool hidden, bool countOnly, bool json) {
    const std::string where =
        "inside the Flatpak sandbox of " + (app.empty() ? "an application" : app);
    // Each refusal inside the sandbox exits 1 with the reason.
    if (allUsers) {
        complain(where + " there is no login item list for all users");
        return kExitListFailed;
    }
    if (command == "enable" || command == "disable" || command == "unpublish" ||
        command == "entries") {
        complain(where +
                 ", the desktop portal writes the login item's autostart entry on the host, "
                 "where this program cannot reach it: switch it in the desktop's settings (" +
                 command + " works outside the sandbox only)");
        return kExitListFailed;
    }
    // add goes through the library, which asks the portal here. The path checks are those of
    // addItem, folded into one message.
    if (command == "add") {
        std::string path = absolutePath(operand);
        if (path.empty() || !lumora::isStorablePath(path.data(), path.size()) ||
            path.find('\0') != std::string::npos) {
            complain("cannot store '" + lumora::printablePath(operand) +
                     "': a login item's path must be absolute, at most 999 bytes of ASCII without "
                     "control characters other than tab, line feed and carriage return");
            return kExitPathUnusable;
        }
        if (!AddLoginItemWithPropertiesToUser(kCFPreferencesCurrentUser, path.c_str(),
                                              hidden ? 1 : 0)) {
            const char* why = GetReasonOfLastLoginItemFailure();
            complain("cannot add " + lumora::printablePath(path) + ": " +
                     (why != nullptr ? lumora::printablePath(why)
                                     : std::string("the desktop portal refused")));
            return kExitListFailed;
        }
        std::printf("added %s (the desktop portal agreed to start it at login)\n",
                    lumora::printablePath(path).c_str());
        return kExitDone;
    }
    // remove, why and the listings work from the portal's last kept answer, and having no kept
    // answer counts as having no item.
    PlatformPortalKeptAnswer kept;
    const bool haveKept = PlatformPortalReadKeptAnswer(kept);
    const bool registered = haveKept && kept.registered();
    if (command == "remove") {
        const bool byPath = operand.find('/') != std::string::npos;
        // The portal keeps a single item, so it is compared directly: a path by its absolute text,
        // a name by the kept path's application name. No match exits 0, as remove does outside the
        // sandbox.
        if (!registered || (byPath ? absolutePath(operand) != kept.path
                                   : platform::applicationName(kept.path) != operand)) {
            complain("no login item has the path or name '" + lumora::printablePath(operand) + "'");
            return kExitDone;
        }
        // Index 0 is the portal's only item.
        if (!RemoveLoginItemAtIndex(kCFPreferencesCurrentUser, 0)) {
            const char* why = GetReasonOfLastLoginItemFailure();
            complain("cannot remove " + lumora::printablePath(kept.path) + ": " +
                     (why != nullptr ? lumora::printablePath(why)
                                     : std::string("the desktop portal refused")));
            return kExitListFailed;
        }
        std::printf("removed %s (item 0)\n", lumora::printablePath(kept.path).c_str());
        return kExitDone;
    }
    if (command == "why") {
        const bool byPath = operand.find('/') != std::string::npos;
        LoginItemStatus status;
        // A failed status call returns 1 without a message of its own here.
        if (byPath ? !GetLoginItemStatus(kCFPreferencesCurrentUser, absolutePath(operand).c_str(),
                                         &status)
                   : !GetLoginItemStatusByName(kCFPreferencesCurrentUser, operand.c_str(), &status))
            return kExitListFailed;
        const std::string detail =
            status.Detail[0] != '\0' ? std::string(" (") + status.Detail + ")" : "";
        std::printf("%s\n  next login: %s%s: %s\n  last login: not known inside the sandbox (the "
                    "desktop starts the portal's entry on the host)\n",
                    lumora::printablePath(status.Path[0] != '\0' ? status.Path : operand).c_str(),
                    status.StateName, detail.c_str(), lumora::printablePath(status.Reason).c_str());
        return kExitDone;
    }
    // Showing.
    if (haveKept && kept.requiresApproval())
        complain(where + ", the desktop portal refused to start " +
                 lumora::printablePath(kept.path) +
                 " at login: it requires approval (add it again to ask, or allow it in the "
                 "desktop's settings)");
    // Prints 1 or 0, since the portal keeps at most one item.
    if (countOnly) {
        std::printf("%d\n", registered ? 1 : 0);
        return kExitDone;
    }
    const std::string name = registered ? platform::applicationName(kept.path) : std::string();
    const char kEntryWords[] = "entry written on the host by the desktop portal";
    // Carries the same keys as listItems' objects, with entry "portal" and last_login null.
    if (command == "list" && json) {
        if (!registered) {
            std::printf("[]\n");
            return kExitDone;
        }
        std::printf("[{\"index\": 0, \"path\": %s, \"name\": %s, \"hide\": %s, \"starts\": true, "
                    "\"reason\": null, \"entry\": \"portal\", \"entry_file\": null, "
                    "\"entry_reason\": %s, \"state\": \"starts\", \"detail\": \"portal\", "
                    "\"last_login\": null}]\n",
                    jsonString(kept.path).c_str(), jsonString(name).c_str(),
                    kept.hidden ? "true" : "false", jsonString(kEntryWords).c_str());
        return kExitDone;
    }
    if (command == "list") {
        if (!registered)
            std::fputs("No login items.\n", stdout);
        else
            std::printf("0\t%s\t%s\t%s\tstarts at login\t%s\n", kept.hidden ? "true" : "false",
                        lumora::printablePath(name).c_str(),
                        lumora::printablePath(kept.path).c_str(), kEntryWords);
        return kExitDone;
    }
    // Reached for the default listing ("show"), in the store's three-line form.
    if (!registered)
        std::printf("LoginItems are Empty (i.e. there are no LoginItems)\n");
    else
        std::printf("LoginItem Index 0:\n\tFull path to App: %s\n\tHide Info:        %s\n"
                    "\tExecutable Name:  %s\n",
                    lumora::printablePath(kept.path).c_str(), kept.hidden ? "true" : "false",
                    lumora::printablePath(name).c_str());
    return kExitDone;
}

int usageError(const std::string& text) {
    complain(text);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    lumora::useInstalledStarter(false);
    // The order of Command must match words[] below, which names each command for sandboxCommand
    // by its value.
    enum Command { none, list, add, remove, enable, disable, unpublishAll, why } command = none;
    bool countOnly = false, json = false, hidden = false, entries = false, options = true;
    const LoginList* which = &platform::userLoginList();
    std::vector<std::string> operands;
    // Options may stand before or after the command. After "--" every argument is an operand, even
    // a command word, so "loginitems -- list" ends as unknown command 'list'.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            return finished(lumora::printHelp(kInfo));
        } else if (options && arg == "--version") {
            return finished(lumora::printVersion(kInfo));
        } else if (options && arg == "--count") {
            countOnly = true;
        } else if (options && arg == "--all-users") {
            which = &platform::allUsersLoginList();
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
            else if (arg == "enable")
                command = enable;
            else if (arg == "disable")
                command = disable;
            else if (arg == "unpublish")
                command = unpublishAll;
            else if (arg == "why")
                command = why;
            else
                return usageError("unknown command '" + lumora::printablePath(arg) + "'");
        } else {
            operands.push_back(arg);
        }
    }

    // changes marks the commands that take exactly one operand, and why is among them.
    const bool changes = command == add || command == remove || command == enable ||
                         command == disable || command == why;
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
    // The pointer comparison tells whether --all-users was given, since --all-users replaces
    // which.
    if (command == why && which != &platform::userLoginList())
        return usageError("why looks at both lists: --all-users does not go with it");
    if (entries && (command != none || countOnly))
        return usageError("--entries goes alone");

    // Inside a sandbox every command goes to sandboxCommand, after the same usage checks as
    // outside.
    if (std::optional<std::string> app = PlatformSandboxAppId()) {
        const char* words[] = {"show",   "list",    "add",       "remove",
                               "enable", "disable", "unpublish", "why"};
        // words[command] turns the command into its word: why, value 7, gives "why", and none,
        // value 0, gives "show", the default listing. --entries replaces the word.
        std::string word = entries ? "entries" : words[command];
        return finished(sandboxCommand(*app, which != &platform::userLoginList(), word,
                                       operands.empty() ? std::string() : operands[0], hidden,
                                       countOnly, json));
    }

    // none leaves the switch for --entries or the default listing. list with --count uses the same
    // counter as the default listing.
    switch (command) {
    case add:
        return finished(addItem(*which, operands[0], hidden));
    case remove:
        return finished(removeItems(*which, operands[0]));
    case enable:
    case disable:
        return finished(switchItems(*which, operands[0], command == enable));
    case unpublishAll:
        return finished(unpublish(*which));
    case why:
        return finished(explain(operands[0]));
    case list:
        return finished(countOnly ? printItems(*which, true) : listItems(*which, json));
    case none:
        break;
    }
    if (entries)
        return finished(printEntries(*which));
    // The default listing also takes --count and then prints only the number.
    return finished(printItems(*which, countOnly));
}
