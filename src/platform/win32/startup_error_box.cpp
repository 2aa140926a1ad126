#include "platform/win32/startup_error_box.h"

#include <windows.h>

#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

bool has_standard_error() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return false;
  // A console, a pipe or a file; anything else (a closed or foreign handle) is no reader.
  return GetFileType(error) != FILE_TYPE_UNKNOWN;
}

void show_startup_error_box(const std::string& message) {
  MessageBoxW(nullptr, widen(message).c_str(), L"MIRVEL", MB_ICONERROR | MB_OK | MB_SETFOREGROUND);
}

}  // namespace mirvel::platform::win32
