// The backend's event loop: the thread's Win32 message loop plus a queue of
// tasks that any thread may post. A hidden message-only window receives one
// wake-up message per batch, so posted work runs between window messages on
// the loop thread, in the order it was posted.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/win32/win32_owners.h"
#include "util/result.h"

namespace mirvel::platform::win32 {

class MessageLoop {
 public:
  // Binds the loop to the calling thread.
  static Result<std::unique_ptr<MessageLoop>> create();
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Thread-safe; false once the loop has closed.
  bool post(std::function<void()> task);
  bool on_loop_thread() const { return GetCurrentThreadId() == thread_id_; }

  // Dispatches messages until quit(); returns quit's code.
  int run();
  // Thread-safe. Ends run() after the current message; the queue stops taking work.
  void quit(int code);
  bool quitting() const { return quitting_; }

 private:
  MessageLoop() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void drain();

  DWORD thread_id_ = 0;
  WindowHandle wake_window_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_pending_ = false;
  bool closed_ = false;
  std::atomic<bool> quitting_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace mirvel::platform::win32
