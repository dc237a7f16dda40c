// Login items: the two lists there are, what each element of a list would
// start, the record of what this login session already started, and the
// reaping of started items. The plan of the next login (PlatformLoginPlan.h)
// is built on these calls; the login session starter
// (tools/loginwindow-start.cpp) carries it out.
//
// Guarantees:
// - planLoginItem starts nothing and gives the same reasons the starter
//   reports, so a listing and a login agree.
// - A path is startable only when it passes the one rule for a path a list
//   can keep (isStorableLoginItemPath, PlatformLoginItemService.h: absolute
//   ASCII of at most kLoginItemPathLimit bytes, no DEL, no control character
//   but tab, line feed and carriage return), so every item that starts at
//   login can be seen and removed by the registration programs.
// - The session record lives in $XDG_RUNTIME_DIR, which exists as long as the
//   user has a session; it is used only when that folder is the user's own
//   and writable by nobody else (files::openOwnRuntimeFolder), and its lock
//   is the record file itself. A login is the desktop session, not that
//   folder: the record names its session, and a record of another one is a
//   previous login's.
#ifndef LUMORA_PLATFORM_LOGIN_ITEMS_H
#define LUMORA_PLATFORM_LOGIN_ITEMS_H

#include "PlatformCollections.h"

#include <cstddef>
#include <set>
#include <string>

namespace platform {

// One of the two login item lists: the preferences domain
// loginwindowDomain() under loginListKey(), for `user` and `host`.
struct LoginList {
    CFStringRef user; // kCFPreferencesCurrentUser or kCFPreferencesAnyUser
    CFStringRef host; // kCFPreferencesAnyHost or kCFPreferencesCurrentHost
    const char* name; // in words, for messages
    bool allUsers;
};

// "loginwindow" and "AutoLaunchedApplicationDictionary".
CFStringRef loginListDomain();
CFStringRef loginListKey();

// The current user's list, kept for any host, in $XDG_CONFIG_HOME (or
// ~/.config)/Preferences/loginwindow.plist.
const LoginList& userLoginList();
// The list kept for all users of this host, in
// <folder>/Preferences/ByHost/loginwindow.<host id>.plist: read from the first
// folder of $XDG_CONFIG_DIRS (default /etc/xdg) that holds it, written into
// the first.
const LoginList& allUsersLoginList();
// The list of the store's user selector, or null for any other reference.
const LoginList* loginListOf(CFStringRef userName);

// The application name of `path`, as the login item store gives it: its last
// non-empty "/"-separated component ("" for "/" alone or an empty path).
std::string applicationName(const std::string& path);

// The words of the reason given for an element whose path came earlier in
// the lists: a path starts at most once per login.
extern const char kListedBefore[];

// The login session starter that the kit's autostart entries run
// (loginwindow-start --item): the path given to setStarterPath, else the one
// the layer was built to install (<libexecdir>/loginwindow-start).
const std::string& starterPath();
// Sets it for this process; the kit's programs give the starter installed
// beside them (useStarterBeside). An empty path restores the default.
void setStarterPath(const std::string& path);
// Uses the starter at `relative` from the folder of this process's own
// executable, when an executable file is there; else the one beside that
// executable, else the default. Returns the path chosen.
std::string useStarterBeside(const std::string& relative);

// The longest "Path" the login item store can report back: its result buffer
// holds 1,024 bytes and the terminating NUL.
constexpr size_t kLoginItemPathLimit = 1024;

// The kit's own options of one login item, kept in its record beside "Path"
// and "Hide" under keys of the kit's own ("X-Lumora-Delay" an integer,
// "X-Lumora-AfterTray" and "X-Lumora-KeepAlive" booleans), which the store
// and other readers of the list pass over. A key that is missing, or whose
// value has the wrong type or lies out of range, reads as not set; it never
// makes the item unusable.
struct LoginItemOptions {
    int delay = 0;          // seconds to wait before starting it; 0: none
    bool afterTray = false; // start it once the desktop's tray is there
    bool keepAlive = false; // start it again when it crashes
};

// The longest delay an item can have, in seconds.
constexpr int kLoginItemDelayLimit = 3600;

extern const char kLoginItemDelayKey[];     // "X-Lumora-Delay"
extern const char kLoginItemAfterTrayKey[]; // "X-Lumora-AfterTray"
extern const char kLoginItemKeepAliveKey[]; // "X-Lumora-KeepAlive"

// The options `record` holds, as above; none for anything but a dictionary.
LoginItemOptions loginItemOptionsOf(CFTypeRef record);

// What starting one element of a login item list would do.
struct LoginItemPlan {
    bool startable = false;
    bool hidden = false;    // "Hide" is the boolean true
    std::string path;       // the item's path as text; empty when it has none
    std::string executable; // when startable: the file that runs
    std::string reason;     // when not startable: why it is skipped
    // The path passes the one rule for a path a list can keep
    // (isStorableLoginItemPath), whether or not something launchable is there.
    bool pathUsable = false;
    // Why launchableExecutable refused a usable path (fnfErr, permErr, ...);
    // noErr otherwise.
    OSErr launchError = noErr;
    LoginItemOptions options; // the record's options, whether or not it can start
};

// Works out what starting `record` would do, without starting anything: a
// dictionary with a "Path" string that passes isStorableLoginItemPath, naming
// something launchableExecutable accepts. Reasons: "not a login item record",
// "no \"Path\"", "\"Path\" is not a string", "path holds a NUL character",
// "path is not ASCII", "path is longer than 1024 bytes ...", "path is not
// absolute", "path holds DEL", "path holds a control character ...", and the
// launch reasons below.
LoginItemPlan planLoginItem(CFTypeRef record);

// Why launchableExecutable or startDetached refused, in words:
// fnfErr "not found ...", permErr "not launchable ...", memFullErr "cannot be
// started: the system refused a new process", others with their code.
std::string launchFailureReason(OSErr err);

// Reaps every child of this process that has ended, without waiting. Relies
// on waitpid(2) with WNOHANG; returns how many were reaped.
int reapEndedChildren();

// Waits up to `milliseconds` for a child of this process to end and reaps
// it (with no child at all, just waits). True when one was reaped.
bool reapChildWithin(int milliseconds);

// The record of the login items started in this login session, kept in
// $XDG_RUNTIME_DIR/loginwindow-start.started: a first line "session NAME\n"
// naming the login session (logind's, else $XDG_SESSION_ID; empty when
// neither names one), then entries, each ended by a NUL: the login's
// beginning ("begun " and the monotonic clock in milliseconds, written by the
// open that starts the record for this session) and the paths started. While
// a run holds it exclusively, another run's open waits.
class LoginSessionRecord {
public:
    enum class State {
        Ready,           // open; contains() and add() work
        NoRuntimeFolder, // XDG_RUNTIME_DIR is unset or not absolute
        Unusable,        // the folder or the record cannot be used; see reason()
    };

