/*
 * Assembles the program's single application context from compile-time constants: the window,
 * build, bundle and security settings, the package record, the permission authority and the
 * embedded icon. Two small parsers turn the version text into a SemVer and the development address
 * into a Url. build_generated_context runs both on its own literals, then the permission builder,
 * and passes the first failure's text out unchanged. The thread body stores that outcome in a
 * ContextJob, replacing the job's initial error.
 */
#include "platform/shell/context/app_context.h"

#include <charconv>

namespace velkar::shell {

// Defined by the build from icons/32x32.png (see CMakeLists.txt).
std::span<const std::uint8_t> default_icon_rgba();

namespace {

// The built-in configuration, each value once.
constexpr std::string_view kProductName = "Velkar";
constexpr std::string_view kVersion = "0.1.0";
constexpr std::string_view kIdentifier = "com.dastrel.velkar";
constexpr std::string_view kWindowTitle = "Velkar \u2014 sirlar kokpiti";
constexpr std::string_view kDevUrl = "http://localhost:1420/";
constexpr std::string_view kDescription = "Velkar \u2014 lokal sirlar (secrets) metadata kokpiti";
constexpr std::string_view kPackageName = "velkar";
constexpr std::string_view kAuthors = "dastrel";
constexpr int kIconSide = 32;

constexpr std::string_view kBundleIcons[] = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                             "icons/icon.icns", "icons/icon.ico"};

#ifndef VELKAR_PAGE_DIR_FROM_CONFIG
// Used only when the build defines neither macro: the page comes from the page's own build output
// folder and the development server stays off.
#define VELKAR_PAGE_DIR_FROM_CONFIG "../dist"
#endif
#ifndef VELKAR_USE_DEV_SERVER
#define VELKAR_USE_DEV_SERVER 0
#endif

// Accepts only plain decimal digits. Empty text and leading zeros fail ("0" passes, "01" does
// not), from_chars refuses a sign or a space, a value past 64 bits reports an error, and the end
// check fails on trailing characters, so patch text "0.0" stops at the '.'.
bool parse_number(std::string_view text, std::uint64_t& value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Accepts a dot-separated list of non-empty runs of ASCII letters, digits and '-': "rc.1" passes,
// while "", ".rc", "rc." and "rc..1" fail.
bool is_identifier_text(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return !text.starts_with('.') && !text.ends_with('.') && text.find("..") == std::string_view::npos;
}

}  // namespace

std::expected<Url, std::string> parse_absolute_url(std::string_view text) {
  // Every error message carries the whole input, which the tests compare exactly.
  const auto bad = [&](std::string_view why) {
    return std::unexpected("not an absolute URL (" + std::string(why) + "): " + std::string(text));
  };
  const std::size_t sep = text.find("://");
  // sep == 0 catches text that starts with "://", an empty scheme.
  if (sep == std::string_view::npos || sep == 0) return bad("no scheme");
  Url url;
  url.text = std::string(text);
  for (char c : text.substr(0, sep)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return bad("scheme");
    // The scheme is lower-cased in ASCII, so "HTTPS" still gets port 443 below.
    url.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  std::string_view rest = text.substr(sep + 3);
  const std::size_t slash = rest.find('/');
  // The authority runs to the first '/' after the scheme. Without one, the whole rest is host and
  // port and the path becomes "/". A query stays inside the path.
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (authority.find('@') != std::string_view::npos) return bad("user information");
  // The last ':' starts the port. Port text "1420" gives 1420, while an empty, zero, leading-zero
  // or over-65535 port is refused. Without a colon the scheme's default applies, and schemes other
  // than http and https get 0.
  const std::size_t colon = authority.rfind(':');
  std::uint64_t port = url.scheme == "https" ? 443 : url.scheme == "http" ? 80 : 0;
  if (colon != std::string_view::npos) {
    if (!parse_number(authority.substr(colon + 1), port) || port == 0 || port > 65535) return bad("port");
    authority = authority.substr(0, colon);
  }
  // Checked after the port is cut off, so an authority of only ":80" also counts as having no
  // host.
  if (authority.empty()) return bad("no host");
  url.host = std::string(authority);
  url.port = static_cast<std::uint16_t>(port);
  return url;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  const auto bad = [&] { return std::unexpected("not a semantic version: " + std::string(text)); };
  SemVer v;
  std::string_view core = text;
  // Build metadata is split off first, so a '-' inside it stays part of it; then the first '-' in
  // the rest starts the pre-release. An empty suffix, as in "0.1.0-", fails the identifier check.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!is_identifier_text(v.build)) return bad();
    core = core.substr(0, plus);
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    if (!is_identifier_text(v.pre_release)) return bad();
    core = core.substr(0, dash);
  }
  const std::size_t d1 = core.find('.');
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return bad();
  if (!parse_number(core.substr(0, d1), v.major) ||
      !parse_number(core.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(core.substr(d2 + 1), v.patch)) {
    return bad();
  }
  return v;
}

std::expected<AppContext, std::string> build_generated_context(AssetDescriptor assets) {
  AppConfig config;
  config.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};

  WindowConfig main;
  main.label = "main";
  main.title = std::string(kWindowTitle);
  main.url = "index.html";
  main.size = {1180, 800};
  main.min_size = {720, 520};
  main.center = true;
  config.windows.push_back(std::move(main));

  // The development address is parsed even when the dev server is off, so a bad literal fails
  // every build of the context.
  auto dev_url = parse_absolute_url(kDevUrl);
  if (!dev_url) return std::unexpected(dev_url.error());
  config.build = {VELKAR_PAGE_DIR_FROM_CONFIG, std::move(*dev_url), VELKAR_USE_DEV_SERVER != 0};
  config.bundle.icons.assign(std::begin(kBundleIcons), std::end(kBundleIcons));
  config.security.content_security_policy = std::nullopt;

  auto version = parse_semver(kVersion);
  if (!version) return std::unexpected(version.error());
  PackageInfo package{std::string(kProductName), std::move(*version), std::string(kDescription),
                      std::string(kPackageName), std::string(kAuthors)};

  // Any error text from the permission builder becomes the context's error.
  auto permissions = PermissionAuthority::build(shell_catalogue(), main_window_grant());
  if (!permissions) return std::unexpected(permissions.error());

  // The icon holds the span default_icon_rgba returns; a span owns nothing, so the pixel bytes
  // stay in program data.
  const Icon icon{kIconSide, kIconSide, default_icon_rgba()};
  // AssetTable's constructor asserts that the descriptor's entries are sorted by key.
  return AppContext{std::move(config), AssetTable(assets), icon, std::move(package), std::move(*permissions)};
}

// Overwrites the job's default error with whatever the build returns, success or failure.
void generated_context_thread_body(ContextJob& job) noexcept {
  // Memory exhaustion here ends the process, as anywhere else in it.
  job.result = build_generated_context(job.assets);
}

}  // namespace velkar::shell
