#include "bridge/dispatch.h"

#include <algorithm>
#include <atomic>

#include "bridge/builtin_command.h"
#include "bridge/command_name.h"
#include "bridge/error_answer.h"
#include "bridge/invoke_key.h"
#include "bridge/json_text.h"
#include "bridge/page_channels.h"
#include "config/access_policy.h"
#include "shell/contained.h"

namespace mirvel::bridge {

namespace {

using shell::InvokeAnswer;

// Whatever a command does, the page hears from it once.
shell::InvokeResponder answer_once(shell::InvokeResponder respond) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [answered, respond = std::move(respond)](InvokeAnswer answer) {
    if (!answered->exchange(true)) respond(std::move(answer));
  };
}

policy::Origin origin_of(const shell::AppHandle& app, const HostRequest& request) {
  // An address the web view reported but that does not parse is nobody's
  // local content.
  if (!request.url) return policy::Origin{policy::OriginKind::Remote, Url{}};
  return app.context().access_policy->classify_origin(*request.url);
}

bool run_builtin(shell::AppHandle& app, BridgeState& state, const BuiltinNamespace& ns,
                 shell::Invocation& invocation) {
  const auto command = std::find_if(ns.commands.begin(), ns.commands.end(),
                                    [&](const BuiltinCommand& c) { return c.name == invocation.command; });
  if (command == ns.commands.end()) return false;
  command->run(CommandContext{app, state, invocation});
  return true;
}

// Steps 2 to 6 for a request with the right key.
void run_request(shell::AppHandle& app, const std::shared_ptr<BridgeState>& state, HostRequest& request,
                 const std::string& webview_label, const shell::InvokeResponder& respond) {
  // Each web view is the only one in its window and carries the window's label.
  const std::string& window_label = webview_label;

  // 2, 3. Origin and permission.
  const policy::Origin origin = origin_of(app, request);
  auto admitted = app.context().access_policy->authorize(request.command, window_label, webview_label, origin);
  if (!admitted) return respond(error_answer(admitted.error().message));

  // 4. Target.
  const CommandName name = split_command_name(request.command);
  shell::Invocation invocation;
  invocation.full_name = request.command;
  invocation.command = std::string(name.command);
  if (request.json_text) {
    // Only now, admitted, is the value worth building. Its syntax passed when
    // the request was read; what fails here is memory.
    auto value = parse_page_json(bytes_text(*request.json_text));
    if (!value) return respond(error_answer(value.error().message));
    invocation.body = std::move(value).value();
    invocation.json_text = bytes_text(*request.json_text);
    invocation.json_source = std::move(request.json_text);
  } else {
    invocation.body = std::move(request.body);
  }
  invocation.headers = std::move(request.headers);
  invocation.webview_label = webview_label;
  invocation.window_label = window_label;
  invocation.respond = respond;
  invocation.open_channel = [backend = &app.backend(), queue = state->channel_queue,
                             webview_label](const shell::Json& argument)
      -> Result<std::shared_ptr<shell::PageChannel>> {
    auto callback = parse_page_channel_reference(argument);
    if (!callback) return callback.error();
    return std::shared_ptr<shell::PageChannel>(
        std::make_shared<PageCreatedChannel>(ChannelTarget{backend, queue, webview_label, *callback}));
  };

  // 5, 6. Run it, or say that nothing has it.
  bool handled = false;
  if (name.is_plugin) {
    if (const auto* ns = find_builtin_namespace(name.extension)) {
      handled = run_builtin(app, *state, *ns, invocation);
    } else if (auto* extension = app.extension(name.extension)) {
      handled = extension->handle_command(app, invocation);
    }
  }
  // The application registers no commands of its own.
  if (!handled) respond(error_answer(not_found_text(name.command)));
}

}  // namespace

std::string failed_text(std::string_view command, std::string_view reason) {
  return "Command " + std::string(command) + " failed: " + std::string(reason);
}

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

void dispatch(shell::AppHandle& app, const std::shared_ptr<BridgeState>& state, HostRequest request,
              const std::string& webview_label, shell::InvokeResponder respond) {
  // 1. Invoke key.
  if (!invoke_keys_match(request.invoke_key, app.invoke_key())) {
    report_wrong_invoke_key();
    return;
  }
  respond = answer_once(std::move(respond));
  // A command, an extension or a parser that throws fails its own request;
  // the client goes on.
  const auto thrown = shell::contained([&] { run_request(app, state, request, webview_label, respond); });
  if (thrown) respond(error_answer(failed_text(split_command_name(request.command).command, *thrown)));
}

}  // namespace mirvel::bridge
