// Runs the whole client on the headless backend: steps queued before run()
// execute on the event loop once the setup hook has finished.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "main/context.h"
#include "main/startup.h"
#include "platform/headless/headless_backend.h"

namespace mirvel::testing {

struct ClientRun {
  int exit_code = -1;
  std::string stderr_text;
};

inline ClientRun run_client_with(platform::HeadlessBackend& backend, std::function<void()> steps,
                                 const app::ContextFactory& factory = app::build_app_context,
                                 const std::vector<std::string>& arguments = {}) {
  if (steps) {
    (void)backend.post(std::move(steps));
  }
  ::testing::internal::CaptureStderr();
  int code = app::run_client(backend, arguments, factory);
  return {code, ::testing::internal::GetCapturedStderr()};
}

inline std::vector<std::string> window_requests(const platform::HeadlessBackend& backend) {
  std::vector<std::string> out;
  for (const auto& entry : backend.requests()) {
    if (entry.rfind("window.", 0) == 0 && entry != "window.create main") out.push_back(entry);
  }
  return out;
}

}  // namespace mirvel::testing
