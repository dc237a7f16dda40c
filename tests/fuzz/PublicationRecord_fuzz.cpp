// libFuzzer harness for the reader of the publication record, the record of
// published autostart entries beside a login item list (built by
// scripts/fuzz).
//
// Any bytes must be read without a crash, a leak or undefined behaviour, and
// what is read, written again, reads back equal; read for every item it
// names, it reads as the whole.
#include "PlatformPublishingTesting.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    namespace loginitems = platform::loginitems;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const loginitems::PublicationRecord record = loginitems::parsePublicationRecord(bytes);
    const loginitems::PublicationRecord again =
        loginitems::parsePublicationRecord(loginitems::renderPublicationRecord(record));
    if (again != record)
        std::abort();
    loginitems::ItemPaths named(record.withdrawn.begin(), record.withdrawn.end());
    for (const auto& off : record.off)
        named.insert(off.first);
    for (const auto& folder : record.published)
        for (const auto& entry : folder.second)
            named.insert(entry.second);
    if (loginitems::parsePublicationRecord(bytes, &named) != record)
        std::abort();
    return 0;
}
