/*
 * Turns the shell's flat catalogue rows and one window grant into a lookup of allowed plugin
 * calls, then checks each call against it. index groups rows by manifest, Resolver expands the
 * grant's permission identifiers (following nested default sets) into pointers to catalogue
 * permissions, and PermissionAuthority::build folds those into granted keys, denials and
 * per-plugin URL scopes. check then tests a call's key, window label, page origin and, for
 * URL-scoped commands, its address.
 */
#include "platform/shell/context/permissions.h"

#include <algorithm>
#include <cctype>

namespace velkar::shell {
namespace {

struct Permission {
  std::vector<std::string_view> allows;
  std::vector<std::string_view> denies;
  std::vector<std::string_view> scope_allow;
  std::vector<std::string_view> scope_deny;
};

// default_set holds identifiers as written, either bare ("allow-title", same manifest) or
// qualified ("core:win:default").
struct Manifest {
  std::vector<std::string_view> default_set;
  std::map<std::string_view, Permission> permissions;
  std::vector<std::string_view> url_scoped;
};

using Catalogue = std::map<std::string_view, Manifest>;

// "core:app" → "app": the core manifests' plugins are named without their "core:" prefix.
std::string_view plugin_of(std::string_view manifest) {
  constexpr std::string_view kCore = "core:";
  return manifest.starts_with(kCore) ? manifest.substr(kCore.size()) : manifest;
}

// call_key("core:app", "version") gives "plugin:app|version", the same form as ShellCall::key.
std::string call_key(std::string_view manifest, std::string_view command) {
  std::string key = "plugin:";
  key += plugin_of(manifest);
  key += '|';
  key += command;
  return key;
}

Catalogue index(std::span<const CatalogueRow> rows) {
  Catalogue catalogue;
  for (const CatalogueRow& row : rows) {
    // operator[] creates the manifest on its first row of any kind, so a manifest with only
    // url_scoped_command rows is still known to the Resolver.
    Manifest& m = catalogue[row.manifest];
    switch (row.kind) {
      case CatalogueRowKind::default_member:
        m.default_set.push_back(row.value);
        break;
      case CatalogueRowKind::defines:
        // Creates an empty permission so it can be granted even though it allows, denies and
        // scopes nothing.
        m.permissions[row.permission];
        break;
      case CatalogueRowKind::allows_command:
        m.permissions[row.permission].allows.push_back(row.value);
        break;
      case CatalogueRowKind::denies_command:
        m.permissions[row.permission].denies.push_back(row.value);
        break;
      case CatalogueRowKind::scope_allow_url:
        m.permissions[row.permission].scope_allow.push_back(row.value);
        break;
      case CatalogueRowKind::scope_deny_url:
        m.permissions[row.permission].scope_deny.push_back(row.value);
        break;
      case CatalogueRowKind::url_scoped_command:
        m.url_scoped.push_back(row.value);
        break;
    }
  }
  return catalogue;
}

// permission points into a node of the Catalogue map, so it stays valid only as long as that
// Catalogue lives.
struct Granted {
  std::string_view manifest;
  const Permission* permission;
};

// Expands one permission identifier of `manifest` ("allow-open", "default", or another manifest's
// "core:app:default") into the permissions it stands for.
class Resolver {
 public:
  explicit Resolver(const Catalogue& catalogue) : catalogue_(catalogue) {}

  // Splits at the last colon: "core:app:default" names permission "default" of manifest
  // "core:app", and "dialog:allow-open" names "allow-open" of "dialog".
  std::expected<void, std::string> qualified(std::string_view id) {
    const std::size_t colon = id.rfind(':');
    if (colon == std::string_view::npos) {
      return std::unexpected("permission \"" + std::string(id) + "\" names no manifest");
    }
    return expand(id.substr(0, colon), id.substr(colon + 1));
  }

  // Moves the gathered list out to the caller; a permission reached along two paths appears in it
  // twice.
  std::vector<Granted> take() { return std::move(granted_); }

 private:
  std::expected<void, std::string> expand(std::string_view manifest, std::string_view permission) {
    const std::string id = std::string(manifest) + ":" + std::string(permission);
    const auto m = catalogue_.find(manifest);
    if (m == catalogue_.end())
      return std::unexpected("unknown permission manifest \"" + std::string(manifest) + "\"");
    if (permission == "default") {
      // stack_ holds the "manifest:default" ids being expanded right now, so a default set that
      // lists itself, like "loop:default", is found here on the second visit and refused instead
      // of recursing forever.
      if (std::find(stack_.begin(), stack_.end(), id) != stack_.end()) {
        return std::unexpected("default set of \"" + std::string(manifest) + "\" refers back to itself");
      }
      stack_.push_back(id);
      for (std::string_view member : m->second.default_set) {
        // A bare member refers to its own manifest; a member with a colon is resolved as a
        // qualified id, which may be another manifest's default set.
        auto done = member.find(':') == std::string_view::npos ? expand(manifest, member) : qualified(member);
        if (!done) return done;
      }
      stack_.pop_back();
      return {};
    }
    const auto p = m->second.permissions.find(permission);
    if (p == m->second.permissions.end()) return std::unexpected("unknown permission \"" + id + "\"");
    // m->first is the catalogue's own key, so Granted::manifest outlives the local id built above.
    granted_.push_back({m->first, &p->second});
    return {};
  }

