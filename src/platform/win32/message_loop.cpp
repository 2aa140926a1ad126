/*
 * Work flows from post() through a mutex-guarded queue to drain(), which window_proc calls on the
 * loop thread when the wake message is dispatched. The wake-up is sent to a window rather than to
 * the thread, so nested message loops, such as a modal dialog's, deliver it too. quit() closes the
 * queue and then ends run(), which returns the stored code.
 */
#include "platform/win32/message_loop.h"

#include <utility>

#include "platform/win32/system_error.h"

namespace mirvel::platform::win32 {

namespace {
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
constexpr wchar_t kClassName[] = L"MIRVEL loop";
}  // namespace

Result<std::unique_ptr<MessageLoop>> MessageLoop::create() {
  std::unique_ptr<MessageLoop> loop(new MessageLoop());
  loop->thread_id_ = GetCurrentThreadId();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &MessageLoop::window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error("unable to register the event loop's window class: " + system_error_text(GetLastError()));
  // The loop's address travels as the creation parameter and window_proc stores it at WM_NCCREATE.
  // It stays valid when the unique_ptr moves to the caller.
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, loop.get());
  if (window == nullptr)
    return make_error("unable to create the event loop's window: " + system_error_text(GetLastError()));
  loop->wake_window_.reset(window);
  return loop;
}

MessageLoop::~MessageLoop() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    tasks_.clear();
  }
  wake_window_.reset();
}

LRESULT CALLBACK MessageLoop::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<MessageLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == kWakeMessage) {
    self->drain();
    return 0;
  }
  if (self != nullptr && message == kQuitMessage) {
    PostQuitMessage(static_cast<int>(wparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool MessageLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  tasks_.push_back(std::move(task));
  if (!wake_pending_) {
    // Three posts before a drain send one message: the first sets the flag, the others only queue.
    // On failure the lock is still held, so the last element is this call's task.
    if (!PostMessageW(wake_window_.get(), kWakeMessage, 0, 0)) {
      tasks_.pop_back();
      return false;
    }
    wake_pending_ = true;
  }
  return true;
}

void MessageLoop::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    // Cleared under the same lock as the swap, so a post made during the batch sends a new
    // wake-up. The tasks then run unlocked and may call post().
    wake_pending_ = false;
  }
  // A task may post more work; that runs on the next wake-up, after any
  // window messages that arrived in between.
  for (auto& task : batch) {
    if (quitting_) return;
    task();
  }
}

int MessageLoop::run() {
  MSG message;
  for (;;) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    tasks_.clear();
  }
  return exit_code_;
}

void MessageLoop::quit(int code) {
  // The first call wins: quit(1) followed by quit(2) leaves 1.
  if (quitting_.exchange(true)) return;
  exit_code_ = code;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  if (on_loop_thread()) {
    PostQuitMessage(code);
    return;
  }
  // PostQuitMessage reaches only the calling thread's queue, so another thread asks the window to
  // call it.
  PostMessageW(wake_window_.get(), kQuitMessage, static_cast<WPARAM>(code), 0);
}

}  // namespace mirvel::platform::win32
