// This process: what the kit's programs ask about themselves, its clock and
// its sleep, through the layer's door to the kernel.
//
// Guarantees: no call fails or writes anything; every call may be made from
// several threads, except openStandardDescriptors, which is made once, first
// thing in main.
#ifndef LUMORA_PLATFORM_THIS_PROCESS_H
#define LUMORA_PLATFORM_THIS_PROCESS_H

#include <sys/types.h>

namespace platform {

// Opens each of standard input, output and error that is closed on
// /dev/null (read and write), so that no file the program opens later takes
// descriptor 0, 1 or 2 and receives its report lines. One that is open is
// left as it is.
void openStandardDescriptors();

// This process's id (getpid(2)).
pid_t thisProcessId();

// Whether this process runs with root's effective user id.
bool runsAsRoot();

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE
// instead of ending this process (SIGPIPE is ignored). Processes it starts
// get the default back (startDetached resets every signal).
void ignoreBrokenPipes();

// Milliseconds on the monotonic clock, for measuring a wait; 0 when the
// clock cannot be read.
long long monotonicMilliseconds();

// Sleeps about `milliseconds` (nothing for 0 or less).
void sleepMilliseconds(int milliseconds);

// Whether standard error is the file with `device` and `inode` (false when
// standard error is closed).
bool standardErrorIs(unsigned long long device, unsigned long long inode);

} // namespace platform

#endif
