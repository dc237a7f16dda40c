// Test seams of the platform layer: queries and resets that only tests,
// benchmarks and fuzzers call. Reachable only by targets that link
// PlatformTesting; the programs and libraries of the kit never see them.
//
// PlatformLiveObjectCount lets a test show that a caller released every
// platform object it created; PlatformPreferencesDropCaches empties the
// preferences service's per-process memory so that the count shows only what
// callers still hold.
#ifndef LUMORA_PLATFORM_TESTING_H
#define LUMORA_PLATFORM_TESTING_H

#include "../objects/ObjectBase.h"
#include "../preferences/PreferenceDomains.h"

// The number of mortal platform objects alive in the process.
inline long PlatformLiveObjectCount() {
    return platform::liveObjectCount();
}

// Forgets everything this process holds for every domain (parsed files,
// values last read, staged values) except held locks, releasing the objects
// it kept.
inline void PlatformPreferencesDropCaches() {
    platform::preferences::dropCaches();
}

#endif
