/*
 * Tests the origin rules through tables: building page addresses, matching our own pages with and
 * without a development origin, and deciding which addresses may load.
 */
#include "platform/shell/gtk/origin.h"

#include <gtest/gtest.h>

namespace velkar::shell::gtk {
namespace {

// A leading slash is dropped, and an absolute address passes through unchanged.
TEST(Origin, PageAddressesLiveOnOurScheme) {
  EXPECT_EQ(page_address("index.html"), "velkar://localhost/index.html");
  EXPECT_EQ(page_address("/index.html"), "velkar://localhost/index.html");
  EXPECT_EQ(page_address("http://localhost:1420/"), "http://localhost:1420/");
}

TEST(Origin, OwnPagesAreMatchedByWholeOrigin) {
  const std::optional<std::string_view> none;
  const std::optional<std::string_view> dev = "http://localhost:1420";
  const struct {
    std::string_view address;
    bool own;
    bool own_in_dev;
  } cases[] = {
      {"velkar://localhost/index.html", true, true},
      {"velkar://localhost", true, true},
      {"velkar://localhost?x", true, true},
      {"velkar://localhost.evil/index.html", false, false},
      {"velkar://other/index.html", false, false},
      {"https://localhost/index.html", false, false},
      {"http://localhost:1420/", false, true},
      {"http://localhost:14200/", false, false},
      {"file:///index.html", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  // SCOPED_TRACE names the failing address in the test output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_own_page(c.address, none), c.own);
    EXPECT_EQ(is_own_page(c.address, dev), c.own_in_dev);
  }
}

TEST(Origin, OnlyOurPagesOurBlobsAndBlankFramesMayLoad) {
  const struct {
    std::string_view address;
    bool allowed;
  } cases[] = {
      {"velkar://localhost/index.html", true},
      {"blob:velkar://localhost/4b9c1c8e-1a1e-4b43-9d4e-2f6f3a1c0d11", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"https://example.com/", false},
      {"blob:https://example.com/4b9c", false},
      {"data:text/html,<script>1</script>", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"http://localhost:1420/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(may_navigate(c.address, std::nullopt), c.allowed);
  }
}

}  // namespace
}  // namespace velkar::shell::gtk
