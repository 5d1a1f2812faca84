// The settings reach the allocator that serves the program.
#include <gtest/gtest.h>
#include <jemalloc/jemalloc.h>

#include <cstdlib>
#include <string_view>

namespace {

TEST(HeapSettings, JemallocServesTheProgramWithTransparentHugePages) {
  const char* thp = nullptr;
  std::size_t size = sizeof thp;
  ASSERT_EQ(mallctl("opt.thp", &thp, &size, nullptr, 0), 0);
  EXPECT_EQ(std::string_view(thp), "always");

  // malloc itself is jemalloc's: what it hands out is known to jemalloc's own bookkeeping.
  void* p = std::malloc(100);
  EXPECT_GE(sallocx(p, 0), 100u);
  std::free(p);
}

}  // namespace
