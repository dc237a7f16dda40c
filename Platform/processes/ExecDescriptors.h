// Internal to the platform layer: what an execve of this process hands the
// new program of its open descriptors.
//
// Guarantees:
// - After keepOnlyStandardDescriptorsOnExec, every descriptor above standard
//   error is close-on-exec, so a program this process becomes gets standard
//   input, output and error only; until the execve nothing is closed.
// - After closeDescriptorsAbove, no descriptor above standard error is open
//   but the one kept, at once, whatever the caller had open.
// - Every call goes through the door to the kernel: close_range(2) with
//   CLOSE_RANGE_CLOEXEC, and where the kernel lacks it (before Linux 5.11)
//   FD_CLOEXEC on each open descriptor, as /proc/self/fd lists them (the
//   same listing for closing).
#ifndef LUMORA_PLATFORM_EXEC_DESCRIPTORS_H
#define LUMORA_PLATFORM_EXEC_DESCRIPTORS_H

namespace platform {

// Marks every descriptor above standard error close-on-exec. False when one
// of them could not be marked.
bool keepOnlyStandardDescriptorsOnExec();

// Closes every descriptor above standard error but `keep` (-1: none), so
// that a process forked to stay behind holds nothing of its caller.
void closeDescriptorsAbove(int keep = -1);

} // namespace platform

#endif
