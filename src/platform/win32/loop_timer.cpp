#include "platform/win32/loop_timer.h"

#include <windows.h>

#include <map>
#include <utility>

namespace mirvel::platform::win32 {

namespace {

// Only the UI thread sets and runs these timers.
std::map<UINT_PTR, std::function<void()>>& waiting() {
  static std::map<UINT_PTR, std::function<void()>> tasks;
  return tasks;
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto found = waiting().find(id);
  if (found == waiting().end()) return;
  auto task = std::move(found->second);
  waiting().erase(found);
  try {
    if (task) task();
  } catch (...) {
    // Nothing may leave through the message loop's dispatch.
  }
}

}  // namespace

bool run_later(std::chrono::milliseconds delay, std::function<void()> task) {
  UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), on_timer);
  if (id == 0) return false;
  waiting()[id] = std::move(task);
  return true;
}

}  // namespace mirvel::platform::win32
