// A notice of what is new at login: at each login the next login's starts
// (PlatformLoginAudit.h) are compared with those the previous login saw, and
// when something new will start that no package wrote, the user is told once,
// by one desktop notification, or by one line on the login's standard error
// when no notification server is running.
//
// Guarantees:
// - A thing is known by its source, its file and its command: a thing whose
//   name or writer alone changed is not new, one whose command changed is.
//   Only things that start (or that a runner may start though the audit
//   could not read them) are kept.
// - What the last login saw, and what was new at it, live in
//   $XDG_STATE_HOME/lumora/next-login (beside the history of the last
//   logins), in a folder of the user's own that nobody else may write
//   (in any other, it and the user's setting are not believed); it is
//   read without following a link, never larger than
//   kNoticeRecordLimitBytes, replaced whole under its lock, and every wait
//   for that lock is bounded (kNoticeLockMilliseconds). A damaged record is
//   read as far as its lines are whole; one that is no record at all counts
//   as missing.
// - The first login with no record only records what it sees: nothing is
//   new then, so a first use brings no flood of notices.
// - The notification goes to org.freedesktop.Notifications on the session
//   bus through sd-bus, only when that name already has an owner, and the
//   call itself asks the bus not to start a server: a login never starts one.
// - Whether notices are shown is the user's setting
//   ($XDG_STATE_HOME/lumora/notices) unless the all-users setting
//   (<first folder of $XDG_CONFIG_DIRS holding one>/lumora/notices) switches
//   them off; that file counts only when it and every folder above it are
//   owned by root and writable by nobody else. What is new is recorded
//   whether or not it is shown.
// - Every text shown comes from files another program wrote: bytes outside
//   printable ASCII, the backslash and the notification markup's < > & are
//   shown as \xNN, so a name can neither forge a line nor carry markup.
// - A call that can fail returns false and, on failure only, writes the
//   reason into its last parameter `why` when that is not null.
#ifndef LUMORA_PLATFORM_LOGIN_NOTICE_H
#define LUMORA_PLATFORM_LOGIN_NOTICE_H

#include "PlatformLoginAudit.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

constexpr std::size_t kNoticeRecordLimitBytes = 1024 * 1024;
constexpr int kNoticeLockMilliseconds = 500;
// At most this many things are named in one notice; the rest are counted.
constexpr std::size_t kNoticeThingsNamed = 8;

// One thing that starts, as the notice knows it.
struct NoticedThing {
    AuditSource source = AuditSource::autostart;
    std::string name;
    std::string file;
    std::vector<std::string> command;
    AuditWriter writer = AuditWriter::unknown;
    std::string writerName;
};

// Whether `a` and `b` are the same thing (source, file and command).
bool sameThing(const NoticedThing& a, const NoticedThing& b);

// The things of an audit that start, or that a runner may start.
std::vector<NoticedThing> startingThings(const std::vector<AuditedThing>& audit);

// How the starts of one login differ from those of the one before.
struct LoginComparison {
    std::vector<NoticedThing> added;   // start now, not before
    std::vector<NoticedThing> removed; // started before, not now
};
LoginComparison compareStarts(const std::vector<NoticedThing>& before,
                              const std::vector<NoticedThing>& now);

// Whether `thing`, new at a login, is worth a notice: it is when no package
// wrote it.
bool worthANotice(const NoticedThing& thing);

// What the last login saw and what was new at it.
struct NoticeRecord {
    bool exists = false;             // a record was read
    long long time = 0;              // when it was written (seconds since the epoch)
    std::vector<NoticedThing> seen;  // every thing that started
    std::vector<NoticedThing> fresh; // what was new and worth a notice
};

// The record's file; empty when no home folder can be found.
std::string noticeRecordFile();
// Reads the record; a missing one is no record (exists false). False, with
// `why`, when it is there but cannot be read.
bool readNoticeRecord(NoticeRecord& record, std::string* why = nullptr);
// Replaces the record whole, under its lock.
bool writeNoticeRecord(const NoticeRecord& record, std::string* why = nullptr);

// Whether notices are shown, and who decided it.
struct NoticeSetting {
    enum Decider { byDefault, user, allUsers } decider = byDefault;
    bool on = true;
    std::string file; // the setting's file (user, allUsers)
    // An all-users file that was there but not trusted, and why.
    std::string ignored;
};
NoticeSetting noticeSetting();
// The user's setting's file; empty when no home folder can be found.
std::string userNoticeSettingFile();
// Keeps the user's setting.
bool setUserNotices(bool on, std::string* why = nullptr);

// How a notice was given.
enum class NoticeDelivery {
    desktop,  // a notification server showed it
    noServer, // no session bus, or nobody owns the notifications' name
    refused,  // the server was there but the call failed
};
// Sends one notification: app name "Login items", `summary` and `body`.
NoticeDelivery sendDesktopNotice(const std::string& summary, const std::string& body,
                                 std::string* why = nullptr);

// `text` as a notice shows it: bytes outside printable ASCII, the
// backslash, < > and & as \xNN.
std::string noticeText(const std::string& text);
// The text naming the things of `fresh`, `between` each, and who wrote each.
std::string freshThingsText(const std::vector<NoticedThing>& fresh, const std::string& between);

// What the notice of this login did.
struct LoginNoticeOutcome {
    enum State {
        baseline,   // no record before: recorded what starts, nothing is new
        nothingNew, // nothing new that no package wrote
        shown,      // shown as a desktop notification
        line,       // said on standard error (no notification server)
        off,        // new things recorded, notices switched off
    } state = nothingNew;
    std::vector<NoticedThing> fresh;
    std::string problem; // the record could not be read or written, or the call failed
};

// The notice of this login: audits the next login at `roots`, compares it
// with the record, records what it sees, and tells of what is new through
// sendDesktopNotice, else through `say` (one line, without a line feed:
// "new at login: ..."). `say` also gets a line when the record cannot be kept.
LoginNoticeOutcome noticeNewAtLogin(const AuditRoots& roots,
                                    const std::function<void(const std::string&)>& say);

// The notice of a plain run at login, given once its items are started (by
// the watching child, PlatformEarlyExits.h, after it handed over the run's
// status and sent its own standard error to /dev/null): it keeps a copy of
// standard error from its making, for its one line, and lets it go once the
// notice is given, so the run's reader is not held for the watch.
class LoginNotice {
public:
    // Keeps a copy of standard error when `wanted` (a plain run, not a dry
    // one); otherwise give does nothing.
    explicit LoginNotice(bool wanted);
    ~LoginNotice();
    LoginNotice(const LoginNotice&) = delete;
    LoginNotice& operator=(const LoginNotice&) = delete;

    // noticeNewAtLogin for this session's roots, once, in a short-lived
    // process of its own (here when none can be made), so that the caller
    // goes on at once: each line it says is written to the kept standard
    // error as `line` words it (a whole line, with its line feed).
    void give(const std::function<std::string(const std::string&)>& line);

private:
    int standardError_ = -1;
    bool wanted_ = false;
};

} // namespace platform

#endif
