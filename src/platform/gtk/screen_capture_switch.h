// Screen sharing goes through the desktop's ScreenCast portal, and the
// engine's web process asks the portal (the desktop's own picker) before any
// permission request reaches us. So the engine's screen capture is switched
// on only while the top document comes from the service's origin: any other
// page finds no getDisplayMedia and never puts the picker in front of the
// user.
// A document takes the switch's state when it is made, so the switch is
// set from the main resource's response (after any redirects), before the
// engine is told to go on with it: the address the view reports changes
// only once a page's own navigation has committed, a document too late.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class ScreenCaptureSwitch {
 public:
  // service_origin: "scheme://host:port" of the start address.
  ScreenCaptureSwitch(WebKitWebView* view, std::string service_origin);
  ~ScreenCaptureSwitch();
  ScreenCaptureSwitch(const ScreenCaptureSwitch&) = delete;
  ScreenCaptureSwitch& operator=(const ScreenCaptureSwitch&) = delete;

 private:
  static void on_uri_changed(GObject* view, GParamSpec* property, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  void follow(const char* uri, bool may_enable);

  WebKitWebView* view_;
  std::string service_origin_;
  WebKitFeature* feature_ = nullptr;  // null when the engine has no such feature
  bool enabled_ = false;
  SignalConnection uri_signal_, policy_signal_;
};

}  // namespace mirvel::platform::gtk
