/*
 * Checks PageBuffer through the release hook from secret.h. The fixture points the hook at record,
 * which logs each released range's address and size and whether every byte was zero, so a test
 * sees both what was given back and that it was wiped. Residency is checked with mincore, and a
 * death test confirms that released pages can no longer be read.
 */
#include "platform/secret/page_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/secret/secret.h"

namespace velkar::secret {
namespace {

struct Released {
  const void* data;
  std::size_t size;
  bool all_zero;
};
std::vector<Released>* released = nullptr;

void record(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The hook runs before munmap, so the range is still mapped when it is read here.
  released->push_back({data, size, std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; })});
}

class PageBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    released = &seen;
    set_release_hook(record);
  }
  void TearDown() override {
    // Unset before seen is destroyed, so a later buffer cannot reach a dangling pointer.
    set_release_hook(nullptr);
    released = nullptr;
  }
  std::vector<Released> seen;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
};

TEST_F(PageBufferTest, StartsZeroAndKeepsContentWhenItGrows) {
  PageBuffer b(100);
  ASSERT_EQ(b.size(), 100u);
  EXPECT_TRUE(std::all_of(b.data(), b.data() + 100, [](std::uint8_t c) { return c == 0; }));
  std::memset(b.data(), 'x', 100);
  b.resize(3 * page + 5);
  ASSERT_EQ(b.size(), 3 * page + 5);
  EXPECT_TRUE(std::all_of(b.data(), b.data() + 100, [](std::uint8_t c) { return c == 'x'; }));
  EXPECT_TRUE(std::all_of(b.data() + 100, b.data() + b.size(), [](std::uint8_t c) { return c == 0; }));
  // Going from four pages to one goes through mremap, and byte 9 keeps its value.
  b.resize(10);
  EXPECT_EQ(b.size(), 10u);
  EXPECT_EQ(b.data()[9], 'x');
}

TEST_F(PageBufferTest, ReleasingTheFrontWipesWholePagesAndKeepsTheRest) {
  PageBuffer b(4 * page);
  std::memset(b.data(), 's', b.size());
  std::uint8_t* const start = b.data();

  b.release_front(page - 1);  // less than a page: nothing to give back yet
  EXPECT_TRUE(seen.empty());

  // 2*page+7 rounds down to 2*page: one release of the first two pages, already zero when the hook
  // sees them.
  b.release_front(2 * page + 7);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].data, start);
  EXPECT_EQ(seen[0].size, 2 * page);
  EXPECT_TRUE(seen[0].all_zero);
  EXPECT_EQ(b.data(), start);  // the rest keeps its address and content
  EXPECT_TRUE(std::all_of(start + 2 * page, start + 4 * page, [](std::uint8_t c) { return c == 's'; }));

  b.release_front(page);  // never backwards
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PageBufferTest, DestructionWipesWhatIsLeft) {
  const void* rest = nullptr;
  {
    PageBuffer b(3 * page);
    std::memset(b.data(), 's', b.size());
    b.release_front(page);
    rest = b.data() + page;
  }
  // Two releases: the front page, then the remaining two pages from free_all at the end of the
  // scope.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].data, rest);
  EXPECT_EQ(seen[1].size, 2 * page);
  EXPECT_TRUE(seen[1].all_zero);
}

TEST_F(PageBufferTest, MovingHandsOverTheOneMapping) {
  PageBuffer a(page);
  a.data()[0] = 7;
  PageBuffer b(std::move(a));
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(b.data()[0], 7);
  PageBuffer c(10);
  c = std::move(b);  // c's own buffer goes first, wiped
  // The move left a with no mapping, so only c's old buffer has been released so far.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].all_zero);
  EXPECT_EQ(c.data()[0], 7);
}

bool is_resident(const void* page_start, std::size_t page) {
  unsigned char v = 0;
  // mincore needs a page-aligned address; bit 0 of the single result byte marks the page resident.
  return ::mincore(const_cast<void*>(page_start), page, &v) == 0 && (v & 1) != 0;
}

TEST_F(PageBufferTest, RoomMadeOnTouchIsWipedWhereWrittenAndNeverMadeElsewhere) {
  PageBuffer b(64 * page, PageBuffer::Commit::on_touch);
  std::uint8_t* const start = b.data();
  EXPECT_FALSE(is_resident(start + 3 * page, page));
  std::memset(start + 3 * page, 's', page);
  std::memset(start + 40 * page, 's', 10);

  // Goes from 64 mapped pages to 41. scrub_touched over the dropped part finds only page 40
  // resident and wipes from 40*page+5 to the end of that page.
  b.resize(40 * page + 5);  // drops five written bytes and 23 pages that were never made
  EXPECT_TRUE(
      std::all_of(start + 40 * page + 5, start + 40 * page + 10, [](std::uint8_t c) { return c == 0; }));
  EXPECT_EQ(start[40 * page + 4], 's');

  b.release_front(4 * page);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].all_zero);
  EXPECT_FALSE(is_resident(start + 20 * page, page));  // wiping made none of the untouched pages
}

TEST(PageBufferDeathTest, ReleasedPagesAreReallyGone) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary
  // instead of forking the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Reading the first released page must end the process, which shows it was unmapped and not only
  // wiped.
  EXPECT_DEATH(
      {
        PageBuffer b(2 * page);
        b.release_front(page);
        volatile std::uint8_t* p = b.data();
        (void)p[0];
      },
      "");
}

}  // namespace
}  // namespace velkar::secret
