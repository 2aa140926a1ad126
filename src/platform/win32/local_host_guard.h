// The client's own host names (the local content's, the endpoint's) are
// never the network's: the engine sends every "*.localhost" name to
// loopback, where any program may listen, and the policy takes the local
// content's name for the client's own. The client serves nothing there but
// the endpoint, so a navigation to such a name is cancelled, and every other
// request for one is answered here with a refusal before it leaves, through
// request filters that see every request source where the runtime can.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "WebView2.h"

namespace mirvel::platform::win32 {

class LocalHostGuard {
 public:
  explicit LocalHostGuard(std::vector<std::string> names);
  ~LocalHostGuard();
  LocalHostGuard(const LocalHostGuard&) = delete;
  LocalHostGuard& operator=(const LocalHostGuard&) = delete;

  // Adds the filters and answers their requests in view.
  HRESULT serve_on(ICoreWebView2* view, ICoreWebView2Environment* environment);
  // For NavigationStarting (main window and pop-ups): true when it was
  // cancelled for naming one of the client's own hosts.
  bool refuse_navigation(ICoreWebView2NavigationStartingEventArgs* args) const;
  const std::vector<std::string>& names() const { return names_; }
  // Takes the filters away again (the web view is about to go).
  void stop();

 private:
  std::vector<std::string> names_;
  std::vector<std::wstring> filters_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
  Microsoft::WRL::ComPtr<ICoreWebView2_22> with_kinds_;
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  EventRegistrationToken token_{};
};

// True when the navigation was cancelled for naming one of names' hosts.
bool refuse_local_host_navigation(ICoreWebView2NavigationStartingEventArgs* args,
                                  const std::vector<std::string>& names);

}  // namespace mirvel::platform::win32
