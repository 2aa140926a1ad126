/*
 * Assembles an application from collected parts and runs it on the backend's event loop. Builder
 * gathers extensions, handlers and launch options, then moves them into an AppHandle and an App,
 * so one builder serves one build. run() wires App to the backend through callbacks: the ready
 * callback opens the windows and then calls the setup hook, and the others route events to the
 * window handlers, the AppHandle or the page bridge. Exceptions stop at that border, and a
 * start-up failure goes through fail(), which asks the loop to quit with code 101.
 */
#include "shell/app.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "config/access_policy.h"
#include "shell/contained.h"
#include "util/percent.h"
#include "util/z85.h"

namespace mirvel::shell {

namespace {

// Copies the configured values first and applies the launch options last, so they win, but only
// for the main window. With def.visible and def.focus both true and main_hidden set, the main
// window gets false for both, while any other window keeps its configured values.
platform::WindowSpec window_spec(AppHandle& app, const config::WindowDefinition& def, const LaunchOptions& launch) {
  platform::WindowSpec definition;
  definition.label = def.label;
  definition.title = def.title;
  definition.start_url = def.start_url.serialize();
  definition.inner_width = def.inner_width;
  definition.inner_height = def.inner_height;
  definition.min_width = def.min_inner_width;
  definition.min_height = def.min_inner_height;
  definition.max_width = def.max_inner_width;
  definition.max_height = def.max_inner_height;
  definition.resizable = def.resizable;
  definition.visible = def.visible;
  definition.focused = def.focus;
  definition.centered = def.center;
  definition.decorations = def.decorations;
  // The definition carries no icon of its own, so the window gets the default one.
  definition.icon = app.default_window_icon();
  definition.profile_name = app.config().identifier;
  definition.local_host_names = {std::string(policy::kLocalHostName), std::string(policy::kEndpointHostName)};
  if (auto* bridge = app.page_bridge())
    definition.document_start_scripts = bridge->document_start_scripts(app, def.label);
  if (def.label == config::kMainWindowLabel) {
    if (launch.main_start_url) definition.start_url = *launch.main_start_url;
    if (launch.main_hidden) definition.visible = definition.focused = false;
  }
  return definition;
}

// Passes the first response on and drops any later one.
class OnceResponder {
 public:
  explicit OnceResponder(platform::EndpointResponder respond) : respond_(std::move(respond)) {}
  void operator()(platform::EndpointResponse response) {
    // exchange returns the previous value: the first call sees false and forwards, a second sees
    // true and drops its response. As this is one atomic step, two threads answering at the same
    // moment cannot both get through.
    if (!answered_.exchange(true)) respond_(std::move(response));
  }

 private:
  platform::EndpointResponder respond_;
  std::atomic<bool> answered_{false};
};

// The shell's own last answer; the bridge answers its failures itself.
platform::EndpointResponse internal_error_response(const std::string& reason) {
  // The reason may be exception text in any encoding, so it is made valid UTF-8 before it becomes
  // the body.
  const std::string text = "the request failed: " + percent::to_valid_utf8(reason);
  return {.status = 500, .headers = {{"Content-Type", "text/plain"}}, .body = {text.begin(), text.end()}};
}

}  // namespace

App::App(platform::Backend& backend, std::unique_ptr<AppHandle> handle, SetupHook setup,
         std::vector<WindowEventHandler> window_handlers, ActivationHandler activation, LaunchOptions launch)
    : backend_(backend),
      handle_(std::move(handle)),
      setup_(std::move(setup)),
      window_handlers_(std::move(window_handlers)),
      activation_(std::move(activation)),
      launch_(std::move(launch)) {}

// The message is written out before any backend call, so it is on standard error even if one of
// those blocks. The trays are removed before the loop is asked to quit.
void App::fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  handle_->clean_up();
  backend_.show_startup_error(message);
  backend_.quit(101);
}

// Opens windows in configuration order and stops at the first failure, so the setup hook runs only
// once each window marked for start-up exists and can be looked up by label.
void App::on_ready() {
  for (const auto& def : handle_->config().windows) {
    if (!def.create_at_start) continue;
    auto created = backend_.create_window(window_spec(*handle_, def, launch_));
    if (!created) return fail(kSetupFailedPrefix + created.error().message);
    // Recorded only after creation succeeded, so get_window() finds no label whose window failed
    // to open.
    handle_->add_window(def.label);
  }
  if (setup_) {
    auto done = setup_(*handle_);
    // Both prefixes apply here: a hook error "no tray" reads "Failed to setup app: error
    // encountered during setup hook: no tray".
    if (!done) return fail(std::string(kSetupFailedPrefix) + kSetupHookPrefix + done.error().message);
  }
}

