// loginwindow-start: the login session starter of the platform layer. Run once
// by the desktop at the start of a session (through the freedesktop.org
// autostart entry loginwindow-start.desktop), it starts every login item: the
// current user's list (any host) first, then the list kept for all users of
// this host, each in list order.
//
// Items are started as LaunchApplication starts an application (an
// executable file, or a bundle folder's executable), detached, with an
// argument vector and never through a shell; the same path is started once.
// An item that cannot be started is skipped with its reason and the others
// go on. One line per item goes to standard error, in the journal's form.
//
// What it trusts: a list is read only when its file and folders pass the
// platform's trust rule (PlatformPreferencesCopyTrustedValue), so no other
// user can plant an item. What it finishes whatever happens around it: a
// closed standard error cannot end it (SIGPIPE is ignored and write failures
// with it), finished items are reaped as it goes, and a refused new process
// is retried after waiting for one to end. Each item starts once per login:
// the record of what this login session started (PlatformLoginItems.h) is
// held while one item is checked, started and added, and every start shares
// it, whether it comes from this run, a second run, or an entry.
//
// It carries out the plan of the next login (PlatformLoginPlan.h) and decides
// nothing itself. The platform layer publishes every login item as an
// autostart entry of its own (PlatformAutostart.h) that runs
// `loginwindow-start --item ID`: that start checks the plan and the record,
// then replaces this process with the item. At login this run brings each
// list and its entries in line (never taking an item out of a list), then
// starts every switched-on item not yet started, so a session with no
// autostart runner starts them too.
//
// Every start at login gives the item LOGIN_ITEM_STARTED_AT_LOGIN=1. What
// the login did with each item goes to the history of the last logins
// (PlatformLoginHistory.h): the items are started by a forked child that
// hands this process its exit status and then stays behind, holding
// nothing, to record the items that end in their first seconds.
//
// Exit status: 0 when every item was started or skipped for a stated reason,
// 1 when a list could not be read or was not trusted, or an item was given
// up because the system refused a new process; 2 for a usage error.
#include "LoginItemPaths.h"
#include "PlatformItemRuns.h"
#include "PlatformLaunch.h"
#include "PlatformLoginHistory.h"
#include "PlatformLoginNotice.h"
#include "PlatformLoginPlan.h"
#include "PlatformLoginWait.h"
#include "PlatformStartedAtLogin.h"
#include "PlatformSupervision.h"
#include "PlatformSystemdRestart.h"
#include "PlatformThisProcess.h"
#include "ProgramInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char kUsage[] = "usage: loginwindow-start [--dry-run] [--force]\n"
                      "       loginwindow-start --item ID|PATH [--dry-run]\n"
                      "       loginwindow-start -h | --help | --version\n";
// The same in one line, for a usage error.
const char kUsageLine[] = "loginwindow-start [--dry-run] [--force] | --item ID|PATH [--dry-run] "
                          "| --help | --version";

