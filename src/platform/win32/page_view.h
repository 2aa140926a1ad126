// The WebView2 web view of one window: environment and controller created
// asynchronously under the parent window, the page scripts registered before
// the first navigation, the frozen window.ipc.postMessage channel, the bridge
// endpoint, script evaluation, the permission rules (permission_requests.h),
// new-window requests (sign-in pop-ups in the app, popup_window.h; the rest
// to the default browser or nowhere), the page kept in the window
// (navigation_guard.h),
// and recovery when the page's process dies, hangs or loses a frame of the
// service's (reload once, and again only after a successful load in
// between), rebuilding the web view after its browser died or its page
// stopped answering the client's probe, with back-off while that fails or
// comes again before a good load (page_recovery.cpp, page_watchdog.h,
// hang_probe.h), and the client's own page while the service cannot be
// reached (offline_recovery.h).
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "platform/backend.h"
#include "platform/win32/hang_probe.h"
#include "platform/win32/page_watchdog.h"
#include "platform/win32/webview2_environment.h"
#include "util/result.h"

namespace mirvel::platform::win32 {

class WebView2Endpoint;
class PopupWindow;
class OfflineRecovery;
class LocalHostGuard;

class PageView {
 public:
  struct Hooks {
    // Every request of the bridge endpoint; the web view label is filled in.
    std::function<void(EndpointRequest, EndpointResponder)> endpoint_request;
    // Text posted through window.ipc.postMessage, with the document's URL.
    std::function<void(std::string text, std::string document_url)> posted_message;
    // The document the host knew is gone (page process died, new document).
    std::function<void()> document_lost;
    // Creating the environment, the controller or the page scripts failed
    // while starting: the description of what is missing, for a fatal
    // start-up message. Not called for a failure after start-up.
    std::function<void(std::string message)> fatal;
    // Hands a task to the UI thread from any thread (answers of the endpoint
    // may be given on worker threads); false once the loop has ended.
    std::function<bool(std::function<void()>)> post;
  };

  // Starts creating the environment and the controller under parent and
  // navigates to definition.start_url once the page scripts are registered.
  // Fails at once when the loader, its export or a hook is missing, or when
  // the loader refuses to start.
  static Result<std::unique_ptr<PageView>> create(HWND parent, const WindowSpec& definition,
                                                  const std::wstring& profile_folder, Hooks hooks);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // The parent's client area; kept until the controller exists.
  void resize(const RECT& bounds);
  // False while the window cannot be seen (hidden or minimized): the engine
  // then throttles the page, which keeps running.
  void set_visible(bool visible);
  // The parent window moved on the screen or changed its scale.
  void parent_moved();
  // Gives the page the keyboard focus.
  void focus();
  // Fire and forget: results and script errors are not reported. Dropped
  // while no page exists yet.
  void evaluate(const std::string& script);
  // A new load of the main frame. Before the first page exists the address
  // replaces the start address, so it is what the view opens with.
  void navigate(const std::string& url);

 private:
  PageView(HWND parent, const WindowSpec& definition, std::wstring profile_folder, WebView2Environment loader,
           Hooks hooks);

  Result<void> start();
  void close_view();
  void restart();
  void on_environment(HRESULT result, Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment);
  void on_controller(HRESULT result, ICoreWebView2Controller* controller);
  HRESULT subscribe();
  void register_scripts();
  void on_script_registered(HRESULT result);
  void navigate_when_ready();
  void navigate_first();
  void fail(const std::string& what, HRESULT result);
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, ICoreWebView2ProcessFailedEventArgs* args);
  void reload_after_failure();
  void rebuild_after_failure();
  void schedule_rebuild();
  void on_new_window(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);
  void lose_document();

  // Wraps an event callback so that it does nothing once this is gone.
  template <typename Function>
  auto guarded(Function function);

  HWND parent_;
  std::wstring profile_folder_;
  WebView2Environment loader_;
  std::string label_;
  std::string start_url_;
  std::vector<std::string> scripts_;
  Hooks hooks_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool com_initialised_ = false;
  bool failed_ = false;
  bool running_ = false;  // the first navigation has been asked for
  std::size_t scripts_waiting_ = 0;
  // The profile's kept permission states are checked once a run, before the
  // first navigation.
  bool saved_permissions_checked_ = false;
  bool permissions_waiting_ = false;
  unsigned generation_ = 0;  // counts the web views built
  bool may_reload_after_crash_ = true;
  bool rebuild_pending_ = false;  // a restart is posted or set on a timer
  HangWatch hang_watch_;
  HangProbe hang_probe_;
  RebuildBackoff rebuild_backoff_;
  std::optional<RECT> bounds_;
  bool visible_ = true;

  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
  Microsoft::WRL::ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> ignore_result_;
  std::unique_ptr<WebView2Endpoint> endpoint_;
  std::vector<std::unique_ptr<PopupWindow>> popups_;  // in-app sign-in pop-ups
  std::unique_ptr<OfflineRecovery> offline_;
  std::unique_ptr<LocalHostGuard> local_hosts_;
  EventRegistrationToken message_token_{}, content_token_{}, navigation_token_{}, process_token_{}, permission_token_{},
      new_window_token_{};
  EventRegistrationToken navigation_starting_token_{}, accelerator_token_{}, download_token_{};
  Microsoft::WRL::ComPtr<ICoreWebView2_4> downloads_view_;
};

// The document-start script that gives the page its frozen window.ipc.
const char* posted_message_bootstrap_script();

// A page script that runs in the top-level document only: child frames of
// other origins never see the bridge or its key.
std::string top_frame_only(const std::string& script);

}  // namespace mirvel::platform::win32
