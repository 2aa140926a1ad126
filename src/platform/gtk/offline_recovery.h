// The main window's answer to a service that cannot be reached: a load of
// the service's origin that fails for a network reason shows the client's
// offline page instead of the engine's error line, and the address that
// failed is loaded again by itself, at once when the system reports the
// network back and otherwise after the shared back-off. An invalid
// certificate shows the not-secure page and is never retried by itself.
// Other failures (cancelled loads, policy changes, other origins) are left
// to the engine.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/glib_owners.h"
#include "platform/offline_page.h"

namespace mirvel::platform::gtk {

// The kind of a failed load, from the error the engine reports.
LoadFailure load_failure_of(const GError* error);

class OfflineRecovery {
 public:
  OfflineRecovery(WebKitWebView* view, std::string service_url, std::string product_name);
  ~OfflineRecovery();
  OfflineRecovery(const OfflineRecovery&) = delete;
  OfflineRecovery& operator=(const OfflineRecovery&) = delete;

  // From the view's "load-failed": true when the offline page took over and
  // the engine is to show nothing of its own.
  bool take_load_failure(const char* uri, const GError* error);
  // The offline page is the document shown: nothing it posts is the service's.
  bool showing() const { return showing_; }
  // A retry is waiting for its time (or for the network).
  bool retry_pending() const { return timer_ != 0; }

 private:
  enum class Load { none, offline_page, retry, other };

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_tls_error(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags errors, gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static gboolean on_retry_time(gpointer self);

  bool show(LoadFailure failure, const char* uri);
  void retry_now();
  void cancel_retry();

  WebKitWebView* view_;
  std::string service_url_;
  std::string product_name_;
  std::string retry_address_;
  OfflineRetrySchedule schedule_;
  Load next_start_ = Load::none;  // what the next "started" belongs to, when this class began it
  Load current_ = Load::none;
  bool current_failed_ = false;
  bool showing_ = false;
  guint timer_ = 0;
  SignalConnection load_signal_, tls_signal_, network_signal_;
};

}  // namespace mirvel::platform::gtk
