/*
 * Turns a posted JSON message into a HostRequest, reading one field after another and returning at
 * the first failure, so the error names the earliest field that is wrong. The helpers tell an
 * absent field from one of the wrong type. A request is returned only when every required field
 * was read.
 */
#include "bridge/fallback_message_parser.h"

#include "bridge/json_text.h"

namespace mirvel::bridge {

namespace {

Error missing(std::string_view field) {
  return make_error("the bridge message has no field `" + std::string(field) + "`");
}

Error mistyped(std::string_view field, std::string_view expected) {
  return make_error("the bridge message field `" + std::string(field) + "` must be " + std::string(expected));
}

Result<std::string> read_text(const Json& message, std::string_view field) {
  const auto found = message.find(field);
  if (found == message.end()) return missing(field);
  if (!found->is_string()) return mistyped(field, "a string");
  return found->get<std::string>();
}

// The range is tested at 64 bits before narrowing, so 4294967296 is refused instead of wrapping to
// 0. Negative numbers and 1.0 are refused as well, since the parser does not store them as
// unsigned integers.
Result<std::uint32_t> read_callback_id(const Json& message, std::string_view field) {
  const auto found = message.find(field);
  if (found == message.end()) return missing(field);
  if (found->is_number_unsigned() && found->get<std::uint64_t>() <= UINT32_MAX)
    return static_cast<std::uint32_t>(found->get<std::uint64_t>());
  return mistyped(field, "an unsigned 32-bit integer");
}

// Writes straight into `request`, so a failure can leave some headers behind; the caller then
// returns the error and drops the request. Absent or null options leave the defaults: no headers
// and endpoint_failed false.
Result<void> read_options(const Json& message, HostRequest& request) {
  const auto options = message.find("options");
  if (options == message.end() || options->is_null()) return {};
  if (!options->is_object()) return mistyped("options", "an object");

  if (const auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
    if (!headers->is_object()) return mistyped("options.headers", "an object of strings");
    // A JSON object keeps one value per exact name, but names that differ only in case stay
    // separate entries.
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return mistyped("options.headers", "an object of strings");
      request.headers.emplace_back(name, value.get<std::string>());
    }
  }
  if (const auto blocked = options->find("customProtocolIpcBlocked");
      blocked != options->end() && !blocked->is_null()) {
    if (!blocked->is_boolean()) return mistyped("options.customProtocolIpcBlocked", "a boolean");
    request.endpoint_failed = blocked->get<bool>();
  }
  return {};
}

}  // namespace

Result<HostRequest> parse_fallback_message(std::string_view text, std::string_view document_url) {
  auto parsed = parse_page_json(text);
  if (!parsed) return make_error("the bridge message is not valid JSON: " + parsed.error().message);
  // A reference that is not const, so that the payload can be moved out below.
  Json& message = *parsed;
  if (!message.is_object()) return make_error("the bridge message must be a JSON object");

  HostRequest request;
  auto command = read_text(message, "cmd");
  if (!command) return command.error();
  request.command = std::move(*command);

  auto callback = read_callback_id(message, "callback");
  if (!callback) return callback.error();
  request.callback = *callback;
  auto error = read_callback_id(message, "error");
  if (!error) return error.error();
  request.error = *error;

  auto options = read_options(message, request);
  if (!options) return options.error();

  // Only absence is an error; a payload of null is a valid body.
  const auto payload = message.find("payload");
  if (payload == message.end()) return missing("payload");
  // Moving empties this member only, so the key can still be read from the message afterwards.
  request.body = std::move(*payload);

  auto key = read_text(message, kFallbackKeyField);
  if (!key) return key.error();
  request.invoke_key = std::move(*key);

  // An address that does not parse leaves `url` empty and does not fail the request.
  if (auto url = parse_url(document_url)) request.url = std::move(url).value();
  return request;
}

}  // namespace mirvel::bridge
