// The stand-in's event arguments and the objects they hand out: web resource
// requests with their headers, body, deferral and response, posted messages,
// navigation, process failure and new-window requests.
#pragma once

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
};

// Raised by the web view; the answer is recorded when the deferral completes
// (or at once when none was taken).
ICoreWebView2WebResourceRequestedEventArgs* new_resource_request_args(ResourceRequest request);
void after_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args);
// Whether request id has had its answer recorded.
bool was_answered(int id);

ICoreWebView2WebResourceResponse* new_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers);

ICoreWebView2WebMessageReceivedEventArgs* new_message_args(std::wstring source, std::wstring text);
ICoreWebView2ContentLoadingEventArgs* new_content_loading_args(UINT64 navigation);
ICoreWebView2NavigationCompletedEventArgs* new_navigation_completed_args(UINT64 navigation, bool success);
ICoreWebView2ProcessFailedEventArgs* new_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
ICoreWebView2NewWindowRequestedEventArgs* new_window_args(std::wstring uri);
// "handled=0|1 new-view=0|1": whether the handler took the request and gave
// a web view of its own for it.
std::string new_window_outcome(ICoreWebView2NewWindowRequestedEventArgs* args);

}  // namespace standin
