// One file of an autostart folder, read to tell whether it is the kit's
// entry (EntryInspection.h).
#include "EntryInspection.h"

#include "../files/Failure.h"
#include "../files/FileSystem.h"
#include "../files/Paths.h"
#include "DesktopEntry.h"

#include <sys/stat.h>

namespace platform {
namespace loginitems {

// The kind is checked first; a Kit entry always holds kPathKey, since inspectEntry requires it.
bool InspectedEntry::isKitEntryOf(const std::string& path) const {
    return kind == Kit && kitPath() == path;
}

std::string InspectedEntry::kitPath() const {
    if (kind != Kit)
        return std::string();
    auto marked = keys.find(kPathKey);
    return marked == keys.end() ? std::string() : marked->second;
}

// A missing file stays Absent; a read error or text parseEntry refuses makes it Foreign, so a file
// that cannot be read is never taken for the kit's.
InspectedEntry inspectEntry(const std::string& folder, const std::string& list,
                            const std::string& name) {
    InspectedEntry found;
    files::FileIdentity identity;
    kernel::Error read =
        files::readFile(paths::join(folder, name), kMaxEntryBytes, found.bytes, identity);
    if (kernel::isMissing(read))
        return found;
    found.kind = InspectedEntry::Foreign;
    if (read || !parseEntry(found.bytes, found.keys))
        return found;
    auto marked = found.keys.find(kPathKey);
    auto listKey = found.keys.find(kListKey);
    // The list must match exactly: an entry of "user" read for "all users" stays Foreign.
    if (marked != found.keys.end() && listKey != found.keys.end() && listKey->second == list)
        found.kind = InspectedEntry::Kit;
    return found;
}

PlatformEntrySwitch entrySwitchOf(const std::map<std::string, std::string>& keys) {
    EntrySwitches switches = switchesOf(keys);
    // Hidden is checked first, so an entry with both switches reports hidden.
    if (switches.hidden)
        return PlatformEntrySwitch::hidden;
    if (switches.gnomeOff)
        return PlatformEntrySwitch::gnomeKey;
    return PlatformEntrySwitch::none;
}

// Any file that is present counts, the kit's or not, as long as it carries a switch that turns the
// entry off.
bool isMask(const InspectedEntry& file) {
    return file.kind != InspectedEntry::Absent &&
           entrySwitchOf(file.keys) != PlatformEntrySwitch::none;
}

bool removeMask(const std::string& folder, const std::string& list, const std::string& name,
                std::string* why) {
    const std::string file = paths::join(folder, name);
    struct stat info;
    // lstat examines a link itself rather than its target, so a link that is a mask is refused
    // below as not a regular file.
    kernel::Error seen = kernel::lstat(file.c_str(), info);
    if (kernel::isMissing(seen))
        return true;
    std::string failure;
    if (seen)
        failure = files::cannot("examine", file, seen.number);
    else if (!isMask(inspectEntry(folder, list, name)))
        return true;
    else if (!S_ISREG(info.st_mode))
        failure = files::cannot("remove", file, "it is not a regular file");
    else if (kernel::Error removed = files::removeFile(file))
        failure = files::cannot("remove", file, removed.number);
    if (failure.empty())
        return true;
    if (why != nullptr)
        *why = failure;
    return false;
}

bool removeKitEntry(const std::string& folder, const std::string& list, const std::string& name,
                    const std::string& path) {
    const std::string file = paths::join(folder, name);
    struct stat info;
    kernel::Error seen = kernel::lstat(file.c_str(), info);
    if (kernel::isMissing(seen))
        return true;
    // Any lstat failure but absence gives false, since the file may still be the kit's.
    if (seen)
        return false; // cannot tell: it may be the kit's
    InspectedEntry found = inspectEntry(folder, list, name);
    // A file that vanished before the read, or is Foreign or of another path, leaves no kit entry:
    // true. An empty `path` matches every kit entry of the list.
    if (found.kind != InspectedEntry::Kit || (!path.empty() && found.kitPath() != path))
        return true;
    // removeFile returns an error, so success is its negation.
    return !files::removeFile(file);
}

} // namespace loginitems
} // namespace platform
