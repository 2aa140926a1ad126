// Toasts shown through the WinRT notification manager, synchronously, on the
// calling thread, and the clicks on them while the client runs. No WinRT type
// leaves this file pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/backend.h"

namespace mirvel::platform::win32 {

// Windows keeps a program's toasts in the notification centre and raises a
// toast's Activated event only while its object lives in the program, so the
// shown toasts are kept. Up to this many: the notification centre holds no
// more per program by default, so an older one can no longer be clicked.
inline constexpr std::size_t kKeptToasts = 20;

// The toasts that can still be clicked, and what a click does. Shared by the
// notifier (loop thread), the threads that show toasts and the click handlers,
// which Windows calls on threads of its notification platform.
class ShownToasts {
 public:
  // on_click runs on the clicking thread and must only hand over (post).
  explicit ShownToasts(std::function<void()> on_click);
  ~ShownToasts();
  ShownToasts(const ShownToasts&) = delete;
  ShownToasts& operator=(const ShownToasts&) = delete;

  // Any thread. Does nothing once closed.
  void clicked();
  // Keeps a shown toast; `release` removes its click handler and lets it go.
  // Past kKeptToasts the oldest goes; once closed, this one goes at once.
  void keep(std::function<void()> release);
  // Every kept toast goes, and clicks do nothing from now on.
  void close();
  std::size_t kept_count() const;

 private:
  void release_all(std::deque<std::function<void()>> toasts);

  mutable std::mutex mutex_;
  std::function<void()> on_click_;
  std::deque<std::function<void()>> kept_;
  bool closed_ = false;
  // Keeps the process's multithreaded apartment, where the toasts live,
  // while toasts may be kept: the threads that showed them have ended.
  void* apartment_cookie_ = nullptr;
};

// Loads the toast document, creates the notifier for its application identity
// and shows it; with `shown`, a click on the toast reaches shown->clicked()
// and the toast is kept there. Returns the HRESULT of the first step that
// failed, or 0. Initialises the Windows Runtime (multithreaded) on the calling
// thread for the call; a thread already in a single-threaded apartment is used
// as it is.
std::int32_t show_toast_now(const ToastXml& toast, const std::shared_ptr<ShownToasts>& shown = nullptr);

// The click handler that show_toast_now registers, invoked as Windows invokes
// it (through the interface it registers, on a thread of its own), for tests
// where no toast can be shown. Returns the first failing HRESULT, or 0.
std::int32_t invoke_click_handler_as_windows_does(const std::shared_ptr<ShownToasts>& shown);

}  // namespace mirvel::platform::win32
