// Texts that the web view hands out are allocated with CoTaskMemAlloc and
// become the caller's: read them as UTF-8 and free them in one step.
#pragma once

#include <objbase.h>

#include <string>

#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

inline std::string take_text(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8 = narrow(text);
  CoTaskMemFree(text);
  return utf8;
}

}  // namespace mirvel::platform::win32
