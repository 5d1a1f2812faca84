/*
 * Checks the built-in context against the expected configuration values, the bundle icon files in
 * the source tree, the embedded page and grant, and the decoded window icon, then tries both
 * parsers on good and bad input. Fixture tests share one context built on first use; the thread
 * test builds its own through ContextJob. Paths and build switches come from VELKAR_TEST_* macros,
 * so the expectations follow however the test build is configured. One test reads PNG headers
 * directly, and another runs an external image converter through popen.
 */
#include "platform/shell/context/app_context.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

namespace velkar::shell {
namespace {

class ContextTest : public ::testing::Test {
 protected:
  // A function-local static, so the context is built once, on the first call, and every fixture
  // test reads the same object.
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

TEST_F(ContextTest, BuildBundleAndSecuritySettings) {
  const AppConfig& c = context().config;
  // Compared with the test build's own copy of the page-directory setting, so the test holds for
  // the placeholder page and for a built page alike.
  EXPECT_EQ(c.build.page_dir, std::filesystem::path(VELKAR_TEST_PAGE_DIR_FROM_CONFIG));
  EXPECT_EQ(c.build.dev_url.text, "http://localhost:1420/");
  EXPECT_EQ(c.build.dev_url.scheme, "http");
  EXPECT_EQ(c.build.dev_url.host, "localhost");
  EXPECT_EQ(c.build.dev_url.port, 1420);
  EXPECT_EQ(c.build.dev_url.path, "/");
  EXPECT_EQ(c.build.use_dev_server, VELKAR_TEST_DEV_SERVER != 0);
  EXPECT_EQ(c.bundle.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(c.security.content_security_policy.has_value());
}

// Every bundle icon the configuration names is in the source tree, at the size its name promises.
TEST_F(ContextTest, BundleIconsExist) {
  const std::filesystem::path root = VELKAR_TEST_SOURCE_DIR;
  // The "@2x" file is the 128-pixel icon at double density, so its stored side is 256.
  const std::pair<std::string_view, int> png_sides[] = {
      {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const std::string& icon : context().config.bundle.icons) {
    SCOPED_TRACE(icon);
    EXPECT_TRUE(std::filesystem::is_regular_file(root / icon));
  }
  for (auto [name, side] : png_sides) {
    SCOPED_TRACE(name);
    std::ifstream in(root / name, std::ios::binary);
    // 26 bytes reach through the PNG header: the 8-byte signature, the IHDR chunk's 4-byte length
    // and 4-byte type, then width at offset 16, height at 20, bit depth at 24 and colour type at
    // 25.
    std::array<unsigned char, 26> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    // A short file leaves the stream failed, so the checks below never read zero-filled bytes as
    // header data.
    ASSERT_TRUE(in);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(head.data()), 8), "\x89PNG\r\n\x1a\n");
    // Big-endian, as PNG stores it: bytes 00 00 00 20 give 32.
    const auto be32 = [&](int at) {
      return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    EXPECT_EQ(be32(16), side);
    EXPECT_EQ(be32(20), side);
    EXPECT_EQ(head[24], 8) << "bit depth";
    EXPECT_EQ(head[25], 6) << "RGBA";
  }
  // Only the four-byte magic of the icns file is checked; the .ico file is only checked for
  // existence above.
  std::ifstream icns(root / "icons/icon.icns", std::ios::binary);
  std::array<char, 4> magic{};
  icns.read(magic.data(), magic.size());
  EXPECT_EQ(std::string_view(magic.data(), magic.size()), "icns");
}

TEST_F(ContextTest, CarriesThePageAndTheGrant) {
  const AppContext& c = context();
  EXPECT_TRUE(c.assets.lookup("/index.html").has_value());
  // A call to plugin:dialog|open from the main window passes the grant, while
  // plugin:opener|open_path is refused.
  EXPECT_TRUE(c.permissions.check({"main", true, "plugin:dialog|open", {}}).has_value());
  EXPECT_FALSE(c.permissions.check({"main", true, "plugin:opener|open_path", {}}).has_value());
}

// The icon is compared with icons/32x32.png decoded again, so a stale or misread build step shows.
TEST_F(ContextTest, DefaultIconIsThe32PixelPngAsRgba) {
  const Icon& icon = context().default_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // The converter writes raw 8-bit RGBA to standard output, so its bytes compare directly with the
  // embedded span.
  const std::string command = "convert '" VELKAR_TEST_ICON_PNG "' -depth 8 rgba:-";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  // One byte larger than the icon, so a decoder producing extra bytes fails the 4096 count instead
  // of passing silently.
  std::array<std::uint8_t, 4097> decoded{};
  ASSERT_EQ(std::fread(decoded.data(), 1, decoded.size(), pipe.get()), 4096u);
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), decoded.begin()));
  EXPECT_EQ(icon.rgba[3], 0) << "top-left corner is transparent";
  // Offset (16 * 32 + 16) * 4 + 3 = 2115 is the alpha byte of the pixel at row 16, column 16.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255) << "the middle is opaque";
}

TEST(ContextThread, BodyLeavesTheContextInTheJob) {
  ContextJob job{embedded_assets()};
  // Before the body runs, the job still holds its default "did not run" error.
  EXPECT_FALSE(job.result.has_value());
  generated_context_thread_body(job);
  ASSERT_TRUE(job.result.has_value()) << job.result.error();
  EXPECT_EQ(job.result->main_window().label, "main");
}

TEST(ParseSemver, AcceptsVersionsAndRefusesTheRest) {
  EXPECT_EQ(parse_semver("0.1.0"), (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(parse_semver("12.0.345-rc.1+build.7"), (SemVer{12, 0, 345, "rc.1", "build.7"}));
  // Each input is refused by a different check: "" and "0.1" lack the second dot, "01.1.0" has a
  // leading zero, "0.1.x" is not a number, " 0.1.0" starts with a space, "0.1.0-" has an empty
  // pre-release, and "-1.0.0" takes "1.0.0" as its pre-release and leaves an empty core.
  for (std::string_view bad :
       {"", "0.1", "0.1.0.0", "01.1.0", "0.1.x", "-1.0.0", " 0.1.0", "0.1.0-", "0..1"}) {
    SCOPED_TRACE(bad);
    const auto v = parse_semver(bad);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), "not a semantic version: " + std::string(bad));
  }
}

TEST(ParseAbsoluteUrl, SplitsTheParts) {
  // The scheme is lower-cased, https defaults to port 443, and the query stays in the path.
  const auto u = parse_absolute_url("HTTPS://example.org/a/b?c");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "example.org");
  EXPECT_EQ(u->port, 443);
  EXPECT_EQ(u->path, "/a/b?c");
  // With no '/' after the host, the path becomes "/".
  EXPECT_EQ(parse_absolute_url("http://localhost")->path, "/");
  // Each input trips one check: no "://", an empty host, port 0, a port over 65535, an '@' in the
  // authority, and a space in the scheme.
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"localhost:1420", "not an absolute URL (no scheme): localhost:1420"},
      {"http:///x", "not an absolute URL (no host): http:///x"},
      {"http://h:0/", "not an absolute URL (port): http://h:0/"},
      {"http://h:70000/", "not an absolute URL (port): http://h:70000/"},
      {"http://u@h/", "not an absolute URL (user information): http://u@h/"},
      {"ht tp://h/", "not an absolute URL (scheme): ht tp://h/"},
  };
  for (auto [text, error] : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_absolute_url(text).error(), error);
  }
}

}  // namespace
}  // namespace velkar::shell
