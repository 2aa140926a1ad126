// The real shell, policy and bridge on the headless backend. A test body runs
// on the event loop once the main window exists; page requests are delivered
// the way the web view delivers them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_host.h"
#include "config/access_policy.h"
#include "config/app_config.h"
#include "platform/headless/headless_backend.h"
#include "shell/app.h"

namespace mirvel::bridge::testing {

inline constexpr const char* kRemoteOrigin = "https://app.mirvel.io";
inline constexpr const char* kLocalOrigin = "http://mirvel.localhost";

inline std::shared_ptr<const shell::AppContext> bridge_test_context(bool with_icon = true) {
  auto context = std::make_shared<shell::AppContext>();
  context->config = config::create_app_config("https://app.mirvel.io/", "io.mirvel.app").value();
  context->package_info = config::create_package_info().value();
  context->access_policy = policy::create_access_policy().value();
  if (with_icon) context->default_window_icon = Image::from_owned({1, 2, 3, 255}, 1, 1);
  return context;
}

class BridgeTestApp {
 public:
  platform::HeadlessBackend backend;
  BridgeHost* bridge = nullptr;

  explicit BridgeTestApp(std::vector<std::unique_ptr<shell::Extension>> extensions = {}, bool with_icon = true) {
    auto builder = shell::Builder::create(backend);
    for (auto& extension : extensions) builder->add_extension(std::move(extension));
    auto owned = std::make_unique<BridgeHost>();
    bridge = owned.get();
    builder->page_bridge(std::move(owned));
    builder->setup([this](shell::AppHandle& handle) -> Result<void> {
      if (body_) body_(handle);
      return {};
    });
    app_ = std::move(builder->build(bridge_test_context(with_icon)).value());
  }

  shell::AppHandle& handle() { return app_->handle(); }
  const std::string& key() { return handle().invoke_key(); }

  // Runs body on the loop, then lets the loop finish what it was handed and exits.
  void run(const std::function<void(shell::AppHandle&)>& body) {
    body_ = [body](shell::AppHandle& handle) {
      body(handle);
      handle.exit(0);
    };
    (void)app_->run();
  }

  // Runs body on the loop; the loop goes on until something calls exit.
  void run_until_exit(std::function<void(shell::AppHandle&)> body) {
    body_ = std::move(body);
    (void)app_->run();
  }

  // Scripts evaluated in a web view so far.
  std::vector<std::string> scripts(const std::string& label = "main") const {
    std::vector<std::string> found;
    for (const auto& [webview, script] : backend.evaluated_scripts()) {
      if (webview == label) found.push_back(script);
    }
    return found;
  }

 private:
  std::function<void(shell::AppHandle&)> body_;
  std::unique_ptr<shell::App> app_;
};

// A POST to the bridge endpoint as the page's transport sends it.
inline platform::EndpointRequest endpoint_post(const std::string& key, const std::string& path,
                                               const std::string& origin = kRemoteOrigin,
                                               const std::string& body = "{}",
                                               const std::string& content_type = "application/json") {
  platform::EndpointRequest request;
  request.method = "POST";
  request.path = path;
  request.headers = {{"Content-Type", content_type},
                     {"Bridge-Callback", "11"},
                     {"Bridge-Error", "22"},
                     {"Bridge-Invoke-Key", key},
                     {"Origin", origin}};
  request.body.assign(body.begin(), body.end());
  request.webview_label = "main";
  return request;
}

inline std::string header_of(const platform::EndpointResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

inline std::string body_of(const platform::EndpointResponse& response) {
  return {response.body.begin(), response.body.end()};
}

// The fallback message text the page's transport posts.
inline std::string fallback_message(const std::string& key, const std::string& command,
                                    const shell::Json& payload = shell::Json::object(), bool endpoint_failed = true) {
  return shell::Json{{"cmd", command},
                     {"callback", 11},
                     {"error", 22},
                     {"payload", payload},
                     {"options", {{"customProtocolIpcBlocked", endpoint_failed}}},
                     {"__BRIDGE_INVOKE_KEY__", key}}
      .dump();
}

// Sends one endpoint request through the app and returns the response, if any.
inline std::optional<platform::EndpointResponse> send(BridgeTestApp& app, platform::EndpointRequest request) {
  auto response = std::make_shared<std::optional<platform::EndpointResponse>>();
  app.backend.deliver_endpoint_request(std::move(request),
                                       [response](platform::EndpointResponse given) { *response = std::move(given); });
  return *response;
}

}  // namespace mirvel::bridge::testing
