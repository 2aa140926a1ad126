#include "main/startup.h"

#include <cstdio>
#include <string>

#include "bridge/bridge_host.h"
#include "extensions/global_shortcut/global_shortcut_extension.h"
#include "extensions/notification/notification_extension.h"
#include "main/context.h"
#include "main/handlers.h"
#include "shell/app.h"

namespace mirvel::app {

namespace {

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  return kFatalExitCode;
}

}  // namespace

Result<shell::Builder> assemble_application(platform::Backend& backend) {
  // The bridge's invoke key is drawn here, once for the process.
  auto builder = shell::Builder::create(backend);
  if (!builder) return builder.error();
  builder->add_extension(std::make_unique<notification::NotificationExtension>());
  builder->add_extension(std::make_unique<global_shortcut::GlobalShortcutExtension>(
      std::vector<global_shortcut::Shortcut>{}, handle_shortcut_event));
  builder->setup(setup_hook);
  builder->on_window_event(handle_window_event);
  builder->page_bridge(bridge::make_bridge_host());
  return builder;
}

int run_client(platform::Backend& backend, const ContextFactory& make_context) {
  auto builder = assemble_application(backend);
  if (!builder) return fatal("error while running MIRVEL: " + builder.error().message);

  auto context = shell::create_context_on_dedicated_thread([&]() -> Result<shell::AppContext> {
    auto made = make_context();
    if (!made) return make_error("failed to create the application context: " + made.error().message);
    return made;
  });
  if (!context) return fatal(context.error().message);

  auto app = builder->build(std::move(context).value());
  if (!app) return fatal("error while running MIRVEL: " + app.error().message);
  return (*app)->run();
}

int run_client(platform::Backend& backend) { return run_client(backend, build_app_context); }

}  // namespace mirvel::app
