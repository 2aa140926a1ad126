#include "platform/gtk/offline_recovery.h"

#include <utility>

#include "platform/page_rules.h"

namespace mirvel::platform::gtk {

namespace {

LoadFailure io_failure(int code) {
  switch (code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
      return LoadFailure::connection_refused;
    // A reset or a close without an answer (the engine reports ECONNRESET so).
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_NOT_CONNECTED:
      return LoadFailure::connection_reset;
    case G_IO_ERROR_TIMED_OUT:
      return LoadFailure::timed_out;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
      return LoadFailure::no_route;
    default:
      return LoadFailure::other;
  }
}

}  // namespace

LoadFailure load_failure_of(const GError* error) {
  if (error == nullptr) return LoadFailure::other;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailure::name_not_resolved;
  if (error->domain == G_IO_ERROR) return io_failure(error->code);
  if (error->domain == G_TLS_ERROR && error->code == G_TLS_ERROR_BAD_CERTIFICATE)
    return LoadFailure::certificate_invalid;
  // The engine's own words for a transport that broke; cancelled loads,
  // unknown schemes and missing files stay the engine's.
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_TRANSPORT)
    return LoadFailure::connection_reset;
  return LoadFailure::other;
}

OfflineRecovery::OfflineRecovery(WebKitWebView* view, std::string service_url, std::string product_name)
    : view_(view), service_url_(std::move(service_url)), product_name_(std::move(product_name)) {
  load_signal_ = connect_signal(view_, "load-changed", &OfflineRecovery::on_load_changed, this);
  tls_signal_ = connect_signal(view_, "load-failed-with-tls-errors", &OfflineRecovery::on_tls_error, this);
  network_signal_ =
      connect_signal(g_network_monitor_get_default(), "network-changed", &OfflineRecovery::on_network_changed, this);
}

OfflineRecovery::~OfflineRecovery() {
  load_signal_.disconnect();
  tls_signal_.disconnect();
  network_signal_.disconnect();
  cancel_retry();
}

bool OfflineRecovery::take_load_failure(const char* uri, const GError* error) {
  current_failed_ = true;
  return show(load_failure_of(error), uri);
}

bool OfflineRecovery::show(LoadFailure failure, const char* uri) {
  if (uri == nullptr || !shows_offline_page(failure) || !same_origin(uri, service_url_)) return false;
  retry_address_ = uri;
  const auto html = offline_page_html(failure, {product_name_, offline_page_icon_png(), retry_address_});
  next_start_ = Load::offline_page;
  // Shown under the address that failed, so the engine's reload (crash
  // recovery) asks for that address again. The text is given to the engine,
  // never fetched, so no cache holds it under the service's address.
  webkit_web_view_load_alternate_html(view_, html.c_str(), uri, nullptr);
  cancel_retry();
  if (retries_by_itself(failure))
    timer_ = g_timeout_add_seconds(static_cast<guint>(schedule_.next_delay().count()), &OfflineRecovery::on_retry_time,
                                   this);
  return true;
}

void OfflineRecovery::retry_now() {
  cancel_retry();
  next_start_ = Load::retry;
  webkit_web_view_load_uri(view_, retry_address_.c_str());
}

void OfflineRecovery::cancel_retry() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

void OfflineRecovery::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer raw) {
  auto* self = static_cast<OfflineRecovery*>(raw);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->current_ = self->next_start_ == Load::none ? Load::other : self->next_start_;
      self->next_start_ = Load::none;
      self->current_failed_ = false;
      // The user or the page went somewhere: that load decides what is shown.
      if (self->current_ == Load::other) self->cancel_retry();
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->showing_ = self->current_ == Load::offline_page;
      break;
    case WEBKIT_LOAD_FINISHED:
      if (self->current_ != Load::offline_page && !self->current_failed_) self->schedule_.reset();
      break;
    default:
      break;
  }
}

gboolean OfflineRecovery::on_tls_error(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                       gpointer raw) {
  auto* self = static_cast<OfflineRecovery*>(raw);
  self->current_failed_ = true;
  // True: the engine neither shows its page nor goes on with the load.
  return self->show(LoadFailure::certificate_invalid, uri) ? TRUE : FALSE;
}

void OfflineRecovery::on_network_changed(GNetworkMonitor*, gboolean available, gpointer raw) {
  auto* self = static_cast<OfflineRecovery*>(raw);
  if (available && self->retry_pending()) self->retry_now();
}

gboolean OfflineRecovery::on_retry_time(gpointer raw) {
  auto* self = static_cast<OfflineRecovery*>(raw);
  self->timer_ = 0;
  self->retry_now();
  return G_SOURCE_REMOVE;
}

}  // namespace mirvel::platform::gtk
