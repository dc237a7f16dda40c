// SHA-256 against the test vectors of FIPS 180-2 (appendix B) and the lengths
// where the padding takes a second block.
#include "PlatformDesktopEntryTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::loginitems::hexDigits;
using platform::loginitems::sha256;

// Each case pairs a message with its expected digest in lowercase hex, and `why` is streamed after
// a failed check so the failing vector is named in the output.
TEST(Digest, Sha256GivesTheStandardsDigests) {
    // The 55-byte message is the longest that fits one block: 55 bytes of data plus the 0x80 byte
    // plus the 8-byte length make 64. At 64 bytes of data, the padding and length fill a second
    // block on their own.
    const struct {
        std::string message;
        const char* digest;
        const char* why;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "FIPS 180-2 B.1: one block"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "FIPS 180-2 B.2: the padding needs a second block"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "FIPS 180-2 B.3: a million bytes"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "no bytes"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
         "55 bytes: the length still fits the block"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
         "one whole block, then the padding alone"},
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138",
         "a NUL byte is data"},
    };
    // With no count, hexDigits is expected to give all 64 hex digits of the 32-byte digest.
    for (const auto& c : cases)
        EXPECT_EQ(hexDigits(sha256(c.message)), c.digest) << c.why;
    // With a count of 16 the expected result is the first 32 hex digits of the "abc" digest, so
    // the count is taken in bytes, two digits each.
    EXPECT_EQ(hexDigits(sha256("abc"), 16), "ba7816bf8f01cfea414140de5dae2223")
        << "the first 128 bits";
}

} // namespace
