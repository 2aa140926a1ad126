// Ends a web process that has stopped answering for too long (a page script
// that never returns), so the crash recovery of the page view brings the
// page back instead of leaving a frozen window. The engine says when its
// web process stops and starts answering again.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

class HangWatch {
 public:
  static constexpr std::chrono::milliseconds kDefaultLimit = std::chrono::seconds(30);

  explicit HangWatch(WebKitWebView* view, std::chrono::milliseconds limit = kDefaultLimit);
  ~HangWatch();
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

 private:
  static void on_responsiveness(GObject* view, GParamSpec* property, gpointer self);
  static gboolean on_limit_reached(gpointer self);
  static void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  void stop_timer();

  WebKitWebView* view_;
  std::chrono::milliseconds limit_;
  guint timer_ = 0;
  SignalConnection responsive_signal_, terminated_signal_;
};

}  // namespace mirvel::platform::gtk
