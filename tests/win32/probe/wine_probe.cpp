// A console helper the Wine tests run beside MIRVEL.exe, in the same Wine
// session: it reads window state through the Win32 API, as any program on
// that desktop would, and sends the keyboard input a user would type.
// Test-only; it never ships.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

HWND find_main_window() { return FindWindowW(L"MIRVEL window", L"MIRVEL"); }

int report_window() {
  HWND window = find_main_window();
  if (window == nullptr) {
    std::printf("{\"found\": false}\n");
    return 0;
  }
  RECT client{};
  GetClientRect(window, &client);
  LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  HICON class_icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
  HICON class_small_icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM));
  std::printf(
      "{\"found\": true, \"visible\": %s, \"iconic\": %s, \"foreground\": %s, \"client\": [%ld, %ld], "
      "\"toolwindow\": %s, \"class_icon\": %s}\n",
      IsWindowVisible(window) ? "true" : "false", IsIconic(window) ? "true" : "false",
      GetForegroundWindow() == window ? "true" : "false", client.right - client.left, client.bottom - client.top,
      (ex_style & WS_EX_TOOLWINDOW) != 0 ? "true" : "false",
      (class_icon != nullptr || class_small_icon != nullptr) ? "true" : "false");
  return 0;
}

std::string utf8_json(const std::wstring& text) {
  std::string out = "\"";
  int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
  for (char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

BOOL CALLBACK collect_popup(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) == L"MIRVEL popup") reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

std::vector<HWND> popup_windows() {
  std::vector<HWND> found;
  EnumWindows(collect_popup, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The in-app pop-ups: title, whether shown, client size, outer rectangle and
// owner, beside the main window's rectangle.
int report_popups() {
  HWND main = find_main_window();
  RECT main_rect{};
  if (main != nullptr) GetWindowRect(main, &main_rect);
  std::string out = "{\"main\": [" + std::to_string(main_rect.left) + ", " + std::to_string(main_rect.top) + ", " +
                    std::to_string(main_rect.right) + ", " + std::to_string(main_rect.bottom) + "], \"popups\": [";
  bool first = true;
  for (HWND window : popup_windows()) {
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    out += std::string(first ? "" : ", ") + "{\"title\": " + utf8_json(title) +
           ", \"visible\": " + (IsWindowVisible(window) ? "true" : "false") + ", \"client\": [" +
           std::to_string(client.right) + ", " + std::to_string(client.bottom) + "], \"rect\": [" +
           std::to_string(outer.left) + ", " + std::to_string(outer.top) + ", " + std::to_string(outer.right) + ", " +
           std::to_string(outer.bottom) +
           "], \"owned_by_main\": " + (GetWindow(window, GW_OWNER) == main && main != nullptr ? "true" : "false") + "}";
    first = false;
  }
  std::printf("%s]}\n", out.c_str());
  return 0;
}

// What the title bar's close button of the first shown pop-up sends.
int close_popup() {
  for (HWND window : popup_windows())
    if (IsWindowVisible(window)) return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  std::fprintf(stderr, "no shown pop-up\n");
  return 2;
}

void key(WORD virtual_key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

// Control+Shift+R as a user types it: modifiers down, R down and up, modifiers up.
int send_shortcut() {
  key(VK_CONTROL, false);
  key(VK_SHIFT, false);
  key('R', false);
  Sleep(100);
  key('R', true);
  key(VK_SHIFT, true);
  key(VK_CONTROL, true);
  return 0;
}

int with_main_window(int (*action)(HWND)) {
  HWND window = find_main_window();
  if (window == nullptr) {
    std::fprintf(stderr, "no window \"MIRVEL\"\n");
    return 2;
  }
  return action(window);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wine_probe window|shortcut|close|minimize|resize W H|move X Y|foreground-other\n");
    return 2;
  }
  std::wstring command = argv[1];
  if (command == L"window") return report_window();
  if (command == L"popups") return report_popups();
  if (command == L"close-popup") return close_popup();
  if (command == L"shortcut") return send_shortcut();
  if (command == L"close")  // what the title bar's close button sends
    return with_main_window([](HWND window) { return PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) ? 0 : 1; });
  if (command == L"minimize")
    return with_main_window([](HWND window) { return PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0) ? 0 : 1; });
  if (command == L"resize" && argc == 4) {
    static int width = 0, height = 0;
    width = static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    height = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    return with_main_window([](HWND window) {
      SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    });
  }
  if (command == L"move" && argc == 4) {
    static int left = 0, top = 0;
    left = static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    top = static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    return with_main_window([](HWND window) {
      SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    });
  }
  std::fprintf(stderr, "unknown command\n");
  return 2;
}