const char kHelp[] =
    "Starts the login items, as the desktop does once at the start of a session.\n"
    "\n"
    "Reads the login items of the current user (any host), then those kept for\n"
    "all users of this host, and starts each item in list order as a new,\n"
    "detached process: an executable file directly, a bundle folder X through\n"
    "X/Contents/MacOS/<executable>. An item whose \"Hide\" is true gets\n"
    "LOGIN_ITEM_HIDDEN=1 in its environment; the others run without that\n"
    "variable. Every item it starts gets LOGIN_ITEM_STARTED_AT_LOGIN=1, also\n"
    "through its autostart entry; no other start sets it. A path listed more\n"
    "than once is started once. An item whose path is missing, not ASCII, not\n"
    "absolute, longer than 1024 bytes, or not launchable is skipped.\n"
    "\n"
    "A list is read only when nobody else could have written it: the current\n"
    "user's file and every folder above it up to the home folder (up to / when\n"
    "it lies elsewhere) must be owned by the user or root; the all-users file\n"
    "and every folder above it up to / must be owned by root; and none may be\n"
    "writable by group or others (a root-owned sticky folder such as /tmp is\n"
    "accepted). Nothing of a list that fails this starts; the other list still\n"
    "does.\n"
    "\n"
    "Each login item is also published as a desktop autostart entry of its\n"
    "own (in $XDG_CONFIG_HOME/autostart, or for all users in the first folder\n"
    "of $XDG_CONFIG_DIRS), which the desktop shows in its startup settings;\n"
    "every entry runs 'loginwindow-start --item ID'. At each login this program\n"
    "brings the entries in line with the lists (waiting for a list's lock at\n"
    "most about a second), then starts every item that is switched on and not\n"
    "yet started in this login session. An item switched off in the desktop's\n"
    "settings (Hidden=true, X-GNOME-Autostart-enabled=false, or its entry\n"
    "deleted) starts nowhere and stays in the list. With --item, it starts the\n"
    "one item of that entry (or path), when switched on and not yet started,\n"
    "by replacing itself with it. Runners, start-up scripts and second runs\n"
    "share the record of started items, so each item starts once per login.\n"
    "\n"
    "An item with a delay starts that many seconds after the login began (the\n"
    "first start of this program in the login session), one that waits for the\n"
    "tray as soon as a tray is there, at most until 30 seconds after that, and\n"
    "then anyway; with both, the delay comes first. The wait happens once,\n"
    "whichever start carries it out: an item that waits is handed to a start of\n"
    "its own ('loginwindow-start --item PATH'), so the others do not wait. So is\n"
    "a keep-alive item, which one process of the login then keeps: it starts\n"
    "the item again when it ends by a signal or a non-zero status.\n"
    "\n"
    "The items started are recorded in $XDG_RUNTIME_DIR/loginwindow-start.started\n"
    "(by path and by file), held only while one item is checked and started;\n"
    "the record belongs to one login session (logind's, else $XDG_SESSION_ID).\n"
    "\n"
    "Once the items are started, what will start at the next login that no\n"
    "package wrote and the last login did not see is told once: by a desktop\n"
    "notification when a notification server runs, else by a line \"new at\n"
    "login: ...\" on standard error ('loginitems notices off' silences it).\n"
    "\n"
    "  --dry-run   print the path of every item that would be started, one per\n"
    "              line, and start nothing (with --item: the one item's path)\n"
    "  --force     start every item, also those this session started already\n"
    "              (not with --item: an entry starts its item once per login)\n"
    "  --item ID   start the item of the autostart entry ID (or the path ID); an\n"
    "              item that cannot be executed is reported and not counted as\n"
    "              started\n"
    "  -h, --help  print this help\n"
    "  --version   print the version\n"
    "\n"
    "Every item started or skipped is reported on standard error, one line\n"
    "each: \"loginwindow-start[PID]: started PATH as process N\", or, when\n"
    "standard error is the systemd journal, with the journal's priority\n"
    "prefix instead (\"<6>started ...\"). Bytes of a path outside printable\n"
    "ASCII, and the backslash, are shown as \\xNN, on standard output too.\n"
    "\n"
    "Exit status: 0 when every item was started or skipped for a stated\n"
    "reason (a missing preference file is an empty list); 1 when a list could\n"
    "not be read (a damaged or unreadable preference file, or a value that is\n"
    "not a list) or was not trusted, after the other list was still started,\n"
    "or when the system kept refusing a new process for an item, or when\n"
    "standard output could not be written, or (--item) when the item could not\n"
    "be executed; 2 for a usage error: an unknown option, an empty ID, or\n"
    "--force with --item. Every failure is one line on standard error.\n";

const lumora::ProgramInfo kProgram = {"loginwindow-start", kUsage, kHelp};

// Priorities of the journal's stream protocol (sd-daemon(3)).
enum Priority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// Whether standard error is the journal's stream: JOURNAL_STREAM holds the
// device and inode of that stream ("<dev>:<ino>") when systemd connected it.
bool stderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr)
        return false;
    unsigned long long device = 0, inode = 0;
    char end = 0;
    if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2)
        return false;
    return platform::standardErrorIs(device, inode);
}

// Decided once, while standard error is still the run's own.
bool journalIsStandardError() {
    static const bool journal = stderrIsJournal();
    return journal;
}

// One report line, with its line feed: the journal's priority prefix when
// standard error is the journal, else the program's name and process.
std::string reportLine(Priority priority, const std::string& text) {
    if (journalIsStandardError())
        return "<" + std::to_string(static_cast<int>(priority)) + ">" + text + "\n";
    return "loginwindow-start[" + std::to_string(static_cast<long>(platform::thisProcessId())) +
           "]: " + text + "\n";
}

