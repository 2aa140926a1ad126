// Per-monitor DPI awareness, so that logical sizes become the right number of
// physical pixels on every monitor. The executable's manifest names no DPI
// setting, so the process opts in at run time, before its first window.
#pragma once

#include <windows.h>

namespace mirvel::platform::win32 {

void become_dpi_aware();

// The DPI of the monitor the window is on (96 where the system cannot say).
UINT window_dpi(HWND window);

// The outer size of a window whose client area is client_width x client_height
// physical pixels, with the given styles at the given DPI.
SIZE outer_size_for_client(int client_width, int client_height, DWORD style, DWORD ex_style, UINT dpi);

// Logical pixels at the given DPI, rounded.
int physical_pixels(double logical, UINT dpi);

}  // namespace mirvel::platform::win32
