// The WebKitGTK web view of one window: the page scripts at document start,
// the frozen window.ipc.postMessage channel, script evaluation, the media
// permission gate and screen sharing, and recovery when the web process dies (reload once, and
// again only after a successful load in between; a web process that stops
// answering for too long is ended and recovered the same way), and the
// offline page when the service cannot be reached.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/gtk/glib_owners.h"
#include "platform/gtk/hang_watch.h"
#include "platform/gtk/local_host_filter.h"
#include "platform/gtk/media_permission_gate.h"
#include "platform/gtk/navigation_guard.h"
#include "platform/gtk/new_window_requests.h"
#include "platform/gtk/offline_recovery.h"
#include "platform/gtk/page_downloads.h"
#include "platform/gtk/screen_capture_switch.h"

namespace mirvel::platform::gtk {

inline constexpr const char* kPostedMessageHandler = "ipc";

struct PageLimits {
  std::uint64_t download_bytes = PageDownloads::kDefaultLimit;
  // How long the web process may go without answering before it is ended.
  std::chrono::milliseconds unresponsive = HangWatch::kDefaultLimit;
};

class PageView {
 public:
  struct Hooks {
    // Text posted through window.ipc.postMessage, with the document's URL.
    std::function<void(std::string text, std::string document_url)> posted_message;
    // The document the host knew is gone (web process died, new document).
    std::function<void()> document_lost;
  };

  // Starts loading definition.start_url unchanged, once the engine's filter
  // for the client's own host names is in force.
  static std::unique_ptr<PageView> create(WebKitWebContext* context, const WindowSpec& definition, Hooks hooks,
                                          const PageLimits& limits = {});
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  WebKitWebView* web_view() const { return view_.get(); }
  // Fire and forget: results and script errors are not reported.
  void evaluate(const std::string& script);
  // A new load of the main frame (when the filter is in force); the address
  // is also what a crash recovery goes back to when the page has none.
  void navigate(const std::string& url);

 private:
  PageView(GRef<WebKitWebView> view, GRef<WebKitUserContentManager> scripts, const WindowSpec& definition, Hooks hooks,
           const PageLimits& limits);

  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

  GRef<WebKitWebView> view_;
  GRef<WebKitUserContentManager> scripts_;
  LocalHostFilter local_hosts_;
  std::string start_url_;
  Hooks hooks_;
  MediaPermissionGate permissions_;
  ScreenCaptureSwitch screen_capture_;
  NavigationGuard navigation_;
  NewWindowRequests new_windows_;
  PageDownloads downloads_;
  HangWatch hang_watch_;
  OfflineRecovery offline_;
  bool load_failed_ = false;
  bool may_reload_after_crash_ = true;
  SignalConnection message_signal_, load_signal_, failed_signal_, terminated_signal_;
};

// The document-start script that gives the page its frozen window.ipc.
const char* posted_message_bootstrap_script();

}  // namespace mirvel::platform::gtk
