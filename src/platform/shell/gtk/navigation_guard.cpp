/*
 * Filters the web view's decide-policy signal. Navigations are checked against may_navigate,
 * new-window requests are ignored, and every other decision is left to WebKit. The connection is
 * owned, so it is undone when the guard goes.
 */
#include "platform/shell/gtk/navigation_guard.h"

#include <utility>

#include "platform/shell/gtk/origin.h"

namespace velkar::shell::gtk {

NavigationGuard::NavigationGuard(WebKitWebView* view, std::optional<std::string> dev_origin)
    : dev_origin_(std::move(dev_origin)), policy_(connect(view, "decide-policy", on_decide_policy, this)) {}

gboolean NavigationGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<NavigationGuard*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A null request address is checked as an empty one, which may_navigate refuses.
      if (may_navigate(uri == nullptr ? "" : uri, self->dev_origin_))
        return FALSE;  // the view's own handling
      // Ignoring the decision and returning TRUE stops the load, and no later handler gets to
      // decide it.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: show what can be shown, download the rest (the page's blob: files)
  }
}

}  // namespace velkar::shell::gtk
