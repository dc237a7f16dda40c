// Held: one reference to a platform object (or null), given up when the Held
// is dropped, so that every path out of a function releases what it made.
//
// A Held made by adopt takes over a reference its maker owns (a *Create or
// *Copy result); one made by retain adds a reference of its own. Copies hold
// a reference each. release() hands the reference back to the caller.
#ifndef LUMORA_PLATFORM_HELD_H
#define LUMORA_PLATFORM_HELD_H

#include "PlatformObjects.h"

#include <utility>

namespace platform {

class Held {
public:
    Held() = default;
    // Takes over a reference the caller owns.
    static Held adopt(CFTypeRef ref) {
        Held h;
        h.ref_ = ref;
        return h;
    }
    // Adds a reference of its own.
    static Held retain(CFTypeRef ref) { return adopt(ref == nullptr ? nullptr : CFRetain(ref)); }
    Held(const Held& other) : ref_(other.ref_ == nullptr ? nullptr : CFRetain(other.ref_)) {}
    Held(Held&& other) noexcept : ref_(other.release()) {}
    Held& operator=(Held other) noexcept {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~Held() { CFRelease(ref_); }

    CFTypeRef get() const { return ref_; }
    // Gives the reference to the caller; the Held is then empty.
    CFTypeRef release() { return std::exchange(ref_, nullptr); }

private:
    CFTypeRef ref_ = nullptr; // one reference owned, or null
};

} // namespace platform

#endif
