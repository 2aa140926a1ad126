// Whatever the system's code throws on the way in from the backend stays
// there: the event loop and the page go on.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "bridge_test_app.h"

namespace mirvel::bridge {
namespace {

using namespace testing;

// A page bridge whose reading of page traffic throws.
class ThrowingBridge final : public shell::PageBridge {
 public:
  std::vector<std::string> document_start_scripts(shell::AppHandle&, const std::string&) override { return {}; }
  void on_endpoint_request(shell::AppHandle&, platform::EndpointRequest, platform::EndpointResponder) override {
    // 0xC3 opens a two-byte UTF-8 sequence that nothing completes, so the message is invalid UTF-8
    // and shows whether the text is repaired on its way into the answer.
    throw std::runtime_error("endpoint \xC3");
  }
  void on_posted_message(shell::AppHandle&, const std::string&, std::string, std::string) override {
    throw std::runtime_error("message");
  }
  // An int is not a std::exception, so a guard that caught only that type would let this one
  // through.
  void on_document_lost(shell::AppHandle&, const std::string&) override { throw 7; }
};

struct ShellRun {
  int exit_code = -1;
  std::string stderr_text;
};

// Builds an app on the given backend and runs it until it exits. Standard error is captured from
// just before run(), so the text holds what the run printed and not what building printed.
ShellRun run_shell(platform::HeadlessBackend& backend, std::unique_ptr<shell::PageBridge> bridge,
                   shell::SetupHook setup, shell::WindowEventHandler window_handler = nullptr) {
  auto builder = shell::Builder::create(backend);
  builder->page_bridge(std::move(bridge));
  builder->setup(std::move(setup));
  if (window_handler) builder->on_window_event(std::move(window_handler));
  auto app = builder->build(bridge_test_context()).value();
  ::testing::internal::CaptureStderr();
  const int code = app->run();
  return {code, ::testing::internal::GetCapturedStderr()};
}

TEST(BackendCallbacks, ThrowingHandlersAndBridgeLeaveTheLoopRunning) {
  platform::HeadlessBackend backend;
  int close_requests = 0;
  // Declared outside the hook because the responder stores into it by reference and the checks
  // read it after the run.
  std::optional<platform::EndpointResponse> response;
  auto run = run_shell(
      backend, std::make_unique<ThrowingBridge>(),
      [&](shell::AppHandle& app) -> Result<void> {
        // Sent twice so that the second request proves the handler is still called after its first
        // throw.
        backend.deliver_close_request("main");
        backend.deliver_close_request("main");
        backend.deliver_endpoint_request(endpoint_post(app.invoke_key(), "/plugin%3Apath%7Cjoin"),
                                         [&](platform::EndpointResponse given) { response = std::move(given); });
        backend.deliver_posted_message("main", "{}", kLocalOrigin);
        backend.deliver_document_lost("main");
        // Reached only if none of the deliveries above lets an exception out into this hook; the
        // exit code 0 below depends on it.
        app.exit(0);
        return {};
      },
      [&](const shell::Window&, platform::WindowEvent& event) {
        ++close_requests;
        // The veto comes before the throw, so the request has already been refused when the
        // handler fails.
        event.veto();
        throw std::logic_error("handler");
      });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(close_requests, 2);
  // The request is answered all the same, with text that is valid UTF-8.
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 500);
  // The lone 0xC3 has become EF BF BD, the UTF-8 form of U+FFFD.
  EXPECT_EQ(body_of(*response), "the request failed: endpoint \xEF\xBF\xBD");
  EXPECT_EQ(run.stderr_text, "");
}

// Unlike a throwing event handler, a throwing setup hook ends the run, with exit code 101 and the
// exception's text on standard error.
TEST(BackendCallbacks, ASetupHookThatThrowsIsAFatalStartUpFailure) {
  platform::HeadlessBackend backend;
  auto run = run_shell(backend, std::make_unique<BridgeHost>(),
                       [](shell::AppHandle&) -> Result<void> { throw std::runtime_error("no tray"); });
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.stderr_text, "Failed to setup app: no tray\n");
}

}  // namespace
}  // namespace mirvel::bridge
