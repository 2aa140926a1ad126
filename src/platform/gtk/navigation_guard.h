// Keeps the main window on the service while it navigates: a link the user
// follows to another origin opens in the default browser and the page stays
// where it is; redirects and the page's own navigations (sign-in through an
// identity provider and back) stay in the window. The rule is
// decide_navigation(); this file feeds it WebKit's facts.
//
// WebKitGTK 4.1 does not say which frame a navigation is for, so a link
// clicked inside a frame of the page is judged the same way.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class NavigationGuard {
 public:
  NavigationGuard(WebKitWebView* view, std::string service_url);
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

  std::string service_url_;
  SignalConnection policy_signal_;
};

}  // namespace mirvel::platform::gtk
