// Start-up in its fixed order, on any backend: assemble, create the context
// on its own thread, build, run. Returns the process exit code; fatal
// start-up failures write their message to standard error and return 101.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "platform/backend.h"
#include "shell/app.h"
#include "shell/app_context.h"

namespace mirvel::app {

inline constexpr int kFatalExitCode = 101;

using ContextFactory = std::function<Result<shell::AppContext>()>;

// Steps 1-5: extensions (notification, then global-shortcut), setup hook,
// window-event handler and page bridge.
Result<shell::Builder> assemble_application(platform::Backend& backend);

// arguments: the command line without the program's name. A usage error ends
// with 2 before anything starts; a start that hands over to the session's
// running instance ends with 0.
int run_client(platform::Backend& backend, std::span<const std::string> arguments, const ContextFactory& make_context);
int run_client(platform::Backend& backend, std::span<const std::string> arguments);
int run_client(platform::Backend& backend, const ContextFactory& make_context);
int run_client(platform::Backend& backend);

}  // namespace mirvel::app
