// The way of every page request, whichever transport brought it:
//   1. invoke key (constant-time; a mismatch is dropped without any answer),
//   2. origin (local or remote content),
//   3. permission (the access policy; a refusal is answered),
//   4. target (an extension's command or the application's own),
//   5. "Command <command> not found" when nothing handles it,
//   6. otherwise the command runs and answers once, possibly later; a command
//      that throws instead is answered "Command <command> failed: <reason>".
#pragma once

#include <memory>
#include <string>

#include "bridge/bridge_state.h"
#include "bridge/host_request.h"
#include "shell/app_handle.h"

namespace mirvel::bridge {

std::string not_found_text(std::string_view command);
// The answer to a request whose command threw instead of answering.
std::string failed_text(std::string_view command, std::string_view reason);

// `respond` is called at most once, from any thread.
void dispatch(shell::AppHandle& app, const std::shared_ptr<BridgeState>& state, HostRequest request,
              const std::string& webview_label, shell::InvokeResponder respond);

}  // namespace mirvel::bridge