// Writes one report line to standard error. A write that fails (a reader
// gone) is ignored: the items still start.
void report(Priority priority, const std::string& text) {
    std::fputs(reportLine(priority, text).c_str(), stderr);
}

// The environments of items started at login: the caller's without
// kStartHiddenVariable and kStartedAtLoginVariable, then
// kStartedAtLoginVariable=1 (every start of this program is a start at
// login, also one through an item's entry), and kStartHiddenVariable=1 for
// hidden items.
class Environments {
public:
    Environments()
        : hiddenEntry(std::string(platform::kStartHiddenVariable) + "=1"),
          atLoginEntry(std::string(platform::kStartedAtLoginVariable) + "=1") {
        const std::string hiddenName = std::string(platform::kStartHiddenVariable) + "=";
        const std::string atLoginName = std::string(platform::kStartedAtLoginVariable) + "=";
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, hiddenName.c_str(), hiddenName.size()) != 0 &&
                std::strncmp(*entry, atLoginName.c_str(), atLoginName.size()) != 0)
                shown.push_back(*entry);
        shown.push_back(&atLoginEntry[0]);
        hidden = shown;
        hidden.push_back(&hiddenEntry[0]);
        shown.push_back(nullptr);
        hidden.push_back(nullptr);
    }
    Environments(const Environments&) = delete;
    Environments& operator=(const Environments&) = delete;
    char* const* forItem(bool hide) const { return hide ? hidden.data() : shown.data(); }

private:
    std::string hiddenEntry, atLoginEntry;
    std::vector<char*> shown, hidden;
};

// How long an item waits for one of the started processes to end when the
// system refuses a new process, before it is given up.
const int kRefusedProcessPatienceMilliseconds = 1000;

// Starts `executable` detached. When the system refuses a new process (a
// process limit), reaps what has ended and retries until the patience runs
// out. Finished items are reaped first, so this run holds no zombies.
// With `watch`, what ends meanwhile is reaped through it, so that an early
// exit keeps its status.
OSErr startReaping(const std::string& executable, char* const environment[], pid_t& pid,
                   int& number, platform::LoginExitWatch* watch = nullptr,
                   const std::vector<std::string>& arguments = {}) {
    if (watch != nullptr)
        watch->reap();
    else
        platform::reapEndedChildren();
    const long long deadline =
        platform::monotonicMilliseconds() + kRefusedProcessPatienceMilliseconds;
    for (;;) {
        OSErr err = platform::startDetached(executable, arguments, environment, pid, &number);
        if (err != memFullErr)
            return err;
        const long long left = deadline - platform::monotonicMilliseconds();
        if (left <= 0)
            return err;
        if (watch != nullptr) {
            platform::sleepMilliseconds(20);
            watch->reap();
            continue;
        }
        platform::reapChildWithin(static_cast<int>(std::min<long long>(left, 50)));
        platform::reapEndedChildren();
    }
}

// Says, once per run, that this login cannot promise to start each item
// once: the record of started items cannot be kept, for `why`.
void warnNoRecord(const std::string& why) {
    static bool warned = false;
    if (warned)
        return;
    warned = true;
    report(kWarning, "no record of started items (" + lumora::printablePath(why) +
                         "): an item may start again in this login, through its autostart "
                         "entry or a second run");
}

// Why the item at `path` could not be started, when starting its executable
// failed with `err` and the errno `number`: an item that is no longer
// launchable says why; one that still is could not be executed, and the
// errno says why (a damaged file, a missing interpreter).
std::string startFailureReason(const std::string& path, OSErr err, int number) {
    if (err == memFullErr || number == 0)
        return platform::launchFailureReason(err);
    std::string executable;
    OSErr now = platform::launchableExecutable(path, executable);
    return now != noErr ? platform::launchFailureReason(now) : platform::execFailureWords(number);
}

// This login session's record, held while one item is checked and started,
// so that whichever run comes first starts it and the others see it. Null,
// with `why`, when no record can be kept (every item then starts).
std::unique_ptr<platform::LoginSessionRecord> holdRecord(std::string& why) {
    auto record = std::make_unique<platform::LoginSessionRecord>();
    if (record->open(true) != platform::LoginSessionRecord::State::Ready) {
        why = record->reason();
        return nullptr;
    }
    return record;
}

