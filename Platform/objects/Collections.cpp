// Platform collections: arrays, dictionaries, booleans, numbers, and the structural
// helpers (equality, immutable copies) that preferences use.
#include "PropertyObjects.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

using platform::Object;
using platform::objectOf;

// The create functions here leave their callbacks parameter unnamed and unread, so the contents of
// these never affect them.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

namespace {
// Each boolean is one of these two shared objects, so the value and equality of booleans are
// decided by address.
const PlatformBooleanObject trueObject(true);
const PlatformBooleanObject falseObject(false);
} // namespace

const CFBooleanRef kCFBooleanTrue = &trueObject;
const CFBooleanRef kCFBooleanFalse = &falseObject;

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    return boolean == kCFBooleanTrue;
}

CFTypeID CFBooleanGetTypeID() {
    return platform::kTypeBoolean;
}

// --- Numbers ---

namespace {

const platform::Number* asNumber(CFNumberRef number) {
    const Object* o = objectOf(number);
    return o != nullptr && o->type() == platform::kTypeNumber
               ? static_cast<const platform::Number*>(o)
               : nullptr;
}

CFNumberRef numberRef(const platform::Number* number) {
    return static_cast<CFNumberRef>(static_cast<const void*>(number));
}

// The number as a signed 64-bit integer, when it is one exactly.
bool exactInteger(const platform::Number& number, std::int64_t& value) {
    // An unsigned integer is refused whatever its size; a signed one is its bits read back as
    // int64.
    if (!number.isReal) {
        if (number.isUnsigned)
            return false;
        value = static_cast<std::int64_t>(number.bits);
        return true;
    }
    const double real = number.realValue;
    // 2^63 is the first double past INT64_MAX; -2^63 is INT64_MIN itself.
    if (!std::isfinite(real) || std::trunc(real) != real || real >= 9223372036854775808.0 ||
        real < -9223372036854775808.0)
        return false;
    value = static_cast<std::int64_t>(real);
    return true;
}

} // namespace

// Only the three types handled below are accepted; any other type, or a null value pointer, gives
// null.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    if (valuePtr == nullptr)
        return nullptr;
    switch (theType) {
    case kCFNumberSInt64Type:
        return numberRef(platform::Number::integer(*static_cast<const std::int64_t*>(valuePtr)));
    case kCFNumberIntType:
        return numberRef(platform::Number::integer(*static_cast<const int*>(valuePtr)));
    case kCFNumberDoubleType:
        return numberRef(platform::Number::real(*static_cast<const double*>(valuePtr)));
    }
    return nullptr;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    const platform::Number* n = asNumber(number);
    if (n == nullptr || valuePtr == nullptr)
        return false;
    std::int64_t integer = 0;
    switch (theType) {
    case kCFNumberSInt64Type:
        if (!exactInteger(*n, integer))
            return false;
        *static_cast<std::int64_t*>(valuePtr) = integer;
        return true;
    case kCFNumberIntType:
        // The value must be exact and must also fit in an int, so 2^40, stored either as an
        // integer or as a real, is refused here even though it is accepted as SInt64.
        if (!exactInteger(*n, integer) || integer < INT_MIN || integer > INT_MAX)
            return false;
        *static_cast<int*>(valuePtr) = static_cast<int>(integer);
        return true;
    case kCFNumberDoubleType:
        *static_cast<double*>(valuePtr) =
            n->isReal       ? n->realValue
            : n->isUnsigned ? static_cast<double>(n->bits)
                            : static_cast<double>(static_cast<std::int64_t>(n->bits));
        return true;
    }
    return false;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    const platform::Number* n = asNumber(number);
    return n != nullptr && n->isReal;
}

CFTypeID CFNumberGetTypeID() {
    return platform::kTypeNumber;
}

// --- Arrays ---

PlatformArrayObject::~PlatformArrayObject() {
    // Each element holds one reference taken when it was added, and that reference is given up
    // here.
    for (const Object* element : elements)
        CFRelease(element);
}

