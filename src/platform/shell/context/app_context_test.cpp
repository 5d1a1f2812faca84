#include "platform/shell/context/app_context.h"

#include <gtest/gtest.h>

namespace velkar::shell {
namespace {

class ContextTest : public ::testing::Test {
 protected:
  static const AppContext& context() {
    static const AppContext built = [] {
      auto c = build_generated_context(embedded_assets());
      EXPECT_TRUE(c.has_value()) << c.error();
      return std::move(*c);
    }();
    return built;
  }
};

TEST_F(ContextTest, IdentityAndPackage) {
  const AppContext& c = context();
  EXPECT_EQ(c.config.identity.product_name, "Velkar");
  EXPECT_EQ(c.config.identity.version, "0.1.0");
  EXPECT_EQ(c.config.identity.identifier, "com.dastrel.velkar");
  EXPECT_EQ(c.package.name, "Velkar");
  EXPECT_EQ(c.package.version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(c.package.description, "Velkar \xE2\x80\x94 lokal sirlar (secrets) metadata kokpiti");
  EXPECT_EQ(c.package.package_name, "velkar");
  EXPECT_FALSE(c.package.authors.empty());
}

TEST_F(ContextTest, OneMainWindow) {
  const AppContext& c = context();
  ASSERT_EQ(c.config.windows.size(), 1u);
  const WindowConfig& w = c.main_window();
  EXPECT_EQ(w.label, "main");
  // The em dash byte for byte (U+2014 is E2 80 94), the same text as the page's own title.
  EXPECT_EQ(w.title, "Velkar \xE2\x80\x94 sirlar kokpiti");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.size.width, 1180);
  EXPECT_EQ(w.size.height, 800);
  EXPECT_EQ(w.min_size.width, 720);
  EXPECT_EQ(w.min_size.height, 520);
  EXPECT_FALSE(w.max_size.has_value());
  EXPECT_TRUE(w.center);
}

}  // namespace
}  // namespace velkar::shell