int App::run() {
  // Every way in from the backend keeps its exceptions (see contained.h). A
  // throwing handler loses its own event; the loop and the page go on.
  platform::BackendCallbacks callbacks;
  callbacks.ready = [this] {
    // Unlike in the event callbacks below, a throw here is not dropped: it ends the start just as
    // a failed window or hook does.
    if (auto thrown = contained([this] { on_ready(); })) fail(kSetupFailedPrefix + percent::to_valid_utf8(*thrown));
  };
  callbacks.window_event = [this](const std::string& label, platform::WindowEvent& event) {
    (void)contained([&] {
      Window window(backend_, label);
      // Handlers run in the order they were added and share one mutable event, so a change made by
      // one is seen by the next and by the bridge, which comes last.
      for (const auto& handler : window_handlers_) handler(window, event);
      if (auto* bridge = handle_->page_bridge()) bridge->on_window_event(*handle_, label, event);
    });
  };
  callbacks.menu_selection = [this](const std::string& id) {
    (void)contained([&] { handle_->dispatch_menu_event(id); });
  };
  callbacks.hotkey = [this](std::uint32_t id, platform::KeyState state) {
    (void)contained([&] { handle_->dispatch_hotkey(id, state); });
  };
  callbacks.endpoint_request = [this](platform::EndpointRequest request, platform::EndpointResponder respond) {
    // The page's request is answered even when the bridge throws before it could.
    auto once = std::make_shared<OnceResponder>(std::move(respond));
    // The bridge may answer after this callback has returned, so its lambda holds its own share of
    // `once`. Without a bridge the request gets an empty 404 at once.
    auto thrown = contained([&] {
      if (auto* bridge = handle_->page_bridge())
        return bridge->on_endpoint_request(*handle_, std::move(request), [once](platform::EndpointResponse response) {
          (*once)(std::move(response));
        });
      (*once)({.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = {}});
    });
    // If the bridge had already answered before it threw, `once` drops this 500 and the first
    // answer stands.
    if (thrown) (*once)(internal_error_response(*thrown));
  };
  callbacks.posted_message = [this](const std::string& label, std::string text, std::string url) {
    (void)contained([&] {
      if (auto* bridge = handle_->page_bridge())
        bridge->on_posted_message(*handle_, label, std::move(text), std::move(url));
    });
  };
  callbacks.document_lost = [this](const std::string& label) {
    (void)contained([&] {
      if (auto* bridge = handle_->page_bridge()) bridge->on_document_lost(*handle_, label);
    });
  };
  callbacks.activation = [this](const platform::InstanceRequest& request) -> Result<void> {
    Result<void> answer;
    // An error the handler returns passes through unchanged; only a throw is turned into an error
    // here. Without a handler the default answer, success, is returned.
    if (auto failure = contained([&] {
          if (activation_) answer = activation_(*handle_, request);
        }))
      return make_error("the request failed: " + percent::to_valid_utf8(*failure));
    return answer;
  };
  return backend_.run(std::move(callbacks));
}

Result<Builder> Builder::create(platform::Backend& backend) {
  std::array<std::uint8_t, kInvokeKeyBytes> bytes{};
  if (!backend.fill_random(bytes)) return make_error("the system's random source failed");
  // Z85 turns each 4 bytes into 5 characters, so the 16 random bytes give a 20-character key. A
  // kInvokeKeyBytes that is not a multiple of 4 could not be encoded.
  auto key = z85::encode(bytes);
  if (!key) return make_error("unable to encode the invoke key");
  return Builder(backend, std::move(*key));
}

Builder& Builder::add_extension(std::unique_ptr<Extension> extension) {
  extensions_.push_back(std::move(extension));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_handlers_.push_back(std::move(handler));
  return *this;
}

Builder& Builder::page_bridge(std::unique_ptr<PageBridge> bridge) {
  bridge_ = std::move(bridge);
  return *this;
}

Builder& Builder::on_activation(ActivationHandler handler) {
  activation_ = std::move(handler);
  return *this;
}

Builder& Builder::launch(LaunchOptions options) {
  launch_ = std::move(options);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(std::shared_ptr<const AppContext> context) {
  // The handle lives on the heap, so its address stays the same when App takes ownership below,
  // and a reference an extension keeps from initialize() still points to it.
  auto handle = std::make_unique<AppHandle>(*backend_, std::move(context), invoke_key_, std::move(extensions_),
                                            std::move(bridge_));
  for (const auto& extension : handle->extensions()) {
    auto initialised = extension->initialize(*handle);
    // Returning here destroys the handle together with the extensions already moved into it.
    if (!initialised) return initialised.error();
  }
  return std::make_unique<App>(*backend_, std::move(handle), std::move(setup_), std::move(window_handlers_),
                               std::move(activation_), std::move(launch_));
}

}  // namespace mirvel::shell
