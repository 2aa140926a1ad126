// Windows toasts for the backend's show_notification.
#pragma once

#include "platform/backend.h"

namespace mirvel::platform::win32 {

class ToastNotifier {
 public:
  // Returns at once; the toast is shown on a thread of its own, one per toast.
  // Whatever Windows answers is discarded: a toast under an identity the shell
  // does not know, or on a system without toasts (Wine), simply does not show.
  void show(const ToastXml& toast);
};

}  // namespace mirvel::platform::win32
