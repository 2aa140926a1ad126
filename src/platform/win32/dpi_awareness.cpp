/*
 * Opts the process into per-monitor DPI scaling, then answers size questions in physical pixels.
 * The newer user32 functions are looked up by name on each call, and an older API steps in where
 * the lookup fails. The size helpers keep no state: the caller passes in the DPI, usually from
 * window_dpi.
 */
#include "platform/win32/dpi_awareness.h"

#include <cmath>

namespace mirvel::platform::win32 {

namespace {
// The DPI functions arrived in later Windows 10 releases; they are looked up
// at run time so the program still starts where they are missing.
template <typename Function>
Function user32_function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}
}  // namespace

void become_dpi_aware() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (auto set = user32_function<SetContext>("SetProcessDpiAwarenessContext"); set != nullptr) {
    // A system that refuses version 2 may still take the first per-monitor context; if both fail,
    // control goes on to the system-wide setting below.
    if (set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) || set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
  }
  using SetAware = BOOL(WINAPI*)();
  if (auto set = user32_function<SetAware>("SetProcessDPIAware"); set != nullptr) set();
}

UINT window_dpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  if (auto get = user32_function<GetDpi>("GetDpiForWindow"); get != nullptr) {
    if (UINT dpi = get(window); dpi != 0) return dpi;
  }
  HDC dc = GetDC(window);
  int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  if (dc != nullptr) ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

SIZE outer_size_for_client(int client_width, int client_height, DWORD style, DWORD ex_style, UINT dpi) {
  RECT rect{0, 0, client_width, client_height};
  using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  if (auto adjust = user32_function<Adjust>("AdjustWindowRectExForDpi"); adjust != nullptr)
    adjust(&rect, style, FALSE, ex_style, dpi);
  else
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  // The adjustment moves left and top below zero, so the size is a difference of edges: -8, -31,
  // 808, 608 gives 816 x 639.
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

int physical_pixels(double logical, UINT dpi) {
  // 101 logical pixels at 120 DPI are 126.25 and give 126; at 144 DPI, 151.5 gives 152.
  return static_cast<int>(std::lround(logical * static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI));
}

}  // namespace mirvel::platform::win32
