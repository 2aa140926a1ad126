/*
 * Builds the Windows backend; the caller owns it through Backend.
 */
#include "platform/win32/win32_backend.h"

namespace mirvel::platform {

std::unique_ptr<Backend> create_backend() { return std::make_unique<win32::Win32Backend>(); }

}  // namespace mirvel::platform
