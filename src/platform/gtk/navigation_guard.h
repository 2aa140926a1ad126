// Keeps the main window on the service while it navigates: a link the user
// follows to another origin opens in the default browser and the page stays
// where it is; redirects and the page's own navigations (sign-in through an
// identity provider and back) stay in the window. The rule is
// decide_navigation(); this file feeds it WebKit's facts. In a pop-up the
// page navigates freely.
//
// In both, a navigation to one of the client's own host names (a link, a
// script, a server's redirect) is refused before the engine starts it, and
// said on standard error; the page stays where it was.
//
// WebKitGTK 4.1 does not say which frame a navigation is for, so a link
// clicked inside a frame of the page is judged the same way.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class NavigationGuard {
 public:
  // main_window: the main window's view (else a pop-up's).
  NavigationGuard(WebKitWebView* view, std::string service_url, std::vector<std::string> local_host_names,
                  bool main_window);
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

  std::string service_url_;
  std::vector<std::string> local_host_names_;
  bool main_window_;
  SignalConnection policy_signal_;
};

// The line that says a request of the page for one of the client's own host
// names was refused; `host` is that name.
void say_local_host_refused(std::string_view host);

}  // namespace mirvel::platform::gtk
