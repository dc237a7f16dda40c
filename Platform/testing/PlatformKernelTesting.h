// Test seam: the door to the kernel. A test replaces one entry of the table
// (or sets its `inject` hook) for a scope, and the default comes back when
// the scope ends:
//
//     platform::kernel::ScopedKernelEntry failing(
//         platform::kernel::table().rename,
//         [](const char*, const char*) { errno = EXDEV; return -1; });
//
// The names and shapes of the entries are those of KernelTable.h.
#ifndef LUMORA_PLATFORM_KERNEL_TESTING_H
#define LUMORA_PLATFORM_KERNEL_TESTING_H

#include "../kernel/CgroupSession.h"
#include "../kernel/KernelTable.h"
#include "../kernel/SdBus.h"

namespace platform {
namespace kernel {

// Replaces `entry` by `replacement` until destroyed, then restores what was
// there before.
template <typename Entry> class ScopedKernelEntry {
public:
    ScopedKernelEntry(Entry& nentry, Entry replacement) : entry_(nentry), saved_(nentry) {
        entry_ = replacement;
    }
    ~ScopedKernelEntry() { entry_ = saved_; }
    ScopedKernelEntry(const ScopedKernelEntry&) = delete;
    ScopedKernelEntry& operator=(const ScopedKernelEntry&) = delete;

private:
    Entry& entry_;
    const Entry saved_;
};

// The entry's type comes from the entry alone, so that a lambda without
// captures converts to it.
template <typename Entry> struct KernelEntryOf { using type = Entry; };
template <typename Entry>
ScopedKernelEntry(Entry&, typename KernelEntryOf<Entry>::type) -> ScopedKernelEntry<Entry>;

} // namespace kernel
} // namespace platform

#endif
