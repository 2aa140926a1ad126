#include "platform/win32/toast_notifier.h"

#include <exception>
#include <thread>
#include <utility>

namespace mirvel::platform::win32 {

ToastNotifier::ToastNotifier(std::function<void()> on_click)
    : shown_(std::make_shared<ShownToasts>(std::move(on_click))) {}

ToastNotifier::~ToastNotifier() { shown_->close(); }

void ToastNotifier::show(const ToastXml& toast) {
  try {
    // Detached: the thread owns its copy of the toast and a share of the list,
    // and the process may end while Windows is still answering.
    std::thread([toast, shown = shown_] { (void)show_toast_now(toast, shown); }).detach();
  } catch (const std::exception&) {
    // No thread to be had: the toast is dropped, as any failure to show it is.
  }
}

}  // namespace mirvel::platform::win32
