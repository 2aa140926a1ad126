/*
 * Sends host data to a page callback by a route that depends on its size. Small JSON or bytes are
 * written into the script itself; larger data goes into the queue, and the script carries the id
 * with which the page fetches it. Both channel classes send through send_channel_data, but the
 * page-created one first draws an index under its lock, which keeps numbering and closing
 * consistent between threads.
 */
#include "bridge/page_channels.h"

#include "bridge/endpoint_request_parser.h"
#include "bridge/http_fields.h"
#include "bridge/json_text.h"
#include "bridge/page_call_scripts.h"
#include "bridge/page_evaluation.h"
#include "config/access_policy.h"

namespace mirvel::bridge {

namespace {

// The expression is inserted as script, so it can be JSON text, an ArrayBuffer expression or a
// variable name: data with index 3 becomes {message: data, index: 3}.
std::string wrapped(const std::string& expression, std::optional<std::uint32_t> index) {
  if (!index) return expression;
  return "{message: " + expression + ", index: " + std::to_string(*index) + "}";
}

// The index is fixed when the script is built, not when the fetch completes. A rejected fetch is
// logged to the console and the callback does not run for it.
std::string fetch_script(std::uint32_t data_id, std::uint32_t callback, std::optional<std::uint32_t> index) {
  return "window.__BRIDGE_INTERNALS__.invoke(" + js_string_literal(policy::kChannelFetchCommand) +
         ", null, {headers: {" + js_string_literal(kChannelIdHeader) + ": \"" + std::to_string(data_id) +
         "\"}}).then(function (data) { " + run_callback_script(callback, wrapped("data", index)) +
         "; }, function (error) { console.error(error); })";
}

}  // namespace

void send_channel_data(const ChannelTarget& target, ChannelData data, std::optional<std::uint32_t> index) {
  std::string script;
  // 8191 bytes are still evaluated, 8192 are queued. get_if gives null for the other alternative,
  // so oversized data of either kind falls through to the last branch.
  if (const auto* json = std::get_if<std::string>(&data); json && json->size() <= kMaxEvaluatedJsonBytes) {
    script = run_callback_script(target.callback, wrapped(*json, index));
  } else if (const auto* bytes = std::get_if<shell::Bytes>(&data); bytes && bytes->size() <= kMaxEvaluatedRawBytes) {
    script = run_callback_script(target.callback, wrapped(array_buffer_expression(*bytes), index));
  } else {
    // Pushed before the script is built, because the script needs the id and the data must be
    // waiting when the page asks.
    const std::uint32_t id = target.queue->push(target.webview_label, std::move(data));
    script = fetch_script(id, target.callback, index);
  }
  evaluate_in_page(*target.backend, target.webview_label, std::move(script));
}

void CallbackChannel::send(const shell::Json& value) { send_channel_data(target_, json_text(value)); }

void CallbackChannel::send_bytes(shell::Bytes bytes) { send_channel_data(target_, std::move(bytes)); }

void CallbackChannel::send_json_text(const std::string& json_text) { send_channel_data(target_, json_text); }

// Checks the flag and takes the number in one locked step, so no index is handed out once close
// has read the end index. The lock is released before sending, so the index, not the arrival,
// tells the order.
std::optional<std::uint32_t> PageCreatedChannel::next_index() {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  return next_++;
}

void PageCreatedChannel::send(const shell::Json& value) {
  if (auto index = next_index()) send_channel_data(target_, json_text(value), index);
}

void PageCreatedChannel::send_bytes(shell::Bytes bytes) {
  if (auto index = next_index()) send_channel_data(target_, std::move(bytes), index);
}

void PageCreatedChannel::send_json_text(const std::string& json_text) {
  if (auto index = next_index()) send_channel_data(target_, json_text, index);
}

void PageCreatedChannel::close() {
  std::uint32_t end_index = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // After messages 0, 1 and 2 this is 3, which tells the page how many messages precede the end.
    end_index = next_;
  }
  const std::string end = "{\"end\":true,\"index\":" + std::to_string(end_index) + "}";
  evaluate_in_page(*target_.backend, target_.webview_label, run_callback_script(target_.callback, end));
}

// A non-string, a missing prefix and an unparsable number all end in the same error.
Result<std::uint32_t> parse_page_channel_reference(const shell::Json& argument) {
  if (argument.is_string()) {
    const auto& text = argument.get_ref<const std::string&>();
    if (text.starts_with(kPageChannelPrefix)) {
      if (auto id = parse_decimal_u32(std::string_view(text).substr(kPageChannelPrefix.size()))) return *id;
    }
  }
  return make_error("expected a string of the form " + std::string(kPageChannelPrefix) + "<callback id>");
}

}  // namespace mirvel::bridge
