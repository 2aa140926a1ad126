// System-wide shortcuts through the system's hot keys: a hidden window owns
// the registrations and receives WM_HOTKEY. A press is reported at once; a
// short-lived watcher thread then polls the main key every 50 ms and reports
// the release when it is up.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <thread>

#include "platform/backend.h"
#include "platform/win32/win32_owners.h"
#include "util/result.h"

namespace mirvel::platform::win32 {

class HotKeys {
 public:
  // Presses come on the loop thread, releases on a watcher thread.
  using Deliver = std::function<void(std::uint32_t hotkey_id, KeyState state)>;

  // Creates the hidden window on the calling (loop) thread.
  static Result<std::unique_ptr<HotKeys>> create(Deliver deliver);
  // Unregisters every key and waits for running watchers.
  ~HotKeys();
  HotKeys(const HotKeys&) = delete;
  HotKeys& operator=(const HotKeys&) = delete;

  HotKeyResult register_key(const HotKey& key);
  HotKeyResult unregister_key(const HotKey& key);

 private:
  explicit HotKeys(Deliver deliver);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_hotkey(std::uint32_t id);
  void reap_watchers();

  Deliver deliver_;
  WindowHandle window_;
  std::map<std::uint32_t, std::uint8_t> virtual_keys_;  // registered id -> main key
  struct Watcher {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;  // last: stopped and joined before the flag goes
  };
  std::list<Watcher> watchers_;
};

}  // namespace mirvel::platform::win32
