// Preferences: staged values, a per-file cache of parsed contents, the
// record of values last read (for refusing lost updates) and the domain lock.
//
// Threads: the cache of parsed files is shared by the whole process and
// guarded by one mutex, which is never held while waiting for a domain's
// lock or while the release observer runs. What one caller does between
// calls is kept per thread: staged values, values last read, and the
// holding of a domain's lock (each thread takes the file lock itself, so two
// threads exclude each other as two processes do).
// File system work is in files/FileSystem.cpp, parsing and writing in the
// PropertyList*.cpp files.
#include "PreferenceDomains.h"

#include "../files/FileSystem.h"
#include "../files/ForeignFolder.h"
#include "../files/Paths.h"
#include "../files/Places.h"
#include "../objects/PerThread.h"
#include "../propertylists/PropertyList.h"
#include "PlatformHeld.h"
#include "PlatformPreferences.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using platform::Held;
using platform::Object;
using platform::objectOf;
namespace files = platform::files;

namespace {
const PlatformStringObject currentUser("kCFPreferencesCurrentUser", true);
const PlatformStringObject anyUser("kCFPreferencesAnyUser", true);
const PlatformStringObject currentHost("kCFPreferencesCurrentHost", true);
const PlatformStringObject anyHost("kCFPreferencesAnyHost", true);
} // namespace

const CFStringRef kCFPreferencesCurrentUser = &currentUser;
const CFStringRef kCFPreferencesAnyUser = &anyUser;
const CFStringRef kCFPreferencesCurrentHost = &currentHost;
const CFStringRef kCFPreferencesAnyHost = &anyHost;

namespace {

// Where one (domain, user, host) lives on disk.
struct Location {
    std::string folder; // where writes go (made when missing)
    std::string file;   // the file writes replace
    // The file reads use: the first of the candidate files that exists (for
    // all users, one per $XDG_CONFIG_DIRS entry), else `file`.
    std::string source;
    bool user = true; // the current user's (else all users')
    mode_t folderMode = 0700;
    mode_t fileMode = 0600;
    std::string domain; // the domain's name
    bool byHost = false;
    std::string lockFile() const { return file + ".lock"; }
    // Lock files are the owner's alone, so no other user can hold them.
    static constexpr mode_t kLockMode = 0600;
};

// What this process knows of one preference file, shared by its threads
// under cacheMutex().
struct FileCache {
    // Cache of the last parse, valid while the file at `source` keeps
    // `identity`.
    bool cached = false;
    std::string source;
    files::FileIdentity identity;
    bool unreadable = false; // the file exists but cannot be used
    // When unreadable: why, for PlatformPreferencesCheckDomain.
    PlatformPreferencesFileStatus::State problem = PlatformPreferencesFileStatus::kFileRead;
    std::string problemReason;
    Held root; // immutable dictionary; null when missing or unreadable
};

// What one thread does with one preference file between calls.
struct DomainState {
    std::map<std::string, Held> staged;   // key -> value to write; null removes
    std::map<std::string, Held> lastRead; // key -> value last read here; null: absent

