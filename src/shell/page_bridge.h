// What the shell needs from the page bridge. The shell forwards the web
// view traffic to it; main assembles the concrete bridge.
#pragma once

#include <string>
#include <vector>

#include "platform/backend.h"

namespace mirvel::shell {

class AppHandle;

class PageBridge {
 public:
  virtual ~PageBridge() = default;
  // Scripts injected at the start of every document of the web view, in order.
  virtual std::vector<std::string> document_start_scripts(AppHandle& app, const std::string& webview_label) = 0;
  virtual void on_endpoint_request(AppHandle& app, platform::EndpointRequest request,
                                   platform::EndpointResponder respond) = 0;
  virtual void on_posted_message(AppHandle& app, const std::string& webview_label, std::string text,
                                 std::string document_url) = 0;
  virtual void on_document_lost(AppHandle& app, const std::string& webview_label) = 0;
  // Every window event, after the application's handlers have seen it.
  virtual void on_window_event(AppHandle& app, const std::string& window_label, const platform::WindowEvent& event) {
    (void)app;
    (void)window_label;
    (void)event;
  }
};

}  // namespace mirvel::shell
