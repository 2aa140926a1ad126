// A small application on the headless backend for extension tests: the
// extensions are built into a real shell App, and a test body runs on the
// event loop once it is ready.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_backend.h"
#include "shell/app.h"
#include "shell/app_handle.h"
#include "shell/invocation.h"
#include "shell/page_channel.h"

namespace mirvel::testing {

inline std::shared_ptr<const shell::AppContext> test_context() {
  auto context = std::make_shared<shell::AppContext>();
  context->config.product_name = "MIRVEL";
  context->config.version = "1.0.0";
  context->config.identifier = "io.mirvel.app";
  return context;
}

class ExtensionTestApp {
 public:
  platform::HeadlessBackend backend;

  // Initialises the extensions as start-up does; the backend can be prepared before.
  Result<void> build(std::vector<std::unique_ptr<shell::Extension>> extensions) {
    auto builder = shell::Builder::create(backend);
    if (!builder) return builder.error();
    for (auto& extension : extensions) builder->add_extension(std::move(extension));
    builder->setup([this](shell::AppHandle& handle) -> Result<void> {
      if (body_) body_(handle);
      return {};
    });
    auto app = builder->build(test_context());
    if (!app) return app.error();
    app_ = std::move(*app);
    return {};
  }

  // Runs body on the event loop; the loop goes on until something calls
  // handle.exit(). Returns the exit code.
  int run(std::function<void(shell::AppHandle&)> body) {
    body_ = std::move(body);
    return app_->run();
  }

  shell::AppHandle& handle() { return app_->handle(); }

 private:
  std::function<void(shell::AppHandle&)> body_;
  std::unique_ptr<shell::App> app_;
};

// A page channel that keeps what it was sent (from any thread).
class RecordingChannel final : public shell::PageChannel {
 public:
  void send(const shell::Json& value) override { keep(value.dump()); }
  void send_bytes(shell::Bytes) override { keep("<bytes>"); }
  void send_json_text(const std::string& json_text) override { keep(json_text); }
  void close() override { keep("<closed>"); }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  void keep(std::string message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// A page command as the bridge hands it over, with the answer captured.
struct TestInvocation {
  shell::Invocation invocation;
  std::shared_ptr<std::optional<shell::InvokeAnswer>> answer = std::make_shared<std::optional<shell::InvokeAnswer>>();
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();

  TestInvocation(const std::string& extension, const std::string& command, shell::Json args) {
    invocation.full_name = "plugin:" + extension + "|" + command;
    invocation.command = command;
    invocation.body = std::move(args);
    invocation.webview_label = "main";
    invocation.window_label = "main";
    invocation.respond = [answer = answer](shell::InvokeAnswer given) { *answer = std::move(given); };
    invocation.open_channel = [channel = channel](const shell::Json& argument)
        -> Result<std::shared_ptr<shell::PageChannel>> {
      if (!argument.is_string() || argument.get<std::string>().rfind("__CHANNEL__:", 0) != 0)
        return make_error("not a channel reference");
      return std::shared_ptr<shell::PageChannel>(channel);
    };
  }

  bool answered_ok() const { return answer->has_value() && (*answer)->kind == shell::InvokeAnswer::Kind::OkJson; }
  // The answer's JSON text ("null", "true", "\"granted\"", or the error value's text).
  std::string answer_json() const { return answer->has_value() ? (*answer)->json : "<no answer>"; }
  // The error message, or "" when the answer is not an error.
  std::string error_text() const {
    if (!answer->has_value() || (*answer)->kind != shell::InvokeAnswer::Kind::Error) return "";
    return shell::Json::parse((*answer)->json).get<std::string>();
  }
};

// Hands one command of `extension`'s namespace to it, as the bridge would.
inline TestInvocation call_extension(shell::Extension& extension, shell::AppHandle& handle, const std::string& command,
                                     shell::Json args, bool* handled = nullptr) {
  TestInvocation call(std::string(extension.name()), command, std::move(args));
  bool answered = extension.handle_command(handle, call.invocation);
  if (handled) *handled = answered;
  return call;
}

}  // namespace mirvel::testing