    int lockDepth = 0; // nested PlatformPreferencesLockDomain calls
    // The file was written under the current holding of the lock: the
    // release observer hears of it before the lock is released.
    bool writtenUnderLock = false;
    files::FileLock lock;
    // A read of the existing file failed during the current holding of the
    // lock: every write fails until the lock is released, so that nothing is
    // changed on the strength of a list that could not be read. Only ever
    // true while lockDepth > 0.
    bool readFailedWhileLocked = false;
};

// Guards every FileCache and the map of them. Held only for work that waits
// on nothing: reading, parsing and writing files.
std::mutex& cacheMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Caches by file path, so that a change of environment gives fresh state.
// The caller holds cacheMutex().
std::map<std::string, std::unique_ptr<FileCache>>& caches() {
    static auto* all = new std::map<std::string, std::unique_ptr<FileCache>>();
    return *all;
}

// This thread's states by file path. Left when the thread ends, which also
// releases a lock it still held.
std::map<std::string, DomainState>& states() {
    return platform::PerThread<std::map<std::string, DomainState>>::get();
}

// Works out the file of (domain, user, host); false when an argument is
// refused or no folder can be found (`why`, when given, then says which).
bool locate(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName, Location& where,
            std::string* why = nullptr) {
    std::string ignored;
    std::string& problem = why != nullptr ? *why : ignored;
    problem = "the arguments are refused";
    const PlatformStringObject* domain = platform::asString(applicationID);
    if (domain == nullptr)
        return false;
    const std::string& name = domain->utf8;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    bool user = userName == kCFPreferencesCurrentUser;
    if (!user && userName != kCFPreferencesAnyUser)
        return false;
    bool byHost = hostName == kCFPreferencesCurrentHost;
    if (!byHost && hostName != kCFPreferencesAnyHost)
        return false;
    std::vector<std::string> bases;
    if (user)
        bases.push_back(files::userConfigFolder());
    else
        bases = files::systemConfigFolders();
    for (std::string& base : bases)
        if (!base.empty())
            base = platform::paths::join(base, "Preferences");
    if (bases.front().empty()) {
        problem = "no home folder (HOME is not an absolute path and the password database "
                  "gives none)";
        return false;
    }
    std::string host;
    if (byHost) {
        host = files::hostIdentifier();
        if (host.empty()) {
            problem = "no host identifier (neither /etc/machine-id nor the host name)";
            return false;
        }
    }
    where.user = user;
    where.folderMode = user ? 0700 : 0755;
    where.domain = name;
    where.byHost = byHost;
    where.fileMode = user ? 0600 : 0644;
    // <base>[/ByHost]/<name>[.<host>].plist for each base, in order.
    auto folderIn = [&](const std::string& base) { return byHost ? base + "/ByHost" : base; };
    const std::string fileName = byHost ? name + "." + host + ".plist" : name + ".plist";
    where.folder = folderIn(bases.front());
    where.file = where.folder + "/" + fileName;
    where.source = where.file;
    for (const std::string& base : bases) {
        std::string candidate = folderIn(base) + "/" + fileName;
        files::FileIdentity seen;
        if (!platform::kernel::isMissing(files::statFile(candidate, seen))) {
            where.source = candidate;
            break;
        }
    }
    return true;
}

DomainState& stateOf(const Location& where) {
    return states()[where.file];
}

// The caller holds cacheMutex().
FileCache& cacheOf(const Location& where) {
    auto& slot = caches()[where.file];
    if (!slot)
        slot = std::make_unique<FileCache>();
    return *slot;
}

// Records why the file at hand cannot be used, after the failure of its read
// (none: it was read but holds no dictionary).
void describeProblem(const platform::kernel::Error& read, FileCache& state) {
    using Status = PlatformPreferencesFileStatus;
    const bool notRegular = (read.number == ELOOP && std::string(read.call) == "open") ||
                            (read.number == EINVAL && std::string(read.call) == "fstat");
    if (!read) {
        state.problem = Status::kFileDamaged;
        state.problemReason = "damaged contents: not a property list holding a dictionary";
    } else if (notRegular) {
        state.problem = Status::kNotRegularFile;
        state.problemReason = "not a regular file";
    } else if (read.number == EFBIG && std::string(read.call) == "fstat") {
        state.problem = Status::kFileDamaged;
        state.problemReason = "damaged contents: larger than a preference file may be";
    } else {
        state.problem = Status::kFileUnreadable;
        state.problemReason = files::describeError(read.number);
    }
}

// Re-reads the file when its identity changed; false when it exists but
// cannot be used. The work of refresh, without the lock's bookkeeping.
bool reread(FileCache& state, const Location& where) {
    files::FileIdentity now;
    platform::kernel::Error seen = files::statFile(where.source, now);
    if (!seen && state.cached && state.source == where.source && state.identity == now)
        return !state.unreadable;
    state.cached = false;
    state.root = Held();
    state.unreadable = false;
    state.identity = files::FileIdentity();
    if (platform::kernel::isMissing(seen))
        return true;
    std::string bytes;
    files::FileIdentity identity;
    platform::kernel::Error read =
        files::readFile(where.source, platform::kMaxFileBytes, bytes, identity);
    if (platform::kernel::isMissing(read))
        return true;
    Held parsed;
    if (!read)
        parsed = Held::adopt(platform::parsePropertyList(bytes));
    state.unreadable = platform::asDictionary(parsed.get()) == nullptr;
    if (!state.unreadable)
        state.root = parsed;
    describeProblem(read, state);
    state.cached = true;
    state.source = where.source;
    state.identity = identity;
    return !state.unreadable;
}

// Brings the cached root up to date with the file on disk: re-parses only
// when the file's identity changed. Returns false when the file exists but
// cannot be used (unreadable, too large, not a property list, root not a
// dictionary), and then, while this process holds the domain's lock, makes
// every later write of the domain fail until the lock is released.
// The caller holds cacheMutex().
bool refresh(FileCache& cache, DomainState& state, const Location& where) {
    bool usable = reread(cache, where);
    if (!usable && state.lockDepth > 0)
        state.readFailedWhileLocked = true;
    return usable;
}

CFTypeRef valueIn(const Held& root, const std::string& key) {
    const PlatformDictionaryObject* dict = platform::asDictionary(root.get());
    if (dict == nullptr)
        return nullptr;
    long at = dict->find(key);
    return at < 0 ? nullptr : dict->entries[static_cast<size_t>(at)].value;
}

// Takes the domain's lock, or one more holding of it when this process holds
// it already. Without `wait`, waits as long as another process holds it;
// with it, at most about that many milliseconds. With `onlyExisting`, a
// domain without a file is left alone: no folder, no lock file.
PlatformPreferencesLockResult lockDomain(DomainState& state, const Location& where,
                                         std::optional<int> wait = std::nullopt,
                                         bool onlyExisting = false) {
    if (state.lockDepth > 0) {
        ++state.lockDepth;
        return kPreferencesLocked;
    }
    files::FileIdentity seen;
    if (onlyExisting && platform::kernel::isMissing(files::statFile(where.source, seen)))
        return kPreferencesNoFile;
    // Nothing is made, locked or written in another user's folders.
    if (files::foreignFolder(where.folder, nullptr))
        return kPreferencesLockFailed;
    if (files::makeFolders(where.folder, where.folderMode))
        return kPreferencesLockFailed;
    if (platform::kernel::Error e =
            state.lock.lockExclusive(where.lockFile(), Location::kLockMode, wait))
        return files::FileLock::isBusy(e) ? kPreferencesLockBusy : kPreferencesLockFailed;
    state.lockDepth = 1;
    state.readFailedWhileLocked = false;
    return kPreferencesLocked;
}

std::atomic<platform::preferences::ReleaseObserver>& releaseObserver() {
    static std::atomic<platform::preferences::ReleaseObserver> observer{nullptr};
    return observer;
}

// Releases one holding of the lock. Before the outermost is released, the
// release observer hears of a write made under it (once for the whole
// holding, so that a program that removes an item and adds it again, as the
// registration programs do, is told of the result alone); an observer that
// writes the domain again is told once more, at most three times in all.
// Nothing it does changes the caller's result. The caller holds no mutex.
void unlockDomain(DomainState& state, const Location& where) {
    if (state.lockDepth == 0)
        return;
    if (state.lockDepth == 1) {
        platform::preferences::ReleaseObserver observer = releaseObserver();
        for (int round = 0; observer != nullptr && state.writtenUnderLock && round < 3; round++) {
            state.writtenUnderLock = false;
            observer(where.domain, where.user, where.byHost);
        }
        state.writtenUnderLock = false;
    }
    if (--state.lockDepth == 0) {
        state.lock.release();
        state.readFailedWhileLocked = false;
    }
}

// Whether every staged key still has on disk the value this process last
// read for it (keys never read here are written blindly).
bool noLostUpdate(const FileCache& cache, const DomainState& state) {
    for (const auto& entry : state.staged) {
        auto seen = state.lastRead.find(entry.first);
        if (seen != state.lastRead.end() &&
            !platform::propertyListsEqual(seen->second.get(), valueIn(cache.root, entry.first)))
            return false;
    }
    return true;
}

// The file's root with the staged keys applied over it, as a new immutable
// dictionary: every key keeps its place, removed keys go, new keys are added
// at the end.
Held mergedRoot(const FileCache& cache, const DomainState& state) {
    auto* merged = new PlatformDictionaryObject(false, 0);
    if (const PlatformDictionaryObject* old = platform::asDictionary(cache.root.get()))
        for (const auto& entry : old->entries) {
            auto staged = state.staged.find(entry.key->utf8);
            CFTypeRef value = staged == state.staged.end() ? entry.value : staged->second.get();
            if (value != nullptr)
                merged->adopt(platform::asString(CFRetain(entry.key)), objectOf(CFRetain(value)));
        }
    for (const auto& entry : state.staged)
        if (entry.second.get() != nullptr && merged->find(entry.first) < 0)
            merged->adopt(platform::makeString(entry.first),
                          objectOf(CFRetain(entry.second.get())));
    return Held::adopt(merged);
}

// Writes the staged keys; the caller holds the domain's lock and
// cacheMutex().
bool writeStaged(FileCache& cache, DomainState& state, const Location& where) {
    if (state.readFailedWhileLocked || !refresh(cache, state, where) || !noLostUpdate(cache, state))
        return false;
    Held merged = mergedRoot(cache, state);
    std::string text;
    files::FileIdentity identity;
    if (!platform::writeXmlPropertyList(merged.get(), text) ||
        files::replaceFile(where.file, text, where.fileMode, identity))
        return false;
    cache.root = merged;
    cache.identity = identity;
    cache.cached = true;
    cache.unreadable = false;
    for (const auto& entry : state.staged)
        state.lastRead[entry.first] = entry.second;
    state.writtenUnderLock = true;
    return true;
}

} // namespace

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID,
                                         CFStringRef userName, CFStringRef hostName) {
    Location where;
    const PlatformStringObject* k = platform::asString(key);
    if (k == nullptr || !locate(applicationID, userName, hostName, where))
        return nullptr;
    DomainState& state = stateOf(where);
    auto staged = state.staged.find(k->utf8);
    if (staged != state.staged.end())
        return staged->second.get() == nullptr ? nullptr : CFRetain(staged->second.get());
    Held value;
    {
        std::lock_guard<std::mutex> guard(cacheMutex());
        FileCache& cache = cacheOf(where);
        refresh(cache, state, where);
        value = Held::retain(valueIn(cache.root, k->utf8));
    }
    state.lastRead[k->utf8] = value;
    return value.get() == nullptr ? nullptr : CFRetain(value.get());
}

