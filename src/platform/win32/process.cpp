#include <malloc.h>
#include <windows.h>

#include <string>

#include "platform/backend.h"
#include "platform/win32/text_encoding.h"

namespace mirvel::platform {

std::string current_executable_dir() {
  // Long paths: grow the buffer until the whole name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return win32::narrow(std::wstring_view(path).substr(0, slash));
}

void release_free_memory() {
  // The C runtime's heap first, then the process heap it may sit on.
  _heapmin();
  HeapCompact(GetProcessHeap(), 0);
}

}  // namespace mirvel::platform
