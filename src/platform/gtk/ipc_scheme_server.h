// Serves the page's "ipc" scheme (ipc://localhost/<command>): each request is
// turned into an EndpointRequest with its method, still-encoded path, every
// header and the whole body, and answered through an EndpointResponder that
// may be called later and from any thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/gtk/loop_task_queue.h"

namespace mirvel::platform::gtk {

inline constexpr const char* kIpcScheme = "ipc";

class IpcSchemeServer {
 public:
  // The label of the web view that sent a request; empty when unknown.
  using LabelOf = std::function<std::string(WebKitWebView* view)>;
  using Dispatch = std::function<void(EndpointRequest request, EndpointResponder respond)>;

  IpcSchemeServer(std::shared_ptr<LoopTaskQueue> queue, LabelOf label_of, Dispatch dispatch);
  // Requests still in flight are answered by no one after this.
  ~IpcSchemeServer();
  IpcSchemeServer(const IpcSchemeServer&) = delete;
  IpcSchemeServer& operator=(const IpcSchemeServer&) = delete;

  // Registers the scheme with the context, and as secure and CORS-enabled with
  // its security manager: an https page may then fetch it without being
  // blocked as mixed content.
  void serve_on(WebKitWebContext* context);


  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace mirvel::platform::gtk
