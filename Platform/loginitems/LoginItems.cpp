// Login items at the start of a session (PlatformLoginItems.h): the plan for
// one list element, the session record in the user's own runtime folder,
// and reaping.
#include "../files/Failure.h"
#include "../files/FileLock.h"
#include "../files/Paths.h"
#include "../files/RuntimeFolder.h"
#include "../files/Trust.h"
#include "../kernel/Kernel.h"
#include "LoginSession.h"
#include "PlatformLaunch.h"
#include "PlatformLoginItemService.h"
#include "PlatformLoginItems.h"
#include "PlatformStrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

const char kListedBefore[] = "listed before, started at most once";

namespace {

std::string& chosenStarter() {
    static std::string path;
    return path;
}

bool isExecutableFile(const std::string& path) {
    struct stat info;
    return !kernel::stat(path.c_str(), info) && S_ISREG(info.st_mode) &&
           !kernel::access(path.c_str(), X_OK);
}

} // namespace

const std::string& starterPath() {
    static const std::string fallback = LUMORA_DEFAULT_STARTER;
    return chosenStarter().empty() ? fallback : chosenStarter();
}

void setStarterPath(const std::string& path) {
    chosenStarter() = path;
}

std::string useStarterBeside(const std::string& relative) {
    kernel::Result<std::string> self = kernel::realpath("/proc/self/exe");
    if (self.ok()) {
        std::string folder = paths::parentOf(self.value);
        std::string installed =
            !relative.empty() && relative[0] == '/' ? relative : paths::join(folder, relative);
        for (const std::string& candidate : {installed, paths::join(folder, "loginwindow-start")}) {
            kernel::Result<std::string> real = kernel::realpath(candidate.c_str());
            if (real.ok() && isExecutableFile(real.value)) {
                setStarterPath(real.value);
                return real.value;
            }
        }
    }
    setStarterPath("");
    return starterPath();
}

namespace {

// The record's name in $XDG_RUNTIME_DIR.
const char kRecordName[] = "loginwindow-start.started";
// How long opening the record waits for another run's lock.
const int kLockPatienceMilliseconds = 1000;

// The record's entry naming the file at `path` by device and inode (two
// paths of one file start once), or "" when there is nothing there.
std::string identityEntry(const std::string& path) {
    struct stat info;
    if (kernel::stat(path.c_str(), info))
        return "";
    return "@" + std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(info.st_ino));
}

// A record larger than this is not read (it would take millions of items).
const off_t kRecordLimit = 16 * 1024 * 1024;

// The record's first line: the login session it belongs to.
std::string sessionHeading(const std::string& session) {
    return "session " + session + "\n";
}

// The record's entry of the login's beginning, `began` on the monotonic
// clock in milliseconds. It cannot be taken for a path: those are absolute.
const char kBeganEntry[] = "begun ";

std::string beganEntry(long long began) {
    return kBeganEntry + std::to_string(began) + '\0';
}

// The beginning `entry`, one of kBeganEntry, names; -1 when it is damaged.
long long beganOf(const std::string& entry) {
    const size_t prefix = sizeof kBeganEntry - 1;
    if (entry.compare(0, prefix, kBeganEntry) != 0 || entry.size() == prefix ||
        entry.size() > prefix + 18 ||
        entry.find_first_not_of("0123456789", prefix) != std::string::npos)
        return -1;
    return std::stoll(entry.substr(prefix));
}

// The current time of the monotonic clock in milliseconds (0 when it cannot
// be read, which leaves every wait measured from the clock's start).
long long monotonicNow() {
    kernel::Result<long long> now = kernel::monotonicMilliseconds();
    return now.ok() ? now.value : 0;
}

// Reads the whole open record into `bytes`; false when it cannot be read or
// is larger than kRecordLimit.
bool readRecord(int fd, std::string& bytes) {
    for (;;) {
        char chunk[16384];
        kernel::Result<size_t> n =
            kernel::pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
        if (!n.ok())
            return false;
        if (n.value == 0)
            return true;
        bytes.append(chunk, n.value);
        if (bytes.size() > static_cast<size_t>(kRecordLimit))
            return false;
    }
}

// Appends `bytes` to the record open at `fd`, `size` bytes long, in one
// write. A write that is refused, or stops part of the way, is cut back to
// `size`, so no torn entry stays behind.
kernel::Error writeWhole(int fd, off_t size, const std::string& bytes) {
    kernel::Result<size_t> n = kernel::write(fd, bytes.data(), bytes.size());
    if (n.ok() && n.value == bytes.size())
        return kernel::Error{};
    kernel::ftruncate(fd, size);
    return n.ok() ? kernel::Error{"write", ENOSPC} : n.error;
}

