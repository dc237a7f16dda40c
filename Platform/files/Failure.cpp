/*
 * Builds the platform layer's failure messages, turning an errno value into its reason through
 * describeError.
 */
#include "Failure.h"

#include "FileSystem.h"

namespace platform {
namespace files {

std::string cannot(const std::string& verb, const std::string& path, const std::string& reason) {
    std::string words = "cannot " + verb + " " + path;
    // For example, cannot("read", "/x", "") gives "cannot read /x", with no colon.
    return reason.empty() ? words : words + ": " + reason;
}

std::string cannot(const std::string& verb, const std::string& path, int error) {
    return cannot(verb, path, describeError(error));
}

} // namespace files
} // namespace platform
