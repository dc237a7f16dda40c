// Internal to the platform layer: the one wording of a failed call on a file
// or folder, for every room above the files. A message reads
// "cannot VERB PATH: REASON" ("cannot write /x/y: permission denied"); the
// reason is the kernel's refusal in describeError's words, or the caller's
// own words when no call failed.
#ifndef LUMORA_PLATFORM_FAILURE_H
#define LUMORA_PLATFORM_FAILURE_H

#include <string>

namespace platform {
namespace files {

// "cannot VERB PATH: REASON", or "cannot VERB PATH" when `reason` is empty.
std::string cannot(const std::string& verb, const std::string& path, const std::string& reason);
// The same with the kernel's refusal `error` (an errno value) as the reason.
std::string cannot(const std::string& verb, const std::string& path, int error);

} // namespace files
} // namespace platform

#endif