void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID,
                           CFStringRef userName, CFStringRef hostName) {
    Location where;
    const PlatformStringObject* k = platform::asString(key);
    if (k == nullptr || !locate(applicationID, userName, hostName, where))
        return;
    Held copy;
    if (value != nullptr) {
        copy = Held::adopt(platform::copyImmutablePropertyList(value));
        if (copy.get() == nullptr)
            return;
    }
    stateOf(where).staged[k->utf8] = copy;
}

Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName,
                                 CFStringRef hostName) {
    Location where;
    if (!locate(applicationID, userName, hostName, where))
        return false;
    DomainState& state = stateOf(where);
    if (state.staged.empty())
        return true;
    bool written = false;
    if (lockDomain(state, where) == kPreferencesLocked) {
        {
            std::lock_guard<std::mutex> guard(cacheMutex());
            written = writeStaged(cacheOf(where), state, where);
        }
        state.staged.clear();
        unlockDomain(state, where);
    }
    state.staged.clear();
    return written;
}

Boolean PlatformPreferencesLockDomain(CFStringRef applicationID, CFStringRef userName,
                                      CFStringRef hostName) {
    Location where;
    return locate(applicationID, userName, hostName, where) &&
           lockDomain(stateOf(where), where) == kPreferencesLocked;
}