// Says, for --dry-run, what the item would wait for before it starts in a
// login that began at `began`.
void sayWaitAhead(const platform::LoginItemPlan& plan, const std::string& shown, long long began) {
    const std::string words =
        platform::waitAheadWords(plan.options, began, platform::monotonicMilliseconds());
    if (!words.empty())
        report(kInfo, "would start " + shown + " after waiting for " + words);
}

class Starter {
public:
    Starter(bool ndryRun, bool nforce) : dryRun(ndryRun), force(nforce) {}

    // Carries out the plan of one list; false when the list could not be
    // read or was not trusted.
    bool startList(const platform::ListPlan& plan) {
        if (!plan.readable() || !plan.trusted()) {
            const char* verb = plan.trusted() ? "cannot read " : "not starting ";
            report(kError, verb + std::string(plan.list->name) + ": " +
                               lumora::printablePath(plan.failure()));
            return false;
        }
        for (size_t index = 0; index < plan.items.size(); ++index)
            startItem(plan, index);
        return true;
    }

    // Whether every item was started or skipped for a reason of its own (no
    // item given up because the system kept refusing new processes).
    bool everyItemHandled() const { return !refusedProcess; }

    // The items started from here on are watched through `nwatch` (null:
    // unwatched).
    void beginStarting(platform::LoginExitWatch* nwatch) {
        if (dryRun)
            return;
        login = platform::loginIdentity();
        watch = nwatch;
    }

    // Writes the history of this login.
    void finishStarting() {
        if (dryRun)
            return;
        std::string why;
        if (!platform::appendLoginEvents(events, &why))
            report(kWarning, "no record of this login for 'loginitems why' (" +
                                 lumora::printablePath(platform::loginHistoryFile()) + ": " +
                                 lumora::printablePath(why) + ")");
    }

private:
    // Whether the item at `path` still runs from an earlier start, which is
    // then reported and noted: an item runs once.
    bool stillRunning(const std::string& path, const std::string& shown) {
        platform::ItemRun running;
        if (!platform::aliveRunOf(path, running))
            return false;
        const std::string words = platform::stillRunningWords(running);
        report(kNotice, "skipped " + shown + ": " + words);
        note(platform::LoginEvent::skipped, path, words);
        return true;
    }

    // Notes what happened to the item at `path` for the history of this
    // login.
    void note(platform::LoginEvent::Kind kind, const std::string& path, const std::string& reason,
              pid_t pid = 0) {
        if (dryRun || path.empty())
            return;
        events.push_back(
            platform::loginEventNow(kind, login, "loginwindow-start", path, pid, reason));
    }

