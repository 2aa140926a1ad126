// Without any X display the backend says so clearly: the shortcut facility,
// the window and the loop each fail with the reason instead of crashing.
// Runs as a test of its own with DISPLAY removed from the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/backend.h"

namespace mirvel::platform {
namespace {

TEST(GtkWithoutDisplay, EveryStepThatNeedsTheDisplayExplainsWhy) {
  if (std::getenv("DISPLAY") != nullptr) GTEST_SKIP() << "runs only without DISPLAY";
  auto backend = create_backend();
  ASSERT_NE(backend, nullptr);
  std::array<std::uint8_t, 8> bytes{};
  EXPECT_TRUE(backend->fill_random(bytes));  // needs no display

  auto facility = backend->init_hotkeys(HotKeyOwner{"io.mirvel.test", "MIRVEL"});
  ASSERT_FALSE(facility.ok());
  EXPECT_EQ(facility.error().message, "cannot open the X display (DISPLAY is not set): the client needs an X11 session");
  WindowSpec definition;
  definition.label = "main";
  EXPECT_FALSE(backend->create_window(definition).ok());
  EXPECT_EQ(backend->register_hotkey(HotKey{1, kModControl, "KeyR"}).status, HotKeyStatus::Failed);

  testing::internal::CaptureStderr();
  bool ready_called = false;
  BackendCallbacks callbacks;
  callbacks.ready = [&] { ready_called = true; };
  EXPECT_EQ(backend->run(callbacks), 101);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot open the X display (DISPLAY is not set): the client needs an X11 session\n");
  EXPECT_FALSE(ready_called);
  EXPECT_FALSE(backend->post([] {}));
}

}  // namespace
}  // namespace mirvel::platform
