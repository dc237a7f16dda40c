// The runs of login items on disk (PlatformItemRuns.h). One line per run,
// its fields escaped (LineFields.h) and separated by tabs:
//   run <path> <device> <inode> <pid> <start ticks> <since> <restarts>
//       <gave up 0|1> <why> <login>
// The file is rewritten whole under its lock for every change.
#include "PlatformItemRuns.h"
#include "PlatformLoginHistory.h"

#include "../files/FileLock.h"
#include "../files/FileSystem.h"
#include "../files/LineFields.h"
#include "../kernel/Kernel.h"
#include "StateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace platform {

namespace {

const char kRunsName[] = "runs";
const char kRunTag[] = "run";
// A run line is the tag followed by ten fields: path, device, inode, pid, start ticks, since,
// restarts, gave-up flag, why and login. A line with more or fewer tab-separated fields is not a
// run.
constexpr size_t kRunFields = 11;

// Splits at every tab and keeps empty fields, so "a\t\tb" gives three fields and a line with no
// tab gives one. The last field runs to the end of the line because a length of npos takes the
// rest.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// `text` as a number of at most `limit`: only decimal digits, nothing else.
bool numberOf(const std::string& text, unsigned long long limit, unsigned long long& value) {
    // Twenty digits is as long as ULLONG_MAX gets, so a longer text cannot be in range. The digit
    // loop also refuses signs and spaces that strtoull would otherwise accept.
    if (text.empty() || text.size() > 20)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    // errno is cleared so that an ERANGE here comes from this text overflowing and not from an
    // earlier call. The limit then bounds fields narrower than unsigned long long; for example, a
    // pid of 2147483648 fails against INT_MAX.
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value <= limit;
}

bool runOf(const std::string& line, ItemRun& run) {
    std::vector<std::string> fields = fieldsOf(line);
    if (fields.size() != kRunFields || fields[0] != kRunTag)
        return false;
    unsigned long long pid = 0, since = 0, restarts = 0, gaveUp = 0;
    run.path = files::unescapeField(fields[1]);
    // Every numeric field must parse within its own type's range. A pid of 0, an empty or relative
    // path, or a gave-up field other than 0 or 1 makes the whole line no run.
    if (run.path.empty() || run.path[0] != '/' || !numberOf(fields[2], ULLONG_MAX, run.device) ||
        !numberOf(fields[3], ULLONG_MAX, run.inode) || !numberOf(fields[4], INT_MAX, pid) ||
        pid == 0 || !numberOf(fields[5], ULLONG_MAX, run.startTicks) ||
        !numberOf(fields[6], LLONG_MAX, since) || !numberOf(fields[7], INT_MAX, restarts) ||
        !numberOf(fields[8], 1, gaveUp))
        return false;
    run.pid = static_cast<pid_t>(pid);
    run.since = static_cast<long long>(since);
    run.restarts = static_cast<int>(restarts);
    run.gaveUp = gaveUp == 1;
    run.why = files::unescapeField(fields[9]);
    run.login = files::unescapeField(fields[10]);
    return true;
}

// Writes the fields in the order runOf reads them. A negative since or restarts is written as 0
// because runOf accepts only digits and would otherwise drop the whole line on the next read.
std::string lineOf(const ItemRun& run) {
    return std::string(kRunTag) + '\t' + files::escapeField(run.path) + '\t' +
           std::to_string(run.device) + '\t' + std::to_string(run.inode) + '\t' +
           std::to_string(run.pid) + '\t' + std::to_string(run.startTicks) + '\t' +
           std::to_string(run.since < 0 ? 0 : run.since) + '\t' +
           std::to_string(run.restarts < 0 ? 0 : run.restarts) + '\t' + (run.gaveUp ? "1" : "0") +
           '\t' + files::escapeField(run.why) + '\t' + files::escapeField(run.login) + '\n';
}

// Reads the runs file `file` into `bytes` when it is a regular file of this
// user's that nobody else may write, of at most kRunsLimitBytes. Missing:
// no bytes and no failure.
bool ownedText(const std::string& file, std::string& bytes, std::string* why) {
    bytes.clear();
    // With O_NOFOLLOW, a symbolic link in the file's place fails to open instead of being read
    // through. O_NONBLOCK keeps the open of a FIFO from waiting before fstat rejects it as not a
    // regular file.
    kernel::Result<int> opened =
        kernel::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!opened.ok()) {
        // A missing file is an empty list of runs, not an error.
        if (kernel::isMissing(opened.error))
            return true;
        if (why)
            *why = file + ": " + files::describeError(opened.error.number);
        return false;
    }
    kernel::Descriptor fd(opened.value);
    struct stat info;
    if (kernel::Error e = kernel::fstat(fd.get(), info)) {
        if (why)
            *why = file + ": " + files::describeError(e.number);
        return false;
    }
    // The checks are made on the opened descriptor, so what is judged is exactly what is read.
    std::string breach = S_ISREG(info.st_mode) ? files::trustBreach(info, false, kernel::geteuid(),
                                                                    files::TrustedOwners::userAlone)
                                               : "is not a regular file";
    // The size from fstat refuses an oversized file before any read. The loop below checks again
    // because the file can grow between fstat and the reads.
    if (breach.empty() && static_cast<size_t>(info.st_size) > kRunsLimitBytes)
        breach = "is larger than " + std::to_string(kRunsLimitBytes) + " bytes";
    if (!breach.empty()) {
        if (why)
            *why = file + " " + breach;
        return false;
    }
    char buffer[8192];
    for (;;) {
        kernel::Result<size_t> got = kernel::read(fd.get(), buffer, sizeof buffer);
        if (!got.ok()) {
            if (why)
                *why = file + ": " + files::describeError(got.error.number);
            return false;
        }
        if (got.value == 0)
            return true;
        bytes.append(buffer, got.value);
        if (bytes.size() > kRunsLimitBytes) {
            if (why)
                *why = file + " is larger than " + std::to_string(kRunsLimitBytes) + " bytes";
            return false;
        }
    }
}