    void startItem(const platform::ListPlan& list, size_t index) {
        const platform::PlannedItem& item = list.items[index];
        const platform::LoginItemPlan& plan = item.launch;
        std::string where = "item " + std::to_string(index) + " of " + list.list->name;
        std::string shown =
            plan.path.empty() ? where : lumora::printablePath(plan.path) + " (" + where + ")";
        std::string reason = lumora::printablePath(item.reason);
        std::string file = lumora::printablePath(item.entry.file);
        switch (item.fate) {
        case platform::ItemFate::skipped:
            report(item.listedBefore ? kNotice : kWarning, "skipped " + shown + ": " + reason);
            if (!item.listedBefore)
                note(platform::LoginEvent::skipped, plan.path, item.reason);
            return;
        case platform::ItemFate::switchedOff:
            report(kNotice, "skipped " + shown + ": " + reason);
            note(platform::LoginEvent::skipped, plan.path, item.reason);
            return;
        case platform::ItemFate::starts:
            break;
        }
        if (item.startedBy == platform::StartedBy::desktop && item.entry.legacy) {
            report(kInfo, "left " + shown + " to the desktop: its autostart entry " + file +
                              ", written by an earlier version, starts it");
            note(platform::LoginEvent::skipped, plan.path,
                 "left to the desktop: its autostart entry, written by an earlier version, "
                 "starts it directly");
            return;
        }
        std::string published =
            item.entry.state == PlatformEntryState::published
                ? (item.entry.hadEntry ? "; its autostart entry " + file + " runs it too"
                                       : (list.reconciled ? "; published " : "; would publish ") +
                                             file + " for the next login")
                : "; no autostart entry: " + lumora::printablePath(item.entry.reason);
        if (dryRun) {
            platform::LoginSessionRecord record;
            if (!force && record.open(false) == platform::LoginSessionRecord::State::Ready &&
                record.contains(plan.path))
                return;
            std::printf("%s\n", lumora::printablePath(plan.path).c_str());
            sayWaitAhead(plan, shown, record.began());
            return;
        }
        std::string why;
        std::unique_ptr<platform::LoginSessionRecord> record = holdRecord(why);
        if (record && record->contains(plan.path) && !force) {
            report(kNotice,
                   "skipped " + shown +
                       ": started earlier in this login session (--force starts it again)");
            note(platform::LoginEvent::skipped, plan.path, "started earlier in this login session");
            return;
        }
        if (!force && stillRunning(plan.path, shown))
            return;
        if (!record)
            warnNoRecord(why);
        if (!(record && record->contains(plan.path)) &&
            (handToWaitingStart(plan, shown, record ? record->began() : runBegan) ||
             handToKeepingStart(item, shown)))
            return;
        pid_t pid = 0;
        int number = 0;
        OSErr err =
            startReaping(plan.executable, environments.forItem(plan.hidden), pid, number, watch);
        if (err != noErr) {
            refusedProcess = refusedProcess || err == memFullErr;
            const std::string why = startFailureReason(plan.path, err, number);
            report(kWarning, "skipped " + shown + ": " + lumora::printablePath(why));
            note(platform::LoginEvent::failed, plan.path, why);
            return;
        }
        note(platform::LoginEvent::started, plan.path, "", pid);
        platform::recordItemStart(plan.path, pid, login);
        if (watch != nullptr)
            watch->started(pid, plan.path, "loginwindow-start", login);
        if (record && !record->add(plan.path))
            warnNoRecord(record->reason());
        report(kInfo, "started " + lumora::printablePath(plan.path) + " as process " +
                          std::to_string(static_cast<long>(pid)) + (plan.hidden ? ", hidden" : "") +
                          published);
    }

    // An item that waits before it starts (its delay, a tray) is handed to a
    // start of its own, `loginwindow-start --item PATH`, which claims it,
    // waits and becomes it, so that no other item waits for it. False when
    // it has nothing left to wait for in a login that began at `began`.
    bool handToWaitingStart(const platform::LoginItemPlan& plan, const std::string& shown,
                            long long began) {
        if (!platform::hasWaitAhead(plan.options, began, platform::monotonicMilliseconds()))
            return false;
        const std::string words =
            platform::waitAheadWords(plan.options, began, platform::monotonicMilliseconds());
        handToOwnStart(plan, shown, "its wait for " + words,
                       "waits for " + words + " and then starts it");
        return true;
    }

    // A keep-alive item is handed to a start of its own too, so that the
    // login's supervisor keeps it; this run would start it unsupervised.
    // Where this run is one of systemd's autostart units, the unit made of
    // the item's own entry starts it and systemd restarts it: it is left to
    // that unit. False for an item without keep-alive.
    bool handToKeepingStart(const platform::PlannedItem& item, const std::string& shown) {
        if (!item.launch.options.keepAlive)
            return false;
        if (item.entry.state == PlatformEntryState::published && platform::runsInAutostartUnit()) {
            report(kInfo, "left " + shown +
                              " to the unit systemd makes of its autostart entry, which keeps "
                              "it alive");
            return true;
        }
        handToOwnStart(item.launch, shown, "its supervision", "keeps it alive");
        return true;
    }

    // Starts `loginwindow-start --item PATH` for the item of `plan`, which
    // then `does` what this run leaves to it (`what`, when it cannot).
    void handToOwnStart(const platform::LoginItemPlan& plan, const std::string& shown,
                        const std::string& what, const std::string& does) {
        pid_t pid = 0;
        int number = 0;
        OSErr err = startReaping(platform::starterPath(), environments.forItem(false), pid, number,
                                 watch, {"--item", plan.path});
        if (err != noErr) {
            refusedProcess = refusedProcess || err == memFullErr;
            const std::string why = platform::launchFailureReason(err);
            report(kWarning, "skipped " + shown + ": " + what +
                                 " cannot begin: " + lumora::printablePath(why));
            note(platform::LoginEvent::failed, plan.path, why);
            return;
        }
        report(kInfo, "handed " + shown + " to process " + std::to_string(static_cast<long>(pid)) +
                          ", which " + does);
    }

