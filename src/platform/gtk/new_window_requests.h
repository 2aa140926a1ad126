// What happens when the page asks for a new window (window.open, a link or
// form with a target such as "_blank"): an http or https address opens in the
// user's default browser; anything else is refused. The client itself never
// opens a second window.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class NewWindowRequests {
 public:
  explicit NewWindowRequests(WebKitWebView* view);
  NewWindowRequests(const NewWindowRequests&) = delete;
  NewWindowRequests& operator=(const NewWindowRequests&) = delete;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

  SignalConnection policy_signal_, create_signal_;
};

}  // namespace mirvel::platform::gtk
