// Reference-counted platform objects: checked builds refuse a pointer that is
// not one of the layer's live objects.
#include "PlatformCollections.h"
#include "PlatformStrings.h"

#include <gtest/gtest.h>

namespace {

// Built only with LUMORA_CHECKED_OBJECTS. Each row's lambda runs in a death-test child, where the
// layer must abort with a message containing "is not a platform object". The lambdas capture
// nothing, so they convert to the plain function pointers the table holds.
TEST(PlatformObjectsDeathTest, APointerThatIsNoPlatformObjectFailsClearly) {
#ifdef LUMORA_CHECKED_OBJECTS
    const struct {
        void (*use)();
        const char* why;
    } cases[] = {
        {[] { CFGetTypeID("Path"); }, "a C string where a string reference belongs"},
        {[] {
             CFMutableDictionaryRef item = CFDictionaryCreateMutable(
                 nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
             CFDictionaryAddValue(item, "Path", CFSTR("/Applications/A.app"));
         },
         "a C string as a dictionary key"},
        {[] {
             CFStringRef text = CFStringCreateWithCString(nullptr, "gone", kCFStringEncodingASCII);
             CFRelease(text);
             // After the release, `text` is no longer a live object, so retaining it must be
             // refused.
             CFRetain(text);
         },
         "an object already destroyed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_DEATH(c.use(), "is not a platform object");
    }
#else
    GTEST_SKIP() << "objects are checked in debug and sanitizer builds only";
#endif
}

} // namespace
