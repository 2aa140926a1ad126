// The host request record: what both transports hand to the dispatch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/backend.h"
#include "shell/invocation.h"
#include "util/url.h"

namespace mirvel::bridge {

using shell::Bytes;
using shell::Json;

struct HostRequest {
  std::string command;  // e.g. "plugin:event|listen"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  // Endpoint: the "Origin" header. Fallback: the posting document's address;
  // absent when the web view reported one that does not parse.
  std::optional<Url> url;
  std::variant<Json, Bytes> body;
  // Endpoint JSON bodies: the text as sent (see shell::Invocation::json_text).
  std::string json_text;
  platform::HeaderList headers;
  std::string invoke_key;
  // Fallback only: the page reported that its bridge endpoint failed.
  bool endpoint_failed = false;
};

}  // namespace mirvel::bridge
