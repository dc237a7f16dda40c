// Processes on Linux: LaunchApplication over posix_spawn(3), and the two
// launch calls (PlatformLaunch.h) it shares with the login session starter.
//
// The item is found through the file service (FSpMakeFSRef, FSRefMakePath),
// a bundle's executable through its Info.plist (the property-list reader of
// the preferences service), and the process is made by posix_spawn with a
// new session, stdin on /dev/null and every other inherited descriptor above
// stderr closed. glibc's posix_spawn waits until the child has called execve
// and returns the exec error, so a launch that fails is reported here and not
// by a child that dies at once.
#include "../files/Paths.h"
#include "../kernel/WholeFile.h"
#include "../propertylists/PropertyList.h"
#include "ExecDescriptors.h"
#include "PlatformCollections.h"
#include "PlatformHeld.h"
#include "PlatformLaunch.h"
#include "PlatformProcess.h"
#include "PlatformStrings.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace kernel = platform::kernel;

// The absolute path of the item `fsSpec` names. Fails with FSpMakeFSRef's code
// (fnfErr when the item is gone), or ioErr for a path longer than the kernel
// takes (PATH_MAX).
OSErr pathOfSpec(const FSSpec& fsSpec, std::string& path) {
    FSRef ref;
    OSErr err = FSpMakeFSRef(&fsSpec, &ref);
    if (err != noErr)
        return err;
    std::vector<UInt8> buffer(PATH_MAX);
    OSStatus status = FSRefMakePath(&ref, buffer.data(), static_cast<UInt32>(buffer.size()));
    if (status != noErr)
        return status == fnfErr ? fnfErr : ioErr;
    path = reinterpret_cast<const char*>(buffer.data());
    return noErr;
}

// A name usable as one path component inside Contents/MacOS.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The executable of the bundle folder `bundle`: Contents/MacOS/ followed by
// the CFBundleExecutable of Contents/Info.plist when that file holds the key,
// otherwise by the folder's name without a trailing ".app". fnfErr when the
// Info.plist exists but is unreadable or names no plain file name.
OSErr bundleExecutable(const std::string& bundle, std::string& executable) {
    std::string folderName = platform::paths::lastComponentOf(bundle);
    std::string name = folderName;
    const std::string suffix = ".app";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());

    std::string bytes;
    struct stat info;
    kernel::Error read =
        kernel::readWholeFile(bundle + "/Contents/Info.plist", kernel::Links::Follow,
                              platform::kMaxFileBytes, bytes, info);
    if (read && !kernel::isMissing(read))
        return fnfErr;
    if (!read) {
        platform::Held root = platform::Held::adopt(platform::parsePropertyList(bytes));
        if (CFGetTypeID(root.get()) != CFDictionaryGetTypeID())
            return fnfErr;
        const void* value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(root.get()),
                                                 CFSTR("CFBundleExecutable"));
        if (value != nullptr) {
            char buffer[NAME_MAX + 1];
            bool usable = CFGetTypeID(value) == CFStringGetTypeID() &&
                          CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer,
                                             kCFStringEncodingUTF8) &&
                          isPlainFileName(buffer);
            if (!usable)
                return fnfErr;
            name = buffer;
        }
    }
    executable = platform::paths::join(bundle, "Contents/MacOS/" + name);
    return noErr;
}

// Frees the spawn attributes and file actions when it goes out of scope.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    int error = 0;

    SpawnSetup() {
        error = posix_spawnattr_init(&attributes);
        if (error != 0)
            return;
        error = posix_spawn_file_actions_init(&actions);
        if (error != 0) {
            posix_spawnattr_destroy(&attributes);
            return;
        }
        ready = true;
    }
    ~SpawnSetup() {
        if (ready) {
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

private:
    bool ready = false;
};

// Starts `executable` as a new session leader with a clean signal state,
// stdin on /dev/null, output, error and working folder those of `place`
// (this process's own for -1) and no inherited descriptor above stderr.
// Fails with the exec error too.
kernel::Error spawnDetached(const std::string& executable,
                            const std::vector<std::string>& arguments, char* const environment[],
                            const platform::StartPlace& place, pid_t& pid) {
    SpawnSetup setup;
    if (setup.error != 0)
        return kernel::Error{"posix_spawnattr_init", setup.error};

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    int error = posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (error == 0)
        error = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null",
                                                 O_RDONLY, 0);
    if (error == 0 && place.output >= 0)
        error = posix_spawn_file_actions_adddup2(&setup.actions, place.output, STDOUT_FILENO);
    if (error == 0 && place.error >= 0)
        error = posix_spawn_file_actions_adddup2(&setup.actions, place.error, STDERR_FILENO);
    if (error == 0 && place.folder >= 0)
        error = posix_spawn_file_actions_addfchdir_np(&setup.actions, place.folder);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif
    if (error != 0)
        return kernel::Error{"posix_spawnattr_setflags", error};

    std::vector<std::string> words(1, executable);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    kernel::Result<pid_t> spawned = kernel::posixSpawn(executable.c_str(), &setup.actions,
                                                       &setup.attributes, argv.data(), environment);
    if (spawned.ok())
        pid = spawned.value;
    return spawned.error;
}

} // namespace

