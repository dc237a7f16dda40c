// The kit's folder of per-user state (StateFolder.h).
#include "StateFolder.h"

#include "../files/Failure.h"
#include "../files/FileSystem.h"
#include "../files/Paths.h"
#include "../files/Places.h"
#include "../files/Trust.h"
#include "../kernel/Kernel.h"

#include <sys/stat.h>

namespace platform {
namespace state {

namespace {
const char kStateFolder[] = "lumora";
}

std::string fileIn(const std::string& name) {
    std::string folder = files::userStateFolder();
    if (folder.empty())
        return folder;
    return paths::join(paths::join(folder, kStateFolder), name);
}

bool usableFolderOf(const std::string& file, std::string* why) {
    if (file.empty()) {
        if (why)
            *why = "no home folder";
        return false;
    }
    const std::string folder = paths::parentOf(file);
    if (kernel::Error e = files::makeFolders(folder, 0700)) {
        if (why)
            *why = files::cannot("make", folder, e.number);
        return false;
    }
    struct stat info;
    if (kernel::stat(folder.c_str(), info) || !S_ISDIR(info.st_mode) ||
        !files::trustBreach(info, true, kernel::geteuid(), files::TrustedOwners::userAlone)
             .empty()) {
        if (why)
            *why = folder + " is not a folder of this user's alone";
        return false;
    }
    return true;
}

} // namespace state
} // namespace platform
