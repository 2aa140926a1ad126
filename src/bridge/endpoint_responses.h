// What the bridge endpoint answers. Every response carries the CORS headers
// that let a page of any origin read the answer and its Bridge-Response header.
#pragma once

#include <string_view>

#include "platform/backend.h"
#include "shell/invocation.h"

namespace mirvel::bridge {

inline constexpr std::string_view kMethodNotAllowedText = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kNoWebviewText = "failed to acquire webview reference";

// OPTIONS: 200, empty body, Access-Control-Allow-Headers "*"; and, when the
// page's engine asks whether a public page may reach this local address
// (Access-Control-Request-Private-Network: true), the permission to.
platform::EndpointResponse preflight_response(const platform::HeaderList& request_headers);
// 405 with kMethodNotAllowedText.
platform::EndpointResponse method_not_allowed_response();
// 500, text/plain, the failure text (requests that never reached the dispatch).
platform::EndpointResponse failure_response(std::string_view text);
// 200 with Bridge-Response "ok" or "error" and the answer as the body.
platform::EndpointResponse answer_response(shell::InvokeAnswer answer);

}  // namespace mirvel::bridge
