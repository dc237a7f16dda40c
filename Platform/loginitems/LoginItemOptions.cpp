// Reading the kit's options of a login item from its record
// (PlatformLoginItems.h): each key on its own, a value that is not what the
// key holds read as not set.
#include "PlatformLoginItems.h"

namespace platform {

const char kLoginItemDelayKey[] = "X-Lumora-Delay";
const char kLoginItemAfterTrayKey[] = "X-Lumora-AfterTray";
const char kLoginItemKeepAliveKey[] = "X-Lumora-KeepAlive";

namespace {

const void* valueOf(CFDictionaryRef record, const char* key) {
    return CFDictionaryGetValue(record, __CFStringMakeConstantString(key));
}

// A whole number of seconds within the limit; 0 for anything else, a real
// included: a delay is written as an integer.
int delayOf(CFDictionaryRef record) {
    const void* value = valueOf(record, kLoginItemDelayKey);
    if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID())
        return 0;
    CFNumberRef number = static_cast<CFNumberRef>(value);
    int seconds = 0;
    if (CFNumberIsFloatType(number) || !CFNumberGetValue(number, kCFNumberIntType, &seconds) ||
        seconds < 0 || seconds > kLoginItemDelayLimit)
        return 0;
    return seconds;
}

bool switchOf(CFDictionaryRef record, const char* key) {
    return valueOf(record, key) == kCFBooleanTrue;
}

} // namespace

LoginItemOptions loginItemOptionsOf(CFTypeRef record) {
    LoginItemOptions options;
    if (record == nullptr || CFGetTypeID(record) != CFDictionaryGetTypeID())
        return options;
    CFDictionaryRef item = static_cast<CFDictionaryRef>(record);
    options.delay = delayOf(item);
    options.afterTray = switchOf(item, kLoginItemAfterTrayKey);
    options.keepAlive = switchOf(item, kLoginItemKeepAliveKey);
    return options;
}

} // namespace platform