    const bool dryRun, force;
    const Environments environments;
    // The login's beginning when no record can be kept: this run's start.
    const long long runBegan = platform::monotonicMilliseconds();
    bool refusedProcess = false;
    std::string login;
    std::vector<platform::LoginEvent> events;
    platform::LoginExitWatch* watch = nullptr;
};

int outputWritten(int status);

// The history of what a start through an entry did with its item.
class EntryNote {
public:
    explicit EntryNote(const std::string& npath) : path(npath), pid(platform::thisProcessId()) {}
    const std::string& login() {
        if (identity.empty())
            identity = platform::loginIdentity();
        return identity;
    }
    // The first start of a supervised item, as the process `started`; the
    // supervision notes the starts after it.
    void startedAs(pid_t started) {
        if (!first)
            return;
        first = false;
        write(platform::LoginEvent::started, "", started);
    }
    void write(platform::LoginEvent::Kind kind, const std::string& reason, pid_t as = 0,
               const char* how = "entry") {
        platform::LoginEvent event =
            platform::loginEventNow(kind, login(), how, path, as != 0 ? as : pid, reason);
        std::string why;
        if (!platform::appendLoginEvents({event}, &why))
            report(kWarning, "no record of this start for 'loginitems why' (" +
                                 lumora::printablePath(why) + ")");
    }

private:
    const std::string path;
    // This process, which becomes the item (the watcher writes its start).
    const pid_t pid;
    std::string identity;
    bool first = true;
};

// Whether this start is systemd's restart of the keep-alive `item`: it runs
// in the unit made of the item's own entry, whose drop-in asks systemd to
// restart it. Such a start passes the session record's claim of the first.
bool restartedBySystemd(const platform::PlannedItem& item) {
    return item.launch.options.keepAlive && platform::runsInUnitOfEntry(item.entry.file);
}

// After a wait (a delay, a tray) the lists may have changed: the item is
// planned again, and when it would no longer start, its claim in the session
// record is withdrawn and the history says why. True when it still starts.
bool stillStartsAfterWait(const platform::PlannedItem& item, const std::string& shown,
                          EntryNote& note) {
    const platform::LoginPlan plan = platform::planForEntry(item.launch.path);
    std::string reason;
    for (const platform::ListPlan* list : {&plan.user, &plan.allUsers})
        for (const platform::PlannedItem& now : list->items) {
            if (now.launch.path != item.launch.path)
                continue;
            if (now.fate == platform::ItemFate::starts)
                return true;
            if (reason.empty())
                reason = now.reason;
        }
    if (reason.empty())
        reason = "no longer listed";
    std::string why;
    std::unique_ptr<platform::LoginSessionRecord> record = holdRecord(why);
    if (record)
        record->withdraw(item.launch.path);
    record.reset();
    const std::string words = "after its wait: " + reason;
    report(kNotice, "skipped " + shown + ": " + lumora::printablePath(words));
    note.write(platform::LoginEvent::skipped, words);
    return false;
}

