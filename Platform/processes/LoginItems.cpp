// Login items at the start of a session (PlatformLoginItems.h): the plan for
// one list element, the session record in $XDG_RUNTIME_DIR, and reaping.
#include "PlatformLaunch.h"
#include "PlatformLoginItems.h"
#include "PlatformStrings.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The record's name in $XDG_RUNTIME_DIR.
const char kRecordName[] = "loginwindow-start.started";
// A record larger than this is not read (it would take millions of items).
const off_t kRecordLimit = 16 * 1024 * 1024;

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
    if (!pathOfRecord(item, plan.path, plan.reason))
        return plan;
    if (plan.path.empty() || plan.path[0] != '/') {
        plan.reason = "path is not absolute";
        return plan;
    }
    plan.pathUsable = true;
    OSErr err = launchableExecutable(plan.path, plan.executable);
    if (err != noErr) {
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
    default:
        return "cannot be started (error " + std::to_string(err) + ")";
    }
}

int reapEndedChildren() {
    int reaped = 0;
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0)
        ++reaped;
    return reaped;
}

bool reapChildWithin(int milliseconds) {
    // Polls in short steps: a signal handler for SIGCHLD would change what
    // started items inherit, and the waits are rare and short.
    const int step = 2;
    for (int waited = 0;; waited += step) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0)
            return true;
        if (waited >= milliseconds)
            return false;
        struct timespec pause = {0, step * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
}

LoginSessionRecord::~LoginSessionRecord() {
    if (fd_ >= 0)
        ::close(fd_); // drops the lock
}

LoginSessionRecord::State LoginSessionRecord::open(bool exclusive) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        reason_ = "XDG_RUNTIME_DIR is not set to an absolute path";
        return State::NoRuntimeFolder;
    }
    file_ = std::string(runtime) + "/" + kRecordName;
    // The record decides what does not start: only a folder of this user
    // that nobody else can write may hold it.
    int folder = ::open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (folder < 0 || ::fstat(folder, &st) != 0) {
        reason_ = std::string(runtime) + " cannot be opened";
        if (folder >= 0)
            ::close(folder);
        return State::Unusable;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason_ = std::string(runtime) + " is not this user's own folder";
        ::close(folder);
        return State::Unusable;
    }
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    flags |= exclusive ? (O_RDWR | O_CREAT | O_APPEND) : O_RDONLY;
    int fd = ::openat(folder, kRecordName, flags, 0600);
    ::close(folder);
    if (fd < 0 && !exclusive && errno == ENOENT)
        return State::Ready; // nothing started yet; nothing to read
    bool usable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                  st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                  st.st_size <= kRecordLimit;
    if (usable && exclusive)
        while (!(usable = ::flock(fd, LOCK_EX) == 0) && errno == EINTR) {
        }
    // Read what earlier runs of this session recorded (after the lock, so a
    // run that held it has finished writing).
    std::string bytes;
    while (usable) {
        char chunk[16384];
        ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            usable = n == 0;
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
        usable = bytes.size() <= static_cast<size_t>(kRecordLimit);
    }
    if (!usable) {
        reason_ = file_ + " cannot be used as the record";
        if (fd >= 0)
            ::close(fd);
        return State::Unusable;
    }
    for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1)
        started_.insert(bytes.substr(start, end - start));
    if (exclusive)
        fd_ = fd;
    else
        ::close(fd);
    return State::Ready;
}

bool LoginSessionRecord::add(const std::string& path) {
    if (fd_ < 0)
        return false;
    std::string entry = path + '\0';
    // O_APPEND: one write, so a run killed in the middle leaves whole entries
    // (a torn last one is never a path that was started).
    ssize_t n;
    while ((n = ::write(fd_, entry.data(), entry.size())) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(entry.size()))
        return false;
    started_.insert(path);
    return true;
}

} // namespace platform
