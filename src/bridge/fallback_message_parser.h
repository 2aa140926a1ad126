// Reads a message that the page posted through the web view's message
// channel (used after the bridge endpoint failed in the document). The error
// text of a failure is what the page's console shows.
#pragma once

#include <string_view>

#include "bridge/host_request.h"
#include "util/result.h"

namespace mirvel::bridge {

inline constexpr std::string_view kFallbackKeyField = "__BRIDGE_INVOKE_KEY__";

// Fields: cmd (text), callback and error (unsigned 32-bit integers), payload
// (any JSON value), __BRIDGE_INVOKE_KEY__ (text), and options: absent, null
// or an object with optional `headers` (object of texts) and
// `customProtocolIpcBlocked` (boolean). `document_url` is the posting
// document's address as the web view reports it.
Result<HostRequest> parse_fallback_message(std::string_view text, std::string_view document_url);

}  // namespace mirvel::bridge
