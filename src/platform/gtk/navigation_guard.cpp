#include "platform/gtk/navigation_guard.h"

#include <cstdio>
#include <utility>

#include "platform/gtk/default_browser.h"
#include "platform/page_rules.h"

namespace mirvel::platform::gtk {

NavigationGuard::NavigationGuard(WebKitWebView* view, std::string service_url,
                                 std::vector<std::string> local_host_names, bool main_window)
    : service_url_(std::move(service_url)), local_host_names_(std::move(local_host_names)), main_window_(main_window) {
  policy_signal_ = connect_signal(view, "decide-policy", &NavigationGuard::on_decide_policy, this);
}

gboolean NavigationGuard::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer raw) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* self = static_cast<NavigationGuard*>(raw);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (address == nullptr) return FALSE;
  // Decided here, before the engine connects anywhere: not even the browser
  // gets such an address.
  if (const std::string_view host = local_host_named(address, self->local_host_names_); !host.empty()) {
    say_local_host_refused(host);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!self->main_window_) return FALSE;
  NavigationFacts facts;
  facts.address = address;
  facts.service_url = self->service_url_;
  // A gesture alone is not enough: a script the user's click ran may send
  // the page on its way (a sign-in button), and that stays.
  facts.user_initiated = webkit_navigation_action_is_user_gesture(action) &&
                         webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  facts.redirect = webkit_navigation_action_is_redirect(action);
  // The page the link is on: the user's clicks on another site's pages (an
  // identity provider's sign-in form) stay in the window.
  const char* current = webkit_web_view_get_uri(view);
  facts.current_url = current != nullptr ? current : "";
  if (decide_navigation(facts) == NavigationVerdict::stay) return FALSE;
  open_in_default_browser(GTK_WIDGET(view), address);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void say_local_host_refused(std::string_view host) {
  std::fprintf(stderr,
               "MIRVEL: refused a page's request for %.*s: that name is the client's own and never goes to "
               "the network\n",
               static_cast<int>(host.size()), host.data());
  std::fflush(stderr);
}

}  // namespace mirvel::platform::gtk
