// The kit's drop-in for systemd's restarts of keep-alive items
// (RestartDropIn.h).
#include "RestartDropIn.h"

#include "../files/Failure.h"
#include "../files/FileSystem.h"
#include "../files/Paths.h"
#include "../kernel/Kernel.h"
#include "GeneratedUnit.h"
#include "PlatformRestartPolicy.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace loginitems {

const char kRestartDropInName[] = "lumora-keep-alive.conf";

namespace {

// A drop-in is a few hundred bytes; anything larger is not the kit's.
const size_t kDropInLimit = 4096;

// The folder of the unit's drop-ins, or empty.
std::string dropInFolder(const PublicationPlace& place, const std::string& entryName) {
    if (place.unitFolder.empty())
        return "";
    return paths::join(place.unitFolder, systemd::generatedUnitOfEntry(entryName) + ".d");
}

// What is at `path`, not following a link.
enum class Found { nothing, kits, other, unreadable };

Found lookAt(const PublicationPlace& place, const std::string& path, std::string& why) {
    struct stat info;
    kernel::Error failed = kernel::lstat(path.c_str(), info);
    if (failed) {
        if (kernel::isMissing(failed))
            return Found::nothing;
        why = files::cannot("read", path, failed.number);
        return Found::unreadable;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != place.owner) {
        why = path + " is not the kit's: left alone";
        return Found::other;
    }
    std::string bytes;
    files::FileIdentity identity;
    failed = files::readFile(path, kDropInLimit, bytes, identity);
    if (failed && kernel::isMissing(failed))
        return Found::nothing;
    if (failed || bytes != restartDropInText()) {
        why = path + " is not the kit's: left alone";
        return Found::other;
    }
    return Found::kits;
}

// Whether the drop-in folder, when there, is a real folder of the owner.
bool usableFolder(const PublicationPlace& place, const std::string& folder, std::string& why) {
    struct stat info;
    kernel::Error failed = kernel::lstat(folder.c_str(), info);
    if (failed)
        return kernel::isMissing(failed);
    if (!S_ISDIR(info.st_mode) || info.st_uid != place.owner) {
        why = folder + " is not the kit's: left alone";
        return false;
    }
    return true;
}

} // namespace

std::string restartDropInText() {
    // systemd's start limit counts starts, not ends: kRestartEndsLimit starts
    // within the window stop the restarts, close to the kit's own count of
    // ends. Restart=on-failure leaves an item that exited with status 0 ended,
    // as the kit's policy does.
    return "# Written by the Lumora kit for an item kept alive; "
           "removed when keep-alive is switched off.\n"
           "[Unit]\n"
           "StartLimitIntervalSec=" +
           std::to_string(kRestartWindowSeconds) +
           "\n"
           "StartLimitBurst=" +
           std::to_string(kRestartEndsLimit) +
           "\n"
           "\n"
           "[Service]\n"
           "Restart=on-failure\n"
           "RestartSec=" +
           std::to_string(kRestartSpacingSeconds) + "\n";
}

std::string restartDropInPath(const PublicationPlace& place, const std::string& entryName) {
    const std::string folder = dropInFolder(place, entryName);
    return folder.empty() ? folder : paths::join(folder, kRestartDropInName);
}

std::string writeRestartDropIn(const PublicationPlace& place, const std::string& entryName) {
    const std::string folder = dropInFolder(place, entryName);
    if (folder.empty())
        return "no configuration folder holds systemd's user units";
    const std::string path = paths::join(folder, kRestartDropInName);
    std::string why;
    if (!usableFolder(place, folder, why))
        return why.empty() ? files::cannot("write", path, ENOTDIR) : why;
    switch (lookAt(place, path, why)) {
    case Found::kits:
        return "";
    case Found::other:
    case Found::unreadable:
        return why;
    case Found::nothing:
        break;
    }
    kernel::Error failed = files::makeFolders(folder, place.folderMode);
    if (failed)
        return files::cannot("write", folder, failed.number);
    // Made just now or checked above: not a link.
    if (!usableFolder(place, folder, why))
        return why.empty() ? files::cannot("write", path, ENOTDIR) : why;
    files::FileIdentity identity;
    failed = files::replaceFile(path, restartDropInText(), place.fileMode, identity);
    if (failed)
        return files::cannot("write", path, failed.number);
    return "";
}

std::string removeRestartDropIn(const PublicationPlace& place, const std::string& entryName) {
    const std::string folder = dropInFolder(place, entryName);
    if (folder.empty())
        return "";
    const std::string path = paths::join(folder, kRestartDropInName);
    std::string why;
    if (!usableFolder(place, folder, why))
        return why;
    switch (lookAt(place, path, why)) {
    case Found::nothing:
        return "";
    case Found::other:
    case Found::unreadable:
        return why;
    case Found::kits:
        break;
    }
    kernel::Error failed = files::removeFile(path);
    if (failed)
        return files::cannot("remove", path, failed.number);
    // Only an empty folder goes; one holding the user's own drop-ins stays.
    (void)kernel::unlinkat(AT_FDCWD, folder.c_str(), AT_REMOVEDIR);
    return "";
}

} // namespace loginitems
} // namespace platform
