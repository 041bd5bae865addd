/*
 * Pins the output of blake3_digest and base32_encode to known values, then chains them as an id
 * would be made: hash a text, keep the first 16 bytes, encode them.
 */
#include "tarvex_core/base32.h"
#include "tarvex_core/digest.h"

#include <gtest/gtest.h>
#include <string_view>

namespace tarvex {
namespace {

// Writes the high half of each byte first, so 0xaf becomes "af", the order in which digests are
// usually printed.
std::string hex(const Blake3Digest &digest) {
  constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

TEST(Blake3Test, DigestOfTheEmptyInputIsThePublishedVector) {
  EXPECT_EQ(hex(blake3_digest("")),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3Test, LongInputsGoThroughTheSameOneShotDigest) {
  // Inputs beyond one 1 KiB chunk take the SIMD paths; hashing must still be deterministic
  // and differ for different inputs.
  std::string long_input(100000, 'x');
  EXPECT_EQ(blake3_digest(long_input), blake3_digest(long_input));
  long_input.back() = 'y';
  EXPECT_NE(blake3_digest(long_input), blake3_digest(std::string(100000, 'x')));
}

TEST(Base32Test, EncodesTheRfcVectorsWithoutPadding) {
  // Four bytes are 32 bits and need seven characters of five bits; padded base32 would add one "="
  // to "MZXW6YQ".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "MY"},
      {"fo", "MZXQ"},
      {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"},
      {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI"},
  };
  for (auto [input, expected] : cases) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    EXPECT_EQ(base32_encode(bytes), expected) << input;
  }
}

TEST(Base32Test, SixteenBytesGiveTwentySixCharacters) {
  Blake3Digest digest = blake3_digest("subject");
  std::string id = base32_encode(std::span<const uint8_t>(digest.data(), 16));
  // 16 bytes are 128 bits: 25 characters carry 125 of them, and a 26th takes the last three.
  EXPECT_EQ(id.size(), 26u);
  EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
}

} // namespace
} // namespace tarvex