// Replaces this process with `item`, when no other run of this login
// started it (systemd's restart of a keep-alive item aside). An item that cannot be executed is
// taken out of the record of this login session again, and the history counts the item as started
// only once the watcher has seen the execve work.
int replaceWithEntryItem(const platform::PlannedItem& item, const std::string& shown,
                         EntryNote& note) {
    std::string why;
    std::unique_ptr<platform::LoginSessionRecord> record = holdRecord(why);
    const bool claimed = record && record->contains(item.launch.path);
    const bool restart = claimed && restartedBySystemd(item);
    if (claimed && !restart) {
        report(kNotice, "skipped " + shown + ": started earlier in this login session");
        note.write(platform::LoginEvent::skipped, "started earlier in this login session");
        return 0;
    }
    platform::ItemRun running;
    if (platform::aliveRunOf(item.launch.path, running)) {
        const std::string words = platform::stillRunningWords(running);
        report(kNotice, "skipped " + shown + ": " + words);
        note.write(platform::LoginEvent::skipped, words);
        return 0;
    }
    // Recorded before the process becomes the item, and taken back when it
    // cannot become it: the lock is not held across the execve.
    if (!record)
        warnNoRecord(why);
    else if (!restart && !record->add(item.launch.path))
        warnNoRecord(record->reason());
    // Claimed before the wait, so that the other starts of this login pass
    // it over, and waited for without the record's lock.
    const long long began = record ? record->began() : platform::monotonicMilliseconds();
    record.reset();
    const std::string waited = platform::waitBeforeStart(item.launch.options, began);
    if (!waited.empty()) {
        report(kInfo, shown + ": " + waited);
        note.write(platform::LoginEvent::waited, waited);
        if (!stillStartsAfterWait(item, shown, note))
            return 0;
    }
    report(kInfo, "starting " + shown + " through its autostart entry" +
                      (item.launch.hidden ? ", hidden" : ""));
    std::fflush(stderr);
    Environments environments;
    const std::string login = note.login();
    int number = 0;
    OSErr err = noErr;
    if (item.launch.options.keepAlive && !platform::runsInAutostartUnit()) {
        // Kept alive outside systemd: by the login's supervisor, which is
        // this process when it is the login's first such start.
        err = platform::superviseItem(
            {item.launch.executable, item.launch.path, environments.forItem(item.launch.hidden),
             login},
            [&](pid_t pid) { note.startedAs(pid); }, number);
        if (err == noErr)
            return 0;
    } else {
        if (restart)
            platform::recordSystemdRestart(item.launch.path, platform::thisProcessId(), login);
        else
            platform::recordItemStart(item.launch.path, platform::thisProcessId(), login);
        const char* how = restart ? platform::kSystemdRestartHow : "entry";
        err = platform::replaceWithWatchedItem(
            item.launch.executable, environments.forItem(item.launch.hidden), item.launch.path,
            "entry", login, [&] { note.write(platform::LoginEvent::started, "", 0, how); }, number);
    }
    record = holdRecord(why);
    if (record)
        record->withdraw(item.launch.path);
    record.reset();
    const std::string reason = startFailureReason(item.launch.path, err, number);
    report(kWarning, "could not start " + shown + ": " + lumora::printablePath(reason));
    note.write(platform::LoginEvent::failed, reason);
    return 1;
}

// --item: starts the one item whose autostart entry has `id` (or whose path
// is `id`), as the desktop asked through that entry: only when the plan
// starts it and no other run of this login did, by replacing this process.
// With `dryRun`, prints its path instead when it would start it.
int startEntryItem(const std::string& id, bool dryRun) {
    // Only the items of that entry are planned: no other item's file or
    // entry is looked at, however long the lists.
    const platform::LoginPlan plan = platform::planForEntry(id);
    for (const platform::ListPlan* list : {&plan.user, &plan.allUsers}) {
        if (!list->readable() || !list->trusted())
            continue;
        for (const platform::PlannedItem& item : list->items) {
            if (!item.launch.pathUsable || (item.entry.id != id && item.launch.path != id))
                continue;
            std::string shown = lumora::printablePath(item.launch.path) + " (item " +
                                std::to_string(item.index) + " of " + list->list->name + ")";
            EntryNote note(item.launch.path);
            if (item.fate != platform::ItemFate::starts) {
                report(kNotice, "skipped " + shown + ": " + lumora::printablePath(item.reason));
                if (!dryRun)
                    note.write(platform::LoginEvent::skipped, item.reason);
                return 0;
            }
            if (dryRun) {
                platform::LoginSessionRecord record;
                if (record.open(false) == platform::LoginSessionRecord::State::Ready &&
                    record.contains(item.launch.path)) {
                    report(kNotice, "skipped " + shown + ": started earlier in this login session");
                    return 0;
                }
                std::printf("%s\n", lumora::printablePath(item.launch.path).c_str());
                sayWaitAhead(item.launch, shown, record.began());
                return outputWritten(0);
            }
            return replaceWithEntryItem(item, shown, note);
        }
    }
    for (const platform::ListPlan* list : {&plan.user, &plan.allUsers})
        if (!list->readable() || !list->trusted()) {
            report(kError, std::string(list->trusted() ? "cannot read " : "not starting ") +
                               list->list->name + ": " + lumora::printablePath(list->failure()));
            return 1;
        }
    report(kNotice, "no login item has the autostart entry " + lumora::printablePath(id) +
                        ": nothing started (the entry is left over from a removed item)");
    return 0;
}

