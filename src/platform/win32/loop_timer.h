// A task run once on the UI thread's message loop after a delay, through a
// thread timer (the loop's DispatchMessage calls it).
#pragma once

#include <chrono>
#include <functional>

namespace mirvel::platform::win32 {

// False when the timer could not be set (the task is then dropped).
bool run_later(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace mirvel::platform::win32
