// Internal to the platform layer: SHA-256 (FIPS 180-4), for names that must
// not collide, such as the identity of a login item's autostart entry.
//
// Guarantees: the digest of any bytes, NUL bytes included, as the standard
// defines it; no allocation beyond the returned value; no state between calls,
// so any thread may call them; nothing fails.
#ifndef LUMORA_PLATFORM_DIGEST_H
#define LUMORA_PLATFORM_DIGEST_H

#include <array>
#include <cstdint>
#include <string>

namespace platform {
namespace loginitems {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of `bytes`.
Sha256Digest sha256(const std::string& bytes);

// The first `count` bytes of `digest` (all of it when larger) as lowercase
// hexadecimal digits.
std::string hexDigits(const Sha256Digest& digest, size_t count = 32);

} // namespace loginitems
} // namespace platform

#endif
