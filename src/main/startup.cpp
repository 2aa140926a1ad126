/*
 * Runs one start from arguments to exit code. The command line is parsed first, so a refused link
 * never reaches a running instance; then the instance is claimed, so a start that hands over
 * builds nothing. Only after that are the builder, the context and the application made, each step
 * needing the one before. The shorter run_client overloads fill in defaults and call the full one.
 */
#include "main/startup.h"

#include <cstdio>
#include <string>

#include "bridge/bridge_host.h"
#include "config/app_config.h"
#include "extensions/global_shortcut/global_shortcut_extension.h"
#include "extensions/notification/notification_extension.h"
#include "main/command_line.h"
#include "main/context.h"
#include "main/handlers.h"
#include "shell/app.h"

namespace mirvel::app {

namespace {

void say(const std::string& message) {
  // The message goes in as an argument, not as the format, because it can contain text from the
  // command line, where a percent sign must print as itself.
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

int fatal(platform::Backend& backend, const std::string& message) {
  say(message);
  backend.show_startup_error(message);
  return kFatalExitCode;
}

}  // namespace

Result<shell::Builder> assemble_application(platform::Backend& backend) {
  // The bridge's invoke key is drawn here, once for the process.
  auto builder = shell::Builder::create(backend);
  if (!builder) return builder.error();
  builder->add_extension(std::make_unique<notification::NotificationExtension>());
  // The list of shortcuts starts empty; setup_hook registers the built-in one later, and its
  // presses arrive at handle_shortcut_event.
  builder->add_extension(std::make_unique<global_shortcut::GlobalShortcutExtension>(
      std::vector<global_shortcut::Shortcut>{}, handle_shortcut_event));
  builder->setup(setup_hook);
  builder->on_window_event(handle_window_event);
  builder->page_bridge(bridge::make_bridge_host());
  return builder;
}

int run_client(platform::Backend& backend, std::span<const std::string> arguments, const ContextFactory& make_context) {
  auto launch = parse_command_line(arguments, config::compiled_service_url());
  if (!launch) {
    // A link clicked in a browser starts the client without a terminal: the
    // refusal is shown where the user can see it.
    say(launch.error().message);
    // Does not go through fatal(), which would return 101 instead of the usage code 2.
    backend.show_startup_error(launch.error().message);
    return kUsageExitCode;
  }

  const platform::InstanceRequest handed_over{.link = launch->link, .background = launch->background};
  auto claim = backend.claim_instance(std::string(config::compiled_app_identifier()), handed_over);
  if (claim.role == platform::InstanceRole::HandedOver) return 0;
  // Without the running instance's answer this start goes on, and meets the
  // shortcut that instance holds.
  if (claim.role == platform::InstanceRole::Unreachable)
    say("MIRVEL: another instance runs but could not be reached: " + claim.error);

  auto builder = assemble_application(backend);
  if (!builder) return fatal(backend, "error while running MIRVEL: " + builder.error().message);
  builder->on_activation(handle_activation);
  // Without a link the address is empty, and no start URL is passed on.
  builder->launch({.main_start_url = launch->address, .main_hidden = launch->background});

  auto context = shell::create_context_on_dedicated_thread([&]() -> Result<shell::AppContext> {
    auto made = make_context();
    // The prefix is added inside the factory call, so a factory error "x" reads "failed to create
    // the application context: x". The check below therefore reports the message without adding
    // its own.
    if (!made) return make_error("failed to create the application context: " + made.error().message);
    return made;
  });
  if (!context) return fatal(backend, context.error().message);

  auto app = builder->build(std::move(context).value());
  if (!app) return fatal(backend, "error while running MIRVEL: " + app.error().message);
  return (*app)->run();
}

int run_client(platform::Backend& backend, std::span<const std::string> arguments) {
  return run_client(backend, arguments, build_app_context);
}

// Empty arguments leave the launch request at its defaults: no link, and the main window not
// hidden.
int run_client(platform::Backend& backend, const ContextFactory& make_context) {
  return run_client(backend, {}, make_context);
}

int run_client(platform::Backend& backend) { return run_client(backend, {}, build_app_context); }

}  // namespace mirvel::app
