// Keeps the web view on our own page: every navigation of any frame to an address that origin.h's
// `may_navigate` does not allow is refused, and no new window is ever opened (a link to the outside
// reaches the system's handler only through the opener plugin's page script).
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/shell/gtk/handles.h"

namespace velkar::shell::gtk {

class NavigationGuard {
 public:
  NavigationGuard(WebKitWebView* view, std::optional<std::string> dev_origin);
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  std::optional<std::string> dev_origin_;
  SignalConnection policy_;
};

}  // namespace velkar::shell::gtk