std::vector<ItemRun> runsIn(const std::string& bytes) {
    std::vector<ItemRun> runs;
    size_t start = 0;
    // Each complete line is tried as a run, and a line that does not parse is skipped alone, so
    // one damaged line does not lose the others.
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            break; // a torn last line is no run
        ItemRun run;
        if (runOf(bytes.substr(start, end - start), run))
            runs.push_back(run);
        start = end + 1;
    }
    return runs;
}

// Runs are tied to an item by device and inode, not by path text, so another path to the same file
// finds the same run.
bool sameFile(const ItemRun& run, const struct stat& info) {
    return run.device == static_cast<unsigned long long>(info.st_dev) &&
           run.inode == static_cast<unsigned long long>(info.st_ino);
}

} // namespace

std::string itemRunsFile() {
    return stateFile(kRunsName);
}

// An empty state file path means there is no place for runs, which reads as no runs rather than a
// failure.
bool readItemRuns(std::vector<ItemRun>& runs, std::string* why) {
    runs.clear();
    const std::string file = itemRunsFile();
    if (file.empty())
        return true;
    std::string bytes;
    if (!ownedText(file, bytes, why))
        return false;
    runs = runsIn(bytes);
    return true;
}

bool recordItemRun(const ItemRun& run, std::string* why) {
    const std::string file = itemRunsFile();
    if (!usableStateFolder(why))
        return false;
    files::FileLock lock;
    // The lock file sits beside the runs file. The read, trimming and rewrite below all happen
    // while it is held, so two recorders cannot lose each other's run.
    if (kernel::Error e = lock.lockExclusive(file + ".lock", 0600, kRunsLockMilliseconds)) {
        if (why)
            *why = files::FileLock::isBusy(e) ? "its lock stayed busy"
                                              : "its lock: " + files::describeError(e.number);
        return false;
    }
    std::string bytes, unread;
    // A file that cannot be trusted is started afresh: what it held is not
    // ours to keep.
    std::vector<ItemRun> kept;
    // The reason in unread is not reported: a file that cannot be read or trusted is replaced by
    // one holding only the new run.
    if (ownedText(file, bytes, &unread))
        kept = runsIn(bytes);
    std::string text;
    std::vector<ItemRun> others;
    // Any earlier run of the same file is dropped, so each file keeps at most one run, the newest.
    for (const ItemRun& old : kept)
        if (old.device != run.device || old.inode != run.inode)
            others.push_back(old);
    // Keeps the last kRunsKept - 1 other runs so that, with the new one, the file holds at most
    // kRunsKept. With kRunsKept + 2 others, skip is 3 and the three at the front, the oldest, are
    // dropped.
    size_t skip = others.size() >= kRunsKept ? others.size() - (kRunsKept - 1) : 0;
    for (size_t i = skip; i < others.size(); ++i)
        text += lineOf(others[i]);
    // The new run goes last, so the order of lines is the order in which runs were recorded.
    text += lineOf(run);
    files::FileIdentity identity;
    kernel::Error replaced = files::replaceFile(file, text, 0600, identity, false);
    if (replaced && why)
        *why = files::describeError(replaced.number);
    return !replaced;
}

