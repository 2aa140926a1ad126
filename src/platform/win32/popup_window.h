// An in-app pop-up window: what a sign-in pop-up of the service's page opens
// in. It shares the main window's environment (profile and session), so the
// page's window.opener reaches it and the provider's cookies are the
// service's; it carries no bridge scripts and no commands, its navigations
// are its own, and its own new-window requests follow the rule for
// everything but the main window (new_window_requests.h), and its permission
// requests follow the main window's rules (permission_requests.h). Titled with the
// document's title and its address's host, sized as asked within the
// screen, centred on the main window; closed for good when its page calls
// window.close() or the user closes it.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WebView2.h"
#include "platform/win32/browser_launch.h"
#include "platform/win32/local_host_guard.h"
#include "platform/win32/new_window_requests.h"

namespace mirvel::platform::win32 {

class PopupWindow {
 public:
  struct Hooks {
    PostToLoop post;
    std::string service_url;
    // The client's own host names: never loaded or fetched in the pop-up.
    std::vector<std::string> local_host_names;
    // The window is gone; called on a later loop turn, so the owner may
    // destroy this then.
    std::function<void(PopupWindow*)> closed;
  };

  // Makes the window and starts its web view for the request, which waits
  // (through its deferral) until the view is handed over. When anything
  // fails the request is refused and the window closes.
  static std::unique_ptr<PopupWindow> open(HWND main_window, ICoreWebView2Environment* environment,
                                           ICoreWebView2NewWindowRequestedEventArgs* args,
                                           const NewWindowAnswer& answer, Hooks hooks);
  ~PopupWindow();
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

 private:
  explicit PopupWindow(Hooks hooks) : hooks_(std::move(hooks)) {}
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_controller(HRESULT result, ICoreWebView2Controller* controller);
  HRESULT subscribe();
  void refuse();
  void close();
  void update_title();
  void fit_view();

  Hooks hooks_;
  HWND window_ = nullptr;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool closing_ = false;
  Microsoft::WRL::ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request_;
  Microsoft::WRL::ComPtr<ICoreWebView2Deferral> deferral_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  std::unique_ptr<LocalHostGuard> local_hosts_;
  EventRegistrationToken close_token_{}, title_token_{}, content_token_{}, new_window_token_{}, starting_token_{},
      permission_token_{};
};

}  // namespace mirvel::platform::win32
