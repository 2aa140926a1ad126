// Answers to requests that came through the fallback channel: scripts that
// run the request's callback in the page.
#pragma once

#include <memory>
#include <string>

#include "bridge/bridge_state.h"
#include "bridge/host_request.h"
#include "platform/backend.h"
#include "shell/invocation.h"

namespace mirvel::bridge {

// The script for one answer: runCallback with the error id and the error's
// JSON, or the success id and the answer's JSON (bytes as a JSON array).
std::string fallback_answer_script(std::uint32_t callback, std::uint32_t error, const shell::InvokeAnswer& answer);

// The responder for a fallback request. While the page still reports a
// working endpoint, successes that are JSON objects, arrays or bytes go
// through a channel to the success callback (so large ones are fetched
// instead of evaluated); the channel-data fetch itself never does.
shell::InvokeResponder fallback_responder(platform::Backend& backend, std::shared_ptr<ChannelDataQueue> queue,
                                          std::string webview_label, const HostRequest& request);

}  // namespace mirvel::bridge
