// libFuzzer harness for the reader of the record of published autostart
// entries (built by scripts/fuzz).
//
// Any bytes must be read without a crash, a leak or undefined behaviour.
// Where the record can also be written (renderRecord) and compared, what is
// written reads back equal.
#include "PlatformPublishingTesting.h"

#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// Whether records of type R can be written and compared.
template <typename R, typename = void> struct RoundTrips : std::false_type {};
template <typename R>
struct RoundTrips<R, std::void_t<decltype(renderRecord(std::declval<const R&>())),
                                 decltype(std::declval<const R&>() == std::declval<const R&>())>>
    : std::true_type {};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto record = platform::loginitems::parseRecord(bytes);
    if constexpr (RoundTrips<decltype(record)>::value) {
        auto again = platform::loginitems::parseRecord(renderRecord(record));
        if (!(again == record))
            std::abort();
    }
    return 0;
}
