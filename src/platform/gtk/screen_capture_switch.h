// Screen sharing goes through the desktop's ScreenCast portal, and the
// engine's web process asks the portal (the desktop's own picker) before any
// permission request reaches us. So the engine's screen capture is switched
// on only while the top document comes from the service's origin: any other
// page finds no getDisplayMedia and never puts the picker in front of the
// user.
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
  void follow(const char* uri);

  WebKitWebView* view_;
  std::string service_origin_;
  WebKitFeature* feature_ = nullptr;  // null when the engine has no such feature
  bool enabled_ = false;
  SignalConnection uri_signal_;
};

}  // namespace mirvel::platform::gtk
