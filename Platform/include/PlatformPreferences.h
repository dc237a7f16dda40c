// Platform preferences: per-(domain, user, host) key-value stores kept in
// property-list files.
//
// Files: <U>/<domain>.plist (current user, any host),
// <U>/ByHost/<domain>.<host-id>.plist (current user, current host), and the
// same under <S> for any user. U is $XDG_CONFIG_HOME/Preferences (when
// absolute), else $HOME/.config/Preferences; S is each absolute entry of
// $XDG_CONFIG_DIRS plus /Preferences, by default /etc/xdg/Preferences: reads
// use the first S that holds the file, writes the first S. The host id is the
// first line of /etc/machine-id, else the host name. Paths are worked out on
// every call, so a change of environment takes effect at once.
//
// Guarantees:
// - Reads see the file as it is now. Parsed files are reused only while the
//   file's device, inode, size, modification and change times are unchanged.
// - Values handed out are immutable: a caller cannot change the stored value
//   through them.
// - A file that cannot be parsed, is too large or too deep, or whose root is
//   not a dictionary is read as empty and never overwritten. Neither is
//   anything but a regular file at the file's path: a symbolic link there is
//   never followed, written through or replaced, a FIFO never opened.
// - Synchronising writes a complete new file (unpredictable name, created
//   exclusively) and renames it into place under the domain's lock, keeping
//   every key it did not stage; new files that killed writers left behind are
//   removed then. Reads take no lock: a reader sees the file before or after
//   a change. Folders, files and lock files get their modes exactly, whatever
//   the umask; folders are made without following a link at any step; lock
//   files are 0600, so no other user can hold them. A file-size limit makes a
//   write fail, never raise SIGXFSZ.
// - No lost update: synchronising refuses when a key it would write changed
//   on disk since this process last read it.
// - No change on a failed read: within one holding of the domain's lock
//   (PlatformPreferencesLockDomain, or a PlatformPreferencesLockDomainWithin
//   that locked, to the outermost unlock), once a read of
//   the existing file fails for any reason but its absence (it cannot be
//   opened, read or parsed), every later synchronising of the domain fails
//   and writes nothing until the lock is released, so a program cannot change
//   a list that it could not read.
// - Synchronising succeeds once the new file has been renamed into place;
//   every reader then sees it. The folder is flushed after the rename, but a
//   failure of that flush is not reported: the change stands, and only a
//   crash of the whole system before the kernel writes the folder out could
//   bring the old file back (whole).
//
// The user must be kCFPreferencesCurrentUser or kCFPreferencesAnyUser and the
// host kCFPreferencesAnyHost or kCFPreferencesCurrentHost (compared by
// identity); anything else makes every call fail. Domains are names of one
// path component: empty names, "." , "..", and names with "/" or U+0000 are
// refused.
//
// Threads: every call may be made from several threads at once. Values
// staged with CFPreferencesSetValue, the values last read (for the lost
// update rule) and the holding of a domain's lock belong to the calling
// thread: two threads exclude each other through a domain's lock as two
// processes do, and a thread that ends releases what it held.
#ifndef LUMORA_PLATFORM_PREFERENCES_H
#define LUMORA_PLATFORM_PREFERENCES_H

#include "PlatformCollections.h"

#include <string>

extern const CFStringRef kCFPreferencesCurrentUser;
extern const CFStringRef kCFPreferencesAnyUser;
extern const CFStringRef kCFPreferencesCurrentHost;
extern const CFStringRef kCFPreferencesAnyHost;

// A new reference to the value of `key`: the staged value when one was set
// and not yet synchronised, otherwise the value in the domain's file. Records the value read as
// the one this process last saw for the key. Returns null when the key is
// absent, the file is missing or unreadable, or an argument is refused.
CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID,
                                         CFStringRef userName, CFStringRef hostName);

// Stages `value` (an immutable deep copy of it) as the key's new value in this
// process; null stages removal of the key. Nothing is written until
// CFPreferencesSynchronize. Ignored when an argument is refused or value is
// not a property list.
void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID,
                           CFStringRef userName, CFStringRef hostName);

// Writes the staged keys of the domain to its file: under the domain's lock,
// re-reads the file, applies the staged keys over it, writes a new file in the
// same folder, flushes it and renames it over the old one. Missing folders are
// created (0700 for the user, 0755 for all users); files are 0600 / 0644,
// lock files 0600.
// Returns true when nothing was staged or the file was written. Returns false
// and writes nothing when an argument is refused, the lock cannot be taken,
// the existing file cannot be read or parsed (now, or once during the
// current holding of the lock), a staged key changed on disk since this
// process last read it, a value cannot be written as XML unchanged (strings
// with characters XML forbids, dates outside years 1-9999 or with fractions
// of a second), or any file operation fails. The staged keys are dropped on
// failure, so later reads show the file again.
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName,
                                 CFStringRef hostName);

