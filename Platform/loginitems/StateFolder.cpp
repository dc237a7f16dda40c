// The kit's own folder of state (StateFolder.h).
#include "StateFolder.h"

#include "../files/Failure.h"
#include "../files/FileLock.h"
#include "../files/FileSystem.h"
#include "../files/Paths.h"
#include "../files/Places.h"
#include "../kernel/Kernel.h"

#include <sys/stat.h>

namespace platform {

namespace {

const char kStateFolder[] = "lumora";

// Empty when no user state folder can be found, so each caller here tests for empty before using
// the path.
std::string stateFolder() {
    std::string state = files::userStateFolder();
    return state.empty() ? state : paths::join(state, kStateFolder);
}

// Whether the folder there is the user's alone; false, with `why`, when it
// is not (missing counts as not).
bool usersAlone(const std::string& folder, std::string* why) {
    struct stat info;
    // stat follows a link, so a linked folder is judged by what it names; any stat failure,
    // missing included, refuses, as does a non-empty text from trustBreach, which names how owner
    // or mode fail the userAlone test.
    if (kernel::stat(folder.c_str(), info) || !S_ISDIR(info.st_mode) ||
        !files::trustBreach(info, true, kernel::geteuid(), files::TrustedOwners::userAlone)
             .empty()) {
        if (why)
            *why = folder + " is not a folder of this user's alone";
        return false;
    }
    return true;
}

} // namespace

std::string stateFile(const std::string& name) {
    std::string folder = stateFolder();
    return folder.empty() ? folder : paths::join(folder, name);
}

bool usableStateFolder(std::string* why) {
    const std::string folder = stateFolder();
    if (folder.empty()) {
        if (why)
            *why = "no home folder";
        return false;
    }
    // Making comes before checking, so a folder made here with mode 0700 goes through the same
    // usersAlone test as one already there.
    if (kernel::Error e = files::makeFolders(folder, 0700)) {
        if (why)
            *why = files::cannot("make", folder, e.number);
        return false;
    }
    return usersAlone(folder, why);
}

bool stateFolderTrusted(std::string* why) {
    const std::string folder = stateFolder();
    struct stat info;
    // An empty path or nothing at the folder's own name is trusted, as nothing there can be
    // believed; any other lstat failure falls through to usersAlone.
    if (folder.empty() || kernel::isMissing(kernel::lstat(folder.c_str(), info)))
        return true;
    return usersAlone(folder, why);
}

std::string lockFailure(const kernel::Error& error) {
    // A busy lock and a refused call get different words; only the refused call's error number is
    // described.
    return files::FileLock::isBusy(error) ? "its lock stayed busy"
                                          : "its lock: " + files::describeError(error.number);
}

} // namespace platform
