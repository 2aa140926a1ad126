// Serves the page's bridge endpoint http://ipc.localhost/ through the web
// view's WebResourceRequested event: each request becomes an EndpointRequest
// (method, still-encoded path, every header, the whole body) and is answered
// through a deferral that is completed on the UI thread, whichever thread
// the EndpointResponder is called from.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "WebView2.h"
#include "platform/backend.h"

namespace mirvel::platform::win32 {

inline constexpr const wchar_t* kEndpointFilter = L"http://ipc.localhost/*";

class WebView2Endpoint {
 public:
  // Hands a task to the UI thread from any thread; false once the loop ended.
  using Post = std::function<bool(std::function<void()>)>;
  using Dispatch = std::function<void(EndpointRequest request, EndpointResponder respond)>;

  // Created on the UI thread; label names the web view in every request.
  WebView2Endpoint(Post post, std::string label, Dispatch dispatch);
  // Requests still in flight are answered by no one after this.
  ~WebView2Endpoint();
  WebView2Endpoint(const WebView2Endpoint&) = delete;
  WebView2Endpoint& operator=(const WebView2Endpoint&) = delete;

  // Adds the address filter and the handler; call before the first navigation.
  HRESULT serve_on(ICoreWebView2* view, ICoreWebView2Environment* environment);

  // A request the host chose not to answer (a wrong invoke key) keeps its
  // deferral open, so the page's fetch stays pending instead of falling
  // through to the network. Those deferrals are let go with their document.
  void release_unanswered();


  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
  Microsoft::WRL::ComPtr<ICoreWebView2_22> with_kinds_;  // the filter was added with request source kinds
  EventRegistrationToken token_{};
};

}  // namespace mirvel::platform::win32
