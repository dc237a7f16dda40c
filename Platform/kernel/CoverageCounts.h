// Internal to the door to the kernel: the coverage build's counts of a
// process that ends or replaces itself without running its exit handlers.
//
// Guarantees:
// - In a build with coverage counting (LUMORA_COVERAGE), the counts of this
//   process are written out before _exit(2) ends it and before execve(2)
//   replaces it (and counting goes on from zero when execve fails, so no
//   count is written twice); a forked child starts counting from zero, so
//   the parent's counts are written once, by the parent.
// - In every other build each call does nothing.
// - Only the coverage build takes libgcov's lock, which is held while counts
//   are written out at an exit or an execve of another thread.
#ifndef LUMORA_PLATFORM_COVERAGE_COUNTS_H
#define LUMORA_PLATFORM_COVERAGE_COUNTS_H

namespace platform {
namespace kernel {

// Before the process ends without exit handlers.
void writeCountsBeforeExit();
// Before the process is replaced by another program.
void writeCountsBeforeReplacing();
// In a forked child, right after the fork.
void forgetParentsCounts();

} // namespace kernel
} // namespace platform

#endif
