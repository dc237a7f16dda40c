// The history of the last logins on disk (PlatformLoginHistory.h): where it
// is, appending under its lock and reading. Its lines are
// LoginHistoryFormat.h's; it is appended to, and rewritten whole only to
// drop old logins.
#include "PlatformLoginHistory.h"

#include "../files/Failure.h"
#include "../files/FileSystem.h"
#include "../files/LineFields.h"
#include "../kernel/Kernel.h"
#include "LoginHistoryFormat.h"
#include "StateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <set>

namespace platform {

namespace {

const char kHistoryName[] = "logins";

// The history's ended lines, or nothing when it is missing, unreadable or
// oversized (it is then started afresh). `readable` is false then; its last
// line may be torn (a writer ended in the middle of it), and is left out.
std::string endedLines(const std::string& file, files::FileIdentity& identity, bool& readable) {
    std::string bytes;
    kernel::Error read = files::readFile(file, kHistoryLimitBytes * 2, bytes, identity);
    readable = !read || kernel::isMissing(read);
    if (read)
        bytes.clear();
    if (!bytes.empty() && bytes.back() != '\n')
        bytes.erase(bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1);
    return bytes;
}

// Appends `added` to the history `file` whose ended lines are the first
// `ended` bytes. A torn tail after them is cut off first, so that the new
// lines are not joined to it; a write refused part of the way is cut back,
// so it leaves no torn tail of its own. Needs no more room than `added`.
bool appendLines(const std::string& file, off_t ended, const std::string& added, std::string* why) {
    kernel::Result<int> fd =
        kernel::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!fd.ok()) {
        if (why)
            *why = files::describeError(fd.error.number);
        return false;
    }
    kernel::Descriptor history(fd.value);
    struct stat info;
    kernel::Error failed = kernel::fstat(history.get(), info);
    if (!failed && info.st_size != ended)
        failed = kernel::ftruncate(history.get(), ended);
    if (!failed) {
        failed = kernel::writeAll(history.get(), added);
        if (failed)
            kernel::ftruncate(history.get(), ended);
    }
    if (failed && why)
        *why = files::describeError(failed.number);
    return !failed;
}

// The text of `logins` without the oldest logins, down to what fits; one
// login larger than the limit keeps its latest events.
std::string trimmedText(std::vector<RecordedLogin> kept) {
    std::string text;
    for (;;) {
        while (kept.size() > kLoginsKept)
            kept.erase(kept.begin());
        text.clear();
        for (const RecordedLogin& login : kept)
            for (const LoginEvent& event : login.events)
                text += history::lineOf(event);
        if (text.size() <= kHistoryLimitBytes || kept.empty())
            return text;
        if (kept.size() > 1) {
            kept.erase(kept.begin());
        } else {
            std::vector<LoginEvent>& only = kept.front().events;
            only.erase(only.begin(), only.begin() + static_cast<long>(only.size() / 2 + 1));
        }
    }
}

} // namespace

std::string loginHistoryFile() {
    return stateFile(kHistoryName);
}

bool appendLoginEvents(const std::vector<LoginEvent>& events, std::string* why) {
    if (events.empty())
        return true;
    if (!usableStateFolder(why))
        return false;
    const std::string file = loginHistoryFile();
    files::FileLock lock;
    if (kernel::Error e = lock.lockExclusive(file + ".lock", 0600, kHistoryLockMilliseconds)) {
        if (why)
            *why = lockFailure(e);
        return false;
    }
    std::string added;
    for (const LoginEvent& event : events)
        added += history::lineOf(event);
    files::FileIdentity identity;
    bool readable = false;
    const std::string bytes = endedLines(file, identity, readable);
    std::set<std::string> known = history::loginFieldsOf(bytes);
    for (const LoginEvent& event : events)
        known.insert(files::escapeField(event.login));
    if (readable && known.size() <= kLoginsKept &&
        bytes.size() + added.size() <= kHistoryLimitBytes)
        return appendLines(file, static_cast<off_t>(bytes.size()), added, why);
    const std::string text = trimmedText(history::parseHistory(bytes + added));
    kernel::Error replaced = files::replaceFile(file, text, 0600, identity, false);
    if (replaced && why)
        *why = files::describeError(replaced.number);
    return !replaced;
}

bool readLoginHistory(std::vector<RecordedLogin>& logins, std::string* why) {
    logins.clear();
    const std::string file = loginHistoryFile();
    if (file.empty())
        return true;
    std::string bytes;
    files::FileIdentity identity;
    kernel::Error read = files::readFile(file, kHistoryLimitBytes * 2, bytes, identity);
    if (kernel::isMissing(read))
        return true;
    if (read) {
        if (why)
            *why = file + ": " + files::describeError(read.number);
        return false;
    }
    logins = history::parseHistory(bytes);
    return true;
}

} // namespace platform
