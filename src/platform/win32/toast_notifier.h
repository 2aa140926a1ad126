// Windows toasts for the backend's show_notification, and the clicks on them.
#pragma once

#include <functional>
#include <memory>

#include "platform/backend.h"
#include "platform/win32/winrt_toast.h"

namespace mirvel::platform::win32 {

class ToastNotifier {
 public:
  // on_click runs on a thread of the notification platform whenever one of
  // the toasts still kept is clicked: it may only post to the loop.
  explicit ToastNotifier(std::function<void()> on_click = {});
  // Removes the click handlers; from here on a click does nothing.
  ~ToastNotifier();
  ToastNotifier(const ToastNotifier&) = delete;
  ToastNotifier& operator=(const ToastNotifier&) = delete;

  // Returns at once; the toast is shown on a thread of its own, one per toast.
  // Whatever Windows answers is discarded: a toast under an identity the shell
  // does not know, or on a system without toasts (Wine), simply does not show.
  void show(const ToastXml& toast);

 private:
  std::shared_ptr<ShownToasts> shown_;
};

}  // namespace mirvel::platform::win32
