// KernelFaults: counts the system calls the platform layer makes through its
// door to the kernel and makes one of them fail.
//
// While a KernelFaults is alive it is the door's `inject` hook. Every call is
// recorded by name; when failAt(n, error) was set, the n-th call (counting
// from 1) fails with `error` instead of reaching the kernel. An EINTR injected
// that way is retried by the door, and the retry is a call of its own.
#ifndef LUMORA_TEST_KERNEL_FAULTS_H
#define LUMORA_TEST_KERNEL_FAULTS_H

#include "PlatformKernelTesting.h"

#include <string>
#include <vector>

class KernelFaults {
public:
    KernelFaults() : hook_(platform::kernel::table().inject, &KernelFaults::inject) {
        active() = this;
    }
    ~KernelFaults() { active() = nullptr; }
    KernelFaults(const KernelFaults&) = delete;
    KernelFaults& operator=(const KernelFaults&) = delete;

    // Makes the n-th call from now fail with `error`.
    void failAt(long n, int error) {
        failAt_ = n;
        error_ = error;
    }
    // The names of the calls made so far, in order.
    const std::vector<std::string>& calls() const { return calls_; }
    // Whether the call chosen by failAt was reached.
    bool injected() const { return failAt_ > 0 && static_cast<long>(calls_.size()) >= failAt_; }

private:
    static KernelFaults*& active() {
        static KernelFaults* current = nullptr;
        return current;
    }
    static int inject(const char* call) {
        KernelFaults* self = active();
        if (self == nullptr)
            return 0;
        self->calls_.push_back(call);
        return static_cast<long>(self->calls_.size()) == self->failAt_ ? self->error_ : 0;
    }

    platform::kernel::ScopedKernelEntry<int (*)(const char*)> hook_;
    std::vector<std::string> calls_;
    long failAt_ = 0;
    int error_ = 0;
};

#endif
