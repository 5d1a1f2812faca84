#pragma once
// The application context: the one immutable record of the program's built-in configuration, page files,
// default window icon, package information and window permissions. It is built once at start-up, on a thread
// of its own, and handed to the shell, which creates the window from it, serves the page from it and checks
// the page's plugin calls against it. Nothing here knows a toolkit: another web-view backend uses it as is.
//
// Page side, for every backend: the shell's page script offers
//   window.__VELKAR__.invoke(name, args) -> Promise
// which resolves with the command's JSON reply and rejects with its error text; plugin calls use the name
// "plugin:<plugin>|<command>" and pass PermissionAuthority::check first.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/context/asset_table.h"
#include "platform/shell/context/permissions.h"

namespace velkar::shell {

struct Identity {
  std::string product_name;  // "Velkar"
  std::string version;       // "0.1.0"
  std::string identifier;    // "com.dastrel.velkar": also the per-user configuration folder's name
};

struct WindowSize {
  int width = 0;
  int height = 0;
};

struct WindowConfig {
  std::string label;                   // "main"
  std::string title;                   // "Velkar — sirlar kokpiti" (U+2014)
  std::string url;                     // "index.html", served from the asset table
  WindowSize size;                     // 1180 x 800
  WindowSize min_size;                 // 720 x 520
  std::optional<WindowSize> max_size;  // none
  bool center = true;
};

// An absolute URL split into its parts; only what the development address needs.
struct Url {
  std::string scheme;  // lower case, "http"
  std::string host;    // "localhost"
  std::uint16_t port = 0;
  std::string path;  // "/"
  std::string text;  // the URL as written, "http://localhost:1420/"
};

// Parses an absolute "scheme://host[:port]/path" URL; the port defaults to 80 for http and 443 for https.
[[nodiscard]] std::expected<Url, std::string> parse_absolute_url(std::string_view text);

struct BuildConfig {
  // The page directory built into the asset table (CMake's VELKAR_PAGE_DIR), relative to config/:
  // "../ui/placeholder" for the stand-in page, "../dist" once the page's own build fills that folder.
  std::filesystem::path page_dir;
  Url dev_url;  // "http://localhost:1420/"
  // True only in a build configured with VELKAR_DEV_SERVER=ON: then the window loads dev_url instead of the
  // asset table. A release build never contacts the development server.
  bool use_dev_server = false;
};

struct BundleConfig {
  std::vector<std::string> icons;  // "icons/32x32.png", …, "icons/icon.ico", in this order
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;  // none: the shell adds no policy to any page
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;  // exactly one, "main"
  BuildConfig build;
  BundleConfig bundle;
  SecurityConfig security;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // after "-", empty when none
  std::string build;        // after "+", empty when none
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]" (no leading zeros, no sign, no spaces).
[[nodiscard]] std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;          // "Velkar"
  SemVer version;            // 0.1.0
  std::string description;   // "Velkar — lokal sirlar (secrets) metadata kokpiti"
  std::string package_name;  // "velkar"
  std::string authors;
};

// 8-bit RGBA, row by row from the top, width * height * 4 bytes of constant program data.
struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  AppConfig config;
  AssetTable assets;
  Icon default_icon;  // 32 x 32, 4,096 bytes, made from icons/32x32.png when the program is built
  PackageInfo package;
  PermissionAuthority permissions;

  [[nodiscard]] const WindowConfig& main_window() const { return config.windows.front(); }
};

// The page built into this program (defined by the generated page library `velkar_shell_page`).
[[nodiscard]] AssetDescriptor embedded_assets();

// Assembles the context from the program's constants around `assets`. Reads no file and no environment;
// fails only if a built-in literal does not parse or the grant does not resolve.
[[nodiscard]] std::expected<AppContext, std::string> build_generated_context(AssetDescriptor assets);

// The work of the context thread, which start-up runs with an 8 MiB stack and joins before building the
// application. The thread's entry (pthread or Win32) passes a ContextJob and takes `result` after the join.
struct ContextJob {
  AssetDescriptor assets;
  std::expected<AppContext, std::string> result = std::unexpected(std::string("context thread did not run"));
};
void generated_context_thread_body(ContextJob& job) noexcept;

}  // namespace velkar::shell
