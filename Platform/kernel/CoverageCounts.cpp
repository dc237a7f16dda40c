// The coverage build's counts across _exit, execve and fork
// (CoverageCounts.h).
#include "CoverageCounts.h"

#ifdef LUMORA_COVERAGE
// libgcov's own calls: write the counts out, and set them to zero.
extern "C" void __gcov_dump(void);
extern "C" void __gcov_reset(void);
#endif

namespace platform {
namespace kernel {

void writeCountsBeforeExit() {
#ifdef LUMORA_COVERAGE
    __gcov_dump();
#endif
}

void writeCountsBeforeReplacing() {
#ifdef LUMORA_COVERAGE
    // Written once; should execve fail, the counts go on from zero and are
    // written again at the end.
    __gcov_dump();
    __gcov_reset();
#endif
}

void forgetParentsCounts() {
#ifdef LUMORA_COVERAGE
    __gcov_reset();
#endif
}

} // namespace kernel
} // namespace platform
