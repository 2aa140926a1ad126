// What happens when a page asks for a new window (window.open, a link or
// form with a target such as "_blank"), by decide_popup(): the service's
// sign-in pop-ups open as an in-app PopupWindow with window.opener kept; any
// other http or https address goes to the user's default browser when the
// user asked for it, and is dropped otherwise; every other address is
// refused, and so is one on the client's own host names (said on standard
// error, see NavigationGuard).
//
// The size the page asked for is known only once WebKit has made the new
// view, so a request that only its size would keep in the app gets a view
// first and is decided when that view is ready to show.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class PopupWindow;

class NewWindowRequests {
 public:
  // main_window: the view is the main window's (else a pop-up's, whose
  // requests never stay in the app).
  NewWindowRequests(WebKitWebView* view, std::string service_url, std::vector<std::string> local_host_names,
                    bool main_window);
  ~NewWindowRequests();
  NewWindowRequests(const NewWindowRequests&) = delete;
  NewWindowRequests& operator=(const NewWindowRequests&) = delete;

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);

  std::string service_url_;
  std::vector<std::string> local_host_names_;
  bool main_window_;
  std::vector<std::unique_ptr<PopupWindow>> popups_;
  SignalConnection policy_signal_, create_signal_;
};

}  // namespace mirvel::platform::gtk
