/*
 * Checks the codec against fixed vectors, exact error texts for malformed input, random data of
 * every length from 0 to 199 bytes, and agreement between the secret and plain variants. Each
 * malformed case runs through both decode and decode_secret, so the two must report identical
 * messages. The random test corrupts one byte at a time ahead of the last group, which reaches the
 * decoder's sixteen-byte block loop, its single-group loop and the block rescan that finds the
 * first bad offset.
 */
#include "platform/base64/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velkar::base64 {
namespace {

std::vector<std::uint8_t> as_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Base64, EncodesKnownVectors) {
  // The last two vectors put 62 and 63 in the 6-bit values, so "+" and "/" are both produced and
  // read back.
  const std::pair<std::string_view, std::string_view> cases[] = {{"", ""},
                                                                 {"f", "Zg=="},
                                                                 {"fo", "Zm8="},
                                                                 {"foo", "Zm9v"},
                                                                 {"foob", "Zm9vYg=="},
                                                                 {"fooba", "Zm9vYmE="},
                                                                 {"foobar", "Zm9vYmFy"},
                                                                 {"\xff\xfe\xfd", "//79"},
                                                                 {"\xfb\xff", "+/8="}};
  // Each vector is checked in both directions, so decode must accept exactly what encode writes.
  for (auto [plain, coded] : cases) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(encode(as_bytes(plain)), coded);
    auto decoded = decode(coded);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, as_bytes(plain));
  }
}

TEST(Base64, NeverBreaksLongLines) {
  const std::vector<std::uint8_t> bytes(1000, 0xab);
  const std::string text = encode(bytes);
  // 1000 bytes make 333 full groups plus one holding a single byte, so 334 groups of four give
  // 1336 characters with no separators.
  EXPECT_EQ(text.size(), 1336u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

// Each malformed shape and the error that wins for it.
TEST(Base64, RefusesMalformedTextWithTheFirstFault) {
  // Offsets count from 0 across the whole text: in "Zg==Zg==" the first "=" at offset 2 lies
  // before the last group, where only symbols are allowed.
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Bytes outside the alphabet, wherever they stand.
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm9v\r\nYmFy", "Invalid symbol 13, offset 4."},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {" Zm9v", "Invalid symbol 32, offset 0."},
      {"Zm9v ", "Invalid symbol 32, offset 4."},
      {"Zm9-", "Invalid symbol 45, offset 3."},
      {"Zm9_", "Invalid symbol 95, offset 3."},
      {"Zm9vYmFyZm9vYmFy-m9v", "Invalid symbol 45, offset 16."},
      {"Zm9vYmFyZm9vYmF\x80Zm9v", "Invalid symbol 128, offset 15."},
      {"Zg=\x01", "Invalid symbol 1, offset 3."},
      // "=" where a symbol is due.
      {"====", "Invalid symbol 61, offset 0."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Z=", "Invalid symbol 61, offset 1."},
      {"Zg=a", "Invalid symbol 61, offset 2."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zg===", "Invalid symbol 61, offset 2."},
      {"Zm8==", "Invalid symbol 61, offset 3."},
      {"Zm9v=", "Invalid symbol 61, offset 4."},
      // An earlier bad byte wins over a bad length or padding.
      {"Z-", "Invalid symbol 45, offset 1."},
      {"-Zm9v\n", "Invalid symbol 45, offset 0."},
      // Lengths no padding can explain.
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vYmFyZm9vYmFyZ", "Invalid input length: 17"},
      // Missing or short padding.
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zm9vZg", "Invalid padding"},
      // Padding wins over non-zero unused bits.
      {"Zh", "Invalid padding"},
      // Non-zero unused bits in the last symbol.
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm9vZh==", "Invalid last symbol 104, offset 5."},
      {"//==", "Invalid last symbol 47, offset 1."},
  };
  for (auto [text, error] : cases) {
    SCOPED_TRACE(text);
    auto decoded = decode(text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), error);
    auto secret = decode_secret(text);
    ASSERT_FALSE(secret.has_value());
    EXPECT_EQ(secret.error(), error);
  }
}

// Every length and every byte position through the fast and the slow loops.
TEST(Base64, RoundTripsEveryLengthAndFindsABadByteAnywhere) {
  // A fixed seed keeps the random bytes, and so any failure, repeatable.
  std::mt19937 random(7);
  for (std::size_t n = 0; n < 200; ++n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::string text = encode(bytes);
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    auto decoded = decode(text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_EQ(*decoded, bytes) << n;

    // Only bytes before the last group are broken: there the sole applicable rule is the symbol
    // check, so the error is always "." (46) at the changed offset; the empty text has none.
    const std::size_t last_group = text.size() < 4 ? 0 : text.size() - 4;
    for (std::size_t at = 0; at < last_group; ++at) {
      std::string broken = text;
      broken[at] = '.';
      auto refused = decode(broken);
      ASSERT_FALSE(refused.has_value());
      ASSERT_EQ(refused.error(), "Invalid symbol 46, offset " + std::to_string(at) + ".");
    }
  }
}

TEST(Base64, SecretVariantsAgreeWithThePlainOnes) {
  // The input mixes letters with the control bytes 1 and 2, which encode like any other byte.
  const auto bytes = as_bytes("sir qiymati \x01\x02");
  const secret::SecretBytes text = encode_secret(bytes);
  // view() exposes the encoded text, which must match the plain encoder byte for byte.
  EXPECT_EQ(text.view(), encode(bytes));
  auto decoded = decode_secret(text.view());
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(std::vector<std::uint8_t>(decoded->bytes().begin(), decoded->bytes().end()), bytes);
  // The empty text is accepted and yields an empty secret.
  auto empty = decode_secret("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace velkar::base64
