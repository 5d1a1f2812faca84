#pragma once
// Which shell calls ("plugin:<plugin>|<command>") a page may make. The data comes from two sources, both read
// when the program is built into constant tables: the shell's own catalogue of the calls it implements
// (src/platform/shell/context/permissions/*.json) and the grant of the window "main"
// (config/capabilities/default.json). The grant is resolved against the catalogue once, when the application
// context is built; every plugin call of the page is then checked here. The application's own commands carry
// no "plugin:" prefix and never come here: the shell hands them to the router.

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkar::shell {

// One row of the shell's catalogue. A manifest ("core", "core:app", "dialog", "opener") has a default set and
// permissions by identifier; a permission allows or denies commands of its manifest's plugin and may carry
// URL scope entries (glob patterns, "*" matches any run of characters).
enum class CatalogueRowKind {
  default_member,  // manifest's default set holds `value` ("allow-open" or another manifest's
                   // "core:app:default")
  defines,         // the permission exists (value unused)
  allows_command,  // the permission allows command `value`
  denies_command,  // the permission denies command `value`
  scope_allow_url,
  scope_deny_url,
  url_scoped_command,  // command `value` of the manifest's plugin is checked against the URL scope
};

struct CatalogueRow {
  std::string_view manifest;
  std::string_view permission;  // empty for default_member and url_scoped_command rows
  CatalogueRowKind kind;
  std::string_view value;
};

// The grant of one set of windows, as written in the source tree.
struct GrantData {
  std::string_view identifier;
  std::span<const std::string_view> windows;      // label patterns
  bool local = true;                              // only our own page; remote pages get nothing
  std::span<const std::string_view> permissions;  // "core:default", "dialog:allow-open", …
};

// The constant tables the build makes from the files above.
[[nodiscard]] std::span<const CatalogueRow> shell_catalogue();
[[nodiscard]] GrantData main_window_grant();

// One plugin call as the shell sees it.
struct ShellCall {
  std::string_view window_label;  // label of the calling window
  bool local_page = false;  // the calling page is our own (asset scheme, or the dev server in dev builds)
  std::string_view key;     // "plugin:dialog|open"
  std::optional<std::string_view> url;  // the address, for a URL-scoped command such as opener's open_url
};

// A granted command after resolution: the window patterns and origin it is allowed from, and its scope.
struct ResolvedCommand {
  std::vector<std::string> window_patterns;
  bool local_only = true;
};

struct UrlScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

class PermissionAuthority {
 public:
  // Resolves `grant` against `catalogue`. Fails with a text naming the first unknown manifest or permission,
  // or a default set that refers back to itself.
  [[nodiscard]] static std::expected<PermissionAuthority, std::string> build(
      std::span<const CatalogueRow> catalogue, const GrantData& grant);

  // Allowed, or the text that rejects the page's promise, e.g.
  //   plugin:opener|open_path not allowed on window "main"
  //   plugin:dialog|open not allowed from a page other than the application's own
  //   plugin:opener|open_url not allowed for URL "file:///etc/passwd"
  [[nodiscard]] std::expected<void, std::string> check(const ShellCall& call) const;

  // Every granted key, sorted: for tests and diagnostics.
  [[nodiscard]] std::vector<std::string> granted_keys() const;

  // The URL scope of a plugin ("opener"); empty when it has none.
  [[nodiscard]] UrlScope url_scope(std::string_view plugin) const;

 private:
  std::map<std::string, ResolvedCommand, std::less<>> granted_;
  std::map<std::string, UrlScope, std::less<>> url_scopes_;  // by plugin
  std::set<std::string, std::less<>> url_scoped_;            // keys whose call must carry an allowed URL
};

// Glob match with "*" (any run, also empty) and "?" (one byte); everything else compares exactly.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace velkar::shell