// Takes the domain's exclusive lock for this process and keeps it until the
// matching unlock, so that a read-change-write sequence of several calls
// cannot interleave with another process's. Re-entrant: the calls nest, and
// the layer's own locking inside this process does not wait on it. Creates
// the folder and the lock file (<file>.lock) when missing. Blocks while
// another process holds the lock. Returns false when an argument is refused,
// the lock file cannot be opened or locked, or the file's folder (or the
// nearest one above it that exists) belongs to a user other than this
// process's effective user and root: nothing is made or written in another
// user's folders, so CFPreferencesSynchronize fails there too.
Boolean PlatformPreferencesLockDomain(CFStringRef applicationID, CFStringRef userName,
                                      CFStringRef hostName);

// What PlatformPreferencesLockDomainWithin did.
enum PlatformPreferencesLockResult {
    kPreferencesLocked,     // held: undo with PlatformPreferencesUnlockDomain
    kPreferencesLockBusy,   // another process held the lock for the whole wait
    kPreferencesNoFile,     // asked only for an existing file, and there is none
    kPreferencesLockFailed, // refused arguments; the folder or the lock file
                            // could not be made, opened or locked
};

// PlatformPreferencesLockDomain for a caller that must not wait long, such as
// a login. When this process holds the lock already, one more holding is
// taken at once. Otherwise waits at most about `milliseconds` (a negative
// value counts as 0: one try) for another process to let go, and returns
// kPreferencesLockBusy when it does not. With `onlyIfFileExists`, a domain
// whose file does not exist (the file reads use, see above) is not locked:
// kPreferencesNoFile, and nothing is created, neither folder nor lock file.
// Only kPreferencesLocked leaves a holding to undo; every other result holds
// nothing and, apart from a folder made before a refused lock, has changed
// nothing. PlatformPreferencesLockDomain keeps its unbounded wait, for
// programs whose change must not be lost to a busy lock.
PlatformPreferencesLockResult
PlatformPreferencesLockDomainWithin(CFStringRef applicationID, CFStringRef userName,
                                    CFStringRef hostName, int milliseconds, bool onlyIfFileExists);

// Undoes one PlatformPreferencesLockDomain or held
// PlatformPreferencesLockDomainWithin; the lock is released when the
// outermost one is undone. Returns false when the domain is not locked by
// this process. When the domain's file was written under the holding being
// released, a layer above that asked to hear of such writes is told first,
// with the lock still held, and may read and write the domain (the login
// items publish a written list as the desktop's autostart entries so; see
// PlatformAutostart.h). Its work never changes this call's result.
Boolean PlatformPreferencesUnlockDomain(CFStringRef applicationID, CFStringRef userName,
                                        CFStringRef hostName);

// Whether the domain's file can be read: true when it is missing (an empty
// domain) or holds a dictionary; false when it exists but cannot be read or
// parsed, is too large or too deep, or its root is not a dictionary (reads
// from it then give "absent"), or when an argument is refused. Lets a reader
// tell an empty domain from a damaged one.
Boolean PlatformPreferencesDomainReadable(CFStringRef applicationID, CFStringRef userName,
                                          CFStringRef hostName);

// What a reader found at a domain's file, and why, in words a message can
// use as they are.
struct PlatformPreferencesFileStatus {
    enum State {
        kFileRead,       // read: the file holds a dictionary
        kFileMissing,    // no file: an empty domain
        kNoLocation,     // no file can be worked out (no home folder, ...)
        kFileUnreadable, // the kernel refused (permission denied, path too long, ...)
        kNotRegularFile, // a link, folder, FIFO or device is at the file's path
        kFileDamaged,    // not a property list, too large or deep, root not a dictionary
        kFileUntrusted,  // fails the trust rule below; not read
    };
    State state = kFileMissing;
    std::string file;   // the file looked at; empty with kNoLocation
    std::string reason; // why, unless read or missing: "it is writable by others"
};

// The trust rule for a file that decides what runs at login. The current
// user's file, and every folder above it up to the user's home folder
// (inclusive; up to "/" when the file is not below it), are owned by the
// effective user or by root; the all-users file and every folder above it up
// to "/" are owned by root. None of them is writable by group or others,
// except a root-owned folder with the sticky bit (like /tmp). Folders are
// checked along the path as written and along its real path.
//
// Reads the domain's file as CFPreferencesCopyValue does (no value is
// recorded as read) and says what it found. With `requireTrust`, the file is
// first checked against the trust rule and not read when it fails it.
PlatformPreferencesFileStatus PlatformPreferencesCheckDomain(CFStringRef applicationID,
                                                             CFStringRef userName,
                                                             CFStringRef hostName,
                                                             bool requireTrust);

// CFPreferencesCopyValue for a value that decides what runs: checks the file
// against the trust rule, then reads that very file (a file replaced between
// the check and the read is checked again). Returns null, with `status` (when
// given) saying why, unless the file was read and trusted; null with
// kFileRead when the key is absent. Ignores staged values.
CFPropertyListRef PlatformPreferencesCopyTrustedValue(CFStringRef key, CFStringRef applicationID,
                                                      CFStringRef userName, CFStringRef hostName,
                                                      PlatformPreferencesFileStatus* status);

#endif
