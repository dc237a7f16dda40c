// Everything that will start at the next login of the current user, from
// every source, whoever wrote it: the kit's lists, the desktop's autostart
// entries (the user's and the system's), the entries the desktop portal
// wrote for sandboxed applications, snaps' own autostart folders, and the
// systemd user units the session starts.
//
// Guarantees:
// - It only reads: nothing is run, written or followed. Files are opened
//   under their folder without following a symbolic link (a link is reported
//   as one, with where it points, never read through); a FIFO or device is
//   never opened for reading; nothing larger than kAuditMaxFileBytes is read.
// - A damaged file never fails the audit: a file that cannot be read, is no
//   regular file, is too large, is not UTF-8 or has a line feed in its name
//   is one thing of its own, saying so (unread, problems), and so is a
//   folder that is there but cannot be read. A failure the runners would not
//   meet as well (anything but a refused permission) leaves the thing marked
//   runnerMayStart, never silently out of sight.
// - Each thing's verdict is the one the runners reach: the kit's plan of the
//   next login for the lists (PlatformLoginPlan.h), and for entries and units
//   the same reading of Exec, TryExec, Hidden, OnlyShowIn, NotShowIn and
//   X-GNOME-Autostart-enabled the kit uses for its own entries.
// - The package of a file outside the user's home that the owner of dpkg's
//   database (root) owns is looked up there, the database read once per
//   audit and only when such a file is found; a file anyone else owns, or
//   one changed after dpkg last finished a run (its ctime later than the
//   mtime of the status file beside the info folder), is never credited to
//   a package.
// - Safe from several threads as long as none changes the environment.
#ifndef LUMORA_PLATFORM_LOGIN_AUDIT_H
#define LUMORA_PLATFORM_LOGIN_AUDIT_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

constexpr std::size_t kAuditMaxFileBytes = 1024 * 1024;

// Where an audit looks.
struct AuditRoots {
    uid_t user = 0;                        // whose login it is
    std::string home;                      // the user's home (its snap folder, what is "theirs")
    std::string userConfig;                // $XDG_CONFIG_HOME
    std::vector<std::string> systemConfig; // $XDG_CONFIG_DIRS, first wins
    // The systemd user unit search path, first wins (a user's unit masks a
    // system one of the same name).
    std::vector<std::string> unitFolders;
    // Those of unitFolders that generators fill at each start of the user's
    // manager: the autostart generator's units there stand for autostart
    // entries, which are listed as entries.
    std::vector<std::string> generatorFolders;
    std::string packageDatabase;             // dpkg's info folder ("" for none)
    std::vector<std::string> desktops;       // $XDG_CURRENT_DESKTOP, split at ":"
    std::vector<std::string> commandFolders; // $PATH, for commands without a "/"
    bool withLists = true;                   // the kit's lists are read too
};

// The roots of this session: the XDG folders, systemd's user unit search
// path in its order (the control, transient and generator folders included,
// those under $XDG_RUNTIME_DIR only when it is set) and /var/lib/dpkg/info.
AuditRoots auditRootsOfThisSession();

enum class AuditSource { list, autostart, portal, snap, systemd };
enum class AuditWriter { kit, portal, snap, package, unknown };
// How a unit starts what it runs: by itself, or on a timer, a connection to
// its socket or a change of a path it watches.
enum class AuditTrigger { none, timer, socket, path };

struct AuditedThing {
    AuditSource source = AuditSource::autostart;
    std::string name;                 // the entry's or unit's file name, or the item's name
    std::string file;                 // the file that decides (absolute)
    std::string via;                  // how it is reached: the list, or the .wants link
    std::vector<std::string> command; // what runs, as the runner will run it
    AuditTrigger trigger = AuditTrigger::none; // for a socket, timer or path unit:
                                               // command is its service's
    std::vector<std::string> onlyShowIn;       // desktops it is limited to
    std::vector<std::string> notShowIn;        // desktops it stays out of
    bool starts = false;                       // it starts at the next login here
    std::string whyNot;                        // when it does not: why
    bool unread = false;                       // the file could not be read as it is
    bool runnerMayStart = false;               // unread, but a runner may still start it
    AuditWriter writer = AuditWriter::unknown; // who wrote it
    std::string writerName;                    // the item, app id, snap or package
    bool examined = false;                     // owner and modified are known
    uid_t owner = 0;                           // the file's owner
    long long modified = 0;                    // its mtime (seconds since the epoch)
    std::vector<std::string> problems;         // stable words (see below)
};

// The problems' words: "link" (a symbolic link, not followed), "not-regular"
// (a FIFO, device or folder), "unreadable", "too-large", "not-utf8",
// "newline-in-name", "not-an-entry", "writable-by-others", "foreign-owner",
// "folder-writable-by-others", "folder-foreign-owner", "command-missing",
// "kit-keys-not-in-list" (an entry carrying the kit's keys that no list
// published), "portal-keys-mismatch" (X-Flatpak on an entry the portal
// would not have written).

// Every thing in login order: systemd units (sockets.target, timers.target
// and paths.target, which basic.target reaches first, then default.target,
// graphical-session-pre.target and graphical-session.target), autostart and
// portal entries by file name, snaps' entries, then the kit's lists.
std::vector<AuditedThing> auditNextLogin(const AuditRoots& roots);

} // namespace platform

#endif
