// A page command on its way to the extension that owns it, and the answer
// that goes back. The bridge builds invocations; extensions answer them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/backend.h"
#include "util/result.h"

namespace mirvel::shell {

class PageChannel;

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Compact JSON text of a value for the page. Text that is not valid UTF-8
// (a piece of a character in a message, bytes from the system) is written
// with U+FFFD instead of throwing, which would end the event loop.
inline std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

struct InvokeAnswer {
  enum class Kind { OkJson, OkBytes, Error };
  Kind kind = Kind::OkJson;
  std::string json = "null";  // OkJson: the value's JSON text; Error: the error value's JSON text
  Bytes bytes;                // OkBytes

  static InvokeAnswer ok(const Json& value) { return {Kind::OkJson, json_text(value), {}}; }
  static InvokeAnswer ok_bytes(Bytes data) { return {Kind::OkBytes, {}, std::move(data)}; }
  static InvokeAnswer error(const Json& value) { return {Kind::Error, json_text(value), {}}; }
  static InvokeAnswer error_text(const std::string& message) { return error(Json(message)); }
};

// Called once; may be called later and from another thread.
using InvokeResponder = std::function<void(InvokeAnswer)>;

struct Invocation {
  std::string full_name;   // as sent, e.g. "plugin:notification|notify"
  std::string command;     // for an extension: the part after the first "|"
  std::variant<Json, Bytes> body;  // arguments: a JSON value, or raw bytes
  // The arguments' JSON text as the page sent it, when it came as text (the
  // endpoint); empty otherwise. Parsing merges a member given twice, so a
  // decoder that must refuse those reads this instead. It views the request's
  // own bytes, which `json_source` holds for every copy of the invocation: a
  // large body is not copied to be kept as text.
  std::string_view json_text;
  std::shared_ptr<const Bytes> json_source;
  platform::HeaderList headers;
  std::string webview_label;
  std::string window_label;
  InvokeResponder respond;
  // Opens the page channel that an argument names ("__CHANNEL__:<callback id>");
  // set by the bridge.
  std::function<Result<std::shared_ptr<PageChannel>>(const Json& argument)> open_channel;

  // The JSON arguments object, or nullptr when the body is bytes or not an object.
  const Json* args() const {
    const Json* json = std::get_if<Json>(&body);
    return json && json->is_object() ? json : nullptr;
  }
};

}  // namespace mirvel::shell
