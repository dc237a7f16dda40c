// Launching: starting the item at a path as an application.
// LaunchApplication and the login session starter (tools/loginwindow-start.cpp)
// both start items through these two calls, so an item is started the same
// way whichever of them asks.
//
// An item is launchable when it is a regular file the caller may execute, or
// a bundle folder X whose executable X/Contents/MacOS/<exe> is one (<exe> is
// the "CFBundleExecutable" of X/Contents/Info.plist when present, otherwise
// X's name without a trailing ".app"). The started process runs in a session
// of its own with standard input from /dev/null, the caller's standard output
// and error, the given environment, default signal handling, an empty signal
// mask and no other descriptor of the caller. No shell ever runs.
//
// Guarantees:
// - A failure is a classic result code (listed at each call), with nothing
//   started; the call's outputs are then not to be used.
// - launchableExecutable and startDetached may be called from several
//   threads; replaceProcess ends every thread of the process when it
//   succeeds, and is meant for a program with one.
#ifndef LUMORA_PLATFORM_LAUNCH_H
#define LUMORA_PLATFORM_LAUNCH_H

#include "PlatformTypes.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Works out the executable that starting the item at the absolute `path`
// runs, without starting anything. Relies on stat(2), access(2) and the
// property-list reader for a bundle's Info.plist.
// Returns noErr with `executable` set, or:
// - fnfErr: nothing at `path` (a folder on it being a file included), a
//   bundle without its executable, or a bundle whose Info.plist cannot be
//   read or names no plain file name;
// - permErr: the executable is not a regular file or may not be executed, or
//   a folder on the path may not be searched;
// - otherwise the layer's result code for what the kernel refused: bdNamErr
//   for a path or name too long for it, memFullErr when it is short of
//   memory, ioErr for anything else.
OSErr launchableExecutable(const std::string& path, std::string& executable);

// Starts `executable` (as launchableExecutable gives it) as a detached
// process with `environment` (a null-terminated vector of NAME=value strings)
// and returns at once with the process id in `pid`. Relies on posix_spawn(3),
// whose glibc version reports the kernel's exec error.
// Returns noErr once the process runs the executable; otherwise fnfErr,
// permErr, memFullErr (the system refused the process: short of memory or
// processes), bdNamErr (a path too long) or ioErr (anything else, such as a
// file in no executable format), with nothing started, and the errno of
// the failure in `*number` when `number` is not null.
OSErr startDetached(const std::string& executable, char* const environment[], pid_t& pid,
                    int* number = nullptr);
// The same with `arguments` after the executable's path in the argument
// vector, each passed as it is (no shell reads them).
OSErr startDetached(const std::string& executable, const std::vector<std::string>& arguments,
                    char* const environment[], pid_t& pid, int* number = nullptr);

// Where a process started by startDetached writes and works: descriptors of
// the caller, -1 for this process's own.
struct StartPlace {
    int output = -1; // its standard output
    int error = -1;  // its standard error
    int folder = -1; // an open folder to work in
};

// The same with standard output, error and working folder from `place`.
OSErr startDetached(const std::string& executable, char* const environment[],
                    const StartPlace& place, pid_t& pid, int* number = nullptr);

// Replaces this process with `executable` (as launchableExecutable gives it)
// and `environment`, with default signal handling and an empty signal mask:
// the process keeps its id, session, descriptors 0-2 and parent, so whatever
// started it (an autostart runner, a systemd unit) sees the item; no other
// descriptor of this process reaches the item. Relies on execve(2). Returns
// only when that failed: fnfErr, permErr, memFullErr, bdNamErr or ioErr,
// with execve's errno in `*number` when `number` is not null.
OSErr replaceProcess(const std::string& executable, char* const environment[],
                     int* number = nullptr);

} // namespace platform

#endif
