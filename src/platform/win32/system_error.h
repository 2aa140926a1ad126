// The system's own text for a Win32 error code or an HRESULT.
#pragma once

#include <windows.h>

#include <string>

namespace mirvel::platform::win32 {

// "<system text> (os error <code>)"; just the code when the system has no text.
std::string system_error_text(DWORD code);

// "<system text> (HRESULT 0x8007xxxx)".
std::string hresult_text(HRESULT result);

// "0x8007xxxx".
std::string hresult_code(HRESULT result);

}  // namespace mirvel::platform::win32
