/*
 * Turns a Win32 error code or an HRESULT into readable text: the system's message without its
 * trailing punctuation, then the number, which stands alone when no message is found.
 */
#include "platform/win32/system_error.h"

#include <cstdio>
#include <string_view>

#include "platform/win32/text_encoding.h"

namespace mirvel::platform::win32 {

namespace {
std::string message_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A failed lookup returns length 0, so the view is empty and the trimming loop is skipped.
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.remove_suffix(1);
  // The view points into the system's buffer, so the text is converted before LocalFree releases
  // it.
  std::string result = narrow(text);
  if (buffer != nullptr) LocalFree(buffer);
  return result;
}
}  // namespace

std::string system_error_text(DWORD code) {
  std::string text = message_text(code);
  std::string suffix = "(os error " + std::to_string(code) + ")";
  return text.empty() ? suffix : text + " " + suffix;
}

std::string hresult_code(HRESULT result) {
  char hex[16];
  // Eight padded digits: E_FAIL gives 0x80004005, ten characters plus the terminator.
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  return hex;
}

std::string hresult_text(HRESULT result) {
  std::string text = message_text(static_cast<DWORD>(result));
  std::string suffix = "(HRESULT " + hresult_code(result) + ")";
  return text.empty() ? suffix : text + " " + suffix;
}

}  // namespace mirvel::platform::win32
