// The stand-in's event arguments and the objects they hand out: web resource
// requests with their headers, body, deferral and response, posted messages,
// navigation, process failure and permission requests (new-window requests:
// standin_new_window.h).
#pragma once

#include <functional>
#include <optional>

#include "standin_com.h"

namespace standin {

using Headers = std::vector<std::pair<std::wstring, std::wstring>>;

struct ResourceRequest {
  int id = 0;
  std::wstring method, uri;
  Headers headers;
  std::string body;
  // No content stream is handed out even though the request has a body.
  bool stream_withheld = false;
  // Told the answer once it is given (null: the app gave no response), for
  // a runtime that passes it on to a real engine.
  std::function<void(ICoreWebView2WebResourceResponse*)> answered;
};

// What a response made by new_response holds.
struct ResponseParts {
  int status = 0;
  std::wstring reason, headers;
  std::string body;
};
ResponseParts response_parts(ICoreWebView2WebResourceResponse* response);

// Raised by the web view; the answer is recorded when the deferral completes
// (or at once when none was taken).
ICoreWebView2WebResourceRequestedEventArgs* new_resource_request_args(ResourceRequest request);
void after_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
// Whether request id has had its answer recorded.
bool was_answered(int id);

ICoreWebView2WebResourceResponse* new_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers);

ICoreWebView2WebMessageReceivedEventArgs* new_message_args(std::wstring source, std::wstring text);
// error_page: the engine shows its own error page for a failed load.
ICoreWebView2ContentLoadingEventArgs* new_content_loading_args(UINT64 navigation, bool error_page = false);
ICoreWebView2NavigationCompletedEventArgs* new_navigation_completed_args(
    UINT64 navigation, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
// frames: the addresses of the frames a failed frame-only renderer rendered;
// none for the kind's event as a runtime before 1.0.818 raises it.
ICoreWebView2ProcessFailedEventArgs* new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                                             std::optional<std::vector<std::wstring>> frames = {});

}  // namespace standin