bool recordItemStart(const std::string& path, pid_t pid, const std::string& login,
                     std::string* why) {
    struct stat info;
    if (kernel::Error e = kernel::stat(path.c_str(), info)) {
        if (why)
            *why = files::describeError(e.number);
        return false;
    }
    ItemRun run;
    run.path = path;
    run.device = static_cast<unsigned long long>(info.st_dev);
    run.inode = static_cast<unsigned long long>(info.st_ino);
    run.pid = pid;
    // The start ticks tell this process apart from a later one that reuses its pid. Without them
    // the run could not later be judged alive, so nothing is recorded.
    if (!processStartTicks(pid, run.startTicks)) {
        if (why)
            *why = "process " + std::to_string(pid) + " cannot be seen";
        return false;
    }
    kernel::Result<long long> now = kernel::wallClockSeconds();
    // An unreadable clock records 0 instead of failing the record.
    run.since = now.ok() ? now.value : 0;
    run.login = login;
    return recordItemRun(run, why);
}

std::string stillRunningWords(const ItemRun& run) {
    // When localtime_r fails, the time stays empty and the words still name the process.
    char when[32] = "";
    std::time_t time = static_cast<std::time_t>(run.since);
    struct tm local;
    if (localtime_r(&time, &local) != nullptr)
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return std::string("still running since ") + when + " (process " + std::to_string(run.pid) +
           ")";
}

bool runIsAlive(const ItemRun& run) {
    unsigned long long ticks = 0;
    // By now the pid alone could belong to a different process. The run is alive only when the
    // process with that pid started at the recorded tick.
    return run.pid > 0 && processStartTicks(run.pid, ticks) && ticks == run.startTicks;
}

bool aliveRunOf(const std::string& path, ItemRun& found) {
    struct stat info;
    if (kernel::stat(path.c_str(), info))
        return false;
    std::vector<ItemRun> runs;
    if (!readItemRuns(runs))
        return false;
    // Returns the first matching run that is alive; recordItemRun keeps one run per file, so
    // normally there is at most one.
    for (const ItemRun& run : runs)
        if (sameFile(run, info) && runIsAlive(run)) {
            found = run;
            return true;
        }
    return false;
}

ItemRunState itemRunStateOf(const std::string& path) {
    ItemRunState state;
    struct stat info;
    std::vector<ItemRun> runs;
    if (kernel::stat(path.c_str(), info) || !readItemRuns(runs))
        return state;
    // There is no break, so if several lines share the file, the last one decides.
    for (const ItemRun& run : runs)
        if (sameFile(run, info)) {
            state.run = run;
            state.running = runIsAlive(run);
            // A recorded give-up counts only while loginGoesOn holds for the login it was recorded
            // in.
            state.gaveUp = run.gaveUp && loginGoesOn(run.login);
        }
    return state;
}

bool runOfLogin(const std::string& path, const std::string& login, ItemRun& found) {
    struct stat info;
    if (kernel::stat(path.c_str(), info))
        return false;
    std::vector<ItemRun> runs;
    if (!readItemRuns(runs))
        return false;
    // Matches both the file and the exact login text.
    for (const ItemRun& run : runs)
        if (sameFile(run, info) && run.login == login) {
            found = run;
            return true;
        }
    return false;
}

} // namespace platform
