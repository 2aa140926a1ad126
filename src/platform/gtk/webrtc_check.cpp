/*
 * Asks a view whose service page has loaded what type RTCPeerConnection has, and reports a missing
 * one on standard error and as a notification. Two load signals share one ViewCheck per view:
 * on_load_failed marks error pages, on_load_changed starts the probe, and the answer arrives later
 * through a callback that holds the check weakly. The first answer sets checked_this_run, which
 * stops further probes from all views. That flag and the sink have no lock, so their users must
 * stay on one thread.
 */
#include "platform/gtk/webrtc_check.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/gtk/desktop_notifier.h"
#include "platform/gtk/glib_owners.h"
#include "platform/gtk/media_permission_gate.h"
#include "platform/gtk/web_profile.h"
#include "platform/gtk/webrtc_notice.h"

namespace mirvel::platform::gtk {
namespace {

constexpr const char* kProbeWorld = "mirvel-engine-check";
constexpr const char* kHowToGetOne =
    "Install a WebKitGTK 4.1 built with WebRTC (-DENABLE_WEB_RTC=ON, with GStreamer's WebRTC plugins), "
    "or use the service in a web browser for calls.";

void probe_answered(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the callback probe_webrtc allocated, so the early return frees it too.
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  GRef<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
  // Without an answer the callback is not run, so `asking` stays set until the view's next load
  // starts.
  if (!value || !jsc_value_is_string(value.get())) return;
  GText type(jsc_value_to_string(value.get()));
  (*done)(type && std::string_view(type.get()) == "function");
}

// What one view asks once its service page has loaded.
struct ViewCheck {
  std::string service_origin;
  std::string app_identifier;
  // Empty for a profile without a name; nothing is then read or remembered.
  std::string notice_file;
  // Set while a probe is out, so another finished event does not start a second one.
  bool asking = false;
  // An error page is not the service's.
  bool load_failed = false;
  // Made on first use and only when no sink is set; kept here so that it outlives the call that
  // shows the notice.
  std::unique_ptr<DesktopNotifier> notifier;
};

// Set by an answer, not by a probe's start, so a failed evaluation leaves the check open for a
// later page.
bool checked_this_run = false;

std::function<void(const FreedesktopNotify&)>& notice_sink() {
  static std::function<void(const FreedesktopNotify&)> sink;
  return sink;
}

void report_missing(ViewCheck& check) {
  const std::string version = engine_version();
  std::fprintf(stderr, "%s\n", missing_webrtc_message(version).c_str());
  std::fflush(stderr);
  // A profile that keeps nothing on disk is told every run.
  if (!check.notice_file.empty() && !webrtc_notice_due(check.notice_file, version)) return;
  const FreedesktopNotify notice = missing_webrtc_notification(version, check.app_identifier);
  if (notice_sink()) {
    notice_sink()(notice);
  } else {
    if (!check.notifier) check.notifier = std::make_unique<DesktopNotifier>();
    check.notifier->show(notice);
  }
  // Noted only after the notice was handed on: a crash in between repeats it instead of losing it.
  if (!check.notice_file.empty()) remember_webrtc_notice(check.notice_file, version);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer raw) {
  const std::shared_ptr<ViewCheck>& check = *static_cast<std::shared_ptr<ViewCheck>*>(raw);
  // An answer lost with its page is asked again of the next one.
  if (event == WEBKIT_LOAD_STARTED) check->asking = check->load_failed = false;
  if (event != WEBKIT_LOAD_FINISHED || checked_this_run || check->asking || check->load_failed) return;
  // A page of another origin, such as a sign-in page elsewhere, is passed over and the check waits
  // for a later load. The empty test keeps a missing service origin from matching a page that has
  // none either.
  if (check->service_origin.empty() || origin_of(webkit_web_view_get_uri(view)) != check->service_origin) return;
  check->asking = true;
  // The evaluation keeps the view, not its window: a window closed meanwhile took the check with it.
  probe_webrtc(view, [weak = std::weak_ptr<ViewCheck>(check)](bool available) {
    std::shared_ptr<ViewCheck> alive = weak.lock();
    if (!alive) return;
    alive->asking = false;
    // Two views, or an old and a new page of one view, can have probes out together; only the
    // first answer counts.
    if (checked_this_run) return;
    checked_this_run = true;
    if (!available) report_missing(*alive);
  });
}

}  // namespace

std::string engine_version() {
  // These are runtime getters, not the header macros, so a replaced shared library changes the
  // version without a rebuild and makes the notice due again.
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

std::string missing_webrtc_message(std::string_view version) {
  return "MIRVEL: calls need a WebKitGTK built with WebRTC; this one (" + std::string(version) + ") has none. " +
         kHowToGetOne;
}

FreedesktopNotify missing_webrtc_notification(std::string_view version, std::string_view app_identifier) {
  FreedesktopNotify notify;
  notify.app_name = "MIRVEL";
  notify.summary = "Calls need a WebKitGTK built with WebRTC";
  // A click opens the client, as on its other notifications.
  notify.actions = {"default", "Open MIRVEL"};
  notify.body = "This WebKitGTK (" + std::string(version) + ") has none, so calls cannot connect. " + kHowToGetOne;
  if (!app_identifier.empty()) notify.hints.emplace_back("desktop-entry", std::string(app_identifier));
  return notify;
}

void set_webrtc_notice_sink(std::function<void(const FreedesktopNotify&)> sink) { notice_sink() = std::move(sink); }

void probe_webrtc(WebKitWebView* view, std::function<void(bool available)> done) {
  static constexpr char kScript[] = "typeof RTCPeerConnection";
  // sizeof counts the closing zero, so 25 - 1 passes the script's 24 characters. probe_answered
  // takes ownership of the allocated callback.
  webkit_web_view_evaluate_javascript(view, kScript, sizeof kScript - 1, kProbeWorld, nullptr, nullptr, probe_answered,
                                      new std::function<void(bool)>(std::move(done)));
}

// WebKit emits load-failed before the load-changed that ends the same load, so the flag is set
// when on_load_changed sees WEBKIT_LOAD_FINISHED. Returning FALSE lets the default error handling
// go on.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer raw) {
  (*static_cast<std::shared_ptr<ViewCheck>*>(raw))->load_failed = true;
  return FALSE;
}

void check_webrtc_when_loaded(WebKitWebView* view, const WindowSpec& definition) {
  auto check = std::make_shared<ViewCheck>();
  check->service_origin = origin_of(definition.start_url.c_str());
  check->app_identifier = definition.profile_name;
  if (!definition.profile_name.empty())
    check->notice_file = webrtc_notice_file(profile_folders(definition.profile_name).data);
  // Each signal owns a heap-allocated shared_ptr, deleted with its closure. When the view goes,
  // both are released, the ViewCheck ends and a pending probe's weak pointer expires.
  const auto release = [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ViewCheck>*>(data); };
  g_signal_connect_data(view, "load-failed", G_CALLBACK(on_load_failed), new std::shared_ptr<ViewCheck>(check), release,
                        G_CONNECT_DEFAULT);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed),
                        new std::shared_ptr<ViewCheck>(std::move(check)), release, G_CONNECT_DEFAULT);
}

}  // namespace mirvel::platform::gtk