    LoginSessionRecord() = default;
    ~LoginSessionRecord();
    LoginSessionRecord(const LoginSessionRecord&) = delete;
    LoginSessionRecord& operator=(const LoginSessionRecord&) = delete;

    // Opens the record, creating it (0600) when missing, and reads it; a
    // record of another login session reads as empty, and an exclusive open
    // starts it afresh for this one (Unusable when that cannot be written). With
    // `exclusive`, first takes its lock, waiting at most about a second while
    // another run holds it (Unusable after that); the lock is kept until this
    // object is destroyed, so a run holds it only to check and add one item.
    // Without, reads what is there and takes no lock (a missing record reads
    // as empty).
    State open(bool exclusive);
    const std::string& reason() const { return reason_; }
    const std::string& file() const { return file_; }

    // When this login began on the monotonic clock (monotonicMilliseconds):
    // the time the first start of the session opened its record, so every
    // start of the login waits from the same moment. A record without one
    // it can use (written before the login's beginning was kept, damaged,
    // or ahead of the clock: older than this boot) reads as begun now, and
    // an exclusive open then keeps that.
    long long began() const { return began_; }

    // Whether `path`, or another path of the same file (device and inode), was
    // started in this login session.
    bool contains(const std::string& path) const;
    // Appends `path` and its file's identity to the record (one write). False,
    // with reason(), when it cannot; the record is then as it was before.
    bool add(const std::string& path);
    // Takes back what add(path) appended last, while the lock is still held:
    // a start that failed after it was recorded. False when it cannot.
    bool withdraw(const std::string& path);

private:
    int fd_ = -1;    // the open record while Ready, else -1
    off_t size_ = 0; // its length while held
    long long began_ = 0;
    std::string file_, reason_;
    std::set<std::string> started_;
};

} // namespace platform

#endif
