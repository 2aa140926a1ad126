#include "platform/gtk/new_window_requests.h"

#include "platform/gtk/default_browser.h"

namespace mirvel::platform::gtk {

namespace {

const char* requested_address(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

}  // namespace

NewWindowRequests::NewWindowRequests(WebKitWebView* view) {
  policy_signal_ = connect_signal(view, "decide-policy", &NewWindowRequests::on_decide_policy, this);
  create_signal_ = connect_signal(view, "create", &NewWindowRequests::on_create, this);
}

gboolean NewWindowRequests::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  // Refused here, the request never reaches "create".
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  open_in_default_browser(GTK_WIDGET(view), requested_address(action));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* NewWindowRequests::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  // window.open comes here directly; no web view is made, so the page gets null.
  open_in_default_browser(GTK_WIDGET(view), requested_address(action));
  return nullptr;
}

}  // namespace mirvel::platform::gtk
