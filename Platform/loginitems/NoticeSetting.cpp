// Whether notices of what is new at login are shown (PlatformLoginNotice.h):
// the user's setting in the kit's state folder, under the all-users setting
// an administrator keeps in the system's configuration folders. Each file
// holds "on" or "off" (a line feed after it is allowed).
#include "PlatformLoginNotice.h"

#include "../files/Failure.h"
#include "../files/FileLock.h"
#include "../files/FileSystem.h"
#include "../files/Paths.h"
#include "../files/Places.h"
#include "../files/Trust.h"
#include "../kernel/Kernel.h"
#include "StateFolder.h"

namespace platform {

namespace {

const char kSettingName[] = "notices";
const char kSettingFolder[] = "lumora";
const std::size_t kSettingLimitBytes = 64;

enum class Word { on, off, none };

// The word `file` holds; none when it is missing, unreadable or holds
// anything else.
Word settingWord(const std::string& file) {
    std::string bytes;
    files::FileIdentity identity;
    if (files::readFile(file, kSettingLimitBytes, bytes, identity))
        return Word::none;
    if (!bytes.empty() && bytes.back() == '\n')
        bytes.pop_back();
    return bytes == "on" ? Word::on : bytes == "off" ? Word::off : Word::none;
}

} // namespace

std::string userNoticeSettingFile() {
    return stateFile(kSettingName);
}

NoticeSetting noticeSetting() {
    NoticeSetting setting;
    // The all-users setting: the first such file, only when root alone
    // could have written it and every folder above it.
    for (const std::string& folder : files::systemConfigFolders()) {
        const std::string file = paths::join(paths::join(folder, kSettingFolder), kSettingName);
        files::TrustCheck trust = files::checkTrust(file, "", 0);
        if (trust.verdict == files::TrustCheck::Missing)
            continue;
        if (trust.verdict != files::TrustCheck::Trusted) {
            setting.ignored = file + " " + trust.reason;
            continue;
        }
        const Word word = settingWord(file);
        if (word == Word::off) {
            setting.decider = NoticeSetting::allUsers;
            setting.on = false;
            setting.file = file;
            return setting;
        }
        break;
    }
    const std::string file = userNoticeSettingFile();
    // A setting another user could have written switches nothing off.
    const Word word = file.empty() || !stateFolderTrusted(nullptr) ? Word::none : settingWord(file);
    if (word != Word::none) {
        setting.decider = NoticeSetting::user;
        setting.on = word == Word::on;
        setting.file = file;
    }
    return setting;
}

bool setUserNotices(bool on, std::string* why) {
    if (!usableStateFolder(why))
        return false;
    const std::string file = userNoticeSettingFile();
    files::FileLock lock;
    if (kernel::Error e = lock.lockExclusive(file + ".lock", 0600, kNoticeLockMilliseconds)) {
        if (why)
            *why = lockFailure(e);
        return false;
    }
    files::FileIdentity identity;
    kernel::Error replaced = files::replaceFile(file, on ? "on\n" : "off\n", 0600, identity, true);
    if (replaced && why)
        *why = files::cannot("write", file, replaced.number);
    return !replaced;
}

} // namespace platform