PlatformPreferencesLockResult
PlatformPreferencesLockDomainWithin(CFStringRef applicationID, CFStringRef userName,
                                    CFStringRef hostName, int milliseconds, bool onlyIfFileExists) {
    Location where;
    if (!locate(applicationID, userName, hostName, where))
        return kPreferencesLockFailed;
    return lockDomain(stateOf(where), where, std::max(0, milliseconds), onlyIfFileExists);
}

Boolean PlatformPreferencesUnlockDomain(CFStringRef applicationID, CFStringRef userName,
                                        CFStringRef hostName) {
    Location where;
    if (!locate(applicationID, userName, hostName, where))
        return false;
    DomainState& state = stateOf(where);
    if (state.lockDepth == 0)
        return false;
    unlockDomain(state, where);
    return true;
}

Boolean PlatformPreferencesDomainReadable(CFStringRef applicationID, CFStringRef userName,
                                          CFStringRef hostName) {
    Location where;
    if (!locate(applicationID, userName, hostName, where))
        return false;
    std::lock_guard<std::mutex> guard(cacheMutex());
    return refresh(cacheOf(where), stateOf(where), where);
}

namespace {

// The status of the domain's file after a refresh.
PlatformPreferencesFileStatus statusAfterRefresh(const FileCache& state, const Location& where,
                                                 bool readable) {
    PlatformPreferencesFileStatus status;
    status.file = where.source;
    if (!readable) {
        status.state = state.problem;
        status.reason = state.problemReason;
    } else {
        status.state = state.cached ? PlatformPreferencesFileStatus::kFileRead
                                    : PlatformPreferencesFileStatus::kFileMissing;
    }
    return status;
}

// Checks the trust rule on the domain's file and reads that very file: the
// identity read must be the one checked (a file replaced in between, which
// only its owner or root can do in trusted folders, is checked again). The
// caller holds cacheMutex().
PlatformPreferencesFileStatus checkAndRead(FileCache& cache, DomainState& mine,
                                           const Location& where) {
    FileCache& state = cache;
    using Status = PlatformPreferencesFileStatus;
    Status status;
    status.file = where.source;
    const std::string top = where.user ? files::homeFolder() : std::string();
    const uid_t owner = where.user ? platform::kernel::geteuid() : 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        files::TrustCheck check = files::checkTrust(where.source, top, owner);
        if (check.verdict == files::TrustCheck::Untrusted) {
            status.state = Status::kFileUntrusted;
            status.reason = check.reason;
            return status;
        }
        if (check.verdict == files::TrustCheck::Failed) {
            status.state = Status::kFileUnreadable;
            status.reason = check.reason;
            return status;
        }
        bool readable = refresh(cache, mine, where);
        status = statusAfterRefresh(state, where, readable);
        // Nothing is read from a file that cannot be used, so only a read
        // one must be the file checked.
        bool sameFile = check.verdict == files::TrustCheck::Missing
                            ? !state.cached
                            : !readable || (state.identity.device == check.identity.device &&
                                            state.identity.inode == check.identity.inode);
        if (sameFile)
            return status;
    }
    status.state = Status::kFileUntrusted;
    status.reason = "it kept changing while it was checked";
    return status;
}

} // namespace