namespace platform {

// Nothing at the path (a folder on it being a file included) is fnfErr, as
// the header says; other failures take the layer's result code.
OSErr launchableExecutable(const std::string& path, std::string& executable) {
    struct stat info;
    if (kernel::Error e = kernel::stat(path.c_str(), info))
        return kernel::isMissing(e) ? OSErr(fnfErr) : kernel::resultOf(e);
    executable = path;
    if (S_ISDIR(info.st_mode)) {
        OSErr err = bundleExecutable(path, executable);
        if (err != noErr)
            return err;
        if (kernel::Error e = kernel::stat(executable.c_str(), info))
            return kernel::isMissing(e) ? OSErr(fnfErr) : kernel::resultOf(e);
    }
    if (!S_ISREG(info.st_mode) || kernel::access(executable.c_str(), X_OK))
        return permErr;
    return noErr;
}

OSErr startDetached(const std::string& executable, char* const environment[], pid_t& pid,
                    int* number) {
    return startDetached(executable, {}, environment, pid, number);
}

OSErr startDetached(const std::string& executable, const std::vector<std::string>& arguments,
                    char* const environment[], pid_t& pid, int* number) {
    kernel::Error e = spawnDetached(executable, arguments, environment, StartPlace(), pid);
    if (number != nullptr)
        *number = e.number;
    return kernel::isMissing(e) ? OSErr(fnfErr) : kernel::resultOf(e);
}

OSErr startDetached(const std::string& executable, char* const environment[],
                    const StartPlace& place, pid_t& pid, int* number) {
    kernel::Error e = spawnDetached(executable, {}, environment, place, pid);
    if (number != nullptr)
        *number = e.number;
    return kernel::isMissing(e) ? OSErr(fnfErr) : kernel::resultOf(e);
}

OSErr replaceProcess(const std::string& executable, char* const environment[], int* number) {
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; signal++)
        if (signal != SIGKILL && signal != SIGSTOP)
            kernel::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    kernel::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char> argv0(executable.begin(), executable.end());
    argv0.push_back('\0');
    char* argv[] = {argv0.data(), nullptr};
    keepOnlyStandardDescriptorsOnExec();
    kernel::Error e = kernel::execve(executable.c_str(), argv, environment);
    if (number != nullptr)
        *number = e.number;
    return kernel::isMissing(e) ? OSErr(fnfErr) : kernel::resultOf(e);
}

} // namespace platform

OSErr LaunchApplication(LaunchParamBlockRec* LaunchParams) {
    if (LaunchParams == nullptr || LaunchParams->launchBlockID != extendedBlock ||
        LaunchParams->launchEPBLength != extendedBlockLen ||
        LaunchParams->launchAppSpec == nullptr || LaunchParams->launchAppParameters != nullptr)
        return paramErr;

    std::string path;
    OSErr err = pathOfSpec(*LaunchParams->launchAppSpec, path);
    if (err != noErr)
        return err;
    std::string executable;
    err = platform::launchableExecutable(path, executable);
    if (err != noErr)
        return err;
    pid_t pid = 0;
    err = platform::startDetached(executable, environ, pid);
    if (err != noErr)
        return err;

    LaunchParams->launchProcessSN.highLongOfPSN = 0;
    LaunchParams->launchProcessSN.lowLongOfPSN = static_cast<UInt32>(pid);
    LaunchParams->launchPreferredSize = 0;
    LaunchParams->launchMinimumSize = 0;
    LaunchParams->launchAvailableSize = 0;
    return noErr;
}