// The item's "Path" as text of at most kLoginItemPathLimit ASCII bytes, or
// false with the reason (and `path` as far as it can be shown).
bool pathOfRecord(CFDictionaryRef record, std::string& path, std::string& why) {
    const void* value = CFDictionaryGetValue(record, CFSTR("Path"));
    if (value == nullptr) {
        why = "no \"Path\"";
        return false;
    }
    if (CFGetTypeID(value) != CFStringGetTypeID()) {
        why = "\"Path\" is not a string";
        return false;
    }
    CFStringRef text = static_cast<CFStringRef>(value);
    char buffer[kLoginItemPathLimit + 1];
    if (CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingASCII)) {
        path = buffer;
        return true;
    }
    // Tell the refusals of the ASCII conversion apart through UTF-8: U+0000,
    // a character outside ASCII, a path longer than the store can report.
    std::vector<char> whole(static_cast<size_t>(CFStringGetLength(text)) * 3 + 1);
    if (!CFStringGetCString(text, whole.data(), static_cast<CFIndex>(whole.size()),
                            kCFStringEncodingUTF8)) {
        why = "path holds a NUL character";
        return false;
    }
    path = whole.data();
    bool ascii = true;
    for (unsigned char c : path)
        ascii = ascii && c < 0x80;
    why = ascii ? "path is longer than " + std::to_string(kLoginItemPathLimit) +
                      " bytes, more than the login item store can report"
                : "path is not ASCII";
    return false;
}

} // namespace

LoginItemPlan planLoginItem(CFTypeRef record) {
    LoginItemPlan plan;
    if (record == nullptr || CFGetTypeID(record) != CFDictionaryGetTypeID()) {
        plan.reason = "not a login item record";
        return plan;
    }
    CFDictionaryRef item = static_cast<CFDictionaryRef>(record);
    plan.hidden = CFDictionaryGetValue(item, CFSTR("Hide")) == kCFBooleanTrue;
    plan.options = loginItemOptionsOf(record);
    if (!pathOfRecord(item, plan.path, plan.reason))
        return plan;
    std::string broken;
    if (!isStorableLoginItemPath(plan.path, &broken)) {
        plan.reason = "path " + broken;
        return plan;
    }
    plan.pathUsable = true;
    OSErr err = launchableExecutable(plan.path, plan.executable);
    if (err != noErr) {
        plan.launchError = err;
        plan.reason = launchFailureReason(err);
        return plan;
    }
    plan.startable = true;
    return plan;
}

std::string launchFailureReason(OSErr err) {
    switch (err) {
    case fnfErr:
        return "not found (nothing at the path, or a bundle without its executable)";
    case permErr:
        return "not launchable (not an executable file)";
    case memFullErr:
        return "cannot be started: the system refused a new process";
    case bdNamErr:
        return "cannot be started: a name in its path is too long for the file system";
    case dirNFErr:
        return "cannot be started: a part of its path is not a folder";
    default:
        return "cannot be started (error " + std::to_string(err) + ")";
    }
}

int reapEndedChildren() {
    int reaped = 0;
    for (;;) {
        int status = 0;
        kernel::Result<pid_t> pid = kernel::waitpid(-1, status, WNOHANG);
        if (!pid.ok() || pid.value <= 0)
            return reaped;
        ++reaped;
    }
}

bool reapChildWithin(int milliseconds) {
    // Polls in short steps: a handler for SIGCHLD would change what started
    // items inherit, and these waits are rare and short.
    const int step = 2;
    for (int waited = 0;; waited += step) {
        int status = 0;
        kernel::Result<pid_t> pid = kernel::waitpid(-1, status, WNOHANG);
        if (pid.ok() && pid.value > 0)
            return true;
        if (waited >= milliseconds)
            return false;
        kernel::nanosleep(step);
    }
}

LoginSessionRecord::~LoginSessionRecord() {
    if (fd_ >= 0)
        kernel::close(fd_); // drops the lock
}

