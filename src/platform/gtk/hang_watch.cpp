/*
 * Keeps at most one GLib timer running for the view: it starts when the engine reports the web
 * process unresponsive and is cancelled when the process answers again. If it runs out and the
 * process is still silent, the process is terminated. A timer_ of 0 means none is pending.
 */
#include "platform/gtk/hang_watch.h"

namespace mirvel::platform::gtk {

HangWatch::HangWatch(WebKitWebView* view, std::chrono::milliseconds limit) : view_(view), limit_(limit) {
  responsive_signal_ = connect_signal(view_, "notify::is-web-process-responsive", &HangWatch::on_responsiveness, this);
}

HangWatch::~HangWatch() {
  // Both signals and the timer carry a raw pointer to this object, so they must be gone before its
  // memory is.
  responsive_signal_.disconnect();
  terminated_signal_.disconnect();
  stop_timer();
}

void HangWatch::stop_timer() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

void HangWatch::on_responsiveness(GObject*, GParamSpec*, gpointer raw) {
  auto* self = static_cast<HangWatch*>(raw);
  if (webkit_web_view_get_is_web_process_responsive(self->view_)) {
    self->stop_timer();
  } else if (self->timer_ == 0) {
    self->timer_ = g_timeout_add(static_cast<guint>(self->limit_.count()), &HangWatch::on_limit_reached, self);
  }
}

void HangWatch::on_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer raw) {
  // Whatever ended it, the next process starts its own count.
  static_cast<HangWatch*>(raw)->stop_timer();
}

gboolean HangWatch::on_limit_reached(gpointer raw) {
  auto* self = static_cast<HangWatch*>(raw);
  // Returning G_SOURCE_REMOVE destroys this source, so its id is forgotten here; otherwise
  // stop_timer() would later remove an id that is no longer valid.
  self->timer_ = 0;
  // The engine then reports the process ended, as for a crash.
  if (!webkit_web_view_get_is_web_process_responsive(self->view_)) webkit_web_view_terminate_web_process(self->view_);
  return G_SOURCE_REMOVE;
}

}  // namespace mirvel::platform::gtk
