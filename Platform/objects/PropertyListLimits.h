// The limits of a property list, in one place: what a reader accepts and
// what a deep copy or comparison follows. Anything beyond them is refused
// (an unreadable file, a null copy), never a crash.
#ifndef LUMORA_PLATFORM_PROPERTY_LIST_LIMITS_H
#define LUMORA_PLATFORM_PROPERTY_LIST_LIMITS_H

#include <cstddef>

namespace platform {

// The largest file a reader takes, in bytes.
constexpr size_t kMaxFileBytes = 16u * 1024 * 1024;
// The deepest nesting of arrays and dictionaries.
constexpr int kMaxDepth = 64;
// The most values in one list; a shared object of a binary file counts each
// time it is used.
constexpr size_t kMaxValues = 1000000;

} // namespace platform

#endif