LoginSessionRecord::State LoginSessionRecord::open(bool exclusive) {
    // Without a record of its beginning, a login begins now.
    const long long now = monotonicNow();
    began_ = now;
    // The record decides what does not start: only a folder of this user
    // that nobody else can write may hold it.
    files::OwnRuntimeFolder runtime = files::openOwnRuntimeFolder();
    if (runtime.state != files::OwnRuntimeFolder::Ready) {
        reason_ = runtime.reason;
        return runtime.state == files::OwnRuntimeFolder::Unset ? State::NoRuntimeFolder
                                                               : State::Unusable;
    }
    file_ = paths::join(runtime.path, kRecordName);
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    flags |= exclusive ? (O_RDWR | O_CREAT | O_APPEND) : O_RDONLY;
    kernel::Result<int> record = kernel::openat(runtime.folder.get(), kRecordName, flags, 0600);
    if (!record.ok() && !exclusive && kernel::isMissing(record.error))
        return State::Ready; // nothing started yet; nothing to read
    if (!record.ok()) {
        reason_ = files::cannot("open", file_, record.error.number);
        return State::Unusable;
    }
    kernel::Descriptor file(record.value);
    struct stat st;
    bool usable =
        !kernel::fstat(file.get(), st) && S_ISREG(st.st_mode) &&
        files::trustBreach(st, false, kernel::geteuid(), files::TrustedOwners::userAlone).empty() &&
        st.st_size <= kRecordLimit;
    // Taken before reading, so a run that held it has finished writing.
    // Every start of a login queues for it, each holding it a moment: a run
    // gives up only on a holder that keeps it about a second while nobody
    // lets it go, and then starts its item unrecorded.
    if (usable && exclusive &&
        files::lockWithin(file.get(), kLockPatienceMilliseconds,
                          files::Patience::sinceLastRelease)) {
        reason_ = file_ + " is held by another run for too long";
        return State::Unusable;
    }
    std::string bytes;
    if (!usable || !readRecord(file.get(), bytes)) {
        reason_ = file_ + " cannot be used as the record";
        return State::Unusable;
    }
    // The record names its login on its first line; one of another login
    // (or of none) is a previous login's, and this login starts afresh.
    const std::string heading = sessionHeading(loginSessionName());
    if (bytes.compare(0, heading.size(), heading) != 0) {
        if (!exclusive)
            return State::Ready;
        kernel::Error e = kernel::ftruncate(file.get(), 0);
        if (!e)
            e = writeWhole(file.get(), 0, heading);
        if (e) {
            reason_ = files::cannot("write", file_, e.number);
            return State::Unusable;
        }
        bytes = heading;
    }
    long long began = -1;
    for (size_t start = heading.size(), end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1) {
        const std::string entry = bytes.substr(start, end - start);
        if (entry.compare(0, sizeof kBeganEntry - 1, kBeganEntry) != 0)
            started_.insert(entry);
        else if (beganOf(entry) >= 0)
            began = beganOf(entry); // the last one written counts
    }
    const bool kept = began >= 0 && began <= now;
    began_ = kept ? began : now;
    // The first exclusive open of the login keeps its beginning, which every
    // later start then reads; so does one that finds none it can use.
    if (exclusive && !kept) {
        const std::string entry = beganEntry(began_);
        if (kernel::Error e = writeWhole(file.get(), static_cast<off_t>(bytes.size()), entry)) {
            reason_ = files::cannot("write", file_, e.number);
            return State::Unusable;
        }
        bytes += entry;
    }
    if (exclusive) {
        fd_ = file.release();
        size_ = static_cast<off_t>(bytes.size());
    }
    return State::Ready;
}

bool LoginSessionRecord::contains(const std::string& path) const {
    if (started_.count(path) != 0)
        return true;
    std::string same = identityEntry(path);
    return !same.empty() && started_.count(same) != 0;
}

bool LoginSessionRecord::add(const std::string& path) {
    if (fd_ < 0)
        return false;
    std::string same = identityEntry(path);
    std::string entry = path + '\0' + (same.empty() ? std::string() : same + '\0');
    // O_APPEND and one write: a run killed in the middle leaves whole
    // entries, and a torn last one (no NUL) is never read as a path. A
    // write refused part of the way (a full folder) is cut off again.
    if (kernel::Error e = writeWhole(fd_, size_, entry)) {
        reason_ = files::cannot("write", file_, e.number);
        return false;
    }
    size_ += static_cast<off_t>(entry.size());
    started_.insert(path);
    if (!same.empty())
        started_.insert(same);
    return true;
}

bool LoginSessionRecord::withdraw(const std::string& path) {
    if (fd_ < 0)
        return false;
    std::string same = identityEntry(path);
    std::string entry = path + '\0' + (same.empty() ? std::string() : same + '\0');
    struct stat st;
    if (kernel::fstat(fd_, st) || st.st_size < static_cast<off_t>(entry.size()))
        return false;
    const off_t at = st.st_size - static_cast<off_t>(entry.size());
    std::string tail(entry.size(), '\0');
    kernel::Result<size_t> n = kernel::pread(fd_, &tail[0], tail.size(), at);
    if (!n.ok() || n.value != tail.size() || tail != entry || kernel::ftruncate(fd_, at))
        return false;
    size_ = at;
    started_.erase(path);
    if (!same.empty())
        started_.erase(same);
    return true;
}

} // namespace platform
