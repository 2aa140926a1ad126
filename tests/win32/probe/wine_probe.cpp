// A console helper the Wine tests run beside MIRVEL.exe, in the same Wine
// session: it reads window state through the Win32 API, as any program on
// that desktop would, and sends the keyboard input a user would type.
// Test-only; it never ships.
#include <windows.h>

#include <cstdint>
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

// ---- one instance and the start-up error box ---------------------------------

// Holds Control+Shift+R as another program would, until the session ends.
int hold_shortcut() {
  if (!RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 'R')) {
    std::fprintf(stderr, "RegisterHotKey failed: %lu\n", GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

// Holds the client's session lock without a receiver: a client that hangs
// before its window exists looks like this to a later start.
int hold_lock(const std::wstring& identifier) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + identifier).c_str());
  if (mutex == nullptr) return 1;
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

std::vector<unsigned char> from_hex(const std::wstring& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::wcstoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

// Sends WM_COPYDATA to the running client's receiver as anything in the
// session could: `magic` (hex) as dwData, `record` (hex bytes) as the data,
// or `repeat` bytes of 'a' after a valid header when record is "long:N".
int send_record(const std::wstring& identifier, const std::wstring& magic, const std::wstring& record) {
  HWND receiver = FindWindowExW(HWND_MESSAGE, nullptr, L"MIRVEL instance", identifier.c_str());
  if (receiver == nullptr) {
    std::printf("{\"found\": false}\n");
    return 0;
  }
  std::vector<unsigned char> bytes;
  if (record.rfind(L"long:", 0) == 0) {
    auto length = static_cast<std::uint32_t>(std::wcstoul(record.c_str() + 5, nullptr, 10));
    bytes = {1, 2};
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(length >> shift));
    bytes.resize(bytes.size() + length, 'a');
  } else {
    bytes = from_hex(record);
  }
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(std::wcstoull(magic.c_str(), nullptr, 16));
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = bytes.empty() ? nullptr : bytes.data();
  DWORD_PTR answer = 0;
  LRESULT sent =
      SendMessageTimeoutW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &answer);
  std::printf("{\"found\": true, \"sent\": %s, \"answer\": %lu}\n", sent != 0 ? "true" : "false",
              static_cast<unsigned long>(answer));
  return 0;
}

struct DialogSearch {
  DWORD process = 0;
  HWND found = nullptr;
};

BOOL CALLBACK match_dialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  wchar_t name[64] = {}, title[64] = {};
  GetClassNameW(window, name, 64);
  GetWindowTextW(window, title, 64);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == search->process && std::wstring(name) == L"#32770" && std::wstring(title) == L"MIRVEL") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK collect_static_text(HWND window, LPARAM texts) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) == L"Static") {
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    if (text[0] != L'\0') reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(text);
  }
  return TRUE;
}

// "\uXXXX" in an argument stands for that UTF-16 unit, so a test can pass
// what no Unix command line can carry (a lone surrogate).
std::wstring unescape(const std::wstring& argument) {
  std::wstring out;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (argument.compare(i, 2, L"\\u") == 0 && i + 6 <= argument.size()) {
      out += static_cast<wchar_t>(std::wcstoul(argument.substr(i + 2, 4).c_str(), nullptr, 16));
      i += 5;
    } else {
      out += argument[i];
    }
  }
  return out;
}

// Starts `exe` with the arguments, either without any standard handles (as
// the Start menu, Explorer and the Run key start a program) or with the
// probe's own standard error (a file). Until the client ends, a message box
// it shows is read (its static texts) and dismissed with OK.
int start_client(bool with_stderr, int argc, wchar_t** argv) {
  std::wstring command = L"\"" + std::wstring(argv[0]) + L"\"";
  for (int i = 1; i < argc; ++i) command += L" \"" + unescape(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (with_stderr) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(error, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    startup.hStdError = error;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, with_stderr ? TRUE : FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
    return 1;
  }
  std::string dialogs;
  for (int waited = 0; WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT; ++waited) {
    if (waited > 900) {
      TerminateProcess(process.hProcess, 999);
      break;
    }
    DialogSearch search{process.dwProcessId, nullptr};
    EnumWindows(match_dialog, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) continue;
    std::vector<std::wstring> texts;
    EnumChildWindows(search.found, collect_static_text, reinterpret_cast<LPARAM>(&texts));
    std::wstring longest;
    for (const auto& text : texts)
      if (text.size() > longest.size()) longest = text;
    dialogs += std::string(dialogs.empty() ? "" : ", ") + utf8_json(longest);
    PostMessageW(search.found, WM_COMMAND, IDOK, 0);
    Sleep(300);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("{\"exit_code\": %lu, \"dialogs\": [%s]}\n", code, dialogs.c_str());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

// For the hand-over benchmark: starts a later `exe` and measures, on one
// clock, until the running client's main window is shown and until the later
// start has ended.
int time_handover(const std::wstring& exe) {
  HWND window = find_main_window();
  if (window == nullptr || IsWindowVisible(window)) {
    std::fprintf(stderr, "no hidden main window\n");
    return 2;
  }
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER frequency{}, begin{}, now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return 1;
  auto elapsed_ms = [&] {
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - begin.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
  };
  double shown = -1, ended = -1;
  while ((shown < 0 || ended < 0) && elapsed_ms() < 30000) {
    if (shown < 0 && IsWindowVisible(window)) shown = elapsed_ms();
    if (ended < 0 && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) ended = elapsed_ms();
    Sleep(1);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("{\"shown_ms\": %.1f, \"ended_ms\": %.1f, \"exit_code\": %lu}\n", shown, ended, code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wine_probe window|shortcut|close|minimize|resize W H|move X Y|foreground-other\n");
    return 2;
  }
  std::wstring command = argv[1];
  if (command == L"window") return report_window();
  if (command == L"time-handover" && argc == 3) return time_handover(argv[2]);
  if (command == L"hold-shortcut") return hold_shortcut();
  if (command == L"hold-lock" && argc == 3) return hold_lock(argv[2]);
  if (command == L"send-record" && argc == 5) return send_record(argv[2], argv[3], argv[4]);
  if (command == L"start-without-stderr" && argc >= 3) return start_client(false, argc - 2, argv + 2);
  if (command == L"start-with-stderr" && argc >= 3) return start_client(true, argc - 2, argv + 2);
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
