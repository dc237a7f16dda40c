// Reference counting of the platform's objects.
#include "ObjectBase.h"

#ifdef LUMORA_CHECKED_OBJECTS
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#endif

namespace {

std::atomic<long> liveObjects{0};

#ifdef LUMORA_CHECKED_OBJECTS
// The addresses of every object alive, immortal ones included. Never
// destroyed, so that objects destroyed at exit still find it.
struct Registry {
    std::mutex mutex;
    std::unordered_set<const void*> live;
};

Registry& registry() {
    static Registry* all = new Registry();
    return *all;
}
#endif

} // namespace

const CFAllocatorRef kCFAllocatorDefault = nullptr;

namespace platform {

Object::Object(ObjectType type, bool immortal) : type_(type), immortal_(immortal) {
    if (!immortal_)
        liveObjects.fetch_add(1, std::memory_order_relaxed);
#ifdef LUMORA_CHECKED_OBJECTS
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().live.insert(this);
#endif
}

Object::~Object() {
    if (!immortal_)
        liveObjects.fetch_sub(1, std::memory_order_relaxed);
#ifdef LUMORA_CHECKED_OBJECTS
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().live.erase(this);
#endif
}

#ifdef LUMORA_CHECKED_OBJECTS
const Object* checkedObjectOf(CFTypeRef ref) {
    if (ref == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        if (registry().live.count(ref) != 0)
            return static_cast<const Object*>(ref);
    }
    std::fprintf(stderr,
                 "platform layer: %p is not a platform object (a C string or a released "
                 "object passed where a CF reference belongs)\n",
                 ref);
    std::abort();
}
#endif

void Object::retain() const {
    if (!immortal_)
        references_.fetch_add(1, std::memory_order_relaxed);
}

bool Object::release() const {
    if (immortal_)
        return false;
    return references_.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

CFIndex Object::retainCount() const {
    return immortal_ ? 0x7fffffff : references_.load(std::memory_order_relaxed);
}

} // namespace platform

CFTypeRef CFRetain(CFTypeRef object) {
    if (object != nullptr)
        platform::objectOf(object)->retain();
    return object;
}

void CFRelease(CFTypeRef object) {
    if (object == nullptr)
        return;
    const platform::Object* o = platform::objectOf(object);
    if (o->release())
        delete o;
}

CFIndex CFGetRetainCount(CFTypeRef object) {
    return object == nullptr ? 0 : platform::objectOf(object)->retainCount();
}

CFTypeID CFGetTypeID(CFTypeRef object) {
    return object == nullptr ? 0 : static_cast<CFTypeID>(platform::objectOf(object)->type());
}

long platform::liveObjectCount() {
    return liveObjects.load(std::memory_order_relaxed);
}
