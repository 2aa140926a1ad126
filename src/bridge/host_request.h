// The host request record: what both transports hand to the dispatch.
#pragma once

#include <cstdint>
#include <memory>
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
  // Endpoint JSON bodies: the text as sent, its syntax checked but its value
  // not built; dispatch builds `body` from it once the request is admitted,
  // so that a refused request never costs a decoded copy of its body. The
  // bytes are the backend's own, moved, never copied (see
  // shell::Invocation::json_text).
  std::shared_ptr<const Bytes> json_text;
  platform::HeaderList headers;
  std::string invoke_key;
  // Fallback only: the page reported that its bridge endpoint failed.
  bool endpoint_failed = false;
};

}  // namespace mirvel::bridge
