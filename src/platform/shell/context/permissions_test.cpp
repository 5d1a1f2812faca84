/*
 * Tests the permission authority two ways: against the shipped catalogue and main-window grant,
 * checking the resolved keys, the opener URL scope and a table of allowed and refused calls; and
 * against a small hand-written catalogue that isolates nested default sets, denials, window globs,
 * URL scopes and build errors. glob_match is tested on its own at the end. Refusals are compared
 * as full texts, so any change to a message in check or build shows up here.
 */
#include "platform/shell/context/permissions.h"

#include <gtest/gtest.h>

namespace velkar::shell {
namespace {

using Kind = CatalogueRowKind;

// A failed build is reported with its error text; EXPECT is used because ASSERT macros need a
// function returning void.
PermissionAuthority built_in() {
  auto authority = PermissionAuthority::build(shell_catalogue(), main_window_grant());
  EXPECT_TRUE(authority.has_value()) << authority.error();
  return std::move(*authority);
}

// Pins the shipped grant data: one window pattern "main", local pages only, and five permission
// identifiers in file order.
TEST(WindowGrant, IsWrittenForTheMainWindowOnly) {
  const GrantData grant = main_window_grant();
  EXPECT_EQ(grant.identifier, "default");
  ASSERT_EQ(grant.windows.size(), 1u);
  EXPECT_EQ(grant.windows[0], "main");
  EXPECT_TRUE(grant.local);
  const std::vector<std::string_view> permissions(grant.permissions.begin(), grant.permissions.end());
  EXPECT_EQ(permissions, (std::vector<std::string_view>{"core:default", "opener:default", "dialog:allow-open",
                                                        "dialog:allow-save", "dialog:allow-ask"}));
}

// granted_keys walks an ordered map, so the expected list is written in sorted order, not in grant
// order.
TEST(WindowGrant, ResolvesToTheCallsThePageMayMake) {
  const std::vector<std::string> expected = {
      "plugin:app|identifier",  "plugin:app|name",
      "plugin:app|version",     "plugin:dialog|message",
      "plugin:dialog|open",     "plugin:dialog|save",
      "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
  };
  const PermissionAuthority authority = built_in();
  EXPECT_EQ(authority.granted_keys(), expected);
  // The opener scope carries only allow patterns; dialog has no scope at all.
  const UrlScope scope = authority.url_scope("opener");
  EXPECT_EQ(scope.allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(scope.deny.empty());
  EXPECT_TRUE(authority.url_scope("dialog").allow.empty());
}

struct CheckCase {
  std::string_view name;
  ShellCall call;
  std::string_view refusal;  // empty: allowed
};

TEST(PermissionCheck, AllowsTheGrantAndRefusesTheRest) {
  const PermissionAuthority authority = built_in();
  const CheckCase cases[] = {
      {"open dialog", {"main", true, "plugin:dialog|open", {}}, ""},
      {"save dialog", {"main", true, "plugin:dialog|save", {}}, ""},
      {"yes/no question", {"main", true, "plugin:dialog|message", {}}, ""},
      {"app version", {"main", true, "plugin:app|version", {}}, ""},
      {"reveal in folder", {"main", true, "plugin:opener|reveal_item_in_dir", {}}, ""},
      {"https link", {"main", true, "plugin:opener|open_url", "https://example.org/a?b=c"}, ""},
      {"http link", {"main", true, "plugin:opener|open_url", "http://example.org/"}, ""},
      {"mail link", {"main", true, "plugin:opener|open_url", "mailto:someone@example.org"}, ""},
      {"phone link", {"main", true, "plugin:opener|open_url", "tel:+998901234567"}, ""},
      {"scheme in capitals", {"main", true, "plugin:opener|open_url", "HTTPS://example.org/"}, ""},
      {"open_path",
       {"main", true, "plugin:opener|open_path", {}},
       "plugin:opener|open_path not allowed on window \"main\""},
      {"unknown plugin",
       {"main", true, "plugin:fs|read_file", {}},
       "plugin:fs|read_file not allowed on window \"main\""},
      {"core call outside the grant",
       {"main", true, "plugin:window|close", {}},
       "plugin:window|close not allowed on window \"main\""},
      {"another window",
       {"settings", true, "plugin:dialog|open", {}},
       "plugin:dialog|open not allowed on window \"settings\""},
      {"label that only starts like main",
       {"main2", true, "plugin:dialog|open", {}},
       "plugin:dialog|open not allowed on window \"main2\""},
      {"remote page",
       {"main", false, "plugin:dialog|open", {}},
       "plugin:dialog|open not allowed from a page other than the application's own"},
      {"remote page, link",
       {"main", false, "plugin:opener|open_url", "https://example.org/"},
       "plugin:opener|open_url not allowed from a page other than the application's own"},
      {"file address",
       {"main", true, "plugin:opener|open_url", "file:///etc/passwd"},
       "plugin:opener|open_url not allowed for URL \"file:///etc/passwd\""},
      {"javascript address",
       {"main", true, "plugin:opener|open_url", "javascript:alert(1)"},
       "plugin:opener|open_url not allowed for URL \"javascript:alert(1)\""},
      {"scheme only in the middle",
       {"main", true, "plugin:opener|open_url", "smb://host/https://x"},
       "plugin:opener|open_url not allowed for URL \"smb://host/https://x\""},
      {"no address", {"main", true, "plugin:opener|open_url", {}}, "plugin:opener|open_url needs a URL"},
      {"application command", {"main", true, "kdbx_status", {}}, "kdbx_status is not a plugin call"},
  };
  for (const CheckCase& c : cases) {
    // Labels every failure inside this iteration with the case name.
    SCOPED_TRACE(c.name);
    const auto result = authority.check(c.call);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      // ASSERT ends the test before error() is read from a result that holds a value.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.refusal);
    }
  }
}

// A small catalogue of its own shows the resolution rules apart from the shipped data.
constexpr CatalogueRow kToyCatalogue[] = {
    {"core", "", Kind::default_member, "core:win:default"},
    {"core:win", "", Kind::default_member, "allow-title"},
    {"core:win", "", Kind::default_member, "allow-close"},
    {"core:win", "allow-title", Kind::allows_command, "title"},
    {"core:win", "allow-close", Kind::allows_command, "close"},
    {"core:win", "deny-close", Kind::denies_command, "close"},
    {"net", "", Kind::url_scoped_command, "fetch"},
    {"net", "allow-fetch", Kind::allows_command, "fetch"},
    {"net", "allow-example", Kind::scope_allow_url, "https://example.org/*"},
    {"net", "deny-secret", Kind::scope_deny_url, "https://example.org/secret*"},
    {"net", "nothing", Kind::defines, ""},
    {"loop", "", Kind::default_member, "loop:default"},
};

// The authority copies what it keeps, so the grant's lists need to live only while it is built.
PermissionAuthority toy(const std::vector<std::string_view>& permissions,
                        const std::vector<std::string_view>& windows) {
  // GrantData's spans point into the caller's vectors, which live until this call returns.
  auto authority = PermissionAuthority::build(kToyCatalogue, GrantData{"toy", windows, true, permissions});
  EXPECT_TRUE(authority.has_value()) << authority.error();
  return std::move(*authority);
}

TEST(PermissionResolution, DefaultSetsNestAndDenialsWin) {
  // "core:default" expands to "core:win:default" and then to allow-title and allow-close;
  // deny-close removes close; net:nothing grants nothing. Only "plugin:win|title" is left, with
  // "win" coming from "core:win" minus its "core:" prefix.
  const PermissionAuthority a = toy({"core:default", "core:win:deny-close", "net:nothing"}, {"main"});
  EXPECT_EQ(a.granted_keys(), (std::vector<std::string>{"plugin:win|title"}));
}

TEST(PermissionResolution, WindowPatternsAreGlobs) {
  // "tool-*" matches "tool-1" but not "main".
  const PermissionAuthority a = toy({"core:win:allow-title"}, {"tool-*"});
  EXPECT_TRUE(a.check({"tool-1", true, "plugin:win|title", {}}).has_value());
  EXPECT_FALSE(a.check({"main", true, "plugin:win|title", {}}).has_value());
}

TEST(PermissionResolution, ScopesOfGrantedPermissionsJoinTheirPlugin) {
  const PermissionAuthority a = toy({"net:allow-fetch", "net:allow-example", "net:deny-secret"}, {"main"});
  EXPECT_TRUE(a.check({"main", true, "plugin:net|fetch", "https://example.org/a"}).has_value());
  EXPECT_EQ(a.check({"main", true, "plugin:net|fetch", "https://example.org/secret/1"}).error(),
            "plugin:net|fetch not allowed for URL \"https://example.org/secret/1\"");
  EXPECT_FALSE(a.check({"main", true, "plugin:net|fetch", "https://other.org/"}).has_value());
  // Without any scope granted, no address is allowed.
  const PermissionAuthority bare = toy({"net:allow-fetch"}, {"main"});
  // fetch is still URL-scoped here because url_scoped rows are read from the whole catalogue, not
  // only from granted permissions.
  EXPECT_FALSE(bare.check({"main", true, "plugin:net|fetch", "https://example.org/a"}).has_value());
}

TEST(PermissionResolution, BadGrantsFailWithTheirName) {
  // One case for each failure: an unknown manifest, an undefined permission in a known manifest, a
  // default set that includes itself, and an id with no colon. Each text carries the "grant
  // \"toy\": " prefix added by build.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"nope:default", "grant \"toy\": unknown permission manifest \"nope\""},
      {"net:allow-everything", "grant \"toy\": unknown permission \"net:allow-everything\""},
      {"loop:default", "grant \"toy\": default set of \"loop\" refers back to itself"},
      {"plain", "grant \"toy\": permission \"plain\" names no manifest"},
  };
  for (auto [permission, error] : cases) {
    SCOPED_TRACE(permission);
    // GrantData's spans point at these arrays, so they are declared in the loop body right next to
    // the build that reads them.
    const std::string_view permissions[] = {permission};
    const std::string_view windows[] = {"main"};
    const auto a = PermissionAuthority::build(kToyCatalogue, GrantData{"toy", windows, true, permissions});
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(), error);
  }
}

TEST(GlobMatch, StarAndQuestionMark) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "mai", false},
      {"*", "", true},
      {"*", "anything", true},
      {"https://*", "https://", true},
      {"https://*", "http://", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*.org/*", "x.org/y.org/z", true},
      {"", "", true},
      {"", "x", false},
  };
  for (const auto& [pattern, text, match] : cases) {
    SCOPED_TRACE(std::string(pattern) + " ~ " + std::string(text));
    EXPECT_EQ(glob_match(pattern, text), match);
  }
}

}  // namespace
}  // namespace velkar::shell