PlatformPreferencesFileStatus PlatformPreferencesCheckDomain(CFStringRef applicationID,
                                                             CFStringRef userName,
                                                             CFStringRef hostName,
                                                             bool requireTrust) {
    Location where;
    PlatformPreferencesFileStatus status;
    if (!locate(applicationID, userName, hostName, where, &status.reason)) {
        status.state = PlatformPreferencesFileStatus::kNoLocation;
        return status;
    }
    DomainState& state = stateOf(where);
    std::lock_guard<std::mutex> guard(cacheMutex());
    FileCache& cache = cacheOf(where);
    if (requireTrust)
        return checkAndRead(cache, state, where);
    return statusAfterRefresh(cache, where, refresh(cache, state, where));
}

CFPropertyListRef PlatformPreferencesCopyTrustedValue(CFStringRef key, CFStringRef applicationID,
                                                      CFStringRef userName, CFStringRef hostName,
                                                      PlatformPreferencesFileStatus* status) {
    PlatformPreferencesFileStatus ignored;
    PlatformPreferencesFileStatus& result = status != nullptr ? *status : ignored;
    Location where;
    const PlatformStringObject* k = platform::asString(key);
    result = PlatformPreferencesFileStatus();
    if (k == nullptr || !locate(applicationID, userName, hostName, where, &result.reason)) {
        result.state = PlatformPreferencesFileStatus::kNoLocation;
        if (k == nullptr)
            result.reason = "the arguments are refused";
        return nullptr;
    }
    DomainState& state = stateOf(where);
    Held value;
    {
        std::lock_guard<std::mutex> guard(cacheMutex());
        FileCache& cache = cacheOf(where);
        result = checkAndRead(cache, state, where);
        if (result.state != PlatformPreferencesFileStatus::kFileRead)
            return nullptr;
        value = Held::retain(valueIn(cache.root, k->utf8));
    }
    state.lastRead[k->utf8] = value;
    return value.get() == nullptr ? nullptr : CFRetain(value.get());
}

namespace platform {
namespace preferences {

void dropCaches() {
    {
        std::lock_guard<std::mutex> guard(cacheMutex());
        for (auto& entry : caches()) {
            FileCache& cache = *entry.second;
            cache.cached = false;
            cache.unreadable = false;
            cache.root = Held();
        }
    }
    for (auto& entry : states()) {
        entry.second.staged.clear();
        entry.second.lastRead.clear();
    }
}

} // namespace preferences
} // namespace platform

namespace platform {
namespace preferences {

bool domainFiles(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName,
                 std::string& writeFile, std::string& readFile, std::string* why) {
    Location where;
    if (!locate(applicationID, userName, hostName, where, why))
        return false;
    writeFile = where.file;
    readFile = where.source;
    return true;
}

void setReleaseObserver(ReleaseObserver observer) {
    releaseObserver().store(observer);
}

} // namespace preferences
} // namespace platform