namespace {

PlatformArrayObject* mutableArray(CFMutableArrayRef theArray) {
    PlatformArrayObject* a = theArray;
    // An immutable array is refused, so the changing calls below silently do nothing on one.
    if (a == nullptr || a->type() != platform::kTypeArray || !a->isMutable)
        return nullptr;
    return a;
}

bool atCapacity(CFIndex capacity, size_t size) {
    // A capacity of 0 means no limit; with a capacity of 2, an array already holding 2 elements is
    // full.
    return capacity > 0 && size >= static_cast<size_t>(capacity);
}

} // namespace

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks*) {
    // Every value is checked before the array is made, so a null element refuses the whole call
    // without a partly built array.
    if (numValues < 0 || (values == nullptr && numValues > 0))
        return nullptr;
    for (CFIndex i = 0; i < numValues; ++i)
        if (values[i] == nullptr)
            return nullptr;
    auto* array = new PlatformArrayObject(false, 0);
    array->elements.reserve(static_cast<size_t>(numValues));
    for (CFIndex i = 0; i < numValues; ++i)
        array->adopt(objectOf(CFRetain(values[i])));
    return array;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks*) {
    if (capacity < 0)
        return nullptr;
    return new PlatformArrayObject(true, capacity);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFArrayRef theArray) {
    const PlatformArrayObject* source = platform::asArray(theArray);
    // A nonzero capacity smaller than the source's count refuses the copy; for example a capacity
    // of 1 against two elements gives null.
    if (source == nullptr || capacity < 0 ||
        (capacity > 0 && source->elements.size() > static_cast<size_t>(capacity)))
        return nullptr;
    auto* copy = new PlatformArrayObject(true, capacity);
    copy->elements.reserve(source->elements.size());
    for (const Object* element : source->elements)
        copy->adopt(objectOf(CFRetain(element)));
    return copy;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    const PlatformArrayObject* a = platform::asArray(theArray);
    return a == nullptr ? 0 : static_cast<CFIndex>(a->elements.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    const PlatformArrayObject* a = platform::asArray(theArray);
    if (a == nullptr || idx < 0 || static_cast<size_t>(idx) >= a->elements.size())
        return nullptr;
    return a->elements[static_cast<size_t>(idx)];
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {
    PlatformArrayObject* a = mutableArray(theArray);
    // A null value or a full array leaves the array unchanged, with no error reported.
    if (a == nullptr || value == nullptr || atCapacity(a->capacity, a->elements.size()))
        return;
    a->adopt(objectOf(CFRetain(value)));
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
    PlatformArrayObject* a = mutableArray(theArray);
    if (a == nullptr || idx < 0 || static_cast<size_t>(idx) >= a->elements.size())
        return;
    const Object* removed = a->elements[static_cast<size_t>(idx)];
    // The element leaves the array before its reference is dropped, so the array never holds a
    // pointer that may already be gone.
    a->elements.erase(a->elements.begin() + idx);
    CFRelease(removed);
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
    PlatformArrayObject* a = mutableArray(theArray);
    if (a == nullptr || value == nullptr || idx < 0 ||
        static_cast<size_t>(idx) >= a->elements.size())
        return;
    const Object* replaced = a->elements[static_cast<size_t>(idx)];
    // The new value is retained before the old one is released, so storing the very object already
    // in that slot cannot free it in between.
    a->elements[static_cast<size_t>(idx)] = objectOf(CFRetain(value));
    CFRelease(replaced);
}

CFTypeID CFArrayGetTypeID() {
    return platform::kTypeArray;
}

// --- Dictionaries ---

PlatformDictionaryObject::~PlatformDictionaryObject() {
    for (const Entry& entry : entries) {
        CFRelease(entry.key);
        CFRelease(entry.value);
    }
}

long PlatformDictionaryObject::find(const std::string& key) const {
    // `index` maps each key's UTF-8 text to the key's position in `entries`, which keeps insertion
    // order.
    auto found = index.find(key);
    return found == index.end() ? -1 : static_cast<long>(found->second);
}

void PlatformDictionaryObject::adopt(const PlatformStringObject* key, const Object* value) {
    long at = find(key->utf8);
    // For a key already present, the incoming key reference is dropped and the first key object
    // stays; the new value replaces the old one, which is released only after the slot already
    // holds the new value.
    if (at >= 0) {
        CFRelease(key);
        const Object* old = entries[static_cast<size_t>(at)].value;
        entries[static_cast<size_t>(at)].value = value;
        CFRelease(old);
        return;
    }
    index.emplace(key->utf8, entries.size());
    entries.push_back(Entry{key, value});
}

namespace {

PlatformDictionaryObject* mutableDictionary(CFMutableDictionaryRef theDict) {
    PlatformDictionaryObject* d = theDict;
    if (d == nullptr || d->type() != platform::kTypeDictionary || !d->isMutable)
        return nullptr;
    return d;
}

// Adds or replaces one entry of a changeable dictionary, as the public calls
// describe.
void storeEntry(CFMutableDictionaryRef theDict, const void* key, const void* value, bool replace) {
    PlatformDictionaryObject* d = mutableDictionary(theDict);
    const PlatformStringObject* k = platform::asString(key);
    if (d == nullptr || k == nullptr || value == nullptr)
        return;
    bool present = d->find(k->utf8) >= 0;
    // A present key is skipped unless replacing, and a new key is skipped when the dictionary is
    // full, so Add never overwrites and Set never grows a full dictionary.
    if (present ? !replace : atCapacity(d->capacity, d->entries.size()))
        return;
    d->adopt(platform::asString(CFRetain(k)), objectOf(CFRetain(value)));
}

} // namespace

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values,
                                   CFIndex numValues, const CFDictionaryKeyCallBacks*,
                                   const CFDictionaryValueCallBacks*) {
    if (numValues < 0 || (numValues > 0 && (keys == nullptr || values == nullptr)))
        return nullptr;
    // Keys must be strings and values non-null; all are checked before anything is retained.
    for (CFIndex i = 0; i < numValues; ++i)
        if (platform::asString(keys[i]) == nullptr || values[i] == nullptr)
            return nullptr;
    auto* dict = new PlatformDictionaryObject(false, 0);
    // Duplicate keys collapse into one entry, the later value winning, so the count can be smaller
    // than numValues.
    for (CFIndex i = 0; i < numValues; ++i)
        dict->adopt(platform::asString(CFRetain(keys[i])), objectOf(CFRetain(values[i])));
    return dict;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*) {
    if (capacity < 0)
        return nullptr;
    return new PlatformDictionaryObject(true, capacity);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex capacity,
                                                     CFDictionaryRef theDict) {
    const PlatformDictionaryObject* source = platform::asDictionary(theDict);
    if (source == nullptr || capacity < 0 ||
        (capacity > 0 && source->entries.size() > static_cast<size_t>(capacity)))
        return nullptr;
    auto* copy = new PlatformDictionaryObject(true, capacity);
    for (const auto& entry : source->entries)
        copy->adopt(platform::asString(CFRetain(entry.key)), objectOf(CFRetain(entry.value)));
    return copy;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    const PlatformDictionaryObject* d = platform::asDictionary(theDict);
    return d == nullptr ? 0 : static_cast<CFIndex>(d->entries.size());
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
    // Stored values are never null, since storeEntry and the create functions refuse them, so a
    // null result means the key is absent.
    return CFDictionaryGetValue(theDict, key) != nullptr;
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    const PlatformDictionaryObject* d = platform::asDictionary(theDict);
    const PlatformStringObject* k = platform::asString(key);
    if (d == nullptr || k == nullptr)
        return nullptr;
    long at = d->find(k->utf8);
    return at < 0 ? nullptr : d->entries[static_cast<size_t>(at)].value;
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    storeEntry(theDict, key, value, false);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    storeEntry(theDict, key, value, true);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
    PlatformDictionaryObject* d = mutableDictionary(theDict);
    const PlatformStringObject* k = platform::asString(key);
    if (d == nullptr || k == nullptr)
        return;
    const long at = d->find(k->utf8);
    if (at < 0)
        return;
    // The entry is copied out first, because its key's text is still needed to clear `index` after
    // the erase.
    const PlatformDictionaryObject::Entry removed = d->entries[static_cast<size_t>(at)];
    d->entries.erase(d->entries.begin() + at);
    d->index.erase(removed.key->utf8);
    // Positions past the removed one move down by one; removing "b" from a, b, c moves c from 2 to
    // 1.
    for (auto& position : d->index)
        if (position.second > static_cast<size_t>(at))
            --position.second;
    // References are released only after both `entries` and `index` no longer refer to them.
    CFRelease(removed.key);
    CFRelease(removed.value);
}

CFTypeID CFDictionaryGetTypeID() {
    return platform::kTypeDictionary;
}

// --- Structural helpers ---

namespace platform {

namespace {

// Reals and dates compare bit for bit (so 0 and -0 differ), except that every
// NaN equals every other: text forms cannot carry a NaN's payload.
bool sameBits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool leavesEqual(const Object* a, const Object* b) {
    // `b` has the same type as `a`, since equalAtDepth compares types before calling this.
    switch (a->type()) {
    case kTypeString:
        return static_cast<const PlatformStringObject*>(a)->utf8 ==
               static_cast<const PlatformStringObject*>(b)->utf8;
    case kTypeNumber: {
        const auto* x = static_cast<const Number*>(a);
        const auto* y = static_cast<const Number*>(b);
        // Both the kind flags and both stored forms must match, so the integer 1 and the real 1.0
        // are unequal.
        return x->isReal == y->isReal && x->isUnsigned == y->isUnsigned && x->bits == y->bits &&
               sameBits(x->realValue, y->realValue);
    }
    case kTypeDate:
        return sameBits(static_cast<const Date*>(a)->seconds, static_cast<const Date*>(b)->seconds);
    case kTypeData:
        return static_cast<const Data*>(a)->bytes == static_cast<const Data*>(b)->bytes;
    default:
        return a == b; // booleans are the two constants; other kinds by identity
    }
}

bool equalAtDepth(const Object* a, const Object* b, int depth) {
    // This also covers both pointers being null, and one object compared with itself at any depth.
    if (a == b)
        return true;
    // Nesting deeper than kMaxDepth makes the lists unequal instead of recursing further.
    if (a == nullptr || b == nullptr || a->type() != b->type() || depth > kMaxDepth)
        return false;
    if (const auto* x = asArray(a)) {
        const auto* y = asArray(b);
        if (x->elements.size() != y->elements.size())
            return false;
        for (size_t i = 0; i < x->elements.size(); ++i)
            if (!equalAtDepth(x->elements[i], y->elements[i], depth + 1))
                return false;
        return true;
    }
    if (const auto* x = asDictionary(a)) {
        const auto* y = asDictionary(b);
        if (x->entries.size() != y->entries.size())
            return false;
        // Dictionaries match when they have the same size and every key of one finds an equal
        // value in the other, in any order.
        for (const auto& entry : x->entries) {
            long at = y->find(entry.key->utf8);
            if (at < 0 ||
                !equalAtDepth(entry.value, y->entries[static_cast<size_t>(at)].value, depth + 1))
                return false;
        }
        return true;
    }
    return leavesEqual(a, b);
}

// `depth` is the number of containers enclosing `o`; a container may sit at
// most kMaxDepth levels deep.
const Object* copyAtDepth(const Object* o, int depth) {
    if (o == nullptr)
        return nullptr;
    // The root container is at depth 0; a container found at depth kMaxDepth or deeper makes the
    // whole copy fail.
    if ((o->type() == kTypeArray || o->type() == kTypeDictionary) && depth >= kMaxDepth)
        return nullptr;
    switch (o->type()) {
    case kTypeString:
    case kTypeBoolean:
    case kTypeNumber:
    case kTypeDate:
    case kTypeData:
        return objectOf(CFRetain(o)); // immutable leaves are shared
    case kTypeArray: {
        auto* copy = new PlatformArrayObject(false, 0);
        for (const Object* element : asArray(o)->elements) {
            const Object* c = copyAtDepth(element, depth + 1);
            if (c == nullptr) {
                // Releasing the partial copy also releases every child it already adopted.
                CFRelease(copy);
                return nullptr;
            }
            copy->adopt(c);
        }
        return copy;
    }
    case kTypeDictionary: {
        auto* copy = new PlatformDictionaryObject(false, 0);
        for (const auto& entry : asDictionary(o)->entries) {
            const Object* c = copyAtDepth(entry.value, depth + 1);
            if (c == nullptr) {
                CFRelease(copy);
                return nullptr;
            }
            // Keys are strings and are immutable, so the copy shares them with a new reference.
            copy->adopt(asString(CFRetain(entry.key)), c);
        }
        return copy;
    }
    default:
        return nullptr; // URLs, bundles: not property lists
    }
}

} // namespace

bool propertyListsEqual(CFTypeRef a, CFTypeRef b) {
    // Equality starts at depth 0, so the same depth limit as copying applies.
    return equalAtDepth(objectOf(a), objectOf(b), 0);
}

CFTypeRef copyImmutablePropertyList(CFTypeRef plist) {
    // The result carries one reference for the caller, or is null when the list is too deep or
    // holds a non-property-list object.
    return copyAtDepth(objectOf(plist), 0);
}

} // namespace platform
