/*
 * Delivers the answer to a fallback request, either as a script that runs one of its two callbacks
 * or as channel data for the success callback. The choice depends partly on the request, settled
 * when the responder is made, and partly on the answer. The responder owns its queue pointer and
 * label but refers to the backend, which must outlive it.
 */
#include "bridge/fallback_answers.h"

#include "bridge/page_call_scripts.h"
#include "bridge/page_channels.h"
#include "bridge/page_evaluation.h"
#include "config/access_policy.h"

namespace mirvel::bridge {

namespace {

using Kind = shell::InvokeAnswer::Kind;

// Looks only at the first character that is not a JSON blank, without parsing: " [1]" counts,
// while a quoted "[" or an empty text does not.
bool is_json_container(const std::string& json) {
  const auto first = json.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (json[first] == '{' || json[first] == '[');
}

}  // namespace

std::string fallback_answer_script(std::uint32_t callback, std::uint32_t error, const shell::InvokeAnswer& answer) {
  switch (answer.kind) {
    case Kind::Error:
      return run_callback_script(error, json_argument(answer.json));
    case Kind::OkBytes:
      return run_callback_script(callback, json_argument(byte_array_json(answer.bytes)));
    case Kind::OkJson:
      break;
  }
  return run_callback_script(callback, json_argument(answer.json));
}

shell::InvokeResponder fallback_responder(platform::Backend& backend, std::shared_ptr<ChannelDataQueue> queue,
                                          std::string webview_label, const HostRequest& request) {
  const bool through_channel = !request.endpoint_failed && request.command != policy::kChannelFetchCommand;
  return [&backend, queue = std::move(queue), webview_label = std::move(webview_label), through_channel,
          callback = request.callback, error = request.error](shell::InvokeAnswer answer) {
    // Errors stay on the script path because the channel target carries only the success callback
    // id.
    if (through_channel && answer.kind != Kind::Error &&
        (answer.kind == Kind::OkBytes || is_json_container(answer.json))) {
      ChannelTarget target{&backend, queue, webview_label, callback};
      if (answer.kind == Kind::OkBytes) return send_channel_data(target, std::move(answer.bytes));
      return send_channel_data(target, std::move(answer.json));
    }
    evaluate_in_page(backend, webview_label, fallback_answer_script(callback, error, answer));
  };
}

}  // namespace mirvel::bridge
