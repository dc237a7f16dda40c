// An autostart folder as the kit finds it, and its marker (AutostartFolder.h).
#include "AutostartFolder.h"

#include "../files/Failure.h"
#include "../files/FileSystem.h"
#include "../files/Paths.h"
#include "../files/Trust.h"
#include "DesktopEntry.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {
namespace loginitems {

// The name does not start with "login-item-", so isEntryFileName never takes the marker for one of
// the kit's entries.
const char kMarkerName[] = ".lumora-login-items";

namespace {

// Both heading lines start with '#', so meaningfulLines drops them when markerOf reads the file
// back and only the "id " line is looked at.
const char kMarkerHeading[] = "# The login items' mark on this folder: its entries were written\n"
                              "# by the kit, and a missing one was deleted here.\n";

// The marker of `folder`: its identity, or "" when there is none (or it is
// not a regular file the kit could have written).
std::string markerOf(const std::string& folder) {
    std::string bytes;
    files::FileIdentity identity;
    // Any failure reported by readFile, whose size limit here is 4096 bytes, counts as no marker,
    // the same as a file holding no valid identity.
    if (files::readFile(paths::join(folder, kMarkerName), 4096, bytes, identity))
        return "";
    // The first line of "id " followed by exactly 32 lowercase hex digits (35 characters in all)
    // wins; a line with uppercase digits or another length is skipped and later lines are still
    // checked.
    for (const std::string& line : meaningfulLines(bytes))
        if (line.rfind("id ", 0) == 0 && line.size() == 3 + 32 &&
            line.find_first_not_of("0123456789abcdef", 3) == std::string::npos)
            return line.substr(3);
    return "";
}

// A new random identity, 128 bits in hex; "" when the system gives none.
std::string newIdentity() {
    kernel::Result<int> fd = kernel::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (!fd.ok())
        return "";
    unsigned char bytes[16];
    // A short read is not retried: fewer than 16 bytes gives "", so writeNewMarker refuses rather
    // than write a weaker identity.
    kernel::Result<size_t> got = kernel::read(fd.value, bytes, sizeof bytes);
    kernel::close(fd.value);
    if (!got.ok() || got.value != sizeof bytes)
        return "";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Each byte becomes two digits, high half first: 0xA7 gives "a7", so 16 bytes give the 32
    // digits markerOf accepts.
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Whether `folder` can be listed, without listing it.
kernel::Error canList(const std::string& folder) {
    // O_DIRECTORY makes the open fail on anything but a folder, and opening for reading checks
    // read permission without listing the entries.
    kernel::Result<int> fd = kernel::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!fd.ok())
        return fd.error;
    kernel::close(fd.value);
    return kernel::Error();
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

AutostartFolder examineAutostartFolder(const std::string& folder, uid_t owner, FolderNames names) {
    AutostartFolder state;
    struct stat info;
    kernel::Error seen = kernel::stat(folder.c_str(), info);
    // A folder that does not exist keeps kind Missing with no reason; any other stat failure makes
    // it Unreadable.
    if (kernel::isMissing(seen))
        return state;
    if (seen) {
        state.kind = AutostartFolder::Unreadable;
        state.reason = "the autostart folder " + folder +
                       " cannot be examined: " + files::describeError(seen.number);
        return state;
    }
    if (!S_ISDIR(info.st_mode)) {
        state.kind = AutostartFolder::Unreadable;
        state.reason = files::cannot("write", folder, "it is not a folder");
        return state;
    }
    // Its entries decide what runs, so the folder is judged as a file is: a
    // sticky folder others may write into is not exempt.
    std::string breach = files::trustBreach(info, false, owner);
    if (!breach.empty()) {
        state.kind = AutostartFolder::Untrusted;
        state.reason = "the autostart folder " + folder + " is not used: it " + breach;
        return state;
    }
    kernel::Error listed =
        names == FolderNames::listed ? files::folderNames(folder, state.names) : canList(folder);
    if (listed) {
        state.kind = AutostartFolder::Unreadable;
        // Cleared so that a refused folder never carries a partial listing.
        state.names.clear();
        state.reason = "the autostart folder " + folder +
                       " cannot be read: " + files::describeError(listed.number);
        return state;
    }
    state.kind = AutostartFolder::Usable;
    // The marker is read only once the folder is known usable; a missing or malformed one leaves
    // "".
    state.marker = markerOf(folder);
    return state;
}

bool isEntryFileName(const std::string& name) {
    // On a name shorter than 11 characters, compare checks fewer characters and is nonzero, so it
    // is false; "login-item-x.desktop" passes, ".lumora-login-items" does not.
    return name.compare(0, 11, "login-item-") == 0 && endsWith(name, ".desktop");
}

bool writeNewMarker(const std::string& folder, mode_t mode, std::string& identity,
                    std::string* why) {
    // On every failure below, `identity` is left as it was.
    std::string id = newIdentity();
    if (id.empty()) {
        if (why != nullptr)
            *why = files::cannot("make a marker for", folder, "no random numbers");
        return false;
    }
    const std::string file = paths::join(folder, kMarkerName);
    files::FileIdentity written;
    kernel::Error failed =
        files::replaceFile(file, std::string(kMarkerHeading) + "id " + id + "\n", mode, written);
    if (failed) {
        if (why != nullptr)
            *why = files::cannot("write", file, failed.number);
        return false;
    }
    // `identity` is set only after replaceFile reports success, so a caller never holds an
    // identity that is not on disk.
    identity = id;
    return true;
}

kernel::Error removeMarker(const std::string& folder) {
    return files::removeFile(paths::join(folder, kMarkerName));
}

} // namespace loginitems
} // namespace platform
