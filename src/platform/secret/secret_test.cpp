#include "platform/secret/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velkar::secret {
namespace {

// What the release hook saw: for each freed block, its size and whether every byte was zero.
struct Released {
  std::size_t size;
  bool all_zero;
};
std::vector<Released>* released = nullptr;

void record(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  released->push_back({size, std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; })});
}

class SecretWipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    released = &seen;
    set_release_hook(record);
  }
  void TearDown() override {
    set_release_hook(nullptr);
    released = nullptr;
  }
  [[nodiscard]] bool every_release_was_zero() const {
    return std::all_of(seen.begin(), seen.end(), [](const Released& r) { return r.all_zero; });
  }
  std::vector<Released> seen;
};

TEST_F(SecretWipeTest, DestructionWipesShortAndLongTexts) {
  for (std::string_view text :
       {std::string_view("pw"), std::string_view("a master password well past sixteen")}) {
    SCOPED_TRACE(text);
    seen.clear();
    { SecretText secret(text); }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_GE(seen[0].size, text.size());
    EXPECT_TRUE(seen[0].all_zero);
  }
}

TEST_F(SecretWipeTest, MoveAndReassignmentWipeWhatTheyDrop) {
  {
    SecretText first("first secret");
    SecretText second("second secret");
    second = std::move(first);  // second's old bytes are released here
    EXPECT_EQ(second.view(), "first secret");
    ASSERT_EQ(seen.size(), 1u);
    SecretText third(std::move(second));  // a move hands the buffer over: nothing is freed
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(third.view(), "first secret");
  }
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(every_release_was_zero());
}

TEST_F(SecretWipeTest, GrowingStorageWipesEveryOldBuffer) {
  {
    SecretBytes bytes;
    const std::uint8_t chunk[7] = {1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 200; ++i) bytes.append(chunk);
    EXPECT_EQ(bytes.size(), 1400u);
  }
  EXPECT_GT(seen.size(), 3u);  // several reallocations and the final buffer
  EXPECT_TRUE(every_release_was_zero());
}

TEST_F(SecretWipeTest, ClearAndCloneAreWiped) {
  SecretText original("clone me");
  {
    SecretText copy = original.clone();
    EXPECT_EQ(copy, original);
  }
  original.clear();
  EXPECT_TRUE(original.empty());
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(every_release_was_zero());
}

TEST(SecretText, TakeWipesThePlainStringInlineBufferToo) {
  for (std::string source : {std::string("short"), std::string(100, 'x')}) {
    SCOPED_TRACE(source.size());
    std::string plain = source;
    const char* buffer = plain.data();
    const std::size_t capacity = plain.capacity();
    SecretText secret = SecretText::take(plain);
    EXPECT_EQ(secret.view(), source);
    EXPECT_TRUE(plain.empty());
    // The string still owns its buffer (inline or heap): every byte of it is zero now.
    EXPECT_EQ(plain.data(), buffer);
    EXPECT_TRUE(std::all_of(buffer, buffer + capacity, [](char c) { return c == 0; }));
  }
}

}  // namespace
}  // namespace velkar::secret
