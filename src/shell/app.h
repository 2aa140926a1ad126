// Assembly and run of the application: the Builder collects extensions and
// handlers (and draws the bridge's invoke key), build() initialises the
// extensions, and App::run() hands the thread to the backend's event loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.h"

namespace mirvel::shell {

using SetupHook = std::function<Result<void>(AppHandle&)>;
using WindowEventHandler = std::function<void(const Window&, platform::WindowEvent&)>;
// A later start handed over, or a notification was clicked (see BackendCallbacks::activation).
using ActivationHandler = std::function<Result<void>(AppHandle&, const platform::InstanceRequest&)>;

// How this start opens the window labelled "main".
struct LaunchOptions {
  std::optional<std::string> main_start_url;  // instead of the configured address
  bool main_hidden = false;                   // created hidden and unfocused, as after a close
};

inline constexpr std::size_t kInvokeKeyBytes = 16;

class App {
 public:
  App(platform::Backend& backend, std::unique_ptr<AppHandle> handle, SetupHook setup,
      std::vector<WindowEventHandler> window_handlers, ActivationHandler activation = {}, LaunchOptions launch = {});
  AppHandle& handle() { return *handle_; }
  // Runs the event loop until an exit request; returns its code. When the
  // windows or the setup hook fail, writes the fatal message to standard
  // error and returns 101.
  int run();

 private:
  void on_ready();
  void fail(const std::string& message);

  platform::Backend& backend_;
  std::unique_ptr<AppHandle> handle_;
  SetupHook setup_;
  std::vector<WindowEventHandler> window_handlers_;
  ActivationHandler activation_;
  LaunchOptions launch_;
};

class Builder {
 public:
  // Draws the invoke key from the backend's random source; fails only if that source does.
  static Result<Builder> create(platform::Backend& backend);

  Builder& add_extension(std::unique_ptr<Extension> extension);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& page_bridge(std::unique_ptr<PageBridge> bridge);
  Builder& on_activation(ActivationHandler handler);
  Builder& launch(LaunchOptions options);

  const std::string& invoke_key() const { return invoke_key_; }
  const std::vector<std::unique_ptr<Extension>>& extensions() const { return extensions_; }

  // Initialises the extensions in installation order; the first failure is returned.
  Result<std::unique_ptr<App>> build(std::shared_ptr<const AppContext> context);

 private:
  Builder(platform::Backend& backend, std::string invoke_key)
      : backend_(&backend), invoke_key_(std::move(invoke_key)) {}
  platform::Backend* backend_;
  std::string invoke_key_;
  std::vector<std::unique_ptr<Extension>> extensions_;
  SetupHook setup_;
  std::vector<WindowEventHandler> window_handlers_;
  std::unique_ptr<PageBridge> bridge_;
  ActivationHandler activation_;
  LaunchOptions launch_;
};

// Fatal start-up messages of the shell.
inline constexpr const char* kSetupFailedPrefix = "Failed to setup app: ";
inline constexpr const char* kSetupHookPrefix = "error encountered during setup hook: ";

}  // namespace mirvel::shell
