#include "platform/win32/toast_notifier.h"

#include <exception>
#include <thread>

#include "platform/win32/winrt_toast.h"

namespace mirvel::platform::win32 {

void ToastNotifier::show(const ToastXml& toast) {
  try {
    // Detached: the thread owns its copy of the toast and nothing of ours, and
    // the process may end while Windows is still answering.
    std::thread([toast] { (void)show_toast_now(toast); }).detach();
  } catch (const std::exception&) {
    // No thread to be had: the toast is dropped, as any failure to show it is.
  }
}

}  // namespace mirvel::platform::win32
