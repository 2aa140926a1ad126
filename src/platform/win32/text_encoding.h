// UTF-8 (the system's own texts) to UTF-16 (the Windows API) and back.
#pragma once

#include <string>
#include <string_view>

namespace mirvel::platform::win32 {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace mirvel::platform::win32