  const Catalogue& catalogue_;
  std::vector<std::string> stack_;
  std::vector<Granted> granted_;
};

// The scheme of a URL compares without regard to case ("HTTPS:" is "https:"); the rest exactly.
std::string with_lower_scheme(std::string_view url) {
  std::string out(url);
  const std::size_t colon = out.find(':');
  if (colon == std::string::npos) return out;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return out;  // no scheme
    out[i] = static_cast<char>(std::tolower(c));
  }
  return out;
}

// An empty pattern list matches nothing, which check relies on to refuse every URL when no allow
// pattern was granted.
bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, text); });
}

}  // namespace

// Greedy matching with one backtrack point: on a mismatch after a "*", that star takes one more
// byte and matching restarts. Trace "a*c" on "abc": "a" matches; "*" sets star=2, resume=1; "c"
// fails against "b", so p=2, t=2; "c" matches; the pattern is used up, so the result is true.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;  // position after the last "*" seen
  std::size_t resume = 0;                     // where the text resumes when that "*" takes one more byte
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<PermissionAuthority, std::string> PermissionAuthority::build(
    std::span<const CatalogueRow> catalogue, const GrantData& grant) {
  const Catalogue indexed = index(catalogue);
  Resolver resolver(indexed);
  for (std::string_view id : grant.permissions) {
    auto done = resolver.qualified(id);
    if (!done) return std::unexpected("grant \"" + std::string(grant.identifier) + "\": " + done.error());
  }

  PermissionAuthority authority;
  std::set<std::string> denied;
  for (const Granted& g : resolver.take()) {
    for (std::string_view command : g.permission->allows) {
      // Every allowed command takes the grant's window patterns and local flag, so a command
      // allowed by several permissions ends with the same values.
      ResolvedCommand& r = authority.granted_[call_key(g.manifest, command)];
      r.window_patterns.assign(grant.windows.begin(), grant.windows.end());
      r.local_only = grant.local;
    }
    // Denials are gathered and applied only after all allows, so their place in the grant does not
    // matter.
    for (std::string_view command : g.permission->denies) denied.insert(call_key(g.manifest, command));
    // Only granted permissions contribute URL scope, and patterns from several permissions join
    // the plugin's single allow and deny lists.
    if (!g.permission->scope_allow.empty() || !g.permission->scope_deny.empty()) {
      UrlScope& scope = authority.url_scopes_[std::string(plugin_of(g.manifest))];
      scope.allow.insert(scope.allow.end(), g.permission->scope_allow.begin(),
                         g.permission->scope_allow.end());
      scope.deny.insert(scope.deny.end(), g.permission->scope_deny.begin(), g.permission->scope_deny.end());
    }
  }
  // A denial wins over any grant of the same command.
  for (const std::string& key : denied) authority.granted_.erase(key);
  // URL-scoped commands come from every manifest in the catalogue, granted or not, so a scoped
  // command is never passed without a URL check.
  for (const auto& [manifest, m] : indexed) {
    for (std::string_view command : m.url_scoped) authority.url_scoped_.insert(call_key(manifest, command));
  }
  return authority;
}

std::expected<void, std::string> PermissionAuthority::check(const ShellCall& call) const {
  const std::string key(call.key);
  if (!call.key.starts_with("plugin:")) return std::unexpected(key + " is not a plugin call");
  const std::string refused = key + " not allowed on window \"" + std::string(call.window_label) + "\"";
  const auto found = granted_.find(call.key);
  if (found == granted_.end() || !any_match(found->second.window_patterns, call.window_label)) {
    return std::unexpected(refused);
  }
  // The origin test follows the window test, so a remote page calling open_url is refused for its
  // origin before its URL is looked at.
  if (found->second.local_only && !call.local_page) {
    return std::unexpected(key + " not allowed from a page other than the application's own");
  }
  if (url_scoped_.contains(call.key)) {
    if (!call.url) return std::unexpected(key + " needs a URL");
    // Matching uses the URL with its scheme lowered, while the refusal quotes the URL as the page
    // sent it.
    const std::string url = with_lower_scheme(*call.url);
    // Skips the 7 characters of "plugin:" and stops at "|": "plugin:opener|open_url" gives
    // "opener".
    const std::string_view plugin = call.key.substr(7, call.key.find('|') - 7);
    const UrlScope scope = url_scope(plugin);
    // A deny match refuses even an allowed URL.
    if (any_match(scope.deny, url) || !any_match(scope.allow, url)) {
      return std::unexpected(key + " not allowed for URL \"" + std::string(*call.url) + "\"");
    }
  }
  return {};
}

std::vector<std::string> PermissionAuthority::granted_keys() const {
  std::vector<std::string> keys;
  keys.reserve(granted_.size());
  // granted_ is an ordered map, so the keys come out sorted.
  for (const auto& [key, resolved] : granted_) keys.push_back(key);
  return keys;
}

UrlScope PermissionAuthority::url_scope(std::string_view plugin) const {
  const auto found = url_scopes_.find(plugin);
  return found == url_scopes_.end() ? UrlScope{} : found->second;
}

}  // namespace velkar::shell
