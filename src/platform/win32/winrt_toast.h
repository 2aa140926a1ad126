// One toast shown through the WinRT notification manager, synchronously, on
// the calling thread. No WinRT type leaves this file pair.
#pragma once

#include <cstdint>

#include "platform/backend.h"

namespace mirvel::platform::win32 {

// Loads the toast document, creates the notifier for its application identity
// and shows it. Returns the HRESULT of the first step that failed, or 0.
// Initialises the Windows Runtime (multithreaded) on the calling thread for
// the call; a thread already in a single-threaded apartment is used as it is.
std::int32_t show_toast_now(const ToastXml& toast);

}  // namespace mirvel::platform::win32