// The exit status once standard output is flushed: the paths of --dry-run,
// or the help, lost to a full disk or a closed pipe are a failure.
int outputWritten(int status) {
    std::string why;
    if (lumora::flushStandardOutput(why))
        return status;
    report(kError, why);
    return status == 0 ? 1 : status;
}

// What the command line asks for.
struct Options {
    bool dryRun = false, force = false, hasItem = false;
    std::string item;
};

// Reads the command line into `options`. -1 to go on; otherwise the exit
// status to end with: that of --help or --version, or 2 after one line
// naming the usage error.
int parseArguments(int argc, char** argv, Options& options) {
    std::string error;
    for (int i = 1; i < argc && error.empty(); ++i) {
        if (std::strcmp(argv[i], "--item") == 0) {
            if (options.hasItem)
                error = "--item given twice";
            else if (i + 1 >= argc)
                error = "--item needs the ID of an autostart entry or an item's path";
            else if (argv[i + 1][0] == '\0')
                error = "--item needs the ID of an autostart entry or an item's path, not an "
                        "empty one";
            options.hasItem = true;
            if (i + 1 < argc)
                options.item = argv[++i];
        } else if (std::strcmp(argv[i], "--dry-run") == 0) {
            options.dryRun = true;
        } else if (std::strcmp(argv[i], "--force") == 0) {
            options.force = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return outputWritten(lumora::printHelp(kProgram));
        } else if (std::strcmp(argv[i], "--version") == 0) {
            return outputWritten(lumora::printVersion(kProgram));
        } else {
            error = "unknown argument '" + lumora::printablePath(argv[i]) + "'";
        }
    }
    // An entry's start is once per login by its nature: nothing forces it.
    if (error.empty() && options.force && options.hasItem)
        error = "--force and --item do not combine";
    if (error.empty())
        return -1;
    std::fprintf(stderr, "loginwindow-start: %s (usage: %s)\n", error.c_str(), kUsageLine);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Before any file is opened: a descriptor 0-2 left closed by the caller
    // would otherwise go to a record, which would then take the report lines.
    platform::openStandardDescriptors();
    // A reader of standard error that has gone must not end the run: the
    // report lines are lost, the items still start. Started items get the
    // default dispositions back (startDetached resets every signal).
    platform::ignoreBrokenPipes();
    Options options;
    int status = parseArguments(argc, argv, options);
    if (status >= 0)
        return status;
    const bool dryRun = options.dryRun, force = options.force;

    // The entries it publishes run this very program.
    platform::useStarterBeside("loginwindow-start");
    if (options.hasItem)
        return startEntryItem(options.item, dryRun);
    Starter starter(dryRun, force);
    // The record of this login session is made at the start of the run, so
    // that a login that starts nothing still leaves its mark.
    if (!dryRun) {
        std::string why;
        holdRecord(why);
    }
    // The all-users list is brought in line only by root, who alone may
    // write it; other users only look at its entries.
    const platform::LoginPlan plan =
        platform::planNextLogin(!dryRun, !dryRun && platform::runsAsRoot());
    // The items are started by a child that stays behind, holding nothing,
    // to record the ones that end in their first seconds; this process ends
    // with its status as soon as they are started.
    platform::WatchingChild watched;
    if (!dryRun && watched.begin("lumora-watch") == platform::WatchingChild::parent)
        return watched.waitForChild();
    platform::LoginExitWatch exits;
    starter.beginStarting(watched.role() == platform::WatchingChild::child ? &exits : nullptr);
    bool everyListRead = starter.startList(plan.user);
    everyListRead = starter.startList(plan.allUsers) && everyListRead;
    starter.finishStarting();
    status = outputWritten(everyListRead && starter.everyItemHandled() ? 0 : 1);
    // What is new at the next login is told once every item is started: by
    // the watching child after it handed over the status, else here.
    journalIsStandardError();
    platform::LoginNotice notice(!dryRun);
    const auto noticeLine = [](const std::string& text) { return reportLine(kNotice, text); };
    if (watched.role() != platform::WatchingChild::child)
        notice.give(noticeLine);
    return watched.finish(status, [&] {
        notice.give(noticeLine);
        exits.watch();
    });
}
